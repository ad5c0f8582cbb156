/*
 * Checks the GL device pixel by pixel against values worked out in the tests themselves. Each test
 * starts from the fixture's fresh 64x64 device, sets render, stage and sampler state, and draws,
 * most often rectangles placed on whole pixels through DrawPixels. It then reads the render target
 * and compares chosen pixels with PixelNear. Parameterised suites run one body over several
 * lighting set-ups, cull modes and texture address modes. GLResetTest adds managed and
 * default-pool resources to see what survives a device reset, and other tests check the calls the
 * device must refuse with GFXERR_INVALIDCALL.
 */
#include "GLFixture.h"

#include "Platform/Math.h"

#include <cstring>

using namespace Platform;

namespace {

// Opaque colours in ARGB; PixelNear compares only their RGB.
constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kGreen = 0xFF00FF00u;
constexpr std::uint32_t kBlue = 0xFF0000FFu;
constexpr std::uint32_t kYellow = 0xFFFFFF00u;

// A managed 32-bit texture filled from rows of ARGB texels, row 0 on top.
GraphicsPtr<ITexture> MakeTexture(IGraphicsDevice* device, int width, int height, const std::uint32_t* texels)
{
    GraphicsPtr<ITexture> texture;
    EXPECT_EQ(device->CreateTexture(width, height, 1, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, texture), S_OK);
    LockedRect locked;
    EXPECT_EQ(texture->LockRect(0, locked, 0), S_OK);
    // texels must hold width * height values. Rows are copied one at a time at locked.pitch, which
    // may be wider than 4 * width.
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch, texels + y * width, 4u * width);
    EXPECT_EQ(texture->UnlockRect(0), S_OK);
    return texture;
}

void DrawScreenQuad(IGraphicsDevice* device, float left, float top, float right, float bottom, float z,
                    std::uint32_t color)
{
    ScreenVertex quad[4];
    ScreenQuad(quad, left, top, right, bottom, z, color);
    // DrawPrimitiveUP reads the vertices by the current format, which a test may have left as
    // SceneVertex, so it is set on each call.
    device->SetVertexFormat(ScreenVertex::Format);
    // Four strip vertices make two triangles.
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), S_OK);
}

// Whole pixels [x0, x1) x [y0, y1) covered by a screen quad, as the
// interface places screen vertices.
void DrawPixels(IGraphicsDevice* device, int x0, int y0, int x1, int y1, float z, std::uint32_t color)
{
    // Each edge sits half a pixel before its bound. With x0 = 8 and x1 = 12 the edges are 7.5 and
    // 11.5, which enclose the centres 8, 9, 10 and 11 and no others.
    DrawScreenQuad(device, x0 - 0.5f, y0 - 0.5f, x1 - 0.5f, y1 - 0.5f, z, color);
}

} // namespace

TEST_F(GLDeviceTest, ClearFillsTheTargetAndPresentShowsIt)
{
    // Levels 0 below: the clear colour must come back exactly at the corners and the centre.
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, 0xFF336699u, 1.0f, 0), S_OK);
    const SurfacePixels& image = Read();
    ASSERT_EQ(image.width, kSize);
    ASSERT_EQ(image.height, kSize);
    for (int y : {0, 31, 63})
        for (int x : {0, 31, 63})
            EXPECT_TRUE(PixelNear(image, x, y, 0xFF336699u, 0));
    EXPECT_EQ(m_device->Present(), S_OK);
}

// --- The fixed-function program: lit, fogged, textured mesh ---------------------------

struct LitCase {
    const char* name;
    // Aggregate initialisation zero-fills the unused entries, so {29, 3} sets only the first two.
    int lightSlots[30]; // slots to enable; the rest of the array 0 after `slotCount`
    int slotCount;
    bool pointLight; // the first slot is a point light, the others directional
    bool vertexColorSource;
    bool fog;
    bool specular; // lights shine straight ahead and add a highlight
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo(const LitCase& c, std::ostream* out)
{
    *out << c.name;
}

class GLLitMeshTest : public GLDeviceTest, public ::testing::WithParamInterface<LitCase> {};

// A quad at depth 5 facing the camera, textured with four texels, under
// the case's lights; every interior pixel of a quadrant comes out as
// fog(texel * clamp(emissive + ambient terms + diffuse terms)).
TEST_P(GLLitMeshTest, PixelsFollowTheLightingFogAndTextureFormulas)
{
    const LitCase& c = GetParam();
    // Row-major 2x2 texture: texel q lands on quadrant q, from 0 at top-left to 3 at bottom-right,
    // because uv (0, 0) sits on the corner (-4, 4).
    const std::uint32_t texels[4] = {0xFFFFFFFFu, 0xFFFF8040u, 0xFF40FF80u, 0xFF8080FFu};
    GraphicsPtr<ITexture> texture = MakeTexture(m_device.Get(), 2, 2, texels);

    const std::uint32_t vertexColor = 0xFF80C0FFu;
    // At depth 5 under a 90-degree field of view, x and y of +-4 map to +-0.8 of the screen, which
    // is pixels 6.4 to 57.6, so each quadrant is 25.6 pixels wide.
    const Vec3 corners[4] = {{-4, 4, 5}, {4, 4, 5}, {-4, -4, 5}, {4, -4, 5}};
    const Vec2 uvs[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    GraphicsPtr<IVertexBuffer> vertices;
    ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(SceneVertex), Usage::WriteOnly, SceneVertex::Format,
                                           ResourcePool::Managed, vertices),
              S_OK);
    void* data = nullptr;
    ASSERT_EQ(vertices->Lock(0, 0, data, 0), S_OK);
    auto* v = static_cast<SceneVertex*>(data);
    for (int i = 0; i < 4; ++i) {
        v[i] = SceneVertex();
        v[i].position = corners[i];
        // The normal faces the eye at the origin, so N.L depends only on each light's direction or
        // position.
        v[i].normal = Vec3(0, 0, -1);
        v[i].diffuse = vertexColor;
        v[i].uv0 = uvs[i];
    }
    ASSERT_EQ(vertices->Unlock(), S_OK);
    GraphicsPtr<IIndexBuffer> indices;
    ASSERT_EQ(
        m_device->CreateIndexBuffer(6 * 2, Usage::WriteOnly, PixelFormat::Index16, ResourcePool::Managed, indices),
        S_OK);
    ASSERT_EQ(indices->Lock(0, 0, data, 0), S_OK);
    // The two triangles, TL-TR-BL and BL-TR-BR, are both clockwise on screen, the winding that the
    // Cull::CCW case of GLCullTest keeps.
    const std::uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(data, order, sizeof order);
    ASSERT_EQ(indices->Unlock(), S_OK);

