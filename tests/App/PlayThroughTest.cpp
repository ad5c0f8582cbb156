#include "PlayThrough.h"

#include "Core/POptionsDialog.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

    // From the start menu to the options page by the keys alone.
    void MenuToOptionsByKeys()
    {
        Tap(DIK_DOWN);
        Tap(DIK_RETURN);
        ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
        Play(1);
    }

    // The button of a shown interface that holds the focus, or "".
    static std::string Focused(const std::string& layout)
    {
        CPInterface* face = Shown(layout);
        const CPWindow* hovered = face ? face->GetHoveredElement() : nullptr;
        return hovered ? hovered->GetName() : "";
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
        // The menu opens with Start focused: Enter alone presses it.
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

// A level file cut short: the ride cannot start, and the player is back in
// the menu, told which file could not be loaded.
TEST_F(PlayThroughTest, ATruncatedLevelLeadsBackToTheMenuWithTheFilesName)
{
    const std::string level = m_game.Path() + "/Data/Levels/level1.lvl";
    std::filesystem::resize_file(level, std::filesystem::file_size(level) / 2);
    StartToTheMenu();
    EXPECT_EQ(Text("start", "notice"), "");
    ASSERT_TRUE(Click("start", "start"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr && !Text("start", "notice").empty(); }, 60))
        << "the menu shows again, with the notice";
    EXPECT_EQ(Text("start", "notice"), "Data\\Levels\\level1.lvl cannot be loaded");
    EXPECT_EQ(Shown("hud"), nullptr);
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
    // The menu still answers: Exit ends the game as it should.
    ASSERT_TRUE(Click("start", "exit"));
    ASSERT_TRUE(PlayToTheEnd(20)) << "the game ends";
    EXPECT_EQ(m_result, S_OK);
}

// Esc steps back through the pages as their Back buttons do, answers a key
// row that waits for its key without leaving the page, and from the options
// page returns to the menu, where Enter starts a ride again.
TEST_F(PlayThroughTest, EscapeLeavesThePagesBehindOptionsOneStepAtATime)
{
    StartToTheMenu();
    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "records"));
    ASSERT_TRUE(PlayUntil([] { return Shown("records") != nullptr; }, 10));
    Tap(DIK_ESCAPE);
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10)) << "from the records back to Options";

    ASSERT_TRUE(Click("options", "key1"));
    Tap(DIK_ESCAPE);
    Play(2);
    EXPECT_NE(Shown("options"), nullptr) << "Esc answered the waiting key row";
    EXPECT_EQ(Text("options", "key1_label"), "Up");

    Tap(DIK_ESCAPE);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10)) << "Esc leaves the options page";
    EXPECT_EQ(Shown("options"), nullptr);
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([this] { return Shown("hud") != nullptr; }, 60)) << "Enter starts a ride";
    EXPECT_EQ(Heard("main", "menu").back().Params(), "start");
}

// The options page and the pages behind it worked by the keys alone, as the
// start menu is: Down and Right move the focus on, Up and Left back (round
// from the first button to the last), and Enter presses the focused button;
// a key row pressed so asks for its key until one is pressed.
TEST_F(PlayThroughTest, TheOptionsPagesWorkByTheKeysAlone)
{
    StartToTheMenu();
    ASSERT_NO_FATAL_FAILURE(MenuToOptionsByKeys());
    EXPECT_EQ(Focused("options"), "sound_down");
    Tap(DIK_RIGHT);
    EXPECT_EQ(Focused("options"), "sound_up");
    const std::string sound = Text("options", "sound_value");
    Tap(DIK_RETURN);
    EXPECT_NE(Text("options", "sound_value"), sound) << "Enter pressed Sound +";
    Tap(DIK_UP);
    EXPECT_EQ(Focused("options"), "sound_down");
    Tap(DIK_LEFT);
    EXPECT_EQ(Focused("options"), "back");
    Tap(DIK_UP);
    Tap(DIK_UP);
    ASSERT_EQ(Focused("options"), "records");
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("records") != nullptr; }, 10));
    Tap(DIK_DOWN);
    ASSERT_EQ(Focused("records"), "back") << "its one button, also after Down";
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10)) << "Back by Enter";

    for (int i = 0; i < 20 && Focused("options") != "key1"; ++i)
        Tap(DIK_DOWN);
    ASSERT_EQ(Focused("options"), "key1");
    Tap(DIK_RETURN);
    Play(1);
    EXPECT_EQ(Text("options", "key1_label"), "Press a key");
    Tap(DIK_X);
    Play(1);
    EXPECT_EQ(Text("options", "key1_label"), "X");
    EXPECT_EQ(Focused("options"), "key1") << "the key answered the row and moved nothing";

    for (int i = 0; i < 20 && Focused("options") != "back"; ++i)
        Tap(DIK_UP);
    ASSERT_EQ(Focused("options"), "back");
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10)) << "Back to the menu by Enter";
}

