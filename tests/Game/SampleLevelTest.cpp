#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PCar.h"
#include "Physics/PPhysics.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "ScriptApi/ProfileFunctions.h"
#include "support/FakeClock.h"
#include "support/SampleLevelFixture.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The sample game's first level from the assembled game folder, on the
// headless renderer and the real physics world.
class SampleLevel : public SampleLevelFixture {
protected:
    void TearDown() override
    {
        SetGameCommandSink({});
        SampleLevelFixture::TearDown();
    }

    // One frame of play at 60 frames a second: the vehicle's update hands
    // the controls to its car, then the world steps.
    void Frame(CPVehicleObject& bike)
    {
        g_frameDelta = 1.0f / 60;
        ++g_frameCounter;
        bike.Update();
        physics->Update();
    }
};

TEST_F(SampleLevel, TheMotorbikeComesToRestOnItsWheelsAndTheLevelLoadsAgain)
{
    for (int run = 0; run < 2; ++run) {
        auto* level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        EXPECT_EQ(level->m_levelNumber, 1);
        EXPECT_EQ(level->m_starPickups.size(), 2u);
        EXPECT_EQ(level->m_boostPickups.size(), 3u);
        EXPECT_EQ(level->m_checkpoints.size(), 2u);
        EXPECT_EQ(level->m_dormantDynamic.size(), 7u); // the five crates, the barrel and the chimney
        EXPECT_FLOAT_EQ(level->m_finishBand.xMin, 275);
        EXPECT_FLOAT_EQ(level->m_startLine.y, 13);
        EXPECT_TRUE(level->m_groundPlane);
        EXPECT_FLOAT_EQ(level->m_cameraDistance, 6);
        ASSERT_TRUE(level->m_playerVehicle) << log.Text();
        ASSERT_TRUE(level->m_playerVehicle->m_shadowObject);
        ASSERT_TRUE(level->m_playerVehicle->GetCar()) << log.Text();

        // Two simulated seconds: the bike drops from 5 units up and settles
        // on its suspension, upright, where it was put.
        CPVehicleObject& bike = *level->m_playerVehicle;
        float settled = 0;
        for (int frame = 0; frame < 120; ++frame) {
            Frame(bike);
            if (frame == 109)
                settled = bike.GetPosition().z;
        }
        g_frameDelta = 0;
        EXPECT_GT(bike.GetPosition().z, 0.0f) << "the frame stays clear of the road";
        EXPECT_LT(bike.GetPosition().z, 0.5f);
        EXPECT_NEAR(bike.GetPosition().z, settled, 0.005f) << "still moving";
        EXPECT_NEAR(bike.GetPosition().x, 0.0f, 0.5f);
        EXPECT_GT(Vec3Rotate(Vec3(0, 0, 1), bike.GetRotation()).z, 0.99f);

        level->Stop();
        delete level;
        CollectGarbage();
    }
    EXPECT_EQ(log.Text().find("corrupt"), std::string::npos) << log.Text();
}

