/*
 * Exercises VertexObject on its own: loading textures and effects, filling its fixed-size vertex
 * and index buffers, transforming model vertices into drawn ones, and drawing through
 * VertexObject::Render. Buffers are made by the first CreateBuffers and refilled by later calls.
 * Lists that are too long or hold an index past the vertices are refused and leave the earlier
 * lists in place. Render draws once per effect pass, or once with no effect, and fails without a
 * device or when a missing second effect is chosen; failed loads log their source location.
 */
#include "SkyTestFixture.h"

#include "Platform/GraphicsHeadless.h"

namespace {

// Three vertices along x with a shared normal, colour and u coordinate, enough for one triangle.
std::vector<SkyVertex> Triangle()
{
    std::vector<SkyVertex> v(3);
    for (int i = 0; i < 3; ++i) {
        v[static_cast<std::size_t>(i)].position = Vec3(static_cast<float>(i), 1, 2);
        v[static_cast<std::size_t>(i)].normal = Vec3(0, 0, 1);
        v[static_cast<std::size_t>(i)].diffuse = 0xFF102030u;
        v[static_cast<std::size_t>(i)].uv0 = Vec2(0.5f, static_cast<float>(i));
    }
    return v;
}

} // namespace

class VertexObjectTest : public SkyTest {};

