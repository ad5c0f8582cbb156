// The sample motorbike on the first level, thrown by blasts as the shots
// throw it: every frame of the flight and the landing its wheels are drawn
// on the frame, at their mounts and within the suspension's travel, and held
// there by the fork and the swing arm. Leaned back at a standstill and let
// go, it comes back onto its wheels, nothing of it left in the road; tumbled
// over by a volley, it comes to rest.
#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/PCar.h"
#include "Physics/PPhysics.h"
#include "Platform/Physics.h"
#include "Render/PRenderObject.h"
#include "support/SampleLevelFixture.h"
#include "support/SunkParts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

namespace {

constexpr float kFrameDelta = 1.0f / 60;
constexpr float kDegrees = 57.29578f;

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

    // One frame in the game's order: shots, physics, the level, the drawing
    // (left out where a test watches only the bodies).
    void Frame(bool drawn = true)
    {
        g_frameDelta = kFrameDelta;
        ++g_frameCounter;
        weapons->Update();
        physics->Update();
        level->Update();
        if (drawn)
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

// A volley of blasts beside or under the bike: how many, and where from the
// bike's position.
struct Volley {
    Vec3 offset;
    int blasts;
};

void PrintTo(const Volley& volley, std::ostream* out)
{
    *out << volley.blasts << " blasts at (" << volley.offset.x << ", " << volley.offset.y << ", " << volley.offset.z
         << ")";
}

// A volley tumbles the bike over the road: nothing of it goes more than 15 cm
// into the road while it falls and rolls, nor more than 5 cm once it lies on
// the road. Then it comes to rest: from 15 s of simulated time after the
// volley on, up to 40 s, its tilt varies by less than 10 degrees within any
// one second.
class Tumble : public WheelThrow, public ::testing::WithParamInterface<Volley> {};

TEST_P(Tumble, NothingOfTheBikeStaysInTheRoadAndItComesToRest)
{
    if (!Ready() || !Settle())
        return;
    CPVehicleObject& bike = *m_bike;
    CPCar* car = m_car;
    Platform::PhysicsBody* body = m_body;
    const Vec3 at = bike.GetPosition();
    for (int n = 0; n < GetParam().blasts; ++n)
        weapons->Spawn("rocket_exp2", at + GetParam().offset, Vec3(0, 0, 1), -1.0f, {}, 0);
    const auto sunk = [&] {
        return std::max(
            {BoxSunk(bike, *body), DrawnSunk(*car->m_wheels[0].object), DrawnSunk(*car->m_wheels[1].object)});
    };
    const auto tilt = [&] { return ClampedAcos(Vec3Rotate(Vec3(0, 0, 1), body->GetRotation()).z) * kDegrees; };
    const int perSecond = static_cast<int>(std::lround(1 / (kFrameDelta * kPhysicsTimeRate)));

    const int fall = 420;
    float steepest = 0;
    for (int n = 0; n < fall; ++n) {
        Frame();
        steepest = std::max(steepest, tilt());
        ASSERT_LE(sunk(), 0.15f) << "frame " << n << " of the fall";
    }
    EXPECT_GT(steepest, 60.0f) << "the blasts turned the bike over";

    // Seven seconds on, it lies where it came down.
    const int drawnUntil = fall + 60;
    for (int n = fall; n < drawnUntil; ++n) {
        Frame();
        ASSERT_LE(sunk(), 0.05f) << "frame " << n << " on the road";
    }
    // Only its tilt is watched from here on, the frames not drawn.
    const int still = 15 * perSecond;
    std::vector<float> tilts;
    for (int n = drawnUntil; n < 40 * perSecond; ++n) {
        Frame(false);
        if (n >= still)
            tilts.push_back(tilt());
    }
    float widest = 0, low = 0, high = 0;
    std::size_t widestAt = 0;
    for (std::size_t first = 0; first + perSecond <= tilts.size(); ++first) {
        const auto second = std::minmax_element(tilts.begin() + first, tilts.begin() + first + perSecond);
        if (*second.second - *second.first > widest) {
            widest = *second.second - *second.first;
            low = *second.first;
            high = *second.second;
            widestAt = first;
        }
    }
    EXPECT_LT(widest, 10.0f) << "the tilt swings from " << low << " to " << high << " degrees in the second from "
                             << static_cast<float>(still + widestAt) / perSecond << " s";
    // Still on the flat ground the road's shoulders give.
    EXPECT_LT(std::fabs(bike.GetPosition().y), 18.0f);
    EXPECT_GT(bike.GetPosition().x, -18.0f);
}

INSTANTIATE_TEST_SUITE_P(Blasts, Tumble,
                         ::testing::Values(Volley{Vec3(0.1f, 0.3f, -0.4f), 13}, Volley{Vec3(0.4f, 0.0f, -0.4f), 12},
                                           Volley{Vec3(0.3f, -0.5f, -0.4f), 14}, Volley{Vec3(0.0f, -0.7f, -0.3f), 16},
                                           Volley{Vec3(-0.3f, -0.4f, -0.4f), 14}));

} // namespace
