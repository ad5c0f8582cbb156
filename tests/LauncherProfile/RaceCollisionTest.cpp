#include "RaceHarness.h"

#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/PRaceCar.h"

#include <cstdint>
#include <limits>

namespace {

float Deformation(const CPRaceVehicleObject& car)
{
    float sum = 0;
    for (const DeformZone& zone : car.m_deformZones.zones)
        sum += zone.deformation;
    return sum;
}

Platform::PhysicsBody* BodyOf(const CPRefPtr<CPRaceVehicleObject>& car)
{
    return static_cast<CPRaceCar*>(car->m_car.Get())->GetBody();
}

// A point just outside the body, beyond its first deformation zone.
Vec3 OutsideFirstZone(const CPRaceVehicleObject& car)
{
    const Vec3 zone = Vec3TransformCoord(car.m_deformZones.zones.front().box.centre, car.GetWorldMatrix());
    return zone + (zone - car.GetPosition()) * 0.4f;
}

// A contact of the car with what lies under it, as the world reports it.
Platform::PhysicsCollisionInfo NoseContact(const CPRefPtr<CPRaceVehicleObject>& car, float speed, const Vec3& normal)
{
    Platform::PhysicsCollisionInfo info;
    info.bodyA = BodyOf(car);
    info.materialIdA = CPRacePhysics::kCarMaterial;
    info.materialIdB = CPRacePhysics::kTerrainMaterial;
    info.worldContactPointA = OutsideFirstZone(*car);
    info.relativeVelocity = Vec3(0, 0, -speed);
    info.collisionNormal = normal;
    return info;
}

// Two cars side by side touching at their first deformation zones.
Platform::PhysicsCollisionInfo SideContact(const CPRefPtr<CPRaceVehicleObject>& a,
                                           const CPRefPtr<CPRaceVehicleObject>& b)
{
    Platform::PhysicsCollisionInfo info;
    info.bodyA = BodyOf(a);
    info.bodyB = BodyOf(b);
    info.materialIdA = info.materialIdB = CPRacePhysics::kCarMaterial;
    info.worldContactPointA = OutsideFirstZone(*a);
    info.worldContactPointB = OutsideFirstZone(*b);
    info.relativeVelocity = Vec3(0, 0.5f, 0);
    info.collisionNormal = Vec3(1, 0, 0);
    return info;
}

void NextFrame()
{
    g_frameDelta = 1.0f / 60.0f;
    ++g_frameCounter;
}

} // namespace

TEST(RaceCollision, TerrainContactsDentAndThrowSparksAndOnlySlopesMarkTheCar)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        CPRefPtr<CPRaceVehicleObject> car = race.AddCar(Vec3(0, 0, 1), true);
        ASSERT_TRUE(car);
        ASSERT_FALSE(car->m_deformZones.zones.empty());
        g_psystems = 25;
        NextFrame();
        // Speed 10 dents by 0.08 and throws one spark; flat ground is no collision.
        race.Physics().OnCollision(NoseContact(car, 10, Vec3(0, 0, 1)));
        EXPECT_FLOAT_EQ(Deformation(*car), 0.08f);
        EXPECT_EQ(RaceParticleCount(), 1);
        EXPECT_FALSE(car->m_collided);
        // Speed 1.25 (strength 0.01) dents nothing and throws nothing.
        race.Physics().OnCollision(NoseContact(car, 1.25f, Vec3(0, 0, 1)));
        EXPECT_FLOAT_EQ(Deformation(*car), 0.08f);
        EXPECT_EQ(RaceParticleCount(), 1);
        // A slope marks the car.
        race.Physics().OnCollision(NoseContact(car, 1.0f, Vec3(0.3f, 0, 0.95f)));
        EXPECT_TRUE(car->m_collided);
        // A wild relative speed still throws a bounded count of sparks.
        race.Physics().OnCollision(NoseContact(car, 1e30f, Vec3(0, 0, 1)));
        EXPECT_LE(RaceParticleCount(), kRaceParticleLimit);
        g_frameDelta = 0;
    });
}

TEST(RaceCollision, CarsDentEachContactButSparkOnceUntilThePauseHasPassed)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        CPRefPtr<CPRaceVehicleObject> a = race.AddCar(Vec3(-3, 0, 1), true);
        CPRefPtr<CPRaceVehicleObject> b = race.AddCar(Vec3(3, 0, 1), false);
        ASSERT_TRUE(a && b);
        ASSERT_FALSE(a->m_deformZones.zones.empty());
        g_psystems = 1;
        const Platform::PhysicsCollisionInfo info = SideContact(a, b);
        // The first sparks come once the pause has passed since the start.
        int frames = 0;
        while (RaceParticleCount() == 0 && frames < 10) {
            NextFrame();
            race.Physics().OnCollision(info);
            ++frames;
        }
        ASSERT_EQ(RaceParticleCount(), 1);
        EXPECT_TRUE(a->m_collided && b->m_collided);
        const float dentA = Deformation(*a), dentB = Deformation(*b);
        EXPECT_GT(dentA, 0.0f);
        EXPECT_GT(dentB, 0.0f);
        // A second step of the same frame dents both again, without sparks.
        race.Physics().OnCollision(info);
        EXPECT_GT(Deformation(*a), dentA);
        EXPECT_GT(Deformation(*b), dentB);
        EXPECT_EQ(RaceParticleCount(), 1);
        // 1/60 and 2/60 s later: still within 0.038 s; 3/60 s: past it.
        for (int frame = 1; frame <= 3; ++frame) {
            NextFrame();
            race.Physics().OnCollision(info);
            EXPECT_EQ(RaceParticleCount(), frame < 3 ? 1 : 2) << "frame " << frame;
        }
        g_frameDelta = 0;
    });
}

// A "psystems" setting near 2^31 throws no more sparks between cars than the
// race holds, as on the ground: a second burst on top of the first would
// otherwise add past the int range.
TEST(RaceCollision, ASettingNear2To31ThrowsABoundedCountOfSparksBetweenCars)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        CPRefPtr<CPRaceVehicleObject> a = race.AddCar(Vec3(-3, 0, 1), true);
        CPRefPtr<CPRaceVehicleObject> b = race.AddCar(Vec3(3, 0, 1), false);
        ASSERT_TRUE(a && b);
        g_psystems = std::numeric_limits<std::int32_t>::max();
        const Platform::PhysicsCollisionInfo info = SideContact(a, b);
        // Bursts a pause apart: the first fills the race's sparks, the next adds none.
        for (int frame = 0; frame < 12; ++frame) {
            NextFrame();
            race.Physics().OnCollision(info);
            EXPECT_LE(RaceParticleCount(), kRaceParticleLimit) << "frame " << frame;
        }
        EXPECT_EQ(RaceParticleCount(), kRaceParticleLimit);
        g_psystems = 25;
        g_frameDelta = 0;
    });
}
