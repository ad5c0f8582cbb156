/*
 * Tests the race car model on the recording physics, with no terrain or harness. RecordedCar
 * builds a vehicle object with a box body and named wheel, light and glass children, adds it to a
 * race physics and attaches the car. It then keeps raw pointers to the resulting CPRaceCar and its
 * RecordingBody. The tests drive that car through its controls and step functions and read back
 * the recorded sensors, the controller force, child visibility and the glow sprite. Each test runs
 * in RunIsolated, and the fixture's destructor stops the physics and clears both factories so the
 * next case starts fresh.
 */
#include "RaceHarness.h"

#include "Core/BuildProfile.h"
#include "Core/PGlobalTimer.h"
#include "LauncherExtras/PRaceCar.h"
#include "Physics/PPhysicData.h"
#include "Platform/PhysicsRecorder.h"
#include "Render/PSprite.h"

#include <cstdio>

using Platform::RecordingBody;
using Platform::RecordingSensor;

namespace {

// A race car on the recording physics: a body with the wheel children
// "w0".."w<wheels - 1>", lights and a glass with a sprite and a mesh child,
// described by `wheelsElement`, wrapped in a root element or at the
// description's top level.
struct RecordedCar {
    // Steps run in a fixed order: access points and the simulator exist before the vehicle is
    // made, and the description, physic data and every child are in place before the car is
    // attached. A counted wheel that is not attached leaves `car` null, as the "w3 missing" case
    // shows.
    explicit RecordedCar(int wheels, const std::string& wheelsElement = "<wheels count=\"4\"/>", bool wrapped = true)
    {
        InstallRaceAccessPoints();
        owner = CPPhysics::Create();
        // The downcast presumes that the factory installed just above makes race physics.
        physics = static_cast<CPRacePhysics*>(owner.Get());
        physics->CreateSimulator();
        vehicle = new CPRaceVehicleObject("car");
        const std::string elements = "<physics><geometry>" + wheelsElement + "</geometry></physics>";
        // With `wrapped` false the physics element sits at the description's top level, and the
        // "two at the top level" case shows it is still read.
        vehicle->GetDescription().Parse((wrapped ? "<description>" + elements + "</description>" : elements).c_str());
        CPRefPtr<CPPhysicData> data(new CPPhysicData(vehicle.Get()));
        // The mass of 40 is the one the nitro check in the drive tests divides by.
        data->SetMassBox(2, 1, 5, 40);
        data->AddBoxGeometry(Vec3(), Quaternion(), 2, 1, 5, 40);
        vehicle->SetPhysicData(data);
        for (int i = 0; i < wheels; ++i) {
            char name[16];
            std::snprintf(name, sizeof(name), "w%d", i);
            CPRefPtr<CPGameObject> wheel(new CPGameObject(name));
            // Odd wheels sit at x = +0.9 and even ones at -0.9; w0 and w1 are at y = -1.6, the
            // nose side, and the rest at +1.6. So w2 is (-0.9, 1.6, -0.3), the wheel the
            // suspension test loads.
            wheel->SetPosition(Vec3(i % 2 ? 0.9f : -0.9f, i < 2 ? -1.6f : 1.6f, -0.3f));
            vehicle->AttachChild(wheel);
        }
        // They are attached plain; the setup test expects the car itself to show "stoplights" and
        // "backlights" and hide the "2" variants.
        for (const char* light : {"stoplights", "stoplights2", "backlights", "backlights2"})
            vehicle->AttachChild(CPRefPtr<CPGameObject>(new CPGameObject(light)));
        CPRefPtr<CPGameObject> glass(new CPGameObject("glass"));
        CPRefPtr<CPGameObject> glow(new CPGameObject("glow"));
        // The glass holds a sprite child and a mesh child, so the glow test can tell that only
        // sprites change.
        sprite = new CPSprite(0.3f);
        sprite->SetOwner(glow.Get());
        glow->SetRenderObject(sprite, RENDER_KIND_SPRITE);
        glass->AttachChild(glow);
        pane = new CPGameObject("pane");
        pane->SetRenderObject(CPRefPtr<IPMMObject>(new CPRenderObject(pane.Get())), RENDER_KIND_MESH);
        glass->AttachChild(pane);
        vehicle->AttachChild(glass);
        vehicle->UpdateTransforms();
        physics->AddObject(vehicle.Get(), true, CPRacePhysics::kCarMaterial);
        physics->AttachCar(vehicle.Get(), false);
        // This is null when no car was made, which the setup cases read as `made == false`.
        car = dynamic_cast<CPRaceCar*>(vehicle->m_car.Get());
        // The cast holds only because `recording` swapped in the recording physics before the
        // constructor body ran.
        body = static_cast<RecordingBody*>(PhysicDataOf(vehicle.Get())->m_rigidBody);
    }
    ~RecordedCar()
    {
        // The physics is stopped while the factories that made its parts are still installed.
        physics->Stop();
        CPPhysics::SetFactory({});
        SetAIControllerFactory(nullptr);
    }
    // FindChild's result is used unchecked, so only names attached above may be passed.
    bool Shown(const char* child) const { return vehicle->FindChild(child)->IsVisible(); }

