/*
 * Drives CPVehicleObject frame by frame against a FakeCar and a recording physics body, checking
 * timed states, engine heat reports, wrecks and defeat, wreck smoke, gloom sparks and the gloom
 * screen, respawn rules, input gating, pushes and roll-backs, and blinking in Draw. The fixture
 * links vehicle to car and car to body, and turns each game command into one string in `commands`,
 * so expectations compare plain text. Time moves only through g_frameDelta, which Frames sets
 * before each Update, so many cases list frame deltas whose sums land just before or exactly on a
 * threshold. Particles are counted and inspected by name.
 */
#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Platform/PhysicsRecorder.h"
#include "Platform/System.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/FakeCar.h"
#include "support/ScopedGuards.h"
#include "support/ScopedParticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Turns degrees into radians for the respawn tilts, and serves as the half turn that puts the car
// on its roof.
constexpr float kPi = 3.14159265f;

class VehicleObjectTest : public ::testing::Test {
protected:
    // The car must point at the body before any frame runs, because the push, respawn and
    // roll-back checks read the body's impulses, velocity and angular momentum.
    VehicleObjectTest() : vehicle(new CPVehicleObject), car(new FakeCar), body(Platform::PhysicsBodyType::Rigid, false)
    {
        vehicle->m_car = car;
        car->body = &body;
        // Joins script, command and params with colons, leaving params out when empty, so a
        // command without parameters reads like "jeep:game_over".
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            commands.push_back(script + ":" + command + (params.empty() ? "" : ":" + params));
        });
    }
    ~VehicleObjectTest() override
    {
        // The sink's lambda captures this fixture, so it is cleared first; the frame delta is a
        // global that outlives the test and is zeroed for the next one.
        SetGameCommandSink({});
        g_frameDelta = 0;
        vehicle.Reset();
        car.Reset();
        CollectGarbage();
    }

    // One Update per delta, with g_frameDelta set first, so {2, 2} is two frames adding up to 4 s.
    void Frames(std::initializer_list<float> deltas)
    {
        for (float dt : deltas) {
            g_frameDelta = dt;
            vehicle->Update();
        }
    }

    CPRefPtr<CPVehicleObject> vehicle;
    CPRefPtr<FakeCar> car;
    Platform::RecordingBody body;
    std::vector<std::string> commands;
    // The wreck smoke and the blue gloom sparks, the two particle names these tests count.
    ScopedParticles particles{"smoke3car", "iskra3blue"};
};