TEST_F(SampleLevel, FullThrottleRidesUprightOverTheFirstRampAndLandsOnTheWheels)
{
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
    ASSERT_NE(car, nullptr) << log.Text();
    for (int frame = 0; frame < 90; ++frame)
        Frame(bike);

    // Five seconds of full throttle.
    float leastUpOnFlat = 1;
    float highest = 0;
    bool airborneOverRamp = false;
    bool landed = false;
    float upAtLanding = 0;
    for (int frame = 0; frame < 300; ++frame) {
        bike.SetDriveInput(1, 0);
        Frame(bike);
        const Vec3 position = bike.GetPosition();
        const float up = Vec3Rotate(Vec3(0, 0, 1), bike.GetRotation()).z;
        if (position.x < 38)
            leastUpOnFlat = std::min(leastUpOnFlat, up);
        if (position.x > 50)
            highest = std::max(highest, position.z);
        const bool contact = car->m_wheels[0].contact || car->m_wheels[1].contact;
        if (position.x > 54 && !contact)
            airborneOverRamp = true;
        if (airborneOverRamp && !landed && car->m_wheels[0].contact && car->m_wheels[1].contact) {
            landed = true;
            upAtLanding = up;
        }
    }
    EXPECT_GT(leastUpOnFlat, 0.98f) << "upright on the flat road";
    EXPECT_GT(bike.GetPosition().x, 58.0f) << "past the first ramp";
    EXPECT_NEAR(bike.GetPosition().y, 0.0f, 2.0f);
    EXPECT_GT(highest, 2.0f) << "over the ramp's top";
    EXPECT_TRUE(airborneOverRamp);
    EXPECT_TRUE(landed);
    EXPECT_GT(upAtLanding, 0.8f) << "on its wheels";
    EXPECT_GT(Vec3Rotate(Vec3(0, 0, 1), bike.GetRotation()).z, 0.9f);

    // Drawn, the bike lays its shadow on the road triangles under it.
    g_frameCounter = 1;
    bike.Draw(CPRefPtr<CPCamera>(), *render->GetRenderBlock());
    auto* shadow = dynamic_cast<CPRenderObject*>(bike.m_shadowObject->GetRenderObjectReference().Get());
    ASSERT_NE(shadow, nullptr);
    ASSERT_FALSE(shadow->GetVertices().empty());
    for (const Platform::SceneVertex& vertex : shadow->GetVertices())
        EXPECT_NEAR(vertex.position.z, 0.03f, 1e-5f);
    EXPECT_EQ(shadow->GetWorldVertices().size(), shadow->GetVertices().size()) << "what the frame draws";
    // Its footprint is the shadow mesh's box, the bike's 0.8 by 2 metres.
    const Vec3 footprint = bike.m_shadowObject->GetOverallBox().halfExtents;
    EXPECT_NEAR(footprint.x, 0.4f, 1e-5f);
    EXPECT_NEAR(footprint.y, 1.0f, 1e-5f);

    level->Stop();
    delete level;
    CollectGarbage();
}

TEST_F(SampleLevel, LeaningForwardInTheAirOffTheSecondRampFlipsTheBike)
{
    std::vector<std::string> messages;
    SetGameCommandSink([&](const std::string&, const std::string& command, const std::string& params) {
        if (command == "show_message")
            messages.push_back(params);
    });
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
    ASSERT_NE(car, nullptr) << log.Text();
    float boostAtFlip = 0;
    for (int frame = 0; frame < 900 && messages.empty(); ++frame) {
        const bool airborne = !car->m_wheels[0].contact && !car->m_wheels[1].contact;
        // Ahead of the bike's nose goes down: a forward lean.
        bike.SetDriveInput(1, airborne && bike.GetPosition().x > 130 ? -1.0f : 0.0f);
        Frame(bike);
        boostAtFlip = car->m_boostMeter;
    }
    EXPECT_EQ(messages, std::vector<std::string>{"flip!"});
    EXPECT_EQ(boostAtFlip, 100);
    EXPECT_GT(bike.GetPosition().x, 134);

    level->Stop();
    delete level;
    CollectGarbage();
}

TEST_F(SampleLevel, RidingRaisesTheBikesDustFromTheRoadUnderItsWheels)
{
    CPRefPtr<CPParticlesManager> particles(new CPParticlesManager);
    ASSERT_TRUE(particles->Start()) << "the sample's particle tables";
    const CPParticleRenderObject* dust = particles->FindTemplate("pil2");
    ASSERT_NE(dust, nullptr);
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    for (int frame = 0; frame < 90; ++frame)
        Frame(bike);
    EXPECT_EQ(dust->GetParticleCount(), 0u) << "no dust while standing";

    // Two seconds of full throttle along the flat road before the first ramp.
    const float startX = bike.GetPosition().x;
    for (int frame = 0; frame < 120; ++frame) {
        bike.SetDriveInput(1, 0);
        Frame(bike);
    }
    const float endX = bike.GetPosition().x;
    EXPECT_GT(endX - startX, 10.0f);
    // Each wheel puffs about every 0.1 s once it rolls faster than 1.5.
    EXPECT_GT(dust->GetParticleCount(), 20u);
    for (const Particle& puff : dust->GetParticles()) {
        EXPECT_GE(puff.position.x, startX - 2);
        EXPECT_LE(puff.position.x, endX + 2);
        EXPECT_NEAR(puff.position.y, 0.0f, 1.0f);
        EXPECT_NEAR(puff.position.z, 0.0f, 0.3f) << "on the road";
        EXPECT_EQ(puff.velocity, Vec3(0, 0, 0.5f));
    }

    particles->ClearParticles();
    particles->Stop();
    particles.Reset();
    level->Stop();
    delete level;
    CollectGarbage();
}

