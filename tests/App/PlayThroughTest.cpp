#include "PlayThrough.h"

#include "Core/POptionsDialog.h"

#include <ostream>

using namespace Platform;

namespace {

const char kPlayerConfig[] = "screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 1\r\n";

HeadlessDialogs::Action ClickStartGame()
{
    return [](HeadlessDialog& dialog) { dialog.Click(IDC_START_GAME); };
}

// The engine objects left once the run is over, by class; the settings'
// own variables live as long as the program.
std::vector<std::string> EngineObjectsLeft()
{
    CollectGarbage();
    std::vector<std::string> left;
    for (IPMMObject* object : LiveObjects())
        if (object->GetClassName() != "CPDator")
            left.push_back(object->GetClassName());
    return left;
}

class PlayThroughTest : public PlayThroughFixture {
protected:
    // From the start dialog to the start menu's first frame.
    void StartToTheMenu()
    {
        StartGame(kPlayerConfig, {ClickStartGame()});
        ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50)) << "the start menu shows";
    }
};

enum class Way { Pointer, Keys };

void PrintTo(Way way, std::ostream* os)
{
    *os << (way == Way::Pointer ? "Pointer" : "Keys");
}

class ChoosingStart : public PlayThroughTest, public ::testing::WithParamInterface<Way> {};

TEST_P(ChoosingStart, LeavesTheMenuForTheRide)
{
    StartToTheMenu();
    EXPECT_EQ(Text("start", "title"), "KORVANTA");
    EXPECT_EQ(Text("start", "start_label"), "Start");
    EXPECT_EQ(Text("start", "options_label"), "Options");
    EXPECT_EQ(Text("start", "exit_label"), "Exit");

    if (GetParam() == Way::Pointer) {
        ASSERT_TRUE(Click("start", "start"));
    } else {
        // The Down arrow focuses the first button, Enter presses it.
        Tap(DIK_DOWN);
        Tap(DIK_RETURN);
    }
    ASSERT_TRUE(PlayUntil([this] { return !Heard("main", "menu").empty(); }, 10));
    Play(2);
    ASSERT_EQ(Heard("main", "menu").size(), 1u);
    EXPECT_EQ(Heard("main", "menu").front().Params(), "start");
    EXPECT_EQ(Shown("start"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ways, ChoosingStart, ::testing::Values(Way::Pointer, Way::Keys),
                         ::testing::PrintToStringParamName());

class LeavingTheGame : public PlayThroughTest, public ::testing::WithParamInterface<const char*> {
protected:
    void Leave(const std::string& way)
    {
        if (way == "ExitButton")
            ASSERT_TRUE(Click("start", "exit"));
        else if (way == "Escape")
            Tap(DIK_ESCAPE);
        else
            CloseWindow();
    }
};

TEST_P(LeavingTheGame, EndsTheRunCleanlyAndWritesTheSettings)
{
    StartToTheMenu();
    Leave(GetParam());
    ASSERT_TRUE(PlayToTheEnd(20)) << "the game ends";
    EXPECT_EQ(m_result, S_OK);
    EXPECT_NE(ReadGameFile("config.cfg").find("screenWidth = 1024\r\n"), std::string::npos);
    EXPECT_EQ(ReadGameFile("Actions.cfg").find("throttle;"), 0u);
    EXPECT_EQ(EngineObjectsLeft(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Ways, LeavingTheGame, ::testing::Values("ExitButton", "Escape", "WindowClose"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