// Each case builds a fresh vehicle and car, applies its start state, runs its frames and checks
// the result, so no clock carries over from one case to the next.
TEST_F(VehicleObjectTest, TimedEffectsEndOnTheirClocks)
{
    struct Case {
        const char* name;
        std::function<void(CPVehicleObject&, FakeCar&)> start;
        std::vector<float> frames;
        std::function<void(const CPVehicleObject&, const FakeCar&)> check;
    } cases[] = {
        {"temporary lock holds at exactly 4 s",
         [](CPVehicleObject& v, FakeCar&) {
             v.SetLocked(true);
             v.m_temporaryLock = true;
         },
         {2, 2},
         [](const CPVehicleObject& v, const FakeCar& c) { EXPECT_TRUE(v.m_locked && v.m_temporaryLock && c.locked); }},
        {"temporary lock ends past 4 s",
         [](CPVehicleObject& v, FakeCar&) {
             v.SetLocked(true);
             v.SetNoThrottle(true);
             v.m_temporaryLock = true;
         },
         {2, 2, 0.01f},
         [](const CPVehicleObject& v, const FakeCar& c) {
             // Past 4 s the temporary lock undoes every restriction set with it, the no-throttle
             // flag and the car's own lock included, and its clock returns to 0.
             EXPECT_FALSE(v.m_locked || v.m_noThrottle || v.m_temporaryLock || c.locked);
             EXPECT_EQ(v.m_temporaryLockTime, 0);
         }},
        {"gloom hides the car from a player outside it for 15 s",
         [](CPVehicleObject& v, FakeCar&) { v.m_inGloom = true; },
         {7, 7.9f},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_TRUE(v.m_inGloom && !v.IsVisible()); }},
        {"gloom ends at 15 s",
         [](CPVehicleObject& v, FakeCar&) { v.m_inGloom = true; },
         {7, 8},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_TRUE(!v.m_inGloom && v.IsVisible()); }},
        {"the player's car stays hidden when its gloom ends",
         [](CPVehicleObject& v, FakeCar&) {
             v.m_inGloom = true;
             // The player side flag keeps the car hidden after 15 s, unlike the plain gloom case
             // just above, which becomes visible again.
             v.SetCarIndex(kSidePlayer | kSideFirstTeam);
         },
         {15},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_TRUE(!v.m_inGloom && !v.IsVisible()); }},
        {"gloom screen ends at 15 s",
         [](CPVehicleObject& v, FakeCar&) { v.m_gloomScreenActive = true; },
         {14.9f, 0.1f},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_FALSE(v.m_gloomScreenActive); }},
        {"slowed lasts 4 s at speed",
         [](CPVehicleObject& v, FakeCar&) { v.m_slowed = true; },
         {3.9f},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_TRUE(v.m_slowed); }},
        {"slowed ends at 4 s",
         [](CPVehicleObject& v, FakeCar&) { v.m_slowed = true; },
         {3.9f, 0.1f},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_FALSE(v.m_slowed); }},
        {"slowed ends below speed 10",
         [](CPVehicleObject& v, FakeCar& c) {
             v.m_slowed = true;
             // Below speed 10 the slowdown ends on the first frame, long before its 4 s clock runs
             // out.
             c.speed = 9.9f;
         },
         {0.01f},
         [](const CPVehicleObject& v, const FakeCar&) { EXPECT_FALSE(v.m_slowed); }},
        {"blink and hold count down while above 0",
         [](CPVehicleObject& v, FakeCar&) {
             v.m_respawnBlink = 1;
             v.SetRespawnHold(0.5f);
         },
         {0.4f, 0.4f, 0.4f},
         [](const CPVehicleObject& v, const FakeCar&) {
             // Blink counts down while above 0: 1 to 0.6 to 0.2 to -0.2, the third step still
             // taken because 0.2 is above 0. The hold starts at 0.5: 0.1, then -0.3, then no
             // further step, so it ends at -0.3, not -0.7.
             EXPECT_NEAR(v.m_respawnBlink, -0.2f, 1e-5f);
             EXPECT_NEAR(v.m_respawnHold, -0.3f, 1e-5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vehicle = new CPVehicleObject;
        // The fixture's car pointer is replaced too, so the check sees the car this vehicle drove.
        vehicle->m_car = car = new FakeCar;
        c.start(*vehicle, *car);
        for (float dt : c.frames) {
            g_frameDelta = dt;
            vehicle->Update();
        }
        c.check(*vehicle, *car);
    }
}

TEST_F(VehicleObjectTest, EngineTemperatureReportsOnlyCrossingsOfPointEight)
{
    // Taking both rates per second, three half-second frames heat the engine to 0.5 x 1.5 = 0.75,
    // still under 0.8; the 0.2 s frame then takes it to 0.85, and only that frame sends the report
    // with parameter 1.
    vehicle->m_engineHeatRate = 0.5f;
    vehicle->m_engineCoolRate = 0.5f;
    vehicle->SetDriveInput(-1, 0); // reversing heats too
    Frames({0.5f, 0.5f, 0.5f});
    EXPECT_TRUE(commands.empty());
    Frames({0.2f});
    EXPECT_EQ(commands, std::vector<std::string>{"gamemenu:engine_temp:1"});
    Frames({1, 1});
    // Two more seconds would pass 1, yet the temperature is expected to stop at exactly 1.0.
    EXPECT_EQ(vehicle->m_engineTemperature, 1.0f);
    EXPECT_EQ(commands.size(), 1u) << "staying hot says nothing";
    vehicle->SetDriveInput(0, 0);
    // With no input the engine cools: 1.0 - 2 x 0.2 x 0.5 = 0.8, and by then the report with
    // parameter 0 is expected as the second and last.
    Frames({0.2f, 0.2f});
    EXPECT_EQ(commands.back(), "gamemenu:engine_temp:0");
    EXPECT_EQ(commands.size(), 2u);
    Frames({10});
    // A 10 s frame cools only down to 0, never below.
    EXPECT_EQ(vehicle->m_engineTemperature, 0.0f);
    EXPECT_EQ(car->throttle, 0);
    // Frames so far: 3 + 1 + 2 + 2 + 1 = 9, one control call each, the frames without input
    // included.
    EXPECT_EQ(car->controlCalls, 9) << "the controls go to the car every frame";
}

TEST_F(VehicleObjectTest, AWreckNeedsDamageOneHundredWhileLockedAndThePlayerIsDefeatedOnce)
{
    struct Case {
        const char* name;
        float damage;
        bool locked;
        std::int32_t side;
        bool dead;
        bool defeated;
        bool smokes;
    } cases[] = {
        {"99.99 locked", 99.99f, true, kSidePlayer, false, false, false},
        {"100 locked", 100, true, kSidePlayer, true, true, true},
        {"100 unlocked: no wreck, still defeated", 100, false, kSidePlayer, false, true, false},
        {"traffic wreck: dead without smoke", 100, true, kSideTraffic, true, false, false},
    };
    // Each case starts from cleared commands and particles and a fresh vehicle and car, with a
    // rear flare child so the wreck's hiding of it can be seen.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        particles.Clear();
        vehicle = new CPVehicleObject;
        vehicle->m_car = car = new FakeCar;
        CPRefPtr<CPGameObject> flare(new CPGameObject("lflarerear"));
        vehicle->AttachChild(flare);
        vehicle->SetCarIndex(c.side);
        vehicle->SetLocked(c.locked);
        vehicle->m_damage = c.damage;
        // Hidden beforehand, so a visible vehicle afterwards shows the wreck made it visible,
        // which must match `dead` in every case.
        vehicle->SetVisible(false);
        // One 0.6 s frame passes the 0.5 s smoke mark while the later "main:defeat" at 3 s is
        // still 2.4 s away.
        Frames({0.6f});
        EXPECT_EQ(vehicle->m_dead, c.dead);
        EXPECT_EQ(!flare->IsVisible(), c.dead);
        EXPECT_EQ(vehicle->IsVisible(), c.dead);
        EXPECT_EQ(vehicle->m_smokeTime, 0) << "the smoke clock restarts at 0.5 s";
        EXPECT_EQ(particles.Count("smoke3car"), c.smokes ? 1u : 0u);
        const std::vector<std::string> defeat = {"game_interface:show_message:proigrish!", "jeep:game_over"};
        // Damage 100 alone defeats the player, locked or not; traffic sends no defeat commands
        // even as a wreck.
        EXPECT_EQ(commands, c.defeated ? defeat : std::vector<std::string>{});
    }

    // "defeat" goes out in the first frame at 3 s, once, even after a long frame.
    struct Timing {
        std::vector<float> before; // frames that stay below 3 s
        float crossing;            // the frame that reaches 3 s
    } timings[] = {{{0.6f, 2.39f}, 0.01f}, {{0.6f}, 30}};
    // Both timings first see the two immediate defeat commands, then one "main:defeat" in the
    // frame that reaches 3 s: 0.6 + 2.39 + 0.01 = 3.0 in the first, 0.6 + 30 in the second.
    for (const Timing& t : timings) {
        SCOPED_TRACE(t.crossing);
        commands.clear();
        vehicle = new CPVehicleObject;
        vehicle->SetCarIndex(kSidePlayer);
        vehicle->m_damage = 100;
        for (float dt : t.before)
            Frames({dt});
        EXPECT_EQ(commands.size(), 2u);
        Frames({t.crossing});
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands.back(), "main:defeat");
        // Another 101 s brings no repeat.
        Frames({1, 100});
        EXPECT_EQ(commands.size(), 3u);
    }
}