    // Declared first, so it is built before the body runs and torn down after the destructor body
    // and every other member.
    Platform::ScopedRecordingPhysics recording;
    CPRefPtr<CPPhysics> owner;
    CPRacePhysics* physics = nullptr;
    CPRefPtr<CPRaceVehicleObject> vehicle;
    CPRefPtr<CPSprite> sprite;
    CPRefPtr<CPGameObject> pane;
    CPRaceCar* car = nullptr;
    RecordingBody* body = nullptr;
};

// The wheel count from the description is clamped to 0..8, and huge or NaN values are clamped too.
// The sensor count on the body follows the clamped count. `children` is how many wheels are
// actually attached.
TEST(RaceCarSetup, WheelCountIsClampedAndEveryCountedWheelMustExist)
{
    RunIsolated([] {
        ASSERT_TRUE(IsLauncherBuild());
        struct Case {
            const char* what;
            int children;
            const char* element;
            bool made;
            std::size_t sensors;
            bool wrapped = true;
        } cases[] = {
            {"four", 4, "<wheels count=\"4\"/>", true, 4},
            {"twelve clamped to eight", 8, "<wheels count=\"12\"/>", true, 8},
            {"negative clamped to none", 0, "<wheels count=\"-3\"/>", true, 0},
            {"3e9 clamped to eight", 8, "<wheels count=\"3e9\"/>", true, 8},
            {"-3e9 clamped to none", 0, "<wheels count=\"-3e9\"/>", true, 0},
            {"nan taken as none", 0, "<wheels count=\"nan\"/>", true, 0},
            {"w3 missing", 3, "<wheels count=\"4\"/>", false, 0},
            {"two at the top level", 4, "<wheels count=\"2\"/>", true, 2, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            LogCapture log;
            // A fresh car and log per case keep one case's sensors and messages out of the next.
            RecordedCar recorded(c.children, c.element, c.wrapped);
            EXPECT_EQ(recorded.car != nullptr, c.made) << log.Text();
            if (c.made) {
                EXPECT_EQ(recorded.body->sensors.size(), c.sensors);
                EXPECT_TRUE(recorded.Shown("stoplights"));
                EXPECT_FALSE(recorded.Shown("stoplights2"));
                EXPECT_TRUE(recorded.Shown("backlights"));
                EXPECT_FALSE(recorded.Shown("backlights2"));
            } else {
                EXPECT_NE(log.Text().find("w3"), std::string::npos) << log.Text();
            }
        }
    });
}

// Throttle scales a drive of 100 linearly (0.3 gives 30), and steering is clipped to ±0.7 (-5
// gives -0.7). The reversing lights swap only when the throttle is negative while the car rolls
// backwards.
TEST(RaceCarControls, ThrottleSteeringBrakeAndLights)
{
    RunIsolated([] {
        RecordedCar recorded(4);
        ASSERT_NE(recorded.car, nullptr);
        CPRaceCar& car = *recorded.car;
        struct Case {
            float throttle, steering, drive, steered;
        } cases[] = {{1.0f, 1.0f, 100, 0.7f}, {0.3f, -0.2f, 30, -0.2f}, {0, -5, 0, -0.7f}, {-1, 0, -100, 0}};
        for (const Case& c : cases) {
            car.SetControls(c.throttle, c.steering);
            EXPECT_FLOAT_EQ(car.GetDrive(), c.drive) << c.throttle;
            EXPECT_EQ(car.GetSteering(), c.steered) << c.steering;
        }
        // Still rolling forwards (nothing moves yet): reversing leaves the lights.
        EXPECT_TRUE(recorded.Shown("backlights"));
        EXPECT_FALSE(recorded.Shown("backlights2"));
        // Because the nose points along -y, a velocity of +2 on y counts as rolling backwards.
        car.m_velocity = Vec4(0, 2, 0, 0); // rolling backwards along +y
        car.SetControls(-1, 0);
        EXPECT_FALSE(recorded.Shown("backlights"));
        EXPECT_TRUE(recorded.Shown("backlights2"));
        car.SetControls(1, 0);
        EXPECT_TRUE(recorded.Shown("backlights"));

        car.SetBrake(false);
        EXPECT_TRUE(recorded.Shown("stoplights")) << "no brake to let go of";
        car.SetBrake(true);
        // A second press does not stack: one release at the next step restores the lights.
        car.SetBrake(true);
        EXPECT_FALSE(recorded.Shown("stoplights"));
        EXPECT_TRUE(recorded.Shown("stoplights2"));
        car.SetBrake(false);
        EXPECT_TRUE(recorded.Shown("stoplights"));
        EXPECT_FALSE(recorded.Shown("stoplights2"));
    });
}

// The drive's size ignores the throttle's; a wheel without depth adds
// nothing and keeps its state; nitro pushes 80 x 100 x dt along the nose.
TEST(RaceCarForces, DriveSuspensionAndNitroOnLevelGround)
{
    RunIsolated([] {
        RecordedCar recorded(4);
        ASSERT_NE(recorded.car, nullptr);
        CPRaceCar& car = *recorded.car;
        // Wheel 2's first sensor is set by hand below, so the suspension reads exactly these
        // values.
        auto* sensor = static_cast<RecordingSensor*>(car.m_wheels[2].sensors[0]);
        ASSERT_NE(sensor, nullptr);
        const float dt = 1.0f / 150.0f;
        for (float throttle : {0.3f, 1.0f}) {
            car.SetControls(throttle, 0);
            sensor->depth = 0.5f;
            sensor->normal = Vec3(0, 0, 1);
            sensor->contactPoint = Vec3(-0.9f, 1.6f, -1.0f);
            Vec3 force, torque;
            // The transform and steer direction are reset before each call so both throttles are
            // measured in the same frame.
            car.m_transform = MatrixIdentity();
            car.m_steerDirection = Vec3(0, 1, 0);
            // A touching sensor returns 1, and the force gathers the spring plus the drive.
            EXPECT_EQ(car.UpdateSuspension(2, force, torque), 1.0f);
            // Spring 150 x 0.5 up; drive 100 along -y whatever the throttle.
            EXPECT_NEAR(force.z, 75.0f, 1e-3f) << throttle;
            EXPECT_NEAR(force.y, -100.0f, 1e-3f) << throttle;
        }
        sensor->depth = 0;
        const float rolling = car.m_wheels[2].rollingSpeed;
        const float offset = car.m_wheels[2].compressionOffset;
        Vec3 force, torque;
        EXPECT_EQ(car.UpdateSuspension(2, force, torque), 0.0f);
        EXPECT_EQ(force, Vec3());
        EXPECT_EQ(car.m_wheels[2].rollingSpeed, rolling);
        EXPECT_EQ(car.m_wheels[2].compressionOffset, offset);

        // No sensor touches: the controller's force is the drag and the nitro.
        car.SetControls(0, 0);
        car.m_nitroDrive = 1;
        Platform::PhysicsController* controller = recorded.body->controllers.at(0).get();
        car.OnControllerStep(controller, dt);
        // 80 × 100 × 1/150 = 53.33 along -y, the nose.
        EXPECT_NEAR(controller->GetControllerForce().y, -80.0f * 100.0f * dt, 1e-3f);
    });
}

TEST(RaceCarGlow, OnlyTheGlassSpritesGlowWhileTheNitroDrives)
{
    RunIsolated([] {
        RecordedCar recorded(4);
        ASSERT_NE(recorded.car, nullptr);
        ScopedRaceGameData data;
        CPRaceCar& car = *recorded.car;
        Platform::PhysicsController* controller = recorded.body->controllers.at(0).get();
        car.OnControllerStep(controller, 1.0f / 150.0f);
        // The sprite's view limit sits at -0.09 while the nitro is off.
        EXPECT_FLOAT_EQ(recorded.sprite->m_viewAngleLimit, -0.09f) << "hidden while the nitro is off";
        car.m_nitroDrive = 1;
        // The second step runs on a new frame count. With the nitro on, the limit must fall
        // between -1.0 (-0.91 - 0.09) and -0.545 (-0.455 - 0.09).
        ++g_frameCounter;
        car.OnControllerStep(controller, 1.0f / 150.0f);
        EXPECT_LE(recorded.sprite->m_viewAngleLimit, -0.455f - 0.09f + 1e-5f);
        EXPECT_GE(recorded.sprite->m_viewAngleLimit, -0.91f - 0.09f - 1e-5f);
        EXPECT_EQ(recorded.pane->GetRenderKind(), RENDER_KIND_MESH) << "the pane is left alone";

        car.m_wheelRadius = 0;
        car.m_wheels[0].contact = true;
        car.m_wheels[0].rollingSpeed = 5;
        // The wheel touches and rolls at 5, so only the zero radius can keep spinAngle at 0.
        car.UpdateWheelVisuals(0, 0.1f, Vec3());
        EXPECT_EQ(car.m_wheels[0].spinAngle, 0.0f) << "a wheel without a radius spins nothing";
    });
}

} // namespace
