/*
 * Checks camera math and a running level. The two GameCamera tests call CPCamera's static helpers
 * and a bare camera. The LevelPlay fixture loads a level with the player car, captures game
 * commands into m_sent through the command sink, and drives frames by setting g_frameDelta and
 * calling CPLevel::Update; Place pins the vehicle before each frame so its pose is known at every
 * check. Tests read and set the level's public fields directly, and the ghost tests build records
 * with MakeGhost and Frame.
 */
#include "Game/LevelFixture.h"

#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PObjUpdater.h"
#include "Game/PCamera.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/MathExpect.h"
#include "support/ScopedGuards.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// One call to the game command sink; operator== lets EXPECT_EQ compare whole vectors of them, and
// the operator<< below lets gtest print the elements that differ.
struct SentCommand {
    std::string script, command, parameters;
    bool operator==(const SentCommand& other) const
    {
        return script == other.script && command == other.command && parameters == other.parameters;
    }
};

std::ostream& operator<<(std::ostream& out, const SentCommand& c)
{
    return out << c.script << ":" << c.command << "(" << c.parameters << ")";
}

// How many objects the frame block holds.
std::size_t Drawn(CPRenderBlock& block)
{
    // Sums the objects over every frame block entry; an empty block gives 0.
    std::size_t count = 0;
    for (const auto& entry : block.FrameBlocks())
        count += entry->objects.size();
    return count;
}

} // namespace

TEST(GameCamera, TheYawSpringTurnsTheShortWayAndALongFrameCountsAsATenth)
{
    // From 0.1 to 6.2 the plain difference is 6.1, more than pi, so the short way is 6.1 - 2 pi,
    // about -0.183, backwards through 0; the reverse case is the same turn made positive, and 1 to
    // 2 is under pi and stays 1.
    const struct {
        float from, to, turn;
    } turns[] = {{0.1f, 6.2f, 6.1f - 2 * kPi}, {6.2f, 0.1f, 2 * kPi - 6.1f}, {1.0f, 2.0f, 1.0f}};
    for (const auto& c : turns)
        EXPECT_NEAR(CPCamera::ShortestTurn(c.from, c.to), c.turn, 1e-5f) << c.from << " to " << c.to;

    ScopedGlobal<std::int32_t> speed(g_cam_speed, 1);
    ScopedGlobal<float> delta(g_frameDelta, 0.5f);
    CPRefPtr<CPCamera> camera(new CPCamera);
    EXPECT_EQ(g_currentCamera, camera->GetViewCamera().Get());
    camera->SetYaw(0.1f);
    camera->SetTargetYaw(6.2f);
    camera->Update();
    // The rate was 0, so the yaw stays; the rate takes 25 k e t with t = 0.1.
    const float e = 6.1f - 2 * kPi;
    EXPECT_FLOAT_EQ(camera->GetYaw(), 0.1f);
    EXPECT_NEAR(camera->GetYawRate(), 25 * e * 0.1f, 1e-5f);
    // The second update moves the yaw by the rate times 0.1 although g_frameDelta is 0.5: -0.458 ×
    // 0.1 ≈ -0.046, so the yaw drops to about 0.054 instead of rising toward 6.2.
    camera->Update();
    EXPECT_NEAR(camera->GetYaw(), 0.1f + 25 * e * 0.01f, 1e-5f) << "down through 0, not up";

    // The camera is released and garbage is collected before g_currentCamera is checked; the
    // constructor had set it to this camera's view.
    camera.Reset();
    CollectGarbage();
    EXPECT_EQ(g_currentCamera, nullptr) << "a deleted camera leaves no current camera behind";
}

TEST(GameCamera, TheChaseEyeSitsAtAFixedBearingWithItsHeightCutAtSeven)
{
    // At pitch ±pi/2 with distance 12 the plain height would be ±12, so the cut to ±7 shows; 5 sin
    // 0.3 ≈ 1.48 and 0 are under the cut and pass unchanged.
    const struct {
        float pitch, distance, height;
    } cases[] = {{-kPi / 2, 12, -7}, {kPi / 2, 12, 7}, {0.3f, 5, 5 * std::sin(0.3f)}, {0, 6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        Vec3 up;
        const Vec3 o = CPCamera::ChaseOffset(c.pitch, c.distance, &up);
        EXPECT_NEAR(o.z, c.height, 1e-4f);
        // Whatever the pitch, the eye stands off to +y and a little behind.
        const float flat = std::cos(c.pitch) * c.distance;
        EXPECT_NEAR(o.x, -flat * std::cos(-1.309f), 1e-4f);
        EXPECT_NEAR(o.y, -flat * std::sin(-1.309f), 1e-4f);
        // The up vector is checked against the uncut direction, built from the full distance ×
        // sin(pitch) and not from o.z.
        EXPECT_NEAR(Vec3Dot(up, Vec3Normalize(Vec3(o.x, o.y, c.distance * std::sin(c.pitch)))), 0.0f, 1e-4f);
    }
}

// A loaded level with the player's car at the origin, a kernel, and the
// game commands recorded.
class LevelPlay : public LevelTest {
protected:
    LevelPlay()
    {
        // The lambda captures this, so the destructor clears the sink before m_sent goes away.
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            m_sent.push_back({script, command, params});
        });
        // Starts the every-third-frame activation cycle at the same point in each test, which
        // TheWindowAlternatesEveryThirdFrameStartingWithActivation counts on.
        CPLevel::ResetActivationCycle();
    }
    ~LevelPlay() override
    {
        SetGameCommandSink({});
        // Frames sets g_frameDelta with no guard, so it is zeroed here.
        g_frameDelta = 0;
    }

    CPLevel* Play(const std::string& objects = "")
    {
        CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n" + objects);
        EXPECT_TRUE(level->m_playerVehicle) << m_log.Text();
        // Commands sent while loading are dropped, so a test sees only those its own frames send.
        m_sent.clear();
        return level;
    }

    // The vehicle stands still at p, upright, between frames.
    static void Place(CPLevel& level, const Vec3& p)
    {
        level.m_playerVehicle->SetPosition(p);
        level.m_playerVehicle->SetRotation(Quaternion(0, 0, 0, 1));
        // Transforms are refreshed at once so the next Update or PlaceCamera reads the new pose.
        level.m_playerVehicle->UpdateTransforms();
    }

    void Frames(CPLevel& level, int count, float dt, const Vec3* at = nullptr)
    {
        g_frameDelta = dt;
        // With at given, the vehicle is pinned before every Update, so each frame starts from the
        // same pose; with no position it is left as it is.
        for (int i = 0; i < count; ++i) {
            if (at)
                Place(level, *at);
            level.Update();
        }
    }

    CPKernel m_kernel;
    std::vector<SentCommand> m_sent;
    ScopedGlobal<float> m_plane{g_plane};
};

