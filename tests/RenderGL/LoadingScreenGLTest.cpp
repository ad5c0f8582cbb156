#include "Core/PSettingsManager.h"
#include "Platform/GraphicsGL.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "support/GLTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

using namespace Platform;

namespace {

constexpr std::uint32_t kBlue = 0xFF2040C0u;
constexpr std::uint32_t kGreen = 0xFF30A040u;
constexpr std::uint32_t kGrey = 0xFF808080u;
constexpr std::uint32_t kOrange = 0xFFFF8000u;

// An uncompressed 32-bit top-down TGA whose texel (x, y) is `texel(x, y)`.
template <typename Texel> std::string Tga(int width, int height, Texel texel)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width);
    bytes[14] = static_cast<char>(height);
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int shift : {0, 8, 16, 24})
                bytes += static_cast<char>((texel(x, y) >> shift) & 0xFF);
    return bytes;
}

} // namespace

// The loading screen drawn by the GL backend into a 1024x768 back buffer:
// at the default 640x480 the bar's fixed rows would lie below the screen.
TEST(LoadingScreenGL, PictureFillsTheScreenAndTheBarGrowsWithProgress)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(1024, 768, "loading screen"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    // A failing run leaves the image it got where the test was started.
    const std::string imagePath = (std::filesystem::current_path() / "LoadingScreenGL.tga").string();
    TempFolder folder;
    // The picture's left half is blue with a grey lower quarter, which the
    // screen must not show; the right half is green from top to bottom.
    folder.WriteFile("Data/Textures/publisher.jpg",
                     Tga(8, 8, [](int x, int y) { return x >= 4 ? kGreen : (y >= 6 ? kGrey : kBlue); }));
    folder.WriteFile("Data/Textures/load.tga", Tga(4, 1, [](int, int) { return kOrange; }));
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = 1024;
    g_screenHeight = 768;

    SurfacePixels pixels;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        render.ShowLoadingScreen(65);
        GLTest::ReadBackBuffer(render, pixels);
    });
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    ASSERT_EQ(pixels.width, 1024);
    ASSERT_EQ(pixels.height, 768);
    const GLTest::Probe probes[] = {
        {"picture, left", 256, 300, kBlue},
        {"picture, right", 768, 300, kGreen},
        // Only the upper three quarters of the texture are shown.
        {"picture, left, low", 256, 600, kBlue},
        {"picture, right, just above the bar", 600, 752, kGreen},
        {"bar start", 20, 763, kOrange},
        {"bar middle", 600, 763, kOrange},
        // 65 percent: the bar ends at 665.6 pixels.
        {"past the bar's end", 680, 763, kGreen},
    };
    if (!GLTest::ExpectProbes(pixels, probes, 3))
        GLTest::WriteImage(imagePath, pixels); // the image it got, for a look
}
