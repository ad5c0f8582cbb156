/*
 * Tests the bindings that push, throw, weigh and query the player's vehicle. They run against a
 * CPLevel whose player vehicle rides a FakeCar that records each impulse, over a RecordingBody
 * that records the body's own impulses. Run hands the vehicle to the script as a local v made by
 * StringToPointer and returns the ticks. Pushes turns the car's impulses into text so whole
 * sequences can be compared. Most tests end by deleting the level, to check that player bindings
 * then do nothing or return nothing.
 */
#include "ScriptFixture.h"

#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Platform/PhysicsRecorder.h"
#include "Render/PCamera.h"

#include "support/FakeCar.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Text(const Vec3& v)
{
    char text[96];
    // %g prints whole numbers without decimals, so points read like (10, 20, 1).
    std::snprintf(text, sizeof(text), "(%g, %g, %g)", v.x, v.y, v.z);
    return text;
}

// A level whose player rides at (10, 20, 1) on a recording car over a
// recording body of mass 80, with the level's camera.
class VehicleFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_level = new CPLevel;
        m_level->m_camera = new CPCamera;
        m_vehicle = new CPVehicleObject;
        m_vehicle->m_car = m_car;
        // m_body is a fixture member, and the car only points at it.
        m_car->body = &m_body;
        m_body.mass = 80;
        m_vehicle->SetPosition(Vec3(10, 20, 1));
        m_vehicle->UpdateTransforms();
        m_level->m_playerVehicle = m_vehicle;
    }
    void TearDown() override
    {
        // Deletes the level through CPLevel::GetInstance rather than m_level, which some tests
        // have already deleted.
        delete CPLevel::GetInstance();
        m_vehicle.Reset();
        m_car.Reset();
        ScriptFixture::TearDown();
    }
    std::vector<std::string> Run(const std::string& body)
    {
        s_ticks.clear();
        AddScript("vehicle", "local v = StringToPointer('" + ObjectToText(m_vehicle.Get()) + "')\n" + body)->Update();
        return s_ticks;
    }
    // The car's pushes as "point impulse", in order.
    std::vector<std::string> Pushes() const
    {
        std::vector<std::string> pushes;
        for (const FakeCar::Impulse& push : m_car->impulses)
            pushes.push_back(Text(push.point) + " " + Text(push.impulse));
        return pushes;
    }

    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_vehicle;
    CPRefPtr<FakeCar> m_car{new FakeCar};
    Platform::RecordingBody m_body{Platform::PhysicsBodyType::Rigid, false};
};

using Strings = std::vector<std::string>;

TEST_F(VehicleFunctions, ImpulsesActAtTheVehicleOrAtThePointGiven)
{
    m_car->velocity = Vec4(1, -2, 0.5f, 0);
    // Three numbers push at the vehicle and six at the given point. With four, the missing impulse
    // parts read as 0, giving (7, 0, 0). StopPlayerCar pushes against the velocity (1, -2, 0.5) as
    // (-4, 8, -2), and a nil vehicle gets no push.
    Run("PlayerApplyImpulse(1, 2, 3) PlayerApplyImpulse(0, 0, 0, 1, 2, 3) PlayerApplyImpulse(4, 5, 6, 7)\n"
        "ApplyImpulse(v, 0, 0, 9) StopPlayerCar() ApplyImpulse(nil, 1, 1, 1)\n");
    EXPECT_EQ(Pushes(), (Strings{"(10, 20, 1) (1, 2, 3)", "(0, 0, 0) (1, 2, 3)", "(4, 5, 6) (7, 0, 0)",
                                 "(10, 20, 1) (0, 0, 9)", "(10, 20, 1) (-4, 8, -2)"}));

    m_car->impulses.clear();
    Run("Jump(v, 0, 0, 5) Jump(nil, 0, 0, 5)\n");
    // Only Jump(v) reaches the body, at the vehicle's position, and Jump(nil) does nothing.
    EXPECT_TRUE(m_car->impulses.empty()) << "a jump goes to the body itself";
    ASSERT_EQ(m_body.impulses.size(), 1u);
    EXPECT_EQ(Text(m_body.impulses[0].first) + " " + Text(m_body.impulses[0].second), "(10, 20, 1) (0, 0, 5)");

    delete m_level;
    Run("PlayerApplyImpulse(1, 2, 3) StopPlayerCar() ApplyImpulse(v, 1, 0, 0)\n");
    EXPECT_EQ(Pushes(), Strings{"(10, 20, 1) (1, 0, 0)"}) << "only the named vehicle without a level";
}