TEST_F(LevelPlay, SetCameraModeCopiesTheKeySetOfTheMode)
{
    CPLevel* level = Play();
    // Mode 1 reads these camera2 fields; modes 0 and 2 keep car.xml's distance 5, height 1.5 and
    // angle 30.
    level->m_camera2Distance = 9;
    level->m_camera2Height = 3;
    level->m_camera2Angle = 0.2f;
    const struct {
        std::int32_t mode;
        float distance, height, angle;
        bool inCar, yawSet;
    } cases[] = {
        {0, 5, 1.5f, 30, false, true},
        {1, 9, 3, 0.2f, false, true},
        {2, 5, 1.5f, 30, true, false},
        {7, 5, 1.5f, 30, true, false}, // only the mode is stored
    };
    // Before each case the yaw is set to 4 and the followed vehicle is cleared, so each case shows
    // whether SetCameraMode sets them; mode 7's row repeats mode 2's values because those are what
    // mode 2 left behind.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        level->m_camera->SetYaw(4.0f);
        level->m_followedVehicle = nullptr;
        level->SetCameraMode(c.mode);
        EXPECT_EQ(level->m_cameraViewMode, c.mode);
        EXPECT_EQ(level->m_followedVehicle, c.mode == 7 ? nullptr : level->m_playerVehicle.Get());
        EXPECT_FLOAT_EQ(level->m_currentDistance, c.distance);
        EXPECT_FLOAT_EQ(level->m_currentHeight, c.height);
        EXPECT_FLOAT_EQ(level->m_currentAngle, c.angle);
        EXPECT_EQ(level->m_camera->IsInCar(), c.inCar);
        // Unturned, the vehicle faces -y: a heading of -pi/2.
        EXPECT_FLOAT_EQ(level->m_camera->GetYaw(), c.yawSet ? -kPi / 2 : 4.0f);
    }
}

TEST_F(LevelPlay, TheCameraFollowsTheVehicleWithTheRawAngleAndClampedLowering)
{
    CPLevel* level = Play();
    const Vec3 p(20, 3, 8); // 8 above the ground the terrain query left
    g_frameDelta = 0.1f;
    // Sixty calls with g_frameDelta at 0.1 let the eased values settle, so the distance ends
    // within 0.01 of 5.
    for (int i = 0; i < 60; ++i) {
        Place(*level, p);
        level->PlaceCamera();
    }
    CPCamera& camera = *level->m_camera;
    // The "angle" key (30, degrees in the file) joins the pitch as it stands.
    EXPECT_FLOAT_EQ(camera.GetPitch(), 30.0f);
    EXPECT_FLOAT_EQ(camera.GetHeightOffset(), CPCamera::kMaxHeightOffset);
    ExpectNear(Vec3(p.x, p.y, p.z + 1.5f), camera.GetTarget());
    const CPPerspectiveCamera& view = *camera.GetViewCamera();
    // The view target is the camera target moved ahead along x by the look-ahead and 5 lower, and
    // the eye sits at ChaseOffset from the camera target.
    ExpectNear(Vec3(p.x + camera.GetLookAhead(), p.y, p.z + 1.5f - 5.0f), view.target, 1e-4f);
    ExpectNear(camera.GetTarget() + CPCamera::ChaseOffset(30.0f, camera.GetDistance()), view.eye, 1e-4f);
    EXPECT_NEAR(camera.GetDistance(), 5.0f, 0.01f) << "eased to the key's distance (no speed term)";

    // In the car: the eye at the camera3 offsets, looking along the heading.
    level->m_camera3Distance = 0;
    level->m_camera3Height = 1.3f;
    level->SetCameraMode(2);
    Place(*level, p);
    level->PlaceCamera();
    // With camera3 distance 0 the eye is 1.3 straight above the vehicle, and the target is one
    // unit further along -y, the unturned heading.
    ExpectNear(p + Vec3(0, 0, 1.3f), view.eye, 1e-5f);
    ExpectNear(p + Vec3(0, -1, 1.3f), view.target, 1e-5f);
    ExpectNear(Vec3(0, 0, 1), view.up, 1e-5f);
}

