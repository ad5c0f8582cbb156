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
// the back buffer to the window. Programs of effect passes:
// - the backend puts "#version 330 core" in front of each part;
// - vertex inputs are named inPosition (vec3, or vec4 x, y, z, rhw for
//   screen vertices), inNormal, inDiffuse and inSpecular (vec4, red first),
//   inTexCoord0 and inTexCoord1;
// - matrices arrive as the engine holds them, so `m * v` in GLSL is the
//   engine's v * M; the clip space written is the interface's (depth 0..1,
//   y up); the uniform `vec4 TargetSize` holds the current target's width,
//   height and their inverses, for programs that draw screen vertices.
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

}  // namespace Platform
