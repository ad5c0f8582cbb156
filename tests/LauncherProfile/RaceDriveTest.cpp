/*
 * Drives whole cars on the race harness over flat and sloped terrain. Each test builds a fresh
 * RaceHarness in RunIsolated and drops a player car at ride height above the terrain at its y. It
 * lets the car settle for 90 steps, then sets controls through the physics or on the car model and
 * runs more steps. The checks cover position, speed, uprightness, slide factor, nitro reserve,
 * dents and the particle count. Most tests repeat for both terrains so a slope cannot hide a
 * result that flat ground shows.
 */
#include "RaceHarness.h"

#include "Core/BuildProfile.h"
#include "LauncherExtras/PRaceCar.h"

#include <cmath>

namespace {

// The drop height above the surface; a settled car rests about 0.82 above it, on its springs.
constexpr float kRideHeight = 1.0f;

struct TerrainCase {
    const char* what;
    RaceTerrain terrain;
};
// Each drive test loops over both entries, and SCOPED_TRACE names the failing one.
const TerrainCase kTerrains[] = {{"flat", RaceTerrain::Flat}, {"slope", RaceTerrain::Slope}};

Vec3 Start(RaceTerrain terrain, float x = 0, float y = 0)
{
    // The terrain height is sampled at y, since the slope climbs along y.
    return Vec3(x, y, RaceTerrainHeight(terrain, y) + kRideHeight);
}

CPRaceCar& CarOf(const CPRefPtr<CPRaceVehicleObject>& vehicle)
{
    // The static_cast assumes the vehicle's car is a CPRaceCar, as every car the harness adds is.
    return *static_cast<CPRaceCar*>(vehicle->m_car.Get());
}

// The body's up axis in world space.
float Uprightness(const CPRaceVehicleObject& vehicle)
{
    // m[2][2] is the world z of the body's up axis: 1 when level, falling toward 0 as it tips.
    return vehicle.GetWorldMatrix().m[2][2];
}

// A settled player car on the terrain, ready to drive.
CPRefPtr<CPRaceVehicleObject> SettledCar(RaceHarness& race, RaceTerrain terrain)
{
    // A car that failed to be added is returned unsettled, and callers assert on it.
    CPRefPtr<CPRaceVehicleObject> car = race.AddCar(Start(terrain), true);
    if (car)
        race.Run(90);
    return car;
}

TEST(RaceDrive, TheCarRestsOnItsSpringsAndDrivesForward)
{
    for (const TerrainCase& c : kTerrains) {
        SCOPED_TRACE(c.what);
        RunIsolated([&] {
            ASSERT_TRUE(IsLauncherBuild());
            RaceHarness race(c.terrain);
            ASSERT_TRUE(race.Ready());
            CPRefPtr<CPRaceVehicleObject> car = SettledCar(race, c.terrain);
            ASSERT_TRUE(car);
            CPRaceCar& model = CarOf(car);
            const Vec3 rest = car->GetPosition();
            // Resting: every wheel touches, the body floats clear of the ground.
            for (int i = 0; i < 4; ++i)
                EXPECT_TRUE(model.m_wheels[i].contact) << "wheel " << i;
            // The body must float about 0.82 ± 0.15 above the ground under it, not on the ride
            // height it was dropped from.
            EXPECT_NEAR(rest.z - RaceTerrainHeight(c.terrain, rest.y), 0.82f, 0.15f);
            // Nothing holds the car on a slope: it only starts to roll back.
            EXPECT_LT(model.GetSpeed(), c.terrain == RaceTerrain::Flat ? 0.2f : 2.0f);
            EXPECT_FALSE(car->m_collided) << "the body touched the ground";

            race.Physics().SetCarControls(car.Get(), 1.0f, 0.0f);
            race.Run(120);
            const Vec3 moved = car->GetPosition() - rest;
            EXPECT_LT(moved.y, -10.0f) << "the nose points along -y";
            EXPECT_NEAR(moved.x, 0.0f, 1.0f);
            EXPECT_GT(model.GetSpeed(), 5.0f);
            EXPECT_GT(Uprightness(*car), 0.95f);
            EXPECT_EQ(RaceParticleCount(), 0) << "no sparks from a clean drive";
        });
    }
}

TEST(RaceDrive, SteeringTurnsTheCarTheWayTheWheelsPoint)
{
    for (const TerrainCase& c : kTerrains) {
        SCOPED_TRACE(c.what);
        RunIsolated([&] {
            RaceHarness race(c.terrain);
            ASSERT_TRUE(race.Ready());
            CPRefPtr<CPRaceVehicleObject> car = SettledCar(race, c.terrain);
            ASSERT_TRUE(car);
            const Vec3 rest = car->GetPosition();
            // Throttle 1 with steering 0.5, half a radian by the comment below, run for 90 steps.
            race.Physics().SetCarControls(car.Get(), 1.0f, 0.5f);
            race.Run(90);
            // Steering s turns the front wheels' direction towards +x
            // (sin(s) X + cos(s) Y rolls backwards along -(...)): the
            // car, driving along -y, swings towards -x.
            const Vec3 moved = car->GetPosition() - rest;
            EXPECT_LT(moved.x, -1.0f);
            EXPECT_LT(moved.y, -3.0f);
            const Matrix4& world = car->GetWorldMatrix();
            // m[1][0] is the world x of the body's y axis, so anything beyond 0.1 means it has
            // yawed.
            EXPECT_GT(std::fabs(world.m[1][0]), 0.1f) << "the body has turned";
            EXPECT_GT(Uprightness(*car), 0.9f);
        });
    }
}

TEST(RaceDrive, TheHandbrakeSlidesTheRearAndSmokesAtSpeed)
{
    for (const TerrainCase& c : kTerrains) {
        SCOPED_TRACE(c.what);
        RunIsolated([&] {
            RaceHarness race(c.terrain);
            ASSERT_TRUE(race.Ready());
            CPRefPtr<CPRaceVehicleObject> car = SettledCar(race, c.terrain);
            ASSERT_TRUE(car);
            CPRaceCar& model = CarOf(car);
            race.Physics().SetCarControls(car.Get(), 1.0f, 0.0f);
            race.Run(150);
            // Smoke needs a speed above 8.94, so the test stops if 150 steps of full throttle fall
            // short.
            ASSERT_GT(model.GetSpeed(), 9.5f) << "smoke needs more than 8.94";
            model.SetBrake(true);
            race.Physics().SetCarControls(car.Get(), 1.0f, 0.6f);
            std::size_t puffs = 0;
            for (int frame = 0; frame < 30; ++frame) {
                race.Run(1);
                // While the brake is held the slide factor stays exactly at 0.9 on every frame.
                EXPECT_EQ(model.GetSlideFactor(), 0.9f);
                const CPParticleRenderObject* smoke = race.Particles().FindTemplate("pil_");
                ASSERT_NE(smoke, nullptr);
                // Puffs may die during the slide, so the largest count seen over the 30 frames is
                // kept.
                puffs = std::max(puffs, smoke->GetParticles().size());
            }
            EXPECT_GT(puffs, 0u);
            EXPECT_LE(RaceParticleCount(), kRaceParticleLimit);
            // The rear lets go: the car moves sideways across its own axis.
            const Vec3 velocity = model.GetBody()->GetVelocity();
            // Row 0 is the body's x axis, flattened onto the ground; velocity along it is the
            // sideways slide.
            const Vec3 side(car->GetWorldMatrix().m[0][0], car->GetWorldMatrix().m[0][1], 0);
            EXPECT_GT(std::fabs(Vec3Dot(velocity, side)), 0.5f) << "sideways speed";
            model.SetBrake(false);
            race.Physics().SetCarControls(car.Get(), 0.0f, 0.0f);
            race.Run(30);
            EXPECT_EQ(model.GetSlideFactor(), 0.0f) << "the slide fades at 3 a second";
            race.Run(150);
            EXPECT_EQ(RaceParticleCount(), 0) << "every puff has died";
        });
    }
}

TEST(RaceDrive, ALockedCarBrakesToAStop)
{
    for (const TerrainCase& c : kTerrains) {
        SCOPED_TRACE(c.what);
        RunIsolated([&] {
            RaceHarness race(c.terrain);
            ASSERT_TRUE(race.Ready());
            CPRefPtr<CPRaceVehicleObject> car = SettledCar(race, c.terrain);
            ASSERT_TRUE(car);
            CPRaceCar& model = CarOf(car);
            race.Physics().SetCarControls(car.Get(), 1.0f, 0.0f);
            race.Run(120);
            const float cruising = model.GetSpeed();
            ASSERT_GT(cruising, 8.0f);
            race.Physics().SetCarControls(car.Get(), 0.0f, 0.0f);
            // The throttle goes to 0 first, so only the lock slows the car below half its cruising
            // speed over 240 steps.
            model.SetLocked(true);
            race.Run(240);
            EXPECT_LT(model.GetSpeed(), cruising * 0.5f);
            EXPECT_GT(Uprightness(*car), 0.95f);
        });
    }
}

TEST(RaceDrive, NitroPushesHarderUntilItsReserveIsGone)
{
    for (const TerrainCase& c : kTerrains) {
        SCOPED_TRACE(c.what);
        RunIsolated([&] {
            // The same drive twice, the second with the nitro on.
            float speeds[2] = {};
            for (int nitro = 0; nitro < 2; ++nitro) {
                // A fresh harness for each pass gives both drives the same start, differing only
                // in the nitro.
                RaceHarness race(c.terrain);
                ASSERT_TRUE(race.Ready());
                CPRefPtr<CPRaceVehicleObject> car = SettledCar(race, c.terrain);
                ASSERT_TRUE(car);
                CPRaceCar& model = CarOf(car);
                race.Physics().SetCarControls(car.Get(), 1.0f, 0.0f);
                // The nitro is switched on through the field, bypassing the script call.
                model.m_nitroDrive = static_cast<float>(nitro);
                race.Run(60);
                speeds[nitro] = model.GetSpeed();
                if (!nitro) {
                    // Without the nitro the reserve stays full at 100.
                    EXPECT_EQ(model.m_nitroReserve, 100.0f);
                    continue;
                }
                EXPECT_NEAR(model.m_nitroReserve, 75.0f, 0.5f) << "25 a second of frames";
                race.Run(190);
                // Another 190 steps drain the remaining 75 at the same rate and switch the nitro
                // off.
                EXPECT_EQ(model.m_nitroReserve, 0.0f);
                EXPECT_EQ(model.m_nitroDrive, 0.0f) << "an empty reserve switches the nitro off";
            }
            // 53.3 more along the nose (80 x 100 x 1/150) on 40 for 1.5 s of
            // simulated time is 2 more, less what the tyres lose as the
            // drive's own 15 comes out near 11.
            EXPECT_GT(speeds[1] - speeds[0], 1.0f) << speeds[0] << " " << speeds[1];
            // Nitro must add more than 1 but under 2.2 to the speed after 60 steps.
            EXPECT_LT(speeds[1] - speeds[0], 2.2f) << speeds[0] << " " << speeds[1];
        });
    }
}

// The player drives its nose into the tail of a parked car: both bodies
// dent where they met and nowhere else, sparks fly, and they all die.
TEST(RaceDrive, AHitDentsOnlyTheZonesItReachesAndThrowsSparksThatDie)
{
    RunIsolated([&] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        // The parked car stands 25 ahead along -y, where the player's nose points.
        CPRefPtr<CPRaceVehicleObject> player = race.AddCar(Start(RaceTerrain::Flat, 0, 0), true);
        CPRefPtr<CPRaceVehicleObject> parked = race.AddCar(Start(RaceTerrain::Flat, 0, -25), false);
        ASSERT_TRUE(player && parked);
        race.Run(90);
        race.Physics().SetCarControls(player.Get(), 1.0f, 0.0f);
        int maximumSparks = 0;
        // The loop stops on the first frame the player is marked collided, or after 240 steps if
        // the cars never meet.
        for (int frame = 0; frame < 240 && !player->m_collided; ++frame) {
            race.Run(1);
            maximumSparks = std::max(maximumSparks, RaceParticleCount());
        }
        ASSERT_TRUE(player->m_collided) << "the cars never met";
        EXPECT_TRUE(parked->m_collided);
        // Sparks wait for the car-to-car clock: the player keeps pushing.
        for (int frame = 0; frame < 30; ++frame) {
            race.Run(1);
            maximumSparks = std::max(maximumSparks, RaceParticleCount());
        }
        // Backed away and left standing, the cars touch no more.
        race.Physics().SetCarControls(player.Get(), -1.0f, 0.0f);
        race.Run(60);
        race.Physics().SetCarControls(player.Get(), 0.0f, 0.0f);
        EXPECT_GT(maximumSparks, 0);

        // The player's dents are at its nose (-y), the parked car's at its tail.
        for (const auto& [car, front] : {std::pair{player.Get(), true}, std::pair{parked.Get(), false}}) {
            SCOPED_TRACE(front ? "the player" : "the parked car");
            int dented = 0, zonesHit = 0;
            for (const DeformZone& zone : car->m_deformZones.zones) {
                if (zone.deformation > 0) {
                    ++zonesHit;
                    const float centreY = zone.box.centre.y;
                    if (front)
                        EXPECT_LT(centreY, 0.0f);
                    else
                        EXPECT_GT(centreY, 0.0f);
                }
                for (const auto& group : zone.groups)
                    for (const DeformVertex& entry : group) {
                        // Each vertex listed in a zone must carry this exact colour when, and only
                        // when, its zone was dented.
                        const bool marked = entry.object->GetVertices()[entry.index].diffuse == 0x96FFFFFFu;
                        EXPECT_EQ(marked, zone.deformation > 0);
                        dented += marked;
                    }
            }
            EXPECT_GT(zonesHit, 0);
            // Some zones must stay undented, so a hit cannot spread over the whole body.
            EXPECT_LT(zonesHit, static_cast<int>(car->m_deformZones.zones.size()));
            EXPECT_GT(dented, 0);
        }
        // 150 more steps let every spark die, and the "iskra" template's own list must be empty
        // too.
        race.Run(150);
        EXPECT_EQ(RaceParticleCount(), 0) << "every spark has died";
        const CPParticleRenderObject* sparks = race.Particles().FindTemplate("iskra");
        ASSERT_NE(sparks, nullptr);
        EXPECT_TRUE(sparks->GetParticles().empty());
    });
}

} // namespace