TEST_F(LevelPlay, TheFinishBandSendsTheFinishCommandsOnceFromEitherEdge)
{
    // Both x 45 and x 55 are reached after two frames at 44.9; three frames inside then send the
    // two commands only once and end the race.
    for (float x : {45.0f, 55.0f}) {
        SCOPED_TRACE(x);
        CPLevel* level = Play("object fin,10 50 0 0 0 0 0 1\n");
        level->m_raceStarted = true;
        const Vec3 before(44.9f, 0, 0);
        Frames(*level, 2, 0.02f, &before);
        EXPECT_TRUE(m_sent.empty());
        const Vec3 in(x, 0, 0);
        Frames(*level, 3, 0.02f, &in);
        EXPECT_EQ(m_sent,
                  (std::vector<SentCommand>{{"jeep", "game_over", ""}, {"game_interface", "show_message", "finish!"}}));
        EXPECT_TRUE(level->m_finished);
        EXPECT_FALSE(level->m_raceStarted);
    }
}

// The record tables offer the round's time: the finish writes it there.
TEST_F(LevelPlay, TheFinishKeepsTheTimeRiddenAsTheRoundsTime)
{
    for (std::int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        m_data.SetCurrentGameMode(mode);
        CPLevel* level = Play("object fin,10 50 0 0 0 0 0 1\n");
        // In mode 1 the clock counts down from m_medalTimes[2], so 30 - 17.5 gives the same 12.5
        // that mode 0 stores straight from the clock.
        level->m_medalTimes[2] = 30;
        level->m_raceStarted = true;
        m_data.m_raceClock = mode == 0 ? 12.5f : 17.5f;
        m_data.m_roundTimes = {0, 0};
        const Vec3 in(50, 0, 0);
        // A dt of 0 holds the clock still during the frame, so the stored time is exactly the one
        // set, in the first slot of the round list.
        Frames(*level, 1, 0.0f, &in);
        EXPECT_EQ(m_data.m_roundTimes, (std::vector<float>{12.5f, 0}));
        // The clock is changed so that a second write would show.
        m_data.m_raceClock = 99;
        Frames(*level, 2, 0.0f, &in);
        EXPECT_EQ(m_data.m_roundTimes, (std::vector<float>{12.5f, 0})) << "once per level";
    }
}

TEST_F(LevelPlay, TheRaceClockCountsUpInModeZeroAndDownToZeroInModeOne)
{
    CPLevel* level = Play("object fin,10 500 0 0 0 0 0 1\n");
    const struct {
        std::int32_t mode;
        bool started;
        float start, after;
    } cases[] = {{0, true, 2, 2.5f}, {1, true, 2, 1.5f}, {1, true, 0.3f, 0}, {0, false, 2, 2}};
    // Five frames of 0.1: mode 0 goes from 2 to 2.5, mode 1 from 2 to 1.5 and from 0.3 stops at 0
    // instead of -0.2, and a race not started leaves the clock alone. The fin object lies far off,
    // so the car never finishes.
    for (const auto& c : cases) {
        ASSERT_TRUE(m_data.SetCurrentGameMode(c.mode));
        level->m_raceStarted = c.started;
        m_data.m_raceClock = c.start;
        Frames(*level, 5, 0.1f);
        EXPECT_NEAR(m_data.m_raceClock, c.after, 1e-5f) << c.mode << " from " << c.start;
    }
}

TEST_F(LevelPlay, PickupsAreCollectedNearThePlayerAndBoostsComeBackAfterFiveSeconds)
{
    CPLevel* level = Play("object bonus_fast1 10 2 0 0 0 0 1\nobject bonus_star1 30 1 0 0 0 0 1\n");
    auto* car = dynamic_cast<CPCar*>(level->m_playerVehicle->m_car.Get());
    ASSERT_NE(car, nullptr);
    // Starting the meter at 50 lets the pickup push it against its cap.
    car->m_boostMeter = 50;
    CPRefPtr<CPGameObject> boost = level->m_boostPickups.front();
    CPRefPtr<CPGameObject> star = level->m_starPickups.front();

    // Squared distance 8 is not near enough; just under it is.
    const Vec3 edge(10, 2 + std::sqrt(8.01f), 0), near(10, 2 + std::sqrt(7.9f), 0);
    // Both points lie straight off the boost in y, the boost being at x 10, y 2; their squared
    // distances, 8.01 and 7.9, fall on either side of 8.
    Frames(*level, 1, 0.1f, &edge);
    EXPECT_TRUE(boost->IsVisible());
    Frames(*level, 1, 0.1f, &near);
    EXPECT_FALSE(boost->IsVisible());
    EXPECT_EQ(car->m_boostMeter, 100.0f) << "the meter stops at full";

    // Away from it, it is hidden 4.9 s and back once 5 s have gone by.
    const Vec3 away(100, 0, 0);
    Frames(*level, 49, 0.1f, &away);
    EXPECT_FALSE(boost->IsVisible());
    Frames(*level, 2, 0.1f, &away);
    EXPECT_TRUE(boost->IsVisible());

    // Stars count only in game mode 1, and do not come back.
    const Vec3 onStar(30, 1.5f, 0);
    // onStar is 0.5 from the star in y, well within reach; in mode 0 the star is still left alone.
    Frames(*level, 1, 0.1f, &onStar);
    EXPECT_TRUE(star->IsVisible());
    EXPECT_EQ(level->m_starsCollected, 0);
    ASSERT_TRUE(m_data.SetCurrentGameMode(1));
    Frames(*level, 1, 0.1f, &onStar);
    EXPECT_FALSE(star->IsVisible());
    EXPECT_EQ(level->m_starsCollected, 1);
    // Eight seconds away, longer than the boost takes to return, the star stays hidden.
    Frames(*level, 80, 0.1f, &away);
    EXPECT_FALSE(star->IsVisible());
    EXPECT_EQ(level->m_starsCollected, 1);
}

