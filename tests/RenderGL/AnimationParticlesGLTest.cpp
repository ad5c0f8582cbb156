/*
 * Draws a two-frame animated quad and one particle through the renderer in a real OpenGL window,
 * reads back the frame and checks chosen pixels for the expected colours. The effect and two
 * one-colour textures are written to a temporary folder made the working folder; screen size,
 * running time and the desktop size query are set as globals first and restored after the renderer
 * finishes. Camera, animation and particle are built inside the renderer's callback and released
 * there before garbage collection. With no window or device the test reports OpenGL unavailable
 * instead of failing, and a failed probe writes the frame to an image.
 */
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameObject.h"
#include "Platform/GraphicsGL.h"
#include "Render/PAnimation.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "support/GLTest.h"
#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace Platform;

namespace {

// Window, screen globals and camera all use this size, so the world origin lands on pixel 64, 64.
constexpr int kSize = 128;
constexpr std::uint32_t kGreen = 0xFF30A040u;
constexpr std::uint32_t kRed = 0xFFC02020u;

// An 18-byte header followed by four copies of the colour's bytes, lowest byte first.
std::string Tga(std::uint32_t color)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 2;
    bytes[14] = 2;
    bytes[16] = 32;
    bytes[17] = 0x28;
    for (int i = 0; i < 4; ++i)
        for (int shift : {0, 8, 16, 24})
            bytes += static_cast<char>((color >> shift) & 0xFF);
    return bytes;
}

// A square of half size 2 in the plane y = 0 around (x, 0, z), facing +y.
AnimationFrame Square(int number, float x, float z)
{
    AnimationFrame frame;
    frame.number = number;
    const Vec3 corners[4] = {{x - 2, 0, z - 2}, {x - 2, 0, z + 2}, {x + 2, 0, z + 2}, {x + 2, 0, z - 2}};
    for (const Vec3& corner : corners) {
        SceneVertex v;
        v.position = corner;
        v.normal = Vec3(0, 1, 0);
        v.diffuse = 0xFFFFFFFFu;
        frame.vertices.push_back(v);
    }
    // Two triangles covering the square; the flat effect sets CullMode = None, so their winding
    // does not hide either.
    frame.indices = {0, 2, 1, 0, 3, 2};
    return frame;
}

} // namespace

// A two-frame animated quad shows its second frame when that is due, and one
// particle faces the camera as a square of its size.
TEST(AnimationParticlesGL, TheDueFrameAndAParticleAreDrawn)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "animation"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    const std::string imagePath = (std::filesystem::current_path() / "AnimationParticlesGL.tga").string();
    TempFolder folder;
    folder.WriteFile("Data/Effects/flat.fx",
                     "texture tex0;\ntechnique T\n{\n    pass P0\n    {\nLighting = false;\nCullMode = None;\n"
                     "Texture[0] = <tex0>;\nColorOp[0] = SelectArg1;\nColorArg1[0] = Texture;\n    }\n}\n");
    folder.WriteFile("Data/Textures/green.tga", Tga(kGreen));
    folder.WriteFile("Data/Textures/red.tga", Tga(kRed));
    // Makes the relative Data paths that the effect and materials are loaded from resolve into the
    // temporary folder.
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    ScopedGlobal<double> time(g_runningTime, 0.0);
    // Answers every desktop size query with kSize; cleared again once the renderer is done.
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });

    SurfacePixels pixels;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary& library) {
        CPResourceRegistry registry;
        // Looking along -y from (0, 10, 0): right is +x, up is +z, and a
        // quarter-turn lens shows 10 units each way at the origin.
        CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
        camera->eye = Vec3(0, 10, 0);
        camera->target = Vec3(0, 0, 0);
        camera->up = Vec3(0, 0, 1);
        camera->fieldOfView = 3.14159265f / 2;
        camera->nearDistance = 1;
        camera->farDistance = 100;
        // Both flags are set so Update builds the view and the projection afresh.
        camera->viewDirty = camera->projectionDirty = true;
        camera->Update(kSize, kSize);
        // Set for the draw and cleared again before the objects are released.
        g_currentCamera = camera.Get();
        render.SetLayerCamera(20, camera);

        // Frame 0 on the left, frame 1 on the right; 0.1 s each.
        FrameChunk chunk;
        chunk.storedFrameTime = 240;
        chunk.frames = {Square(0, -5, 5), Square(1, 5, 5)};
        CPRefPtr<CPAnimation> animation(new CPAnimation("quad&test"));
        animation->Load(chunk);
        CPRefPtr<CPGameObject> owner(new CPGameObject("quad"));
        CPRefPtr<CPAnimatedObject> animated(new CPAnimatedObject());
        animated->SetOwner(owner.Get());
        animated->AddAnimation("idle", animation);
        animated->SetMaterial(library.GetMaterial(20, "flat.fx", {"green.tga"}));
        owner->SetRenderObject(animated, RENDER_KIND_ANIMATED);
        owner->UpdateTransforms();
        // With frames 0.1 s apart, 0.15 s falls in frame 1, so the right-hand square is due and
        // the left one must be gone.
        g_runningTime = 0.15;

        CPRefPtr<CPParticleRenderObject> particles(new CPParticleRenderObject());
        particles->SetMaterial(library.GetMaterial(21, "flat.fx", {"red.tga"}));
        Particle particle;
        // At world (0, -5), so its centre lands on pixel (64, 96).
        particle.position = Vec3(0, 0, -5);
        particle.baseSize = 2;
        particle.lifetime = 10;
        particles->AddParticle(std::move(particle));

        render.GetRenderBlock()->AddObjectTree(owner.Get());
        // The particles join the frame as a render object of their own, while the animation comes
        // in through its owner's object tree.
        render.GetRenderBlock()->AddRenderObject(CPRefPtr<IPRenderObject>(particles.Get()));
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
        g_currentCamera = nullptr;
        // References are dropped inside the callback so CollectGarbage runs while the renderer
        // still exists.
        owner.Reset();
        animated.Reset();
        animation.Reset();
        particles.Reset();
        CollectGarbage();
    });
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    ASSERT_EQ(pixels.width, kSize);
    // World (x, z) lands on pixel ((x / 10 + 1) * 64, (1 - z / 10) * 64).
    const GLTest::Probe probes[] = {
        {"the second frame", 96, 32, kGreen},
        {"where the first frame was", 32, 32, 0xFF000000u},
        {"the particle", 64, 96, kRed},
        {"the particle's corner", 53, 107, kRed},
        {"beside the particle", 84, 96, 0xFF000000u},
    };
    // Traced through the mapping: the right square's centre (5, 5) gives (96, 32), the left's (-5,
    // 5) gives (32, 32), and the particle gives (64, 96); on a failed probe the frame is written
    // next to the working folder.
    if (!GLTest::ExpectProbes(pixels, probes, 4))
        GLTest::WriteImage(imagePath, pixels);
}
