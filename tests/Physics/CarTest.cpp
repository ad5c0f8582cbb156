/*
 * Exercises the vehicle model, CPCar, over the recording world of PhysicsFixture. Most tests build
 * a vehicle with MakeCar, write readings into its sensors and a velocity into its body, run one
 * controller step, and then check what the controller recorded: the force and torque, the wheel
 * state, any dust puffs, and any game commands. The tests that only read parameters build a CPCar
 * straight on an unattached owner and call ReadParams. The fixture gathers every game command into
 * `commands` as "script:command:params". The globals that frame-based logic reads (g_frameCounter,
 * g_frameDelta, g_dust) are set by each test and reset or restored afterwards.
 */
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Physics/PCar.h"
#include "PhysicsFixture.h"
#include "support/MathExpect.h"
#include "support/ScopedGuards.h"
#include "support/ScopedParticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Platform::RecordingBody;
using Platform::RecordingSensor;

// Rotations here are in radians, so kPi / 2 is the quarter turn that makes a car face +x.
constexpr float kPi = 3.14159265f;

// The vehicle model over the recording world: sensors whose readings the
// tests set, a body whose velocity they choose, and the car's messages.
class CarTest : public PhysicsFixture {
protected:
    CarTest()
    {
        World();
        // The three parts are joined with colons, so a test compares a whole command as one string
        // such as "jeep:set_car_params:30.00,...".
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            commands.push_back(script + ":" + command + ":" + params);
        });
    }
    ~CarTest() override
    {
        // The sink's lambda captures this, so it is cleared before `commands` is destroyed. The
        // frame counter is zeroed because several tests set it and the car's once-per-frame logic
        // reads it.
        SetGameCommandSink({});
        g_frameCounter = 0;
    }

    // A vehicle facing +x (its -y axis turned a quarter about z), with the
    // description given, attached as the player's car.
    CPCar* MakeCar(const std::string& description = "<description/>", float mass = 10,
                   const Quaternion& rotation = Facing(0))
    {
        // Each call replaces `vehicle`, so Sensor and Controller always read the car made most
        // recently, including inside case loops.
        vehicle = MakeVehicle("bike", mass);
        vehicle->GetDescription().Parse(description.c_str());
        vehicle->SetRotation(rotation);
        physics->AddObject(vehicle, true, MATERIAL_VEHICLE);
        physics->AttachCar(vehicle, true);
        // Gives null when AttachCar made no car or made one of another type, which is why every
        // caller asserts on the result.
        return dynamic_cast<CPCar*>(vehicle->m_car.Get());
    }

    // Facing +x with the nose raised by `pitch` radians.
    static Quaternion Facing(float pitch)
    {
        // A pitch of 0 gives the plain quarter turn about z that MakeCar uses by default.
        return QuaternionRotationMatrix(MatrixRotationZ(kPi / 2) * MatrixRotationY(-pitch));
    }

    RecordingSensor& Sensor(int wheel, int index)
    {
        // Sensors are stored wheel by wheel, kCarSensorsPerWheel to a wheel, so wheel 1's sensor 3
        // sits at index kCarSensorsPerWheel + 3. Both arguments must lie in range, because
        // operator[] does not check them.
        return *Rigid(vehicle)->sensors[static_cast<std::size_t>(wheel * kCarSensorsPerWheel + index)];
    }
    // at(0) throws when the physics layer made no controller for the body.
    Platform::RecordingController& Controller() { return *Rigid(vehicle)->controllers.at(0); }
    void Step(CPCar& car, float dt = kPhysicsStep) { car.OnControllerStep(&Controller(), dt); }

    CPVehicleObject* vehicle = nullptr;
    std::vector<std::string> commands;
};

