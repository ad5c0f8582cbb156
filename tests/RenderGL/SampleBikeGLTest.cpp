#include "Core/IPMMObject.h"
#include "Core/PSettingsManager.h"
#include "MeshWriter.h"
#include "Platform/GraphicsGL.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "support/GLTest.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace Platform;

namespace {

constexpr int kSize = 128;
// The sample textures' colours.
constexpr std::uint32_t kPaint = 0xFFC02020u;
constexpr std::uint32_t kTyre = 0xFF202020u;

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The file korvanta-mesh writes from a sample source.
std::string Written(const std::string& source)
{
    MeshSource parsed;
    std::string error;
    EXPECT_TRUE(ParseMeshSource(ReadSource("SampleGame/Meshes/" + source), parsed, error)) << source << error;
    return WriteMeshSource(parsed);
}

} // namespace

// The sample motorbike, from its sources through the loader, drawn side on by
// the renderer's frame on the GL backend. The effect is unlit so every pixel
// of a part shows its texture's colour.
TEST(SampleBikeGL, LoadedFromItsDescriptionAndDrawnByTheRenderer)
{
    GLTest::WindowPtr window(GLTest::CreateWindow(kSize, kSize, "sample bike"));
    if (!window)
        KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");

    const std::string imagePath = (std::filesystem::current_path() / "SampleBikeGL.tga").string();
    TempFolder folder;
    folder.WriteFile("Data/Meshes/bike.p3d", Written("bike.txt"));
    folder.WriteFile("Data/Meshes/bike.rdf", ReadSource("SampleGame/Packed/Data/Meshes/bike.rdf"));
    for (const char* texture : {"bike_paint", "tyre", "steel"})
        folder.WriteFile(std::string("Data/Textures/") + texture + ".tga", Written(std::string(texture) + ".txt"));
    folder.WriteFile("Data/Effects/simple.fx", "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n"
                                               "Lighting = false;\nTexture[0] = <tex0>;\nColorOp[0] = SelectArg1;\n"
                                               "ColorArg1[0] = Texture;\n    }\n}\n");
    ScopedWorkingFolder working(folder.Path());
    RestoreDefaultSettings();
    g_screenWidth = kSize;
    g_screenHeight = kSize;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kSize; });

    CPObjectLoader loader;
    SurfacePixels pixels;
    const bool started = GLTest::RunGLRenderer(window.get(), [&](CPRender& render, CPMaterialLibrary&) {
        // From (2.4, 0, 0.6) along -x: right is -y (the bike's front), up
        // is +z, and a quarter-turn lens shows 2.4 m each way at x = 0.
        CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
        camera->eye = Vec3(2.4f, 0, 0.6f);
        camera->target = Vec3(0, 0, 0.6f);
        camera->up = Vec3(0, 0, 1);
        camera->fieldOfView = 3.14159265f / 2;
        camera->nearDistance = 0.5f;
        camera->farDistance = 100;
        camera->viewDirty = camera->projectionDirty = true;
        camera->Update(kSize, kSize);
        g_currentCamera = camera.Get();
        render.SetLayerCamera(20, camera);

        CPRefPtr<CPGameObject> bike = loader.LoadObject("bike.rdf", 20);
        ASSERT_TRUE(bike);
        bike->UpdateTransforms();
        render.GetRenderBlock()->AddObjectTree(bike.Get());
        render.Update();
        GLTest::ReadBackBuffer(render, pixels);
        g_currentCamera = nullptr;
    });
    CPRender::SetDesktopSizeQuery({});
    RestoreDefaultSettings();
    if (!started)
        KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");

    ASSERT_EQ(pixels.width, kSize);
    // A point (x, y, z) lands on pixel (64 - 64 s y / 2.4, 64 - 64 s (z - 0.6) / 2.4), s = 2.4 / (2.4 - x).
    const GLTest::Probe probes[] = {
        {"tank side (0.14, 0, 0.7)", 64, 61, kPaint},
        {"front wheel w0 (0.06, -0.9, 0.3)", 88, 72, kTyre},
        {"rear wheel w2 (0.08, 0.75, 0.25)", 43, 74, kTyre},
        {"sky above the tank", 64, 40, 0xFF000000u},
        {"between the wheels, under the tank", 64, 74, 0xFF000000u},
        {"before the front wheel", 120, 72, 0xFF000000u},
    };
    if (!GLTest::ExpectProbes(pixels, probes, 4))
        GLTest::WriteImage(imagePath, pixels);
}
