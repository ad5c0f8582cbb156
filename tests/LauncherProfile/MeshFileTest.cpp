#include "MeshWriter.h"

#include "Core/BuildProfile.h"
#include "Render/PMeshFile.h"
#include "Render/PObjectLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(LauncherMeshFile, VertexRecordsAreFortyEightBytesWhateverTheVersion)
{
    ASSERT_TRUE(IsLauncherBuild());
    MeshFileData file;
    file.version = 2;
    MeshPart part;
    part.name = "tri";
    for (int i = 0; i < 3; ++i) {
        Platform::SceneVertex v;
        v.position = Vec3(static_cast<float>(i), 0, 0);
        v.specular = 0x11223344;
        v.uv1 = Vec2(0.75f, 1);
        part.vertices.push_back(v);
    }
    part.indices = {0, 1, 2};
    file.parts = {part};
    const std::string records = WriteMeshFile(file, MeshFileKind::Plain);
    for (std::int32_t version : {1, 2, 7}) {
        std::string bytes = records;
        std::memcpy(&bytes[0], &version, 4);
        MeshFileData read;
        std::string error;
        ASSERT_TRUE(ParseMeshFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                                  MeshFileKind::Plain, 0xFF102030u, read, error))
            << version << ": " << error;
        ASSERT_EQ(read.parts.at(0).vertices.size(), 3u) << version;
        const Platform::SceneVertex& last = read.parts[0].vertices[2];
        EXPECT_EQ(last.position, Vec3(2, 0, 0)) << version;
        EXPECT_EQ(last.specular, 0x11223344u) << version;
        EXPECT_EQ(last.uv1, Vec2(0.75f, 1)) << version;
        EXPECT_EQ(read.ignoredTail, "") << version;
    }
}

TEST(LauncherDescriptionBlocks, APartTakesOnlyTheBlockOfItsExactName)
{
    SPSectionTable sections(100);
    for (const char* name : {"wheel_12", "wheel_", "wheel", "a1b"})
        sections[name]["type"] = name;
    struct Case {
        const char* part;
        const char* block; // null: none
    } cases[] = {
        {"wheel_12", "wheel_12"},
        {"wheel_13", nullptr}, // no fall-back to "wheel_" or "wheel"
        {"a1b2", nullptr},
    };
    for (const Case& c : cases) {
        const SPDescriptionBlock* block = CPObjectLoader::FindBlock(sections, c.part);
        if (!c.block) {
            EXPECT_EQ(block, nullptr) << c.part;
            continue;
        }
        ASSERT_NE(block, nullptr) << c.part;
        EXPECT_EQ(*block->Find("type"), c.block) << c.part;
    }
}

} // namespace
