/*
 * Builds a small scene in code and checks the pixels the renderer draws from it on the GL backend.
 * Effect files and TGA textures are written into a temporary folder, which becomes the working
 * folder, so the material library finds them under Data/. The test then installs sky, desktop-size
 * and level-current hooks and runs one frame inside GLTest::RunGLRenderer. Colours are probed at
 * computed pixel positions. The global hooks and settings are reset before the test can skip, so
 * later tests start from defaults.
 */
#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PLight.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "support/FakeRenderNode.h"
#include "support/GLTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

using namespace Platform;

namespace {

// Window, screen globals and desktop query all use this size, so the scene's origin lands on pixel
// 64, 64.
constexpr int kSize = 128;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kGreen = 0xFF30A040u;
constexpr std::uint32_t kRed = 0xFFC02020u;

// Each size is stored in its header field's low byte only, so width and height must stay below
// 256.
std::string Tga(int width, int height, std::uint32_t color)
{
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width);
    bytes[14] = static_cast<char>(height);
    bytes[16] = 32;
    bytes[17] = 0x28;
    // The pixel bytes are appended lowest byte first, so an ARGB colour is written as blue, green,
    // red, alpha.
    for (int i = 0; i < width * height; ++i)
        for (int shift : {0, 8, 16, 24})
            bytes += static_cast<char>((color >> shift) & 0xFF);
    return bytes;
}

std::string Effect(const std::string& states)
{
    // Wraps the given render states in a single-pass technique that declares tex0, the texture
    // slot the states refer to.
    return "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n" + states + "\n    }\n}\n";
}

// A square of half size `h` around the origin in the plane y = 0, facing +y,
// wound clockwise as seen from +y.
CPRefPtr<CPRenderObject> Square(RenderNode* owner, float h, const CPRefPtr<CPMaterial>& material)
{
    CPRefPtr<CPRenderObject> square = new CPRenderObject(owner);
    const Vec3 corners[4] = {{-h, 0, -h}, {-h, 0, h}, {h, 0, h}, {h, 0, -h}};
    for (const Vec3& corner : corners) {
        SceneVertex v;
        v.position = corner;
        v.normal = Vec3(0, 1, 0);
        v.diffuse = kWhite;
        square->GetVertices().push_back(v);
    }
    square->GetWorldVertices() = square->GetVertices();
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal from corner 0 to corner 2.
    square->GetIndices() = {0, 1, 2, 0, 2, 3};
    square->SetMaterial(material);
    return square;
}

// The sky's part in lighting: the ambient and the frame's lights.
class LightingSky : public LevelSky {
public:
    bool Load(const std::string&) override { return true; }
    void Render(float) override
    {
        CPRender* render = CPRender::GetInstance();
        // This 0x20 grey ambient is the ambient term in the lit mesh's expected colour below.
        render->SetAmbient(0xFF202020u, 0.125f, 0.125f, 0.125f);
        render->ApplyLights();
    }
};

struct Rgb {
    double r, g, b;
};

std::uint32_t ToArgb(const Rgb& c)
{
    // Only values above 1 are clamped. For example 0.8326 * 255 = 212.3 rounds to 212 (0xD4).
    const auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::fmin(1.0, v) * 255.0)); };
    return 0xFF000000u | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

} // namespace