// The level started and run by the kernel's order of tasks, the throttle held
// from the start posts to the finish band; the run then rides along as the
// ghost of the next load.
TEST_F(SampleLevel, RiddenToTheFinishTheRunIsRecordedAndRidesAlongAsTheGhostNextTime)
{
    std::vector<std::string> sent;
    SetGameCommandSink([&](const std::string& script, const std::string& command, const std::string& params) {
        sent.push_back(script + ":" + command + ":" + params);
    });
    CPKernel kernel;
    const auto pass = [&] {
        g_frameDelta = 1.0f / 60;
        ++g_frameCounter;
        // As the kernel's walk does, a task marked to stop is not updated.
        for (IPTask* task : kernel.RunningTasks())
            if (!task->IsKilled())
                task->Update();
        render->Update();
    };

    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_FALSE(level->m_ghostVehicle) << "no record yet";
    ASSERT_TRUE(level->Start()) << log.Text();
    level->m_raceStarted = true; // the scripts' SetUpdateTime
    CPVehicleObject& bike = *level->m_playerVehicle;
    const CPPerspectiveCamera& view = *level->m_camera->GetViewCamera();

    // The camera follows in each of its modes, a few seconds each.
    float worstChase = 0, worstInCar = 0;
    int frames = 0;
    for (; frames < 60 * 60 && !level->m_finished; ++frames) {
        const std::int32_t mode = frames < 60 ? 0 : (frames / 240) % 3;
        if (mode != level->m_cameraViewMode)
            level->SetCameraMode(mode);
        physics->SetCarControls(&bike, frames < 60 ? 0.0f : 1.0f, 0.0f);
        pass();
        const Vec3 p = bike.GetPosition();
        if (mode == 2) {
            worstInCar = std::max(worstInCar, Vec3Length(view.eye - p));
        } else if (frames % 240 > 60) {
            const CPCamera& camera = *level->m_camera;
            const Vec3 target(p.x + camera.GetLookAhead(), p.y,
                              p.z + level->m_currentHeight - camera.GetHeightOffset());
            worstChase = std::max(worstChase, Vec3Length(view.target - target));
            EXPECT_NEAR(Vec3Length(view.eye - camera.GetTarget()), camera.GetDistance(), 0.5f + camera.GetDistance())
                << "frame " << frames;
        }
    }
    ASSERT_TRUE(level->m_finished) << "at x " << bike.GetPosition().x << " after " << frames << " frames";
    EXPECT_LT(worstChase, 1e-3f);
    EXPECT_LT(worstInCar, 2.0f);
    for (int extra = 0; extra < 30; ++extra) {
        physics->SetCarControls(&bike, 1.0f, 0.0f);
        pass();
    }
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "jeep:game_over:"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "game_interface:show_message:finish!"), 1);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "gamemenu:init_game_interface:"), 1);
    EXPECT_NEAR(store->m_raceClock, level->m_levelTime - 30.0f / 60, 0.05f) << "the race clock stops at the finish";

    // Every third or fourth frame of 1/60 s is recorded (three frames add
    // up to 0.05 give or take a rounding), the bike moving up the course.
    const std::vector<CPGhostFrame> run = level->m_recordedRun;
    ASSERT_GT(run.size(), 100u);
    EXPECT_GE(static_cast<float>(run.size()), level->m_levelTime * 15 - 1);
    EXPECT_LE(static_cast<float>(run.size()), level->m_levelTime * 20 + 1);
    EXPECT_GT(run.back().position.x, 270.0f);
    for (std::size_t i = 1; i < run.size(); ++i)
        EXPECT_GT(run[i].time - run[i - 1].time, 0.05f);
    EXPECT_FALSE(run[10].parts[0].rotation.w == 0 && run[10].parts[0].rotation.z == 0) << "the front wheel's pose";

    // The scripts keep a new best with SetLevelMedalTime: the run, under the model.
    lua_State* lua = luaL_newstate();
    lua_pushcfunction(lua, ScriptApi::SetLevelMedalTime);
    lua_pushinteger(lua, level->m_levelNumber);
    lua_pushnumber(lua, level->m_levelTime);
    lua_pushinteger(lua, 1);
    const bool kept = lua_pcall(lua, 3, 1, 0) == 0 && lua_toboolean(lua, -1);
    lua_close(lua);
    ASSERT_TRUE(kept) << "a new best";
    EXPECT_EQ(store->GetLevelRecord(level->m_levelNumber)->frames.size(), run.size());
    level->Stop();
    delete level;
    CollectGarbage();

    level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_ghostVehicle) << log.Text();
    ASSERT_TRUE(level->Start());
    // Until the run's first frame is due the ghost stands in that frame's
    // pose, in line with the bike at the start, not as its model was loaded.
    const CPGhostFrame& first = run.front();
    CPGameObject& ghost = *level->m_ghostVehicle;
    int waiting = 0;
    for (; waiting < 60 && level->m_levelTime + 1.0f / 60 < first.time; ++waiting) {
        pass();
        SCOPED_TRACE("level time " + std::to_string(level->m_levelTime));
        EXPECT_LT(Vec3Length(ghost.GetPosition() - (first.position - Vec3(0, 1, 0))), 1e-4f);
        EXPECT_GT(std::fabs(QuaternionDot(ghost.GetRotation(), first.rotation)), 1 - 1e-6f);
        // The sample bike's wheels and body parts (it has no rider parts).
        static const char* const parts[4] = {"w0", "w2", "back", "front"};
        for (int i = 0; i < 4; ++i) {
            const CPRefPtr<CPGameObject> child = ghost.FindChild(parts[i]);
            ASSERT_TRUE(child) << parts[i];
            EXPECT_LT(Vec3Length(child->GetPosition() - first.parts[i].position), 1e-4f) << parts[i];
            EXPECT_GT(std::fabs(QuaternionDot(child->GetRotation(), first.parts[i].rotation)), 1 - 1e-6f) << parts[i];
        }
    }
    EXPECT_GE(waiting, 2) << "frames before the first is due";
    for (int frame = waiting; frame < 240; ++frame)
        pass();
    // The ghost is where the run was at this level time, one lower in y.
    const float L = level->m_levelTime;
    auto next = std::find_if(run.begin(), run.end(), [L](const CPGhostFrame& f) { return f.time >= L; });
    ASSERT_NE(next, run.end());
    ASSERT_NE(next, run.begin());
    const CPGhostFrame& p = *(next - 1);
    const float t = (L - p.time) / (next->time - p.time);
    const Vec3 expected = p.position + (next->position - p.position) * t - Vec3(0, 1, 0);
    EXPECT_LT(Vec3Length(level->m_ghostVehicle->GetPosition() - expected), 1e-3f);
    EXPECT_GT(level->m_ghostVehicle->GetPosition().x, level->m_playerVehicle->GetPosition().x + 5)
        << "the ghost rode on, the bike idled";
    level->Stop();
    delete level;
    CollectGarbage();
}

