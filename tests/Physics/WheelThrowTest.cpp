// The sample motorbike on the first level, thrown by blasts as the shots
// throw it: every frame of the flight and the landing its wheels are drawn
// on the frame, at their mounts and within the suspension's travel, and held
// there by the fork and the swing arm. Leaned back at a standstill and let
// go, it comes back onto its wheels, nothing of it left in the road.
#include "Core/PGlobalTimer.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/PCar.h"
#include "Platform/Physics.h"
#include "Render/PRenderObject.h"
#include "support/SampleLevelFixture.h"
#include "support/SunkParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

class WheelThrow : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (!Ready())
            return;
        StartShotServices();
        level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        ASSERT_TRUE(level->Start()) << log.Text();
    }

    void TearDown() override
    {
        StopShotServices();
        if (CPLevel* current = CPLevel::GetInstance()) {
            current->Stop();
            delete current;
        }
        SampleLevelFixture::TearDown();
    }

    // One frame in the game's order: shots, physics, the level, the drawing.
    void Frame()
    {
        g_frameDelta = 1.0f / 60;
        ++g_frameCounter;
        weapons->Update();
        physics->Update();
        level->Update();
        render->Update();
    }

    // The player's bike, dropped onto the road and settled there; false,
    // with a failure, when the level has none that rides.
    bool Settle()
    {
        m_bike = level->m_playerVehicle.Get();
        m_car = m_bike ? dynamic_cast<CPCar*>(m_bike->m_car.Get()) : nullptr;
        m_body = m_car ? m_car->GetBody() : nullptr;
        EXPECT_NE(m_body, nullptr) << log.Text();
        if (!m_body)
            return false;
        for (int n = 0; n < 90; ++n)
            Frame();
        return true;
    }

    CPLevel* level = nullptr;
    CPVehicleObject* m_bike = nullptr;
    CPCar* m_car = nullptr;
    Platform::PhysicsBody* m_body = nullptr;
};

TEST_F(WheelThrow, TheWheelsStayOnThroughABlast)
{
    if (!Ready() || !Settle())
        return;
    CPVehicleObject& bike = *m_bike;
    CPCar* car = m_car;
    Platform::PhysicsBody* body = m_body;
    const float ground = body->GetPosition().z;

    // A volley of blasts under the bike's rear throws it up turning, through
    // the blasts' own impulses.
    const Vec3 at = bike.GetPosition();
    for (int n = 0; n < 20; ++n)
        weapons->Spawn("rocket_exp2", at + Vec3(0.1f, 0.3f, -0.4f), Vec3(0, 0, 1), -1.0f, {}, 0);

    struct Wheel {
        CPRefPtr<CPGameObject> object;
        Vec4 mount;
        float bound;
    };
    const Wheel wheels[2] = {{car->m_wheels[0].object, car->m_wheels[0].mountPoint, car->m_frontBound},
                             {car->m_wheels[1].object, car->m_wheels[1].mountPoint, car->m_rearBound}};
    const float lowest = car->m_wheelRadius - car->m_sensorLength;
    // The fork and the swing arm the suspension moves: how far the fork's
    // legs reach down from its crown, and the arm back from its pivot, as the
    // bike's mesh draws them.
    const CPRefPtr<CPGameObject> fork = bike.FindChild("front");
    const CPRefPtr<CPGameObject> arm = bike.FindChild("back");
    ASSERT_TRUE(fork && arm) << "the bike has no fork or no swing arm";
    const auto drawnOf = [](const CPRefPtr<CPGameObject>& part) {
        return dynamic_cast<CPRenderObject*>(part->GetRenderObjectReference().Get());
    };
    ASSERT_TRUE(drawnOf(fork) && drawnOf(arm));
    float legsEnd = 0, armEnd = 0;
    for (const Platform::SceneVertex& vertex : drawnOf(fork)->GetVertices())
        legsEnd = std::min(legsEnd, vertex.position.z);
    for (const Platform::SceneVertex& vertex : drawnOf(arm)->GetVertices())
        armEnd = std::max(armEnd, vertex.position.y);
    const auto drawnIn = [&](const CPRefPtr<CPGameObject>& part, const Vec3& point) {
        Matrix4 inverse;
        MatrixInverse(inverse, drawnOf(part)->GetWorldMatrix());
        return Vec3TransformCoord(point, inverse);
    };
    float highest = ground;
    for (int n = 0; n < 240; ++n) {
        Frame();
        highest = std::max(highest, body->GetPosition().z);
        Matrix4 inverse;
        MatrixInverse(inverse, bike.GetWorldMatrix());
        for (int w = 0; w < 2; ++w) {
            const CPRenderObject* drawn = drawnOf(wheels[w].object);
            ASSERT_NE(drawn, nullptr);
            // What the renderer draws the wheel with, in the frame's axes.
            const Matrix4& world = drawn->GetWorldMatrix();
            const Vec3 axle(world.m[3][0], world.m[3][1], world.m[3][2]);
            const Vec3 centre = Vec3TransformCoord(axle, inverse);
            EXPECT_NEAR(centre.x, wheels[w].mount.x, 0.02f) << "wheel " << w << " frame " << n;
            EXPECT_NEAR(centre.y, wheels[w].mount.y, 0.02f) << "wheel " << w << " frame " << n;
            EXPECT_GE(centre.z, lowest - 0.02f) << "wheel " << w << " frame " << n;
            EXPECT_LE(centre.z, wheels[w].bound + 0.02f) << "wheel " << w << " frame " << n;
            // Held: the front axle between the fork's legs, the rear one at
            // the arm's end.
            if (w == 0) {
                const Vec3 inFork = drawnIn(fork, axle);
                EXPECT_LE(std::fabs(inFork.y), 0.15f) << "frame " << n;
                EXPECT_GE(inFork.z, legsEnd - 0.05f) << "the legs fall short, frame " << n;
                EXPECT_LE(inFork.z, -0.2f) << "frame " << n;
            } else {
                const Vec3 inArm = drawnIn(arm, axle);
                EXPECT_LE(Vec3Length(inArm - Vec3(0, armEnd, 0)), 0.1f) << "frame " << n;
            }
            if (HasFailure())
                return;
        }
    }
    EXPECT_GT(highest, ground + 0.5f) << "the blasts threw the bike";
}

