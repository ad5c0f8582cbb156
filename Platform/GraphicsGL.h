#pragma once

#include "Platform/Graphics.h"

#include <cstdint>
#include <vector>

// The OpenGL backend of the graphics device, drawing into the window
// module's SDL window. `PresentParameters::deviceWindow` (or, when it is
// null, the focus window given to CreateDevice) is that module's IWindow,
// created for OpenGL; the device uses its context and never owns it.
//
// Everything is drawn into offscreen surfaces kept in the interface's
// orientation (row 0 at the top), the back buffer included; Present copies
// the back buffer to the window. Effect programs follow
// Platform/EffectFormat.md; besides what it lists they may read the uniform
// `vec4 TargetSize` (the current target's width, height and their inverses)
// to place screen vertices, and they write the interface's clip space
// (depth 0..1, y up), which the backend keeps for GL.
namespace Platform {

// Null when SDL's video cannot start.
GraphicsPtr<IGraphicsSystem> CreateGLGraphicsSystem();

// A colour surface's pixels as 0xAARRGGBB, row 0 at the top.
struct SurfacePixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

// Reads back a colour surface (back buffer or render-target level) of a GL
// device. Fails for other devices and surfaces.
HRESULT ReadGLSurface(IGraphicsDevice* device, ISurface* surface, SurfacePixels& pixels);

} // namespace Platform
