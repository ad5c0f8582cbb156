#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "support/GLTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Platform;

namespace {

constexpr int kSize = 128;

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WhiteTga()
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int i = 0; i < 4; ++i)
        bytes += std::string(4, '\xFF');
    return bytes;
}

} // namespace

// A tracer's streak, drawn by the weapons system into the frame with the
// sample game's glow effect: the quad between tail and head shines, the
// ground beside and beyond it stays clear.
TEST(ShotGL, ATracerStreakShinesBetweenItsTailAndHead)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "tracer"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    const std::string imagePath = (std::filesystem::current_path() / "ShotGL.tga").string();
    TempFolder folder;
    folder.WriteFile("Data/Textures/white.tga", WhiteTga());
    folder.WriteFile("Data/Effects/light_nofog.fx", ReadSource("SampleGame/Data/Effects/light_nofog.fx"));
    // What the renderer's own effects fall back to here.
    folder.WriteFile("Data/Effects/simple.fx", ReadSource("SampleGame/Data/Effects/simple.fx"));
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });

    SurfacePixels pixels;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        // From the origin along +y with a quarter-turn lens: at y = 5 the
        // view shows 5 units each way.
        CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
        camera->eye = Vec3(0, 0, 0);
        camera->target = Vec3(0, 10, 0);
        camera->up = Vec3(0, 0, 1);
        camera->fieldOfView = 3.14159265f / 2;
        camera->nearDistance = 0.5f;
        camera->farDistance = 100;
        camera->viewDirty = camera->projectionDirty = true;
        camera->Update(kSize, kSize);
        g_currentCamera = camera.Get();
        render.SetLayerCamera(30, camera);

        CPRefPtr<CPWeaponsSystem> weapons = new CPWeaponsSystem;
        const std::string table = "t trasser player;30;1;0.3;white.tga;light_nofog.fx;30;none;0;none\n";
        weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                           static_cast<std::int32_t>(table.size()));
        // One update of 0.1 s from x = -3: the head reaches x = 0, the tail x = -2.4.
        weapons->Spawn("t", Vec3(-3, 5, 0), Vec3(1, 0, 0), -1.0f, {}, 0);
        g_frameDelta = 0.1f;
        weapons->Update();
        g_frameDelta = 0;
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
        weapons->ClearShots();
        weapons.Reset();
        g_currentCamera = nullptr;
    });
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    ASSERT_EQ(pixels.width, kSize);
    // Seen along +y with z up, +x is to the left: a point (x, 5, z) lands on
    // pixel (64 - 12.8 x, 64 - 12.8 z).
    const GLTest::Probe probes[] = {
        {"mid-streak (-1.2, 5, 0)", 79, 64, 0xFFFFFFFFu},       {"near the tail (-2.2, 5, 0.1)", 92, 63, 0xFFFFFFFFu},
        {"above the streak (-1.2, 5, 1)", 79, 51, 0xFF000000u}, {"below the streak (-1.2, 5, -1)", 79, 77, 0xFF000000u},
        {"beyond the head (1, 5, 0)", 51, 64, 0xFF000000u},     {"behind the tail (-3, 5, 0)", 102, 64, 0xFF000000u},
    };
    if (!GLTest::ExpectProbes(pixels, probes, 4))
        GLTest::WriteImage(imagePath, pixels);
}

// The super weapon's flash over a black frame with the sample game's flash
// effect: white while it holds, grey halfway through its fade.
TEST(ShotGL, TheSuperFlashHoldsWhiteAndFadesThroughGrey)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "super flash"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    const std::string imagePath = (std::filesystem::current_path() / "SuperFlashGL.tga").string();
    TempFolder folder;
    folder.WriteFile("Data/Effects/super.fx", ReadSource("SampleGame/Data/Effects/super.fx"));
    folder.WriteFile("Data/Effects/simple.fx", ReadSource("SampleGame/Data/Effects/simple.fx"));
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });

    SurfacePixels held, fading;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        CPRefPtr<CPWeaponsSystem> weapons = new CPWeaponsSystem;
        const std::string table = "super super nosound;none\n";
        weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                           static_cast<std::int32_t>(table.size()));
        weapons->Spawn("super", Vec3(), Vec3(), -1.0f, {}, 0);
        // 0.5 s: held white; at 1 s the fade begins, and 0.5 s later it is
        // halfway down, grey 127.
        g_frameDelta = 0.5f;
        weapons->Update();
        render.Update();
        GLTest::ReadBackBuffer(render, held);
        weapons->Update();
        render.Update();
        weapons->Update();
        // Frames clear only depth (the sky covers the colour): start this one black.
        render.GetDevice()->Clear(ClearFlags::Target, 0xFF000000u, 1.0f, 0);
        render.Update();
        GLTest::ReadBackBuffer(render, fading);
        g_frameDelta = 0;
        weapons->ClearShots();
        weapons.Reset();
    });
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    ASSERT_EQ(held.width, kSize);
    const GLTest::Probe white[] = {
        {"centre", 64, 64, 0xFFFFFFFFu}, {"top left", 2, 2, 0xFFFFFFFFu}, {"bottom right", 125, 125, 0xFFFFFFFFu}};
    if (!GLTest::ExpectProbes(held, white, 2))
        GLTest::WriteImage(imagePath, held);
    const GLTest::Probe grey[] = {{"centre", 64, 64, 0xFF7F7F7Fu}, {"corner", 3, 120, 0xFF7F7F7Fu}};
    if (!GLTest::ExpectProbes(fading, grey, 2))
        GLTest::WriteImage(imagePath, fading);
}