TEST_F(WheelThrow, ALeanLetGoAtAStandstillBringsTheBikeBackOntoItsWheels)
{
    if (!Ready() || !Settle())
        return;
    CPVehicleObject& bike = *m_bike;
    CPCar* car = m_car;
    Platform::PhysicsBody* body = m_body;
    // Lean back as the rider's key does (the script's SetCarParams), half a
    // second and more: the front rises and the tail goes down to the road.
    bike.SetDriveInput(0, 1);
    float steepest = 1;
    for (int n = 0; n < 39; ++n) {
        Frame();
        steepest = std::min(steepest, Vec3Rotate(Vec3(0, 0, 1), body->GetRotation()).z);
    }
    EXPECT_LT(steepest, 0.7f) << "the lean lifted the front";
    bike.SetDriveInput(0, 0);
    // Let go, the bike drops back onto its wheels within three seconds and
    // stands there.
    for (int n = 0; n < 180; ++n)
        Frame();
    for (int n = 0; n < 60; ++n) {
        Frame();
        EXPECT_GT(Vec3Rotate(Vec3(0, 0, 1), body->GetRotation()).z, 0.95f) << "upright, frame " << n;
        EXPECT_LE(BoxSunk(bike, *body), 0.05f) << "frame " << n;
        EXPECT_LE(DrawnSunk(*car->m_wheels[0].object), 0.05f) << "front wheel, frame " << n;
        EXPECT_LE(DrawnSunk(*car->m_wheels[1].object), 0.05f) << "rear wheel, frame " << n;
        if (HasFailure())
            return;
    }
}

// A volley of blasts beside or under the bike tumbles it over the road:
// nothing of it goes more than 15 cm into the road while it falls and
// rolls, nor more than 5 cm once it lies still.
class Tumble : public WheelThrow, public ::testing::WithParamInterface<Vec3> {};

TEST_P(Tumble, NothingOfTheBikeStaysInTheRoad)
{
    if (!Ready() || !Settle())
        return;
    CPVehicleObject& bike = *m_bike;
    CPCar* car = m_car;
    Platform::PhysicsBody* body = m_body;
    const Vec3 at = bike.GetPosition();
    for (int n = 0; n < 10; ++n)
        weapons->Spawn("rocket_exp2", at + GetParam(), Vec3(0, 0, 1), -1.0f, {}, 0);
    const auto sunk = [&] {
        return std::max(
            {BoxSunk(bike, *body), DrawnSunk(*car->m_wheels[0].object), DrawnSunk(*car->m_wheels[1].object)});
    };
    float steepest = 1;
    for (int n = 0; n < 420; ++n) {
        Frame();
        steepest = std::min(steepest, Vec3Rotate(Vec3(0, 0, 1), body->GetRotation()).z);
        ASSERT_LE(sunk(), 0.15f) << "frame " << n << " of the fall";
    }
    EXPECT_LT(steepest, 0.5f) << "the blasts turned the bike over";
    // Seven seconds on, it lies where it came down.
    for (int n = 0; n < 60; ++n) {
        Frame();
        ASSERT_LE(sunk(), 0.05f) << "frame " << n << " on the road";
    }
    // Still on the flat ground the road's shoulders give.
    EXPECT_LT(std::fabs(bike.GetPosition().y), 18.0f);
    EXPECT_GT(bike.GetPosition().x, -18.0f);
}

INSTANTIATE_TEST_SUITE_P(Blasts, Tumble,
                         ::testing::Values(Vec3(0.1f, 0.3f, -0.4f), Vec3(0.4f, 0.0f, -0.4f), Vec3(0.3f, -0.5f, -0.4f),
                                           Vec3(0.0f, -0.7f, -0.3f), Vec3(-0.3f, -0.4f, -0.4f)));

} // namespace
