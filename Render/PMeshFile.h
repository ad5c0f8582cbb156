#pragma once

#include "Platform/ByteCursor.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The binary formats of mesh files and part-animation files, parsed into
// plain data before anything is built from them. Every count and length is
// checked against the bytes left, so a corrupt file is refused with a reason
// instead of being read past its end.

constexpr std::size_t kMeshNameField = 260;
constexpr std::size_t kGeometryRecordSize = 52;
constexpr std::size_t kBoxRecordSize = 96;
constexpr std::size_t kPlacementRecordSize = 28;
// Version 1 stores vertices without their colours.
constexpr std::size_t kShortVertexSize = 40;
constexpr std::size_t kVertexSize = 48;
// Parts nest no deeper than this; deeper files are refused rather than
// risking the stack.
constexpr int kMaxPartDepth = 64;

// The 52-byte geometry record: also the layout of a part's physical and
// bounding records.
struct GeometryData {
    std::int32_t type = 0; // 0 box, 1 cylinder, others ignored
    float a = 0;           // box extent along x
    float b = 0;           // box extent along z; cylinder height
    float c = 0;           // box extent along y
    Vec3 position;
    Quaternion rotation; // as stored
    float diameter = 0;
    float mass = 0;
};

// A plain part's hit box: centre and half extents.
struct BoxData {
    Vec3 centre;
    Vec3 halfExtents;
};

enum class MeshFileKind { P3d, Plain };

struct MeshPart {
    std::string name; // lower case
    // p3d only: placement as stored and the physical record.
    Vec3 position;
    Quaternion rotation;
    GeometryData physical;
    std::vector<Platform::SceneVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<GeometryData> geometries; // p3d
    std::vector<BoxData> boxes;           // plain
    std::vector<MeshPart> children;
};

struct NamedMatrix {
    std::string name;
    Matrix4 matrix;
};

struct MeshFileData {
    std::int32_t version = 2;
    // 1: the single part is the root; otherwise a grouping root holds the parts.
    std::int32_t partCount = 1;
    std::vector<MeshPart> parts;
    std::vector<NamedMatrix> namedMatrices;
    // Why the bytes after the parts were dropped; empty when they were read
    // whole as the named-matrix table, or when there were none.
    std::string ignoredTail;
};

// One part's keys of a part-animation file.
struct AnimationPart {
    std::string name; // lower case
    std::vector<float> durations;
    std::vector<Matrix4> matrices;
};

// The shared byte cursor with the records of mesh and part-animation files.
class MeshCursor : public Platform::ByteCursor {
public:
    using ByteCursor::ByteCursor;

    // A fixed 260-byte field holding a NUL-terminated name, lower-cased.
    bool FixedName(std::string& name);
    // 12 floats: the first three columns, column by column.
    bool ColumnMatrix(Matrix4& matrix);
    bool Geometry(GeometryData& record);
};

// How a mesh file's vertex records are sized: by the file's version
// (version 1: 40 bytes, any other: 48), or 48 bytes whatever it says.
enum class VertexRecords { ByVersion, Full };
// A version whose vertex records are the whole 48 bytes.
constexpr std::int32_t kFullVertexVersion = 2;

// The vertex records of a part (40 bytes each in version 1, else 48); every
// diffuse colour becomes `diffuse`.
bool ReadMeshVertices(MeshCursor& cursor, std::int32_t version, std::uint32_t diffuse,
                      std::vector<Platform::SceneVertex>& vertices);
bool ReadMeshIndices(MeshCursor& cursor, std::vector<std::uint16_t>& indices);

// One part record (and its children) of a p3d or plain mesh file.
bool ReadMeshPart(MeshCursor& cursor, MeshFileKind kind, std::int32_t version, std::uint32_t diffuse, MeshPart& part,
                  int depth = 0);

// A whole mesh file. False with the cursor's reason on corrupt parts; a
// damaged named-matrix table only sets `file.ignoredTail`.
bool ParseMeshFile(const std::uint8_t* data, std::size_t size, MeshFileKind kind, std::uint32_t diffuse,
                   MeshFileData& file, std::string& error, VertexRecords records = VertexRecords::ByVersion);

// A whole part-animation file. False with a reason on a corrupt file.
bool ParseAnimationFile(const std::uint8_t* data, std::size_t size, std::vector<AnimationPart>& parts,
                        std::string& error);

// The mesh-file kind a file name selects: names ending in "p3d", in any case.
MeshFileKind MeshKindOfName(const std::string& fileName);
