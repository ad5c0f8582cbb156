/*
 * Tests the camera bindings against a level that has a game camera and a player vehicle given a
 * quarter turn about z. Run clears s_ticks, runs one script for a single update and returns what
 * it ticked. The tests cover cycling the camera modes, reading positions and fields of view,
 * SetFOV's clamped conversion to radians for both views, SetCamera's randomly chosen show mode,
 * and SetDefaultCamera's replacement of the render layer camera.
 */
#include "ScriptFixture.h"

#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// A level with its game camera and a player heading along +x.
class CameraFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_level = new CPLevel();
        m_camera = new CPCamera();
        m_level->m_camera = m_camera;
        m_player = new CPVehicleObject();
        m_player->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(1.5707964f)));
        m_level->m_playerVehicle = m_player;
    }
    void TearDown() override
    {
        // Deletes through GetInstance rather than m_level because a test may already have deleted
        // the level itself; once it is gone, the instance reads as null.
        delete CPLevel::GetInstance();
        m_camera.Reset();
        m_player.Reset();
        ScriptFixture::TearDown();
    }
    std::vector<std::string> Run(const std::string& source)
    {
        // Clears the ticks first, so each call returns only its own script's ticks.
        s_ticks.clear();
        AddScript("camera", source)->Update();
        return s_ticks;
    }

    CPLevel* m_level = nullptr;
    CPRefPtr<CPCamera> m_camera;
    CPRefPtr<CPVehicleObject> m_player;
};

TEST_F(CameraFunctions, ModesCycleWithTheInCarViewFixedInTheThird)
{
    m_camera->SetTarget(Vec3(1, 2, 3));
    m_camera->SetInCarView(Vec3(), Vec3(7, 8, 9), Vec3(0, 0, 1));
    // The mode goes 1, 2, 0. The last three positions are the target (1, 2, 3), except in mode 2,
    // where they are the in-car view's (7, 8, 9).
    const std::string ask = "local mode = ChangeGameCamera()\n"
                            "local _, _, _, x, y, z = GetCameraPositions()\n"
                            "Tick(mode .. ':' .. x .. ',' .. y .. ',' .. z)\n";
    EXPECT_EQ(Run(ask + ask + ask + "Tick(GetCameraPlayer())"),
              (std::vector<std::string>{"1:1,2,3", "2:7,8,9", "0:1,2,3", "0"}));
    m_camera->SetYaw(3);
    // Starting from yaw 3, this should put the camera behind the player in mode 1 and outside the
    // car.
    Run("SetCameraPlayer(true)");
    EXPECT_EQ(m_level->m_cameraViewMode, 1);
    EXPECT_FALSE(m_camera->IsInCar());
    // Behind the player: the heading (1, 0) is the angle 0 (acos is coarse there).
    EXPECT_NEAR(m_camera->GetYaw(), 0, 1e-3f);

    delete m_level;
    // Without a level, ChangeGameCamera returns -1 and GetCameraPositions returns no values.
    EXPECT_EQ(Run("Tick(ChangeGameCamera()) Tick(select('#', GetCameraPositions()))"),
              (std::vector<std::string>{"-1", "0"}));
}

TEST_F(CameraFunctions, TargetAngleAndTheDescribedFieldsOfView)
{
    m_level->m_cameraFov = 60;
    m_level->m_camera2Fov = 75;
    // The string '5' is accepted as a number for the target's y.
    EXPECT_EQ(Run("SetCameraPos(4, '5', 6) SetCameraZAngle(0.5) Tick(GetCameraZAngle())\n"
                  "Tick(GetFov1()) Tick(GetFov2())\n"),
              (std::vector<std::string>{"0.5", "60", "75"}));
    EXPECT_EQ(m_camera->GetTarget(), Vec3(4, 5, 6));
    m_camera->GetViewCamera()->eye = Vec3(-1, -2, -3);
    // GetCameraPositions returns the eye first and then the target.
    EXPECT_EQ(Run("Tick(table.concat({GetCameraPositions()}, ','))"), std::vector<std::string>{"-1,-2,-3,4,5,6"});
}

