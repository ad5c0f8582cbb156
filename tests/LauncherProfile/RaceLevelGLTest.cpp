#include "RaceHarness.h"

#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "DynamicSky/SkyShared.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceLevel.h"
#include "Physics/PPhysicData.h"
#include "Platform/GraphicsGL.h"
#include "Platform/System.h"
#include "Render/PRenderBlock.h"
#include "UserInterface/PLensFlareInterface.h"
#include "support/GLTest.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

void DrawStartGrid(CPRaceLevel& level, CPRender& render)
{
    CPRaceVehicleObject& player = *level.m_playerCar;
    const Matrix4 turn = MatrixRotationQuaternion(player.GetRotation());
    level.m_viewForward = Vec3TransformNormal(Vec3(0, -1, 0), turn);
    CPRaceCamera& camera = *level.m_camera;
    camera.SetBasePoint(player.GetPosition() + Vec3(0, 0, level.m_cameraHeight));
    // The harness draws between its frames (frame time 0): the springs are
    // set where they would settle.
    camera.SetTargetDistance(level.m_cameraDistance);
    camera.m_distance = level.m_cameraDistance;
    camera.SetTargetFieldOfView(level.m_cameraFov);
    camera.m_fieldOfView = level.m_cameraFov;
    camera.SetPitch(level.m_cameraAngle * 0.0174533f);
    camera.SetChanged(true);
    camera.Update();
    CPRefPtr<CPRenderBlock> block = render.GetRenderBlock();
    if (level.m_land)
        block->AddObject(level.m_land.Get());
    for (const auto& car : level.m_vehicles)
        block->AddObjectTree(car.Get());
    block->AddObjectTree(&player);
    const CPPerspectiveCamera& view = *camera.GetFirstView();
    level.m_treeRoot->VisitVisible(view, *block, view.eye);
}

// The screen the race draws to: the test's target, without bloom.
void UseRaceScreenSize()
{
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;
    g_bloom = 0;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) {
        width = kWidth;
        height = kHeight;
    });
}

// The assembled game folder's data in the harness's folder, its archives
// mounted, and level2's two cars.
bool MountAssembledData(RaceHarness& race)
{
    namespace fs = std::filesystem;
    const fs::path assembled = KORVANTA_GAME_FOLDER;
    fs::copy(assembled / "Data", fs::path(race.Folder()) / "Data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    Platform::ForgetCachedFolders();
    if (MountArchives() != S_OK)
        return false;
    CPGameData::GetInstance()->m_levelTransportCount = 2;
    return true;
}

// The sample's level2 on the GL backend, a few frames after its start: the
// start grid seen from behind the player's car. The image is left where the
// test was started ("RaceStartGrid.png"), for a person to look at.
TEST(RaceLevelGL, StartGridOfLevel2)
{
    const std::string imagePath = (std::filesystem::current_path() / "RaceStartGrid.png").string();
    RunIsolated([&imagePath] {
        GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "race"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
        UseRaceScreenSize();
        RaceHarness race(RaceTerrain::Flat, window.get());
        if (!race.Ready())
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
        ASSERT_TRUE(MountAssembledData(race));

        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("level2", false, false)) << race.Log().Text();
        ASSERT_TRUE(level->Start());
        // The cars settle on the road; each frame is drawn as the race's
        // frame draws it: the camera behind the player's car, the land, the
        // cars and the level's tree.
        for (int frame = 0; frame < 40; ++frame) {
            race.Run(1);
            DrawStartGrid(*level, race.Render());
            race.Render().Update();
        }
        Platform::SurfacePixels pixels;
        GLTest::ReadBackBuffer(race.Render(), pixels);
        ASSERT_EQ(pixels.width, kWidth);
        EXPECT_TRUE(GLTest::WritePng(imagePath, pixels)) << imagePath;

        // Not one colour: the land, the road, the cars and the sky differ.
        std::size_t differing = 0;
        for (std::uint32_t pixel : pixels.argb)
            differing += (pixel & 0xFFFFFF) != (pixels.argb.front() & 0xFFFFFF);
        EXPECT_GT(differing, pixels.argb.size() / 4)
            << std::hex << pixels.argb.front() << " eye " << level->m_camera->GetFirstView()->eye.x << ","
            << level->m_camera->GetFirstView()->eye.y << "," << level->m_camera->GetFirstView()->eye.z;
        level->Stop();
        delete level;
        UnmountArchives();
    });
}

