/*
 * Runs the renderer on the GL backend around a test's draw callback, reads back what it drew,
 * saves it as PNG or TGA, and judges it with colour probes and brightness measures. Pixels are
 * 32-bit values with alpha in bits 24–31, red in 16–23, green in 8–15 and blue in 0–7, as the
 * shifts below read them.
 */
#include "support/GLTest.h"

#include "Core/IPMMObject.h"
#include "Core/PKernel.h"
#include "Platform/GraphicsGL.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"

#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace GLTest {

using namespace Platform;

bool RunGLRenderer(void* window, const std::function<void(CPRender& render, CPMaterialLibrary& library)>& draw)
{
    // The factory must be in place before Start so the renderer makes a GL device. It is cleared
    // at the end so later tests do not inherit it.
    SetGraphicsSystemFactory([] { return CreateGLGraphicsSystem(); });
    bool started = false;
    {
        CPKernel kernel;
        kernel.m_hMainWindow = window;
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        started = render->Start();
        if (started)
            draw(*render, *library);
        // Stop runs even when Start failed. The reference is dropped before collecting, so the
        // renderer itself can be freed.
        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    SetGraphicsSystemFactory({});
    return started;
}

void ReadBackBuffer(CPRender& render, SurfacePixels& pixels)
{
    GraphicsPtr<ISurface> backBuffer;
    render.GetDevice()->GetRenderTarget(0, backBuffer);
    EXPECT_EQ(ReadGLSurface(render.GetDevice(), backBuffer.Get(), pixels), S_OK);
}

bool WritePng(const std::string& path, const SurfacePixels& pixels)
{
    // Four bytes per pixel in R, G, B, A order for stb, with alpha forced to 255 so the PNG is
    // opaque.
    std::vector<std::uint8_t> rgba(pixels.argb.size() * 4);
    for (std::size_t i = 0; i < pixels.argb.size(); ++i) {
        const std::uint32_t c = pixels.argb[i];
        rgba[i * 4] = static_cast<std::uint8_t>(c >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(c);
        rgba[i * 4 + 3] = 255;
    }
    // The row stride is width × 4 bytes, and rows go out top first, in the order they are stored.
    return stbi_write_png(path.c_str(), pixels.width, pixels.height, 4, rgba.data(), pixels.width * 4) != 0;
}

bool WriteImage(const std::string& path, const SurfacePixels& pixels)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    // The header is the TGA layout. Type 2 is uncompressed true colour, width and height are
    // little-endian in bytes 12–15, and there are 32 bits per pixel. Descriptor 0x28 is 8 alpha
    // bits plus a top-left origin.
    unsigned char header[18] = {};
    header[2] = 2;
    header[12] = static_cast<unsigned char>(pixels.width & 0xFF);
    header[13] = static_cast<unsigned char>(pixels.width >> 8);
    header[14] = static_cast<unsigned char>(pixels.height & 0xFF);
    header[15] = static_cast<unsigned char>(pixels.height >> 8);
    header[16] = 32;
    header[17] = 0x28;
    std::fwrite(header, 1, sizeof header, out);
    // Taking the ARGB value's bytes from low to high gives B, G, R, A, the order TGA stores.
    for (std::uint32_t pixel : pixels.argb) {
        const unsigned char bgra[4] = {static_cast<unsigned char>(pixel), static_cast<unsigned char>(pixel >> 8),
                                       static_cast<unsigned char>(pixel >> 16),
                                       static_cast<unsigned char>(pixel >> 24)};
        std::fwrite(bgra, 1, 4, out);
    }
    std::fclose(out);
    return true;
}

bool ExpectProbes(const SurfacePixels& pixels, const Probe* probes, std::size_t count, int levels)
{
    const auto hex = [](std::uint32_t value) {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", value);
        return std::string(text);
    };
    bool all = true;
    for (std::size_t i = 0; i < count; ++i) {
        const Probe& probe = probes[i];
        const std::uint32_t got = pixels.At(probe.x, probe.y);
        bool near = true;
        // Alpha is not compared. For example, got 0xFF7F0000 against expected 0x00800000 with
        // levels 1 counts as near, since red differs by 1.
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((got >> shift) & 0xFF);
            const int b = static_cast<int>((probe.expected >> shift) & 0xFF);
            near = near && std::abs(a - b) <= levels;
        }
        // The loop goes on after a miss, so every failing probe gets its own message.
        all = all && near;
        EXPECT_TRUE(near) << probe.what << " at (" << probe.x << ", " << probe.y << "): got " << hex(got)
                          << ", expected " << hex(probe.expected);
    }
    return all;
}

int Brightness(std::uint32_t argb)
{
    // An integer mean, truncated: 0x00FFFF00 gives (255 + 255 + 0) / 3 = 170.
    return static_cast<int>(((argb >> 16) & 0xFF) + ((argb >> 8) & 0xFF) + (argb & 0xFF)) / 3;
}

long FindSunDisc(const SurfacePixels& pixels, int& x, int& y)
{
    long sumX = 0, sumY = 0, count = 0;
    // Only the top height / 2 rows are scanned; for a height of 101 that is rows 0 to 49.
    for (int row = 0; row < pixels.height / 2; ++row)
        for (int column = 0; column < pixels.width; ++column)
            if (Brightness(pixels.At(column, row)) >= 250) {
                sumX += column;
                sumY += row;
                ++count;
            }
    if (count > 0) {
        // The centroid is truncated by integer division.
        x = static_cast<int>(sumX / count);
        y = static_cast<int>(sumY / count);
    }
    return count;
}

long MeanBrightnessGain(const SurfacePixels& with, const SurfacePixels& without, int x, int y, int radius)
{
    long gain = 0, pixels = 0;
    // Both ranges are clipped to `with`'s size, so `without` must be at least as large.
    for (int row = std::max(y - radius, 0); row <= std::min(y + radius, with.height - 1); ++row)
        for (int column = std::max(x - radius, 0); column <= std::min(x + radius, with.width - 1); ++column) {
            // The gain is negative where `with` is darker.
            gain += Brightness(with.At(column, row)) - Brightness(without.At(column, row));
            ++pixels;
        }
    // Gives 0 when the square lies wholly outside the picture, for example x = -10 with radius 3.
    return pixels > 0 ? gain / pixels : 0;
}

} // namespace GLTest