TEST_F(VertexObjectTest, RenderDrawsOncePerPassOrFailsWithoutWhatItNeeds)
{
    // An effect with two passes, which Render should draw once each.
    Write("Data/Effects/two.fx", "texture tex0;\ntechnique T\n{\n pass A\n {\n Texture[0] = <tex0>;\n }\n pass B\n "
                                 "{\n Texture[0] = <tex0>;\n }\n}\n");
    const struct {
        const char* what;
        bool device;
        const char* effect;
        const char* second;
        bool useSecond;
        HRESULT result;
        std::size_t draws;
    } cases[] = {
        {"no device", false, "Data\\Effects\\two.fx", nullptr, false, E_FAIL, 0},
        {"second effect chosen but missing", true, "Data\\Effects\\two.fx", nullptr, true, E_FAIL, 0},
        {"no effect: fixed function", true, nullptr, nullptr, false, S_OK, 1},
        {"two passes", true, "Data\\Effects\\two.fx", nullptr, false, S_OK, 2},
        {"the second effect", true, nullptr, "Data\\Effects\\two.fx", true, S_OK, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VertexObject object;
        if (c.effect) {
            ASSERT_EQ(object.LoadEffect(c.effect), S_OK);
        }
        if (c.second) {
            ASSERT_EQ(object.LoadSecondEffect(c.second), S_OK);
        }
        ASSERT_EQ(object.CreateBuffers(Triangle(), {0, 1, 2}, false), S_OK);
        object.SetUseSecondEffect(c.useSecond);
        Device()->ClearCalls();
        // Cases without a device pass null.
        EXPECT_EQ(VertexObject::Render(c.device ? Device() : nullptr, object), c.result);
        ASSERT_EQ(Device()->Draws().size(), c.draws);
        for (const Platform::HeadlessDraw& draw : Device()->Draws()) {
            EXPECT_EQ(draw.primitiveCount, 1);
            EXPECT_EQ(draw.numVertices, 3);
            // Each SkyVertex takes 48 bytes.
            EXPECT_EQ(draw.stride, 48);
            // No texture loaded: "tex0" is bound to nothing.
            EXPECT_EQ(draw.textures[0], "null");
        }
    }
}

TEST_F(VertexObjectTest, BuffersAreMadeOnceAndRefilledWhole)
{
    VertexObject object;
    ASSERT_EQ(object.CreateBuffers(Triangle(), {0, 1, 2}, false), S_OK);
    Platform::IVertexBuffer* vertices = object.GetVertexBuffer();
    ASSERT_NE(vertices, nullptr);
    // 960000 bytes at 48 per vertex is room for 20000 vertices; 120000 bytes of 16-bit indices
    // holds 60000.
    EXPECT_EQ(vertices->GetLength(), 960000);
    EXPECT_EQ(object.GetIndexBuffer()->GetLength(), 120000);
    EXPECT_EQ(vertices->GetPool(), Platform::ResourcePool::Managed);
    std::vector<SkyVertex> moved = Triangle();
    moved[1].position = Vec3(7, 8, 9);
    ASSERT_EQ(object.CreateBuffers(moved, {2, 1, 0}, false), S_OK);
    // The second call refills the buffer it already has instead of making a new one.
    EXPECT_EQ(object.GetVertexBuffer(), vertices);
    void* data = nullptr;
    // 96 bytes covers the first two vertices.
    ASSERT_EQ(vertices->Lock(0, 96, data, Platform::LockFlags::ReadOnly), S_OK);
    EXPECT_EQ(static_cast<const SkyVertex*>(data)[1].position, Vec3(7, 8, 9));
    vertices->Unlock();
}

TEST_F(VertexObjectTest, TransformChangesPositionsOnly)
{
    VertexObject object;
    ASSERT_EQ(object.CreateBuffers(Triangle(), {0, 1, 2}, false), S_OK);
    // Translation comes first, then scaling: vertex 2 at (2, 1, 2) becomes (12, 1, 2) and then
    // (24, 2, 4).
    object.TransformVertices(MatrixTranslation(10, 0, 0) * MatrixScaling(2, 2, 2));
    const SkyVertex& drawn = object.GetDrawnVertices()[2];
    EXPECT_EQ(drawn.position, Vec3(24, 2, 4));
    EXPECT_EQ(drawn.normal, Vec3(0, 0, 1));
    EXPECT_EQ(drawn.diffuse, 0xFF102030u);
    EXPECT_EQ(drawn.uv0, Vec2(0.5f, 2));
    EXPECT_EQ(object.GetModelVertices()[2].position, Vec3(2, 1, 2));
}

TEST_F(VertexObjectTest, ListsBeyondTheBuffersAreRefused)
{
    VertexObject object;
    ASSERT_EQ(object.CreateBuffers(Triangle(), {0, 1, 2}, false), S_OK);
    LogCapture log;
    // Each refusal returns E_FAIL and logs "refused" without touching the lists already held.
    EXPECT_EQ(object.CreateBuffers(std::vector<SkyVertex>(VertexObject::kMaxVertices + 1), {0, 1, 2}, false), E_FAIL);
    EXPECT_EQ(object.CreateBuffers(Triangle(), std::vector<std::uint16_t>(VertexObject::kMaxIndices + 3), false),
              E_FAIL);
    // An index past the vertices would draw from memory nobody wrote.
    EXPECT_EQ(object.CreateBuffers(Triangle(), {0, 1, 3}, false), E_FAIL);
    EXPECT_TRUE(log.Contains("refused"));
    EXPECT_EQ(object.GetModelVertices().size(), 3u);
    EXPECT_EQ(object.GetIndices(), (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST_F(VertexObjectTest, MissingFilesFailAndKeepTheTexture)
{
    VertexObject object;
    ASSERT_EQ(object.LoadTexture("Data\\Textures\\sky.tga"), S_OK);
    Platform::ITexture* texture = object.GetTexture();
    ASSERT_NE(texture, nullptr);
    // A failed texture load keeps the texture loaded before.
    EXPECT_EQ(object.LoadTexture("Data\\Textures\\none.tga"), E_FAIL);
    EXPECT_EQ(object.GetTexture(), texture);
    ASSERT_EQ(object.LoadEffect("Data\\Effects\\dome.fx"), S_OK);
    EXPECT_TRUE(FAILED(object.LoadEffect("Data\\Effects\\none.fx")));
    // A failed effect load, by contrast, leaves no effect.
    EXPECT_EQ(object.GetEffect(), nullptr);
}

TEST_F(VertexObjectTest, FailedCreationsAreReportedWithTheirLines)
{
    Write("Data/Effects/broken.fx", "technique {");
    Write("Data/Textures/broken.tga", "not an image");
    VertexObject object;
    LogCapture log;
    EXPECT_TRUE(FAILED(object.LoadTexture("Data\\Textures\\broken.tga")));
    EXPECT_TRUE(FAILED(object.LoadEffect("Data\\Effects\\broken.fx")));
    EXPECT_TRUE(FAILED(object.LoadSecondEffect("Data\\Effects\\broken.fx")));
    // Each failed creation is logged with the source location it failed at.
    EXPECT_TRUE(log.Contains("DXError if DynamicSky\\VertexObject on line 50")) << log.Text();
    EXPECT_TRUE(log.Contains("DynamicSky\\VertexObject on line 114"));
    EXPECT_TRUE(log.Contains("DynamicSky\\VertexObject on line 149"));
}

TEST_F(VertexObjectTest, DeviceLossReachesBothEffects)
{
    VertexObject object;
    ASSERT_EQ(object.LoadEffect("Data\\Effects\\dome.fx"), S_OK);
    ASSERT_EQ(object.LoadSecondEffect("Data\\Effects\\dome.fx"), S_OK);
    // Both effects are reached by the device-lost notice, and the reset notice restores them.
    IPDeviceObject::NotifyLost();
    EXPECT_TRUE(object.GetEffect()->IsLost());
    EXPECT_TRUE(object.GetSecondEffect()->IsLost());
    IPDeviceObject::NotifyReset();
    EXPECT_FALSE(object.GetEffect()->IsLost());
}
