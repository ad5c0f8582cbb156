#include "RaceHarness.h"

#include "Core/PSettingsManager.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PRenderBlock.h"
#include "support/GLTest.h"

#include <filesystem>

using namespace Platform;

namespace {

// The harness's renderer keeps the default settings' screen.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::int32_t kCarLayer = 100;

// Pixels in a row band that `test` takes, given red, green and blue.
template <typename Test> int Count(const SurfacePixels& pixels, int top, int bottom, Test test)
{
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = 0; x < pixels.width; ++x) {
            const std::uint32_t pixel = pixels.At(x, y);
            count += test(static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                          static_cast<int>(pixel & 0xFF))
                         ? 1
                         : 0;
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
        // The red paint of the body and its dark tyres stand on the brown dirt
        // (the glow of the bloom may brighten them); nothing below the
        // horizon is left black.
        const auto paint = [](int r, int g, int b) { return r > 150 && g < 100 && b < 100; };
        const auto tyre = [](int r, int g, int b) { return r < 90 && g < 90 && b < 90 && r + g + b > 20; };
        const auto dirt = [](int r, int g, int b) { return r > g && g > b && r > 40 && r < 150; };
        const auto black = [](int r, int g, int b) { return r + g + b < 12; };
        EXPECT_GT(Count(pixels, 0, kHeight, paint), 5000) << "the body";
        EXPECT_GT(Count(pixels, 0, kHeight, tyre), 500) << "the tyres";
        EXPECT_GT(Count(pixels, kHeight / 2, kHeight, dirt), kWidth * kHeight / 8) << "the terrain";
        EXPECT_EQ(Count(pixels, kHeight * 3 / 4, kHeight, black), 0) << "black below the horizon";
    });
}
