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

namespace {

// One ride of level1 from the start menu, as a player rides it: Start, the
// throttle held once the display shows, let go for a moment at the first
// checkpoint so that the bike does not overshoot the second ramp, held again
// to the finish, and the results awaited.
class RidingLevel1 : public PlayThroughTest {
protected:
    struct Ride {
        std::size_t firstCommand = 0; // of the commands heard during the ride
        int frames = 0;
        // Triangles of one frame, early in the ride, when the ghost (if any)
        // rides beside the bike.
        int trianglesEarly = 0;
    };

    static constexpr int kLetGoFrames = 50;
    static constexpr int kEarlyFrame = 100;

    Ride RideToTheResults()
    {
        Ride ride;
        ride.firstCommand = m_heard.size();
        EXPECT_TRUE(Click("start", "start"));
        EXPECT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20)) << "the ride shows its display";
        Play(1);
        Hold(DIK_UP);
        // A fall puts the bike back at the start: the first checkpoint comes
        // again, and the throttle is let go there again.
        std::size_t firstCheckpoints = 0;
        int letGoAt = -1;
        for (; ride.frames < 3000 && FinishesSince(ride) == 0; ++ride.frames) {
            const std::size_t seen = CheckpointsSince(ride, "1");
            if (seen > firstCheckpoints) {
                firstCheckpoints = seen;
                letGoAt = ride.frames;
                Release(DIK_UP);
            }
            if (ride.frames == letGoAt + kLetGoFrames)
                Hold(DIK_UP);
            Play(1);
            if (ride.frames == kEarlyFrame)
                ride.trianglesEarly = TrianglesDrawn();
        }
        Release(DIK_UP);
        EXPECT_TRUE(PlayUntil([] { return Shown("results") != nullptr; }, 200)) << "the results show";
        return ride;
    }

    std::size_t CheckpointsSince(const Ride& ride, const std::string& number) const
    {
        std::size_t count = 0;
        for (const HeardCommand& heard : HeardSince(ride, "main", "checkpoint"))
            count += heard.Params() == number ? 1 : 0;
        return count;
    }

    std::size_t FinishesSince(const Ride& ride) const
    {
        std::size_t count = 0;
        for (const HeardCommand& heard : HeardSince(ride, "main", "ride"))
            count += heard.Params() == "finish" ? 1 : 0;
        return count;
    }

    std::vector<HeardCommand> HeardSince(const Ride& ride, const std::string& script, const std::string& command) const
    {
        std::vector<HeardCommand> found;
        for (std::size_t i = ride.firstCommand; i < m_heard.size(); ++i)
            if (m_heard[i].script == script && m_heard[i].command == command)
                found.push_back(m_heard[i]);
        return found;
    }

    // The commands of the ride's course, in the order the scripts heard them.
    std::vector<std::string> Course(const Ride& ride) const
    {
        std::vector<std::string> course;
        for (std::size_t i = ride.firstCommand; i < m_heard.size(); ++i) {
            const HeardCommand& heard = m_heard[i];
            const std::string line = heard.script + " " + heard.command + " " + heard.Params();
            if ((heard.script == "main" && (heard.command == "checkpoint" || heard.command == "ride")) ||
                (heard.script == "jeep" && heard.command == "game_over") ||
                (heard.script == "game_interface" && heard.command == "show_message"))
                course.push_back(line);
        }
        return course;
    }

    // Triangles drawn in the last frame.
    int TrianglesDrawn() const
    {
        int triangles = 0;
        if (!m_devices.empty())
            for (const HeadlessDraw& draw : static_cast<const HeadlessDevice*>(m_devices.front().Get())->Draws())
                triangles += draw.primitiveCount;
        return triangles;
    }
};

const std::vector<std::string> kCourse = {"main checkpoint 1", "game_interface show_message checkpoint 1/2",
                                          "main checkpoint 2", "game_interface show_message checkpoint 2/2",
                                          "jeep game_over ",   "game_interface show_message finish!",
                                          "main ride finish"};
// The rider's script makes the rider the player's first-team car from the
// next load on: from the second ride the pickups on the riding line (the
// repair at x 62, one ability more at x 145) show their messages.
const std::vector<std::string> kLaterCourse = {"game_interface show_message remont!",
                                               "main checkpoint 1",
                                               "game_interface show_message checkpoint 1/2",
                                               "game_interface show_message sposobnost+1!",
                                               "main checkpoint 2",
                                               "game_interface show_message checkpoint 2/2",
                                               "jeep game_over ",
                                               "game_interface show_message finish!",
                                               "main ride finish"};

TEST_F(RidingLevel1, TwiceToTheFinishTheSecondTimeAgainstTheGhostOfTheFirst)
{
    StartToTheMenu();

    const Ride first = RideToTheResults();
    EXPECT_EQ(HeardSince(first, "main", "menu").size(), 1u);
    EXPECT_EQ(HeardSince(first, "jeep", "add_object").size(), 1u) << "the bike is placed once";
    EXPECT_EQ(Course(first), kCourse);
    const std::string firstTime = Text("results", "time");
    EXPECT_EQ(firstTime.size(), 7u) << firstTime; // m:ss.hh
    EXPECT_EQ(Text("results", "best"), firstTime);
    EXPECT_EQ(Text("results", "medal_name"), "Gold");
    EXPECT_EQ(Text("results", "record"), "New record!");
    EXPECT_FALSE(ReadGameFile("Data/scores.dat").empty()) << "the score tables are written";
    const std::string save = ReadGameFile("Data/saves/save0.sav");
    EXPECT_GT(save.size(), 160u * 100) << "the record keeps the ride";

    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));

    const Ride second = RideToTheResults();
    EXPECT_EQ(Course(second), kLaterCourse);
    EXPECT_GT(second.trianglesEarly, first.trianglesEarly) << "the ghost bike is drawn beside the bike";
    // The same ride again, to the hundredth: the record stands.
    EXPECT_EQ(Text("results", "time"), firstTime);
    EXPECT_EQ(Text("results", "best"), firstTime);
    EXPECT_EQ(Text("results", "record"), "");

    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    ASSERT_TRUE(Click("start", "exit"));
    ASSERT_TRUE(PlayToTheEnd(20));
    EXPECT_EQ(m_result, S_OK);
    EXPECT_EQ(EngineObjectsLeft(), std::vector<std::string>{});
}

} // namespace
