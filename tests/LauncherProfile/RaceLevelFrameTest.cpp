// The race level's frame without a world: laps and places along a ring of
// hand-made path nodes, the outcome and checkpoint commands as the scripts
// hear them, the clocks, the camera values and the ghost's playback.
#include "RaceHarness.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "LauncherExtras/PSpline.h"
#include "LauncherExtras/RaceLevelFrameFunctions.h"
#include "Platform/System.h"
#include "ScriptApi/BindingTables.h"
#include "support/FakeClock.h"
#include "support/MathExpect.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// Node count of the hand-made ring. DriveLap visits every node once per lap, and the lap threshold
// of 80 nodes is measured against this count.
constexpr int kRingNodes = 100;
// Node i sits at x = 10 i, so Put turns a node index into a position. For example, x = 415 lies 5
// units from both node 41 and node 42.
constexpr float kNodeSpacing = 10.0f;

// A level with a straight "ring" of path nodes along +x (node i centred at
// x = 10 i), the view target on it, and the scripts that hear the race.
class RaceFrame : public ::testing::Test {
protected:
    // Three scripts are registered and started before the command trace is installed. Every
    // command sent to them afterwards lands in m_heard, and the expectations compare against that
    // record.
    RaceFrame()
    {
        // These names are the prefixes that appear in every heard command, for example
        // "game_interface:..." or "jeep:game_over".
        for (const char* name : {"game_interface", "jeep", "main"}) {
            CPRefPtr<CPLuaScript> script(new CPLuaScript());
            const std::string source = "while true do Update() end";
            script->LoadSource(name, source.data(), source.size());
            m_scripts.RegisterScript(script, {name});
            script->Start();
        }
        // Each command is recorded as script name, command name, then its parameters after a
        // colon, separated by commas. A checkpoint command with parameters "checkpoint!" and "0"
        // is recorded as "game_interface:checkpoint:checkpoint!,0".
        CPLuaScript::SetCommandTrace([this](const CPLuaScript& script, const ScriptCommand& command) {
            std::string text = script.GetName() + ":" + command.name;
            for (std::size_t i = 0; i < command.params.size(); ++i)
                text += (i == 0 ? ":" : ",") + command.params[i];
            m_heard.push_back(text);
        });
        // m_nodes owns the lines while the level's ring holds only their raw pointers, in index
        // order, so ring position i is node i.
        for (int i = 0; i < kRingNodes; ++i) {
            m_nodes.push_back(std::make_unique<CPLine>());
            m_nodes.back()->m_centre = Vec3(kNodeSpacing * static_cast<float>(i), 0, 0);
            m_level.m_nodeRing.push_back(m_nodes.back().get());
        }
        // The view target is the car whose laps and places the tests follow. m_car keeps it alive
        // while the level points at it.
        m_car = new CPRaceVehicleObject();
        m_level.m_viewTarget = m_car.Get();
        m_level.m_startNode = 0;
        // The start line passes through node 0's centre and runs along y, across the +x path. The
        // lap test measures its offset along x from this line.
        m_level.m_startLineCentre = Vec3(0, 0, 0);
        m_level.m_startLineDirection = Vec3(0, 1, 0);
        m_level.m_viewLastNode = 0;
        // The race starts on round 1 of 3, with one lap-time entry for the running round.
        Data().m_roundsNumber = 3;
        Data().m_roundIndex = 1;
        Data().m_roundTimes.assign(1, 0.0f);
        // No player's fixed step and no opponents: only the rules run.
        m_level.m_rolling = true;
        // The limit is large enough that no frame sequence here reaches it, except in the clock
        // test, which lowers it.
        m_level.m_timeLimit = 600;
        // SetPlayersPanel reads the current level, and the destructor clears it. Without that, the
        // last test, which expects no current level, would see a stale pointer.
        SetCurrentRaceLevel(&m_level);
    }
    ~RaceFrame() override
    {
        // Removing the trace first stops later code from pushing into m_heard of a destroyed
        // fixture.
        CPLuaScript::SetCommandTrace(nullptr);
        SetCurrentRaceLevel(nullptr);
    }

    CPRaceGameData& Data() { return *m_data.data; }

    // The view target at node `node`, `off` units beside the path.
    void Put(CPGameObject& car, int node, float off = 0)
    {
        // `off` moves the car along y, away from the path's centre line and along the start line's
        // direction.
        car.SetPosition(Vec3(kNodeSpacing * static_cast<float>(node), off, 0));
    }

    // The view target driven once round the ring, node by node, back to node 0.
    void DriveLap()
    {
        // The last step puts the car at 100 % 100 = 0, so each lap ends back on the start node.
        for (int node = 1; node <= kRingNodes; ++node) {
            Put(*m_car, node % kRingNodes);
            m_level.UpdateLaps();
        }
    }

