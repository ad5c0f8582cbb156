#include "AIFixture.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/AI_Task.h"
#include "Game/AI_Vehicle.h"
#include "Game/LevelPhysics.h"
#include "Game/PEnemyCombat.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PCar.h"
#include "Physics/PPhysics.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "support/FakeClock.h"
#include "support/SampleLevelFixture.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

// The sample game's first level from the assembled game folder, on the
// headless renderer and the real physics world, with the AI task added.
class SamplePlay : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (Ready())
            task = new AI_Task;
    }

    void TearDown() override
    {
        g_runningTime = 0;
        task.Reset();
        SampleLevelFixture::TearDown();
    }

    CPRefPtr<AI_Task> task;
};

TEST_F(SamplePlay, AControllerFedFromTheMotorbikeRidesItOverTheFirstRampUpright)
{
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
    ASSERT_NE(car, nullptr) << log.Text();

    // A ring along the road and back well beside it, in all three slots.
    CPRefPtr<TrackLine> ring = TrackLine::FromPoints(StraightRingPoints(-50, 400));
    for (CPRefPtr<TrackLine>& slot : level->m_trackLines)
        slot = ring;
    AI_Vehicle* driver = task->GetVehicle(0);
    ASSERT_NE(driver, nullptr);
    driver->SetCar(CPRefPtr<CPVehicleObject>(&bike));
    for (int slot = 0; slot < 3; ++slot)
        task->SetVehicleLine(0, slot, SegmentAt(*ring, -50, 0));
    // Past its warm-up (tested on its own): the controller drives from the
    // first update.
    driver->m_warmUpTime = 5;

    // The task runs before the vehicle's update and the physics step, fed
    // from the bike: its speed, place and heading in the ground plane (the
    // bike's forward is its local -y).
    auto frame = [&](bool drive) {
        g_frameDelta = 1.0f / 60;
        g_runningTime += 1.0 / 60;
        ++g_frameCounter;
        for (int n = 0; n < 5; ++n) {
            if (AI_Vehicle* other = task->GetVehicle(n); other && other->GetCar()) {
                const Vec3 forward = Vec3Rotate(Vec3(0, -1, 0), other->GetCar()->GetRotation());
                other->m_forward = Vec3Normalize(Vec3(forward.x, forward.y, 0));
                other->m_position = other->GetCar()->GetPosition();
                other->m_speed = car->GetSpeed();
            }
        }
        if (drive)
            task->Update();
        bike.Update();
        physics->Update();
    };

    // The bike drops onto the road and settles before the controller takes
    // over, as at a level's start.
    for (int n = 0; n < 90; ++n)
        frame(false);
    // The controller's clock and stuck check start at the hand-over.
    driver->m_lastUpdateTime = static_cast<float>(g_runningTime);
    driver->m_stuckCheckPosition = bike.GetPosition();
    // Until the bike has left the ramp (x 40 to 55) behind.
    float leastUp = 1;
    float highest = 0;
    for (int n = 0; n < 330 && bike.GetPosition().x < 55.5f; ++n) {
        frame(true);
        leastUp = std::min(leastUp, Vec3Rotate(Vec3(0, 0, 1), bike.GetRotation()).z);
        highest = std::max(highest, bike.GetPosition().z);
    }
    EXPECT_GT(bike.GetPosition().x, 55.5f) << "past the first ramp";
    EXPECT_GT(highest, 2.0f) << "over its top";
    EXPECT_NEAR(bike.GetPosition().y, 0.0f, 1.0f) << "on the road";
    EXPECT_GT(leastUp, 0.95f) << "upright all the way";
    EXPECT_EQ(bike.m_throttle, 1.0f) << "full throttle on a straight line";
    EXPECT_EQ(bike.m_steering, 0.0f);
    EXPECT_EQ(driver->m_mainSegment->start.y, 0.0f) << "found on the road's leg of the ring";
    EXPECT_EQ(driver->m_mainSegment->start.x, 50.0f);
    EXPECT_FALSE(driver->m_reversing);

    level->Stop();
    EXPECT_TRUE(task->GetFirstList().empty()) << "the level stop empties the lists";
    delete level;
    ring.Reset();
    CollectGarbage();
}

TEST_F(SamplePlay, AMeleeSwingKnocksTheMotorbikeAlongTheTurnedPush)
{
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    ASSERT_NE(bike.GetCar(), nullptr);
    Platform::PhysicsBody* body = bike.GetCar()->GetBody();
    ASSERT_NE(body, nullptr);
    auto frame = [&] {
        g_frameDelta = 1.0f / 60;
        ++g_frameCounter;
        bike.Update();
        physics->Update();
    };
    for (int n = 0; n < 90; ++n)
        frame();
    // The sample bike has no hit boxes: the rider gets one that the swing's
    // ray, at height 1.5, passes through.
    bike.GetBoxList().emplace_back(Vec3(0, 0, 1.2f), Vec3(0.6f, 0.6f, 0.6f));
    bike.m_transformDirty = true;
    bike.UpdateTransforms();

    // A character beside the bike facing 45 degrees right of the model's +y,
    // so that the push (0, 1, 0) turns onto (1, 1, 0) / sqrt 2.
    const Vec3 at = bike.GetPosition() + Vec3(-1.8f, -1.8f, 0);
    CPRefPtr<CPGameObject> character(new CPGameObject("brute"));
    character->SetPosition(Vec3(at.x, at.y, 0));
    CPEnemyCombat combat(character);
    combat.m_frame.SetOrigin(at.x, at.y, 0);
    combat.m_frame.SetYAxis(0.70710678f, 0.70710678f, 0);
    combat.m_melee[0] = {5, Vec3(0, 2.4f, 0.6f), Vec3(0, 1, 0), 400, 10};
    combat.PlayAnimation("melee1", true, true, 5);

    const Vec3 before = body->GetVelocity();
    character->UpdateCharacter();
    frame();
    const Vec3 change = body->GetVelocity() - before;
    EXPECT_GT(change.x, 1.0f) << "knocked";
    EXPECT_NEAR(change.y / change.x, 1.0f, 0.2f) << "along the turned push";

    level->Stop();
    delete level;
    CollectGarbage();
}