// Each page opens with its first button focused, so Enter alone presses
// it; back on the options page, the button that opened the page left holds
// the focus. A player who clicks instead keeps the pointer's own hover: Back
// clicked twice where it rests leaves both pages.
TEST_F(PlayThroughTest, EachPageOpensFocusedAndOptionsFocusesThePageItOpened)
{
    StartToTheMenu();
    ASSERT_NO_FATAL_FAILURE(MenuToOptionsByKeys());
    EXPECT_EQ(Focused("options"), "sound_down");
    EXPECT_EQ(Text("options", "sound_value"), "50%");
    Tap(DIK_RETURN);
    EXPECT_EQ(Text("options", "sound_value"), "40%") << "Enter alone pressed Sound -";

    // Down to the options button of that page and Enter: the page shows.
    const auto open = [this](const std::string& page) {
        for (int i = 0; i < 20 && Focused("options") != page; ++i)
            Tap(DIK_DOWN);
        ASSERT_EQ(Focused("options"), page);
        Tap(DIK_RETURN);
        ASSERT_TRUE(PlayUntil([&page] { return Shown(page) != nullptr; }, 10)) << page;
        Play(1);
    };
    const auto backByEscape = [this](const std::string& page) {
        Tap(DIK_ESCAPE);
        ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10)) << "Esc leaves " << page;
        Play(1);
        EXPECT_EQ(Focused("options"), page) << "back from " << page;
    };

    open("profile");
    EXPECT_EQ(Focused("profile"), "create");
    Type("\b\b\b\b\bKim");
    Tap(DIK_RETURN);
    EXPECT_EQ(Text("profile", "current"), "KIM") << "Enter alone pressed Create";
    backByEscape("profile");
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("profile") != nullptr; }, 10)) << "Enter presses the focused Profile";
    Play(1);
    backByEscape("profile");

    open("records");
    EXPECT_EQ(Focused("records"), "back");
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10)) << "Enter alone pressed Back";
    Play(1);
    EXPECT_EQ(Focused("options"), "records");

    open("shop");
    EXPECT_EQ(Focused("shop"), "buy1");
    EXPECT_EQ(Text("shop", "money"), "500.00");
    Tap(DIK_RETURN);
    EXPECT_NE(Text("shop", "money"), "500.00") << "Enter alone pressed the first offer";
    backByEscape("shop");

    // By the pointer: Back of the shop, then the options page's Back where
    // the pointer rests.
    open("shop");
    ASSERT_TRUE(Click("shop", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    Play(1);
    EXPECT_EQ(Focused("options"), "back") << "the resting pointer's";
    ASSERT_TRUE(Click("options", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10)) << "the second click left the options";
}

// A key row shows its prompt from the click until a key answers it, then
// the key; an arrow answers it too, without moving the focus. The game
// closed on the page leaves nothing behind.
TEST_F(PlayThroughTest, AKeyRowAsksForItsKeyUntilOneIsPressed)
{
    StartToTheMenu();
    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "key2"));
    EXPECT_EQ(Text("options", "key2_label"), "Press a key");
    Play(30);
    EXPECT_EQ(Text("options", "key2_label"), "Press a key") << "until a key is pressed";
    EXPECT_EQ(Text("options", "key1_label"), "Up");
    Tap(DIK_RIGHT);
    Play(1);
    EXPECT_EQ(Text("options", "key2_label"), "Right");
    EXPECT_EQ(Focused("options"), "key2");

    // Closed on the page, the game takes the page with it.
    CloseWindow();
    ASSERT_TRUE(PlayToTheEnd(20)) << "the game ends";
    EXPECT_EQ(m_result, S_OK);
    EXPECT_EQ(EngineObjectsLeft(), std::vector<std::string>{});
}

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

// The checks' way of playing: Start chosen at once and the run ended after a
// count of frames, inside the ride with the throttle held, as the smoke runs
// of the real program end it; every engine object goes with it.
class EndingAfterFrames : public PlayThroughTest, public ::testing::WithParamInterface<int> {};

TEST_P(EndingAfterFrames, InsideTheRideLeavesNothingBehind)
{
    ScopedEnvironment start("KORVANTA_START", "1");
    ScopedEnvironment frames("KORVANTA_FRAMES", std::to_string(GetParam()));
    StartGame("screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 0\r\n");
    ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20));
    Hold(DIK_UP);
    ASSERT_TRUE(PlayToTheEnd(GetParam() + 10));
    Release(DIK_UP);
    EXPECT_EQ(m_result, S_OK);
    EXPECT_EQ(Heard("main", "menu").size(), 1u);
    EXPECT_EQ(EngineObjectsLeft(), std::vector<std::string>{});
}

