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

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace Platform;

namespace {

// At least the bloom's small targets: they draw with the back buffer's depth
// surface, which must cover them.
constexpr int kSize = 256;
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
CPRefPtr<CPRenderObject> Rectangle(RenderNode* owner, float xLow, float xHigh, float zLow, float zHigh,
                                   const CPRefPtr<CPMaterial>& material)
{
    CPRefPtr<CPRenderObject> rectangle = new CPRenderObject(owner);
    const Vec3 corners[4] = {{xLow, 0, zLow}, {xLow, 0, zHigh}, {xHigh, 0, zHigh}, {xHigh, 0, zLow}};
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

// One flat-coloured rectangle of the scene: x and z in world units, seen
// square on with x -10..10 left to right and z 10..-10 top to bottom.
struct Patch {
    float xLow, xHigh, zLow, zHigh;
    std::uint32_t color;
};

// The renderer's frame of `patches` on the GL backend with the given bloom
// effects and setting (no noise texture). False when no GL is here.
bool DrawFrame(const std::string& bloom, const std::string& bloom2, int setting, const std::vector<Patch>& patches,
               SurfacePixels& pixels, bool& effectsLoaded)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "bloom"));
    if (!window)
        return false;
    TempFolder folder;
    folder.WriteFile("Data/Effects/bloom.fx", bloom);
    folder.WriteFile("Data/Effects/bloom2.fx", bloom2);
    folder.WriteFile("Data/Effects/flat.fx",
                     "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n        Lighting = false;\n"
                     "        Texture[0] = <tex0>;\n        ColorOp[0] = SelectArg1;\n"
                     "        ColorArg1[0] = Texture;\n    }\n}\n");
    for (std::size_t i = 0; i < patches.size(); ++i)
        folder.WriteFile("Data/Textures/patch" + std::to_string(i) + ".tga", Tga(patches[i].color));
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    g_bloom = setting;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });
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

        FakeRenderNode root;
        std::vector<std::unique_ptr<FakeRenderNode>> nodes;
        for (std::size_t i = 0; i < patches.size(); ++i) {
            const Patch& p = patches[i];
            nodes.push_back(std::make_unique<FakeRenderNode>(RENDER_KIND_MESH));
            // Later patches lie nearer the eye, over the earlier ones.
            nodes.back()->renderObject =
                Rectangle(nodes.back().get(), p.xLow, p.xHigh, p.zLow, p.zHigh,
                          library.GetMaterial(20, "flat.fx", {"patch" + std::to_string(i) + ".tga"}));
            nodes.back()->MoveTo(Vec3(0, 0.1f * static_cast<float>(i), 0));
            root.Attach(*nodes.back());
        }
        render.GetRenderBlock()->AddObjectTree(&root);
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
    });
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    return started;
}

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
        SurfacePixels pixels;
        bool effectsLoaded = false;
        if (!DrawFrame(CopyEffect(), CopyEffect(), c.bloom, {{-12, 12, 0, 12, kTop}, {-12, 12, -12, 0, kBottom}},
                       pixels, effectsLoaded))
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
        EXPECT_TRUE(effectsLoaded);
        ASSERT_EQ(pixels.width, kSize);
        ASSERT_EQ(pixels.height, kSize);
        // Away from the split, where the shrunk picture's filtering reads one
        // colour only.
        const GLTest::Probe probes[] = {
            {"top, middle", 128, 40, c.top},     {"top, left", 20, 80, c.top},
            {"top, right", 236, 16, c.top},      {"bottom, middle", 128, 216, c.bottom},
            {"bottom, left", 20, 176, c.bottom}, {"bottom, right", 236, 240, c.bottom},
        };
        if (!GLTest::ExpectProbes(pixels, probes, 4))
            GLTest::WriteImage((std::filesystem::current_path() / "BloomGL.tga").string(), pixels);
    }
}

// The sample game's own effects: a white patch in the top left quarter of a
// dark frame glows out past its edges, while the dark far from it, and the
// mirror images of the patch's place, stay as drawn.
TEST(BloomGL, TheSampleEffectsMakeOnlyWhatIsBrightGlow)
{
    constexpr std::uint32_t kDark = 0xFF202020u;
    SurfacePixels pixels;
    bool effectsLoaded = false;
    // The patch covers pixels 63..127 across and 63..127 down.
    if (!DrawFrame(ReadSource("SampleGame/Data/Effects/bloom.fx"), ReadSource("SampleGame/Data/Effects/bloom2.fx"), 1,
                   {{-12, 12, -12, 12, kDark}, {-5, 0, 0, 5, 0xFFFFFFFFu}}, pixels, effectsLoaded))
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
    ASSERT_TRUE(effectsLoaded);
    ASSERT_EQ(pixels.width, kSize);
    const GLTest::Probe probes[] = {
        {"the patch", 96, 96, 0xFFFFFFFFu},
        {"dark, far away", 220, 220, kDark},
        {"mirrored top to bottom", 96, 160, kDark},
        {"mirrored left to right", 160, 96, kDark},
    };
    bool good = GLTest::ExpectProbes(pixels, probes, 3);
    // Just outside the patch, on each side, the glow lifts the dark.
    for (const auto& [x, y] : {std::pair{61, 96}, std::pair{129, 96}, std::pair{96, 61}, std::pair{96, 129}}) {
        const std::uint32_t pixel = pixels.At(x, y);
        const int green = static_cast<int>((pixel >> 8) & 0xFF);
        EXPECT_GT(green, 0x20 + 8) << "beside the patch at (" << x << ", " << y << ")";
        good = good && green > 0x20 + 8;
    }
    if (!good)
        GLTest::WriteImage((std::filesystem::current_path() / "BloomGLSample.tga").string(), pixels);
}
