// The collision callback: capsized vehicles end the run, vehicles blow up
// level objects once, and a terrain contact disarms the car's contact flag.
#include "PhysicsFixture.h"

#include "Physics/PCar.h"

#include <cmath>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// The fixture's hooks only record what the collision callback asks of the game, so a test compares
// vectors instead of running scripts, shots or a camera. canEndRun answers from runOpen, which a
// test sets before the contact.
class ContactFixture : public PhysicsFixture {
protected:
    ContactFixture()
    {
        World();
        PhysicsGameHooks hooks;
        hooks.canEndRun = [this] { return runOpen; };
        // Script, command and parameters are joined with colons, so an empty parameter string
        // leaves a trailing colon, as in "main:player_restart:".
        hooks.sendCommandByName = [this](const char* script, const char* command, const char* parameters) {
            commands.push_back(std::string(script) + ":" + command + ":" + parameters);
        };
        hooks.spawnShot = [this](const char* prototype, const Vec3& position, const Vec3& direction, float value) {
            shots.push_back(prototype);
            shotPositions.push_back(position);
            // These expectations run inside every spawned shot: each shot must point along +z and
            // carry the value -1, in whatever test triggers it.
            EXPECT_EQ(direction.z, 1);
            EXPECT_EQ(value, -1.0f);
        };
        hooks.setCameraJolt = [this](float jolt) { jolts.push_back(jolt); };
        physics->SetGameHooks(hooks);
    }

    // A vehicle of mass 10 with a body of the vehicle material. withCar attaches a car with the
    // player flag set. false leaves m_car empty, so CarOf returns null.
    CPVehicleObject* MakeVehicle(bool withCar = true)
    {
        auto* vehicle = PhysicsFixture::MakeVehicle("bike", 10);
        Data(vehicle)->CreateBody(MATERIAL_VEHICLE);
        if (withCar)
            physics->AttachCar(vehicle, true);
        return vehicle;
    }

    // dynamic_cast yields null when m_car holds nothing or something other than a CPCar.
    static CPCar* CarOf(CPVehicleObject* vehicle) { return dynamic_cast<CPCar*>(vehicle->m_car.Get()); }

    // A terrain contact of the vehicle, the vehicle as A (or B when swapped).
    PhysicsCollisionInfo TerrainContact(CPGameObject* vehicle, const Vec3& normal, bool swapped = false)
    {
        PhysicsCollisionInfo info;
        info.bodyA = Rigid(vehicle);
        info.typeA = PhysicsBodyType::Rigid;
        info.materialIdA = MATERIAL_VEHICLE;
        info.typeB = PhysicsBodyType::Terrain;
        info.materialIdB = MATERIAL_TERRAIN;
        info.collisionNormal = normal;
        // All three pairs are swapped together, so each body keeps its own type and material and
        // only the order the callback sees changes.
        if (swapped) {
            std::swap(info.bodyA, info.bodyB);
            std::swap(info.typeA, info.typeB);
            std::swap(info.materialIdA, info.materialIdB);
        }
        return info;
    }

    // The half angle in radians is degrees·π/360. So 180 gives (1, 0, 0, about 0), which turns the
    // up axis to (0, 0, -1): the vehicle lies on its roof.
    static Quaternion AboutX(float degrees)
    {
        const float half = degrees * 3.14159265f / 360.0f;
        return Quaternion(std::sin(half), 0, 0, std::cos(half));
    }

    // Read by canEndRun. false makes the callback treat the run as one that may no longer end.
    bool runOpen = true;
    std::vector<std::string> commands;
    std::vector<std::string> shots;
    std::vector<Vec3> shotPositions;
    std::vector<float> jolts;
};

