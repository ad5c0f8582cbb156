/*
 * Reads the mesh and part-animation formats through a bounded byte cursor into plain structs.
 * ParseMeshFile reads the version and the part count. ReadMeshPart then reads each part
 * depth-first: its name, the p3d placement and physical record, the vertices, the indices checked
 * against the vertex count, the geometry or box records, and then its children. Each count is
 * bounded by the smallest record it could name before anything is resized, so a huge count fails
 * instead of allocating. Any bytes after the parts are read as a named-matrix table with a second
 * cursor, so a damaged table is dropped without failing the parse.
 */
#include "Render/PMeshFile.h"

#include "Core/StringHelpers.h"

bool MeshCursor::FixedName(std::string& name)
{
    if (!FixedString(name, kMeshNameField, "name"))
        return false;
    // Part names are lowered so that lookups by name match whatever case the file used.
    ToLower(name);
    return true;
}

bool MeshCursor::ColumnMatrix(Matrix4& matrix)
{
    float v[12];
    if (!Floats(v, 12))
        return false;
    matrix = Matrix4();
    // The stored floats fill rows 0 to 3 of the first three columns. For example, column 1 row 2
    // takes v[1*4+2] = v[6], and v[3], v[7] and v[11] land in the fourth row, the translation row.
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row)
            matrix.m[row][column] = v[column * 4 + row];
    return true;
}

bool MeshCursor::Geometry(GeometryData& record)
{
    float v[12];
    // The record is a 4-byte type plus 12 floats: 4 + 48 = 52 bytes, which matches
    // kGeometryRecordSize.
    if (!Int(record.type) || !Floats(v, 12))
        return false;
    record.a = v[0];
    record.b = v[1];
    record.c = v[2];
    record.position = Vec3(v[3], v[4], v[5]);
    record.rotation = Quaternion(v[6], v[7], v[8], v[9]);
    record.diameter = v[10];
    record.mass = v[11];
    return true;
}

bool ReadMeshVertices(MeshCursor& cursor, std::int32_t version, std::uint32_t diffuse,
                      std::vector<Platform::SceneVertex>& vertices)
{
    const bool shortRecords = version == 1;
    const std::size_t recordSize = shortRecords ? kShortVertexSize : kVertexSize;
    std::int32_t count;
    // Count bounds the count against the bytes left, divided by the record size, before the vector
    // is resized.
    if (!cursor.Count(count, recordSize, "vertex count"))
        return false;
    vertices.resize(static_cast<std::size_t>(count));
    for (Platform::SceneVertex& vertex : vertices) {
        float v[3];
        if (!cursor.Floats(v, 3))
            return false;
        vertex.position = Vec3(v[0], v[1], v[2]);
        if (!cursor.Floats(v, 3))
            return false;
        vertex.normal = Vec3(v[0], v[1], v[2]);
        if (!shortRecords) {
            std::int32_t colour;
            // The first colour read is overwritten, and only the second becomes the specular
            // colour. Short records leave specular as the vertex type defaults it.
            if (!cursor.Int(colour) || !cursor.Int(colour))
                return false;
            vertex.specular = static_cast<std::uint32_t>(colour);
        }
        float uv[4];
        if (!cursor.Floats(uv, 4))
            return false;
        vertex.uv0 = Vec2(uv[0], uv[1]);
        vertex.uv1 = Vec2(uv[2], uv[3]);
        // Every vertex gets the caller's diffuse colour, whatever the file holds.
        vertex.diffuse = diffuse;
    }
    return true;
}

bool ReadMeshIndices(MeshCursor& cursor, std::vector<std::uint16_t>& indices)
{
    std::int32_t count;
    // Each index is 2 bytes, so the count is bounded at 2 bytes apiece.
    if (!cursor.Count(count, 2, "index count"))
        return false;
    indices.resize(static_cast<std::size_t>(count));
    for (std::uint16_t& index : indices)
        if (!cursor.U16(index))
            return false;
    return true;
}

namespace {

// The least a part record can take, children aside: used to bound the
// child count before anything is allocated for it.
std::size_t MinimumPartSize(MeshFileKind kind)
{
    // The four 4-byte fields are the vertex, index, geometry-or-box and child counts. The sizes
    // are p3d 4 + 260 + 28 + 52 + 16 = 360 bytes and plain 4 + 260 + 16 = 280.
    return kind == MeshFileKind::P3d ? 4 + kMeshNameField + 28 + kGeometryRecordSize + 4 * 4
                                     : 4 + kMeshNameField + 4 * 4;
}

// Indices that name no vertex would draw from beyond the part's buffers.
bool CheckIndices(MeshCursor& cursor, const MeshPart& part)
{
    for (std::uint16_t index : part.indices)
        if (index >= part.vertices.size())
            return cursor.Fail("index " + std::to_string(index) + " beyond the " +
                               std::to_string(part.vertices.size()) + " vertices of part " + part.name);
    return true;
}

} // namespace

