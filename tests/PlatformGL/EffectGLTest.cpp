/*
 * Tests the OpenGL effect layer on the device that GLDeviceTest provides. An effect is compiled
 * from text, its parameters are set, and it is drawn through Begin, BeginPass, DrawPrimitiveUP,
 * EndPass and End inside a scene. The rendered target is then read with Read and single pixels are
 * checked with PixelNear. Other tests check that a GLSL error fails creation and names the file,
 * that every .fx file in the source tree loads with a valid technique, and that cube faces follow
 * the interface's face order.
 */
#include "GLFixture.h"

#include "Platform/Effect.h"
#include "Platform/Math.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Platform;

namespace {

// Passes the text with its length. The name reaches the compile messages, as the GLSL error test
// checks, and the messages are written to errors.
HRESULT MakeEffect(IGraphicsDevice* device, const std::string& text, const std::string& name,
                   GraphicsPtr<IEffect>& effect, std::string& errors)
{
    return CreateEffect(device, text.data(), text.size(), nullptr, name, effect, &errors);
}

// A screen quad in pixels through the effect's program; its colour is the
// `tint` parameter, its position moved in clip space by `shift`.
const char* const kTintEffect = R"(
float4 tint = {1, 0.5, 0.25, 1};
float4x4 shift;

technique Tint
{
    pass P0
    {
        ZEnable = false;
        VertexProgram = %{
            in vec4 in_position;
            uniform vec4 TargetSize;
            uniform mat4 shift;
            void main()
            {
                vec2 ndc = vec2((in_position.x + 0.5) * 2.0 * TargetSize.z - 1.0,
                                1.0 - (in_position.y + 0.5) * 2.0 * TargetSize.w);
                gl_Position = shift * vec4(ndc, in_position.z, 1.0);
            }
        %};
        FragmentProgram = %{
            uniform vec4 tint;
            out vec4 out_color;
            void main() { out_color = tint; }
        %};
    }
}
)";

} // namespace

TEST_F(GLDeviceTest, EffectProgramDrawsWithItsParameters)
{
    GraphicsPtr<IEffect> effect;
    std::string errors;
    ASSERT_EQ(MakeEffect(m_device.Get(), kTintEffect, "tint.fx", effect, errors), S_OK) << errors;
    // The parameter's default {1, 0.5, 0.25, 1} is replaced, so the drawn colour proves the set
    // value reached the program.
    ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "tint"), Vec4(0.25f, 0.5f, 1, 1)), S_OK);
    // Row-vector translation by a quarter of the target to the right.
    ASSERT_EQ(effect->SetMatrix(effect->GetParameterByName(nullptr, "shift"), MatrixTranslation(0.5f, 0, 0)), S_OK);

    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    int passes = 0;
    ASSERT_EQ(effect->Begin(passes, 0), S_OK);
    ASSERT_EQ(passes, 1);
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    ScreenVertex quad[4];
    // The vertex program adds 0.5 before mapping to clip space, so corners at -0.5 and 15.5 land
    // on pixel edges and the quad covers exactly pixels 0..15 across and 16..31 down.
    ScreenQuad(quad, -0.5f, 15.5f, 15.5f, 31.5f, 0.5f, 0xFFFFFFFFu); // pixels 0..15, 16..31
    m_device->SetVertexFormat(ScreenVertex::Format);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), S_OK);
    ASSERT_EQ(effect->EndPass(), S_OK);
    ASSERT_EQ(effect->End(), S_OK);
    // After End no program is bound. The second draw uses the white vertex colour and no shift, so
    // the quad shows white at its own place.
    EXPECT_EQ(m_device->GetShaderProgram(), nullptr) << "End returns to fixed function";
    // The same quad again, now fixed function: white where it lies.
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), S_OK);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    const SurfacePixels& image = Read();
    // Pixel (8, 24) is the unshifted white quad, and (24, 24) is the tinted quad moved 16 pixels.
    // Pixels (24, 8) above it and (40, 24) beyond it keep the black clear colour.
    EXPECT_TRUE(PixelNear(image, 8, 24, 0xFFFFFFFFu, 0));
    EXPECT_TRUE(PixelNear(image, 24, 24, Rgb{0.25, 0.5, 1})); // shifted 16 pixels right
    EXPECT_TRUE(PixelNear(image, 24, 8, 0xFF000000u, 0));
    EXPECT_TRUE(PixelNear(image, 40, 24, 0xFF000000u, 0));
}

TEST_F(GLDeviceTest, GlslErrorFailsTheEffectAndNamesTheFile)
{
    std::string text = kTintEffect;
    const std::string good = "out_color = tint;";
    // Only the fragment program's reference to tint changes, so every error comes from GLSL
    // compilation; creation must fail, leave the effect empty, and name both the file and the
    // identifier.
    text.replace(text.find(good), good.size(), "out_color = undeclared;");
    GraphicsPtr<IEffect> effect;
    std::string errors;
    EXPECT_TRUE(FAILED(MakeEffect(m_device.Get(), text, "broken.fx", effect, errors)));
    EXPECT_FALSE(effect);
    EXPECT_NE(errors.find("broken.fx"), std::string::npos) << errors;
    EXPECT_NE(errors.find("undeclared"), std::string::npos) << errors;
}