TEST_F(VehicleObjectTest, AWreckSmokesEveryHalfSecondRisingAndDriftingAtRandom)
{
    vehicle->SetLocked(true);
    vehicle->m_damage = 100;
    vehicle->SetPosition(Vec3(4, 5, 6));
    // Puffs come at each 0.5 s of frame time: 0.3 + 0.1 = 0.4 gives none, then + 0.1 = 0.5 gives
    // the first, + 0.2 + 0.29 = 0.99 still one, and + 0.01 = 1.0 the second.
    Frames({0.3f, 0.1f});
    EXPECT_EQ(particles.Count("smoke3car"), 0u);
    Frames({0.1f, 0.2f, 0.29f});
    EXPECT_EQ(particles.Count("smoke3car"), 1u) << "one puff at 0.5 s, the next due at 1.0 s";
    Frames({0.01f});
    ASSERT_EQ(particles.Count("smoke3car"), 2u);
    for (const Particle& puff : particles.Of("smoke3car")) {
        EXPECT_EQ(puff.position, Vec3(4, 5, 6));
        // Each puff starts at the car's position and rises between 3 and 3.4, with sideways drift
        // between 0 and 1.7 on x and on y.
        EXPECT_GE(puff.velocity.z, 3.0f);
        EXPECT_LE(puff.velocity.z, 3.4f);
        for (float drift : {puff.velocity.x, puff.velocity.y}) {
            EXPECT_GE(drift, 0.0f);
            EXPECT_LE(drift, 1.7f);
        }
        EXPECT_EQ(puff.acceleration, Vec3(0, 0, -1));
        EXPECT_EQ(puff.baseSize, 1000.0f);
        EXPECT_EQ(puff.sizeRate, 1.0f);
        EXPECT_EQ(puff.lifetime, 2.5f);
        EXPECT_TRUE(puff.fade);
        EXPECT_FALSE(puff.trail);
    }
    // Equal velocities would mean the random rise and drift were not drawn afresh for each puff.
    EXPECT_NE(particles.Of("smoke3car")[0].velocity, particles.Of("smoke3car")[1].velocity);
}

