// The SDL window on a real X display (the test command's Xvfb): what
// happens when the window vanishes behind the program's back.
#include "Platform/Messages.h"
#include "Platform/Window.h"
#include "Platform/WindowSdl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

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
    for (int frame = 0; frame < 50 && !closed; ++frame) {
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