// Just placed; between the ramps; past the finish, with the flag waving.
INSTANTIATE_TEST_SUITE_P(Frames, EndingAfterFrames, ::testing::Values(10, 400, 760));

} // namespace

namespace {

// One ride of level1 from the start menu, as a player rides it: Start, then
// the throttle held all the way, let go a little before each ramp so that
// the bike does not fly too far and taken again once past it, with the far
// chase camera after the second checkpoint; then the finish, where the flag
// waves and the camera show starts, and the results with their jingle.
class RidingLevel1 : public PlayThroughTest {
protected:
    struct Ride {
        std::size_t firstCommand = 0; // of the commands heard during the ride
        int frames = 0;
        // Triangles of one frame, early in the ride, when the ghost (if any)
        // rides beside the bike.
        int trianglesEarly = 0;
        // The camera key took the far chase camera; the finish started the show.
        bool farCamera = false;
        bool cameraShow = false;
        int lifeAtFinish = 0;
        // The bike's greatest turn away from the road, degrees.
        float widestTurn = 0;
    };

    // Level1's ramps along the road (x), and how far before one the rider
    // lets go of the throttle.
    struct Ramp {
        float from, to;
    };
    static constexpr Ramp kRamps[] = {{40, 55}, {120, 135}};
    static constexpr float kLetGoBefore = 12;
    static constexpr int kEarlyFrame = 100;

    // The bike as the player sees it on the screen: where it is along the
    // road and which way it faces.
    static const CPGameObject* Bike()
    {
        const CPLevel* level = CPLevel::GetInstance();
        return level ? level->m_playerVehicle.Get() : nullptr;
    }

    static bool ThrottleWanted()
    {
        const CPGameObject* bike = Bike();
        const float x = bike ? bike->GetPosition().x : 0;
        for (const Ramp& ramp : kRamps)
            if (x >= ramp.from - kLetGoBefore && x <= ramp.to)
                return false;
        return true;
    }

    // Degrees between a bike's heading and the road (+x), in the ground's plane.
    static float TurnFromTheRoad(const CPGameObject* bike = Bike())
    {
        if (!bike)
            return 0;
        // The bike's mesh faces -y.
        const Vec3 ahead = Vec3Rotate(Vec3(0, -1, 0), bike->GetRotation());
        return std::fabs(std::atan2(ahead.y, ahead.x)) * 180.0f / 3.14159265f;
    }

    // From the start menu, or from the countdown of a ride already shown.
    Ride RideToTheResults(std::uint8_t throttle = DIK_UP, bool fromTheMenu = true)
    {
        Ride ride;
        ride.firstCommand = m_heard.size();
        if (fromTheMenu) {
            EXPECT_TRUE(Click("start", "start"));
        }
        EXPECT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20)) << "the ride shows its display";
        Play(1);
        bool pressed = false;
        for (; ride.frames < 3000 && FinishesSince(ride) == 0; ++ride.frames) {
            if (!pressed && !HeardSince(ride, "main", "checkpoint").empty() &&
                HeardSince(ride, "main", "checkpoint").back().Params() == "2") {
                pressed = true;
                Tap(DIK_C);
                ride.frames += 2;
                ride.farCamera = CPLevel::GetInstance() && CPLevel::GetInstance()->m_cameraViewMode == 1;
            }
            if (ThrottleWanted())
                Hold(throttle);
            else
                Release(throttle);
            Play(1);
            if (!HeardSince(ride, "game_interface", "show_message").empty())
                ride.widestTurn = std::max(ride.widestTurn, TurnFromTheRoad());
            if (ride.frames == kEarlyFrame)
                ride.trianglesEarly = TrianglesDrawn();
        }
        Release(throttle);
        Play(1);
        ride.cameraShow = CPLevel::GetInstance() && CPLevel::GetInstance()->m_cameraAngleMode == 1;
        ride.lifeAtFinish = std::atoi(Text("hud", "life").c_str());
        EXPECT_TRUE(PlayUntil([] { return Shown("results") != nullptr; }, 200)) << "the results show";
        return ride;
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
                (heard.script == "game_interface" && heard.command == "show_message") ||
                (heard.script == "flag" && heard.command != "add_object" && heard.command != "delete_object"))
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

    static const CPGameObject* Ghost()
    {
        const CPLevel* level = CPLevel::GetInstance();
        return level ? level->m_ghostVehicle.Get() : nullptr;
    }

    static bool Says(const std::string& message) { return Text("hud", "message") == message; }

    // The music track playing that file, or null.
    HeadlessMusicTrack* Playing(const std::string& file)
    {
        for (const auto& track : m_audio.tracks)
            if (track->running && track->alive && track->path.size() >= file.size() &&
                track->path.compare(track->path.size() - file.size(), file.size(), file) == 0)
                return track.get();
        return nullptr;
    }

    // The medal the results should name for a time shown as "m:ss.hh",
    // against level1's gold, silver and bronze times.
    static std::string MedalFor(const std::string& shown)
    {
        const double seconds = std::atoi(shown.c_str()) * 60 + std::atof(shown.substr(shown.find(':') + 1).c_str());
        return seconds <= 13 ? "Gold" : seconds <= 16 ? "Silver" : seconds <= 20 ? "Bronze" : "No medal";
    }

    // The results' jingle plays until it ends, which the main script hears once.
    void HearTheJingleToItsEnd()
    {
        HeadlessMusicTrack* jingle = Playing("jingle.ogg");
        ASSERT_NE(jingle, nullptr) << "the jingle plays";
        EXPECT_FALSE(Playing("theme.ogg"));
        const std::size_t heard = Heard("main", "stop_music").size();
        Play(20);
        EXPECT_EQ(Heard("main", "stop_music").size(), heard) << "not before it ends";
        HeadlessAudio::FinishTrack(*jingle);
        Play(3);
        ASSERT_EQ(Heard("main", "stop_music").size(), heard + 1);
        EXPECT_EQ(Heard("main", "stop_music").back().Params(), "jingle.ogg");
        EXPECT_EQ(Playing("jingle.ogg"), nullptr) << "played once";
    }
};