// Two meshes on two layers, a sprite on a third, and a directional light, all
// handed to the render block as a scene tree and drawn by the renderer's
// frame on the GL backend.
TEST(FrameGL, MeshesSpriteAndLightDrawnThroughTheRenderer)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "frame"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    // Taken before the working folder changes, so a failure image lands where the test was
    // started.
    const std::string imagePath = (std::filesystem::current_path() / "FrameGL.tga").string();
    TempFolder folder;
    folder.WriteFile("Data/Effects/simple.fx", Effect("Lighting = false;"));
    folder.WriteFile("Data/Effects/lit.fx", Effect("Lighting = true;\nTexture[0] = <tex0>;\nColorOp[0] = Modulate;\n"
                                                   "ColorArg1[0] = Texture;\nColorArg2[0] = Diffuse;"));
    folder.WriteFile(
        "Data/Effects/flat.fx",
        Effect("Lighting = false;\nTexture[0] = <tex0>;\nColorOp[0] = SelectArg1;\nColorArg1[0] = Texture;"));
    folder.WriteFile("Data/Effects/sprite.fx",
                     Effect("Lighting = false;\nTexture[0] = <tex0>;\nColorOp[0] = Modulate;\n"
                            "ColorArg1[0] = Texture;\nColorArg2[0] = Diffuse;"));
    folder.WriteFile("Data/Textures/white.tga", Tga(2, 2, kWhite));
    folder.WriteFile("Data/Textures/green.tga", Tga(2, 2, kGreen));
    folder.WriteFile("Data/Textures/red.tga", Tga(2, 2, kRed));
    // The Data/ paths written above resolve only while this folder is current.
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });
    CPRender::SetSkyFactory([] { return std::make_unique<LightingSky>(); });
    // A level is current for the frame: the sky draws.
    struct LevelCurrent {
        // A destructor clears the flag even when an assertion leaves the test early.
        LevelCurrent() { CPRender::SetLevelCurrent(true); }
        ~LevelCurrent() { CPRender::SetLevelCurrent(false); }
    } levelCurrent;

    SurfacePixels pixels;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary& library) {
        // Looking along -y from (0, 10, 0): right is +x, up is +z, and a
        // quarter-turn lens shows 10 units each way at the origin.
        CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
        camera->eye = Vec3(0, 10, 0);
        camera->target = Vec3(0, 0, 0);
        camera->up = Vec3(0, 0, 1);
        camera->fieldOfView = 3.14159265f / 2;
        camera->nearDistance = 1;
        camera->farDistance = 100;
        camera->viewDirty = camera->projectionDirty = true;
        camera->Update(kSize, kSize);
        // The global holds a raw pointer to a camera local to this lambda, so it is cleared at the
        // end of the lambda.
        g_currentCamera = camera.Get();
        // Layers 21 and 22 have no camera and draw through layer 20's.
        render.SetLayerCamera(20, camera);
        render.CreateSky(1);

        FakeRenderNode root, lit(RENDER_KIND_MESH), flat(RENDER_KIND_MESH), spriteNode(RENDER_KIND_SPRITE);
        FakeRenderNode lamp(RENDER_KIND_LIGHT);
        // Each material's first argument matches the layer its object is drawn on; 21 and 22
        // borrow layer 20's camera.
        lit.renderObject = Square(&lit, 2.5f, library.GetMaterial(20, "lit.fx", {"white.tga"}));
        flat.renderObject = Square(&flat, 2.5f, library.GetMaterial(21, "flat.fx", {"green.tga"}));
        CPRefPtr<CPSprite> sprite = new CPSprite(2.5f);
        sprite->SetOwner(&spriteNode);
        sprite->SetMaterial(library.GetMaterial(22, "sprite.fx", {"red.tga"}));
        spriteNode.renderObject = sprite;
        lit.MoveTo(Vec3(-5, 0, 4));
        flat.MoveTo(Vec3(5, 0, 4));
        spriteNode.MoveTo(Vec3(0, 0, -5));
        lamp.light = new CPLight;
        Light& light = lamp.light->Record();
        light.type = LightType::Directional;
        // The square's normal is +y and the light travels along (0, -1, -1)/√2. Toward the light
        // that is (0, 1, 1)/√2, so N.L = 1/√2.
        light.direction = Vec3Normalize(Vec3(0, -1, -1));
        light.diffuse = ColorValue(1, 0.8f, 0.6f, 1);
        for (FakeRenderNode* node : {&lit, &flat, &spriteNode, &lamp})
            root.Attach(*node);

        // Everything reaches the renderer only through this tree; the nodes are never drawn one by
        // one.
        render.GetRenderBlock()->AddObjectTree(&root);
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
        // Pairs with CreateSky above, so the sky is gone before the renderer started by
        // RunGLRenderer is done.
        render.DeleteSky();
        g_currentCamera = nullptr;
    });
    // These resets run before the skip below, so a machine without GL still gets its hooks
    // restored.
    CPRender::SetSkyFactory({});
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    ASSERT_EQ(pixels.width, kSize);
    ASSERT_EQ(pixels.height, kSize);
    // Lit: global ambient 0x20 plus the light's diffuse times N.L = cos 45.
    const double ambient = 0x20 / 255.0, nl = std::sqrt(0.5);
    // The three channels come to 212, 176 and 140, giving 0xFFD4B08C.
    const std::uint32_t litColor = ToArgb({ambient + nl, ambient + 0.8 * nl, ambient + 0.6 * nl});
    // World (x, z) lands on pixel ((x / 10 + 1) * 64, (1 - z / 10) * 64).
    const GLTest::Probe probes[] = {
        {"lit mesh", 32, 38, litColor},
        {"lit mesh, corner", 20, 26, litColor},
        {"flat mesh", 96, 38, kGreen},
        {"flat mesh, corner", 108, 50, kGreen},
        {"sprite", 64, 96, kRed},
        {"sprite, corner", 52, 108, kRed},
        {"between the meshes", 64, 38, 0xFF000000u},
        {"beside the sprite", 96, 96, 0xFF000000u},
    };
    // The frame is written to disk only when some probe misses, for a person to look at.
    if (!GLTest::ExpectProbes(pixels, probes, 4))
        GLTest::WriteImage(imagePath, pixels);
}
