/*
 * Round-trips meshes, animations and text mesh sources through the writers of MeshWriter.h and the
 * parsers ParseMeshFile, ParseAnimationFile and ParseMeshSource, then feeds those parsers damaged
 * bytes. Damaged files are made by copying a good file and overwriting or cutting bytes at offsets
 * worked out from the record layout, and each must fail with a reason found in the error text. The
 * named-matrix tail is the exception: its damage is reported in ignoredTail while the parse still
 * succeeds with every part intact.
 */
#include "MeshWriter.h"
#include "Render/PMeshFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Views the string's bytes as unsigned; the pointer is valid only while that string lives
// unchanged.
const std::uint8_t* Bytes(const std::string& s)
{
    return reinterpret_cast<const std::uint8_t*>(s.data());
}

// Three vertices along x with fixed normal, UVs and a non-zero specular, indexed 0, 1, 2; the
// specular value reveals whether a file version carries that field.
MeshPart Triangle(const std::string& name)
{
    MeshPart part;
    part.name = name;
    for (int i = 0; i < 3; ++i) {
        Platform::SceneVertex v;
        v.position = Vec3(static_cast<float>(i), 0, 0);
        v.normal = Vec3(0, 0, 1);
        v.specular = 0x11223344;
        v.uv0 = Vec2(0.25f, 0.5f);
        v.uv1 = Vec2(0.75f, 1);
        part.vertices.push_back(v);
    }
    part.indices = {0, 1, 2};
    return part;
}

// The value's four bytes in the machine's own order, for appending to or patching into a file.
std::string PutInt(std::int32_t value)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &value, 4);
    return out;
}

TEST(MeshFile, VertexRecordsAreFortyBytesInVersionOneAndFortyEightOtherwise)
{
    // Version 1 writes 40 bytes a vertex (3 × 40 = 120) and loses the specular; any other version
    // writes 48 (3 × 48 = 144) and keeps it.
    struct Case {
        std::int32_t version;
        std::size_t vertexBytes;
        std::uint32_t specular;
    } cases[] = {{1, 120, 0}, {2, 144, 0x11223344}};
    for (const Case& c : cases) {
        MeshFileData file;
        file.version = c.version;
        file.parts = {Triangle("Tri")};
        // Version 1 sums to 8 + 4 + 260 + 4 + 120 + 4 + 6 + 4 + 4 = 414 bytes and version 2 to
        // 438; the 6 is three 16-bit indices.
        const std::string plain = WriteMeshFile(file, MeshFileKind::Plain);
        // Header, ignored int, name, vertex count, vertices, indices, boxes, children.
        EXPECT_EQ(plain.size(), 8 + 4 + 260 + 4 + c.vertexBytes + 4 + 6 + 4 + 4) << c.version;

        MeshFileData read;
        std::string error;
        // The colour argument is given to every vertex as its diffuse.
        ASSERT_TRUE(ParseMeshFile(Bytes(plain), plain.size(), MeshFileKind::Plain, 0xFF102030, read, error)) << error;
        ASSERT_EQ(read.parts.size(), 1u);
        const MeshPart& part = read.parts[0];
        EXPECT_EQ(part.name, "tri") << "names are lower-cased";
        ASSERT_EQ(part.vertices.size(), 3u);
        EXPECT_EQ(part.vertices[2].position, Vec3(2, 0, 0));
        EXPECT_EQ(part.vertices[1].uv1, Vec2(0.75f, 1));
        EXPECT_EQ(part.vertices[0].diffuse, 0xFF102030u) << "every vertex takes the loader's colour";
        EXPECT_EQ(part.vertices[0].specular, c.specular);
        EXPECT_EQ(part.indices, (std::vector<std::uint16_t>{0, 1, 2}));
    }
}

// P3d files also carry each part's placement, a physical record, geometries, nested children and a
// trailing table of named matrices.
TEST(MeshFile, P3dPartsKeepPlacementGeometryChildrenAndNamedMatrices)
{
    MeshFileData file;
    MeshPart body = Triangle("body");
    body.position = Vec3(1, 2, 3);
    body.rotation = Quaternion(0, 0, 0.6f, 0.8f);
    body.physical.a = 2;
    body.physical.mass = 40;
    GeometryData box;
    box.type = 0;
    box.a = 1;
    box.b = 2;
    box.c = 3;
    box.position = Vec3(0, 0, 0.5f);
    body.geometries = {box};
    body.children = {Triangle("wheel_1"), Triangle("wheel_2")};
    file.parts = {body};
    Matrix4 seat = MatrixTranslation(4, 5, 6);
    // The off-diagonal entry makes the matrix differ from its transpose, so a row and column
    // mix-up would fail the comparison.
    seat.m[0][1] = 7;
    file.namedMatrices = {{"seat", seat}};

    const std::string bytes = WriteMeshFile(file, MeshFileKind::P3d);
    MeshFileData read;
    std::string error;
    ASSERT_TRUE(ParseMeshFile(Bytes(bytes), bytes.size(), MeshFileKind::P3d, 0xFFFFFFFF, read, error)) << error;
    const MeshPart& part = read.parts.at(0);
    EXPECT_EQ(part.position, Vec3(1, 2, 3));
    // Floats are compared exactly, as they pass through the file unchanged.
    EXPECT_EQ(part.rotation.z, 0.6f);
    EXPECT_EQ(part.physical.mass, 40);
    ASSERT_EQ(part.geometries.size(), 1u);
    EXPECT_EQ(part.geometries[0].c, 3);
    ASSERT_EQ(part.children.size(), 2u);
    EXPECT_EQ(part.children[1].name, "wheel_2");
    ASSERT_EQ(read.namedMatrices.size(), 1u);
    EXPECT_EQ(read.namedMatrices[0].name, "seat");
    EXPECT_EQ(read.namedMatrices[0].matrix, seat);
}

