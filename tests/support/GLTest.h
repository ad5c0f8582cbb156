#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CPRender;
class CPMaterialLibrary;

namespace Platform {
struct SurfacePixels;
}

// What the GL suites share: an offscreen window made for OpenGL, the
// renderer started on the GL backend, pixel probes, and the image a
// failing test leaves behind.
namespace GLTest {

// Whether this run must have working GL: under CI (CI=true) a machine
// that cannot make a GL device fails the GL suites instead of passing them
// by skipping every test.
bool GLRequired();

// An SDL window made for OpenGL, as the window module's IWindow (null when
// no GL window can be made here).
void* CreateWindow(int width, int height, const char* title = "gl test");
void DestroyWindow(void* window);

struct WindowDeleter {
    void operator()(void* window) const { DestroyWindow(window); }
};
using WindowPtr = std::unique_ptr<void, WindowDeleter>;

// Starts the renderer on the GL backend with `window` as the kernel's main
// window and runs `draw` while it runs; stops it and collects the garbage
// after. False when no GL device can be made here.
bool RunGLRenderer(void* window, const std::function<void(CPRender& render, CPMaterialLibrary& library)>& draw);
// The renderer's back buffer as it is now.
void ReadBackBuffer(CPRender& render, Platform::SurfacePixels& pixels);

// Writes `pixels` to `path` as an uncompressed 32-bit TGA, rows from the
// top; false when the file cannot be made.
bool WriteImage(const std::string& path, const Platform::SurfacePixels& pixels);
// The same as a PNG (opaque); false when it cannot be written.
bool WritePng(const std::string& path, const Platform::SurfacePixels& pixels);

// A pixel a test expects near a colour.
struct Probe {
    const char* what;
    int x, y;
    std::uint32_t expected;
};

// Expects every probe within `levels` of its colour in each channel (alpha
// aside); true when all are.
bool ExpectProbes(const Platform::SurfacePixels& pixels, const Probe* probes, std::size_t count, int levels);
template <std::size_t N> bool ExpectProbes(const Platform::SurfacePixels& pixels, const Probe (&probes)[N], int levels)
{
    return ExpectProbes(pixels, probes, N, levels);
}

// The mean of a pixel's three colour channels.
int Brightness(std::uint32_t argb);
// The middle of the white (brightness 250 and more) pixels of the upper
// half: the sun's disc. Returns how many there are; 0 leaves x and y alone.
long FindSunDisc(const Platform::SurfacePixels& pixels, int& x, int& y);
// The mean brightness `with` adds to `without` over the square of `radius`
// about (x, y), clipped to the picture.
long MeanBrightnessGain(const Platform::SurfacePixels& with, const Platform::SurfacePixels& without, int x, int y,
                        int radius);

} // namespace GLTest

// Ends a GL test that found no GL here: skipped, or failed under CI.
#define KORVANTA_GL_UNAVAILABLE(why)                                                                                   \
    do {                                                                                                               \
        if (GLTest::GLRequired())                                                                                      \
            GTEST_FAIL() << why << " (CI=true: GL is required)";                                                       \
        else                                                                                                           \
            GTEST_SKIP() << why << "; GL tests skipped";                                                               \
    } while (false)