    // Lights: a point light on the axis (equally far from every corner) or
    // directional lights coming down at 45 degrees.
    const Rgb lightDiffuse{0.8 / c.slotCount, 0.6 / c.slotCount, 0.4 / c.slotCount};
    // Diffuse is divided by slotCount, so the directional cases sum to the same diffuse however
    // many lights there are. Ambient is not divided, so thirty lights add 3.0 to red and 1.5 to
    // green and saturate those channels.
    const Rgb lightAmbient{0.1, 0.05, 0.0};
    Rgb diffuseSum{0, 0, 0}, ambientSum{0, 0, 0}, highlight{0, 0, 0};
    for (int i = 0; i < c.slotCount; ++i) {
        Light light;
        light.diffuse = ColorValue(static_cast<float>(lightDiffuse.r), static_cast<float>(lightDiffuse.g),
                                   static_cast<float>(lightDiffuse.b), 1);
        light.ambient = ColorValue(static_cast<float>(lightAmbient.r), static_cast<float>(lightAmbient.g), 0, 1);
        double nl = 0, attenuation = 1;
        if (c.pointLight && i == 0) {
            light.type = LightType::Point;
            light.position = Vec3(0, 0, 1);
            light.range = 100;
            light.attenuation0 = 0.5f;
            light.attenuation1 = 0.1f;
            // Each corner is sqrt(48) = 6.93 from (0, 0, 1). So N.L = 4 / 6.93 = 0.577, and the
            // attenuation is 1 / (0.5 + 0.693) = 0.838.
            const double d = std::sqrt(16.0 + 16.0 + 16.0);
            nl = 4.0 / d;
            attenuation = 1.0 / (0.5 + 0.1 * d);
        } else {
            light.type = LightType::Directional;
            light.direction = c.specular ? Vec3(0, 0, 1) : Vec3(0, -1, 1);
            // Direction (0, -1, 1) gives N.L = 1 / sqrt(2) = 0.707 against the normal (0, 0, -1);
            // the highlight case shines along +z for N.L = 1.
            nl = c.specular ? 1.0 : std::sqrt(0.5);
        }
        if (c.specular) {
            // Every corner sees the light and the eye alike: the highlight
            // is the same at all four, pow(N.H, 8) with H halfway between
            // the light and the eye at (+-4, +-4, 5).
            light.specular = ColorValue(0.5f, 0.25f, 0.5f, 1);
            const double eye = std::sqrt(57.0);
            const double hz = 1 + 5 / eye, hxy = 4 / eye;
            // sqrt(57) = 7.55 gives hz = 1.662 and hxy = 0.530, so N.H = 0.912 and pow(N.H, 8) =
            // 0.479. That makes 0.239, 0.120 and 0.239 per light.
            const double nh = hz / std::sqrt(hz * hz + 2 * hxy * hxy);
            highlight = {highlight.r + 0.5 * std::pow(nh, 8), highlight.g + 0.25 * std::pow(nh, 8),
                         highlight.b + 0.5 * std::pow(nh, 8)};
        }
        // Slot numbers come from the case, so slots 29, 3 and 7 are exercised, not only slot 0.
        ASSERT_EQ(m_device->SetLight(c.lightSlots[i], light), S_OK);
        ASSERT_EQ(m_device->LightEnable(c.lightSlots[i], true), S_OK);
        diffuseSum = {diffuseSum.r + lightDiffuse.r * nl * attenuation,
                      diffuseSum.g + lightDiffuse.g * nl * attenuation,
                      diffuseSum.b + lightDiffuse.b * nl * attenuation};
        // Each light's ambient is weighted by the attenuation but not by N.L. Its blue is 0, so
        // ambientSum.b stays 0.
        ambientSum = {ambientSum.r + lightAmbient.r * attenuation, ambientSum.g + lightAmbient.g * attenuation,
                      ambientSum.b};
    }
    Material material;
    material.diffuse = ColorValue(1, 0.5f, 1, 1);
    material.ambient = ColorValue(1, 1, 1, 1);
    // Emissive is red only; it is the 0.05 in the red formula below.
    material.emissive = ColorValue(0.05f, 0, 0, 0);
    material.specular = ColorValue(1, 1, 1, 1);
    material.power = 8;
    m_device->SetRenderState(RenderState::SpecularMaterialSource, MaterialSource::Material);
    m_device->SetRenderState(RenderState::SpecularEnable, c.specular ? 1 : 0);
    m_device->SetMaterial(material);
    // With Color1 the diffuse material comes from the vertex colour, (0.502, 0.753, 1.0).
    const Rgb md = c.vertexColorSource ? RgbOf(vertexColor) : Rgb{1, 0.5, 1};
    m_device->SetRenderState(RenderState::DiffuseMaterialSource,
                             c.vertexColorSource ? MaterialSource::Color1 : MaterialSource::Material);
    m_device->SetRenderState(RenderState::Ambient, 0xFF202020u);
    const double ga = 0x20 / 255.0;
    // Per channel: emissive + global ambient 0x20 + the lights' ambient + material diffuse * the
    // lights' diffuse, capped at 1. One directional light with the material gives (0.841, 0.388,
    // 0.408).
    const Rgb lit{std::fmin(1.0, 0.05 + (ga + ambientSum.r) + md.r * diffuseSum.r),
                  std::fmin(1.0, (ga + ambientSum.g) + md.g * diffuseSum.g),
                  std::fmin(1.0, (ga + ambientSum.b) + md.b * diffuseSum.b)};

    const Rgb fogColor = RgbOf(0xFF2040C0u);
    // Linear fog at depth 5, between start 2 and end 10, keeps f = 5 / 8 = 0.625 of the shaded
    // colour.
    const double f = c.fog ? (10.0 - 5.0) / (10.0 - 2.0) : 1.0;
    if (c.fog) {
        m_device->SetRenderState(RenderState::FogEnable, 1);
        m_device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
        m_device->SetRenderState(RenderState::FogStart, FloatBits(2.0f));
        m_device->SetRenderState(RenderState::FogEnd, FloatBits(10.0f));
        m_device->SetRenderState(RenderState::FogColor, 0xFF2040C0u);
    }

