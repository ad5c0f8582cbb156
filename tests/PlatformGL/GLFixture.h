/*
 * Gives each GL test a fresh device on a 64x64 offscreen window, plus helpers to read and check
 * pixels. SetUp makes the window, then the graphics system, then the device from both. It stops
 * the test through KORVANTA_GL_UNAVAILABLE at the first step that fails, and TearDown releases the
 * three in the reverse order. Read keeps what it reads in m_lastImage, which TearDown saves to a
 * file once the test has failed. PixelNear compares a pixel's RGB within a number of levels of
 * 255, and ScreenQuad builds the strip that screen-space draws use.
 */
#pragma once

#include "Platform/GraphicsGL.h"
#include "support/GLTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A GL device on a 64x64 offscreen window, 32-bit back buffer and 16-bit
// depth. Skips when this machine offers no OpenGL 4.5 context. A failing
// test leaves the last image it read as "<suite>.<test>.tga".
class GLDeviceTest : public ::testing::Test {
protected:
    static constexpr int kSize = 64;

    void SetUp() override
    {
        m_window = GLTest::CreateWindow(kSize, kSize);
        if (!m_window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here (SDL offscreen driver with Mesa)");
        m_system = Platform::CreateGLGraphicsSystem();
        if (!m_system)
            KORVANTA_GL_UNAVAILABLE("SDL video is unavailable");
        m_parameters = Parameters();
        if (FAILED(m_system->CreateDevice(m_window, Platform::BehaviorFlags::HardwareVertexProcessing, m_parameters,
                                          m_device)))
            KORVANTA_GL_UNAVAILABLE("No OpenGL 4.5 device can be made here");
    }

    void TearDown() override
    {
        // m_lastImage.width stays 0 until a Read, so a test that failed before reading anything
        // writes no file.
        if (HasFailure() && m_lastImage.width > 0)
            WriteImage(m_lastImage);
        // The device goes before the system, and both go before the window they were made on; the
        // window is null when SetUp stopped at its first step.
        m_device.Reset();
        m_system.Reset();
        if (m_window)
            GLTest::DestroyWindow(m_window);
    }

    // Static, so the reset tests can start from the same values and change single fields, such as
    // a 32x16 back buffer.
    static Platform::PresentParameters Parameters()
    {
        Platform::PresentParameters p;
        p.backBufferWidth = kSize;
        p.backBufferHeight = kSize;
        p.backBufferFormat = Platform::PixelFormat::X8R8G8B8;
        p.windowed = true;
        p.enableAutoDepthStencil = true;
        p.autoDepthStencilFormat = Platform::PixelFormat::D16;
        p.presentationInterval = Platform::PresentInterval::Immediate;
        return p;
    }

    // The current render target's pixels (or another surface's).
    const Platform::SurfacePixels& Read(Platform::ISurface* surface = nullptr)
    {
        Platform::GraphicsPtr<Platform::ISurface> target;
        if (!surface) {
            m_device->GetRenderTarget(0, target);
            surface = target.Get();
        }
        // Emptied first, so a failed read does not leave the previous picture behind. The returned
        // reference is overwritten by the next Read, so a test that compares two reads must copy
        // the first.
        m_lastImage = Platform::SurfacePixels();
        EXPECT_EQ(Platform::ReadGLSurface(m_device.Get(), surface, m_lastImage), S_OK);
        return m_lastImage;
    }

    static void WriteImage(const Platform::SurfacePixels& image)
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterised tests carry a '/' in both the suite and the test name, as in
        // "Lights/GLLitMeshTest"; each '/' becomes '_' so the name stays a single file in the
        // working directory.
        const std::string name = std::string(info->test_suite_name()) + "." + info->name() + ".tga";
        std::string file;
        for (char c : name)
            file += (c == '/') ? '_' : c;
        if (GLTest::WriteImage(file, image))
            std::printf("Wrote the image it got to %s\n", file.c_str());
    }

    void* m_window = nullptr;
    Platform::GraphicsPtr<Platform::IGraphicsSystem> m_system;
    Platform::GraphicsPtr<Platform::IGraphicsDevice> m_device;
    Platform::PresentParameters m_parameters;
    Platform::SurfacePixels m_lastImage;
};

// An expected colour, channels 0..1, compared within a few levels of 255.
struct Rgb {
    double r, g, b;
};

inline Rgb RgbOf(std::uint32_t argb)
{
    // Alpha is dropped: 0xFF336699 gives (0.2, 0.4, 0.6), the same as 0x00336699 would.
    return {((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0};
}

inline ::testing::AssertionResult PixelNear(const Platform::SurfacePixels& image, int x, int y, Rgb expected,
                                            int levels = 3)
{
    const std::uint32_t got = image.At(x, y);
    const int channel[3] = {static_cast<int>((got >> 16) & 0xFF), static_cast<int>((got >> 8) & 0xFF),
                            static_cast<int>(got & 0xFF)};
    const double want[3] = {expected.r, expected.g, expected.b};
    for (int i = 0; i < 3; ++i) {
        // Expectations out of range are clamped before scaling, so an Add result of 1.004 is
        // compared as 255, and 0.5 becomes lround(127.5) = 128. With levels 0 the channel must
        // match exactly.
        const int w = static_cast<int>(std::lround(std::fmin(std::fmax(want[i], 0.0), 1.0) * 255.0));
        if (std::abs(channel[i] - w) > levels) {
            char text[160];
            std::snprintf(text, sizeof text, "pixel (%d, %d) is 0x%08X, expected about (%d, %d, %d)", x, y, got,
                          static_cast<int>(std::lround(want[0] * 255)), static_cast<int>(std::lround(want[1] * 255)),
                          static_cast<int>(std::lround(want[2] * 255)));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult PixelNear(const Platform::SurfacePixels& image, int x, int y, std::uint32_t argb,
                                            int levels = 3)
{
    // Only the RGB of argb is checked; its alpha plays no part.
    return PixelNear(image, x, y, RgbOf(argb), levels);
}

// A screen-space rectangle as a triangle strip, clockwise on screen:
// corners in pixels, pixel centres on whole coordinates.
inline void ScreenQuad(Platform::ScreenVertex (&quad)[4], float left, float top, float right, float bottom, float z,
                       std::uint32_t color)
{
    // Strip order is top-left, top-right, bottom-left, bottom-right. Bit 0 of the index picks u
    // and bit 1 picks v, so texture coordinate (0, 0) lands on the top-left corner.
    const float xs[4] = {left, right, left, right};
    const float ys[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = xs[i];
        quad[i].y = ys[i];
        quad[i].z = z;
        quad[i].rhw = 1;
        quad[i].color = color;
        quad[i].u = (i & 1) ? 1.0f : 0.0f;
        quad[i].v = (i & 2) ? 1.0f : 0.0f;
    }
}