TEST_F(LevelPlay, TheActivationWindowReachesBehindAheadAndInHeight)
{
    CPLevel* level = Play();
    const Vec3 p(100, 0, 10);
    Place(*level, p);
    // Offsets are from p: reach is under 30 behind and under 75 ahead in x, under 30 in height,
    // and has no limit sideways in y; a crashed object is never activated, even 1 ahead.
    const struct {
        const char* name;
        Vec3 offset;
        bool crashed;
        bool inside;
    } cases[] = {
        {"behind", Vec3(-29.9f, 0, 0), false, true},
        {"ahead", Vec3(74.9f, 0, 0), false, true},
        {"level", Vec3(0, 0, 0), false, true},
        {"far aside", Vec3(0, 500, 0), false, true},
        {"too far behind", Vec3(-30, 0, 0), false, false},
        {"too far ahead", Vec3(75, 0, 0), false, false},
        {"too high", Vec3(0, 0, 30), false, false},
        {"crashed", Vec3(1, 0, 0), true, false},
    };
    std::vector<CPRefPtr<CPGameObject>> objects;
    for (const auto& c : cases) {
        CPRefPtr<CPGameObject> object(new CPGameObject(c.name));
        object->SetPosition(p + c.offset);
        object->m_crashed = c.crashed;
        objects.push_back(object);
        level->m_dormantDynamic.push_back(object);
    }
    const auto isActive = [&](const CPRefPtr<CPGameObject>& object) {
        return std::find(level->m_activeDynamic.begin(), level->m_activeDynamic.end(), object) !=
               level->m_activeDynamic.end();
    };
    // Passed 1, UpdateActiveWindow moves the objects in reach from dormant to active; the count
    // check after the loop shows that each object ends up in exactly one list.
    level->UpdateActiveWindow(1);
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(isActive(objects[i]), cases[i].inside) << cases[i].name;
    EXPECT_EQ(level->m_activeDynamic.size() + level->m_dormantDynamic.size(), objects.size());

    // The player moves on; the objects now behind by 30 or more leave.
    Place(*level, p + Vec3(30, 0, 0));
    // The player is now at x 130: "level" at 100 is exactly 30 behind and leaves, "behind" at 70.1
    // leaves, and "ahead" at 174.9 is 44.9 ahead and stays; objects never activated stay dormant.
    level->UpdateActiveWindow(0);
    const std::vector<bool> stillActive = {false, true, false, false, false, false, false, false};
    for (std::size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(isActive(objects[i]), stillActive[i]) << cases[i].name;
}

TEST_F(LevelPlay, TheWindowAlternatesEveryThirdFrameStartingWithActivation)
{
    CPLevel* level = Play();
    CPRefPtr<CPGameObject> object(new CPGameObject("crate"));
    object->SetPosition(Vec3(5, 0, 0));
    level->m_dormantDynamic.push_back(object);
    const Vec3 start(0, 0, 0), gone(200, 0, 0);
    // Frames 1 and 2 do nothing, frame 3 is the activating pass with the crate 5 ahead, frames 4
    // and 5 do nothing though the player is 195 past the crate, and frame 6 is the deactivating
    // pass.
    Frames(*level, 2, 0.02f, &start);
    EXPECT_TRUE(level->m_activeDynamic.empty());
    Frames(*level, 1, 0.02f, &start);
    ASSERT_EQ(level->m_activeDynamic.size(), 1u) << "the program's first pass activates";
    Frames(*level, 2, 0.02f, &gone);
    EXPECT_EQ(level->m_activeDynamic.size(), 1u);
    Frames(*level, 1, 0.02f, &gone);
    EXPECT_TRUE(level->m_activeDynamic.empty()) << "the sixth frame deactivates";
}

TEST_F(LevelPlay, StartRefusesALevelThatDidNotLoadOrWasStopped)
{
    auto* unloaded = new CPLevel;
    // With no .lvl for the name, Load fails; Start then refuses, logs the reason and starts no
    // kernel task.
    EXPECT_FALSE(unloaded->Load("missing"));
    EXPECT_FALSE(unloaded->Start());
    EXPECT_NE(m_log.Text().find("did not load"), std::string::npos) << m_log.Text();
    EXPECT_TRUE(m_kernel.RunningTasks().empty());
    unloaded->Stop(); // guards every slot it releases
    delete unloaded;

    CPLevel* level = Play();
    ASSERT_TRUE(level->Start());
    // Once stopped, the same level cannot be started again.
    level->Stop();
    EXPECT_TRUE(level->m_stopped);
    EXPECT_FALSE(level->Start());
    EXPECT_NE(m_log.Text().find("stopped level"), std::string::npos) << m_log.Text();
}

TEST_F(LevelPlay, StartRunsTheLevelAndStopTakesItDown)
{
    CPLevel* level = Play("object chk2_cone 20 5 0 0 0 0 1\nobject chk1_cone 10 5 0 0 0 0 1\n");
    m_data.m_money = 12.5f;
    m_data.SetRoundIndex(5);
    m_data.m_roundTimes = {1, 2};
    m_data.m_roundTime = 7;
    m_data.m_playerRoundTable["car"] = {1, 2, 3, 4, 5};
    // These are set before Start so the test shows what Start overwrites: the countdown becomes
    // 600, the checkpoint moves to the first one in the file, and the round time is written into
    // the round list.
    level->m_countdown = 33;
    level->m_currentCheckpoint = level->m_checkpoints.end();

    ASSERT_TRUE(level->Start());
    // Money is sent with two decimals, so 12.5 goes out as 12.50, before the interface is set up.
    EXPECT_EQ(m_sent,
              (std::vector<SentCommand>{{"gamemenu", "set_money", "12.50"}, {"gamemenu", "init_game_interface", ""}}));
    std::vector<std::pair<std::string, std::int32_t>> tasks;
    for (IPTask* task : m_kernel.RunningTasks())
        tasks.emplace_back(task->GetClassName(), task->GetPriority());
    // The kernel lists physics at priority 400 and then the object updater at 500.
    EXPECT_EQ(tasks, (std::vector<std::pair<std::string, std::int32_t>>{{"CPPhysics", 400}, {"CPObjUpdater", 500}}));
    std::map<std::int32_t, int> references;
    // Layer 16 gets the camera's view and layer 120 its second view; their reference counts are
    // kept to check that Stop releases one from each.
    for (std::int32_t layer : {16, 120}) {
        const CPRenderLayer* registered = m_render->GetLayer(layer);
        ASSERT_NE(registered, nullptr) << layer;
        references[layer] = registered->references;
        EXPECT_EQ(registered->camera.Get(),
                  layer == 16 ? level->m_camera->GetViewCamera().Get() : level->m_camera->GetSecondView().Get());
    }
    EXPECT_FLOAT_EQ(level->m_countdown, 600.0f);
    ASSERT_NE(level->m_currentCheckpoint, level->m_checkpoints.end());
    EXPECT_EQ(level->m_currentCheckpoint->number, 2) << "the first of the file's checkpoints";
    // The round time lands in its round's place, the list grown to reach it.
    EXPECT_EQ(m_data.m_roundTimes, (std::vector<float>{1, 2, 0, 0, 7}));
    EXPECT_EQ(*m_data.m_playerRoundTable.Find("car"), (std::array<float, 5>{7, 7, 7, 7, 7}));

    // The kernel's pass runs the level's update after physics.
    g_frameDelta = 0.25f;
    // Each running task is updated once by hand, in the kernel's order, and the level's time
    // advances by exactly one g_frameDelta.
    for (IPTask* task : m_kernel.RunningTasks())
        task->Update();
    EXPECT_FLOAT_EQ(level->m_levelTime, 0.25f);

    level->Stop();
    EXPECT_TRUE(level->m_stopped);
    for (IPTask* task : m_kernel.RunningTasks())
        EXPECT_TRUE(task->IsKilled()) << task->GetClassName();
    for (std::int32_t layer : {16, 120})
        EXPECT_EQ(m_render->GetLayer(layer)->references, references[layer] - 1) << "the view leaves layer " << layer;
    // Stop also takes the simulator off the physics task.
    EXPECT_EQ(m_physics->GetSimulator(), nullptr);
}

TEST_F(LevelPlay, ClockResetAndTheBackwardsTest)
{
    CPLevel* level = Play();
    // In mode 1 ResetClocks sets the clock to m_medalTimes[2], 120 here; in mode 0 it sets it to
    // 0.
    level->m_medalTimes[0] = 60;
    level->m_medalTimes[1] = 90;
    level->m_medalTimes[2] = 120;
    m_data.m_raceClock = 5;
    ASSERT_TRUE(m_data.SetCurrentGameMode(1));
    level->ResetClocks();
    EXPECT_FLOAT_EQ(m_data.m_raceClock, 120);
    ASSERT_TRUE(m_data.SetCurrentGameMode(0));
    level->ResetClocks();
    EXPECT_FLOAT_EQ(m_data.m_raceClock, 0);

    // With m_roadAngle as loaded, the cases straddle a quarter turn (pi/2 ≈ 1.5708): 1.57 is not
    // backwards and 1.6 is; 4.713 less 2 pi is about -1.570, so it is not; pi and -pi are;
    // infinite and NaN headings give false.
    const struct {
        float heading;
        bool backwards;
    } cases[] = {{1.57f, false}, {4.713f, false}, {kPi, true},       {0, false},
                 {-kPi, true},   {1.6f, true},    {INFINITY, false}, {NAN, false}};
    for (const auto& c : cases) {
        level->m_playerHeading = c.heading;
        EXPECT_EQ(level->IsPlayerMovingBackwards(), c.backwards) << c.heading;
    }
    // Far-off angles get an answer (whichever) instead of an endless loop.
    for (const float angle : {1e30f, -1e30f}) {
        level->m_playerHeading = angle;
        level->m_roadAngle = angle;
        // The result is ignored: returning at all is the check.
        level->IsPlayerMovingBackwards();
    }
}

TEST_F(LevelPlay, TheRunIsRecordedEveryTwentiethOfASecondOfLevelTime)
{
    CPLevel* level = Play();
    const Vec3 p(3, 4, 0);
    // After one frame the level time is 0.03, below the 0.05 step, so nothing is recorded; the
    // second frame reaches 0.06 and records p.
    Frames(*level, 1, 0.03f, &p);
    EXPECT_TRUE(level->m_recordedRun.empty());
    Frames(*level, 1, 0.03f, &p);
    ASSERT_EQ(level->m_recordedRun.size(), 1u);
    EXPECT_FLOAT_EQ(level->m_recordedRun[0].time, 0.06f);
    ExpectNear(p, level->m_recordedRun[0].position);
    // At 0.09 only 0.03 has passed since the last sample, so no new one is taken.
    Frames(*level, 1, 0.03f, &p);
    EXPECT_EQ(level->m_recordedRun.size(), 1u);
    Frames(*level, 10, 0.03f, &p);
    for (std::size_t i = 1; i < level->m_recordedRun.size(); ++i)
        EXPECT_GT(level->m_recordedRun[i].time - level->m_recordedRun[i - 1].time, 0.05f);

    // The test car has wheels but no rider: zero poses and false flags.
    const CPGhostFrame& frame = level->m_recordedRun[0];
    EXPECT_FLOAT_EQ(frame.parts[2].rotation.w, 0);
    EXPECT_FLOAT_EQ(frame.parts[3].position.x, 0);
    for (std::int32_t flag : frame.visible)
        EXPECT_EQ(flag, 0);
    EXPECT_FLOAT_EQ(frame.parts[0].position.y, -0.8f) << "w0 is recorded relative to its parent";
}

// A ghost model with every recorded child.
CPRefPtr<CPGameObject> MakeGhost()
{
    // The mesh-kind render object lets ReplayGhost draw the ghost into a block, and the children
    // carry the names that the ghost's part poses and flags are applied to.
    CPRefPtr<CPGameObject> ghost(new CPGameObject("ghost"));
    ghost->SetRenderObject(CPRefPtr<CPRenderObject>(new CPRenderObject(ghost.Get())), RENDER_KIND_MESH);
    for (const char* name : {"w0", "w2", "back", "front", "biker", "biker_front", "biker_back", "flare"})
        ghost->AttachChild(CPRefPtr<CPGameObject>(new CPGameObject(name)));
    return ghost;
}

CPGhostFrame Frame(float time, const Vec3& position, float turn, std::int32_t flag)
{
    // Every part is placed at a tenth of the body position with the body's turn, and every visible
    // flag is set to flag, so part poses and flags can be checked by simple ratios.
    CPGhostFrame frame;
    frame.time = time;
    frame.position = position;
    frame.rotation = QuaternionRotationAxis(Vec3(0, 0, 1), turn);
    for (GhostPartPose& part : frame.parts) {
        part.position = position * 0.1f;
        part.rotation = frame.rotation;
    }
    for (std::int32_t& visible : frame.visible)
        visible = flag;
    return frame;
}

TEST_F(LevelPlay, TheGhostRidesBetweenFramesOneLowerInYAndKeepsItsPoseAfterTheEnd)
{
    CPLevel* level = Play();
    CPRefPtr<CPGameObject> ghost = MakeGhost();
    level->m_ghostVehicle = ghost;
    // The ghost of "level1": the test level's own name keeps no record.
    level->m_levelNumber = 1;
    CPLevelRecord& record = *m_data.GetLevelRecord(level->m_levelNumber);
    CPRenderBlock block;

    // No frames: nothing moves, the ghost is still drawn.
    ghost->SetPosition(Vec3(7, 7, 7));
    level->m_levelTime = 1;
    level->ReplayGhost(block);
    ExpectNear(Vec3(7, 7, 7), ghost->GetPosition());
    EXPECT_EQ(Drawn(block), 1u);

    // At time 1.5 the frames at 1.0 and 2.0 are halfway: (0,0,0) to (10,4,2) gives (5,2,1), which
    // is lowered one in y to (5,1,1); the wheel goes halfway from 0 to (1,0.4,0.2) with no
    // lowering, and its turn halfway from 0 to 1, to 0.5.
    record.frames = {Frame(0.5f, Vec3(0, 0, 0), 0, 1), Frame(1.0f, Vec3(0, 0, 0), 0, 1),
                     Frame(2.0f, Vec3(10, 4, 2), 1.0f, 0)};
    level->m_levelTime = 1.5f;
    // The block is cleared so Drawn counts only this replay.
    block.ClearFrame();
    level->ReplayGhost(block);
    ExpectNear(Vec3(5, 1, 1), ghost->GetPosition());
    const Quaternion later = QuaternionRotationAxis(Vec3(0, 0, 1), 1.0f);
    EXPECT_NEAR(ghost->GetRotation().z, later.z, 1e-6f) << "the later frame's turn, not halfway";
    const CPRefPtr<CPGameObject> wheel = ghost->FindChild("w0");
    ExpectNear(Vec3(0.5f, 0.2f, 0.1f), wheel->GetPosition());
    EXPECT_NEAR(wheel->GetRotation().z, QuaternionRotationAxis(Vec3(0, 0, 1), 0.5f).z, 1e-5f);
    EXPECT_TRUE(ghost->FindChild("biker")->IsVisible()) << "the earlier frame's flags";
    EXPECT_EQ(Drawn(block), 1u);

    // Past the last frame the ghost keeps its last pose.
    level->m_levelTime = 9;
    // The position stays (5,1,1) from the call before, not the last frame's lowered (10,3,2).
    level->ReplayGhost(block);
    ExpectNear(Vec3(5, 1, 1), ghost->GetPosition());

    // Frames of equal time do not divide by zero.
    record.frames = {Frame(1.0f, Vec3(0, 0, 0), 0, 1), Frame(1.0f, Vec3(2, 2, 2), 0, 1)};
    // Index 1 at time 1.0 puts the replay on two frames of equal time; the result is the second
    // frame, (2,2,2) lowered to (2,1,2).
    level->m_ghostFrameIndex = 1;
    level->m_levelTime = 1.0f;
    level->ReplayGhost(block);
    EXPECT_TRUE(std::isfinite(ghost->GetPosition().x));
    ExpectNear(Vec3(2, 1, 2), ghost->GetPosition());
    block.ClearFrame();
}

// Loaded with a record's ghost, a level's frames before the record's first
// one is due stand the ghost in that frame's pose: one lower in y, turned
// as recorded, its wheels and body parts placed and its rider and flare
// shown or hidden as then; after it the ride goes on between frames.
TEST_F(LevelPlay, BeforeTheFirstFrameIsDueTheGhostStandsInItsPose)
{
    // A plain mesh with a body and one part for each ghost child name, so the ghost loaded for the
    // record has every child that the pose is applied to.
    std::string ghostMesh = "mesh plain\nversion 1\npart body\n cuboid 0 0 0 0.5 0.5 0.5\n";
    for (const char* name : {"w0", "w2", "back", "front", "biker", "biker_front", "biker_back", "flare"})
        ghostMesh += std::string(" part ") + name + "\n  cuboid 0 0 0 0.1 0.1 0.1\n end\n";
    WriteMesh("rider.mesh", ghostMesh + "end\n");
    Write("Data/Meshes/car_.rdf", "mesh = rider.mesh\n[body]\neffectfile = simple.fx\n");
    CPLevelRecord& record = *m_data.GetLevelRecord(1);
    record.name = "car";
    // Frame 0 is due at 0.5 s with the body at (20,6,1), its parts at a tenth of that,
    // (2,0.6,0.1), and every flag 0 except index 3; frame 1 at 0.6 s is ten further along x.
    record.frames = {Frame(0.5f, Vec3(20, 6, 1), 1.5f, 0), Frame(0.6f, Vec3(30, 6, 1), 1.0f, 1)};
    record.frames[0].visible[3] = 1;
    // Naming the level level1 makes it load the ghost of record 1.
    CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n", nullptr, "level1");
    ASSERT_TRUE(level->m_ghostVehicle) << m_log.Text();
    CPGameObject& ghost = *level->m_ghostVehicle;
    const CPGhostFrame& first = record.frames[0];

    // Four frames of 0.1 reach level time 0.4, still before frame 0 is due, so every check sees
    // its pose: y 6 lowered to 5, the parts not lowered, and only the flare shown.
    for (int frame = 0; frame < 4; ++frame) {
        Frames(*level, 1, 0.1f);
        SCOPED_TRACE("level time " + std::to_string(level->m_levelTime));
        ExpectNear(Vec3(20, 5, 1), ghost.GetPosition());
        EXPECT_NEAR(QuaternionDot(ghost.GetRotation(), first.rotation), 1.0f, 1e-6f);
        for (const char* name : {"w0", "w2", "back", "front"}) {
            const CPRefPtr<CPGameObject> part = ghost.FindChild(name);
            ASSERT_TRUE(part) << name;
            ExpectNear(Vec3(2, 0.6f, 0.1f), part->GetPosition());
            EXPECT_NEAR(QuaternionDot(part->GetRotation(), first.rotation), 1.0f, 1e-6f) << name;
        }
        for (const char* name : {"biker", "biker_front", "biker_back"})
            EXPECT_FALSE(ghost.FindChild(name)->IsVisible()) << name;
        EXPECT_TRUE(ghost.FindChild("flare")->IsVisible());
    }
    // Another 0.15 makes 0.55, halfway from 0.5 to 0.6, so x is halfway from 20 to 30.
    Frames(*level, 1, 0.15f);
    ExpectNear(Vec3(25, 5, 1), ghost.GetPosition(), 1e-3f);
}

TEST_F(LevelPlay, TheLensFlareSeesTheSunOnlyOnScreenAndAboveTheGround)
{
    CPLevel* level = Play();
    // With a flare object set, each frame makes exactly one drawLensFlare call, wherever the sun
    // is.
    level->m_lensFlare = new CPGameObject("flare");
    struct Seen {
        bool onScreen, sunVisible;
        std::int32_t x, y;
    };
    std::vector<Seen> seen;
    Vec3 sun;
    LevelHooks hooks;
    hooks.sunPosition = [&sun] { return sun; };
    hooks.drawLensFlare = [&seen](IPMMObject&, bool onScreen, bool sunVisible, std::int32_t x, std::int32_t y) {
        seen.push_back({onScreen, sunVisible, x, y});
    };
    SetLevelHooks(hooks);
    // Before the first frame the renderer projects through the identity:
    // x = (p.x + 1) W / 2, y = (1 - p.y) H / 2.
    const float w = static_cast<float>(g_screenWidth), h = static_cast<float>(g_screenHeight);
    // x 1 lies on the right edge and counts as off screen, while y 0.999 is still on it; a sun at
    // z 0 is not above the ground, so it counts as off screen too.
    const struct {
        Vec3 sun;
        bool onScreen;
    } cases[] = {
        {Vec3(0.5f, 0, 5), true},
        {Vec3(1, 0, 5), false},
        {Vec3(-1, 0.999f, 5), true},
        {Vec3(0.5f, 0, 0), false},
        // Projected far beyond any int: off screen, and never converted.
        {Vec3(1e30f, 0, 5), false},
        {Vec3(0, -1e30f, 5), false},
        {Vec3(std::nanf(""), 0, 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sun.x);
        sun = c.sun;
        seen.clear();
        Frames(*level, 1, 0.02f);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].onScreen, c.onScreen);
        if (c.onScreen) {
            const CPPerspectiveCamera& view = *level->m_camera->GetViewCamera();
            // The sun counts as visible when its direction and the view direction have a dot
            // product that is not negative, that is, when they are within a quarter turn.
            EXPECT_EQ(seen[0].sunVisible, Vec3Dot(Vec3Normalize(sun), Vec3Normalize(view.target - view.eye)) >= 0);
            EXPECT_EQ(seen[0].x, static_cast<std::int32_t>((sun.x + 1) * w / 2));
            EXPECT_EQ(seen[0].y, static_cast<std::int32_t>((1 - sun.y) * h / 2));
        } else {
            EXPECT_FALSE(seen[0].sunVisible);
        }
    }
    ScopedGlobal<std::int32_t> off(g_lensflare, 0);
    seen.clear();
    Frames(*level, 1, 0.02f);
    EXPECT_TRUE(seen.empty());
    // The hooks are cleared because they capture this test's locals.
    SetLevelHooks({});
}