TEST_F(ContactFixture, CapsizedVehicleEndsTheRunOnce)
{
    const std::vector<std::string> expected = {"main:player_restart:", "jeep:game_over:"};
    // A tilt t about x turns the up axis to (0, -sin t, cos t). The expected outcomes match that
    // axis dotted with the normal being -0.5 or less. On flat ground the dot is cos t: 119.9
    // degrees gives -0.4985 and survives, while 120.1 gives -0.5015 and ends. On the roof the axis
    // is (0, 0, -1): the 60 degree slope gives -0.5 and ends, (1, 0, 0) gives 0 and (0, 0, -1)
    // gives +1, and neither of those ends.
    struct Case {
        const char* name;
        float tiltDegrees;
        Vec3 normal;
        bool runOpen;
        bool swapped;
        bool ends;
    } cases[] = {
        {"upright on flat ground", 0, Vec3(0, 0, 1), true, false, false},
        {"on its roof", 180, Vec3(0, 0, 1), true, false, true},
        {"on its roof, terrain reported as A", 180, Vec3(0, 0, 1), true, true, true},
        {"just short of 120 degrees", 119.9f, Vec3(0, 0, 1), true, false, false},
        {"just past 120 degrees", 120.1f, Vec3(0, 0, 1), true, false, true},
        {"roof on ground whose normal lies flat", 180, Vec3(1, 0, 0), true, false, false},
        {"roof on a downward normal", 180, Vec3(0, 0, -1), true, false, false},
        {"roof on a 60 degree slope", 180, Vec3(0.866f, 0, 0.5f), true, false, true},
        {"level finished or player defeated", 180, Vec3(0, 0, 1), false, false, false},
    };
    for (const Case& c : cases) {
        commands.clear();
        runOpen = c.runOpen;
        CPVehicleObject* vehicle = MakeVehicle();
        vehicle->m_rotation = AboutX(c.tiltDegrees);
        // The flag is armed before each contact, so the first expectation shows that a terrain
        // contact disarms it in every case, whether the run ended or not.
        CarOf(vehicle)->m_terrainContactArmed = true;
        physics->OnCollision(TerrainContact(vehicle, c.normal, c.swapped));
        EXPECT_FALSE(CarOf(vehicle)->m_terrainContactArmed) << c.name;
        EXPECT_EQ(vehicle->m_dead, c.ends) << c.name;
        // The restart command comes before game_over, and both have empty parameters.
        EXPECT_EQ(commands, c.ends ? expected : std::vector<std::string>()) << c.name;
        // Later contacts of the dead vehicle send nothing more.
        physics->OnCollision(TerrainContact(vehicle, c.normal, c.swapped));
        EXPECT_EQ(commands.size(), c.ends ? 2u : 0u) << c.name;
    }
}

TEST_F(ContactFixture, ExactlyOneHundredTwentyDegreesCounts)
{
    CPVehicleObject* vehicle = MakeVehicle();
    // Up axis (0, -0.866, -0.5): its z is exactly -0.5.
    vehicle->m_rotation = Quaternion(0.8660254f, 0, 0, 0.5f);
    // ASSERT stops the test if float rounding moves z = 1 − 2x² off -0.5. That way the expectation
    // below really probes the boundary, which counts as capsized.
    ASSERT_EQ(1.0f - 2.0f * (vehicle->m_rotation.x * vehicle->m_rotation.x), -0.5f);
    physics->OnCollision(TerrainContact(vehicle, Vec3(0, 0, 1)));
    EXPECT_TRUE(vehicle->m_dead);
}

TEST_F(ContactFixture, OnlyVehiclesWithACarReactToTheTerrain)
{
    // Mines share the vehicles' material but are no vehicles.
    CPGameObject* mine = MakeObject("mine", 1);
    Data(mine)->CreateBody(MATERIAL_VEHICLE);
    mine->m_rotation = AboutX(180);
    // The mine is a plain CPGameObject. Despite its vehicle material and upside-down rotation, it
    // must send no command.
    physics->OnCollision(TerrainContact(mine, Vec3(0, 0, 1)));
    CPVehicleObject* carless = MakeVehicle(false);
    carless->m_rotation = AboutX(180);
    physics->OnCollision(TerrainContact(carless, Vec3(0, 0, 1)));
    EXPECT_FALSE(carless->m_dead);
    EXPECT_TRUE(commands.empty());
    // A body whose object is gone reports nothing either.
    PhysicsCollisionInfo orphan = TerrainContact(carless, Vec3(0, 0, 1));
    orphan.bodyA = nullptr;
    physics->OnCollision(orphan);
    EXPECT_TRUE(commands.empty());
}