TEST_F(VehicleFunctions, ThrowLiftsFirstTeamVehiclesFromBehindByTheirMass)
{
    // Facing +x: the model's forward (0, -1, 0) turned a quarter about z.
    m_vehicle->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(1.5707964f)));
    const struct {
        std::int32_t team;
        const char* model;
        Strings pushes;
    } cases[] = {
        {1, "uaz", {"(9, 20, 1) (0, 0, 5000)"}},
        {9, "motorbike", {"(9, 20, 1) (0, 0, 5000)"}},
        {1, "zil_130_", {"(8, 20, 1) (0, 0, 2500)"}},
        {2, "uaz", {}},
        {10, "zil_130_", {}},
        {0, "uaz", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.team << " " << c.model);
        m_vehicle->m_sideFlags = c.team;
        m_vehicle->SetModelName(c.model);
        m_car->impulses.clear();
        Run("ThrowPlayer(v) ThrowPlayer(nil)\n");
        const Strings pushes = Pushes();
        ASSERT_EQ(pushes.size(), c.pushes.size());
        for (std::size_t i = 0; i < pushes.size(); ++i) {
            // The heading carries rounding of a few ulps.
            float px, py, pz, ix, iy, iz;
            ASSERT_EQ(std::sscanf(pushes[i].c_str(), "(%g, %g, %g) (%g, %g, %g)", &px, &py, &pz, &ix, &iy, &iz), 6);
            float ex, ey, ez, fx, fy, fz;
            ASSERT_EQ(std::sscanf(c.pushes[i].c_str(), "(%g, %g, %g) (%g, %g, %g)", &ex, &ey, &ez, &fx, &fy, &fz), 6);
            // Points are compared within 1e-5, and impulses as exact text.
            EXPECT_NEAR(px, ex, 1e-5f);
            EXPECT_NEAR(py, ey, 1e-5f);
            EXPECT_NEAR(pz, ez, 1e-5f);
            EXPECT_EQ(Text(Vec3(ix, iy, iz)), Text(Vec3(fx, fy, fz)));
        }
    }
}

TEST_F(VehicleFunctions, PositionHeadingAndMassOfThePlayerOrOfAnObject)
{
    m_vehicle->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(1.5707964f)));
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    const std::string crateRef = "StringToPointer('" + ObjectToText(crate.Get()) + "')";
    const std::string queries = "Tick(table.concat({GetPlayerPosition()}, ','))\n"
                                "local x, y, z = GetPlayerDirection()\n"
                                "Tick(string.format('%.4f,%.4f,%.4f', x or 9, y or 9, z or 9))\n"
                                "Tick(table.concat({GetPlayerMass()}, ','))\n"
                                "Tick(GetPlayerMass(v)) Tick(GetPlayerMass(" +
                                crateRef + ")) Tick(GetPlayerMass(nil))\n";
    // Turned a quarter, the heading reads (1, 0, 0) up to a signed zero. Both the player and v
    // weigh the body's 80, while the crate and nil weigh 0.
    EXPECT_EQ(Run(queries), (Strings{"10,20,1", "1.0000,-0.0000,0.0000", "80", "80", "0", "0"}));

    // A vehicle without a body (taken out of the world) weighs nothing.
    m_car->body = nullptr;
    // With no body, both masses are 0 and Jump pushes nothing.
    EXPECT_EQ(Run("Tick(GetPlayerMass()) Tick(GetPlayerMass(v)) Jump(v, 0, 0, 1)\n"), (Strings{"0", "0"}));
    EXPECT_TRUE(m_body.impulses.empty());

    delete m_level;
    // Without the level, the position is zeros, the direction returns nothing so the "or 9"
    // fallbacks print, and GetPlayerMass() gives an empty tuple. v still weighs 0, because the
    // body is still null.
    EXPECT_EQ(Run(queries), (Strings{"0,0,0", "9.0000,9.0000,9.0000", "", "0", "0", "0"}));
}