    // Drains the recorded commands, so each call returns only what was heard since the previous
    // call.
    std::vector<std::string> Heard()
    {
        std::vector<std::string> heard;
        heard.swap(m_heard);
        return heard;
    }

    // The delta is set only for this one update and reset to zero, so direct UpdateLaps calls
    // never see a leftover frame time.
    void Frame(float dt)
    {
        g_frameDelta = dt;
        m_level.Update();
        g_frameDelta = 0;
    }

    LogCapture m_log;
    ScopedDefaultSettings m_settings;
    FakeClock m_clock;
    CPScriptManager m_scripts;
    ScopedRaceGameData m_data;
    CPRaceLevel m_level;
    std::vector<std::unique_ptr<CPLine>> m_nodes;
    CPRefPtr<CPRaceVehicleObject> m_car;
    std::vector<std::string> m_heard;
};

// Steps of up to 14 nodes count as they are. A jump of 15 is already taken as a step the other way
// across the end of the ring. Either way the count is one short: 98 to 2 is 4 nodes forward but
// counts 3, and 10 to 25 backwards is 85 nodes but counts -84.
TEST_F(RaceFrame, AStepAcrossTheEndOfTheRingCountsAsAShortStep)
{
    struct Case {
        int from, to, step;
    };
    // One short of the true step across the end, as the counting has it.
    const Case cases[] = {{98, 2, 3}, {2, 98, -3}, {10, 24, 14}, {10, 25, -84}, {50, 51, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        // Progress is zeroed for each case, so both counters must equal exactly the one step.
        m_level.m_viewLastNode = c.from;
        m_level.m_viewProgress = 0;
        Data().m_totalProgress = 0;
        Put(*m_car, c.to);
        m_level.UpdateLaps();
        EXPECT_EQ(m_level.m_viewProgress, c.step);
        EXPECT_EQ(Data().m_totalProgress, c.step);
        EXPECT_EQ(m_level.m_viewLastNode, c.to);
    }
}

// Node 41 at x = 410 and node 42 at x = 420 are both 5 units away in x, with the same 3 units in
// y. The tie goes to node 42.
TEST_F(RaceFrame, OfTwoNodesAtOneDistanceTheLaterIsNearest)
{
    m_level.m_viewLastNode = 40;
    m_car->SetPosition(Vec3(415, 3, 0)); // between nodes 41 and 42
    m_level.UpdateLaps();
    EXPECT_EQ(m_level.m_viewLastNode, 42);
}

// A lap is counted only with at least 80 of the 100 nodes of progress and with the car within 2
// units of the start line along x. So 1.9 counts and 2.1 does not.
TEST_F(RaceFrame, ALapNeedsItsProgressAndTheStartLine)
{
    struct Case {
        const char* what;
        int progress;
        float off; // from the start line, across it
        bool lap;
    };
    const Case cases[] = {{"79 of 100 nodes", 79, 0, false},
                          {"80 of 100 nodes", 80, 0, true},
                          {"80 nodes, 1.9 off the line", 80, 1.9f, true},
                          {"80 nodes, 2.1 off the line", 80, 2.1f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The round index and last node are reset for each case, since a counted lap advances
        // them.
        Data().m_roundIndex = 1;
        m_level.m_viewLastNode = 0;
        m_level.m_viewProgress = c.progress;
        // Beside the start line along its direction (y), 0.5 short of node 0's centre on x.
        m_car->SetPosition(Vec3(c.off, 0.5f, 0));
        m_level.UpdateLaps();
        EXPECT_EQ(Data().m_roundIndex, c.lap ? 2 : 1);
        if (c.lap) {
            // A counted lap restarts the per-lap progress and adds a full ring of 100 nodes to the
            // total progress.
            EXPECT_EQ(m_level.m_viewProgress, 0);
            EXPECT_EQ(Data().m_totalProgress, kRingNodes);
            EXPECT_EQ(Heard(), std::vector<std::string>{"game_interface:show_message:krug_proiden!"});
        }
        // Drains anything a non-lap case may have sent, so the next case starts with an empty
        // record.
        Heard();
    }
}

// Only the first two laps send a message: the first sends the plain lap message and the second the
// last-lap message. The third lap ends the race, so round 4 is reached without one.
TEST_F(RaceFrame, ThreeLapsShowTheLapMessagesAndPlaceTheViewTarget)
{
    for (int lap = 1; lap <= 3; ++lap)
        DriveLap();
    EXPECT_EQ(Heard(), (std::vector<std::string>{"game_interface:show_message:krug_proiden!",
                                                 "game_interface:show_message:posledniy_krug!"}));
    EXPECT_EQ(Data().m_roundIndex, 4);
    // The value 10 marks the view target in the places array, here in first place.
    EXPECT_EQ(m_level.m_places[0], 10);
    ASSERT_GE(Data().m_roundTimes.size(), 4u);
    // A later lap past the finish keeps the place it took.
    DriveLap();
    EXPECT_EQ(m_level.m_places[0], 10);
    EXPECT_EQ(m_level.m_places[1], -1);
}

// With an empty ring and no start node, UpdateLaps finds no nearest node. Progress, round and
// messages stay untouched over several calls.
TEST_F(RaceFrame, WithoutANodeRingNothingIsCounted)
{
    m_level.m_nodeRing.clear();
    m_level.m_startNode = -1;
    m_level.m_viewLastNode = -1;
    Put(*m_car, 0);
    for (int i = 0; i < 3; ++i)
        m_level.UpdateLaps();
    EXPECT_EQ(Data().m_roundIndex, 1);
    EXPECT_EQ(m_level.m_viewProgress, 0);
    EXPECT_TRUE(Heard().empty());
}

// Records are keyed by the car's index as a string. Index 2 is skipped because of its side flag 8,
// and only indices up to 4 get a record. Indices 5 and 6 therefore have none.
TEST_F(RaceFrame, AICarsAreCountedByTheirIndexAndTheFifthIsTheLast)
{
    // Seven cars; the one at index 2 is passed over by the AI counting.
    std::vector<CPRefPtr<CPRaceVehicleObject>> cars;
    for (int i = 0; i < 7; ++i) {
        cars.push_back(CPRefPtr<CPRaceVehicleObject>(new CPRaceVehicleObject()));
        if (i == 2)
            cars.back()->m_sideFlags = 8;
        Put(*cars.back(), 0);
        // The level's vehicle list holds the same objects as `cars`, seen through the base vehicle
        // type.
        m_level.m_vehicles.push_back(CPRefPtr<CPVehicleObject>(cars.back().Get()));
    }
    // Every car is moved together node by node, and the laps are updated once per step, for three
    // full laps.
    for (int lap = 0; lap < 3; ++lap)
        for (int node = 1; node <= kRingNodes; ++node) {
            for (auto& car : cars)
                Put(*car, node % kRingNodes);
            m_level.UpdateLaps();
        }
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const RaceAiRecord* record = Data().m_aiRecords.Find(std::to_string(i));
        if (i == 2 || i >= 5) {
            EXPECT_EQ(record, nullptr);
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->lap, 4);
        // Each lap counts 99, not 100: the 99 single steps from node 0 to 99 count 1 each, and the
        // step from 99 back to 0 across the end counts 0. Three laps give 297.
        EXPECT_EQ(record->totalProgress, (kRingNodes - 1) * 3);
    }
    // The first three finishers, in the vehicle list's order.
    EXPECT_EQ(m_level.m_places[0], 0);
    EXPECT_EQ(m_level.m_places[1], 1);
    EXPECT_EQ(m_level.m_places[2], 3);
}

// Each case puts the view target (10) or AI car indices into the three places and sets the place
// to finish. For example, the player in second place with a place to finish of 1 still finishes,
// while third place with 1 is lost.
TEST_F(RaceFrame, TheOutcomeFollowsThePlaceAndThePlaceToFinish)
{
    struct Case {
        const char* what;
        int places[3];
        int placeToFinish;
        std::vector<std::string> heard;
        bool gameOver;
    };
    const Case cases[] = {
        {"first",
         {10, -1, -1},
         0,
         {"game_interface:place:1st", "game_interface:show_message:finish!", "jeep:game_over"},
         true},
        {"first, negative place to finish", {10, -1, -1}, -1, {"game_interface:place:1st"}, false},
        {"second within 1",
         {0, 10, -1},
         1,
         {"game_interface:place:2nd", "game_interface:show_message:finish!", "jeep:game_over"},
         true},
        {"third outside 1",
         {0, 1, 10},
         1,
         {"game_interface:place:3rd", "game_interface:show_message:lost!", "jeep:game_over"},
         true},
        {"all places taken by AI cars", {0, 1, 2}, 2, {"game_interface:show_message:lost!", "jeep:game_over"}, true},
        {"two AI cars in", {0, 1, -1}, 2, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both flags are cleared per case because a finishing case sets them, and a set race-over
        // flag stops the outcome from being checked at all.
        m_level.m_raceOver = m_level.m_gameOver = false;
        std::copy(std::begin(c.places), std::end(c.places), m_level.m_places);
        m_level.m_placeToFinish = c.placeToFinish;
        Frame(0.01f);
        EXPECT_EQ(Heard(), c.heard);
        EXPECT_EQ(m_level.m_gameOver, c.gameOver);
        // The race counts as over exactly when some command was sent. For a negative place to
        // finish, only the place is announced and the game does not end.
        EXPECT_EQ(m_level.m_raceOver, !c.heard.empty());
        // Once over, the outcome is not looked at again.
        if (m_level.m_raceOver) {
            // A second frame must stay silent, which shows the outcome is settled only once.
            Frame(0.01f);
            EXPECT_TRUE(Heard().empty());
        }
    }
}

TEST_F(RaceFrame, TimeAttackSetsARecordOnlyWhenFaster)
{
    // Time attack on level 2, with a three-sample ghost run and a model name, so a new record can
    // be checked for its time, its ghost track and its name.
    m_level.m_timeAttack = true;
    m_level.m_levelIndex = 2;
    m_level.m_playerModelCopy = "zil_130_";
    m_level.m_ghostSamples.resize(3);
    m_level.m_ghostSamples[2].time = 7.5f;
    CPLevelRecord* record = Data().GetRaceRecord(2);
    ASSERT_NE(record, nullptr);
    struct Case {
        const char* what;
        float best;
        float lap;
        const char* message;
        float bestAfter;
    };
    const Case cases[] = {{"no record yet", 0, 42.0f, "finish!", 42.0f},
                          {"faster", 42.0f, 41.0f, "finish!", 41.0f},
                          {"the same time", 41.0f, 41.0f, "lost!", 41.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A best time of 0 stands for no record yet, which any lap time beats.
        record->time = c.best;
        (*Data().GetRaceGhostTrack(2)).clear();
        // The one lap ridden ends: current lap 2, its entry fresh.
        Data().m_roundIndex = 2;
        // With round index 2, entry 0 holds the time of the lap just finished and entry 1 the
        // fresh lap.
        Data().m_roundTimes = {c.lap, 0.0f};
        m_level.m_places[0] = 10;
        m_level.m_raceOver = m_level.m_gameOver = false;
        Frame(0.01f);
        // The message is the finish message only for a strictly faster time (41 against 42). An
        // equal time of 41 gives the lost message, and either way the game ends.
        EXPECT_EQ(Heard(), (std::vector<std::string>{std::string("game_interface:show_message:") + c.message,
                                                     "jeep:game_over"}));
        EXPECT_FLOAT_EQ(record->time, c.bestAfter);
        EXPECT_TRUE(m_level.m_gameOver && m_level.m_raceOver);
        const bool recorded = std::string(c.message) == "finish!";
        // The ghost track was cleared per case. It receives the three samples of the run only when
        // a record is set.
        EXPECT_EQ((*Data().GetRaceGhostTrack(2)).size(), recorded ? 3u : 0u);
        if (recorded) {
            EXPECT_EQ(record->name, "zil_130_");
        }
    }
}

// Level index 0 is used here. The frame still sends the finish message and the game-over command.
TEST_F(RaceFrame, ALevelWithoutARecordStillEndsTheTimeAttack)
{
    m_level.m_timeAttack = true;
    m_level.m_levelIndex = 0;
    m_level.m_places[0] = 10;
    Frame(0.01f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"game_interface:show_message:finish!", "jeep:game_over"}));
}

// Two checkpoint boxes on the path, the player's car at `at`.
class Checkpoints : public RaceFrame {
protected:
    // Boxes at x = 100 and x = 200, with bonus times 9 and 10. The player starts at x = 50,
    // outside both.
    Checkpoints()
    {
        // This string becomes the label in the bonus_points command.
        Data().m_strings["bonus_time"] = "Time bonus";
        // A started level runs the checkpoint clock. The third-lap test turns it off.
        Data().m_levelStarted = true;
        for (int i = 0; i < 2; ++i) {
            CPRefPtr<CPGameObject> box(new CPGameObject("checkpoint"));
            // Race meshes take their boxes from their hit boxes only.
            box->GetBoxList().push_back(CPBBox(Vec3(), Vec3(2, 2, 2)));
            box->SetPosition(Vec3(100.0f * static_cast<float>(i + 1), 0, 0));
            // Updates the transforms after the box's position is set, before the level ever tests
            // the player against the box.
            box->UpdateTransforms();
            m_level.m_checkpoints.push_back({box, 9.0f + static_cast<float>(i)});
        }
        m_player = new CPRaceVehicleObject();
        m_level.m_playerCar = m_player;
        m_player->SetPosition(Vec3(50, 0, 0));
    }
    void At(float x) { m_player->SetPosition(Vec3(x, 0, 0)); }

    CPRefPtr<CPRaceVehicleObject> m_player;
};

TEST_F(Checkpoints, PassingOneGivesItsBonusAndTellsWhetherOneWasCurrent)
{
    // Entering box 0 sends the checkpoint command with index 0 and sets the time left to that
    // box's 9 seconds.
    At(100);
    Frame(0.01f);
    EXPECT_EQ(Heard(), std::vector<std::string>{"game_interface:checkpoint:checkpoint!,0"});
    EXPECT_FLOAT_EQ(m_level.m_checkpointTimeLeft, 9.0f);
    EXPECT_EQ(m_level.m_currentCheckpoint, 0);
    // Still inside the same box: counted once.
    Frame(0.01f);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(m_level.m_checkpointsPassed, 1);

    // With 3.47 seconds left, the bonus is sent as 3.400000, cut to one decimal. It is sent before
    // box 1's checkpoint command, and the clock is then reset to box 1's 10 seconds. A zero delta
    // keeps the clock from moving.
    m_level.m_checkpointTimeLeft = 3.47f;
    At(200);
    Frame(0.0f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"game_interface:bonus_points:time,Time bonus,3.400000",
                                                 "game_interface:checkpoint:checkpoint!,1"}));
    EXPECT_FLOAT_EQ(m_level.m_checkpointTimeLeft, 10.0f);
}

