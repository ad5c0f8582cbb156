#pragma once

#include "Platform/Graphics.h"

#include <cstdint>
#include <memory>
#include <string>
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

// One clear, draw, copy or present of a GL device, as the call timing saw it.
struct GLTimedCall {
    const char* kind = ""; // "clear", "draw", "copy", "present"
    int primitives = 0;    // of a draw
    int targetWidth = 0;   // of the target written
    int targetHeight = 0;
    bool effectProgram = false; // a draw through an effect's program
    bool screenSpace = false;   // a draw of screen vertices
    // A fixed-function draw's state as its program sees it: per stage
    // "colour op(args)/alpha op(args)" and "t" when textured, then the fog
    // mode, "lit", "specular", the alpha test.
    std::string fixedState;
    double seconds = 0;
};

// For benchmarks only: with the timing on, GL devices wait for GL to finish
// before and after every clear, draw, copy and present and keep how long each
// took, which slows every frame down.
void SetGLCallTiming(bool on);
// The calls timed since the last take, in order.
std::vector<GLTimedCall> TakeGLCallTimes();

// For benchmarks: a frame of raw GL calls with one minimal program (a
// texture, linear fog by view depth), the floor a GL device's frame is held
// against. The meshes' positions and first texture coordinates are drawn
// from static buffers through `view`, then full-screen quads blended over
// them, then the window's buffers are swapped.
struct RawGLMesh {
    std::vector<SceneVertex> vertices;
    std::vector<std::uint16_t> indices;
};
struct RawGLView {
    Matrix4 view;
    Matrix4 viewProjection;
    float fogStart = 0;
    float fogEnd = 1;
};
class RawGLFrame {
public:
    virtual ~RawGLFrame() = default;
    // Each mesh in `drawsPerMesh` draws of like size, then the quads.
    virtual void Draw(int drawsPerMesh, int fullScreenQuads) = 0;
};
// `window` is an IWindow made for OpenGL; null when GL cannot draw there.
std::unique_ptr<RawGLFrame> CreateRawGLFrame(void* window, const std::vector<RawGLMesh>& meshes, const RawGLView& view);

// With `on` false GL devices draw every fixed-function state with the one
// general program instead of programs built for each state; tests compare
// the two.
void SetGLFixedProgramsSpecialised(bool on);

} // namespace Platform
