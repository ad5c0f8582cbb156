#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/FakeRenderNode.h"
#include "support/GLTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

using namespace Platform;

namespace {

constexpr int kSize = 128;
constexpr std::uint32_t kTop = 0xFF305020u;
constexpr std::uint32_t kBottom = 0xFF401038u;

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

// A pass that copies its texture: what the bloom adds back is then the frame
// itself.
std::string CopyEffect()
{
    return "texture tex0;\ntechnique Copy\n{\n    pass P0\n    {\n        Lighting = false;\n"
           "        ZEnable = false;\n        AlphaBlendEnable = false;\n        Texture[0] = <tex0>;\n"
           "        ColorOp[0] = SelectArg1;\n        ColorArg1[0] = Texture;\n"
           "        AlphaOp[0] = SelectArg1;\n        AlphaArg1[0] = Diffuse;\n    }\n}\n";
}

// A rectangle over x and z in the plane y = 0, facing +y.
CPRefPtr<CPRenderObject> Rectangle(RenderNode* owner, float zLow, float zHigh, const CPRefPtr<CPMaterial>& material)
{
    CPRefPtr<CPRenderObject> rectangle = new CPRenderObject(owner);
    const float x = 12;
    const Vec3 corners[4] = {{-x, 0, zLow}, {-x, 0, zHigh}, {x, 0, zHigh}, {x, 0, zLow}};
    for (const Vec3& corner : corners) {
        SceneVertex v;
        v.position = corner;
        v.normal = Vec3(0, 1, 0);
        v.diffuse = 0xFFFFFFFFu;
        rectangle->GetVertices().push_back(v);
    }
    rectangle->GetWorldVertices() = rectangle->GetVertices();
    rectangle->GetIndices() = {0, 1, 2, 0, 2, 3};
    rectangle->SetMaterial(material);
    return rectangle;
}

std::uint32_t Doubled(std::uint32_t color)
{
    std::uint32_t result = 0xFF000000u;
    for (int shift : {0, 8, 16})
        result |= std::min(0xFFu, ((color >> shift) & 0xFF) * 2) << shift;
    return result;
}

} // namespace

// A frame split into two colours, top and bottom, with bloom effects that
// copy: the bloom shrinks the frame, runs both effects and adds the result
// back, so each half comes out twice as bright and still in its place (a
// target read upside down would mix the halves). With the setting off the
// frame stays as drawn.
TEST(BloomGL, CopyingEffectsDoubleTheFrameTheRightWayUp)
{
    const struct Case {
        int bloom;
        std::uint32_t top, bottom;
    } cases[] = {{1, Doubled(kTop), Doubled(kBottom)}, {0, kTop, kBottom}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bloom);
        GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "bloom"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

        TempFolder folder;
        folder.WriteFile("Data/Effects/bloom.fx", CopyEffect());
        folder.WriteFile("Data/Effects/bloom2.fx", CopyEffect());
        folder.WriteFile("Data/Effects/flat.fx",
                         "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n        Lighting = false;\n"
                         "        Texture[0] = <tex0>;\n        ColorOp[0] = SelectArg1;\n"
                         "        ColorArg1[0] = Texture;\n    }\n}\n");
        folder.WriteFile("Data/Textures/top.tga", Tga(kTop));
        folder.WriteFile("Data/Textures/bottom.tga", Tga(kBottom));
        ScopedWorkingFolder working(folder.Path());
        RestoreDefaultSettings();
        g_screenWidth = kSize;
        g_screenHeight = kSize;
        g_bloom = c.bloom;
        CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });

        SurfacePixels pixels;
        bool effectsLoaded = false;
        const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary& library) {
            effectsLoaded = render.GetBloom().GetEffect(0) && render.GetBloom().GetEffect(1);
            // Looking along -y from (0, 10, 0): up is +z, and a quarter-turn
            // lens shows 10 units each way at the origin.
            CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
            camera->eye = Vec3(0, 10, 0);
            camera->target = Vec3(0, 0, 0);
            camera->up = Vec3(0, 0, 1);
            camera->fieldOfView = 3.14159265f / 2;
            camera->nearDistance = 1;
            camera->farDistance = 100;
            camera->viewDirty = camera->projectionDirty = true;
            camera->Update(kSize, kSize);
            render.SetLayerCamera(20, camera);

            FakeRenderNode root, top(RENDER_KIND_MESH), bottom(RENDER_KIND_MESH);
            top.renderObject = Rectangle(&top, 0, 12, library.GetMaterial(20, "flat.fx", {"top.tga"}));
            bottom.renderObject = Rectangle(&bottom, -12, 0, library.GetMaterial(20, "flat.fx", {"bottom.tga"}));
            root.Attach(top);
            root.Attach(bottom);
            render.GetRenderBlock()->AddObjectTree(&root);
            render.Update();
            GLTest::ReadBackBuffer(render, pixels);
        });
        CPRender::SetDesktopSizeQuery({});
        RestoreDefaultSettings();
        if (!started)
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

        EXPECT_TRUE(effectsLoaded);
        ASSERT_EQ(pixels.width, kSize);
        ASSERT_EQ(pixels.height, kSize);
        // Away from the split, where the shrunk picture's filtering reads one
        // colour only.
        const GLTest::Probe probes[] = {
            {"top, middle", 64, 20, c.top},     {"top, left", 10, 40, c.top},
            {"top, right", 118, 8, c.top},      {"bottom, middle", 64, 108, c.bottom},
            {"bottom, left", 10, 88, c.bottom}, {"bottom, right", 118, 120, c.bottom},
        };
        if (!GLTest::ExpectProbes(pixels, probes, 4))
            GLTest::WriteImage((std::filesystem::current_path() / "BloomGL.tga").string(), pixels);
    }
}
