#include "RaceHarness.h"

#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceLevel.h"
#include "Platform/GraphicsGL.h"
#include "Platform/System.h"
#include "Render/PRenderBlock.h"
#include "support/GLTest.h"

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
        g_screenWidth = kWidth;
        g_screenHeight = kHeight;
        g_bloom = 0;
        CPRender::SetDesktopSizeQuery([](int& width, int& height) {
            width = kWidth;
            height = kHeight;
        });
        RaceHarness race(RaceTerrain::Flat, window.get());
        if (!race.Ready())
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
        namespace fs = std::filesystem;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        fs::copy(assembled / "Data", fs::path(race.Folder()) / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        Platform::ForgetCachedFolders();
        ASSERT_EQ(MountArchives(), S_OK);
        CPGameData::GetInstance()->m_levelTransportCount = 2;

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

} // namespace
