/*
 * Builds a game object from a mesh file under Data\Meshes. The file starts with two integers: the
 * first is skipped and the second is the number of part records. One part is returned as the
 * object itself. Any other count gives a group object with each part attached as a child, and a
 * single corrupt part throws away the whole group. Each record is parsed by a cursor laid over the
 * reader's bytes, starting at the reader's position. The reader is then moved past the record, so
 * the records must be read in order.
 */
#include "LauncherExtras/PRaceObjectLoader.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Render/PMeshFile.h"

#include <memory>

CPRefPtr<CPGameObject> CPRaceObjectLoader::ReadRecord(CPFileReader& reader, MeshFileKind kind,
                                                      const SPSectionTable& descriptions, std::int32_t layer)
{
    // A negative read position is read from the start of the data.
    const std::int32_t start = reader.GetReadPosition();
    MeshCursor cursor(reader.GetData(), static_cast<std::size_t>(reader.GetSize()),
                      static_cast<std::size_t>(start < 0 ? 0 : start));
    MeshPart part;
    if (!::ReadMeshPart(cursor, kind, kFullVertexVersion, m_vertexColor, part)) {
        CPLog::GetInstance()->Write(0, "Object loader: a part record of %s is corrupt: %s\n", m_currentMeshName.c_str(),
                                    cursor.Error().c_str());
        return {};
    }
    // Moving the reader to the cursor's end makes the next record start right after this one.
    reader.SetReadPosition(static_cast<std::int32_t>(cursor.Position()));
    // The file's kind picks the builder: P3d parts or plain parts.
    return kind == MeshFileKind::P3d ? BuildP3dPart(part, descriptions, layer)
                                     : BuildPlainPart(part, descriptions, layer);
}

CPRefPtr<CPGameObject> CPRaceObjectLoader::ReadMeshPart(CPFileReader& reader, const SPSectionTable& descriptions,
                                                        std::int32_t layer)
{
    return ReadRecord(reader, MeshFileKind::Plain, descriptions, layer);
}

CPRefPtr<CPGameObject> CPRaceObjectLoader::ReadMeshFile(CPFileReader& reader, const SPSectionTable& descriptions,
                                                        std::int32_t layer)
{
    return ReadRecord(reader, MeshFileKind::P3d, descriptions, layer);
}

CPRefPtr<CPGameObject> CPRaceObjectLoader::ReadParts(const std::string& fileName, const std::string& objectName,
                                                     const SPSectionTable& descriptions, std::int32_t layer)
{
    m_currentMeshName = fileName;
    CPFileReader reader("Data\\Meshes\\" + fileName, false);
    if (FAILED(reader.Load()))
        return {};
    const MeshFileKind kind = MeshKindOfName(fileName);
    MeshCursor header(reader.GetData(), static_cast<std::size_t>(reader.GetSize()));
    std::int32_t unused = 0, count = 0;
    if (!header.Int(unused) || !header.Int(count)) {
        CPLog::GetInstance()->Write(0, "Object loader: %s is too short for its part count\n", fileName.c_str());
        return {};
    }
    reader.SetReadPosition(static_cast<std::int32_t>(header.Position()));
    if (count == 1)
        return ReadRecord(reader, kind, descriptions, layer);
    // A count of zero or less gives a group with no children.
    CPRefPtr<CPGameObject> group(new CPGameObject(objectName));
    group->SetRenderObject({}, RENDER_KIND_GROUP);
    for (std::int32_t i = 0; i < count; ++i) {
        CPRefPtr<CPGameObject> part = ReadRecord(reader, kind, descriptions, layer);
        // One bad part makes the whole object fail, not just leave a gap in the group.
        if (!part)
            return {};
        group->AttachChild(part);
    }
    return group;
}

void InstallRaceObjectLoader()
{
    // From now on, each loader the factory makes is a race object loader.
    CPObjectLoader::SetFactory(
        []() -> std::unique_ptr<CPObjectLoader> { return std::make_unique<CPRaceObjectLoader>(); });
}
