/*
 * Drives the sample game's first level through its Lua ride functions on the real physics world
 * and checks the player's bike afterwards. SetUp loads the level and keeps its player vehicle as
 * `bike`. Frames advances the global frame clock and then steps the bike and the physics world.
 * Run prefixes a script body with a local `v` that names the bike, then runs that script once and
 * expects it to finish. One test kills the bike and then repeats every push and weighing call on
 * it; the other capsizes the bike, calls Spawn, and checks that it is upright, at rest and settles
 * near the start.
 */
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PScriptManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Platform/Physics.h"
#include "ScriptApi/BindingTables.h"
#include "support/SampleLevelFixture.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// The sample game's first level on the real physics world, with the script
// bindings, a kernel and a script manager to run them.
class SampleRideFunctions : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        // When the base fixture is not ready no level is made, so `level` stays null and TearDown
        // skips it.
        if (!Ready())
            return;
        kernel = std::make_unique<CPKernel>();
        manager = std::make_unique<CPScriptManager>();
        level = new CPLevel;
        // An ASSERT here only leaves SetUp; `level` is already set, so TearDown still stops and
        // deletes it.
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        ASSERT_TRUE(level->m_playerVehicle);
        bike = level->m_playerVehicle.Get();
        ASSERT_NE(bike->GetCar(), nullptr) << log.Text();
        ASSERT_NE(bike->GetCar()->GetBody(), nullptr);
    }
    void TearDown() override
    {
        // Teardown goes in the reverse order of setup: the level is stopped and deleted first,
        // then the script manager, then the kernel, then the base fixture.
        if (level) {
            level->Stop();
            delete level;
        }
        manager.reset();
        kernel.reset();
        SampleLevelFixture::TearDown();
    }

    void Frames(int count)
    {
        for (int n = 0; n < count; ++n) {
            // Each frame has a fixed 1/60 s delta and a new frame number before the bike and then
            // the physics world update, so 60 frames are one second of riding.
            g_frameDelta = 1.0f / 60;
            ++g_frameCounter;
            bike->Update();
            physics->Update();
        }
    }
    void Run(const std::string& body)
    {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        // The script's first line turns the bike's text form back into a pointer as `v`, so the
        // body can hand the bike to any function by that name.
        const std::string source = "local v = StringToPointer('" + ObjectToText(bike) + "')\n" + body;
        script->LoadSource("ride", source.data(), source.size());
        manager->RegisterScript(script, {});
        script->Start();
        script->Update();
        // The script gets a single Update, so a body must finish within it; one that waits on
        // later frames fails this check.
        EXPECT_TRUE(script->IsFinished()) << log.Text();
    }
    // Rotates the local up axis (0, 0, 1) by the bike's rotation and keeps its world z: 1 when
    // upright, about -1 on its back.
    float Up() const { return Vec3Rotate(Vec3(0, 0, 1), bike->GetRotation()).z; }

    // Built with the fixture, before SetUp, and so in place for every script Run makes: the base,
    // game and render function tables.
    ScopedScriptTables tables{{g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions}};
    std::unique_ptr<CPKernel> kernel;
    std::unique_ptr<CPScriptManager> manager;
    CPLevel* level = nullptr;
    CPVehicleObject* bike = nullptr;
};

TEST_F(SampleRideFunctions, AKilledBikeTakesEveryPushAndWeighingAsNothingFrameAfterFrame)
{
    // One second of riding first, so the bike has a body on the physics world when it is killed.
    Frames(60);
    bike->m_sideFlags = kSidePlayer | kSideFirstTeam;
    Run("KillPlayer(v)\n");
    EXPECT_FALSE(bike->IsVisible());
    EXPECT_FALSE(bike->m_collision);
    EXPECT_EQ(bike->GetCar()->GetBody(), nullptr);
    ASSERT_NE(GetLevelPhysics(), nullptr);
    EXPECT_EQ(GetLevelPhysics()->GetBody(*bike), nullptr);
    const Vec3 where = bike->GetPosition();

    const std::string everyPush =
        "PlayerApplyImpulse(1, 2, 3) PlayerApplyImpulse(0, 0, 0, 1, 2, 3) ApplyImpulse(v, 0, 0, 500)\n"
        "StopPlayerCar() ThrowPlayer(v) Jump(v, 0, 0, 50) PlayerNitro(20) PlayerNitro(20, 0.5)\n"
        "SetBrake(v, true) SetCarParams(v, 1, 0.5) SetWeaponPos(100, 0, 1, v) IsPlayerMoveForward()\n"
        "GetPlayerDirection() GetNitro() KillPlayer(v)\n"
        "assert(GetPlayerMass() == 0 and GetPlayerMass(v) == 0)\n";
    // Twenty rounds of the full call list, ten frames apart, for 200 frames in all, to show the
    // bike stays still across frames as well as within one run.
    for (int n = 0; n < 200; n += 10) {
        Run(everyPush);
        Frames(10);
    }
    EXPECT_FALSE(bike->IsVisible()) << "stays out of sight";
    EXPECT_EQ(bike->GetPosition(), where) << "nothing moves a bike without a body";
}

TEST_F(SampleRideFunctions, SpawnAfterACapsizeLeavesTheBikeUprightAtRest)
{
    Frames(60);
    // Lifted 1.5 above where it stands and turned half a turn (pi) about x, so it comes down
    // upside down; 120 frames later it must still lie on its back.
    bike->SetPosition(bike->GetPosition() + Vec3(0, 0, 1.5f));
    bike->SetRotation(QuaternionRotationMatrix(MatrixRotationX(3.1415927f)));
    Frames(120);
    ASSERT_LT(Up(), -0.5f) << "on its back";

    Run("Spawn(v)\n");
    EXPECT_GT(Up(), 0.999f);
    const Platform::PhysicsBody* body = bike->GetCar()->GetBody();
    ASSERT_NE(body, nullptr);
    // Spawn leaves the body with exactly zero velocity, not just a small one.
    EXPECT_EQ(Vec3Length(body->GetVelocity()), 0.0f);
    EXPECT_EQ(body->GetPosition(), bike->GetPosition()) << "the body goes along";

    // Dropped in above the start, it lands on its wheels and stays there.
    Frames(240);
    EXPECT_GT(Up(), 0.95f);
    EXPECT_LT(Vec3Length(body->GetVelocity()), 0.2f);
    EXPECT_NEAR(bike->GetPosition().x, level->m_startPosition.x, 0.5f);
    EXPECT_NEAR(bike->GetPosition().y, level->m_startPosition.y, 0.5f);
}

} // namespace