TEST_F(CameraFunctions, TheFieldOfViewGoesToBothViewsWithinOneAnd179Degrees)
{
    // The degrees are clamped to the range 1 to 179 and converted to radians. 90 gives π/2. 0, -30
    // and {} give 1°, which is 0.017453292. 180, 1e9 and 'nan' give 179°, which is 3.124139.
    const struct {
        const char* degrees;
        float radians;
    } cases[] = {
        {"90", 1.5707963f}, {"'45'", 0.7853982f}, {"0", 0.017453292f},  {"-30", 0.017453292f},
        {"180", 3.124139f}, {"1e9", 3.124139f},   {"'nan'", 3.124139f}, {"{}", 0.017453292f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.degrees);
        Run(std::string("SetFOV(") + c.degrees + ")");
        EXPECT_NEAR(m_camera->GetViewCamera()->fieldOfView, c.radians, 1e-6f);
        EXPECT_NEAR(m_camera->GetSecondView()->fieldOfView, c.radians, 1e-6f);
        EXPECT_TRUE(m_camera->GetViewCamera()->projectionDirty);
    }
}

TEST_F(CameraFunctions, TheCameraShowDrawsOnlyWhenItChanges)
{
    m_level->m_playerHeading = 0.25f;
    m_level->m_cameraModeClock = 9;
    m_camera->SetPitch(-0.5f);
    // The value it has already: not even the random choices are drawn.
    Platform::Srand(3);
    // Reseeding with 3 and comparing the next Rand with a fresh one shows that this call drew no
    // random numbers. Mode, clock and pitch also stay as they were.
    Run("SetCamera(false) SetCamera(nil)");
    const int afterNothing = Platform::Rand();
    Platform::Srand(3);
    EXPECT_EQ(afterNothing, Platform::Rand());
    EXPECT_EQ(m_level->m_cameraAngleMode, 0);
    EXPECT_FLOAT_EQ(m_level->m_cameraModeClock, 9);
    EXPECT_FLOAT_EQ(m_camera->GetPitch(), -0.5f);

    // Seeds whose two draws give each side and each angle.
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        // The two draws are read ahead and the generator is then reseeded, so SetCamera sees the
        // same values. An even first draw gives orbit direction -1. A second draw divisible by 4
        // gives pitch -0.2617994 (-15°), any other gives -π/2.
        Platform::Srand(seed);
        const int side = Platform::Rand();
        const int angle = Platform::Rand();
        Platform::Srand(seed);
        m_camera->SetYaw(2);
        Run("SetCamera(1)");
        EXPECT_EQ(m_level->m_cameraAngleMode, 1);
        EXPECT_FLOAT_EQ(m_level->m_cameraModeClock, 0);
        EXPECT_FLOAT_EQ(m_level->m_orbitDirection, side % 2 == 0 ? -1.0f : 1.0f);
        EXPECT_FLOAT_EQ(m_camera->GetPitch(), angle % 4 == 0 ? -0.2617994f : -1.5707964f);
        EXPECT_FLOAT_EQ(m_camera->GetYaw(), 2) << "the show turns from where the camera is";
        m_level->m_cameraModeClock = 5;
        // Leaving the show puts the camera back in mode 0 with the clock reset and the yaw at the
        // player's heading of 0.25.
        Run("SetCamera(false)");
        EXPECT_EQ(m_level->m_cameraAngleMode, 0);
        EXPECT_FLOAT_EQ(m_level->m_cameraModeClock, 0);
        EXPECT_FLOAT_EQ(m_camera->GetYaw(), 0.25f) << "back behind the player";
    }
}

TEST_F(CameraFunctions, TheDefaultCameraReplacesTheOneBeforeIt)
{
    CPRefPtr<CPRender> render(new CPRender());
    Run("SetDefaultCamera()");
    // After SetDefaultCamera, layer 19 holds a perspective camera at the origin looking along +x
    // with z up. Its field of view is 1.2217305 (70°), its range runs from 1 to 1000, and its
    // dirty flags are already cleared.
    const CPRenderLayer* layer = render->GetLayer(19);
    ASSERT_NE(layer, nullptr);
    const auto* first = dynamic_cast<const CPPerspectiveCamera*>(layer->camera.Get());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->eye, Vec3(0, 0, 0));
    EXPECT_EQ(first->target, Vec3(1, 0, 0));
    EXPECT_EQ(first->up, Vec3(0, 0, 1));
    EXPECT_FLOAT_EQ(first->fieldOfView, 1.2217305f);
    EXPECT_FLOAT_EQ(first->nearDistance, 1);
    EXPECT_FLOAT_EQ(first->farDistance, 1000);
    EXPECT_FALSE(first->viewDirty || first->projectionDirty) << "updated once";
    const std::int32_t serial = first->GetSerial();

    Run("SetDefaultCamera()");
    // After collection, the first camera's serial finds nothing, so the second call freed the
    // camera it replaced.
    CollectGarbage();
    EXPECT_EQ(FindObjectBySerial(serial), nullptr);
    EXPECT_NE(render->GetLayer(19)->camera.Get(), nullptr);
    render.Reset();
    CollectGarbage();
}

} // namespace