// Every corrupt file fails with a reason; none is read beyond its end (the
// sanitizers would stop the run).
TEST(MeshFile, CorruptFilesFailCleanly)
{
    MeshFileData file;
    file.parts = {Triangle("body")};
    file.parts[0].children = {Triangle("wheel")};
    const std::string good = WriteMeshFile(file, MeshFileKind::P3d);
    // The vertex count sits at 352: header, ignored int and 260-byte name take 272 bytes, and the
    // P3d part record holds 80 more before it.
    const std::size_t vertexCountAt = 8 + 4 + 260 + 28 + 52;

    // Returns a copy of good with bytes overwritten at an offset; the length is kept, so only the
    // patched field is wrong.
    auto patched = [&](std::size_t at, const std::string& bytes) {
        std::string copy = good;
        copy.replace(at, bytes.size(), bytes);
        return copy;
    };
    // Offset 4 holds the part count; 260 'x' bytes at 12 fill the name with no terminator; the
    // index row writes at 352 + 4 + 144 + 4 = 504, the first index after three 48-byte vertices
    // and the index count; cutting 100 bytes ends the file inside the child part.
    struct Case {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"empty file", "", "cut short"},
        {"truncated header", good.substr(0, 6), "cut short"},
        {"part count beyond the file", patched(4, PutInt(1000)), "part count"},
        {"vertex count beyond the file", patched(vertexCountAt, PutInt(0x7FFFFFFF)), "vertex count"},
        {"negative vertex count", patched(vertexCountAt, PutInt(-3)), "negative"},
        {"name without terminator within 260 bytes", patched(12, std::string(260, 'x')), "terminator"},
        {"index beyond the vertices", patched(vertexCountAt + 4 + 3 * 48 + 4, std::string("\x09\x00", 2)),
         "beyond the 3 vertices"},
        {"truncated child", good.substr(0, good.size() - 100), "beyond the file"},
    };
    for (const Case& c : cases) {
        MeshFileData read;
        std::string error;
        // read and error are fresh for each case, so nothing left by one case can satisfy the
        // next.
        EXPECT_FALSE(ParseMeshFile(Bytes(c.bytes), c.bytes.size(), MeshFileKind::P3d, 0, read, error)) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

// The named-matrix table changes no object: when it is not whole the parts
// still stand, and the tail is reported instead of refusing the file.
TEST(MeshFile, DamagedNamedMatrixTableIsDroppedAndTheTailReported)
{
    // One good single-part file followed by different tails in place of its named-matrix table.
    MeshFileData file;
    file.parts = {Triangle("body")};
    const std::string parts = WriteMeshFile(file, MeshFileKind::P3d);
    // One entry: a 4-byte name length, the name, then 48 bytes of matrix.
    const std::string entry = PutInt(4) + "seat" + std::string(48, '\0');
    // In every row but the first the whole table is dropped, even the complete entry before three
    // stray bytes, and ignoredTail names the cause.
    struct Case {
        const char* what;
        std::string tail;
        std::size_t matrices;
        const char* reason; // null: read whole
    } cases[] = {
        {"a whole table", PutInt(1) + entry, 1, nullptr},
        {"an entry cut short", PutInt(1) + PutInt(4) + "seat", 0, "beyond the file"},
        {"a name beyond the file", PutInt(1) + PutInt(400) + std::string(52, '\0'), 0, "string length"},
        {"stray bytes shorter than a count", std::string("\x01\x02", 2), 0, "cut short"},
        {"stray bytes after a whole table", PutInt(1) + entry + "xyz", 0, "3 stray bytes"},
    };
    for (const Case& c : cases) {
        const std::string bytes = parts + c.tail;
        MeshFileData read;
        std::string error;
        // Parsing must succeed in every case, with the one part keeping its three indices.
        ASSERT_TRUE(ParseMeshFile(Bytes(bytes), bytes.size(), MeshFileKind::P3d, 0, read, error)) << c.what << error;
        ASSERT_EQ(read.parts.size(), 1u) << c.what;
        EXPECT_EQ(read.parts[0].indices.size(), 3u) << c.what;
        EXPECT_EQ(read.namedMatrices.size(), c.matrices) << c.what;
        if (c.reason)
            EXPECT_NE(read.ignoredTail.find(c.reason), std::string::npos) << c.what << ": " << read.ignoredTail;
        else
            EXPECT_EQ(read.ignoredTail, "") << c.what;
    }
}

// The loop wraps the leaf kMaxPartDepth + 1 times, so it sits that many levels below the root and
// the parser refuses the file.
TEST(MeshFile, DeeplyNestedPartsAreRefused)
{
    MeshPart part = Triangle("leaf");
    for (int depth = 0; depth < kMaxPartDepth + 1; ++depth) {
        MeshPart parent = Triangle("node");
        parent.children = {part};
        part = parent;
    }
    MeshFileData file;
    file.parts = {part};
    const std::string bytes = WriteMeshFile(file, MeshFileKind::Plain);
    MeshFileData read;
    std::string error;
    EXPECT_FALSE(ParseMeshFile(Bytes(bytes), bytes.size(), MeshFileKind::Plain, 0, read, error));
    EXPECT_NE(error.find("too deep"), std::string::npos) << error;
}

TEST(AnimationFile, RoundTripsAndRefusesCorruptCounts)
{
    AnimationPart door;
    door.name = "Door";
    door.durations = {0.5f, 1.5f};
    door.matrices = {MatrixTranslation(1, 0, 0), MatrixRotationZ(0.5f)};
    // One part named "Door" with two keys; the parser lower-cases the name.
    const std::string bytes = WriteAnimationFile({door});

    std::vector<AnimationPart> parts;
    std::string error;
    ASSERT_TRUE(ParseAnimationFile(Bytes(bytes), bytes.size(), parts, error)) << error;
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].name, "door");
    EXPECT_EQ(parts[0].durations, door.durations);
    EXPECT_EQ(parts[0].matrices[1], door.matrices[1]);

    // The file starts with the part count and then the first name's length, hence the patches at
    // offsets 0 and 4.
    const std::string corrupt[] = {
        PutInt(2) + bytes.substr(4),                         // a second part that is not there
        bytes.substr(0, 4) + PutInt(5000) + bytes.substr(8), // a name longer than the file
        bytes.substr(0, bytes.size() - 1),                   // the last key cut short
    };
    for (const std::string& file : corrupt) {
        EXPECT_FALSE(ParseAnimationFile(Bytes(file), file.size(), parts, error));
        // parts was filled by the good parse above, so a failed parse must also empty it.
        EXPECT_TRUE(parts.empty());
    }
}