// A crate whose mesh file gives it a box of NaN size, or a box 1e10 units
// off the crate, would abort the world when the crate wakes near the player.
// The world refuses that shape with one report; the crate falls on its other
// box and the ride goes on.
TEST_F(LevelPlay, ACrateWithANaNOrFarOffBoxWakesWithOneReportAndRestsOnItsOtherBox)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        Vec3 size;
        Vec3 position;
        const char* report;
    } cases[] = {
        {"a NaN box", Vec3(nan, 1, 1), Vec3(), "Physics: a box shape of size (nan, 1, 1) is refused"},
        {"a far box", Vec3(1, 1, 1), Vec3(0, 0, 1e10f), "Physics: a shape placed on its body at (0, 0, 1e+10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Platform::SetPhysicsSimulatorFactory(nullptr); // the real world, where the shape did its harm
        // Every box from this helper has mass 5; the crate's physical body is then set to mass 10.
        const auto box = [](const Vec3& size, const Vec3& position) {
            GeometryData g;
            g.a = size.x;
            g.b = size.y;
            g.c = size.z;
            g.position = position;
            g.mass = 5;
            return g;
        };
        MeshPart crate;
        crate.name = "crate";
        AddCuboid(crate, Vec3(), Vec3(0.5f, 0.5f, 0.5f));
        crate.physical = box(Vec3(1, 1, 1), Vec3());
        crate.physical.mass = 10;
        // The bad box comes first, and the good box, centred on the crate, second.
        crate.geometries = {box(c.size, c.position), box(Vec3(1, 1, 1), Vec3())};
        MeshFileData file;
        file.parts = {crate};
        Write("Data/Meshes/crate.p3d", WriteMeshFile(file, MeshFileKind::P3d));
        Write("Data/Meshes/crate.rdf", "mesh = crate.p3d\n");

        // The crate starts 3 up and 5 ahead of the player, and it starts dormant.
        CPLevel* level = Play("object crate 5 0 3 0 0 0 1\n");
        ASSERT_EQ(level->m_dormantDynamic.size(), 1u);
        const CPRefPtr<CPGameObject> woken = level->m_dormantDynamic.front();
        m_log.Clear();
        const Vec3 start(0, 0, 0.5f);
        // 120 frames of 1/60 s make two seconds; the level update and then the physics task run by
        // hand each frame, which wakes the crate and lets it fall onto the road.
        g_frameDelta = 1.0f / 60.0f;
        for (int i = 0; i < 120; ++i) {
            Place(*level, start);
            level->Update();
            m_physics->Update();
        }
        ASSERT_EQ(level->m_activeDynamic.size(), 1u);
        // The good box stands on the crate's origin: the crate rests at the road's height.
        EXPECT_NEAR(woken->GetPosition().z, 0.0f, 0.05f) << "on the road, on its good box";
        // There is exactly one refusal over all 120 frames, so the shape is refused once and not
        // again at each step.
        std::size_t refusals = 0;
        for (const std::string& report : m_log.Reports())
            refusals += report.find("is refused") != std::string::npos;
        EXPECT_EQ(refusals, 1u) << m_log.Text();
        EXPECT_TRUE(m_log.Contains(c.report)) << m_log.Text();
        // Each case's level is deleted before the next case loads its own.
        delete level;
    }
}