TEST_F(Checkpoints, TheClockRunningOutLosesTheRaceOnce)
{
    // After box 0 the clock holds 9 seconds. Between the boxes, ten one-second frames run it out.
    // The timeout command carries index 1, followed by the lost message and game over, each sent
    // once.
    At(100);
    Frame(0.01f);
    Heard();
    At(150);
    for (int i = 0; i < 10; ++i)
        Frame(1.0f);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"game_interface:checkpoint:timeout!,1",
                                                 "game_interface:show_message:lost!", "jeep:game_over"}));
    // The time left stops at exactly 0 instead of going negative.
    EXPECT_EQ(m_level.m_checkpointTimeLeft, 0.0f);
    EXPECT_TRUE(m_level.m_gameOver);
    // Game over: no checkpoint passes any more.
    At(200);
    Frame(0.01f);
    EXPECT_TRUE(Heard().empty());
}

TEST_F(Checkpoints, TheLastPassOfTheThirdLapSendsNoCheckpointMessage)
{
    // Third lap, with both checkpoints passed and box 1 current. Passing box 0 again sends nothing
    // and sets the passed count to 1 and the current box to 0.
    Data().m_roundIndex = 3;
    Data().m_levelStarted = false; // no checkpoint clock
    m_level.m_checkpointsPassed = 2;
    m_level.m_currentCheckpoint = 1;
    m_level.m_checkpointTimeLeft = 0;
    At(100);
    Frame(0.0f);
    EXPECT_TRUE(Heard().empty());
    EXPECT_EQ(m_level.m_checkpointsPassed, 1);
    EXPECT_EQ(m_level.m_currentCheckpoint, 0);
}

