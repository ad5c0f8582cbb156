// What the terminal tells a player whose game folder lacks a file or whose
// settings the game cannot work with: the file or the setting is named once,
// and the game goes on with what it has.
#include "PlayThrough.h"

#include "Core/PLog.h"
#include "Core/POptionsDialog.h"
#include "Render/PCamera.h"

#include <algorithm>
#include <filesystem>
#include <ostream>

using namespace Platform;

namespace {

const char kPlayerConfig[] = "screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 1\r\n";

HeadlessDialogs::Action ClickStartGame()
{
    return [](HeadlessDialog& dialog) { dialog.Click(IDC_START_GAME); };
}

class PlayerReports : public PlayThroughFixture {
protected:
    // The menu, a ride of level1, back to the menu and a second ride: every
    // file the menus and the ride read is asked for more than once.
    void RideTwice(const std::string& config)
    {
        StartGame(config, {ClickStartGame()});
        ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50)) << "the start menu shows";
        for (int ride = 0; ride < 2; ++ride) {
            ASSERT_TRUE(Click("start", "start"));
            ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 60)) << "the ride shows its display";
            Play(5);
            if (ride == 0) {
                Tap(DIK_ESCAPE);
                ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 20)) << "back in the menu";
                Play(2);
            }
        }
    }

    // Ends the game as a player closes its window.
    void Close()
    {
        CloseWindow();
        ASSERT_TRUE(PlayToTheEnd(30)) << "the game ends";
        EXPECT_EQ(m_result, S_OK);
    }

    // The reports that hold the fragment, but for the collector's running
    // notes, which name the objects they free by class (a sound's class
    // holds its file's name).
    std::vector<std::string> ReportsWith(const std::string& fragment) const
    {
        std::vector<std::string> found;
        for (const std::string& report : m_log.Reports())
            if (report.find(fragment) != std::string::npos && report.find("даленный объект") == std::string::npos)
                found.push_back(report);
        return found;
    }

    LogCapture m_log;
};

struct FileCase {
    const char* name;
    const char* file; // in the game folder
    bool empty;       // else missing
    const char* report;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileThatCannotBeRead : public PlayerReports, public ::testing::WithParamInterface<FileCase> {};

// The file is named in one report, however often the game asks for it; a
// device's own report of the failure keeps its form beside it.
TEST_P(FileThatCannotBeRead, IsNamedOnce)
{
    const FileCase& c = GetParam();
    const std::filesystem::path file = std::filesystem::path(m_game.Path()) / c.file;
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << "the sample has " << c.file;
    if (c.empty)
        std::filesystem::resize_file(file, 0);
    else
        std::filesystem::remove(file);

    RideTwice(kPlayerConfig);
    Close();

    const std::string base = std::filesystem::path(c.file).filename().string();
    EXPECT_EQ(ReportsWith(base), std::vector<std::string>{c.report}) << m_log.Text();
    EXPECT_EQ(ReportsWith("cannot be read"), std::vector<std::string>{c.report}) << "no other file is missing";
}

INSTANTIATE_TEST_SUITE_P(Files, FileThatCannotBeRead,
                         ::testing::Values(FileCase{"MissingMesh", "Data/Meshes/crate.p3d", false,
                                                    "Object loader: \"Data\\Meshes\\crate.p3d\" cannot be read\n"},
                                           FileCase{"MissingTexture", "Data/Textures/interface.tga", false,
                                                    "Texture: \"Data\\Textures\\interface.tga\" cannot be read\n"},
                                           FileCase{"EmptyTexture", "Data/Textures/interface.tga", true,
                                                    "Texture: \"Data\\Textures\\interface.tga\" cannot be read\n"},
                                           FileCase{"EmptySound", "Data/Sounds/cheer.wav", true,
                                                    "Sound: \"Data\\Sounds\\cheer.wav\" cannot be read\n"},
                                           FileCase{"MissingSound", "Data/Sounds/main.wav", false,
                                                    "Sound: \"Data\\Sounds\\main.wav\" cannot be read\n"},
                                           FileCase{"EmptyMusic", "Data/Music/theme.ogg", true,
                                                    "Music: \"Data\\Music\\theme.ogg\" cannot be read\n"}),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

struct SettingCase {
    const char* name;
    const char* line;   // as "config.cfg" holds it, and as it is written back
    const char* report; // empty when the game takes the setting silently
    float viewReach;
    std::uint32_t frequency;
    std::uint16_t channels;
    std::uint16_t bits;
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingTheGameCannotUse : public PlayerReports, public ::testing::WithParamInterface<SettingCase> {};

// A setting the game cannot work with is named with its value; the view or
// the sound goes on with the default, and the file keeps what the player
// wrote. What the game can work with, however odd, is taken silently.
TEST_P(SettingTheGameCannotUse, IsNamedAndTheDefaultIsUsed)
{
    const SettingCase& c = GetParam();
    RideTwice(std::string(kPlayerConfig) + c.line + "\r\n");

    ASSERT_NE(g_currentCamera, nullptr);
    EXPECT_EQ(g_currentCamera->farDistance, c.viewReach);
    ASSERT_TRUE(m_audio.hasPrimaryFormat) << "the sound device opened";
    EXPECT_EQ(m_audio.primaryFormat.samplesPerSec, c.frequency);
    EXPECT_EQ(m_audio.primaryFormat.channels, c.channels);
    EXPECT_EQ(m_audio.primaryFormat.bitsPerSample, c.bits);
    Close();

    const std::vector<std::string> expected =
        *c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{};
    EXPECT_EQ(ReportsWith("config.cfg:"), expected) << m_log.Text();
    EXPECT_EQ(ReportsWith("Settings:"), std::vector<std::string>{}) << m_log.Text();
    EXPECT_NE(ReadGameFile("config.cfg").find(std::string("\n") + c.line + "\r\n"), std::string::npos)
        << ReadGameFile("config.cfg");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, SettingTheGameCannotUse,
    ::testing::Values(
        SettingCase{"NegativeDistance", "distance = -1",
                    "config.cfg: distance = -1 cannot be used; the view reaches 200\n", 200, 22050, 2, 8},
        SettingCase{"DistanceAtTheNearPlane", "distance = 1",
                    "config.cfg: distance = 1 cannot be used; the view reaches 200\n", 200, 22050, 2, 8},
        SettingCase{"ShortDistance", "distance = 2", "", 2, 22050, 2, 8},
        SettingCase{
            "NoFrequency", "frequency = 0",
            "config.cfg: frequency = 0 cannot be played; the sound uses channels = 2, frequency = 22050, bitrate = 8\n",
            200, 22050, 2, 8},
        SettingCase{
            "NoChannels", "channels = 0",
            "config.cfg: channels = 0 cannot be played; the sound uses channels = 2, frequency = 22050, bitrate = 8\n",
            200, 22050, 2, 8},
        SettingCase{
            "OddBitrate", "bitrate = 3",
            "config.cfg: bitrate = 3 cannot be played; the sound uses channels = 2, frequency = 22050, bitrate = 8\n",
            200, 22050, 2, 8},
        SettingCase{"FinerSound", "frequency = 44100", "", 200, 44100, 2, 8},
        SettingCase{"TexturesBeyondTheirLevels", "texlod = 99", "", 200, 22050, 2, 8},
        SettingCase{"NarrowScreen", "screenWidth = 80", "", 200, 22050, 2, 8}),
    [](const ::testing::TestParamInfo<SettingCase>& info) { return std::string(info.param.name); });

} // namespace
