#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PCar.h"
#include "Physics/PPhysics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/FakeClock.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The sample game's first level from the assembled game folder, on the
// headless renderer and the real physics world.
class SampleLevel : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
        if (!folder)
            GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
        working = std::make_unique<ScopedWorkingFolder>(folder);
        RestoreDefaultSettings();
        ASSERT_EQ(MountArchives(), S_OK);
        library = std::make_unique<CPMaterialLibrary>();
        render = new CPRender;
        ASSERT_TRUE(render->Start());
        loader = std::make_unique<CPObjectLoader>();
        physics = new CPPhysics;
        InstallLevelPhysics();
        objectPhysics = std::make_unique<ScopedObjectPhysics>();
        store = std::make_unique<CPGameData>();
        store->SetPlayerName("motorbike");
    }

    void TearDown() override
    {
        g_frameDelta = 0;
        SetGameCommandSink({});
        if (!working)
            return;
        SetLevelPhysics(nullptr);
        store.reset();
        physics.Reset();
        loader.reset();
        if (render)
            render->Stop();
        render.Reset();
        library.reset();
        CollectGarbage();
        UnmountArchives();
        RestoreDefaultSettings();
        objectPhysics.reset();
        working.reset();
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

    std::unique_ptr<ScopedWorkingFolder> working;
    FakeClock clock;
    LogCapture log;
    std::unique_ptr<CPMaterialLibrary> library;
    CPRefPtr<CPRender> render;
    std::unique_ptr<CPObjectLoader> loader;
    CPRefPtr<CPPhysics> physics;
    std::unique_ptr<CPGameData> store;
    std::unique_ptr<ScopedObjectPhysics> objectPhysics;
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
        EXPECT_EQ(level->m_dormantDynamic.size(), 5u); // the crates, the barrel and the chimney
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
