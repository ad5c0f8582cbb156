// The real game program, run as a player's installation runs it: from a copy
// of the assembled game folder, with SDL's offscreen driver and Mesa's
// software renderer standing in for a display.
#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// An uncompressed 32-bit TGA, rows from the top, as the game writes its
// frames; 0xRRGGBB texels.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

Picture ReadPicture(const fs::path& path)
{
    const std::string bytes = ReadWhole(path);
    Picture picture;
    if (bytes.size() < 18)
        return picture;
    const auto byte = [&bytes](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
    };
    const int width = static_cast<int>(byte(12) | byte(13) << 8);
    const int height = static_cast<int>(byte(14) | byte(15) << 8);
    if (byte(16) != 32 || bytes.size() != 18 + static_cast<std::size_t>(width) * height * 4)
        return picture;
    picture.width = width;
    picture.height = height;
    for (std::size_t i = 18; i < bytes.size(); i += 4)
        picture.rgb.push_back(byte(i + 2) << 16 | byte(i + 1) << 8 | byte(i));
    return picture;
}

int Brightness(std::uint32_t rgb)
{
    return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

// The share of a box's texels that pass `test`.
template <typename Test> double Share(const Picture& picture, int x0, int y0, int x1, int y1, Test test)
{
    int passed = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            passed += test(picture.At(x, y)) ? 1 : 0;
    return static_cast<double>(passed) / ((x1 - x0) * (y1 - y0));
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
    // `extra` adds to the environment (the frame count is 30 unless it sets
    // another).
    Outcome RunGame(const fs::path& workingFolder, const std::string& display = "SDL_VIDEODRIVER=offscreen",
                    const std::string& extra = "")
    {
        std::string command =
            "cd '" + workingFolder.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + display +
            " SDL_AUDIODRIVER=dummy LIBGL_ALWAYS_SOFTWARE=1 ALSOFT_DRIVERS=null KORVANTA_FRAMES=30 " + extra;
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
    const fs::path shot = fs::path(m_output.Path()) / "menu.tga";
    const Outcome run =
        RunGame(GameFolder(), "SDL_VIDEODRIVER=offscreen", "KORVANTA_SCREENSHOT=25:'" + shot.string() + "'");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("30 frames"), std::string::npos) << run.out;
    // The start menu is loaded and drawn: its three buttons (blue, the
    // focused one green) stand in the middle of the 800x600 frame.
    const Picture menu = ReadPicture(shot);
    ASSERT_EQ(menu.width, 800) << "the frame is written";
    const auto buttonColour = [](std::uint32_t rgb) {
        const std::uint32_t r = (rgb >> 16) & 0xFF;
        const std::uint32_t g = (rgb >> 8) & 0xFF;
        const std::uint32_t b = rgb & 0xFF;
        return r < 90 && (b > 150 || g > 130);
    };
    for (int top : {216, 286, 356})
        EXPECT_GT(Share(menu, 305, top + 6, 360, top + 42, buttonColour), 0.95) << "the button at y " << top;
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

// A display named that no X server serves: the game says so and ends, as
// without a display, rather than running in an unseen offscreen window.
TEST_F(GameSmokeTest, GameWithADisplayThatCannotBeOpenedReportsItAndFails)
{
    int number = 917;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    const std::string display = ":" + std::to_string(number);
    m_copy.WriteFile("config.cfg", kPlayerSettings);
    const Outcome run = RunGame(GameFolder(), "DISPLAY=" + display);

    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("the display \"" + display + "\" cannot be opened"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("frames"), std::string::npos) << run.out;
    EXPECT_EQ(ReadWhole(GameFolder() / "config.cfg"), kPlayerSettings);
}

// A player's terminal during a ride of level1 shows what the player should
// read, a bad setting among it, and none of the engine's running notes (each
// object the collector frees, the renderer's start), which stream by the
// hundred; KORVANTA_LOG_NOTES=1 shows them too. Neither the start nor the
// sky's weather writes a note of its own.
TEST_F(GameSmokeTest, ARideKeepsTheEnginesNotesOffTheTerminalButReportsABadSetting)
{
    m_copy.WriteFile("config.cfg", "screenWidth = 640\r\nscreenHeight = 480\r\nstartmenu = 0\r\nbloom = 0\r\n"
                                   "musicVolume = 7\r\n");
    const Outcome run = RunGame(GameFolder(), "SDL_VIDEODRIVER=offscreen", "KORVANTA_START=1 KORVANTA_FRAMES=150");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Korvanta: 150 frames, ending the run\n");
    EXPECT_NE(run.err.find("Settings: musicVolume = 7 lies outside 0 to 1"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Sky: weather"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("объект"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("Инициализация рендеринга"), std::string::npos) << run.err;

    const Outcome noted =
        RunGame(GameFolder(), "SDL_VIDEODRIVER=offscreen", "KORVANTA_START=1 KORVANTA_FRAMES=40 KORVANTA_LOG_NOTES=1");
    EXPECT_EQ(noted.status, 0) << noted.err;
    EXPECT_NE(noted.err.find("неудаленный объект: класс - "), std::string::npos) << noted.err;
    EXPECT_NE(noted.err.find("Инициализация рендеринга"), std::string::npos) << noted.err;
}

// Past the menu into level1: Start chosen in the menu's first frame, then a
// frame taken from the back buffer once the bike has dropped onto the road
// at the start (before, the camera still swings). The chase camera keeps the
// bike below the middle of the screen, under a horizon in the upper half.
TEST_F(GameSmokeTest, GameRidesIntoLevel1AndDrawsSkyGroundAndBike)
{
    m_copy.WriteFile("config.cfg", "screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 0\r\nbloom = 0\r\n");
    const fs::path shot = fs::path(m_output.Path()) / "frame.tga";
    const Outcome run = RunGame(GameFolder(), "SDL_VIDEODRIVER=offscreen",
                                "KORVANTA_START=1 KORVANTA_FRAMES=220 KORVANTA_SCREENSHOT=200:'" + shot.string() + "'");

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("220 frames"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("Script Error"), std::string::npos) << run.err;
    const Picture picture = ReadPicture(shot);
    ASSERT_EQ(picture.width, 1024) << "the frame is written";
    ASSERT_EQ(picture.height, 768);

    const auto dark = [](std::uint32_t rgb) { return Brightness(rgb) < 40; };
    // The sky above (right of the clock's panel, above the ground plane's
    // horizon): light, not the black of an empty frame.
    EXPECT_EQ(Share(picture, 300, 20, 1000, 110, dark), 0.0);
    double skyBrightness = 0;
    for (int x = 300; x < 1000; x += 50)
        skyBrightness += Brightness(picture.At(x, 100)) / 14.0;
    EXPECT_GT(skyBrightness, 120);
    // The ground below the bike, between the displays: the road or the
    // grass, whatever the hour of the sky's light, and unlike the sky.
    EXPECT_GT(Share(picture, 100, 640, 340, 700,
                    [&](std::uint32_t rgb) { return std::abs(Brightness(rgb) - skyBrightness) > 30; }),
              0.9);
    // The bike in the middle: its black tyres, found nowhere in sky and ground.
    // Both wheels count: an enemy's bolt may strike over one of them, and its
    // light may tint them, but no channel comes near the road's or the paint's.
    const auto tyre = [](std::uint32_t rgb) {
        return std::max({(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF}) < 48;
    };
    EXPECT_EQ(Share(picture, 100, 640, 340, 700, tyre), 0.0) << "the ground is drawn";
    EXPECT_GT(Share(picture, 150, 420, 712, 690, tyre), 0.01);
    // The frame goes with the temporary folder: a failed run keeps a copy.
    if (HasFailure())
        fs::copy_file(shot, "GameSmokeTest.frame.tga", fs::copy_options::overwrite_existing);
}

} // namespace
