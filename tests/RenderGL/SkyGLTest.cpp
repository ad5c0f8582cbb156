/*
 * Sky rendering tests on the GL backend. Each test writes a small sky into a temporary folder: a
 * one-keyframe dome gradient, effects and cloud files. DrawSkyLookingUp then renders one frame
 * from the sky's centre, looking straight up, and reads back the pixels. Probes at known pixels
 * check the dome and cloud colours. DrawSkyLookingUp sets the screen size, the desktop-size query,
 * the sky factory and the shared sky state before the frame, and resets all of them afterwards, so
 * each test starts from defaults whatever ran before it.
 */
#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"
#include "DynamicSky/SkyScape.h"
#include "DynamicSky/SkyShared.h"
#include "Game/PLevel.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "support/GLTest.h"
#include "support/ScopedGuards.h"
#include "support/SkyFiles.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

using namespace Platform;

namespace {

// Small square back buffer: kSize / 2 = 48 is the pixel the view axis hits.
constexpr int kSize = 96;

// An uncompressed 32-bit top-down TGA filled with one colour. Width and height go into a single
// header byte each, so both must stay under 256.
std::string Tga(int width, int height, std::uint32_t color)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width);
    bytes[14] = static_cast<char>(height);
    bytes[16] = 32;
    bytes[17] = 0x28;
    // Each texel is written low byte first, so a colour 0xAARRGGBB is stored as its B, G, R and A
    // bytes in that order.
    for (int i = 0; i < width * height; ++i)
        for (int shift : {0, 8, 16, 24})
            bytes += static_cast<char>((color >> shift) & 0xFF);
    return bytes;
}

// Effect text with lighting, fog, depth writes and culling all off and stage 0 bound to tex0. The
// caller's `states` are spliced into the pass after these, so each effect differs only in how it
// combines texture, diffuse and alpha.
std::string Effect(const std::string& states)
{
    return "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n        Lighting = false;\n        FogEnable = false;\n"
           "        ZWriteEnable = false;\n        CullMode = None;\n        Texture[0] = <tex0>;\n" +
           states + "\n    }\n}\n";
}

// Draws one frame of the sky in `folder` looking straight up from the sky's
// centre, and reads it back; false when no GL device can be made here.
bool DrawSkyLookingUp(void* window, const std::string& folder, SurfacePixels& pixels, std::uint32_t* fog = nullptr)
{
    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });
    // The renderer builds its sky through this factory, so CreateSky below makes a SkyScape;
    // clearing the factory afterwards keeps it from reaching later tests.
    CPRender::SetSkyFactory([] { return std::make_unique<SkyScape>(); });
    // Cleared both before and after the frame so no state left in the shared sky object carries
    // between tests.
    g_skyShared = SkyShared();
    const bool started = GLTest::RunGLRenderer(window, [&](CPRender& render, CPMaterialLibrary&) {
        CPLevel level;
        CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
        camera->eye = Vec3(0, 0, 0);
        camera->target = Vec3(0, 0, 10);
        // The view runs along +z, so up must be another axis; +y keeps it perpendicular to the
        // view direction.
        camera->up = Vec3(0, 1, 0);
        camera->viewDirty = camera->projectionDirty = true;
        camera->Update(kSize, kSize);
        g_currentCamera = camera.Get();
        render.CreateSky(1);
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
        // Read while the sky still exists, before DeleteSky tears it down.
        if (fog)
            *fog = render.GetFogColor();
        render.DeleteSky();
        // Cleared before the renderer shuts down, so the global never points at the camera after
        // its last reference goes.
        g_currentCamera = nullptr;
    });
    CPRender::SetSkyFactory({});
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    g_skyShared = SkyShared();
    return started;
}

// A sky of one keyframe with the dome gradient `gradient`, no billboards,
// and the cloud set "set.txt" active from the start.
void WriteSky(TempFolder& folder, const std::vector<Vec3>& gradient, const Vec3& sunlit, const Vec3& shade)
{
    // The dome multiplies its white texture by the vertex colour, so the screen shows the gradient
    // colour itself.
    folder.WriteFile("Data/Effects/dome.fx", Effect("ColorOp[0] = Modulate;\nColorArg1[0] = Texture;\n"
                                                    "ColorArg2[0] = Diffuse;"));
    folder.WriteFile("Data/Effects/volume_cloud.fx",
                     Effect("AlphaBlendEnable = true;\nSrcBlend = SrcAlpha;\nDestBlend = InvSrcAlpha;\n"
                            "ColorOp[0] = Modulate;\nColorArg1[0] = Texture;\nColorArg2[0] = Diffuse;\n"
                            "AlphaOp[0] = Modulate;\nAlphaArg1[0] = Texture;\nAlphaArg2[0] = Diffuse;"));
    // The sky light effect adds no states to the common ones.
    folder.WriteFile("Data/Effects/skyscape_light.fx", Effect(""));
    folder.WriteFile("Data/Textures/sky.tga", Tga(2, 2, 0xFFFFFFFFu));
    folder.WriteFile("Data/Textures/cloud.tga", Tga(2, 2, 0xFFFFFFFFu));
    SkyFiles::Sky sky;
    // The gradient's colour count must match the keyframe's list; the dome is split into 16
    // segments.
    sky.colours = static_cast<int>(gradient.size());
    sky.segments = 16;
    SkyFiles::Keyframe keyframe;
    keyframe.gradient = gradient;
    keyframe.sunlit = sunlit;
    keyframe.shade = shade;
    sky.keyframes = {keyframe};
    sky.cloudSets = {"set.txt"};
    // The cloud set is named here and in the weather list, but each test writes set.txt itself.
    folder.WriteFile("Data/Clouds/skyscape1.txt", sky.Text());
    SkyFiles::Weather weather;
    weather.cloudSet = "set.txt";
    folder.WriteFile("Data/Clouds/weather.txt", SkyFiles::WeatherList({weather}));
}

} // namespace

