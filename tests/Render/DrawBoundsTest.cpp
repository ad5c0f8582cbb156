/*
 * Tests the draw-bounds helpers on their own and against a headless graphics device. ScreenRect
 * projects a box's corners through a matrix into a pixel rectangle on a target of a given size.
 * PassShowsOnlyWithinItsTexture inspects the device's current render, stage and sampler states.
 * RimIsClear reads a texture's border alpha. The fixture builds a 64 x 64 device, fills small
 * textures through LockRect, and sets the shadow decal's states, which the pass check is expected
 * to accept.
 */
#include "Render/DrawBounds.h"

#include "Platform/GraphicsHeadless.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

using namespace Platform;

namespace {

TEST(DrawBoundsScreenRect, CoversTheProjectedCornersAPixelWiderWithinTheTarget)
{
    Rect rect;
    // Clip space is the world: x -0.5..0.25 and y 0..0.5 on a 100 x 50 target.
    ASSERT_TRUE(DrawBounds::ScreenRect(MatrixIdentity(), 100, 50, Vec3(-0.5f, 0, 0), Vec3(0.25f, 0.5f, 0.5f), rect));
    EXPECT_EQ(rect.left, 24);
    EXPECT_EQ(rect.right, 64);
    EXPECT_EQ(rect.top, 11);
    EXPECT_EQ(rect.bottom, 26);
    // A box past the edges is kept to the target.
    ASSERT_TRUE(DrawBounds::ScreenRect(MatrixIdentity(), 100, 50, Vec3(-3, -3, 0), Vec3(3, 3, 0), rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 100);
    EXPECT_EQ(rect.bottom, 50);
}

TEST(DrawBoundsScreenRect, ABoxReachingBehindTheEyeIsNotBounded)
{
    // w = z: the corners at z <= 0 lie at or behind the eye.
    Matrix4 perspective = MatrixIdentity();
    // With row vectors, m[2][3] = 1 and m[3][3] = 0 make each corner's w equal its z.
    perspective.m[2][3] = 1;
    perspective.m[3][3] = 0;
    Rect rect;
    EXPECT_TRUE(DrawBounds::ScreenRect(perspective, 100, 100, Vec3(-1, -1, 1), Vec3(1, 1, 2), rect));
    // A corner at z −1 gives a negative w, so no rectangle is returned even though other corners
    // lie in front.
    EXPECT_FALSE(DrawBounds::ScreenRect(perspective, 100, 100, Vec3(-1, -1, -1), Vec3(1, 1, 2), rect));
    // w of exactly 0, at the eye, is refused as well, so the check is not a strict w < 0.
    EXPECT_FALSE(DrawBounds::ScreenRect(perspective, 100, 100, Vec3(-1, -1, 0), Vec3(1, 1, 2), rect));
    // A target of zero width has no rectangle at all.
    EXPECT_FALSE(DrawBounds::ScreenRect(MatrixIdentity(), 0, 100, Vec3(), Vec3(1, 1, 1), rect));
}

class DrawBoundsDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_system = GraphicsPtr<HeadlessGraphicsSystem>::Adopt(new HeadlessGraphicsSystem());
        PresentParameters parameters;
        parameters.backBufferWidth = 64;
        parameters.backBufferHeight = 64;
        parameters.backBufferFormat = PixelFormat::A8R8G8B8;
        parameters.windowed = true;
        // An assertion failing in SetUp stops the test before its body runs on a missing device.
        ASSERT_EQ(m_system->CreateDevice(nullptr, 0, parameters, m_device), S_OK);
    }
    // A 4 x 4 32-bit texture, its border texels of alpha `rim` and the rest opaque.
    GraphicsPtr<ITexture> Texture(std::uint8_t rim, PixelFormat format = PixelFormat::A8R8G8B8, int levels = 1)
    {
        GraphicsPtr<ITexture> texture;
        EXPECT_EQ(m_device->CreateTexture(4, 4, levels, 0, format, ResourcePool::Managed, texture), S_OK);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, locked, 0), S_OK);
        // Only level 0 is written, whatever `levels` is.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool border = x == 0 || y == 0 || x == 3 || y == 3;
                // Alpha is the top byte of the 32-bit texel. For X8R8G8B8 that byte is the unused
                // channel.
                const std::uint32_t texel = (border ? std::uint32_t(rim) : 0xFFu) << 24;
                // Rows are stepped by the locked pitch, which may be wider than four texels.
                std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch + 4 * x, &texel, 4);
            }
        texture->UnlockRect(0);
        return texture;
    }
    // The states the vehicle's shadow is drawn with.
    void DecalStates()
    {
        m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
        m_device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
        m_device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);
        m_device->SetRenderState(RenderState::ZWriteEnable, 0);
        m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::TFactor);
        m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::SelectArg1);
        m_device->SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Texture);
        m_device->SetSamplerState(0, SamplerState::AddressU, TextureAddress::Clamp);
        m_device->SetSamplerState(0, SamplerState::AddressV, TextureAddress::Clamp);
        m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::None);
        // Kept in the fixture so the bound texture outlives the call.
        m_texture = Texture(0);
        m_device->SetTexture(0, m_texture.Get());
    }

    GraphicsPtr<HeadlessGraphicsSystem> m_system;
    GraphicsPtr<IGraphicsDevice> m_device;
    GraphicsPtr<ITexture> m_texture;
};