TEST_F(RaceFrame, ClocksRunAndTheTimeLimitFailsTheLevelOnce)
{
    // A limit of 0.05 seconds fails the level on the second 0.04-second frame, at 0.08 seconds.
    m_level.m_timeLimit = 0.05f;
    {
        // The script tables are installed only for this one chunk, which turns on the updating of
        // times.
        ScopedScriptTables tables(
            {g_baseScriptFunctions, LauncherGameScriptFunctions(), LauncherFullRenderScriptFunctions()});
        RunLuaChunk("SetUpdateTime(true)");
    }
    // With the AI record on lap 2, the frame writes lap slot 1, and the value written is the
    // negated frame time.
    Data().m_aiRecords["0"].lap = 2;
    m_clock.AdvanceMilliseconds(0);
    // The offset is read before the 250 ms step. The growth checked below therefore comes from
    // real time alone, at least 0.25, and not from the 0.04 frame delta.
    const float offset = m_level.m_cameraHeadingOffset;
    m_clock.AdvanceMilliseconds(250);
    Frame(0.04f);
    EXPECT_FLOAT_EQ(m_level.m_raceTime, 0.04f);
    EXPECT_FLOAT_EQ(Data().m_roundTimes[0], 0.04f);
    EXPECT_FLOAT_EQ(Data().m_raceClock, 0.04f);
    EXPECT_FLOAT_EQ(Data().m_aiRecords["0"].lapTimes[1], -0.04f);
    EXPECT_GE(m_level.m_cameraHeadingOffset - offset, 0.25f);
    EXPECT_TRUE(Heard().empty());
    Frame(0.04f);
    EXPECT_EQ(Heard(), std::vector<std::string>{"main:level_failed"});
    // After failing, the limit is set to 0, and the next frame sends no second level_failed.
    EXPECT_EQ(m_level.m_timeLimit, 0.0f);
    Frame(0.04f);
    EXPECT_TRUE(Heard().empty());
    // A lap far beyond the record's slots writes none of them.
    Data().m_aiRecords["0"].lap = 40;
    Frame(0.04f);
}

