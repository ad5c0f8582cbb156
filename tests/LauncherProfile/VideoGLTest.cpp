/*
 * Draws the first picture of the game folder's sample movie through the OpenGL backend, then
 * checks the colour bars on the read-back screen. The sample is copied into a temporary folder
 * that becomes the working folder. Default settings and a headless audio backend are installed,
 * and the player opens the movie by name from there. Everything that touches the device runs
 * inside the callback given to GLTest::RunGLRenderer: start the player, fetch the "video" record,
 * draw one screen-space quad, read the back buffer, release the players. The pixels are saved as
 * an image and probed only after the callback returns.
 */
#include "Core/BuildProfile.h"
#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/PAVIPlayer.h"
#include "MovieWriter.h"
#include "Platform/AudioHeadless.h"
#include "Platform/GraphicsGL.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PTexture.h"
#include "support/GLTest.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace Platform;

namespace {

std::uint32_t Argb(const std::array<std::uint8_t, 3>& rgb)
{
    // Packs the colour as opaque 32-bit ARGB, so {255, 255, 0} becomes 0xFFFFFF00.
    return 0xFF000000u | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
}

// The sample movie's first picture drawn by the GL backend on a quad
// textured with the record "video", over the whole 640 x 480 screen.
TEST(VideoGL, QuadTexturedVideoShowsTheSampleMoviesColourBars)
{
    ASSERT_TRUE(IsLauncherBuild());
    GLTest::WindowPtr window(GLTest::CreateWindow(640, 480, "video"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
    // The image is left where the test was started, for a person to look at.
    const std::string imagePath = (std::filesystem::current_path() / "VideoGL.tga").string();

    TempFolder folder;
    std::ifstream sample(std::string(KORVANTA_GAME_FOLDER) + "/Data/Video/intro.ogv", std::ios::binary);
    std::ostringstream bytes;
    bytes << sample.rdbuf();
    // An empty copy means the sample could not be read from the game folder, and the test stops
    // there.
    ASSERT_FALSE(bytes.str().empty());
    folder.WriteFile("Data/Video/intro.ogv", bytes.str());
    ScopedWorkingFolder working(folder.Path());
    ScopedDefaultSettings settings;
    HeadlessAudio audio;
    ScopedAudioBackend audioBackend(&audio);

    SurfacePixels pixels;
    bool played = false;
    // Results leave the callback through the captured played and pixels, and are checked after it
    // returns.
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary& library) {
        played = SUCCEEDED(GetAVIPlayer()->Play("intro.ogv", true));
        CPRefPtr<CPTexture> record = library.GetTextureManager()->GetTexture("video");
        IGraphicsDevice* device = render.GetDevice();
        device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
        device->BeginScene();
        // Stage 0 outputs the texture colour alone, and depth, lighting, culling, blending and fog
        // are off, so screen pixels carry the picture's colours unchanged.
        device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
        device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
        device->SetRenderState(RenderState::ZEnable, 0);
        device->SetRenderState(RenderState::Lighting, 0);
        device->SetRenderState(RenderState::CullMode, Cull::None);
        device->SetRenderState(RenderState::AlphaBlendEnable, 0);
        device->SetRenderState(RenderState::FogEnable, 0);
        device->SetVertexFormat(ScreenVertex::Format);
        device->SetTexture(0, record->GetBaseTexture());
        // The picture is the texture's top-left 320 x 240 of 512 x 256.
        const float u = 320.0f / 512.0f;
        // u is 0.625 and v is 0.9375, the picture's share of the texture.
        const float v = 240.0f / 256.0f;
        // The strip runs top-right, bottom-right, top-left, bottom-left. Culling is off, so the
        // winding does not matter, and the half-pixel offsets line texel centres up with pixel
        // centres.
        const ScreenVertex quad[4] = {
            {639.5f, -0.5f, 0, 1, 0, u, 0},
            {639.5f, 479.5f, 0, 1, 0, u, v},
            {-0.5f, -0.5f, 0, 1, 0, 0, 0},
            {-0.5f, 479.5f, 0, 1, 0, 0, v},
        };
        device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex));
        device->EndScene();
        device->SetTexture(0, nullptr);
        GLTest::ReadBackBuffer(render, pixels);
        // The record and the players are released inside the callback, while the renderer that
        // made their textures still runs.
        record.Reset();
        ReleaseAVIPlayers();
        CollectGarbage();
    });
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
    ASSERT_TRUE(played);
    GLTest::WriteImage(imagePath, pixels);

    // Bar centres, 80 screen pixels wide each, above the moving square.
    std::vector<GLTest::Probe> probes;
    const char* names[] = {"white", "yellow", "cyan", "green", "magenta", "red", "blue", "black"};
    for (int bar = 0; bar < 8; ++bar)
        probes.push_back({names[bar], 80 * bar + 40, 200, Argb(MovieWriter::kBars[static_cast<std::size_t>(bar)])});
    EXPECT_TRUE(GLTest::ExpectProbes(pixels, probes.data(), probes.size(), 16));
}

} // namespace