TEST(SkyGL, ZenithShowsTheLastGradientColour)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "sky"));
    if (!window)
        GTEST_SKIP() << "No OpenGL window can be made here; GL tests skipped";
    TempFolder folder;
    // Channels run 0..255, so the expected zenith pixel packs 40, 160, 220 as 0xFF28A0DC.
    const Vec3 top(40, 160, 220);
    WriteSky(folder, {Vec3(200, 0, 0), top, top}, Vec3(), Vec3());
    folder.WriteFile("Data/Clouds/set.txt", SkyFiles::CloudSetFile(Vec3(), 0, 0, Vec3(), 100, {}));
    SurfacePixels pixels;
    if (!DrawSkyLookingUp(window.get(), folder.Path(), pixels))
        GTEST_SKIP() << "No OpenGL device can be made here; GL tests skipped";
    const GLTest::Probe probes[] = {{"zenith", kSize / 2, kSize / 2, 0xFF28A0DCu}};
    if (!GLTest::ExpectProbes(pixels, probes, 3))
        GLTest::WriteImage((std::filesystem::current_path() / "SkyZenithGL.tga").string(), pixels);
}

TEST(SkyGL, CloudWithABlackSunlitColourShowsItsShadeColour)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "cloud"));
    if (!window)
        GTEST_SKIP() << "No OpenGL window can be made here; GL tests skipped";
    TempFolder folder;
    // The sunlit colour is black, so anything the cloud shows must come from the shade colour 200,
    // 100, 50, expected as 0xFFC86432.
    WriteSky(folder, {Vec3(0, 0, 255), Vec3(0, 0, 255)}, Vec3(0, 0, 0), Vec3(200, 100, 50));
    // One particle 50 above the eye, large enough to fill the middle of the
    // view, at full height level and brightness: it shows the shade colour.
    SkyFiles::CloudFile cloud;
    cloud.particles = {SkyFiles::CloudParticleLine{Vec3(0, 0, 0), 0, 0, 0, 0, 10, 10}};
    for (float& level : cloud.levels)
        level = 255;
    cloud.brightness = 255;
    folder.WriteFile("Data/Clouds/puff.txt", cloud.Text());
    folder.WriteFile("Data/Clouds/set.txt",
                     SkyFiles::CloudSetFile(Vec3(), 0, 0, Vec3(), 100, {{"puff.txt", Vec3(0, 0, 50)}}));
    SurfacePixels pixels;
    if (!DrawSkyLookingUp(window.get(), folder.Path(), pixels))
        GTEST_SKIP() << "No OpenGL device can be made here; GL tests skipped";
    // The corner pixel lies outside the particle and shows the pure blue dome, 0xFF0000FF.
    const GLTest::Probe probes[] = {{"cloud", kSize / 2, kSize / 2, 0xFFC86432u},
                                    {"cloud, off centre", kSize / 2 + 8, kSize / 2 - 8, 0xFFC86432u},
                                    {"sky beside it", 3, 3, 0xFF0000FFu}};
    if (!GLTest::ExpectProbes(pixels, probes, 3))
        GLTest::WriteImage((std::filesystem::current_path() / "SkyCloudGL.tga").string(), pixels);
}

// The sample level's sky from the assembled game folder draws a day sky:
// not black overhead, and the fog takes the first keyframe's colour.
TEST(SkyGL, SampleSkyDraws)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "sample sky"));
    if (!window)
        GTEST_SKIP() << "No OpenGL window can be made here; GL tests skipped";
    SurfacePixels pixels;
    std::uint32_t fog = 0;
    // Draws from the assembled sample game folder rather than a temporary one.
    if (!DrawSkyLookingUp(window.get(), KORVANTA_GAME_FOLDER, pixels, &fog))
        GTEST_SKIP() << "No OpenGL device can be made here; GL tests skipped";
    // 0xFFC89678 packs the colour 200, 150, 120.
    EXPECT_EQ(fog, 0xFFC89678u);
    // Two rows from the top, centred: the three colour channels must sum to more than 150 out of
    // 765. A grey of 60, 60, 60 (sum 180) would pass; black would not.
    const std::uint32_t top = pixels.At(kSize / 2, 2);
    EXPECT_GT((top & 0xFF) + ((top >> 8) & 0xFF) + ((top >> 16) & 0xFF), 150u) << std::hex << top;
}