// Sparks fly over a car in the gloom only while the followed car is in it
// too, and not over the followed car itself seen from its own seat.
TEST_F(VehicleObjectTest, GloomSparksFollowTheParticleSettingOverTheMainBox)
{
    // The vehicle is handed neither this level nor the player, yet its update is expected to
    // follow the level's followed vehicle and camera view mode.
    std::unique_ptr<CPLevel> level(new CPLevel);
    CPRefPtr<CPVehicleObject> player(new CPVehicleObject);
    struct Case {
        const char* name;
        std::int32_t psystems;
        bool followedInGloom;
        bool isFollowed;
        std::int32_t viewMode;
        std::size_t sparks;
    } cases[] = {
        {"default setting", 25, true, false, 0, 60},
        {"setting 50: 60 / (25 / 50) in float", 50, true, false, 0, 120},
        {"setting 10", 10, true, false, 0, 24},
        {"setting 0", 0, true, false, 0, 0},
        {"setting below 0", -5, true, false, 0, 0},
        {"setting 2500: a hundred times the default", 2500, true, false, 0, 6000},
        {"setting near 2^31: bounded as 2500", 2147483647, true, false, 0, 6000},
        {"the followed car outside the gloom", 25, false, false, 0, 0},
        {"the followed car itself, chase view", 25, true, true, 0, 60},
        {"the followed car itself, another view", 25, true, true, 1, 0},
    };
    // The spark count scales as 60 x setting / 25: 50 gives 120, 10 gives 24, 2500 gives 6000,
    // settings at or below 0 give none and any setting above 2500 counts as 2500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // ScopedGlobal sets g_psystems for this case and puts it back when the iteration ends.
        ScopedGlobal<std::int32_t> setting(g_psystems, c.psystems);
        particles.Clear();
        vehicle = new CPVehicleObject;
        // A box centred at z 0.5 with half sizes 1, 2 and 0.5, placed at x 10, so every spark must
        // fall within x 9 to 11, y -2 to 2 and z 0 to 1.
        vehicle->SetBoxes(CPBBox(Vec3(0, 0, 0.5f), Vec3(1, 2, 0.5f)));
        vehicle->SetPosition(Vec3(10, 0, 0));
        vehicle->UpdateTransforms();
        vehicle->m_inGloom = true;
        player->m_inGloom = c.followedInGloom;
        // The vehicle itself is followed only in the last two cases; in the others the gloom state
        // that counts is the other car's.
        level->m_followedVehicle = c.isFollowed ? vehicle.Get() : player.Get();
        level->m_cameraViewMode = c.viewMode;
        Frames({0.1f});
        // A car in the gloom is shown only while the followed car is in it too.
        EXPECT_EQ(vehicle->IsVisible(), c.followedInGloom);
        ASSERT_EQ(particles.Count("iskra3blue"), c.sparks);
        for (const Particle& spark : particles.Of("iskra3blue")) {
            EXPECT_GE(spark.position.x, 9.0f);
            EXPECT_LE(spark.position.x, 11.0f);
            EXPECT_GE(spark.position.y, -2.0f);
            EXPECT_LE(spark.position.y, 2.0f);
            EXPECT_GE(spark.position.z, 0.0f);
            EXPECT_LE(spark.position.z, 1.0f);
            EXPECT_GE(spark.lifetime, 0.1f);
            EXPECT_LE(spark.lifetime, 0.6f);
            EXPECT_EQ(spark.velocity, Vec3());
            EXPECT_EQ(spark.baseSize, 0.2f);
            EXPECT_EQ(spark.sizeRate, 0.5f);
            EXPECT_TRUE(spark.fade);
        }
    }
    level->m_followedVehicle = nullptr;
}