// The flag by the finish waves once and goes back to its idle loop.
const std::vector<std::string> kCourse = {"game_interface show_message 3",
                                          "game_interface show_message 2",
                                          "game_interface show_message 1",
                                          "game_interface show_message go!",
                                          "main checkpoint 1",
                                          "game_interface show_message checkpoint 1/2",
                                          "main checkpoint 2",
                                          "game_interface show_message checkpoint 2/2",
                                          "jeep game_over ",
                                          "game_interface show_message finish!",
                                          "main ride finish",
                                          "flag wave ",
                                          "flag animation_stopped "};
// The rider's script makes the rider the player's first-team car from the
// next load on: from the second ride the pickups on the riding line (the
// repair at x 62, one ability more at x 145) show their messages.
const std::vector<std::string> kLaterCourse = {"game_interface show_message 3",
                                               "game_interface show_message 2",
                                               "game_interface show_message 1",
                                               "game_interface show_message go!",
                                               "game_interface show_message remont!",
                                               "main checkpoint 1",
                                               "game_interface show_message checkpoint 1/2",
                                               "game_interface show_message sposobnost+1!",
                                               "main checkpoint 2",
                                               "game_interface show_message checkpoint 2/2",
                                               "jeep game_over ",
                                               "game_interface show_message finish!",
                                               "main ride finish",
                                               "flag wave ",
                                               "flag animation_stopped "};

TEST_F(RidingLevel1, TwiceToTheFinishTheSecondTimeAgainstTheGhostOfTheFirst)
{
    StartToTheMenu();

    const Ride first = RideToTheResults();
    EXPECT_EQ(HeardSince(first, "main", "menu").size(), 1u);
    EXPECT_EQ(HeardSince(first, "jeep", "add_object").size(), 1u) << "the bike is placed once";
    EXPECT_EQ(HeardSince(first, "flag", "add_object").size(), 1u) << "the flag is placed once";
    EXPECT_TRUE(first.farCamera);
    EXPECT_TRUE(first.cameraShow);
    // The enemies by the road cost a rider who rides on two bolts at most.
    EXPECT_GE(first.lifeAtFinish, 60);
    std::vector<std::string> course = Course(first);
    // The flag's report names its script's serial.
    ASSERT_EQ(course.size(), kCourse.size()) << ::testing::PrintToString(course);
    EXPECT_EQ(course.back().rfind("flag animation_stopped ", 0), 0u);
    course.back() = kCourse.back();
    EXPECT_EQ(course, kCourse);
    const std::string firstTime = Text("results", "time");
    EXPECT_EQ(firstTime.size(), 7u) << firstTime; // m:ss.hh
    // The score table held no ride before: its best is this one.
    EXPECT_EQ(Text("results", "best"), firstTime);
    EXPECT_EQ(Text("results", "medal_name"), MedalFor(firstTime));
    EXPECT_EQ(Text("results", "record"), "New record!");
    EXPECT_FALSE(ReadGameFile("Data/scores.dat").empty()) << "the score tables are written";
    const std::string save = ReadGameFile("Data/saves/save0.sav");
    EXPECT_GT(save.size(), 160u * 100) << "the record keeps the ride";
    HearTheJingleToItsEnd();

    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));

    const Ride second = RideToTheResults();
    course = Course(second);
    ASSERT_EQ(course.size(), kLaterCourse.size()) << ::testing::PrintToString(course);
    course.back() = kLaterCourse.back();
    EXPECT_EQ(course, kLaterCourse);
    EXPECT_GT(second.trianglesEarly, first.trianglesEarly) << "the ghost bike is drawn beside the bike";
    // The same ride again, to the hundredth: the record stands.
    EXPECT_EQ(Text("results", "time"), firstTime);
    EXPECT_EQ(Text("results", "best"), firstTime);
    EXPECT_EQ(Text("results", "record"), "");
    HearTheJingleToItsEnd();

    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    ASSERT_TRUE(Click("start", "exit"));
    ASSERT_TRUE(PlayToTheEnd(20));
    EXPECT_EQ(m_result, S_OK);
    EXPECT_EQ(EngineObjectsLeft(), std::vector<std::string>{});
}

