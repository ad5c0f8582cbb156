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

TEST(GameSmokeTest, GameRunsItsFramesFromACopiedFolderAndRewritesItsSettings)
{
    const fs::path assembled = KORVANTA_GAME_FOLDER;
    ASSERT_TRUE(fs::is_regular_file(assembled / "game")) << "the game folder is assembled by the build";
    TempFolder copy;
    const fs::path folder = copy.Path();
    fs::copy(assembled, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(folder / "config.cfg");

    // Started from the settings a player might have, in no particular order.
    const std::string config = "bloom = 0\r\nstartmenu = 0\r\nscreenHeight = 600\r\nscreenWidth = 800\r\n"
                               "musicVolume = 0.2\r\n";
    copy.WriteFile("config.cfg", config);

    // No display for dialogs (a failure report must not wait for a click),
    // no sound card, and the sanitizers' leak suppressions of the test run.
    std::string command = "cd '" + folder.string() +
                          "' && env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy"
                          " LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null KORVANTA_FRAMES=30";
    if (!std::getenv("LSAN_OPTIONS"))
        command += std::string(" LSAN_OPTIONS=suppressions=") + KORVANTA_SOURCE_DIR + "/tools/setup/lsan.supp";
    command += " ./game > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());

    const std::string out = ReadWhole(folder / "stdout.txt");
    const std::string err = ReadWhole(folder / "stderr.txt");
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(out.find("loading finished"), std::string::npos) << out;
    EXPECT_NE(out.find("30 frames"), std::string::npos) << out;
    EXPECT_EQ(err.find("Script Error"), std::string::npos) << err;
    // The data store found every file it reads at start-up.
    EXPECT_EQ(err.find("Game data:"), std::string::npos) << err;

    EXPECT_EQ(ReadWhole(folder / "config.cfg"), SettingsAsWritten(config));
    EXPECT_TRUE(fs::is_regular_file(folder / "Actions.cfg"));
}

} // namespace