TEST_F(VehicleObjectTest, TheGloomScreenSwitchesTheRenderersScreenEffectOffAfterFifteenSeconds)
{
    // The vehicle is given neither this renderer nor this level, yet the checks read both after
    // its updates.
    CPRefPtr<CPRender> render(new CPRender);
    std::unique_ptr<CPLevel> level(new CPLevel);
    level->m_gloomRestored = false;
    render->SetScreenEffect(0.6f);
    render->SetScreenEffectAlpha(40);
    vehicle->m_gloomScreenActive = true;
    // 10 + 4.9 = 14.9 s leaves the screen effect as set; the 0.1 s frame reaching 15 s turns it
    // off, zeroes its amount and sets its alpha to 255.
    Frames({10, 4.9f});
    EXPECT_TRUE(render->IsScreenEffectOn());
    EXPECT_EQ(render->GetScreenEffectAlpha(), 40);
    EXPECT_FALSE(level->m_gloomRestored);
    Frames({0.1f});
    EXPECT_FALSE(vehicle->m_gloomScreenActive);
    EXPECT_TRUE(level->m_gloomRestored) << "the level brings the cars back out of the gloom";
    EXPECT_FALSE(render->IsScreenEffectOn());
    EXPECT_EQ(render->GetScreenEffectAmount(), 0.0f);
    EXPECT_EQ(render->GetScreenEffectAlpha(), 255);
    // Switching the effect back on and running 20 s more shows the switch-off happens once, not on
    // every later frame.
    render->SetScreenEffect(0.6f);
    Frames({20});
    EXPECT_TRUE(render->IsScreenEffectOn()) << "switched off once, at the end";
}