    // Near 1 and far 100 keep the quad's depth of 5 well inside the depth range.
    m_device->SetTransform(TransformState::Projection, MatrixPerspectiveFovLH(3.14159265f / 2, 1, 1, 100));
    m_device->SetTexture(0, texture.Get());
    m_device->SetVertexFormat(SceneVertex::Format);
    m_device->SetStreamSource(0, vertices.Get(), 0, sizeof(SceneVertex));
    m_device->SetIndices(indices.Get());
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kBlack, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    ASSERT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), S_OK);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    const SurfacePixels& image = Read();
    // The spots sit near texel centres, at 6.4 + 12.8 = 19.2 and 57.6 - 12.8 = 44.8, so
    // neighbouring texels barely weigh in if sampling is filtered.
    const int spots[4][2] = {{19, 19}, {44, 19}, {19, 44}, {44, 44}};
    for (int q = 0; q < 4; ++q) {
        const Rgb t = RgbOf(texels[q]);
        // The highlight is added after the texture stages, before the fog.
        const Rgb shaded{std::fmin(1.0, lit.r * t.r + highlight.r), std::fmin(1.0, lit.g * t.g + highlight.g),
                         std::fmin(1.0, lit.b * t.b + highlight.b)};
        // For the first case's white quadrant the red channel is 0.625 * 0.841 + 0.375 * 0.125 =
        // 0.573.
        const Rgb expected{f * shaded.r + (1 - f) * fogColor.r, f * shaded.g + (1 - f) * fogColor.g,
                           f * shaded.b + (1 - f) * fogColor.b};
        EXPECT_TRUE(PixelNear(image, spots[q][0], spots[q][1], expected)) << "quadrant " << q;
    }
    // (2, 2) lies left of 6.4, so only the clear colour may show there.
    EXPECT_TRUE(PixelNear(image, 2, 2, kBlack, 0)) << "outside the mesh";
}

// The lambda names each instance after its case, so gtest filters and failure image files use
// those names.
INSTANTIATE_TEST_SUITE_P(
    Lights, GLLitMeshTest,
    ::testing::Values(LitCase{"OneDirectionalMaterialFogged", {0}, 1, false, false, true, false},
                      LitCase{"PointInLastSlotAndDirectionalVertexColour", {29, 3}, 2, true, true, false, false},
                      LitCase{"DirectionalWithHighlightFogged", {7}, 1, false, false, true, true},
                      LitCase{"AllThirtySlotsFogged",
                              {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                               15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29},
                              30,
                              false,
                              false,
                              true,
                              false}),
    [](const ::testing::TestParamInfo<LitCase>& info) { return std::string(info.param.name); });

// A floor of two triangles whose corners all lie far past the fog's end,
// two of them behind the eye: near the eye it must show clear, fogging
// linearly with depth towards the horizon.
TEST_F(GLDeviceTest, LinearFogFollowsTheDepthAcrossATriangleLargerThanTheFog)
{
    // With lighting off and stage 0 selecting the diffuse colour, the floor stays plain green
    // before fog.
    m_device->SetRenderState(RenderState::Lighting, 0);
    m_device->SetRenderState(RenderState::CullMode, Cull::None);
    m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
    m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Diffuse);
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
    m_device->SetRenderState(RenderState::FogStart, FloatBits(2.0f));
    m_device->SetRenderState(RenderState::FogEnd, FloatBits(10.0f));
    m_device->SetRenderState(RenderState::FogColor, kRed);
    // Near 0.5 and far 4000 keep the far corners, 1000 away, inside the depth range.
    m_device->SetTransform(TransformState::Projection, MatrixPerspectiveFovLH(3.14159265f / 2, 1, 0.5f, 4000));

    const float far = 1000;
    // The floor lies at y = -1, one unit below the eye; the corners with z = -1000 lie behind it.
    const Vec3 corners[6] = {{-far, -1, -far}, {far, -1, -far}, {-far, -1, far},
                             {-far, -1, far},  {far, -1, -far}, {far, -1, far}};
    SceneVertex floor[6];
    for (int i = 0; i < 6; ++i) {
        floor[i] = SceneVertex();
        floor[i].position = corners[i];
        floor[i].normal = Vec3(0, 1, 0);
        floor[i].diffuse = kGreen;
    }
    m_device->SetVertexFormat(SceneVertex::Format);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kBlack, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, floor, sizeof(SceneVertex)), S_OK);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    // Row y looks down at 1 - (y + 0.5) / 32 and meets the floor at a depth
    // of its inverse.
    const SurfacePixels& image = Read();
    const auto fogged = [](int row) {
        // With a 90-degree field, row y looks along (0, 1 - (y + 0.5) / 32, 1) and reaches y = -1
        // at this depth. Row 62 gives 1.05 and f = 1, pure green; row 40 gives 3.77 and f = 0.78;
        // row 37 gives 5.82 and f = 0.52. Row 35 gives 9.14 and f = 0.11, and row 33 gives 21.3,
        // clamped to f = 0, pure red.
        const double depth = 1.0 / ((row + 0.5) / 32.0 - 1.0);
        const double f = std::fmin(std::fmax((10.0 - depth) / 8.0, 0.0), 1.0);
        // The red fog colour takes the share 1 - f of the green floor.
        return Rgb{1 - f, f, 0};
    };
    for (int row : {62, 40, 37, 35, 33})
        EXPECT_TRUE(PixelNear(image, 32, row, fogged(row))) << "row " << row;
}

// --- Blending, alpha test, depth ----------------------------------------------------------

TEST_F(GLDeviceTest, AlphaBlendMixesByTheSourceAlphaAndAlphaTestDropsPixels)
{
    // Depth is off, so these quads depend only on blending and the alpha test.
    m_device->SetRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kBlue, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    m_device->SetRenderState(RenderState::AlphaBlendEnable, 1);
    m_device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    m_device->SetRenderState(RenderState::DestBlend, Blend::InvSrcAlpha);
    // Stage 0 without a texture passes the vertex colour on.
    DrawPixels(m_device.Get(), 0, 0, 32, 64, 0.5f, 0x40FF0000u);
    // Alpha 0x40 fails "greater than 0x80": nothing drawn on the right.
    m_device->SetRenderState(RenderState::AlphaTestEnable, 1);
    // Alpha test state stays on for both right-hand draws: the red one fails it and the green one
    // passes.
    m_device->SetRenderState(RenderState::AlphaFunc, Compare::Greater);
    m_device->SetRenderState(RenderState::AlphaRef, 0x80);
    DrawPixels(m_device.Get(), 32, 0, 64, 32, 0.5f, 0x40FF0000u);
    // Alpha 0xC0 passes the test and blends as 0.753 green over 0.247 blue.
    DrawPixels(m_device.Get(), 32, 32, 64, 64, 0.5f, 0xC000FF00u);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    const SurfacePixels& image = Read();
    const double a = 0x40 / 255.0;
    // 0x40 / 255 = 0.251 of red over 0.749 of blue, about (64, 0, 191).
    EXPECT_TRUE(PixelNear(image, 16, 32, Rgb{a, 0, 1 - a}));
    // The clear colour, exactly: the pixels that failed wrote nothing.
    EXPECT_TRUE(PixelNear(image, 48, 16, kBlue, 0));
    const double b = 0xC0 / 255.0;
    EXPECT_TRUE(PixelNear(image, 48, 48, Rgb{0, b, 1 - b}));
}