TEST_F(CarTest, ParametersComeFromTheDescriptionAndKeepTheirDefaultsOtherwise)
{
    // The car's elements, read alike at the document's top level and
    // wrapped in one root element.
    const std::string everyPath =
        "<physics debug='true'><geometry><wheels count='2.9' x='0.3' y='0.4' length='1.2' radius='0.6' "
        "front_min_radius='0.1' back_min_radius='0.2' width='0.3' fixed='MIN'/></geometry>"
        "<params><wheels spring1='1' spring2='2' damping='3'/><speed max_front_speed='4' max_rear_speed='5'/>"
        "<acceleration front='6' back='7' brake='8'/><friction front='9' back='10' slide='11'/>"
        "<inertion yaw='12' pitch='13'/></params></physics><render><shadow name='bike_shadow.tga'/></render>";
    // Shared by the two cases that carry every attribute. Its checks show that count='2.9' is cut
    // to 2 and that fixed='MIN' chooses the bound.
    const auto everyValue = [](const CPCar& c) {
        EXPECT_EQ(c.m_wheelCount, 2);
        EXPECT_FLOAT_EQ(c.m_mountOffsetX, 0.3f);
        EXPECT_FLOAT_EQ(c.m_mountHeight, 0.4f);
        EXPECT_FLOAT_EQ(c.m_sensorLength, 1.2f);
        EXPECT_FLOAT_EQ(c.m_wheelRadius, 0.6f);
        EXPECT_FLOAT_EQ(c.m_frontBound, 0.1f);
        EXPECT_FLOAT_EQ(c.m_rearBound, 0.2f);
        EXPECT_FLOAT_EQ(c.m_wheelWidth, 0.3f);
        EXPECT_TRUE(c.m_fixedAtBound);
        EXPECT_FALSE(c.m_fixedAtNeutral);
        EXPECT_TRUE(c.m_debug);
        const float values[] = {c.m_frontSpring,
                                c.m_rearSpring,
                                c.m_damping,
                                c.m_maxForwardSpeed,
                                c.m_maxReverseSpeed,
                                c.m_forwardThrottleFactor,
                                c.m_backwardThrottleFactor,
                                c.m_brakeFactor,
                                c.m_frontFriction,
                                c.m_rearFriction,
                                c.m_slide,
                                c.m_contactTorqueFactor,
                                c.m_driveTorqueFactor};
        // The thirteen attributes from spring1 to pitch hold the values 1 to 13, in the same order
        // as the array.
        for (int i = 0; i < 13; ++i)
            EXPECT_FLOAT_EQ(values[i], float(i + 1));
        EXPECT_EQ(c.m_shadowName, "bike_shadow.tga");
    };
    struct Case {
        const char* name;
        std::string description;
        std::function<void(const CPCar&)> check;
    } cases[] = {
        {"no elements", "<d/>",
         [](const CPCar& c) {
             // With no elements at all, every field keeps its built-in default and no flag is set.
             EXPECT_EQ(c.m_wheelCount, 4);
             EXPECT_FLOAT_EQ(c.m_mountHeight, 0.2f);
             EXPECT_FLOAT_EQ(c.m_sensorLength, 1.5f);
             EXPECT_FLOAT_EQ(c.m_frontSpring, 140);
             EXPECT_FLOAT_EQ(c.m_rearSpring, 150);
             EXPECT_FLOAT_EQ(c.m_driveTorqueFactor, 0.1f);
             EXPECT_FALSE(c.m_fixedAtBound || c.m_fixedAtNeutral || c.m_debug);
         }},
        {"every path", "<d>" + everyPath + "</d>", everyValue},
        {"every path at the top level", everyPath, everyValue},
        {"fixed max, debug True, not a number",
         "<d><physics debug='True'><geometry><wheels fixed='max' length='long'/></geometry>"
         "<params><wheels spring1='stiff' spring2='7'/></params></physics></d>",
         [](const CPCar& c) {
             // Lowercase 'max' still chooses neutral, so `fixed` is matched without regard to
             // case. `debug` is not: 'True' leaves it false.
             EXPECT_TRUE(c.m_fixedAtNeutral);
             EXPECT_FALSE(c.m_fixedAtBound);
             EXPECT_FALSE(c.m_debug);
             // A value that is not a number leaves the default in place, while spring2 in the same
             // element is still read.
             EXPECT_FLOAT_EQ(c.m_sensorLength, 1.5f);
             EXPECT_FLOAT_EQ(c.m_frontSpring, 140);
             EXPECT_FLOAT_EQ(c.m_rearSpring, 7);
         }},
        {"fixed foo", "<d><physics><geometry><wheels fixed='foo'/></geometry></physics></d>",
         [](const CPCar& c) { EXPECT_FALSE(c.m_fixedAtBound || c.m_fixedAtNeutral); }},
        {"a text node where an element is expected", "<d><physics>params</physics></d>",
         [](const CPCar& c) { EXPECT_FLOAT_EQ(c.m_frontSpring, 140); }},
    };
    // Each case gets a fresh owner that was never attached, and reads as a non-player car.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPVehicleObject owner("bike");
        owner.GetDescription().Parse(c.description.c_str());
        CPCar car(&owner);
        car.ReadParams(false);
        c.check(car);
    }
    // ReadParams(false) sends nothing in any case.
    EXPECT_TRUE(commands.empty());
}

