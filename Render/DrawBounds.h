#pragma once

#include "Platform/Graphics.h"
#include "Platform/Math.h"

// Drawing a batch only where it can show: a decal copied from large terrain
// triangles covers much of the screen, yet shows only over its footprint.
namespace DrawBounds {

// The pixels of a `width` x `height` target that the box can cover once
// transformed by `worldViewProjection` (row vectors), grown by a pixel on
// every side and kept within the target. False when a corner lies at or
// behind the eye, where the corners no longer bound what is drawn.
bool ScreenRect(const Matrix4& worldViewProjection, int width, int height, const Vec3& minimum, const Vec3& maximum,
                Platform::Rect& rect);

// Whether the device's current pass leaves a pixel as it is wherever its
// first texture shows its border: fixed function, colour blended by the
// texture's alpha alone, no depth written, level 0 of a clamped texture.
// Whether that border is clear is the texture's own question (RimIsClear).
bool PassShowsOnlyWithinItsTexture(const Platform::IGraphicsDevice& device);

// Whether every texel on the border of level 0 is fully transparent (32-bit
// textures with alpha only).
bool RimIsClear(Platform::ITexture& texture);

} // namespace DrawBounds
