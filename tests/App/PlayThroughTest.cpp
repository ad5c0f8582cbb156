#include "PlayThrough.h"

#include "Core/POptionsDialog.h"

using namespace Platform;

namespace {

const char kPlayerConfig[] = "screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 1\r\n";

HeadlessDialogs::Action ClickStartGame()
{
    return [](HeadlessDialog& dialog) { dialog.Click(IDC_START_GAME); };
}

using PlayThroughTest = PlayThroughFixture;

TEST_F(PlayThroughTest, StartMenuShowsItsButtonsAndStartIsHeardWhenClicked)
{
    StartGame(kPlayerConfig, {ClickStartGame()});
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50));
    EXPECT_EQ(Text("start", "start_label"), "Start");
    EXPECT_EQ(Text("start", "options_label"), "Options");
    EXPECT_EQ(Text("start", "exit_label"), "Exit");

    ASSERT_TRUE(Click("start", "start"));
    ASSERT_TRUE(PlayUntil([this] { return !Heard("main", "menu").empty(); }, 10));
    EXPECT_EQ(Heard("main", "menu").front().Params(), "start");

    CloseWindow();
    ASSERT_TRUE(PlayToTheEnd(20));
    EXPECT_EQ(m_result, S_OK);
    EXPECT_NE(ReadGameFile("config.cfg").find("screenWidth = 1024"), std::string::npos);
}

} // namespace
