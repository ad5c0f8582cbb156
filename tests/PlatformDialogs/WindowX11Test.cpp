// The SDL window on a real X display (the test command's Xvfb): what
// happens when the window vanishes behind the program's back.
#include "Platform/WindowX11.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Messages.h"
#include "Platform/Window.h"
#include "Platform/WindowSdl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Platform;

namespace {

enum : int { kClosed = 0, kNoWindow = 3, kNotOnX11 = 4, kNoClose = 5 };

// Another client takes the window away; the program goes on drawing and
// pumping, then shuts its window down as after a close. Ends the process
// with kClosed when a close arrived and the process lived through it all.
[[noreturn]] void LoseTheWindowAndShutDown(bool wholeConnection)
{
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ClearMessages();
    std::unique_ptr<IWindow> window = CreateSdlWindow();
    WindowDesc desc;
    desc.title = "lost";
    desc.width = 64;
    desc.height = 64;
    if (FAILED(window->Create(desc)))
        std::exit(kNoWindow);
    window->Show();
    window->Pump(0);
    ClearMessages();
    if (!SdlEvents::DestroyWindowElsewhere(wholeConnection))
        std::exit(kNotOnX11);
    bool closed = false;
    // Until the close comes: a busy X server tells late, so thirty seconds at most.
    const auto ceiling = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!closed && std::chrono::steady_clock::now() < ceiling) {
        window->SwapBuffers();
        window->Pump(10);
        WindowMessage message;
        while (PeekMessage(message))
            closed = closed || message.message == WM_CLOSE;
    }
    // The clean-up's own requests name the vanished window as well.
    window.reset();
    std::fprintf(stderr, closed ? "closed\n" : "no close\n");
    std::exit(closed ? kClosed : kNoClose);
}

} // namespace

TEST(SdlWindowOnX11DeathTest, AWindowDestroyedElsewhereClosesAndTheProcessLivesOn)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY is not set); the test command runs this under Xvfb";
    {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        std::unique_ptr<IWindow> probe = CreateSdlWindow();
        WindowDesc desc;
        if (FAILED(probe->Create(desc)))
            GTEST_SKIP() << "no window can be made on the X display " << std::getenv("DISPLAY");
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The window alone destroyed by another client, then the program's whole
    // connection dropped by the server (as xkill does).
    for (bool wholeConnection : {false, true})
        EXPECT_EXIT(LoseTheWindowAndShutDown(wholeConnection), ::testing::ExitedWithCode(kClosed), "closed")
            << (wholeConnection ? "connection dropped" : "window destroyed");
}

// Full screen at a size the display does not offer (the test command's Xvfb
// offers only its own): the window covers the whole display, as the X
// server has it, and keeps covering it once the graphics device takes it
// over; the display's sizes are listed at either colour depth.
TEST(SdlWindowOnX11, FullScreenAtASizeTheDisplayLacksCoversTheDisplay)
{
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
        GTEST_SKIP() << "no X display (DISPLAY is not set); the test command runs this under Xvfb";
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::unique_ptr<IWindow> window = CreateSdlWindow();
    int desktopWidth = 0;
    int desktopHeight = 0;
    window->GetDesktopSize(desktopWidth, desktopHeight);
    const std::vector<ScreenMode> offered = window->GetDisplayModes(32);
    const bool lacks640 = std::none_of(offered.begin(), offered.end(),
                                       [](const ScreenMode& mode) { return mode.width == 640 && mode.height == 480; });
    if (desktopWidth <= 640 || !lacks640)
        GTEST_SKIP() << "the display offers 640x480 itself";
    WindowDesc desc;
    desc.title = "full screen";
    desc.windowed = false;
    if (FAILED(window->Create(desc)))
        GTEST_SKIP() << "no window can be made on the X display " << std::getenv("DISPLAY");
    window->Show();
    window->Pump(0);
    auto* native = static_cast<SDL_Window*>(window->GetNativeWindow());
    int width = 0;
    int height = 0;
    ASSERT_TRUE(GetX11WindowSize(native, width, height));
    EXPECT_EQ(width, desktopWidth);
    EXPECT_EQ(height, desktopHeight);

    GraphicsPtr<IGraphicsSystem> system = CreateGLGraphicsSystem();
    ASSERT_TRUE(system);
    for (PixelFormat format : {PixelFormat::R5G6B5, PixelFormat::X8R8G8B8}) {
        DisplayMode mode;
        ASSERT_GT(system->GetAdapterModeCount(format), 0) << static_cast<int>(format);
        ASSERT_EQ(system->EnumAdapterModes(format, 0, mode), S_OK);
        EXPECT_GT(mode.width, 0);
    }
    PresentParameters parameters;
    parameters.backBufferWidth = 640;
    parameters.backBufferHeight = 480;
    parameters.backBufferFormat = PixelFormat::X8R8G8B8;
    parameters.windowed = false;
    GraphicsPtr<IGraphicsDevice> device;
    if (FAILED(system->CreateDevice(window.get(), BehaviorFlags::HardwareVertexProcessing, parameters, device)))
        GTEST_SKIP() << "no OpenGL 4.5 device on this display";
    EXPECT_EQ(device->Present(), S_OK);
    window->Pump(0);
    ASSERT_TRUE(GetX11WindowSize(native, width, height));
    EXPECT_EQ(width, desktopWidth);
    EXPECT_EQ(height, desktopHeight);
    device.Reset();
    system.Reset();
}