TEST(MeshSource, TextBecomesTheFileItDescribes)
{
    // Nested parts close with "end"; the lid part sits inside the crate part.
    const char* text = R"(# a crate with a lid
mesh p3d
version 2
part Crate
  at 0 0 1
  mass 1 1 1 10
  cuboid 0 0 0 0.5 0.5 0.5
  geometry box 1 1 1 0 0 -0.5 0 0 0 1 10
  part lid
    wheel 0 0 0.5 0.3 0.1 8
    geometry cylinder 0.6 0.1 0 0 0 0 0 0 1 1
  end
end
matrix seat 1 0 0 0 1 0 0 0 1 0 0 2
)";
    MeshSource source;
    std::string error;
    ASSERT_TRUE(ParseMeshSource(text, source, error)) << error;
    const std::string bytes = WriteMeshSource(source);
    MeshFileData read;
    ASSERT_TRUE(ParseMeshFile(Bytes(bytes), bytes.size(), MeshFileKind::P3d, 0, read, error)) << error;
    const MeshPart& crate = read.parts.at(0);
    EXPECT_EQ(crate.name, "crate");
    // The cuboid becomes 24 vertices and 36 indices: 6 faces × 4 and 6 × 2 triangles × 3.
    EXPECT_EQ(crate.vertices.size(), 24u);
    EXPECT_EQ(crate.indices.size(), 36u);
    // The fourth number of the mass line is the mass.
    EXPECT_EQ(crate.physical.mass, 10);
    ASSERT_EQ(crate.children.size(), 1u);
    // A cylinder geometry reads as type 1, with its first number as the diameter.
    EXPECT_EQ(crate.children[0].geometries.at(0).type, 1);
    EXPECT_EQ(crate.children[0].geometries.at(0).diameter, 0.6f);
    // The matrix line's last three numbers are the translation, stored in row 3.
    EXPECT_EQ(read.namedMatrices.at(0).matrix.m[3][2], 2);

    // A vertex outside any part, a triangle in a part with no vertices, a part never ended and an
    // unknown mesh kind must each fail.
    const char* mistakes[] = {"mesh p3d\nvertex 0 0 0 0 0 1 0 0\n", "mesh p3d\npart a\ntriangle 0 1 2\nend\n",
                              "mesh p3d\npart a\n", "mesh cube\n"};
    for (const char* mistake : mistakes)
        EXPECT_FALSE(ParseMeshSource(mistake, source, error)) << mistake;
}

} // namespace
