/*
 * Checks the launcher build's mesh loading against the game's: a fixture makes one object loader
 * through the race factory and one through the default, both reading from a temporary game folder
 * that is also the working folder. Mesh and part description files are written into "Data/Meshes",
 * loaded through each loader, and their vertices, indices and part parameters compared. The race
 * loader reads 48-byte vertex records for every file version and gives a part only the block of
 * its exact name, while the game loader differs on both.
 */
#include "MeshWriter.h"

#include "Core/BuildProfile.h"
#include "Core/PLog.h"
#include "LauncherExtras/PRaceObjectLoader.h"
#include "Render/PMeshFile.h"
#include "Render/PObjectLoader.h"
#include "Render/PRenderObject.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

// The launcher's object loader made as the launcher makes it, in a game
// folder of its own; the game's loader beside it for comparison.
class LauncherObjectLoader : public ::testing::Test {
protected:
    // Members are built before this body runs, so the working folder is already the temporary one
    // when both loaders are made.
    LauncherObjectLoader()
    {
        EXPECT_TRUE(IsLauncherBuild());
        // The race factory must be installed before the first Create and cleared before the
        // second; reversing these steps would give two loaders of the same kind.
        InstallRaceObjectLoader();
        m_race = CPObjectLoader::Create();
        CPObjectLoader::SetFactory(nullptr);
        m_game = CPObjectLoader::Create();
    }

    // Paths are relative to the temporary folder, which is also the working folder.
    void WriteFile(const std::string& path, const std::string& bytes) { m_folder.WriteFile(path, bytes); }

    TempFolder m_folder;
    ScopedWorkingFolder m_working{m_folder.Path()};
    LogCapture m_log;
    std::unique_ptr<CPObjectLoader> m_race;
    std::unique_ptr<CPObjectLoader> m_game;
};

TEST_F(LauncherObjectLoader, IsTheRaceLoaderOnceInstalled)
{
    EXPECT_NE(dynamic_cast<CPRaceObjectLoader*>(m_race.get()), nullptr);
    EXPECT_EQ(dynamic_cast<CPRaceObjectLoader*>(m_game.get()), nullptr);
}

TEST_F(LauncherObjectLoader, VertexRecordsAreFortyEightBytesWhateverTheVersion)
{
    MeshFileData file;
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
    // The plain file starts with a 4-byte version; only that field is overwritten below, so every
    // version carries the same 48-byte records.
    const std::string records = WriteMeshFile(file, MeshFileKind::Plain);
    for (std::int32_t version : {1, 2, 7}) {
        SCOPED_TRACE("version " + std::to_string(version));
        std::string bytes = records;
        // Copies the native-endian int32 over the file's first four bytes.
        std::memcpy(&bytes[0], &version, 4);
        const std::string name = "tri" + std::to_string(version);
        WriteFile("Data/Meshes/" + name + ".mesh", bytes);
        WriteFile("Data/Meshes/" + name + ".rdf", "mesh = " + name + ".mesh\n");
        // The description file names the mesh file relative to "Data/Meshes".
        CPRefPtr<CPGameObject> tri = m_race->LoadObject(name + ".rdf", 100);
        ASSERT_TRUE(tri) << m_log.Text();
        auto* mesh = dynamic_cast<CPRenderObject*>(tri->GetRenderObjectReference().Get());
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->GetVertices().size(), 3u);
        const Platform::SceneVertex& last = mesh->GetVertices()[2];
        EXPECT_EQ(last.position, Vec3(2, 0, 0));
        EXPECT_EQ(last.specular, 0x11223344u);
        EXPECT_EQ(last.uv1, Vec2(0.75f, 1));
        EXPECT_EQ(mesh->GetIndices().size(), 3u);
        // The game reads a version-1 file as 40-byte records: these are not.
        EXPECT_EQ(static_cast<bool>(m_game->LoadObject(name + ".rdf", 100)), version != 1);
    }
}

TEST_F(LauncherObjectLoader, APartTakesOnlyTheBlockOfItsExactName)
{
    MeshFileData file;
    for (const char* name : {"wheel_12", "wheel_13", "a1b2"}) {
        MeshPart part;
        part.name = name;
        AddCuboid(part, Vec3(0, 0, 0), Vec3(1, 1, 1));
        file.parts.push_back(part);
    }
    // The part count is set explicitly; the vertex test leaves it unset.
    file.partCount = 3;
    WriteFile("Data/Meshes/parts.mesh", WriteMeshFile(file, MeshFileKind::Plain));
    // The blocks "[wheel_]", "[wheel]" and "[a1b]" exist only to catch the game loader's shortened
    // names.
    WriteFile("Data/Meshes/parts.rdf", "mesh = parts.mesh\n[wheel_12]\nparam = twelve\n[wheel_]\nparam = underscore\n"
                                       "[wheel]\nparam = wheel\n[a1b]\nparam = a1b\n");
    struct Case {
        const char* part;
        const char* race; // the launcher's loader: the exact name only
        // For example "wheel_13" loses "13" to give "wheel_", whose block holds "underscore";
        // "a1b2" becomes "a1b".
        const char* game; // the game's: without trailing digits, then underscores
    } cases[] = {
        {"wheel_12", "twelve", "twelve"},
        {"wheel_13", "", "underscore"},
        {"a1b2", "", "a1b"},
    };
    CPRefPtr<CPGameObject> race = m_race->LoadObject("parts.rdf", 100);
    CPRefPtr<CPGameObject> game = m_game->LoadObject("parts.rdf", 100);
    ASSERT_TRUE(race && game) << m_log.Text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        const CPRefPtr<CPGameObject> racePart = race->FindChild(c.part);
        const CPRefPtr<CPGameObject> gamePart = game->FindChild(c.part);
        ASSERT_TRUE(racePart && gamePart);
        // An empty string means the race loader found no block for the part.
        EXPECT_EQ(racePart->m_param, c.race);
        EXPECT_EQ(gamePart->m_param, c.game);
    }
}

} // namespace
