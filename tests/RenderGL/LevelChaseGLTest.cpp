#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Platform/GraphicsGL.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/GLTest.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace Platform;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Pixel {
    int x = -1, y = -1;
};

// Where the view's projection puts a world point on the target.
Pixel Project(const CPPerspectiveCamera& view, const Vec3& point)
{
    const Vec4 v = Vec3Transform(point, view.viewProjection);
    if (!(v.w > 0))
        return {};
    return {static_cast<int>((v.x / v.w + 1) * kWidth * 0.5f), static_cast<int>((1 - v.y / v.w) * kHeight * 0.5f)};
}

bool OnTarget(const Pixel& p)
{
    return p.x >= 1 && p.x < kWidth - 1 && p.y >= 1 && p.y < kHeight - 1;
}

// A world point as the test looks for it in the frame, and what it expects there.
struct Point {
    const char* what;
    Vec3 point;
    std::uint32_t expected;
};

// Stands for a texture whose texels vary: any red, never the background.
constexpr std::uint32_t kSomeRed = 0x00000001u;

// The sample game's level1 on the GL backend, seen through the chase camera
// once the bike has dropped onto the road and then ridden `rideFrames`
// frames at full throttle; `choose` names the points to look at. With
// `unbounded` given, the same frame is drawn again there with the bike's
// shadow drawn over every triangle it copies, not only over its footprint.
// False when GL is unavailable.
bool RenderLevel1(float plane, int rideFrames,
                  const std::function<std::vector<Point>(CPLevel&, CPVehicleObject&)>& choose,
                  std::vector<Point>& points, std::vector<Pixel>& pixels, SurfacePixels& frame,
                  SurfacePixels* unbounded = nullptr)
{
    const char* gameFolder = std::getenv("KORVANTA_GAME_FOLDER");
    const std::string folder = gameFolder ? gameFolder : KORVANTA_GAME_FOLDER;
    GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "level1 chase"));
    if (!window)
        return false;

    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    EXPECT_EQ(MountArchives(), S_OK);
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;
    // The scene as the camera sees it, without the screen's bloom pass.
    g_bloom = 0;
    g_plane = plane;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) {
        width = kWidth;
        height = kHeight;
    });
    LogCapture log;
    ScopedObjectPhysics objectPhysics;

    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        CPObjectLoader loader;
        CPRefPtr<CPPhysics> physics = new CPPhysics;
        InstallLevelPhysics();
        CPGameData store;
        store.SetPlayerName("motorbike");
        auto* level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        ASSERT_TRUE(level->Start()) << log.Text();
        CPVehicleObject& bike = *level->m_playerVehicle;

        // The bike drops onto the road and the chase camera eases in.
        for (int frame = 0; frame < 150 + rideFrames; ++frame) {
            if (frame >= 150)
                bike.SetDriveInput(1, 0);
            g_frameDelta = 1.0f / 60;
            physics->Update();
            level->Update();
            render.GetRenderBlock()->ClearFrame();
        }
        g_frameDelta = 0;
        level->Update();
        render.Update();
        GLTest::ReadBackBuffer(render, frame);
        if (unbounded) {
            level->Update();
            auto* shadow = bike.m_shadowObject
                               ? dynamic_cast<CPRenderObject*>(bike.m_shadowObject->GetRenderObjectReference().Get())
                               : nullptr;
            ASSERT_NE(shadow, nullptr);
            Vec3 low, high;
            EXPECT_TRUE(shadow->GetDrawBounds(low, high)) << "the shadow tells where it can show";
            shadow->ClearDrawBounds();
            render.Update();
            GLTest::ReadBackBuffer(render, *unbounded);
        }

        points = choose(*level, bike);
        const CPPerspectiveCamera& view = *level->m_camera->GetViewCamera();
        for (const Point& point : points)
            pixels.push_back(Project(view, point.point));

        level->Stop();
        delete level;
        CollectGarbage();
        SetLevelPhysics(nullptr);
        physics.Reset();
    });
    CPRender::SetDesktopSizeQuery({});
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
    g_frameDelta = 0;
    return started;
}

// Lit by the level's ambient light alone (the sky is not made here), a part
// shows its texture's red at half strength: 0x7F/0xFF of it.
std::uint32_t Ambient(std::uint32_t red)
{
    return 0xFF000000u | ((red * 0x7F / 0xFF) << 16);
}

void ExpectPoints(const std::vector<Point>& points, const std::vector<Pixel>& pixels, const SurfacePixels& frame,
                  const char* image)
{
    ASSERT_EQ(frame.width, kWidth);
    std::vector<GLTest::Probe> probes;
    bool textured = true;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!OnTarget(pixels[i])) {
            ADD_FAILURE() << points[i].what << " at " << pixels[i].x << ", " << pixels[i].y;
            textured = false;
            continue;
        }
        if (points[i].expected != kSomeRed) {
            probes.push_back({points[i].what, pixels[i].x, pixels[i].y, points[i].expected});
            continue;
        }
        const std::uint32_t pixel = frame.At(pixels[i].x, pixels[i].y);
        const bool red = (pixel >> 16 & 0xFF) > 8 && (pixel & 0xFFFF) == 0;
        EXPECT_TRUE(red) << points[i].what << " is " << std::hex << pixel;
        textured = textured && red;
    }
    if (!GLTest::ExpectProbes(frame, probes.data(), probes.size(), 3) || !textured)
        GLTest::WriteImage((std::filesystem::current_path() / image).string(), frame);
}

} // namespace