// A first go left standing after "go!" and taken back with R, then a record
// ride: the ghost of the next ride is that record alone, leaving the start
// posts with the bike at "go!" and riding beside it.
TEST_F(RidingLevel1, AfterRTheRecordsGhostStartsWithItsCountdown)
{
    StartToTheMenu();
    ASSERT_TRUE(Click("start", "start"));
    ASSERT_TRUE(PlayUntil([] { return Says("go!"); }, 150));
    Play(100);
    Hold(DIK_UP);
    Play(60);
    Release(DIK_UP);
    ASSERT_GT(Bike()->GetPosition().x, 2);
    Tap(DIK_R);
    ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr && Says("3"); }, 60)) << "the countdown again";
    EXPECT_LT(Bike()->GetPosition().x, 1) << "at the start posts";
    RideToTheResults(DIK_UP, false);
    EXPECT_EQ(Text("results", "record"), "New record!");
    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));

    ASSERT_TRUE(Click("start", "start"));
    ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20));
    ASSERT_TRUE(Ghost()) << "the record rides along";
    // The ghost waits through the countdown in line with the road, as the
    // bike stood at the start of the record's ride.
    float widestGhostTurn = 0;
    ASSERT_TRUE(PlayUntil(
        [&] {
            widestGhostTurn = std::max(widestGhostTurn, TurnFromTheRoad(Ghost()));
            return Says("go!");
        },
        150));
    EXPECT_LT(Ghost()->GetPosition().x, 1) << "the ghost waits through the countdown";
    EXPECT_LT(widestGhostTurn, 10.0f) << "the ghost stands along the road";
    for (int frame = 1; frame <= 150; ++frame) {
        if (ThrottleWanted())
            Hold(DIK_UP);
        else
            Release(DIK_UP);
        Play(1);
        if (frame % 50 == 0) {
            EXPECT_NEAR(Ghost()->GetPosition().x, Bike()->GetPosition().x, 2.5f) << frame << " frames after go!";
        }
    }
    Release(DIK_UP);
}

// The results hand Continue the focus, so that Enter leaves them at once,
// and show the medal the time earns in that medal's own colour.
TEST_F(RidingLevel1, TheResultsFocusContinueAndShowTheMedalInItsColour)
{
    StartToTheMenu();
    RideToTheResults();
    CPInterface* results = Shown("results");
    ASSERT_NE(results, nullptr);
    ASSERT_NE(results->GetHoveredElement(), nullptr);
    EXPECT_EQ(results->GetHoveredElement()->GetName(), "continue");

    const std::string medal = MedalFor(Text("results", "time"));
    ASSERT_NE(medal, "No medal");
    std::string shown = "medal_" + medal;
    std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char c) { return std::tolower(c); });
    // Each medal is its own patch of the interface sheet: gold, silver, bronze.
    std::vector<Vec2> patches;
    for (const char* name : {"medal_gold", "medal_silver", "medal_bronze"}) {
        SCOPED_TRACE(name);
        CPWindow* window = results->FindElement(name);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->IsVisible(), shown == name);
        const Vec2 patch = window->GetVertices()[0].uv0;
        for (const Vec2& other : patches)
            EXPECT_FALSE(other.x == patch.x && other.y == patch.y) << "shares another medal's colour";
        patches.push_back(patch);
    }

    Tap(DIK_RETURN);
    EXPECT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10)) << "Enter continues";
}

// The menus play the theme over and over; the ride has the engine, and the
// results their jingle, and the theme comes back with the menu.
TEST_F(RidingLevel1, TheMenusPlayTheThemeOverAndOver)
{
    StartToTheMenu();
    Play(2);
    HeadlessMusicTrack* theme = Playing("theme.ogg");
    ASSERT_NE(theme, nullptr) << "the menu's music plays";
    HeadlessAudio::FinishTrack(*theme);
    Play(3);
    EXPECT_EQ(Playing("theme.ogg"), theme) << "and starts again at its end";
    EXPECT_EQ(theme->runs, 2);
    EXPECT_TRUE(Heard("main", "stop_music").empty());

    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    EXPECT_EQ(Playing("theme.ogg"), theme) << "the pages go on with the same music";

    ASSERT_TRUE(Click("start", "start"));
    ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20));
    Play(2);
    EXPECT_EQ(Playing("theme.ogg"), nullptr) << "the ride has its engine";
    Tap(DIK_ESCAPE);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 20));
    Play(2);
    EXPECT_NE(Playing("theme.ogg"), nullptr) << "back with the menu";
}

