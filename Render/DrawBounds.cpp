/*
 * Tells a renderer which pixels a batch can change at all. ScreenRect projects a box to a pixel
 * rectangle. PassShowsOnlyWithinItsTexture checks that the device's current pass leaves colour and
 * depth untouched where the first texture's alpha is zero, and that it samples only level 0 of
 * that clamped texture. RimIsClear checks that level's border. When all three hold, texture
 * coordinates outside [0, 1] sample clear border texels and change nothing.
 */
#include "Render/DrawBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace Platform;

namespace DrawBounds {

namespace {

// Closer to the eye than this, a corner's projection is not trusted.
constexpr float kLeastDepth = 1e-4f;

// True when stage 0's alpha is zero wherever the texture's alpha is: a select of the texture
// passes its alpha on, and a modulate at any scale multiplies it. Any other operation answers
// false.
bool TextureOnlyAlpha(const IGraphicsDevice& device)
{
    const std::uint32_t op = device.GetTextureStageState(0, StageState::AlphaOp);
    const std::uint32_t a1 = device.GetTextureStageState(0, StageState::AlphaArg1);
    const std::uint32_t a2 = device.GetTextureStageState(0, StageState::AlphaArg2);
    switch (op) {
    case TextureOp::SelectArg1:
        return a1 == TextureArg::Texture;
    case TextureOp::SelectArg2:
        return a2 == TextureArg::Texture;
    case TextureOp::Modulate:
    case TextureOp::Modulate2x:
    case TextureOp::Modulate4x:
        return a1 == TextureArg::Texture || a2 == TextureArg::Texture;
    default:
        return false;
    }
}

} // namespace

bool ScreenRect(const Matrix4& worldViewProjection, int width, int height, const Vec3& minimum, const Vec3& maximum,
                Rect& rect)
{
    if (width <= 0 || height <= 0)
        return false;
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    // Bit 0 of `corner` picks x from maximum or minimum, bit 1 picks y and bit 2 picks z, so the
    // loop visits all eight corners.
    for (int corner = 0; corner < 8; ++corner) {
        const Vec3 p((corner & 1) ? maximum.x : minimum.x, (corner & 2) ? maximum.y : minimum.y,
                     (corner & 4) ? maximum.z : minimum.z);
        const Vec4 clip = Vec3Transform(p, worldViewProjection);
        // Written as a negation so that a NaN w also fails.
        if (!(clip.w > kLeastDepth))
            return false;
        // Clip space to pixels: x/w = -1 maps to 0 and +1 maps to width, and y is flipped so that
        // +1 is row 0. With a width of 640, x/w = -0.5 gives 160.
        const float x = (clip.x / clip.w + 1) * 0.5f * static_cast<float>(width);
        const float y = (1 - clip.y / clip.w) * 0.5f * static_cast<float>(height);
        if (!std::isfinite(x) || !std::isfinite(y))
            return false;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
    }
    // Clamping to [-1, limit + 1] before the cast keeps huge projected values within int.
    const auto pixel = [](float value, int limit) {
        return static_cast<int>(std::clamp(value, -1.0f, static_cast<float>(limit) + 1.0f));
    };
    // Example, width 640 with x spanning 160.3 to 479.6: left = 160 - 1 = 159 and right = 480 + 1
    // = 481, each then held to [0, 640].
    rect.left = std::clamp(pixel(std::floor(left), width) - 1, 0, width);
    rect.top = std::clamp(pixel(std::floor(top), height) - 1, 0, height);
    rect.right = std::clamp(pixel(std::ceil(right), width) + 1, 0, width);
    rect.bottom = std::clamp(pixel(std::ceil(bottom), height) + 1, 0, height);
    return true;
}

bool PassShowsOnlyWithinItsTexture(const IGraphicsDevice& device)
{
    const auto rs = [&device](RenderState state) { return device.GetRenderState(state); };
    const auto sampler = [&device](SamplerState state) { return device.GetSamplerState(0, state); };
    const auto* texture = dynamic_cast<const ITexture*>(device.GetTexture(0));
    // Coordinate set 0 (the low 16 bits of the index), clamped addressing and no level past 0 make
    // samples outside [0, 1] repeat level 0's border. The blend leaves the target as it was where
    // alpha is zero.
    return !device.GetShaderProgram() && rs(RenderState::AlphaBlendEnable) != 0 &&
           rs(RenderState::BlendOp) == BlendOperation::Add && rs(RenderState::SrcBlend) == Blend::SrcAlpha &&
           rs(RenderState::DestBlend) == Blend::InvSrcAlpha && rs(RenderState::ZWriteEnable) == 0 &&
           TextureOnlyAlpha(device) && device.GetTextureStageState(1, StageState::ColorOp) == TextureOp::Disable &&
           (device.GetTextureStageState(0, StageState::TexCoordIndex) & 0xFFFF) == 0 &&
           sampler(SamplerState::AddressU) == TextureAddress::Clamp &&
           sampler(SamplerState::AddressV) == TextureAddress::Clamp &&
           sampler(SamplerState::MipFilter) == TextureFilter::None && sampler(SamplerState::MaxMipLevel) == 0 &&
           texture && texture->GetLOD() == 0;
}

bool RimIsClear(ITexture& texture)
{
    SurfaceDesc desc;
    if (FAILED(texture.GetLevelDesc(0, desc)) || desc.format != PixelFormat::A8R8G8B8 || desc.width <= 0 ||
        desc.height <= 0)
        return false;
    LockedRect locked;
    if (FAILED(texture.LockRect(0, locked, LockFlags::ReadOnly)) || !locked.bits)
        return false;
    const auto alphaAt = [&locked](int x, int y) {
        // Byte 3 of each four-byte texel is read as its alpha, and rows lie `pitch` bytes apart.
        return static_cast<const std::uint8_t*>(locked.bits)[y * locked.pitch + 4 * x + 3];
    };
    bool clear = true;
    // Top and bottom rows first, then left and right columns. Each loop stops at the first texel
    // whose alpha is not zero.
    for (int x = 0; x < desc.width && clear; ++x)
        clear = alphaAt(x, 0) == 0 && alphaAt(x, desc.height - 1) == 0;
    for (int y = 0; y < desc.height && clear; ++y)
        clear = alphaAt(0, y) == 0 && alphaAt(desc.width - 1, y) == 0;
    texture.UnlockRect(0);
    return clear;
}

} // namespace DrawBounds
