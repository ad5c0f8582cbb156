#include "Core/IPMMObject.h"
#include "Core/PKernel.h"
#include "Core/PSettingsManager.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Window.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

bool Near(std::uint32_t got, std::uint32_t expected)
{
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((got >> shift) & 0xFF);
        const int b = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - b) > 3)
            return false;
    }
    return true;
}

std::string Hex(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

} // namespace

// The loading screen drawn by the GL backend into a 1024x768 back buffer:
// at the default 640x480 the bar's fixed rows would lie below the screen.
TEST(LoadingScreenGL, PictureFillsTheScreenAndTheBarGrowsWithProgress)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::unique_ptr<IWindow> window = CreateSdlWindow();
    WindowDesc desc;
    desc.title = "loading screen";
    desc.width = 1024;
    desc.height = 768;
    if (FAILED(window->Create(desc)))
        GTEST_SKIP() << "No OpenGL window can be made here; GL tests skipped";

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

    SetGraphicsSystemFactory([] { return CreateGLGraphicsSystem(); });
    SurfacePixels pixels;
    bool started = false;
    {
        CPKernel kernel;
        kernel.m_hMainWindow = window.get();
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        started = render->Start();
        if (started) {
            render->ShowLoadingScreen(65);
            GraphicsPtr<ISurface> backBuffer;
            render->GetDevice()->GetRenderTarget(0, backBuffer);
            EXPECT_EQ(ReadGLSurface(render->GetDevice(), backBuffer.Get(), pixels), S_OK);
        }
        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    SetGraphicsSystemFactory({});
    RestoreDefaultSettings();
    if (!started)
        GTEST_SKIP() << "No OpenGL device can be made here; GL tests skipped";

    ASSERT_EQ(pixels.width, 1024);
    ASSERT_EQ(pixels.height, 768);
    struct Probe {
        const char* what;
        int x, y;
        std::uint32_t expected;
    };
    const Probe probes[] = {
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
    bool all = true;
    for (const Probe& probe : probes) {
        const std::uint32_t got = pixels.At(probe.x, probe.y);
        const bool near = Near(got, probe.expected);
        all = all && near;
        EXPECT_TRUE(near) << probe.what << " at (" << probe.x << ", " << probe.y << "): got " << Hex(got)
                          << ", expected " << Hex(probe.expected);
    }
    if (!all) {
        // The image it got, for a look.
        std::FILE* out = std::fopen(imagePath.c_str(), "wb");
        if (out) {
            const std::string image = Tga(0, 0, [](int, int) { return 0u; });
            std::string header = image.substr(0, 18);
            header[12] = static_cast<char>(pixels.width & 0xFF);
            header[13] = static_cast<char>(pixels.width >> 8);
            header[14] = static_cast<char>(pixels.height & 0xFF);
            header[15] = static_cast<char>(pixels.height >> 8);
            std::fwrite(header.data(), 1, header.size(), out);
            std::fwrite(pixels.argb.data(), 4, pixels.argb.size(), out);
            std::fclose(out);
        }
    }
}