// The rectangle's rows count from the top of the target, as every draw's do;
// a clear inside it still reaches the whole target.
TEST_F(GLDeviceTest, AScissorRectangleKeepsDrawsInsideItButNotClears)
{
    m_device->SetRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kRed, 1.0f, 0), S_OK);
    // Left, top, right, bottom. The checks below show right and bottom are excluded, so the
    // rectangle is pixels 8..23 by 4..11.
    const Rect inside{8, 4, 24, 12};
    ASSERT_EQ(m_device->SetScissorRect(&inside), S_OK);
    // Cleared while the rectangle is set, yet (60, 60), far outside it, reads blue.
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kBlue, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    // The quad covers 0..31 square, but only the scissor rectangle turns green.
    DrawPixels(m_device.Get(), 0, 0, 32, 32, 0.5f, kGreen);
    // Null turns scissoring off, so the yellow square at 40..47 draws in full.
    ASSERT_EQ(m_device->SetScissorRect(nullptr), S_OK);
    DrawPixels(m_device.Get(), 40, 40, 48, 48, 0.5f, kYellow);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    const Rect upsideDown{10, 10, 5, 20};
    // Left 10 past right 5 is refused. GetScissorRect then returning false shows the refused call
    // left scissoring off.
    EXPECT_EQ(m_device->SetScissorRect(&upsideDown), GFXERR_INVALIDCALL);
    Rect kept;
    EXPECT_FALSE(m_device->GetScissorRect(kept));

    const SurfacePixels& image = Read();
    EXPECT_TRUE(PixelNear(image, 8, 4, kGreen, 0));
    EXPECT_TRUE(PixelNear(image, 23, 11, kGreen, 0));
    EXPECT_TRUE(PixelNear(image, 7, 4, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 24, 11, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 8, 3, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 8, 12, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 60, 60, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 44, 44, kYellow, 0));
}

TEST_F(GLDeviceTest, DepthTestKeepsTheNearestAndADepthClearIgnoresTheWriteState)
{
    // Depth is cleared to 1.0, so the red quad at 0.3 passes everywhere.
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kBlack, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    DrawPixels(m_device.Get(), 0, 0, 64, 64, 0.3f, kRed);
    // 0.6 is behind the red 0.3, so the left half stays red.
    DrawPixels(m_device.Get(), 0, 0, 32, 64, 0.6f, kGreen); // behind: hidden
    // Nearer but not written: the next quad at 0.2 still passes.
    m_device->SetRenderState(RenderState::ZWriteEnable, 0);
    DrawPixels(m_device.Get(), 32, 0, 64, 32, 0.1f, kBlue);
    m_device->SetRenderState(RenderState::ZWriteEnable, 1);
    // 0.2 passes against the 0.3 still stored, but it would fail if the blue 0.1 had been written.
    // Rows 0..15 on the right turn yellow and rows 16..31 keep blue.
    DrawPixels(m_device.Get(), 32, 0, 64, 16, 0.2f, kYellow);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    {
        const SurfacePixels& image = Read();
        EXPECT_TRUE(PixelNear(image, 16, 32, kRed, 0));
        EXPECT_TRUE(PixelNear(image, 48, 8, kYellow, 0));
        EXPECT_TRUE(PixelNear(image, 48, 24, kBlue, 0));
        EXPECT_TRUE(PixelNear(image, 48, 48, kRed, 0));
    }

    // Writes off (and in force: a draw used them) must not keep the clear
    // from resetting the depth.
    m_device->SetRenderState(RenderState::ZWriteEnable, 0);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    // A draw with writes off, so the masked state has taken effect before the depth clear.
    DrawPixels(m_device.Get(), 0, 60, 4, 64, 0.1f, kBlue);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    // OpenGL's own depth clear obeys the depth write mask, so this checks the device clears
    // anyway. Reset to 1.0, the depth lets green at 0.6 pass; left at 0.3, (16, 32) would stay
    // red.
    ASSERT_EQ(m_device->Clear(ClearFlags::ZBuffer, 0, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    DrawPixels(m_device.Get(), 0, 0, 64, 64, 0.6f, kGreen);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    EXPECT_TRUE(PixelNear(Read(), 16, 32, kGreen, 0));
}

// --- Culling --------------------------------------------------------------------------------

struct CullCase {
    // A Cull value; the two flags say which winding must still be drawn.
    std::uint32_t mode;
    bool clockwiseShown;
    bool counterClockwiseShown;
};

void PrintTo(const CullCase& c, std::ostream* out)
{
    *out << "cull mode " << c.mode;
}

class GLCullTest : public GLDeviceTest, public ::testing::WithParamInterface<CullCase> {};

// Two triangles through the transform path (identity matrices, so clip
// space): the left one clockwise on screen, the right one counter-clockwise.
TEST_P(GLCullTest, CullModeDropsTheFacesOfItsWinding)
{
    const CullCase& c = GetParam();
    SceneVertex triangles[6];
    // The left triangle runs bottom-left, top, bottom-right, which is clockwise on screen.
    const Vec3 points[6] = {{-0.9f, -0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}, {-0.1f, -0.5f, 0.5f},
                            {0.1f, -0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},  {0.9f, -0.5f, 0.5f}};
    for (int i = 0; i < 6; ++i) {
        triangles[i].position = points[i];
        triangles[i].diffuse = kGreen;
    }
    std::swap(triangles[4], triangles[5]); // the right one turned round
    m_device->SetRenderState(RenderState::Lighting, 0);
    // The cull mode comes from the case; lighting is off, so the vertex colour green shows
    // unchanged.
    m_device->SetRenderState(RenderState::CullMode, c.mode);
    m_device->SetVertexFormat(SceneVertex::Format);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kBlack, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleList, 2, triangles, sizeof(SceneVertex)), S_OK);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    const SurfacePixels& image = Read();
    // Centroids: (-0.5, -0.17) and (0.5, -0.17) in clip space; y up.
    EXPECT_TRUE(PixelNear(image, 16, 37, c.clockwiseShown ? kGreen : kBlack, 0));
    // The left centroid maps to x = (-0.5 + 1) * 32 = 16 and y = (1 + 0.17) * 32 = 37.3, and the
    // right one to x = 48 on the same row.
    EXPECT_TRUE(PixelNear(image, 48, 37, c.counterClockwiseShown ? kGreen : kBlack, 0));
}

// CCW drops counter-clockwise faces, CW drops clockwise ones, and None draws both.
INSTANTIATE_TEST_SUITE_P(Modes, GLCullTest,
                         ::testing::Values(CullCase{Cull::CCW, true, false}, CullCase{Cull::CW, false, true},
                                           CullCase{Cull::None, true, true}));