TEST_F(CarTest, ThePlayerWithASpeedAngleSendsTheScriptValuesWithMissingOnesAsZero)
{
    const std::string elements = "<camera fov_div='2.5'/><physics><params><speed angle='30'/>"
                                 "<acceleration accel_front='1.234' speed_back='-3'/></params></physics>";
    // Both the wrapped and the top-level forms must produce the same two commands.
    for (const std::string& description : {"<d>" + elements + "</d>", elements}) {
        SCOPED_TRACE(description);
        commands.clear();
        CPVehicleObject owner("bike");
        owner.GetDescription().Parse(description.c_str());
        CPCar(&owner).ReadParams(false);
        EXPECT_TRUE(commands.empty()) << "not the player";
        CPCar(&owner).ReadParams(true);
        // Values are sent with two decimals, so 1.234 becomes 1.23. The value the description
        // lacks in each command is sent as 0.00.
        EXPECT_EQ(commands, (std::vector<std::string>{"jeep:set_car_params:30.00,2.50,1.23,0.00",
                                                      "jeep:set_car_params2:0.00,-3.00"}));
    }

    commands.clear();
    CPVehicleObject plain("bike");
    plain.GetDescription().Parse("<d><camera fov_div='2'/><physics><params><speed max_front_speed='3'/>"
                                 "</params></physics></d>");
    CPCar(&plain).ReadParams(true);
    // Without a speed angle, the player sends nothing even though other parameters are present.
    EXPECT_TRUE(commands.empty()) << "no angle, nothing sent";
}

TEST_F(CarTest, EachWheelGetsAFanOfSensorsFromAheadThroughDownToBehind)
{
    CPCar* car = MakeCar("<d><physics><geometry><wheels x='0.3' y='0.4' length='1.5'/></geometry></physics></d>");
    ASSERT_NE(car, nullptr);
    // Wheel "w0" moved to x = 2 before set-up gives a mount point x of 1.9.
    ASSERT_EQ(Rigid(vehicle)->sensors.size(), 2u * kCarSensorsPerWheel);
    EXPECT_EQ(car->m_wheelCount, 4);
    EXPECT_EQ(Rigid(vehicle)->controllers.size(), 1u);

    CPVehicleObject* moved = MakeVehicle("moved", 10);
    moved->GetDescription().Parse("<d><physics><geometry><wheels x='0.3'/></geometry></physics></d>");
    moved->FindDirectChild("w0")->SetPosition(Vec3(2, -0.75f, 0.35f));
    physics->AddObject(moved, true, MATERIAL_VEHICLE);
    physics->AttachCar(moved, true);
    // The mount point follows the wheel child's own position as it stands when the car is set up.
    EXPECT_FLOAT_EQ(Rigid(moved)->sensors[0]->position.x, 1.9f);

    struct Case {
        int index;
        Vec3 line;
    } cases[] = {{0, Vec3(0, -1.5f, 0)}, {8, Vec3(0, 0, -1.5f)}, {16, Vec3(0, 1.5f, 0)}};
    for (int wheel = 0; wheel < 2; ++wheel) {
        const float y = wheel == 0 ? -0.75f : 0.75f;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "wheel " << wheel << " sensor " << c.index);
            // Every sensor of one wheel starts at the same mount point. Its x is minus the x
            // attribute and its z is the y attribute.
            ExpectNear(Vec3(-0.3f, y, 0.4f), Sensor(wheel, c.index).position);
            ExpectNear(c.line, Sensor(wheel, c.index).lineVector, 1e-5f);
        }
        // With nothing read, the drawn contact sits the full sensor length forward of the mount,
        // at height 0.
        ExpectNear(Vec3(-0.3f, y - 1.5f, 0), car->m_wheels[wheel].visibleContact);
    }
}

