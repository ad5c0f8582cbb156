#include "RaceHarness.h"

#include "Core/PSettingsManager.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PRenderBlock.h"
#include "support/GLTest.h"

#include <filesystem>

using namespace Platform;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr std::int32_t kCarLayer = 100;

// Pixels within `levels` of `colour` in every channel.
int CountNear(const SurfacePixels& pixels, std::uint32_t colour, int levels)
{
    int count = 0;
    for (std::uint32_t pixel : pixels.argb) {
        bool near = true;
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((pixel >> shift) & 0xFF);
            const int b = static_cast<int>((colour >> shift) & 0xFF);
            near = near && std::abs(a - b) <= levels;
        }
        count += near ? 1 : 0;
    }
    return count;
}

} // namespace

// The sample car driven up the sloped test terrain and drawn from behind by
// the renderer on the GL backend; the picture is left where the test ran.
TEST(RaceGL, TheCarDrivenUpTheSlopeIsDrawnOnTheTerrain)
{
    const std::string imagePath = (std::filesystem::current_path() / "RaceCarGL.tga").string();
    RunIsolated([&] {
        GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "race car"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
        g_screenWidth = kWidth;
        g_screenHeight = kHeight;
        CPRender::SetDesktopSizeQuery([](int& width, int& height) {
            width = kWidth;
            height = kHeight;
        });
        SurfacePixels pixels;
        {
            RaceHarness race(RaceTerrain::Slope, window.get());
            ASSERT_TRUE(race.Ready());
            const Vec3 start(0, 0, 1.0f);
            CPRefPtr<CPRaceVehicleObject> car = race.AddCar(start, true);
            ASSERT_TRUE(car);
            race.Run(90);
            race.Physics().SetCarControls(car.Get(), 1.0f, 0.15f);
            race.Run(90);
            const Vec3 at = car->GetPosition();
            EXPECT_LT(at.y, -5.0f) << "the car drove up the slope";

            // Behind the car (its nose points along -y), a little above it.
            CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
            camera->eye = at + Vec3(0, 7.0f, 3.5f);
            camera->target = at + Vec3(0, -3.0f, 0);
            camera->up = Vec3(0, 0, 1);
            camera->fieldOfView = 0.9f;
            camera->nearDistance = 0.5f;
            camera->farDistance = 300;
            camera->viewDirty = camera->projectionDirty = true;
            camera->Update(kWidth, kHeight);
            g_currentCamera = camera.Get();
            CPRender& render = race.Render();
            render.SetLayerCamera(kCarLayer, camera);
            render.GetRenderBlock()->AddObjectTree(race.TerrainObject());
            render.GetRenderBlock()->AddObjectTree(car.Get());
            render.Update();
            GLTest::ReadBackBuffer(render, pixels);
            g_currentCamera = nullptr;
        }
        CPRender::SetDesktopSizeQuery({});
        ASSERT_EQ(pixels.width, kWidth);
        GLTest::WriteImage(imagePath, pixels);
        // The paint of the body, its tyres and the dirt (times the terrain's
        // grey) all show; nothing is left black below the horizon.
        EXPECT_GT(CountNear(pixels, 0xFFC02020u, 24), 200) << "the body";
        EXPECT_GT(CountNear(pixels, 0xFF202020u, 16), 20) << "the tyres";
        EXPECT_GT(CountNear(pixels, 0xFF4E3D28u, 16), kWidth * kHeight / 4) << "the terrain";
        int blackBelow = 0;
        for (int y = kHeight * 3 / 4; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                blackBelow += (pixels.argb[static_cast<std::size_t>(y) * kWidth + x] & 0xFFFFFFu) == 0 ? 1 : 0;
        EXPECT_EQ(blackBelow, 0);
    });
}