// --- Screen vertices and textures -------------------------------------------------------

TEST_F(GLDeviceTest, ScreenQuadPutsEachTexelOnItsPixel)
{
    std::uint32_t texels[16];
    // r, g and b step by 16, -16 and 8 per index, so no two of the sixteen texels are alike.
    for (int i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 16) << 16 |
                    static_cast<std::uint32_t>(255 - i * 16) << 8 | static_cast<std::uint32_t>(i * 8);
    GraphicsPtr<ITexture> texture = MakeTexture(m_device.Get(), 4, 4, texels);
    m_device->SetTexture(0, texture.Get());
    // Lighting and fog are on but must not touch screen vertices.
    m_device->SetRenderState(RenderState::FogEnable, 1);
    m_device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
    m_device->SetRenderState(RenderState::FogColor, kRed);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kBlack, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    // A 4x4 texture on 4x4 pixels. Pixel 8 samples u = (8 - 7.5) / 4 = 0.125, the centre of texel
    // 0, so each pixel reads exactly one texel.
    DrawPixels(m_device.Get(), 8, 8, 12, 12, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    const SurfacePixels& image = Read();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_TRUE(PixelNear(image, 8 + x, 8 + y, texels[y * 4 + x], 0)) << "texel " << x << ", " << y;
    // The ring just outside, rows and columns 7 and 12, must stay black: nothing spills over the
    // edges.
    for (int i = 7; i <= 12; ++i) {
        EXPECT_TRUE(PixelNear(image, i, 7, kBlack, 0));
        EXPECT_TRUE(PixelNear(image, i, 12, kBlack, 0));
        EXPECT_TRUE(PixelNear(image, 7, i, kBlack, 0));
        EXPECT_TRUE(PixelNear(image, 12, i, kBlack, 0));
    }
}

TEST_F(GLDeviceTest, TextureStagesCombineAsTheirOperationsSay)
{
    // Alpha 0x80 is BlendTextureAlpha's weight: 128 / 255 = 0.502.
    const std::uint32_t texel = 0x80FF8000u;
    GraphicsPtr<ITexture> texture = MakeTexture(m_device.Get(), 1, 1, &texel);
    m_device->SetTexture(0, texture.Get());
    m_device->SetRenderState(RenderState::TextureFactor, 0xFF4080C0u);
    m_device->SetRenderState(RenderState::ZEnable, 0);
    struct Stage {
        std::uint32_t op, arg1, arg2;
        Rgb expected; // for diffuse (0.5, 0.5, 1)
    };
    // t = (1, 0.502, 0), d = (0.502, 0.502, 1) and k = (0.251, 0.502, 0.753).
    const Rgb t = RgbOf(texel), d = RgbOf(0xFF8080FFu), k = RgbOf(0xFF4080C0u);
    // Modulate2x doubles k * d to (0.252, 0.504, 1.51), capped to 1 in blue. Add gives (1.25,
    // 1.004, 0.753), and PixelNear caps the green itself.
    const Stage stages[] = {
        {TextureOp::SelectArg1, TextureArg::Texture, TextureArg::Diffuse, t},
        {TextureOp::SelectArg2, TextureArg::Texture, TextureArg::Diffuse, d},
        {TextureOp::Modulate, TextureArg::Texture, TextureArg::Diffuse, {t.r * d.r, t.g * d.g, t.b * d.b}},
        {TextureOp::Modulate2x,
         TextureArg::TFactor,
         TextureArg::Diffuse,
         {2 * k.r * d.r, 2 * k.g * d.g, std::fmin(1.0, 2 * k.b * d.b)}},
        {TextureOp::Add, TextureArg::Texture, TextureArg::TFactor, {std::fmin(1.0, t.r + k.r), t.g + k.g, t.b + k.b}},
        {TextureOp::BlendTextureAlpha,
         TextureArg::Texture,
         TextureArg::Diffuse,
         {t.r * 0.502 + d.r * 0.498, t.g * 0.502 + d.g * 0.498, t.b * 0.502 + d.b * 0.498}},
    };
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kBlack, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    // Each operation gets its own 8x8 cell along the top row, checked at its centre (i * 8 + 4,
    // 4).
    for (int i = 0; i < 6; ++i) {
        m_device->SetTextureStageState(0, StageState::ColorOp, stages[i].op);
        m_device->SetTextureStageState(0, StageState::ColorArg1, stages[i].arg1);
        m_device->SetTextureStageState(0, StageState::ColorArg2, stages[i].arg2);
        DrawPixels(m_device.Get(), i * 8, 0, i * 8 + 8, 8, 0.5f, 0xFF8080FFu);
    }
    // A second stage modulating the first's result with the factor; the
    // third, disabled, ends the chain.
    m_device->SetTextureStageState(0, StageState::ColorOp, TextureOp::SelectArg1);
    m_device->SetTextureStageState(0, StageState::ColorArg1, TextureArg::Texture);
    m_device->SetTextureStageState(1, StageState::ColorOp, TextureOp::Modulate);
    m_device->SetTextureStageState(1, StageState::ColorArg1, TextureArg::Current);
    m_device->SetTextureStageState(1, StageState::ColorArg2, TextureArg::TFactor);
    // Stage 3 would turn the pixel into the factor if the chain went on past the disabled stage 2;
    // the expected t * k shows it must not.
    m_device->SetTextureStageState(2, StageState::ColorOp, TextureOp::Disable);
    m_device->SetTextureStageState(3, StageState::ColorOp, TextureOp::SelectArg1);
    m_device->SetTextureStageState(3, StageState::ColorArg1, TextureArg::TFactor);
    DrawPixels(m_device.Get(), 0, 16, 8, 24, 0.5f, 0xFF8080FFu);
    ASSERT_EQ(m_device->EndScene(), S_OK);

    const SurfacePixels& image = Read();
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(PixelNear(image, i * 8 + 4, 4, stages[i].expected)) << "operation " << stages[i].op;
    EXPECT_TRUE(PixelNear(image, 4, 20, Rgb{t.r * k.r, t.g * k.g, t.b * k.b}));
}

// --- Render targets ---------------------------------------------------------------------------

TEST_F(GLDeviceTest, RenderToTextureKeepsItsOrientationAndStretchCopies)
{
    GraphicsPtr<ITexture> target;
    ASSERT_EQ(
        m_device->CreateTexture(32, 32, 1, Usage::RenderTarget, PixelFormat::A8R8G8B8, ResourcePool::Default, target),
        S_OK);
    GraphicsPtr<ISurface> targetSurface, backBuffer, again;
    ASSERT_EQ(target->GetSurfaceLevel(0, targetSurface), S_OK);
    // Asking twice must return the same surface object, compared by pointer.
    ASSERT_EQ(target->GetSurfaceLevel(0, again), S_OK);
    EXPECT_EQ(targetSurface, again) << "one surface per level";
    ASSERT_EQ(m_device->GetRenderTarget(0, backBuffer), S_OK);
    LockedRect locked;
    // The locking call on a default-pool render target must be refused.
    EXPECT_EQ(target->LockRect(0, locked, 0), GFXERR_INVALIDCALL) << "render targets cannot be locked";

    // Into the texture: blue, its top-left quarter red.
    m_device->SetRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(m_device->SetRenderTarget(0, targetSurface.Get()), S_OK);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kBlue, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    DrawPixels(m_device.Get(), 0, 0, 16, 16, 0.5f, kRed);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    // Read now reads the texture's surface, the current target. Red at (4, 4) and blue at (4, 28)
    // show row 0 on top, not flipped.
    const SurfacePixels& drawn = Read();
    EXPECT_TRUE(PixelNear(drawn, 4, 4, kRed, 0));
    EXPECT_TRUE(PixelNear(drawn, 4, 28, kBlue, 0));

    // Back to the back buffer, drawing the texture over all of it.
    ASSERT_EQ(m_device->SetRenderTarget(0, backBuffer.Get()), S_OK);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kBlack, 1.0f, 0), S_OK);
    m_device->SetTexture(0, target.Get());
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    // The 32x32 texture is stretched over 64x64, so its red 16x16 corner fills pixels 0..31 in
    // both directions.
    DrawPixels(m_device.Get(), 0, 0, 64, 64, 0.5f, 0xFFFFFFFFu);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    m_device->SetTexture(0, nullptr);
    {
        const SurfacePixels& image = Read();
        EXPECT_TRUE(PixelNear(image, 10, 10, kRed, 0));
        EXPECT_TRUE(PixelNear(image, 10, 50, kBlue, 0));
        EXPECT_TRUE(PixelNear(image, 50, 10, kBlue, 0));
    }

    // Copies back: a part one to one, and the whole halved.
    GraphicsPtr<ITexture> copy;
    ASSERT_EQ(
        m_device->CreateTexture(32, 32, 1, Usage::RenderTarget, PixelFormat::A8R8G8B8, ResourcePool::Default, copy),
        S_OK);
    GraphicsPtr<ISurface> copySurface;
    ASSERT_EQ(copy->GetSurfaceLevel(0, copySurface), S_OK);
    // Back-buffer columns 16..47 and rows 0..31 are the same size as the copy. Red columns 16..31
    // land at 0..15, and blue at 16..31.
    const Rect part{16, 0, 48, 32};
    ASSERT_EQ(m_device->StretchRect(backBuffer.Get(), &part, copySurface.Get(), nullptr, TextureFilter::Point), S_OK);
    {
        const SurfacePixels& image = Read(copySurface.Get());
        EXPECT_TRUE(PixelNear(image, 8, 8, kRed, 0));
        EXPECT_TRUE(PixelNear(image, 24, 8, kBlue, 0));
    }
    // Null rectangles mean whole surfaces: 64 down to 32 halves the image, so red ends at 16.
    ASSERT_EQ(m_device->StretchRect(backBuffer.Get(), nullptr, copySurface.Get(), nullptr, TextureFilter::Linear),
              S_OK);
    {
        const SurfacePixels& image = Read(copySurface.Get());
        EXPECT_TRUE(PixelNear(image, 5, 5, kRed, 0));
        EXPECT_TRUE(PixelNear(image, 5, 25, kBlue, 0));
        EXPECT_TRUE(PixelNear(image, 25, 5, kBlue, 0));
    }
    // Right 65 reaches past the 64-wide back buffer.
    const Rect outside{0, 0, 65, 10};
    EXPECT_EQ(m_device->StretchRect(backBuffer.Get(), &outside, copySurface.Get(), nullptr, TextureFilter::Point),
              GFXERR_INVALIDCALL);
}