// The bike's gun on the sample level: the set-up's "mgun", its record from
// the sample items and its flares from the bike's mesh; the trigger held for
// a second at 60 frames a second fires eight tracers ahead.
TEST_F(SampleLevel, TheBikesGunHeldForASecondFiresEightTracersAhead)
{
    store->Load();
    ASSERT_NE(store->FindItem(ItemKind::Weapon, "mgun"), nullptr) << log.Text();
    store->m_committedSetup.weapons[0] = "mgun";
    CPRefPtr<CPWeaponsSystem> weapons(new CPWeaponsSystem);
    ASSERT_TRUE(weapons->Start()) << log.Text();
    std::vector<std::string> sent;
    SetGameCommandSink([&](const std::string& script, const std::string& command, const std::string&) {
        sent.push_back(script + ":" + command);
    });
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    CPVehicleObject& bike = *level->m_playerVehicle;
    for (int frame = 0; frame < 60; ++frame)
        Frame(bike);
    bike.m_selectedWeapon = 0;
    bike.SelectWeapon();
    ASSERT_TRUE(bike.m_weaponObject) << "the bike's mesh carries the gun";
    EXPECT_EQ(bike.m_weaponKind, 0);
    for (const CPRefPtr<CPGameObject>& flare : bike.m_muzzleFlares)
        EXPECT_TRUE(flare);
    bike.m_triggerHeld = true;
    const float ammunition = bike.m_ammunition[0];
    std::size_t mostLive = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Frame(bike);
        bike.UpdateFire(bike.GetPosition() + Vec3(50, 0, 0), CPRefPtr<CPGameObject>());
        weapons->Update();
        mostLive = std::max(mostLive, weapons->GetLiveShots().size());
        for (const CPRefPtr<CPShot>& shot : weapons->GetLiveShots())
            EXPECT_EQ(shot->GetPrototypeName(), "trasser11");
    }
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "gamemenu:update_game_interface"), 8);
    EXPECT_NEAR(bike.m_ammunition[0], ammunition - 8 * 0.01f, 1e-4f) << "eight shots' cost";
    EXPECT_GE(mostLive, 1u);
    EXPECT_FALSE(bike.m_outOfAmmunition);

    weapons->ClearShots();
    weapons->Stop();
    weapons.Reset();
    level->Stop();
    delete level;
    CollectGarbage();
}