bool ReadMeshPart(MeshCursor& cursor, MeshFileKind kind, std::int32_t version, std::uint32_t diffuse, MeshPart& part,
                  int depth)
{
    // The depth is checked before reading, so a self-similar corrupt file stops at 64 levels
    // instead of recursing without limit.
    if (depth >= kMaxPartDepth)
        return cursor.Fail("parts nested too deep");
    std::int32_t ignored;
    if (!cursor.Int(ignored) || !cursor.FixedName(part.name))
        return false;
    if (kind == MeshFileKind::P3d) {
        float v[7];
        // The seven floats are the placement (position, then quaternion), followed by the physical
        // geometry record.
        if (!cursor.Floats(v, 7) || !cursor.Geometry(part.physical))
            return false;
        part.position = Vec3(v[0], v[1], v[2]);
        part.rotation = Quaternion(v[3], v[4], v[5], v[6]);
    }
    if (!ReadMeshVertices(cursor, version, diffuse, part.vertices) || !ReadMeshIndices(cursor, part.indices) ||
        !CheckIndices(cursor, part))
        return false;
    std::int32_t count;
    if (kind == MeshFileKind::P3d) {
        if (!cursor.Count(count, kGeometryRecordSize, "geometry count"))
            return false;
        part.geometries.resize(static_cast<std::size_t>(count));
        for (GeometryData& record : part.geometries)
            if (!cursor.Geometry(record))
                return false;
    } else {
        if (!cursor.Count(count, kBoxRecordSize, "box count"))
            return false;
        part.boxes.resize(static_cast<std::size_t>(count));
        for (BoxData& box : part.boxes) {
            float v[24];
            if (!cursor.Floats(v, 24))
                return false;
            // Of the 24 floats in a 96-byte box record, only floats 0 to 2 and 4 to 6 are kept.
            box.centre = Vec3(v[0], v[1], v[2]);
            box.halfExtents = Vec3(v[4], v[5], v[6]);
        }
    }
    // Children are bounded by the smallest whole part, so a large child count cannot allocate
    // beyond what the file could hold.
    if (!cursor.Count(count, MinimumPartSize(kind), "child count"))
        return false;
    part.children.resize(static_cast<std::size_t>(count));
    for (MeshPart& child : part.children)
        if (!ReadMeshPart(cursor, kind, version, diffuse, child, depth + 1))
            return false;
    return true;
}

bool ParseMeshFile(const std::uint8_t* data, std::size_t size, MeshFileKind kind, std::uint32_t diffuse,
                   MeshFileData& file, std::string& error, VertexRecords records)
{
    MeshCursor cursor(data, size);
    file = MeshFileData();
    bool ok = cursor.Int(file.version) && cursor.Int(file.partCount);
    // Full forces 48-byte vertex records even when the file says version 1.
    const std::int32_t recordVersion = records == VertexRecords::Full ? kFullVertexVersion : file.version;
    if (ok) {
        const std::int32_t parts = file.partCount == 1 ? 1 : file.partCount;
        // Part counts of zero or below leave no parts and still succeed. For example, a plain file
        // with 1000 bytes left allows at most 1000 / 280 = 3 parts.
        if (parts > 0 && static_cast<std::size_t>(parts) > cursor.Remaining() / MinimumPartSize(kind))
            ok = cursor.Fail("part count " + std::to_string(parts) + " beyond the file");
        else if (parts > 0)
            file.parts.resize(static_cast<std::size_t>(parts));
        // The loop stops at the first bad part, and the cursor keeps the reason for `error`.
        for (std::size_t i = 0; ok && i < file.parts.size(); ++i)
            ok = ReadMeshPart(cursor, kind, recordVersion, diffuse, file.parts[i]);
    }
    if (!ok) {
        error = cursor.Error();
        return false;
    }
    if (cursor.Remaining() > 0) {
        // The table changes no object: one cut short or followed by stray
        // bytes is dropped with a report, and the parts stand.
        MeshCursor table(data, size, cursor.Position());
        std::int32_t count;
        // Each entry needs at least 4 + 48 bytes, a name field and a 12-float matrix, so the count
        // is bounded before the table is sized.
        bool whole = table.Count(count, 4 + 48, "named-matrix count");
        if (whole)
            file.namedMatrices.resize(static_cast<std::size_t>(count));
        for (std::size_t i = 0; whole && i < file.namedMatrices.size(); ++i)
            whole = table.String(file.namedMatrices[i].name) && table.ColumnMatrix(file.namedMatrices[i].matrix);
        // Bytes left over after a whole table also reject it, so only an exact fit is kept.
        if (whole && table.Remaining() > 0)
            whole = table.Fail(std::to_string(table.Remaining()) + " stray bytes after the named-matrix table");
        if (!whole) {
            file.namedMatrices.clear();
            file.ignoredTail = table.Error();
        }
    }
    return true;
}

bool ParseAnimationFile(const std::uint8_t* data, std::size_t size, std::vector<AnimationPart>& parts,
                        std::string& error)
{
    MeshCursor cursor(data, size);
    parts.clear();
    std::int32_t count;
    // Each part takes at least 8 bytes (its name and its key count), which bounds the part count.
    bool ok = cursor.Count(count, 8, "part count");
    if (ok)
        parts.resize(static_cast<std::size_t>(count));
    for (std::size_t i = 0; ok && i < parts.size(); ++i) {
        AnimationPart& part = parts[i];
        std::int32_t keys;
        // Each key is one float duration plus a 12-float matrix: 13 * 4 = 52 bytes.
        ok = cursor.String(part.name) && cursor.Count(keys, 13 * 4, "key count");
        if (!ok)
            break;
        ToLower(part.name);
        part.durations.resize(static_cast<std::size_t>(keys));
        part.matrices.resize(static_cast<std::size_t>(keys));
        for (std::int32_t k = 0; ok && k < keys; ++k)
            ok = cursor.Float(part.durations[k]) && cursor.ColumnMatrix(part.matrices[k]);
    }
    if (!ok) {
        error = cursor.Error();
        // On failure no partly read parts reach the caller.
        parts.clear();
    }
    return ok;
}

MeshFileKind MeshKindOfName(const std::string& fileName)
{
    if (fileName.size() < 3)
        return MeshFileKind::Plain;
    std::string tail = fileName.substr(fileName.size() - 3);
    ToLower(tail);
    // Only the last three characters count, so "CAR.P3D" is P3d and a name under three characters
    // is Plain.
    return tail == "p3d" ? MeshFileKind::P3d : MeshFileKind::Plain;
}