TEST_F(GLDeviceTest, MipLevelsAndLevelOfDetailChooseTheLevelDrawn)
{
    GraphicsPtr<ITexture> texture;
    // Levels 0 asks for the whole chain: 4x4, 2x2 and 1x1.
    ASSERT_EQ(m_device->CreateTexture(4, 4, 0, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, texture), S_OK);
    ASSERT_EQ(texture->GetLevelCount(), 3);
    const std::uint32_t colors[3] = {kRed, kGreen, kBlue};
    // Each level is filled with one colour, red, green then blue, so the colour drawn names the
    // level sampled.
    for (int level = 0; level < 3; ++level) {
        SurfaceDesc desc;
        ASSERT_EQ(texture->GetLevelDesc(level, desc), S_OK);
        LockedRect locked;
        ASSERT_EQ(texture->LockRect(level, locked, 0), S_OK);
        for (int y = 0; y < desc.height; ++y)
            for (int x = 0; x < desc.width; ++x)
                std::memcpy(static_cast<std::uint8_t*>(locked.bits) + y * locked.pitch + 4 * x, &colors[level], 4);
        ASSERT_EQ(texture->UnlockRect(level), S_OK);
    }
    m_device->SetTexture(0, texture.Get());
    m_device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Point);
    m_device->SetRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    DrawPixels(m_device.Get(), 0, 0, 4, 4, 0.5f, 0xFFFFFFFFu); // one texel per pixel: level 0
    DrawPixels(m_device.Get(), 8, 0, 9, 1, 0.5f, 0xFFFFFFFFu); // the whole texture in one pixel: level 2
    // SetLOD returns the previous value: 0 here, then 1 and 2 below.
    EXPECT_EQ(texture->SetLOD(1), 0);
    DrawPixels(m_device.Get(), 16, 0, 20, 4, 0.5f, 0xFFFFFFFFu); // level 1 at most
    // Only the smallest level left in reach: drawn as it is, shrunk or not.
    EXPECT_EQ(texture->SetLOD(2), 1);
    DrawPixels(m_device.Get(), 24, 0, 25, 1, 0.5f, 0xFFFFFFFFu);
    // Four pixels for four texels would pick level 0, yet with LOD 2 this draw shows blue.
    DrawPixels(m_device.Get(), 24, 2, 28, 6, 0.5f, 0xFFFFFFFFu);
    // A texture of one level in the same stage between two shrunk draws of
    // the mipmapped one: the second still reads the smallest level.
    const std::uint32_t yellow = kYellow;
    GraphicsPtr<ITexture> single = MakeTexture(m_device.Get(), 1, 1, &yellow);
    m_device->SetTexture(0, single.Get());
    DrawPixels(m_device.Get(), 32, 0, 33, 1, 0.5f, 0xFFFFFFFFu);
    // LOD goes back to 0 while the mipmapped texture is unbound. Once it is rebound, the one-pixel
    // draw picks level 2 by size.
    EXPECT_EQ(texture->SetLOD(0), 2);
    m_device->SetTexture(0, texture.Get());
    DrawPixels(m_device.Get(), 40, 0, 41, 1, 0.5f, 0xFFFFFFFFu);
    m_device->SetTexture(0, nullptr);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    const SurfacePixels& image = Read();
    EXPECT_TRUE(PixelNear(image, 1, 1, kRed, 0));
    EXPECT_TRUE(PixelNear(image, 8, 0, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 17, 1, kGreen, 0));
    EXPECT_TRUE(PixelNear(image, 24, 0, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 25, 3, kBlue, 0));
    EXPECT_TRUE(PixelNear(image, 32, 0, kYellow, 0));
    EXPECT_TRUE(PixelNear(image, 40, 0, kBlue, 0));
}