TEST_F(CarTest, AModelWithoutBothWheelsGetsNoCar)
{
    LogCapture log;
    auto* vehicle = MakeObject<CPVehicleObject>("wheelless", 10);
    // Only "w0" is attached, so the model lacks the other wheel child the car needs.
    CPRefPtr<CPGameObject> front(new CPGameObject("w0"));
    vehicle->AttachChild(front);
    physics->AddObject(vehicle, true, MATERIAL_VEHICLE);
    physics->AttachCar(vehicle, true);
    // No car and no sensors result, so MakeCar's cast would give null for a model like this.
    EXPECT_FALSE(vehicle->m_car);
    EXPECT_TRUE(Rigid(vehicle)->sensors.empty());
    // The log names w2, the wheel child that is missing.
    EXPECT_NE(log.Text().find("w2"), std::string::npos);
}

// Defaults: springs 140/150, damping 150, length 1.5, radius 0.5, bounds 0,
// factors 100, pitch 0.1, mount height 0.2; only the front wheel reads the
// ground. The travel is radius - (length - sensor 9's depth), -1 while
// sensor 9 reads nothing; a wheel drawn at that travel would lie in the
// ground the reading sensor or sensor 9 met is lifted out of it (its centre
// the radius less the mount's height above it), up to the bound.
TEST_F(CarTest, TheSuspensionTurnsTheChosenSensorIntoForcesAndTheWheelTravel)
{
    struct Case {
        const char* name;
        const char* wheels; // attributes of physics/geometry/wheels
        int sensor;         // the front wheel's sensor that reads depth 0.5; -1 none
        float nineDepth;    // what sensor 9 reads
        bool skipDeep;      // sensor 0 reads a depth beyond the line's length
        bool locked;
        float pitch; // nose up, radians
        Vec3 force;
        float offset;
        float ground = -2;    // height of the met ground, under the frame's origin
        // Defaults to flat ground, which only the last case changes.
        Vec3 normal{0, 0, 1}; // of what the reading sensor met
    } cases[] = {
        {"nothing read", "", -1, 0, false, false, 0, Vec3(), 0.25f},
        {"flat drive: spring and half the drive", "", 3, 0, false, false, 0, Vec3(50, 0, 70), -1.0f},
        {"a depth beyond the length is passed over", "", 5, 0, true, false, 0, Vec3(50, 0, 70), -1.0f},
        {"travel before bounding", "front_min_radius='0.6'", 3, 1.5f, false, false, 0, Vec3(50, 0, 70), 0.5f},
        {"bound below the travel", "front_min_radius='0.2'", 3, 1.5f, false, false, 0, Vec3(50, 0, 70), 0.2f},
        {"fixed at the bound", "front_min_radius='0.2' fixed='min'", 3, 0, false, false, 0, Vec3(50, 0, 70), 0.2f},
        {"fixed at neutral", "fixed='max'", 3, 1.5f, false, false, 0, Vec3(50, 0, 70), -1.0f},
        {"locked: a brake against the motion", "", 3, 0, false, true, 0, Vec3(-200, 0, 70), -1.0f},
        {"nose up 0.3: the climb term", "", 3, 0, false, false, 0.3f,
         Vec3(80 * std::cos(0.3f), 0, 70 + 80 * std::sin(0.3f)), -1.0f},
        {"the met ground lifts the drawn wheel out of it", "", 3, 0, false, false, 0, Vec3(50, 0, 70), -0.2f, -0.5f},
        {"lifted no higher than the bound", "front_min_radius='-0.5'", 3, 0, false, false, 0, Vec3(50, 0, 70), -0.5f,
         -0.5f},
        {"pitched: lifted along the frame's up", "", 3, 0, false, false, 0.3f,
         Vec3(80 * std::cos(0.3f), 0, 70 + 80 * std::sin(0.3f)),
         // The wheel's centre at 0.75 sin 0.3 - cos 0.3 above the origin.
         -1 + (0.3f - (0.75f * std::sin(0.3f) - std::cos(0.3f) + 0.5f)) / std::cos(0.3f), -0.5f},
        {"the side of something met ahead: the wheel still clears the ground sensor 9 met", "", 3, 0.2f, false, false,
         0, Vec3(-20, 0, 0), -0.2f, -0.5f, Vec3(-1, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPCar* car = MakeCar(std::string("<d><physics><geometry><wheels ") + c.wheels + "/></geometry></physics></d>",
                             10, Facing(c.pitch));
        ASSERT_NE(car, nullptr);
        // Only the locked case gives the body motion, so that its brake has something to oppose.
        Rigid(vehicle)->velocity = c.locked ? Vec3(2, 0, 0) : Vec3();
        // A marker value, so the "nothing read" case can show that the offset is kept.
        car->m_wheels[0].compressionOffset = 0.25f;
        // Full throttle and no steering, so the horizontal force comes from the drive alone.
        car->SetControls(1, 0);
        if (c.locked)
            vehicle->SetLocked(true);
        if (c.sensor >= 0) {
            Sensor(0, c.sensor).depth = 0.5f;
            Sensor(0, c.sensor).normal = c.normal;
            Sensor(0, c.sensor).contactPoint = Vec3(0.5f, 0, c.ground);
        }
        // Sensor 0 reads 1.6, past the 1.5 line length, and must be skipped in favour of sensor 5.
        if (c.skipDeep)
            Sensor(0, 0).depth = 1.6f;
        // A depth of 0 means sensor 9 is left without a reading.
        if (c.nineDepth > 0) {
            Sensor(0, 9).depth = c.nineDepth;
            Sensor(0, 9).normal = Vec3(0, 0, 1);
            Sensor(0, 9).contactPoint = Vec3(0, 0, c.ground);
        }
        Step(*car);
        ExpectNear(c.force, Controller().force, 1e-3f);
        EXPECT_NEAR(car->m_wheels[0].compressionOffset, c.offset, 1e-5f);
        EXPECT_EQ(car->m_wheels[0].contact, c.sensor >= 0);
        // Only the front wheel reads the ground, so the rear wheel never reports contact.
        EXPECT_FALSE(car->m_wheels[1].contact);
        // Carried by a spring, the body turns four times as damped as a free
        // body; its motion keeps a free body's damping.
        EXPECT_EQ(Rigid(vehicle)->angularDamping, c.sensor >= 0 ? 0.01f : 0.0025f);
        EXPECT_EQ(Rigid(vehicle)->linearDamping, 0.002f);
    }
}

// The drive pushes along the road whichever way the bike faces, at a contact
// ahead of the wheel's mount; its reaction only pitches the bike about its
// axle. About the upright it would swing a bike that faces a little off the
// road further off, faster the harder it drives.
TEST_F(CarTest, TheDrivesReactionDoesNotTurnTheBikeAboutTheUpright)
{
    // Each call builds a new car turned `yaw` off +x, with its contact 1.25 ahead along that
    // heading and 0.65 below.
    const auto torqueOf = [this](float yaw) {
        vehicle = nullptr;
        CPCar* car = MakeCar("<d/>", 10, QuaternionRotationMatrix(MatrixRotationZ(kPi / 2 + yaw)));
        EXPECT_NE(car, nullptr);
        // A zero torque lets the loop's checks fail instead of dereferencing null.
        if (!car)
            return Vec3();
        car->SetControls(1, 0);
        Sensor(0, 3).depth = 0.5f;
        Sensor(0, 3).normal = Vec3(0, 0, 1);
        Sensor(0, 3).contactPoint = Vec3(1.25f * std::cos(yaw), 1.25f * std::sin(yaw), -0.65f);
        Step(*car);
        return Controller().torque;
    };
    for (const float yaw : {0.0f, 0.2f, -0.2f, 0.6f}) {
        SCOPED_TRACE(yaw);
        const Vec3 torque = torqueOf(yaw);
        // For every yaw tried, the torque about the upright stays near zero.
        EXPECT_NEAR(torque.z, 0, 1e-3f);
        EXPECT_GT(Vec3Length(torque), 1.0f) << "the drive pitches the bike";
    }
}

// The front wheel touches the ground at (0.5, 0, 0) rolling at the body's
// speed along +x; its dust is due once its timer is past 0.1 s.
TEST_F(CarTest, ARollingWheelThrowsDustOnlyWhenFastDueAndOutsideTheDustFreeZones)
{
    ScopedParticles particles{"pil2", "sand"};
    std::unique_ptr<CPLevel> level(new CPLevel);
    struct Case {
        const char* name;
        float speed;
        bool locked;
        bool traffic;
        std::int32_t dust; // the setting
        EffectZone zone;
        float timer;
        const char* dustName;
        const char* emitted; // the template that got one puff, or none
    } cases[] = {
        {"fast forward", 2, false, false, 1, {}, 0.2f, "pil2", "pil2"},
        {"fast backward", -2, false, false, 1, {}, 0.2f, "pil2", "pil2"},
        {"slow", 1.4f, false, false, 1, {}, 0.2f, "pil2", nullptr},
        {"not due", 2, false, false, 1, {}, 0.05f, "pil2", nullptr},
        {"traffic", 2, false, true, 1, {}, 0.2f, "pil2", nullptr},
        {"dust setting off", 2, false, false, 0, {}, 0.2f, "pil2", nullptr},
        {"inside a dust-free zone", 2, false, false, 1, {0, 1, 0.5f}, 0.2f, "pil2", nullptr},
        {"a zone whose top is below the contact", 2, false, false, 1, {0, 1, -0.5f}, 0.2f, "pil2", "pil2"},
        {"a zone beside the contact", 2, false, false, 1, {0.6f, 1, 0.5f}, 0.2f, "pil2", "pil2"},
        {"another dust", 2, false, false, 1, {}, 0.2f, "sand", "sand"},
        {"locked: plain dust from 0.5, traffic too", 0.6f, true, true, 1, {}, 0.2f, "sand", "pil2"},
        {"locked and slower", 0.4f, true, false, 1, {}, 0.2f, "pil2", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Sets g_dust for this case only and restores it when the case ends.
        ScopedGlobal<std::int32_t> dust(g_dust, c.dust);
        particles.Clear();
        // Replaces the level's zones with this case's single zone. An empty {} zone behaves like
        // no zone in the "fast forward" case.
        level->m_effectZones.assign(1, c.zone);
        CPCar* car = MakeCar();
        ASSERT_NE(car, nullptr);
        car->m_dustName = c.dustName;
        // The kSideTraffic index marks the car as traffic, which throws no dust unless it is
        // locked.
        vehicle->SetCarIndex(c.traffic ? kSideTraffic : 0);
        if (c.locked)
            vehicle->SetLocked(true);
        Rigid(vehicle)->velocity = Vec3(c.speed, 0, 0);
        Sensor(0, 3).depth = 0.5f;
        Sensor(0, 3).normal = Vec3(0, 0, 1);
        Sensor(0, 3).contactPoint = Vec3(0.5f, 0, 0);
        car->m_wheels[0].dustTimer = c.timer;
        Step(*car);
        const std::size_t total = particles.Count("pil2") + particles.Count("sand");
        // At most one puff is expected, and it comes from a single template.
        ASSERT_EQ(total, c.emitted ? 1u : 0u);
        if (!c.emitted) {
            EXPECT_GT(car->m_wheels[0].dustTimer, c.timer) << "the timer runs on";
            continue;
        }
        // The timer returns to zero only when a puff is emitted.
        EXPECT_EQ(car->m_wheels[0].dustTimer, 0) << "restarts with the puff";
        ASSERT_EQ(particles.Count(c.emitted), 1u);
        const Particle& puff = particles.Of(c.emitted)[0];
        // The plain template, which is used for locked cars whatever m_dustName says, has no
        // acceleration and grows. The other template falls at -2 and keeps its size.
        const bool plain = std::string(c.emitted) == "pil2";
        EXPECT_EQ(puff.position, Vec3(0.5f, 0, 0));
        EXPECT_EQ(puff.velocity, Vec3(0, 0, 0.5f));
        EXPECT_EQ(puff.acceleration, plain ? Vec3() : Vec3(0, 0, -2));
        EXPECT_EQ(puff.baseSize, 0.5f);
        EXPECT_EQ(puff.sizeRate, plain ? 1.0f : 0.0f);
        EXPECT_EQ(puff.lifetime, 1.0f);
        EXPECT_TRUE(puff.fade);
    }
}

TEST_F(CarTest, SteeringPitchesTheBodyAndTheBoostPushesAlongTheFlattenedHeading)
{
    CPCar* car = MakeCar("<d/>", 100);
    ASSERT_NE(car, nullptr);
    // Steering of 0.5 with no throttle gives a torque and no force.
    car->SetControls(0, 0.5f);
    Step(*car);
    // -11.2 x mass x steering about the body's x axis, which faces +y here.
    ExpectNear(Vec3(0, -560, 0), Controller().torque, 1e-2f);
    ExpectNear(Vec3(), Controller().force, 1e-4f);

    car->SetBrake(true);
    // SetBrake with an empty meter starts no boost.
    EXPECT_EQ(car->m_boostLevel, 0) << "no reserve, no boost";
    car->m_boostMeter = 50;
    car->SetBrake(true);
    car->SetControls(0, 0);
    Step(*car);
    // With zero throttle the whole force is the boost, along +x: the heading with its vertical
    // part removed.
    ExpectNear(Vec3(5000.0f / 150, 0, 0), Controller().force, 1e-3f);
}

TEST_F(CarTest, AWholeTurnInTheAirIsAFlipOrABackflip)
{
    struct Case {
        const char* name;
        std::vector<float> turns; // degrees about y, in steps of 10
        std::vector<std::string> messages;
        float boost;
    } cases[] = {
        {"forward 360", {360}, {"game_interface:show_message:flip!"}, 100},
        {"backward 360", {-360}, {"game_interface:show_message:backflip!"}, 100},
        {"forward 300", {300}, {}, 0},
        {"half and half back", {180, -180}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        commands.clear();
        CPCar* car = MakeCar();
        ASSERT_NE(car, nullptr);
        float angle = 0;
        for (float turn : c.turns) {
            // Each whole turn is split into 10-degree steps so the car sees the rotation progress.
            const float step = turn > 0 ? 10.0f : -10.0f;
            for (int i = 0; i < static_cast<int>(std::fabs(turn) / 10); ++i) {
                angle += step;
                // Sets the absolute rotation about y, replacing the heading that MakeCar gave.
                vehicle->SetRotation(QuaternionRotationAxis(Vec3(0, 1, 0), angle * kPi / 180));
                Step(*car);
            }
        }
        // Only a full 360 in one direction counts. 300 degrees, or 180 forward then back, sends
        // nothing.
        EXPECT_EQ(commands, c.messages);
        // A flip or backflip adds 100 to a meter that starts empty.
        EXPECT_EQ(car->m_boostMeter, c.boost);
        EXPECT_TRUE(std::isfinite(car->m_flipAngle));
    }
}

TEST_F(CarTest, LyingOnItsSideLeavesTheFlipCountFinite)
{
    CPCar* car = MakeCar();
    ASSERT_NE(car, nullptr);
    vehicle->SetRotation(QuaternionRotationAxis(Vec3(0, 1, 0), 0.5f));
    Step(*car);
    // The up vector along y has no direction once flattened.
    vehicle->SetRotation(QuaternionRotationAxis(Vec3(1, 0, 0), kPi / 2));
    Step(*car);
    EXPECT_TRUE(std::isfinite(car->m_flipAngle));
    EXPECT_TRUE(std::isfinite(car->m_previousUp.x));
    // The degenerate second step adds nothing, so the angle stays at the first step's 0.5.
    EXPECT_NEAR(car->m_flipAngle, 0.5f, 1e-5f);
}

TEST_F(CarTest, SeveralStepsInOneFrameDrainTheBoostAndMoveTheEnginePitchOnce)
{
    CPGameData store;
    store.m_levelStarted = true;
    CPCar* car = MakeCar();
    ASSERT_NE(car, nullptr);
    car->m_boostMeter = 100;
    car->SetBrake(true);
    g_frameDelta = 0.1f;
    g_frameCounter = 1;
    // Four steps in frame 1 drain once: 100 to 70, which is 30 for a 0.1 s frame.
    for (int i = 0; i < 4; ++i)
        Step(*car);
    EXPECT_FLOAT_EQ(car->m_boostMeter, 70);
    // Off the ground the pitch heads for 1: 0 + (1 - 0) x 0.1 x 5.
    EXPECT_FLOAT_EQ(car->m_enginePitch, 0.5f);
    g_frameCounter = 2;
    Step(*car);
    Step(*car);
    // Two steps in frame 2 drain once more: 70 to 40.
    EXPECT_FLOAT_EQ(car->m_boostMeter, 40);
    g_frameCounter = 3;
    // A reserve of 10 is smaller than one frame's 30, so the meter stops at 0 and the boost ends.
    car->m_boostMeter = 10;
    Step(*car);
    EXPECT_EQ(car->m_boostMeter, 0);
    EXPECT_EQ(car->m_boostLevel, 0) << "the boost ends with the reserve";

    store.m_levelStarted = false;
    car->m_boostMeter = 50;
    car->SetBrake(true);
    // A new frame, so only the level not having started keeps the meter at 50.
    g_frameCounter = 4;
    Step(*car);
    EXPECT_FLOAT_EQ(car->m_boostMeter, 50) << "no drain before the level starts";
}

// Frames of half a second and more, one after another: the engine's pitch
// comes to its target and stays there instead of swinging past it.
TEST_F(CarTest, LongFramesBringTheEnginePitchToItsTarget)
{
    CPGameData store;
    store.m_levelStarted = true;
    CPCar* car = MakeCar();
    ASSERT_NE(car, nullptr);
    for (const float frame : {0.5f, 0.8f, 2.0f}) {
        SCOPED_TRACE(frame);
        car->m_enginePitch = 0;
        g_frameDelta = frame;
        // Six frames in a row, each with a new counter, so each one moves the pitch once.
        for (int i = 0; i < 6; ++i) {
            g_frameCounter = 10 + i;
            Step(*car);
            // Off the ground the target is 1.
            EXPECT_FLOAT_EQ(car->m_enginePitch, 1.0f) << "frame " << i;
        }
    }
    // The frame counter is reset by the fixture, but the delta must be zeroed here so later tests
    // do not inherit it.
    g_frameDelta = 0;
}

} // namespace