TEST_F(VehicleObjectTest, RespawnPutsTheCarBackAtTheStartOnlyWhenDue)
{
    // Unforced, a respawn needs the car low (0.2 passes, 2 does not), unlocked, not held and
    // tilted, where 20 degrees is enough and 10 is not. A car below the ground respawns even
    // upright, locked and held, and so does a forced one.
    struct Case {
        const char* name;
        bool force;
        float height;
        bool locked;
        float hold;
        float tiltDegrees;
        bool respawned;
    } cases[] = {
        {"upright, low", false, 0.2f, false, 0, 0, false},
        {"tilted 20, low", false, 0.2f, false, 0, 20, true},
        {"tilted 10, low", false, 0.2f, false, 0, 10, false},
        {"tilted 20, high", false, 2, false, 0, 20, false},
        {"tilted 20, locked", false, 0.2f, true, 0, 20, false},
        {"tilted 20, held", false, 0.2f, false, 1, 20, false},
        {"under the ground, upright", false, -1, true, 1, 0, true},
        {"forced, upright and high", true, 2, true, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vehicle = new CPVehicleObject;
        vehicle->m_car = car = new FakeCar;
        car->body = &body;
        // Set nonzero so that the respawn's zeroing of the body's velocity can be seen.
        body.velocity = Vec3(1, 2, 3);
        vehicle->SetCastsShadow(false);
        vehicle->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 0.5f))); // half height 0.5
        vehicle->SetPosition(Vec3(3, 0, c.height));
        vehicle->SetRotation(QuaternionRotationAxis(Vec3(0, 1, 0), c.tiltDegrees * kPi / 180));
        vehicle->UpdateTransforms();
        vehicle->m_locked = c.locked;
        vehicle->SetRespawnHold(c.hold);
        vehicle->Respawn(c.force);
        // Blink 1 marks a respawn; 0 shows nothing happened.
        EXPECT_EQ(vehicle->m_respawnBlink, c.respawned ? 1.0f : 0.0f);
        if (c.respawned) {
            // No level here: its start is the origin, raised 5.
            EXPECT_EQ(vehicle->GetPosition(), Vec3(0, 0, 5));
            // After a respawn the car's unturned forward, -y, is expected to point along +x.
            const Vec3 forward = Vec3Rotate(Vec3(0, -1, 0), vehicle->GetRotation());
            EXPECT_NEAR(forward.x, 1, 1e-4f);
            EXPECT_EQ(body.velocity, Vec3());
        } else {
            EXPECT_EQ(vehicle->GetPosition().x, 3);
        }
    }
}

TEST_F(VehicleObjectTest, DriveInputRespectsTheLockAndTheNoThrottleFlag)
{
    // The stored throttle and steering survive the lock; only what reaches the car is zeroed.
    vehicle->SetDriveInput(0.7f, 0.3f);
    vehicle->SetLocked(true);
    EXPECT_EQ(car->throttle, 0);
    EXPECT_TRUE(car->locked);
    vehicle->SetDriveInput(1, -1);
    vehicle->SetBrake(true);
    EXPECT_EQ(vehicle->m_throttle, 0.7f);
    EXPECT_EQ(vehicle->m_steering, 0.3f);
    EXPECT_TRUE(car->brakes.empty()) << "locked: no brake";

    vehicle->SetLocked(false);
    // No-throttle zeroes the stored throttle at once and any throttle given after it, while
    // steering still goes through.
    vehicle->SetNoThrottle(true);
    EXPECT_EQ(vehicle->m_throttle, 0);
    vehicle->SetDriveInput(1, -1);
    EXPECT_EQ(vehicle->m_throttle, 0);
    EXPECT_EQ(vehicle->m_steering, -1);
    vehicle->SetBrake(true);
    // Unlocked, the brake reaches the car even with no-throttle set.
    EXPECT_EQ(car->brakes, std::vector<bool>{true});
}

