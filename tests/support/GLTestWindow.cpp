// The window for the GL tests, apart from the files that include the
// graphics header (the two headers each declare a display mode).
#include "support/GLTest.h"

#include "Platform/Window.h"

#include <cstdlib>
#include <cstring>

namespace GLTest {

bool GLRequired()
{
    const char* ci = std::getenv("CI");
    return ci && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

void* CreateWindow(int width, int height, const char* title)
{
    // Mesa's software rasteriser under SDL's offscreen driver: no display needed.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::unique_ptr<Platform::IWindow> window = Platform::CreateSdlWindow();
    Platform::WindowDesc desc;
    desc.title = title;
    desc.width = width;
    desc.height = height;
    if (FAILED(window->Create(desc)))
        return nullptr;
    return window.release();
}

void DestroyWindow(void* window)
{
    delete static_cast<Platform::IWindow*>(window);
}

} // namespace GLTest