TEST_F(RaceFrame, TheRealTimeStampWrapsWithTheClock)
{
    // The first frame takes the timestamp near the top of the 32-bit range. The offset is then
    // zeroed so only the next step counts.
    m_clock.SetMilliseconds(0xFFFFFF00u);
    Frame(0);
    m_level.m_cameraHeadingOffset = 0;
    m_clock.SetMilliseconds(0x100u);
    Frame(0);
    // Across the wrap, the unsigned difference is 0x100 + 0x100 = 512 ms, which gives an offset of
    // 0.512.
    EXPECT_NEAR(m_level.m_cameraHeadingOffset, 0.512f, 1e-4f);
}

TEST_F(RaceFrame, ThePlayersCarStepsAtSixtyHertz)
{
    // Turning rolling off enables the player's fixed step.
    m_level.m_rolling = false;
    m_level.m_playerCar = new CPRaceVehicleObject();
    Frame(0.04f);
    // A 0.04 frame takes two steps of 1/60 and leaves about 0.00667. Adding 0.01 gives 1/60, which
    // takes one more step and leaves nothing.
    EXPECT_NEAR(m_level.m_stepAccumulator, 0.04f - 2.0f / 60.0f, 1e-5f);
    Frame(0.01f);
    EXPECT_NEAR(m_level.m_stepAccumulator, 0.0f, 1e-5f);
}

