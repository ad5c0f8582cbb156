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
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "Render/PRenderObject.h"
#include "support/SampleLevelFixture.h"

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

    // How far below the road (flat at 0 by the start) the lowest drawn point
    // of the part lies; 0 when it is above.
    static float Sunk(CPGameObject& part)
    {
        auto* drawn = dynamic_cast<CPRenderObject*>(part.GetRenderObjectReference().Get());
        float lowest = 0;
        if (drawn)
            for (const Platform::SceneVertex& vertex : drawn->GetVertices())
                lowest = std::min(lowest, Vec3TransformCoord(vertex.position, drawn->GetWorldMatrix()).z);
        return -lowest;
    }

    // The same for the corners of the body's boxes.
    static float BoxSunk(const CPGameObject& object, Platform::PhysicsBody& body)
    {
        float lowest = 0;
        const Matrix4 transform = body.GetTransform();
        for (const GeometryRecord& record : PhysicDataOf(&object)->m_geometries) {
            // The body's box is the record's with its second and third extents exchanged.
            const Vec3 half(record.size.x * 0.5f, record.size.z * 0.5f, record.size.y * 0.5f);
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 local(record.position.x + (corner & 1 ? half.x : -half.x),
                                 record.position.y + (corner & 2 ? half.y : -half.y),
                                 record.position.z + (corner & 4 ? half.z : -half.z));
                lowest = std::min(lowest, Vec3TransformCoord(local, transform).z);
            }
        }
        return -lowest;
    }

    CPLevel* level = nullptr;
};

TEST_F(WheelThrow, TheWheelsStayOnThroughABlast)
{
    if (!Ready())
        return;
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
    ASSERT_NE(car, nullptr) << log.Text();
    Platform::PhysicsBody* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    // The bike drops onto the road and settles.
    for (int n = 0; n < 90; ++n)
        Frame();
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
    if (!Ready())
        return;
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
    ASSERT_NE(car, nullptr) << log.Text();
    Platform::PhysicsBody* body = car->GetBody();
    ASSERT_NE(body, nullptr);
    for (int n = 0; n < 90; ++n)
        Frame();
    // Lean back as the rider's key does (the script's SetCarParams), half a
    // second and more: the front rises and the tail goes down to the road.
    bike.SetDriveInput(0, 1);
    float steepest = 1;
    for (int n = 0; n < 45; ++n) {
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
        EXPECT_LE(Sunk(*car->m_wheels[0].object), 0.05f) << "front wheel, frame " << n;
        EXPECT_LE(Sunk(*car->m_wheels[1].object), 0.05f) << "rear wheel, frame " << n;
        if (HasFailure())
            return;
    }
}

} // namespace
