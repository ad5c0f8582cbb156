#pragma once

#include "Render/PObjectLoader.h"

#include <cstdint>
#include <string>

class CPFileReader;

// The launcher build's object loader: every vertex record of its mesh files
// is 48 bytes whatever the file's version says, and a part takes the
// description block of its exact name only. Its readers of part records
// share the mesh reader: every count, size and the 260-byte name are checked
// against the bytes left, and a short record fails its load with a report.
class CPRaceObjectLoader : public CPObjectLoader {
public:
    // One plain part record (and its children) at the reader's position;
    // the reader moves past it. Empty, with a report, on a short or corrupt
    // record.
    CPRefPtr<CPGameObject> ReadMeshPart(CPFileReader& reader, const SPSectionTable& descriptions, std::int32_t layer);
    // One physical (".p3d") part record and its children, likewise.
    CPRefPtr<CPGameObject> ReadMeshFile(CPFileReader& reader, const SPSectionTable& descriptions, std::int32_t layer);
    // A whole part file of "Data\Meshes": the physical reader for names
    // ending in "p3d" in any case, else the plain one; one part is the
    // object, several hang under a grouping object named `objectName`.
    CPRefPtr<CPGameObject> ReadParts(const std::string& fileName, const std::string& objectName,
                                     const SPSectionTable& descriptions, std::int32_t layer);

protected:
    VertexRecords MeshVertexRecords() const override { return VertexRecords::Full; }
    const SPDescriptionBlock* FindPartBlock(const SPSectionTable& sections, const std::string& name) const override
    {
        return sections.Find(name);
    }

private:
    CPRefPtr<CPGameObject> ReadRecord(CPFileReader& reader, MeshFileKind kind, const SPSectionTable& descriptions,
                                      std::int32_t layer);
};

// Makes every object loader made from now on a race loader.
void InstallRaceObjectLoader();