// Every effect file of the project compiles on this backend.
TEST_F(GLDeviceTest, EveryEffectFileOfTheSourceTreeLoads)
{
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    const fs::path root = KORVANTA_SOURCE_DIR;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        // Directories named build or beginning with a dot are not descended into, so build output
        // and hidden folders add no files.
        if (it->is_directory() && (name == "build" || name.front() == '.')) {
            it.disable_recursion_pending();
            continue;
        }
        std::string extension = it->path().extension().string();
        // The extension is lowered first, so .FX and .Fx files count as well.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (it->is_regular_file() && extension == ".fx")
            files.push_back(it->path());
    }
    // A tree without effect files leaves nothing to compile, so the test skips instead of passing
    // empty.
    if (files.empty())
        GTEST_SKIP() << "no effect files in " << root;
    for (const fs::path& file : files) {
        // Read in binary so the bytes reach CreateEffect unchanged.
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        GraphicsPtr<IEffect> effect;
        std::string errors;
        EXPECT_EQ(MakeEffect(m_device.Get(), text, file.filename().string(), effect, errors), S_OK)
            << file << ": " << errors;
        EffectHandle technique = nullptr;
        // A technique is looked for only when creation succeeded; the failure itself is already
        // reported above.
        if (effect) {
            EXPECT_EQ(effect->FindNextValidTechnique(nullptr, technique), S_OK) << file;
        }
    }
}

// A cube texture with one colour per face, looked up along each axis by an
// effect program: faces land where the interface's face order puts them.
TEST_F(GLDeviceTest, CubeTextureFacesAnswerTheirAxes)
{
    // One colour per face, in CubeFace index order 0..5, matched to the axes +X, -X, +Y, -Y, +Z
    // and -Z below.
    const std::uint32_t colors[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    GraphicsPtr<ICubeTexture> cube;
    ASSERT_EQ(m_device->CreateCubeTexture(2, 1, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, cube), S_OK);
    for (int face = 0; face < 6; ++face) {
        LockedRect locked;
        ASSERT_EQ(cube->LockRect(static_cast<CubeFace>(face), 0, locked, 0), S_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch + 4 * x, &colors[face], 4);
        ASSERT_EQ(cube->UnlockRect(static_cast<CubeFace>(face), 0), S_OK);
    }
    const std::string text = R"(
textureCUBE environment;
float4 direction;
technique Look
{
    pass P0
    {
        ZEnable = false;
        Texture[0] = <environment>;
        VertexProgram = %{
            in vec4 in_position;
            uniform vec4 TargetSize;
            void main()
            {
                gl_Position = vec4((in_position.x + 0.5) * 2.0 * TargetSize.z - 1.0,
                                   1.0 - (in_position.y + 0.5) * 2.0 * TargetSize.w, in_position.z, 1.0);
            }
        %};
        FragmentProgram = %{
            uniform samplerCube environment;
            uniform vec4 direction;
            out vec4 out_color;
            void main() { out_color = texture(environment, direction.xyz); }
        %};
    }
}
)";
    GraphicsPtr<IEffect> effect;
    std::string errors;
    ASSERT_EQ(MakeEffect(m_device.Get(), text, "cube.fx", effect, errors), S_OK) << errors;
    ASSERT_EQ(effect->SetTexture(effect->GetParameterByName(nullptr, "environment"), cube.Get()), S_OK);
    const Vec4 axes[6] = {{1, 0, 0, 0}, {-1, 0, 0, 0}, {0, 1, 0, 0}, {0, -1, 0, 0}, {0, 0, 1, 0}, {0, 0, -1, 0}};
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    int passes = 0;
    ASSERT_EQ(effect->Begin(passes, 0), S_OK);
    ASSERT_EQ(effect->BeginPass(0), S_OK);
    m_device->SetVertexFormat(ScreenVertex::Format);
    for (int face = 0; face < 6; ++face) {
        ASSERT_EQ(effect->SetVector(effect->GetParameterByName(nullptr, "direction"), axes[face]), S_OK);
        // CommitChanges sends the new direction to the pass that is already running; without it
        // each quad could sample with a stale vector.
        ASSERT_EQ(effect->CommitChanges(), S_OK);
        ScreenVertex quad[4];
        // Face f covers the 8 x 8 block at x 8f..8f+7 and y 0..7. For f = 2 that is x 16..23,
        // checked at its centre (20, 4).
        ScreenQuad(quad, face * 8 - 0.5f, -0.5f, face * 8 + 7.5f, 7.5f, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), S_OK);
    }
    ASSERT_EQ(effect->EndPass(), S_OK);
    ASSERT_EQ(effect->End(), S_OK);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    const SurfacePixels& image = Read();
    for (int face = 0; face < 6; ++face)
        EXPECT_TRUE(PixelNear(image, face * 8 + 4, 4, colors[face], 0)) << "face " << face;
}