// The engine falls silent at the finish and stays so on the results, which
// play the jingle once and then what the menus play; the menu goes on with it.
TEST_F(RidingLevel1, TheResultsHearNoEngineAndTheThemeAfterTheJingle)
{
    StartToTheMenu();
    RideToTheResults();
    EXPECT_EQ(EngineHumsPlaying(), 0) << "the engine is silent on the results";
    HearTheJingleToItsEnd();
    HeadlessMusicTrack* theme = Playing("theme.ogg");
    ASSERT_NE(theme, nullptr) << "the results play the menus' music";
    Play(200);
    EXPECT_EQ(EngineHumsPlaying(), 0);
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    Play(2);
    EXPECT_EQ(Playing("theme.ogg"), theme) << "the menu goes on with the same music";
}

// Flat out whatever the random seed (the enemies' choices, the dust): the
// bike keeps facing along the road, takes both ramps and reaches the finish
// without starting again, and the enemies leave it most of its life.
class RidingFlatOut : public RidingLevel1, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RidingFlatOut, ReachesTheFinishWithoutARestart)
{
    m_seed = GetParam();
    StartToTheMenu();
    const Ride ride = RideToTheResults();
    EXPECT_EQ(FinishesSince(ride), 1u);
    std::vector<std::string> course = Course(ride);
    ASSERT_EQ(course.size(), kCourse.size()) << ::testing::PrintToString(course);
    course.back() = kCourse.back();
    EXPECT_EQ(course, kCourse) << "no restart on the way";
    EXPECT_LT(ride.widestTurn, 15) << "degrees away from the road";
    EXPECT_GE(ride.lifeAtFinish, 60);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RidingFlatOut, ::testing::Values(26u, 7u, 4242u));

// Leaving the results before the jingle has ended stops it: it does not
// play on over the menu.
TEST_F(RidingLevel1, LeavingTheResultsStopsTheJingle)
{
    StartToTheMenu();
    RideToTheResults();
    ASSERT_NE(Playing("jingle.ogg"), nullptr);
    Tap(DIK_ESCAPE);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    EXPECT_EQ(Playing("jingle.ogg"), nullptr);
    EXPECT_EQ(Heard("main", "stop_music").size(), 0u);
}