// level2 with the flare a script sets, seen from the driver's seat of the
// player's car turned to face the sun: the race's frame draws the flare
// about the sun's disc, and a frame with the flare switched off has none.
TEST(RaceLevelGL, Level2LensFlareShinesAboutTheSun)
{
    const std::string imagePath = (std::filesystem::current_path() / "RaceLensFlare.png").string();
    const std::string withoutPath = (std::filesystem::current_path() / "RaceLensFlareWithout.png").string();
    RunIsolated([&] {
        GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "race flare"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
        UseRaceScreenSize();
        RaceHarness race(RaceTerrain::Flat, window.get());
        if (!race.Ready())
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
        ASSERT_TRUE(MountAssembledData(race));

        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("level2", false, false)) << race.Log().Text();
        ASSERT_TRUE(level->Start());
        // The flare set and the view put in the driver's seat, as the race's
        // scripts do it.
        RunLuaChunk("SetLensFlare(0, 0, 1) ChangeGameCamera() ChangeGameCamera()");
        ASSERT_EQ(level->m_cameraSet, 2);
        ASSERT_NE(dynamic_cast<CPLensFlareInterface*>(level->m_lensFlare.Get()), nullptr);

        CPRaceVehicleObject& player = *level->m_playerCar;
        const Vec3 at = player.GetPosition();
        float nose = 0;
        const auto frame = [&] {
            // The nose (the car's -y) raised and turned towards the sun.
            const Vec3 sun = Vec3Normalize(g_skyShared.sunPosition);
            const Quaternion rotation =
                QuaternionMultiply(QuaternionRotationAxis(Vec3(1, 0, 0), -std::asin(sun.z)),
                                   QuaternionRotationAxis(Vec3(0, 0, 1), std::atan2(sun.x, -sun.y)));
            nose = Vec3Dot(Vec3Rotate(Vec3(0, -1, 0), rotation), sun);
            player.SetPosition(at);
            player.SetRotation(rotation);
            player.UpdateTransforms();
            if (CPPhysicData* body = static_cast<CPPhysicData*>(player.GetPhysicData())) {
                body->SetBodyPosition(at);
                body->SetBodyRotation(rotation);
            }
            race.Run(1);
            race.Render().Update();
        };
        for (int i = 0; i < 40; ++i)
            frame();
        Platform::SurfacePixels with, without;
        GLTest::ReadBackBuffer(race.Render(), with);
        g_lensflare = 0;
        frame();
        GLTest::ReadBackBuffer(race.Render(), without);
        g_lensflare = 1;
        EXPECT_TRUE(GLTest::WritePng(imagePath, with)) << imagePath;
        EXPECT_TRUE(GLTest::WritePng(withoutPath, without)) << withoutPath;
        ASSERT_EQ(with.width, kWidth);
        ASSERT_EQ(without.width, kWidth);

        // The sun's disc in the frame without the flare.
        int sunX = -1, sunY = -1;
        const long count = GLTest::FindSunDisc(without, sunX, sunY);
        const CPPerspectiveCamera& view = *level->m_camera->GetFirstView();
        EXPECT_GT(nose, 0.99f);
        ASSERT_GT(count, 20) << "no sun in the picture; the sun at " << g_skyShared.sunPosition.x << ", "
                             << g_skyShared.sunPosition.y << ", " << g_skyShared.sunPosition.z << " the view "
                             << view.eye.x << "," << view.eye.y << "," << view.eye.z << " to " << view.target.x << ","
                             << view.target.y << "," << view.target.z;
        // The flare's light about it.
        EXPECT_GT(GLTest::MeanBrightnessGain(with, without, sunX, sunY, 30), 5) << "at " << sunX << ", " << sunY;
        level->Stop();
        delete level;
        UnmountArchives();
    });
}

} // namespace