// The timer goes from 1.4 to 1.6 in one frame, past 1.5, so the director acts once and the timer
// restarts at 0.
TEST_F(RaceFrame, TheDirectorActsOncePastOneAndAHalfSeconds)
{
    m_level.m_directorTimer = 1.4f;
    m_level.m_cameraHeadingOffset = 5;
    m_level.m_viewStyle = 0;
    // The same seed is replayed to learn the two draws the director will make: a coin, then a
    // choice.
    Platform::Srand(1);
    const int first = Platform::Rand();
    const int coin = first % 2;
    const int draw = Platform::Rand();
    Platform::Srand(1);
    Frame(0.2f);
    EXPECT_EQ(m_level.m_directorTimer, 0.0f);
    // On a nonzero coin, the second draw modulo 3 picks the view style, and any style but 0 zeroes
    // the heading offset. Otherwise the second draw modulo 2 picks the camera set.
    if (coin != 0) {
        EXPECT_EQ(m_level.m_viewStyle, draw % 3);
        if (draw % 3 != 0) {
            EXPECT_EQ(m_level.m_cameraHeadingOffset, 0.0f);
        }
    } else {
        EXPECT_EQ(m_level.m_cameraSet, draw % 2);
    }
    // Within the period nothing is drawn.
    Platform::Srand(1);
    Frame(1.0f);
    EXPECT_EQ(Platform::Rand(), first);
}