// The inputs given before a lock stay the vehicle's, but the frames of the
// lock hand the car none of them: a lean held as the countdown locks the
// rider would spin the bike.
TEST_F(VehicleObjectTest, ALockHandsTheCarNoInputGivenBeforeIt)
{
    vehicle->SetDriveInput(0.7f, 0.3f);
    Frames({0.02f});
    EXPECT_EQ(car->throttle, 0.7f);
    EXPECT_EQ(car->steering, 0.3f);
    // Locked frames hand the car zero throttle and steering; unlocking restores the earlier input
    // without a new SetDriveInput.
    vehicle->SetLocked(true);
    Frames({0.02f, 0.02f});
    EXPECT_EQ(car->throttle, 0);
    EXPECT_EQ(car->steering, 0);
    vehicle->SetLocked(false);
    Frames({0.02f});
    EXPECT_EQ(car->throttle, 0.7f);
    EXPECT_EQ(car->steering, 0.3f);
}

TEST_F(VehicleObjectTest, APushFadesAlongTheForwardDirectionAndARoofRollsBackAfterThreeSeconds)
{
    // A push of 1 s at strength 10: after the 0.25 s frame 0.75 s is left, so the impulse is 10 x
    // 0.75 = 7.5 along -y.
    car->pushTime = 1;
    car->pushStrength = 10;
    vehicle->SetNoThrottle(true);
    Frames({0.25f});
    ASSERT_EQ(body.impulses.size(), 1u);
    // Unturned, forward is -y; the impulse is strength x the time left.
    EXPECT_NEAR(body.impulses[0].second.y, -7.5f, 1e-5f);
    EXPECT_TRUE(vehicle->m_noThrottle) << "held while the push lasts";
    // 0.25 + 0.75 = 1 s ends the push, and the next frame finds no-throttle cleared.
    Frames({0.75f, 0.1f});
    EXPECT_FALSE(vehicle->m_noThrottle);

    body.mass = 2;
    // Half a turn about x puts the car on its roof; the roll-back comes once it has been there 3
    // s, none after 2.9 s and one after 3.0 s.
    vehicle->SetRotation(QuaternionRotationAxis(Vec3(1, 0, 0), kPi));
    Frames({2.9f});
    EXPECT_EQ(body.angularMomentum, Vec3());
    Frames({0.1f});
    EXPECT_NEAR(body.angularMomentum.x, -16, 1e-4f);
}

TEST_F(VehicleObjectTest, WhileBlinkingEveryFourthFrameIsNotDrawn)
{
    // A single three-vertex triangle is the terrain under the shadow, so a drawn decal adds three
    // vertices to the shadow's mesh.
    const Vec4 vertices[3] = {Vec4(-1, -1, 0, 0), Vec4(1, -1, 0, 0), Vec4(0, 1, 0, 0)};
    Platform::PhysicsTerrainTriangle triangle;
    triangle.indices[0] = 0;
    triangle.indices[1] = 1;
    triangle.indices[2] = 2;
    const std::int32_t candidates[1] = {0};
    car->terrain = ShadowTerrain{vertices, 3, &triangle, 1, candidates, 1};
    CPRefPtr<CPGameObject> shadow(new CPGameObject("shadow"));
    auto* mesh = new CPRenderObject(shadow.Get());
    shadow->SetRenderObject(CPRefPtr<IPMMObject>(mesh), RENDER_KIND_MESH);
    shadow->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 1)));
    shadow->UpdateTransforms();
    shadow->SetVisible(false); // nothing to file: the decal is what is checked
    vehicle->m_shadowObject = shadow;
    CPRefPtr<CPRenderBlock> block(new CPRenderBlock);

    struct Case {
        float blink;
        std::int32_t frame;
        bool drawn;
    } cases[] = {{0, 8, true}, {0.5f, 8, false}, {0.5f, 9, true}, {0.5f, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.blink << " at frame " << c.frame);
        // Cleared in each case so only this Draw's vertices are counted.
        mesh->GetVertices().clear();
        vehicle->m_respawnBlink = c.blink;
        g_frameCounter = c.frame;
        vehicle->Draw(CPRefPtr<CPCamera>(), *block);
        EXPECT_EQ(mesh->GetVertices().size(), c.drawn ? 3u : 0u);
    }
    // g_frameCounter is a global, so it is put back for later tests.
    g_frameCounter = 0;
}

} // namespace
