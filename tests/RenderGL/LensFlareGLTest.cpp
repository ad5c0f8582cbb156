// The lens flare of the sample game's level1 as the game draws it: the sky
// publishes its sun, a script sets the flare, and the level's frame hands the
// flare the sun's place on the screen through the game's own drawing hooks.
#include "Core/IPMMObject.h"
#include "Core/PApplication.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PLuaScript.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Core/ScriptBindings.h"
#include "DynamicSky/SkyScape.h"
#include "DynamicSky/SkyShared.h"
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
#include "ScriptApi/BindingTables.h"
#include "UserInterface/PLensFlareInterface.h"
#include "support/FakeClock.h"
#include "support/GLTest.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Platform;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;

void RunScript(const std::string& source)
{
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    ASSERT_EQ(script->LoadSource("flare", source.data(), source.size()), S_OK);
    script->Start();
    script->Update();
    EXPECT_TRUE(script->IsFinished()) << source;
}

} // namespace

// Seen from the rider's seat of a bike turned to face it, the sun is low over
// the road: the level's frame gives the flare the place of the sun's disc on
// the screen, and the flare brightens the picture about it and leaves alone
// what lies far off the line from the sun through the screen's centre.
TEST(LensFlareGL, TheGameLevelsFlareShinesWhereTheSunIs)
{
    const char* gameFolder = std::getenv("KORVANTA_GAME_FOLDER");
    const std::string folder = gameFolder ? gameFolder : KORVANTA_GAME_FOLDER;
    GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "level1 flare"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    // The pictures are left where the test was started, for a person to look at.
    const std::filesystem::path startFolder = std::filesystem::current_path();
    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    ASSERT_EQ(MountArchives(), S_OK);
    g_screenWidth = kWidth;
    g_screenHeight = kHeight;
    g_bloom = 0;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) {
        width = kWidth;
        height = kHeight;
    });
    CPRender::SetSkyFactory([] { return std::make_unique<SkyScape>(); });
    g_skyShared = SkyShared();
    LogCapture log;
    FakeClock clock;
    ScopedObjectPhysics objectPhysics;
    InstallGameLevelHooks();
    InstallScriptBindings();

    SurfacePixels without, with;
    int sunX = -1, sunY = -1, flareX = -1, flareY = -1;
    bool sunVisible = false;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        CPObjectLoader loader;
        CPRefPtr<CPPhysics> physics = new CPPhysics;
        InstallLevelPhysics();
        CPGameData store;
        store.SetPlayerName("motorbike");
        auto* level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        ASSERT_TRUE(level->Start()) << log.Text();
        // The flare set, and the camera put in the rider's seat, looking
        // level along the bike, as a level's script does it.
        RunScript("SetLensFlare(0, 0, 1) ChangeGameCamera() ChangeGameCamera()");
        ASSERT_EQ(level->m_cameraViewMode, 2);
        auto* flare = dynamic_cast<CPLensFlareInterface*>(level->m_lensFlare.Get());
        ASSERT_NE(flare, nullptr) << log.Text();

        const auto frame = [&] {
            clock.AdvanceMilliseconds(100);
            g_frameDelta = 1.0f / 60;
            physics->Update();
            level->Update();
            render.Update();
        };
        for (int i = 0; i < 60; ++i)
            frame();
        // The bike turned about its upright until the rider looks towards
        // the sun, low over the horizon.
        Platform::PhysicsBody* body = GetLevelPhysics()->GetBody(*level->m_playerVehicle);
        ASSERT_NE(body, nullptr);
        for (int round = 0; round < 4; ++round) {
            const Vec3 sun = g_skyShared.sunPosition;
            const CPPerspectiveCamera& before = *level->m_camera->GetViewCamera();
            const Vec3 look = before.target - before.eye;
            const float turn = std::atan2(sun.y, sun.x) - std::atan2(look.y, look.x);
            body->SetRotation(
                QuaternionRotationMatrix(MatrixRotationQuaternion(body->GetRotation()) * MatrixRotationZ(turn)));
            for (int i = 0; i < 60; ++i)
                frame();
        }
        g_lensflare = 0;
        frame();
        GLTest::ReadBackBuffer(render, without);
        g_lensflare = 1;
        g_frameDelta = 0;
        clock.AdvanceMilliseconds(100);
        level->Update();
        render.Update();
        GLTest::ReadBackBuffer(render, with);
        flareX = flare->m_sunX;
        flareY = flare->m_sunY;
        sunVisible = flare->m_sunVisible;

        level->Stop();
        delete level;
        CollectGarbage();
        SetLevelPhysics(nullptr);
        physics.Reset();
    });
    SetScriptBindingTables({});
    RemoveGameLevelHooks();
    CPRender::SetSkyFactory({});
    CPRender::SetDesktopSizeQuery({});
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
    g_frameDelta = 0;
    g_skyShared = SkyShared();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    const std::string image = (startFolder / "LensFlareGL.png").string();
    EXPECT_TRUE(GLTest::WritePng(image, with)) << image;
    EXPECT_TRUE(GLTest::WritePng((startFolder / "LensFlareGLWithout.png").string(), without));
    ASSERT_EQ(with.width, kWidth);
    ASSERT_EQ(without.width, kWidth);
    // The sun's disc in the frame without the flare: the middle of its
    // white pixels above the horizon.
    ASSERT_GT(GLTest::FindSunDisc(without, sunX, sunY), 20) << "no sun in the picture";
    ASSERT_TRUE(sunX >= 0 && sunX < kWidth && sunY >= 0 && sunY < kHeight) << "the sun at " << sunX << ", " << sunY;
    EXPECT_TRUE(sunVisible);
    EXPECT_NEAR(flareX, sunX, 2);
    EXPECT_NEAR(flareY, sunY, 2);
    // Added light about the sun: its halo (the disc itself is white already).
    EXPECT_GT(GLTest::MeanBrightnessGain(with, without, sunX, sunY, 15), 5) << "at " << sunX << ", " << sunY;
    // Nothing added at the corner farthest from the flares' line through the
    // sun and the screen's centre.
    const float cx = kWidth / 2.0f, cy = kHeight / 2.0f;
    const float dx = cx - static_cast<float>(sunX), dy = cy - static_cast<float>(sunY);
    const float length = std::sqrt(dx * dx + dy * dy);
    int farX = 0, farY = 0;
    float farthest = -1;
    for (int x : {4, kWidth - 5})
        for (int y : {4, kHeight - 5}) {
            const float distance =
                length > 0 ? std::fabs((static_cast<float>(x) - cx) * dy - (static_cast<float>(y) - cy) * dx) / length
                           : 0;
            if (distance > farthest) {
                farthest = distance;
                farX = x;
                farY = y;
            }
        }
    if (farthest > 80) {
        EXPECT_NEAR(GLTest::Brightness(with.At(farX, farY)), GLTest::Brightness(without.At(farX, farY)), 2)
            << farX << ", " << farY;
    }
}