TEST_F(RaceFrame, TheCameraFollowsTheViewTargetWithItsSet)
{
    // Rolling is off and the view target is also the player's car, so the camera follows m_car.
    m_level.m_rolling = false;
    m_level.m_playerCar = m_car;
    m_level.m_camera = new CPRaceCamera();
    m_level.m_cameraDistance = 7;
    m_level.m_cameraHeight = 3;
    m_level.m_cameraDistanceDiv = 10;
    m_level.m_cameraAngle = 20;
    // The distance of 7, height of 3 and angle of 20 are applied to the camera through mode 0.
    m_level.ApplyCameraMode(0);
    struct Case {
        const char* what;
        int style;
        float divisor;
        float target;
        float baseHeight;
    };
    // The view target stands; its speed comes from its car model, which it
    // has none of: the speed term is 0 unless the style makes one.
    const Case cases[] = {{"style 0", 0, 10, 7, 3}, {"style 1", 1, 10, 7, 2}, {"style 1, no divisor", 1, 0, 7, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_level.m_viewStyle = c.style;
        m_level.m_distanceDivInUse = c.divisor;
        // The camera distance is zeroed per case. Equality after a zero-delta frame shows it is
        // set straight to the target distance.
        m_level.m_camera->m_distance = 0;
        Frame(0.0f);
        EXPECT_FLOAT_EQ(m_level.m_camera->m_targetDistance, c.target);
        EXPECT_FLOAT_EQ(m_level.m_camera->m_distance, c.target);
        // Style 1 puts the base point one unit lower than style 0: 2 instead of 3.
        EXPECT_NEAR(m_level.m_camera->m_basePoint.z, c.baseHeight, 1e-5f);
        // The angle of 20 degrees, in radians, is about 0.349.
        EXPECT_NEAR(m_level.m_camera->m_pitch, 20 * 0.0174533f, 1e-6f);
        // With a divisor of 0, the tilt target must still come out as a finite number.
        EXPECT_TRUE(std::isfinite(m_level.m_camera->m_tiltTarget));
    }
    // The fixed view looks along the car from its "camera3" place.
    m_level.m_camera3Distance = 4;
    m_level.m_camera3Height = 1;
    m_level.ApplyCameraMode(2);
    m_level.m_viewStyle = 0;
    m_car->SetPosition(Vec3(5, 5, 0));
    Frame(0.0f);
    EXPECT_TRUE(m_level.m_camera->m_fixedView);
    // From the car at y = 5, the eye sits the camera3 distance of 4 along -y, at y = 1, and at the
    // camera3 height of 1.
    EXPECT_NEAR(m_level.m_camera->m_fixedEye.y, 1.0f, 1e-5f); // nose along -y
    EXPECT_NEAR(m_level.m_camera->m_fixedEye.z, 1.0f, 1e-5f);
    EXPECT_NEAR(m_level.m_camera->m_fixedLookAt.y, 0.0f, 1e-5f);
}

// The ghost car of a time attack over a recorded track.
class Ghost : public RaceFrame {
protected:
    // Time attack on level 1 with a ghost object. Its starting position (-1, -1, -1) shows whether
    // playback ever moved it.
    Ghost()
    {
        m_level.m_timeAttack = true;
        m_level.m_levelIndex = 1;
        m_level.m_ghostCar = new CPGameObject("ghost");
        m_level.m_ghostCar->SetPosition(Vec3(-1, -1, -1));
        m_player = new CPRaceVehicleObject();
        m_level.m_playerCar = m_player;
        m_level.m_rolling = false;
    }
    // Builds level 1's ghost track along x. Each sample is turned a further 0.5 about z, so no two
    // rotations are alike.
    void Track(std::initializer_list<std::pair<float, float>> samples) // (time, x)
    {
        auto& track = (*Data().GetRaceGhostTrack(1));
        track.clear();
        float turn = 0;
        for (const auto& [time, x] : samples) {
            SPRaceGhostSample sample;
            sample.position = Vec3(x, 0, 0);
            sample.rotation = QuaternionRotationAxis(Vec3(0, 0, 1), turn += 0.5f);
            sample.time = time;
            track.push_back(sample);
        }
    }
    void At(float raceTime)
    {
        m_level.m_raceTime = raceTime;
        Frame(0.0f);
    }
    CPRefPtr<CPRaceVehicleObject> m_player;
};

TEST_F(Ghost, TheGhostLiesBetweenItsSamplesWithTheLatersRotation)
{
    // At race time 1.0, halfway between the samples at 0.95 and 1.05, the ghost lies at x = 15 and
    // takes sample 1's rotation.
    Track({{0.95f, 10}, {1.05f, 20}, {1.15f, 30}});
    At(1.0f);
    EXPECT_NEAR(m_level.m_ghostCar->GetPosition().x, 15.0f, 1e-3f);
    const Quaternion expected = (*Data().GetRaceGhostTrack(1))[1].rotation;
    EXPECT_FLOAT_EQ(m_level.m_ghostCar->GetRotation().z, expected.z);
    // Beyond the track's end it stays where it was last put.
    At(1.12f);
    const float x = m_level.m_ghostCar->GetPosition().x;
    At(5.0f);
    EXPECT_EQ(m_level.m_ghostCar->GetPosition().x, x);
}

// The countdown runs the race clock up to the track's first sample: till
// then the ghost stands in that sample's pose, then it rides on as before.
TEST_F(Ghost, BeforeItsFirstSampleTheGhostStandsInThatSamplesPose)
{
    // Four frames of 0.1 bring the race clock to 0.4, before the first sample at 0.5, and the
    // ghost holds sample 0's pose. A further 0.15 reaches 0.55, midway to sample 1, which gives x
    // = 15 with sample 1's rotation.
    Track({{0.5f, 10}, {0.6f, 20}, {0.7f, 30}});
    const std::vector<SPRaceGhostSample>& track = *Data().GetRaceGhostTrack(1);
    for (int frame = 0; frame < 4; ++frame) {
        Frame(0.1f);
        SCOPED_TRACE("race time " + std::to_string(m_level.m_raceTime));
        ExpectNear(track[0].position, m_level.m_ghostCar->GetPosition());
        EXPECT_NEAR(QuaternionDot(m_level.m_ghostCar->GetRotation(), track[0].rotation), 1.0f, 1e-6f);
    }
    Frame(0.15f);
    ExpectNear(Vec3(15, 0, 0), m_level.m_ghostCar->GetPosition(), 1e-3f);
    EXPECT_NEAR(QuaternionDot(m_level.m_ghostCar->GetRotation(), track[1].rotation), 1.0f, 1e-6f);
}

TEST_F(Ghost, SamplesOfOneTimeGiveTheLaterOne)
{
    // Samples 1 and 2 share the time 1.0. At exactly 1.0, the result must be finite and equal
    // sample 1's x of 20. Forcing the index to 2 gives sample 2's x of 40.
    Track({{0.5f, 10}, {1.0f, 20}, {1.0f, 40}, {2.0f, 50}});
    At(0.75f);
    At(1.0f);
    EXPECT_TRUE(std::isfinite(m_level.m_ghostCar->GetPosition().x));
    EXPECT_NEAR(m_level.m_ghostCar->GetPosition().x, 20.0f, 1e-4f);
    m_level.m_ghostIndex = 2;
    At(1.0f);
    EXPECT_NEAR(m_level.m_ghostCar->GetPosition().x, 40.0f, 1e-4f);
}

TEST_F(Ghost, AShortTrackLeavesTheGhostAtItsPlace)
{
    // An empty track and a one-sample track both leave the ghost at x = -1, however the race time
    // moves.
    for (auto samples : {std::initializer_list<std::pair<float, float>>{}, {{0.5f, 10}}}) {
        Track(samples);
        // The index is reset per track, since the previous pass may have advanced it.
        m_level.m_ghostIndex = 0;
        At(0.2f);
        At(1.0f);
        EXPECT_EQ(m_level.m_ghostCar->GetPosition().x, -1.0f);
    }
}

TEST_F(Ghost, TheRunIsSampledEveryTwentiethOfASecond)
{
    // Sixty frames of 1/60 second, with the player moving along x, cover one second of run for the
    // sampler to record.
    for (int frame = 0; frame < 60; ++frame) {
        m_player->SetPosition(Vec3(static_cast<float>(frame), 0, 0));
        Frame(1.0f / 60.0f);
    }
    // Every third frame (a frame short of the period waits for the next).
    ASSERT_GE(m_level.m_ghostSamples.size(), 14u);
    EXPECT_LE(m_level.m_ghostSamples.size(), 20u);
    for (std::size_t i = 1; i < m_level.m_ghostSamples.size(); ++i)
        EXPECT_GT(m_level.m_ghostSamples[i].time - m_level.m_ghostSamples[i - 1].time, 0.05f - 1e-6f);
}

TEST_F(RaceFrame, ThePlayersPanelRanksTheSlotsAndThePlayer)
{
    // Slots 0, 1 and 3 get entries, while slots 2 and 4 have none.
    Data().m_pointsPerRound = -1;
    Data().m_roundIndex = 2;
    Data().m_playerRoundTable["0"] = {3, 0, 0, 0, 2};
    Data().m_playerRoundTable["1"] = {1, 0, 0, 0, 1};
    Data().m_playerRoundTable["3"] = {-5, 0, 0, 0, 1};
    // A bare Lua state is enough. The call pushes one value, a table whose entries 1 to 6 hold
    // names.
    lua_State* state = luaL_newstate();
    ASSERT_EQ(LauncherExtras::SetPlayersPanel(state), 1);
    std::vector<std::string> names;
    for (int i = 1; i <= 6; ++i) {
        lua_rawgeti(state, -1, i);
        names.push_back(lua_tostring(state, -1));
        lua_pop(state, 1);
    }
    lua_close(state);
    // Ranks: 0 -> 6, 1 -> 1, 2 -> 0, 3 -> -5, 4 -> 0, the player -2.
    EXPECT_EQ(names, (std::vector<std::string>{"3", "10", "2", "4", "1", "0"}));
}

TEST(RaceLevelFrame, TheLauncherTableHasTheRacesPlayersPanel)
{
    const ScriptFunction* entry = LauncherGameScriptFunctions();
    // Walks the table up to its entry with a null name, which ends it.
    while (entry->name && std::string(entry->name) != "SetPlayersPanel")
        ++entry;
    ASSERT_NE(entry->name, nullptr);
    EXPECT_EQ(entry->function, &LauncherExtras::SetPlayersPanel);
}

// The fixture is not used here, so no level is current. With game data present, the call pushes
// nothing and returns 0.
TEST(RaceLevelFrame, ThePlayersPanelNeedsARaceLevel)
{
    ScopedRaceGameData data;
    ASSERT_EQ(GetCurrentRaceLevel(), nullptr);
    lua_State* state = luaL_newstate();
    EXPECT_EQ(LauncherExtras::SetPlayersPanel(state), 0);
    lua_close(state);
}

} // namespace