// Obstacles of the bonus list on the real physics: a spinner turns the bike
// about z; a sphere throws a second-team rider up and away, a first-team one
// not at all.
TEST_F(SampleLevel, ASpinnerTurnsTheBikeAndASphereThrowsOnlyTheSecondTeamUp)
{
    struct Case {
        const char* child;
        std::int32_t sides;
    };
    for (const Case& c : {Case{"v_bii", kSidePlayer | kSideFirstTeam}, Case{"sphera", kSidePlayer | kSideSecondTeam},
                          Case{"sphera", kSidePlayer | kSideFirstTeam}}) {
        auto* level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        CPVehicleObject& bike = *level->m_playerVehicle;
        for (int frame = 0; frame < 60; ++frame)
            Frame(bike);
        level->m_raceStarted = true;
        bike.m_sideFlags = c.sides;
        CPRefPtr<CPGameObject> obstacle(new CPGameObject("obstacle"));
        CPRefPtr<CPGameObject> part(new CPGameObject(c.child));
        part->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 1)));
        obstacle->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 1)));
        obstacle->AttachChild(part);
        obstacle->SetPosition(bike.GetPosition() - Vec3(0.5f, 0, 0));
        obstacle->UpdateTransforms();
        store->m_levelBonuses.push_back({obstacle, 0});
        Platform::PhysicsBody* body = bike.GetCar()->GetBody();
        ASSERT_NE(body, nullptr);
        Frame(bike);
        const Vec3 spin = body->GetAngularVelocity();
        const Vec3 velocity = body->GetVelocity();
        if (std::string(c.child) == "v_bii") {
            EXPECT_GT(std::fabs(spin.z), 1.0f) << "spun about z";
            EXPECT_GT(velocity.z, 0.0f);
        } else if (c.sides & kSideSecondTeam) {
            EXPECT_GT(velocity.z, 1.0f) << "thrown up";
        } else {
            EXPECT_LT(std::fabs(velocity.z), 0.5f) << "the first team rides through";
        }
        EXPECT_EQ(store->m_levelBonuses.size(), 1u) << "obstacles stay";
        store->m_levelBonuses.clear();
        level->Stop();
        delete level;
        CollectGarbage();
    }
}