// A player's first evening: a profile made, an item bought, the throttle
// moved to another key and the ride taken on it, its time in the score
// table; the next day the game finds the profile's save with its medal, and
// the key where the player put it.
TEST_F(RidingLevel1, AProfileAPurchaseAndAKeyOfItsOwnOutliveARestart)
{
    StartToTheMenu();
    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));

    ASSERT_TRUE(Click("options", "profile"));
    ASSERT_TRUE(PlayUntil([] { return Shown("profile") != nullptr; }, 10));
    Type("\b\b\b\b\bKim");
    ASSERT_TRUE(Click("profile", "create"));
    EXPECT_EQ(Text("profile", "current"), "KIM");
    EXPECT_EQ(Text("profile", "slot1"), "KIM");
    ASSERT_TRUE(Click("profile", "back"));

    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "shop"));
    ASSERT_TRUE(PlayUntil([] { return Shown("shop") != nullptr; }, 10));
    EXPECT_EQ(Text("shop", "money"), "500.00");
    const std::string offer = Text("shop", "offer1");
    ASSERT_FALSE(offer.empty());
    const double price = std::atof(offer.substr(offer.rfind(' ') + 1).c_str());
    ASSERT_TRUE(Click("shop", "buy1"));
    ASSERT_TRUE(Click("shop", "commit"));
    char left[32];
    std::snprintf(left, sizeof left, "%.2f", 500 - price);
    EXPECT_EQ(Text("shop", "money"), left);
    EXPECT_NE(Text("shop", "committed"), "");
    // The set-up names the item as the offer did.
    const std::string title = offer.substr(0, offer.rfind("  "));
    EXPECT_EQ(Text("shop", "setup1").rfind(title + ", ", 0), 0u) << Text("shop", "setup1");
    ASSERT_TRUE(Click("shop", "back"));

    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    EXPECT_EQ(Text("options", "key1_label"), "Up");
    ASSERT_TRUE(Click("options", "key1"));
    Tap(DIK_Y);
    Play(1);
    EXPECT_EQ(Text("options", "key1_label"), "Y");
    ASSERT_TRUE(Click("options", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));

    const Ride ride = RideToTheResults(DIK_Y);
    std::vector<std::string> course = Course(ride);
    ASSERT_EQ(course.size(), kCourse.size()) << ::testing::PrintToString(course);
    const std::string time = Text("results", "time");
    const std::string medal = Text("results", "medal_name");
    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    // The score table lists the ride under the profile's name.
    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "records"));
    ASSERT_TRUE(PlayUntil([] { return Shown("records") != nullptr; }, 10));
    // In the form the results show it.
    EXPECT_EQ(Text("records", "level_medal"), medal + "  " + time);
    EXPECT_EQ(Text("records", "score1"), "1.  KIM  " + time);
    EXPECT_EQ(Text("records", "score2"), "2.  -");
    ASSERT_TRUE(Click("records", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    ASSERT_TRUE(Click("start", "exit"));
    ASSERT_TRUE(PlayToTheEnd(20));
    EXPECT_EQ(m_result, S_OK);
    EXPECT_FALSE(ReadGameFile("Data/scores.dat").empty());
    EXPECT_EQ(ReadGameFile("Actions.cfg").find("throttle;Throttle;Y;"), 0u) << ReadGameFile("Actions.cfg");

    RestartGame({ClickStartGame()});
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50));
    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    EXPECT_EQ(Text("options", "key1_label"), "Y");
    ASSERT_TRUE(Click("options", "profile"));
    ASSERT_TRUE(PlayUntil([] { return Shown("profile") != nullptr; }, 10));
    EXPECT_EQ(Text("profile", "slot1"), "KIM");
    ASSERT_TRUE(Click("profile", "load1"));
    EXPECT_EQ(Text("profile", "current"), "KIM");
    ASSERT_TRUE(Click("profile", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "records"));
    ASSERT_TRUE(PlayUntil([] { return Shown("records") != nullptr; }, 10));
    // The medal record came back with the save; the score tables are
    // written for others to read and start empty in every run.
    EXPECT_EQ(Text("records", "level_medal"), medal + "  " + time);
    ASSERT_TRUE(Click("records", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ASSERT_TRUE(Click("options", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    ASSERT_TRUE(Click("start", "exit"));
    ASSERT_TRUE(PlayToTheEnd(20));
    EXPECT_EQ(m_result, S_OK);
    EXPECT_EQ(EngineObjectsLeft(), std::vector<std::string>{});
}

// The next day the game starts with the player's records: the same ride is
// no new record, its ghost rides beside the bike, and the save stays in the
// one slot the first day took.
TEST_F(RidingLevel1, TheRecordAndItsGhostOutliveARestartInTheSameSlot)
{
    StartToTheMenu();
    RideToTheResults();
    EXPECT_EQ(Text("results", "record"), "New record!");
    EXPECT_EQ(Text("results", "unsaved"), "");
    const std::string time = Text("results", "time");
    ASSERT_TRUE(Click("results", "continue"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    ASSERT_TRUE(Click("start", "exit"));
    ASSERT_TRUE(PlayToTheEnd(20));

    for (int day = 2; day <= 3; ++day) {
        SCOPED_TRACE("day " + std::to_string(day));
        RestartGame({ClickStartGame()});
        ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50));
        RideToTheResults();
        EXPECT_EQ(Text("results", "time"), time);
        EXPECT_EQ(Text("results", "best"), time);
        EXPECT_EQ(Text("results", "record"), "") << "the record of the first day stands";
        ASSERT_NE(CPLevel::GetInstance(), nullptr);
        EXPECT_TRUE(CPLevel::GetInstance()->m_ghostVehicle) << "the first day's ghost rides along";
        ASSERT_TRUE(Click("results", "continue"));
        ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
        ASSERT_TRUE(Click("start", "exit"));
        ASSERT_TRUE(PlayToTheEnd(20));
    }
    EXPECT_FALSE(ReadGameFile("Data/saves/save0.sav").empty());
    for (const char* other : {"Data/saves/save1.sav", "Data/saves/save2.sav"})
        EXPECT_EQ(ReadGameFile(other), "") << other << ": one player keeps one slot";
}

// The results left by the keys while the pointer rests where the menu's
// Options button comes: the menu opens with Start focused, as the first menu
// does, and Down moves on to Options.
TEST_F(RidingLevel1, AfterContinueTheMenuOpensWithStartFocused)
{
    StartToTheMenu();
    RideToTheResults();
    float x = 0;
    float y = 0;
    ASSERT_TRUE(ElementCentre("results", "continue", x, y));
    PointAt(x, 394);
    Tap(DIK_DOWN);
    CPInterface* results = Shown("results");
    ASSERT_TRUE(results && results->GetHoveredElement());
    EXPECT_EQ(results->GetHoveredElement()->GetName(), "continue");
    Tap(DIK_RETURN);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
    Play(1);
    CPInterface* menu = Shown("start");
    ASSERT_TRUE(menu && menu->GetHoveredElement());
    EXPECT_EQ(menu->GetHoveredElement()->GetName(), "start");
    Tap(DIK_DOWN);
    EXPECT_EQ(menu->GetHoveredElement()->GetName(), "options");
}

// A game folder where nothing can be written: the finish still names the
// record, and says that it was not saved.
TEST_F(RidingLevel1, AFolderThatCannotBeWrittenTellsThatTheRecordWasNotSaved)
{
    WriteFile("Data/saves", "a file where the saves' folder belongs");
    StartToTheMenu();
    RideToTheResults();
    EXPECT_EQ(Text("results", "record"), "New record!");
    EXPECT_EQ(Text("results", "unsaved"), "The record could not be saved");
}

} // namespace

namespace {

// A shown interface's windows and buttons, as rectangles on the screen.
struct ScreenBox {
    std::string name;
    float left, top, right, bottom;
};

class ScreenSize : public PlayThroughTest, public ::testing::WithParamInterface<std::pair<int, int>> {
protected:
    // Quads are drawn half a pixel up and left, onto the pixel centres.
    static constexpr float kHalfPixel = 0.5f;

    static std::vector<ScreenBox> WindowsOf(const std::string& layout)
    {
        std::vector<ScreenBox> boxes;
        CPInterface* face = Shown(layout);
        if (!face)
            return boxes;
        for (const CPRefPtr<CPWindow>& element : face->GetDrawList()) {
            CPWindow* window = element.Get();
            const std::string name = window->GetName();
            if (auto* button = dynamic_cast<CPButton*>(window))
                window = button->GetImage(0);
            if (!window || !window->IsVisible() || name == "background" || name == "cursor")
                continue;
            const Platform::SceneVertex* corners = window->GetVertices();
            boxes.push_back({name, window->m_x + corners[0].position.x, window->m_y + corners[0].position.y,
                             window->m_x + corners[2].position.x, window->m_y + corners[2].position.y});
        }
        return boxes;
    }

    // Every window of a shown interface inside the screen; none of `apart`
    // overlapping another.
    static void ExpectLaidOut(const std::string& layout, int width, int height,
                              const std::vector<std::string>& apart = {})
    {
        const std::vector<ScreenBox> boxes = WindowsOf(layout);
        ASSERT_FALSE(boxes.empty()) << layout << " shows";
        for (const ScreenBox& box : boxes)
            EXPECT_TRUE(box.left >= -kHalfPixel && box.top >= -kHalfPixel && box.right <= width + kHalfPixel &&
                        box.bottom <= height + kHalfPixel)
                << layout << " " << box.name << " at " << box.left << "," << box.top << " - " << box.right << ","
                << box.bottom;
        for (const ScreenBox& a : boxes)
            for (const ScreenBox& b : boxes)
                if (&a < &b && std::count(apart.begin(), apart.end(), a.name) &&
                    std::count(apart.begin(), apart.end(), b.name)) {
                    EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                        << layout << " " << a.name << " overlaps " << b.name;
                }
    }
};

// The display's panels apart and on screen, and every page reachable and
// whole, at the smallest screen the game offers as at the usual one.
TEST_P(ScreenSize, TheDisplayAndThePagesFitTheScreen)
{
    const auto [width, height] = GetParam();
    StartGame("screenWidth = " + std::to_string(width) + "\r\nscreenHeight = " + std::to_string(height) +
              "\r\nstartmenu = 0\r\n");
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50));
    ExpectLaidOut("start", width, height);
    ASSERT_TRUE(Click("start", "start"));
    ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20));
    Play(2);
    ExpectLaidOut("hud", width, height, {"time_panel", "speed_panel", "boost_frame"});
    Tap(DIK_ESCAPE);
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 20));

    ASSERT_TRUE(Click("start", "options"));
    ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    ExpectLaidOut("options", width, height);
    for (const char* page : {"profile", "records", "shop"}) {
        ASSERT_TRUE(Click("options", page));
        ASSERT_TRUE(PlayUntil([page] { return Shown(page) != nullptr; }, 10));
        ExpectLaidOut(page, width, height);
        ASSERT_TRUE(Click(page, "back"));
        ASSERT_TRUE(PlayUntil([] { return Shown("options") != nullptr; }, 10));
    }
    ASSERT_TRUE(Click("options", "back"));
    ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 10));
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreenSize, ::testing::Values(std::make_pair(640, 480), std::make_pair(1024, 768)),
                         [](const ::testing::TestParamInfo<std::pair<int, int>>& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

} // namespace