TEST_F(ContactFixture, VehicleStrikingALevelObjectExplodesItOnce)
{
    CPVehicleObject* vehicle = MakeVehicle();
    CPGameObject* barrel = MakeObject("barrel", 1, Vec3(5, 6, 7));
    Data(barrel)->CreateBody(MATERIAL_LEVEL_OBJECT);
    PhysicsCollisionInfo info;
    info.bodyA = Rigid(vehicle);
    info.materialIdA = MATERIAL_VEHICLE;
    info.bodyB = Rigid(barrel);
    info.materialIdB = MATERIAL_LEVEL_OBJECT;
    physics->OnCollision(info);
    // The shot is placed at the barrel, which was made at (5, 6, 7). The fixture's hook also
    // checks the shot's direction and value.
    ASSERT_EQ(shots, std::vector<std::string>{"rocket_exp4"});
    EXPECT_EQ(shotPositions[0].x, 5);
    EXPECT_EQ(jolts, std::vector<float>{1.0f});
    EXPECT_TRUE(barrel->m_crashed);
    // The next step's contact, either way round, spawns nothing more.
    std::swap(info.bodyA, info.bodyB);
    std::swap(info.materialIdA, info.materialIdB);
    physics->OnCollision(info);
    EXPECT_EQ(shots.size(), 1u);
    EXPECT_EQ(jolts.size(), 1u);
}

TEST_F(ContactFixture, StrikesNeedARigidVehicleAndLevelObjectPair)
{
    CPVehicleObject* vehicle = MakeVehicle();
    CPGameObject* barrel = MakeObject("barrel", 1);
    Data(barrel)->CreateBody(MATERIAL_LEVEL_OBJECT);
    CPGameObject* other = MakeObject("other barrel", 1);
    Data(other)->CreateBody(MATERIAL_LEVEL_OBJECT);
    // Mass -1 gives the door an animated body rather than a rigid one, and the second case passes
    // that body through Animated().
    CPGameObject* door = MakeObject("door", -1);
    Data(door)->CreateBody(MATERIAL_LEVEL_OBJECT);
    // Each case keeps the test's objects but breaks the pair a strike needs: both sides are level
    // objects, the level-object side is an animated body, or the other side has another material.
    // Material ids and body types are written out directly, so a contact can state combinations
    // the bodies were not made with.
    struct Case {
        const char* name;
        PhysicsBody* a;
        std::int32_t materialA;
        PhysicsBodyType typeA;
        PhysicsBody* b;
        std::int32_t materialB;
        PhysicsBodyType typeB;
    } cases[] = {
        {"two level objects", Rigid(barrel), 2, PhysicsBodyType::Rigid, Rigid(other), 2, PhysicsBodyType::Rigid},
        {"animated material-2 body", Rigid(vehicle), 1, PhysicsBodyType::Rigid, Animated(door), 2,
         PhysicsBodyType::Animated},
        {"vehicle against a wreck", Rigid(vehicle), 1, PhysicsBodyType::Rigid, Rigid(other), 5, PhysicsBodyType::Rigid},
    };
    for (const Case& c : cases) {
        PhysicsCollisionInfo info;
        info.bodyA = c.a;
        info.materialIdA = c.materialA;
        info.typeA = c.typeA;
        info.bodyB = c.b;
        info.materialIdB = c.materialB;
        info.typeB = c.typeB;
        physics->OnCollision(info);
        EXPECT_TRUE(shots.empty()) << c.name;
    }
    EXPECT_FALSE(door->m_crashed);
}

} // namespace