// The sample game's level1 at its start, seen through the chase camera: the
// pixels the camera's projection puts the road, the motorbike and a start
// post on show their textures as the level's light leaves them, and the
// points just beyond them show the empty background (no ground plane).
TEST(LevelChaseGL, TheRoadTheBikeAndAStartPostAreDrawnWhereTheChaseCameraPutsThem)
{
    std::vector<Point> points;
    std::vector<Pixel> pixels;
    SurfacePixels frame;
    const bool started = RenderLevel1(
        0, 0,
        [](CPLevel& level, CPVehicleObject& bike) {
            const Vec3 b = bike.GetPosition();
            const Vec3 post = level.m_rightPostPosition;
            return std::vector<Point>{
                {"the motorbike's tank", b + Vec3(0, 0, 0.7f), Ambient(0xC0)},
                {"the road before the bike", Vec3(b.x + 4, b.y - 3, 0), Ambient(0x9C)},
                {"the right start post", post + Vec3(0, 0, 1.2f), Ambient(0xA0)},
                {"above the post's top", post + Vec3(0, 0, 2.6f), 0xFF000000u},
                {"beyond the road's far edge", Vec3(b.x + 4, -9, 0), 0xFF000000u},
                {"the sky ahead", b + Vec3(3, -40, 12), 0xFF000000u},
            };
        },
        points, pixels, frame);
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
    ExpectPoints(points, pixels, frame, "LevelChaseGL.tga");
}

// Ridden 25 m down the road, far from the level's origin: the long road is
// still drawn around the bike, and beyond its edge lies the ground plane,
// textured, where the background showed before.
TEST(LevelChaseGL, DownTheRoadTheRoadAndTheGroundPlaneBesideItAreDrawn)
{
    std::vector<Point> points;
    std::vector<Pixel> pixels;
    SurfacePixels frame;
    Vec3 ridden;
    const bool started = RenderLevel1(
        0.5f, 120,
        [&](CPLevel&, CPVehicleObject& bike) {
            const Vec3 b = ridden = bike.GetPosition();
            return std::vector<Point>{
                {"the road before the bike", Vec3(b.x + 4, b.y - 3, 0), Ambient(0x9C)},
                {"the road behind the bike", Vec3(b.x - 4, b.y - 3, 0), Ambient(0x9C)},
                {"the ground beyond the road's far edge", Vec3(b.x + 4, -12, -0.6f), kSomeRed},
                {"the ground beyond it, behind the bike", Vec3(b.x - 8, -16, -0.6f), kSomeRed},
            };
        },
        points, pixels, frame);
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
    EXPECT_GT(ridden.x, 20) << "the bike rode down the road";
    ExpectPoints(points, pixels, frame, "LevelChaseGLRidden.tga");
}

// The bike at its start casts its shadow: the road under its middle shows
// the road's colour darkened by the shadow texture's 0.6 of black, while
// the road beside and behind it, on the same road triangles the decal
// copies whole, keeps its colour: the texture's clear rim covers them.
// Drawn only over its footprint, the shadow leaves the very same picture.
TEST(LevelChaseGL, TheBikeCastsItsShadowOnTheRoadUnderItAndNowhereElse)
{
    std::vector<Point> points;
    std::vector<Pixel> pixels;
    SurfacePixels frame, unbounded;
    const bool started = RenderLevel1(
        0, 0,
        [](CPLevel&, CPVehicleObject& bike) {
            const Vec3 b = bike.GetPosition();
            return std::vector<Point>{
                {"the road beside the shadow", Vec3(b.x - 0.6f, b.y - 1.5f, 0), Ambient(0x9C)},
                {"the road behind the shadow", Vec3(b.x - 2.5f, b.y, 0), Ambient(0x9C)},
                {"the road under the bike's middle", Vec3(b.x, b.y, 0), kSomeRed},
            };
        },
        points, pixels, frame, &unbounded);
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
    ExpectPoints(points, pixels, frame, "LevelChaseGLShadow.tga");
    ASSERT_EQ(unbounded.argb.size(), frame.argb.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frame.argb.size(); ++i)
        differing += frame.argb[i] != unbounded.argb[i];
    EXPECT_EQ(differing, 0u) << "pixels change when the shadow is drawn over all its triangles";
    ASSERT_TRUE(OnTarget(pixels[2]));
    const std::uint32_t red = frame.At(pixels[2].x, pixels[2].y) >> 16 & 0xFF;
    EXPECT_NEAR(static_cast<int>(red), 0x4D * 4 / 10, 4) << "the shadow's darkest part";
}