// --- Reset -----------------------------------------------------------------------------------

// A frame drawn from a managed texture and buffer and a default-pool render
// target, as the renderer does.
class GLResetTest : public GLDeviceTest {
protected:
    void MakeManaged()
    {
        // Four texels over the quad at 32..63: red at (40, 40) and yellow at (56, 56).
        const std::uint32_t texels[4] = {kRed, kGreen, kBlue, kYellow};
        m_texture = MakeTexture(m_device.Get(), 2, 2, texels);
        ASSERT_EQ(m_device->CreateVertexBuffer(4 * sizeof(ScreenVertex), Usage::WriteOnly, ScreenVertex::Format,
                                               ResourcePool::Managed, m_quad),
                  S_OK);
        void* data = nullptr;
        ASSERT_EQ(m_quad->Lock(0, 0, data, 0), S_OK);
        ScreenVertex quad[4];
        // Edges at 31.5 and 63.5 cover pixels 32..63, the bottom-right quarter.
        ScreenQuad(quad, 31.5f, 31.5f, 63.5f, 63.5f, 0.5f, 0xFFFFFFFFu);
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(m_quad->Unlock(), S_OK);
    }
    void MakeTarget()
    {
        ASSERT_EQ(m_device->CreateTexture(16, 16, 1, Usage::RenderTarget, PixelFormat::A8R8G8B8, ResourcePool::Default,
                                          m_target),
                  S_OK);
    }
    // Clears the target grey, then draws it into pixels 0..15 of the back buffer, so (8, 8) shows
    // what the default-pool texture holds. With finish false the scene stays open, ready for a
    // reset in the middle of it.
    void DrawFrame(bool finish = true)
    {
        GraphicsPtr<ISurface> backBuffer, surface;
        ASSERT_EQ(m_device->GetRenderTarget(0, backBuffer), S_OK);
        ASSERT_EQ(m_target->GetSurfaceLevel(0, surface), S_OK);
        m_device->SetRenderState(RenderState::ZEnable, 0);
        m_device->SetRenderTarget(0, surface.Get());
        ASSERT_EQ(m_device->Clear(ClearFlags::Target, 0xFF808080u, 1.0f, 0), S_OK);
        m_device->SetRenderTarget(0, backBuffer.Get());
        ASSERT_EQ(m_device->Clear(ClearFlags::Target, kBlack, 1.0f, 0), S_OK);
        ASSERT_EQ(m_device->BeginScene(), S_OK);
        m_device->SetTexture(0, m_texture.Get());
        m_device->SetVertexFormat(ScreenVertex::Format);
        m_device->SetStreamSource(0, m_quad.Get(), 0, sizeof(ScreenVertex));
        ASSERT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), S_OK);
        m_device->SetTexture(0, m_target.Get());
        DrawPixels(m_device.Get(), 0, 0, 16, 16, 0.5f, 0xFFFFFFFFu);
        m_device->SetTexture(0, nullptr);
        m_device->SetStreamSource(0, nullptr, 0, 0);
        if (finish) {
            ASSERT_EQ(m_device->EndScene(), S_OK);
            ASSERT_EQ(m_device->Present(), S_OK);
        }
    }

    GraphicsPtr<ITexture> m_texture;
    GraphicsPtr<IVertexBuffer> m_quad;
    GraphicsPtr<ITexture> m_target;
};

TEST_F(GLResetTest, ResetMidSceneKeepsManagedResourcesAndDrawsTheSamePixels)
{
    MakeManaged();
    MakeTarget();
    DrawFrame();
    // A copy, since the next Read overwrites the image the reference points at.
    const SurfacePixels before = Read();
    EXPECT_TRUE(PixelNear(before, 40, 40, kRed, 0));
    EXPECT_TRUE(PixelNear(before, 56, 56, kYellow, 0));
    EXPECT_TRUE(PixelNear(before, 8, 8, 0xFF808080u, 0));

    DrawFrame(false);
    PresentParameters parameters = Parameters();
    // The render target lives in the default pool: the reset must wait.
    EXPECT_EQ(m_device->Reset(parameters), GFXERR_INVALIDCALL);
    // The refused reset leaves the device waiting for another, so Present reports a lost device.
    EXPECT_EQ(m_device->TestCooperativeLevel(), GFXERR_DEVICENOTRESET);
    EXPECT_EQ(m_device->Present(), GFXERR_DEVICELOST);
    // Dropping the default-pool target lets the second reset through.
    m_target.Reset();
    ASSERT_EQ(m_device->Reset(parameters), S_OK);
    EXPECT_EQ(m_device->TestCooperativeLevel(), S_OK);
    // The frame set ZEnable to 0; after the reset it reads 1 again.
    EXPECT_EQ(m_device->GetRenderState(RenderState::ZEnable), 1u) << "states start over";

    MakeTarget();
    DrawFrame();
    const SurfacePixels& after = Read();
    ASSERT_EQ(after.argb.size(), before.argb.size());
    // The output matches the first frame byte for byte, so the managed texture and vertex buffer
    // came through the reset.
    EXPECT_TRUE(after.argb == before.argb);
}

// With a 32x16 back buffer, (31, 15) is the last pixel, drawn red over green.
TEST_F(GLResetTest, ResetTakesANewBackBufferSize)
{
    PresentParameters parameters = Parameters();
    parameters.backBufferWidth = 32;
    parameters.backBufferHeight = 16;
    ASSERT_EQ(m_device->Reset(parameters), S_OK);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, kGreen, 1.0f, 0), S_OK);
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    DrawPixels(m_device.Get(), 31, 15, 32, 16, 0.5f, kRed);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    const SurfacePixels& image = Read();
    EXPECT_EQ(image.width, 32);
    EXPECT_EQ(image.height, 16);
    EXPECT_TRUE(PixelNear(image, 31, 15, kRed, 0)) << "the last pixel of the new size";
    EXPECT_TRUE(PixelNear(image, 30, 15, kGreen, 0));
    EXPECT_EQ(m_device->Present(), S_OK);
}