TEST_F(VehicleFunctions, MovingForwardMeansAtMostARightAngleFromTheCamerasSight)
{
    CPPerspectiveCamera& view = *m_level->m_camera->GetViewCamera();
    view.eye = Vec3(0, 0, 5);
    // The sight runs from (0, 0, 5) to (10, 0, 5), along +x. So (0, -7, 0) and rest count as
    // forward, but (-0.01, 5, 0) is just past a right angle and does not.
    m_level->m_camera->SetTarget(Vec3(10, 0, 5));
    const struct {
        const char* what;
        Vec4 velocity;
        const char* forward;
    } cases[] = {
        {"along the sight", Vec4(3, 0, 0, 0), "true"},
        {"45 degrees off", Vec4(2, 2, 0, 0), "true"},
        {"across it", Vec4(0, -7, 0, 0), "true"},
        {"at rest", Vec4(), "true"},
        {"just past across", Vec4(-0.01f, 5, 0, 0), "false"},
        {"towards the camera", Vec4(-1, 0, 0, 0), "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_car->velocity = c.velocity;
        EXPECT_EQ(Run("Tick(tostring(IsPlayerMoveForward()))\n"), Strings{c.forward});
    }
    // The in-car view's fixed point is the aim then.
    m_level->m_camera->SetInCarView(Vec3(), Vec3(-10, 0, 5), Vec3(0, 0, 1));
    m_level->m_camera->SetInCar(true);
    m_car->velocity = Vec4(3, 0, 0, 0);
    // The in-car aim at (-10, 0, 5) turns the sight towards -x, so the +x velocity is no longer
    // forward.
    EXPECT_EQ(Run("Tick(tostring(IsPlayerMoveForward()))\n"), Strings{"false"});

    m_level->m_roadAngle = 0.5f;
    m_level->m_playerHeading = 0.5f + 3.1415927f;
    // A heading half a turn from the road angle counts as backwards; 1.5 radians off does not.
    EXPECT_EQ(Run("Tick(tostring(IsPlayerMovingBackwards()))\n"), Strings{"true"});
    m_level->m_playerHeading = 0.5f - 1.5f;
    EXPECT_EQ(Run("Tick(tostring(IsPlayerMovingBackwards()))\n"), Strings{"false"});

    m_level->m_camera.Reset();
    delete m_level;
    // With no level, both queries return no values, hence "00".
    EXPECT_EQ(Run("Tick(select('#', IsPlayerMoveForward()) .. select('#', IsPlayerMovingBackwards()))\n"),
              Strings{"00"});
}

TEST_F(VehicleFunctions, OneNitroArgumentPushesAlongTheMotionTwoAlongTheHeadingForAWhile)
{
    m_car->velocity = Vec4(3, 4, 0, 0);
    Run("PlayerNitro(10)\n");
    // One argument pushes along the velocity (3, 4, 0) scaled to length 10, which gives (6, 8, 0),
    // and leaves the throttle alone.
    EXPECT_EQ(Pushes(), Strings{"(10, 20, 1) (6, 8, 0)"});
    EXPECT_FALSE(m_vehicle->m_noThrottle);

    m_car->impulses.clear();
    Run("PlayerNitro(50, 1.5)\n");
    // Two arguments push 50 along the model's forward (0, -1, 0), set the car's push time and
    // strength, and turn the vehicle's throttle off.
    EXPECT_EQ(Pushes(), Strings{"(10, 20, 1) (0, -50, 0)"});
    EXPECT_FLOAT_EQ(m_car->pushTime, 1.5f);
    EXPECT_FLOAT_EQ(m_car->pushStrength, 50);
    EXPECT_TRUE(m_vehicle->m_noThrottle);
}

} // namespace