TEST_F(DrawBoundsDevice, OnlyAPassBlendingByItsClampedTexturesAlphaWithoutDepthShowsNoMore)
{
    DecalStates();
    ASSERT_TRUE(DrawBounds::PassShowsOnlyWithinItsTexture(*m_device));
    // Each change below could show something beyond the texture's border.
    const struct {
        const char* what;
        std::function<void(IGraphicsDevice&)> change;
    } cases[] = {
        {"no blending", [](IGraphicsDevice& d) { d.SetRenderState(RenderState::AlphaBlendEnable, 0); }},
        {"additive", [](IGraphicsDevice& d) { d.SetRenderState(RenderState::DestBlend, Blend::One); }},
        {"source one", [](IGraphicsDevice& d) { d.SetRenderState(RenderState::SrcBlend, Blend::One); }},
        {"subtracted", [](IGraphicsDevice& d) { d.SetRenderState(RenderState::BlendOp, BlendOperation::RevSubtract); }},
        {"depth written", [](IGraphicsDevice& d) { d.SetRenderState(RenderState::ZWriteEnable, 1); }},
        {"alpha of the vertex",
         [](IGraphicsDevice& d) { d.SetTextureStageState(0, StageState::AlphaArg1, TextureArg::Diffuse); }},
        {"alpha added", [](IGraphicsDevice& d) { d.SetTextureStageState(0, StageState::AlphaOp, TextureOp::Add); }},
        {"a second stage",
         [](IGraphicsDevice& d) { d.SetTextureStageState(1, StageState::ColorOp, TextureOp::Modulate); }},
        {"second coordinates", [](IGraphicsDevice& d) { d.SetTextureStageState(0, StageState::TexCoordIndex, 1); }},
        {"wrapped", [](IGraphicsDevice& d) { d.SetSamplerState(0, SamplerState::AddressU, TextureAddress::Wrap); }},
        {"mirrored", [](IGraphicsDevice& d) { d.SetSamplerState(0, SamplerState::AddressV, TextureAddress::Mirror); }},
        {"mipmapped", [](IGraphicsDevice& d) { d.SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Linear); }},
        {"a smaller level", [](IGraphicsDevice& d) { d.SetSamplerState(0, SamplerState::MaxMipLevel, 1); }},
        {"no texture", [](IGraphicsDevice& d) { d.SetTexture(0, nullptr); }},
    };
    for (const auto& c : cases) {
        // A change from an earlier case stays on the device. The four states that DecalStates does
        // not set are put back here, so each case differs from the accepted pass by its own change
        // alone.
        DecalStates();
        m_device->SetTextureStageState(0, StageState::TexCoordIndex, 0);
        m_device->SetTextureStageState(1, StageState::ColorOp, TextureOp::Disable);
        m_device->SetRenderState(RenderState::BlendOp, BlendOperation::Add);
        m_device->SetSamplerState(0, SamplerState::MaxMipLevel, 0);
        c.change(*m_device);
        // The case name is printed with any failure, to tell which change was missed.
        EXPECT_FALSE(DrawBounds::PassShowsOnlyWithinItsTexture(*m_device)) << c.what;
    }
    // Alpha modulated by the texture's is still none where the texture's is.
    DecalStates();
    m_device->SetTextureStageState(0, StageState::AlphaOp, TextureOp::Modulate);
    m_device->SetTextureStageState(0, StageState::AlphaArg2, TextureArg::Diffuse);
    // Output alpha is texture alpha times vertex alpha, which stays zero wherever the texture's
    // alpha is zero.
    EXPECT_TRUE(DrawBounds::PassShowsOnlyWithinItsTexture(*m_device));
}

TEST_F(DrawBoundsDevice, ARimIsClearOnlyWhenEveryBorderTexelHasNoAlpha)
{
    EXPECT_TRUE(DrawBounds::RimIsClear(*Texture(0)));
    EXPECT_FALSE(DrawBounds::RimIsClear(*Texture(1)));
    // One texel of the border's last column is enough.
    GraphicsPtr<ITexture> texture = Texture(0);
    LockedRect locked;
    ASSERT_EQ(texture->LockRect(0, locked, 0), S_OK);
    // Row 2, column 3 is on the right border. Byte 3 of an A8R8G8B8 texel in memory is its alpha.
    static_cast<std::uint8_t*>(locked.bits)[2 * locked.pitch + 4 * 3 + 3] = 0x01;
    texture->UnlockRect(0);
    EXPECT_FALSE(DrawBounds::RimIsClear(*texture));
    // Without an alpha channel nothing is clear.
    EXPECT_FALSE(DrawBounds::RimIsClear(*Texture(0, PixelFormat::X8R8G8B8)));
}

} // namespace
