// The real game program, run as a player's installation runs it: from a copy
// of the assembled game folder, with SDL's offscreen driver and Mesa's
// software renderer standing in for a display.
#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadWhole(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The settings file the engine writes for `config`: every setting, in the
// settings' own written order.
std::string SettingsAsWritten(const std::string& config)
{
    TempFolder folder;
    folder.WriteFile("config.cfg", config);
    std::string written;
    {
        ScopedWorkingFolder working(folder.Path());
        RestoreDefaultSettings();
        {
            CPSettingsManager settings;
            settings.LoadFromFile("config.cfg");
            settings.SaveToFile("expected.cfg");
        }
        CollectGarbage();
        RestoreDefaultSettings();
        written = folder.ReadFile("expected.cfg");
    }
    return written;
}

// A fresh copy of the assembled game folder, without settings of its own.
class GameSmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        ASSERT_TRUE(fs::is_regular_file(assembled / "game")) << "the game folder is assembled by the build";
        fs::copy(assembled, m_copy.Path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::remove(GameFolder() / "config.cfg");
    }

    fs::path GameFolder() const { return m_copy.Path(); }

    struct Outcome {
        int status = -1;
        std::string out;
        std::string err;
    };

    // Runs the copied game from `workingFolder` with the test run's
    // environment: no display for dialogs (a failure report must not wait
    // for a click), no sound card, and the sanitizers' leak suppressions.
    // `display` is what the environment offers for the game window.
    Outcome RunGame(const fs::path& workingFolder, const std::string& display = "SDL_VIDEODRIVER=offscreen")
    {
        std::string command = "cd '" + workingFolder.string() +
                              "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + display +
                              " SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null KORVANTA_FRAMES=30";
        if (!std::getenv("LSAN_OPTIONS"))
            command += std::string(" LSAN_OPTIONS=suppressions=") + KORVANTA_SOURCE_DIR + "/tools/setup/lsan.supp";
        const fs::path out = m_output.Path() + "/stdout.txt";
        const fs::path err = m_output.Path() + "/stderr.txt";
        command += " '" + (GameFolder() / "game").string() + "' > '" + out.string() + "' 2> '" + err.string() + "'";
        const int status = std::system(command.c_str());
        Outcome outcome;
        outcome.out = ReadWhole(out);
        outcome.err = ReadWhole(err);
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }

    TempFolder m_copy;
    TempFolder m_output;
};

// Started from the settings a player might have, in no particular order.
const char kPlayerSettings[] = "bloom = 0\r\nstartmenu = 0\r\nscreenHeight = 600\r\nscreenWidth = 800\r\n"
                               "musicVolume = 0.2\r\n";

TEST_F(GameSmokeTest, GameRunsItsFramesFromACopiedFolderAndRewritesItsSettings)
{
    m_copy.WriteFile("config.cfg", kPlayerSettings);
    const Outcome run = RunGame(GameFolder());

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("loading finished"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("30 frames"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Script Error"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("no icon"), std::string::npos) << run.err;
    // The data store found every file it reads at start-up.
    EXPECT_EQ(run.err.find("Game data:"), std::string::npos) << run.err;

    EXPECT_EQ(ReadWhole(GameFolder() / "config.cfg"), SettingsAsWritten(kPlayerSettings));
    EXPECT_TRUE(fs::is_regular_file(GameFolder() / "Actions.cfg"));
}

TEST_F(GameSmokeTest, GameStartedFromAnotherFolderRunsFromItsOwn)
{
    m_copy.WriteFile("config.cfg", kPlayerSettings);
    TempFolder elsewhere;
    const Outcome run = RunGame(elsewhere.Path());

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("30 frames"), std::string::npos) << run.out;
    EXPECT_EQ(ReadWhole(GameFolder() / "config.cfg"), SettingsAsWritten(kPlayerSettings));
    EXPECT_FALSE(fs::exists(fs::path(elsewhere.Path()) / "config.cfg"));
    EXPECT_FALSE(fs::exists(fs::path(elsewhere.Path()) / "Actions.cfg"));
}

TEST_F(GameSmokeTest, GameWithoutADisplayReportsItAndFails)
{
    m_copy.WriteFile("config.cfg", kPlayerSettings);
    const Outcome run = RunGame(GameFolder(), "");

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("No display"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("frames"), std::string::npos) << run.out;
    EXPECT_EQ(ReadWhole(GameFolder() / "config.cfg"), kPlayerSettings);
}

} // namespace