TEST_F(GLResetTest, BackBufferLargerThanTheDriverTakesIsRefused)
{
    PresentParameters parameters = Parameters();
    // 1 << 20 = 1048576 pixels wide.
    parameters.backBufferWidth = 1 << 20;
    parameters.backBufferHeight = 16;
    EXPECT_EQ(m_device->Reset(parameters), GFXERR_INVALIDCALL);
    EXPECT_EQ(m_device->TestCooperativeLevel(), GFXERR_DEVICENOTRESET);
    // The device goes on with a size it can draw once reset to one.
    parameters = Parameters();
    ASSERT_EQ(m_device->Reset(parameters), S_OK);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, kGreen, 1.0f, 0), S_OK);
    const SurfacePixels& image = Read();
    EXPECT_EQ(image.width, parameters.backBufferWidth);
    EXPECT_TRUE(PixelNear(image, 0, 0, kGreen, 0));
}

TEST_F(GLDeviceTest, DrawsRefuseIndicesOutsideTheirRange)
{
    GraphicsPtr<IVertexBuffer> vertices;
    ASSERT_EQ(
        m_device->CreateVertexBuffer(3 * sizeof(SceneVertex), 0, SceneVertex::Format, ResourcePool::Managed, vertices),
        S_OK);
    GraphicsPtr<IIndexBuffer> indices;
    // 6 bytes hold three 16-bit indices.
    ASSERT_EQ(m_device->CreateIndexBuffer(6, 0, PixelFormat::Index16, ResourcePool::Managed, indices), S_OK);
    void* data = nullptr;
    ASSERT_EQ(indices->Lock(0, 0, data, 0), S_OK);
    // Index 7 points past the three vertices the buffer holds.
    const std::uint16_t order[3] = {0, 1, 7};
    std::memcpy(data, order, sizeof order);
    ASSERT_EQ(indices->Unlock(), S_OK);
    m_device->SetVertexFormat(SceneVertex::Format);
    m_device->SetStreamSource(0, vertices.Get(), 0, sizeof(SceneVertex));
    m_device->SetIndices(indices.Get());
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    // Asks for eight vertices from a buffer of three.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 8, 0, 1), GFXERR_INVALIDCALL);
    // Two triangles need six indices, but the buffer holds three.
    EXPECT_EQ(m_device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 2), GFXERR_INVALIDCALL);
    // One triangle from vertex 1 needs vertices 1..3, but the last vertex is 2.
    EXPECT_EQ(m_device->DrawPrimitive(PrimitiveType::TriangleList, 1, 1), GFXERR_INVALIDCALL);
    ASSERT_EQ(m_device->EndScene(), S_OK);
}

TEST_F(GLDeviceTest, ResourcesOutliveTheirDevice)
{
    GraphicsPtr<ITexture> texture;
    ASSERT_EQ(
        m_device->CreateTexture(4, 4, 0, Usage::RenderTarget, PixelFormat::A8R8G8B8, ResourcePool::Default, texture),
        S_OK);
    GraphicsPtr<ISurface> surface;
    ASSERT_EQ(texture->GetSurfaceLevel(0, surface), S_OK);
    GraphicsPtr<IVertexBuffer> buffer;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, Usage::Dynamic, 0, ResourcePool::Default, buffer), S_OK);
    // The device has the surface as its render target when it is released.
    m_device->SetRenderTarget(0, surface.Get());
    m_device.Reset();
    // Still usable as memory, and released without a device behind them.
    void* data = nullptr;
    // A discarding lock on the dynamic default-pool buffer after the device is gone.
    EXPECT_EQ(buffer->Lock(0, 0, data, LockFlags::Discard), S_OK);
    EXPECT_EQ(buffer->Unlock(), S_OK);
    // Surface first, then texture, then buffer, all released with no device left.
    surface.Reset();
    texture.Reset();
    buffer.Reset();
}

// A 2x1 texture (red, green) over ten pixels with u from -0.5 to 2: the
// first and the last pixel fall outside and read as the addressing says.
struct AddressCase {
    // A TextureAddress value; first and last are the colours pixels 0 and 9 must show.
    std::uint32_t mode;
    std::uint32_t first, last;
};

class GLAddressTest : public GLDeviceTest, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(GLAddressTest, CoordinatesOutsideTheTextureFollowTheAddressMode)
{
    const AddressCase& c = GetParam();
    const std::uint32_t texels[2] = {kRed, kGreen};
    GraphicsPtr<ITexture> texture = MakeTexture(m_device.Get(), 2, 1, texels);
    m_device->SetTexture(0, texture.Get());
    m_device->SetSamplerState(0, SamplerState::AddressU, c.mode);
    m_device->SetRenderState(RenderState::ZEnable, 0);
    ASSERT_EQ(m_device->Clear(ClearFlags::Target, 0xFF808080u, 1.0f, 0), S_OK);
    ScreenVertex quad[4];
    // Ten pixels, 0..9, on rows 0 and 1.
    ScreenQuad(quad, -0.5f, -0.5f, 9.5f, 1.5f, 0.5f, 0xFFFFFFFFu);
    for (ScreenVertex& v : quad)
        v.u = v.u == 0 ? -0.5f : 2.0f;
    ASSERT_EQ(m_device->BeginScene(), S_OK);
    m_device->SetVertexFormat(ScreenVertex::Format);
    ASSERT_EQ(m_device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenVertex)), S_OK);
    ASSERT_EQ(m_device->EndScene(), S_OK);
    const SurfacePixels& image = Read();
    EXPECT_TRUE(PixelNear(image, 0, 0, c.first, 0));
    EXPECT_TRUE(PixelNear(image, 9, 0, c.last, 0));
}

// The texel is floor(2u) after addressing. Wrap turns -0.375 into 0.625 and 1.875 into 0.875, both
// green. Clamp gives 0 (red) and 1 (green). Mirror gives 0.375 and 0.125, both red. Border lies
// outside at both ends: black.
INSTANTIATE_TEST_SUITE_P(Modes, GLAddressTest,
                         ::testing::Values(AddressCase{TextureAddress::Wrap, kGreen, kGreen},
                                           AddressCase{TextureAddress::Clamp, kRed, kGreen},
                                           AddressCase{TextureAddress::Mirror, kRed, kRed},
                                           AddressCase{TextureAddress::Border, kBlack, kBlack}));
