#include "RenderFixture.h"

#include "Core/PGlobalTimer.h"
#include "Render/PCamera.h"
#include "Render/PEffect.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PShadowDecal.h"
#include "support/FakeRenderNode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

using namespace Platform;

namespace {

const char* const kShared = "shared float4x4 g_mViewInv;\n"
                            "shared float4 g_vLight;\n"
                            "shared float4 g_vLightColor;\n"
                            "shared float4 g_vAmbient;\n"
                            "shared float4 g_vCameraPos;\n";

// Each effect marks its draws with its own texture factor.
std::string MarkedEffect(const char* factor, const std::string& declarations = "")
{
    return MakeEffect(declarations + "texture tex0;",
                      std::string("TextureFactor = ") + factor + ";\n        Texture[0] = <tex0>;");
}

// A view that tells layers apart in the draws: a move along x by `tag`.
CPRefPtr<CPBaseCamera> TaggedCamera(float tag)
{
    CPRefPtr<CPBaseCamera> camera = new CPBaseCamera;
    camera->view = MatrixTranslation(tag, 0, 0);
    return camera;
}

// A sky that does what the real one does with the renderer's lights.
class LightingSky : public LevelSky {
public:
    bool Load(const std::string&) override { return true; }
    void Render(float) override
    {
        ++renders;
        CPRender::GetInstance()->ApplyLights();
    }
    static int renders;
};
int LightingSky::renders = 0;

} // namespace

class FrameTest : public RenderTest {
protected:
    void SetUp() override
    {
        Write("Data/Effects/simple.fx", MakeEffect("// plain"));
        Write("Data/Effects/error.fx", MakeEffect("// error"));
        Write("Data/Effects/a.fx", MarkedEffect("0xFF0000AA"));
        Write("Data/Effects/b.fx", MarkedEffect("0xFF0000BB"));
        Write("Data/Effects/pool.fx", MarkedEffect("0xFF0000CC", kShared));
        Write("Data/Textures/t1.tga", MakeTga(2, 2, 0xFF0000FFu));
        Write("Data/Textures/t2.tga", MakeTga(2, 2, 0xFF00FF00u));
        UseAdapter();
        ASSERT_TRUE(StartRenderer());
        m_block = m_render->GetRenderBlock();
    }
    void TearDown() override
    {
        g_currentCamera = nullptr;
        CPRender::SetSkyFactory({});
        m_parts.clear();
        m_block.Reset();
    }

    CPRefPtr<CPMaterial> Material(std::int32_t layer, const char* effect, const char* texture)
    {
        return m_library->GetMaterial(layer, effect, {texture});
    }

    // A one-triangle mesh part with `material`, kept alive by the fixture.
    CPRenderObject* Part(const CPRefPtr<CPMaterial>& material)
    {
        CPRefPtr<CPRenderObject> part = new CPRenderObject;
        SceneVertex v;
        part->GetVertices() = {v, v, v};
        part->GetWorldVertices() = part->GetVertices();
        part->GetIndices() = {0, 1, 2};
        part->SetMaterial(material);
        m_parts.push_back(part);
        return part.Get();
    }

    // One kernel pass of the renderer, with the device's record of it.
    void Frame()
    {
        ++g_frameCounter;
        Device()->ClearCalls();
        m_render->Update();
    }

    std::vector<HeadlessDraw> DrawsOf(const char* call) const
    {
        std::vector<HeadlessDraw> result;
        for (const HeadlessDraw& draw : Device()->Draws())
            if (draw.call == call)
                result.push_back(draw);
        return result;
    }

    static std::uint32_t Marker(const HeadlessDraw& draw) { return draw.RenderStateAt(RenderState::TextureFactor); }

    // The texture entry of `material` in the renderer's buckets, or null.
    const CPRenderTextureEntry* EntryOf(const CPRefPtr<CPMaterial>& material) const
    {
        const CPRenderLayer* layer = m_render->GetLayer(material->GetLayer());
        if (!layer)
            return nullptr;
        for (const CPRenderEffectEntry& effect : layer->effects)
            for (const CPRenderTextureEntry& texture : effect.textures)
                if (texture.material == material)
                    return &texture;
        return nullptr;
    }

    ScopedGlobal<std::int32_t> m_frames{g_frameCounter, 1000};
    CPRefPtr<CPRenderBlock> m_block;
    std::vector<CPRefPtr<CPRenderObject>> m_parts;
};

TEST_F(FrameTest, LayersAscendThenEffectsThenTextureBlocks)
{
    m_render->SetLayerCamera(20, TaggedCamera(20));
    m_render->SetLayerCamera(30, TaggedCamera(30));
    struct Use {
        std::int32_t layer;
        const char* effect;
        const char* texture;
    };
    // Added out of order and interleaved, two parts each.
    const Use uses[] = {{30, "b.fx", "t2.tga"}, {20, "a.fx", "t1.tga"}, {-5, "a.fx", "t1.tga"},
                        {20, "b.fx", "t1.tga"}, {30, "a.fx", "t1.tga"}, {20, "a.fx", "t2.tga"}};
    std::vector<CPRefPtr<CPMaterial>> materials;
    for (const Use& use : uses)
        materials.push_back(Material(use.layer, use.effect, use.texture));
    for (int round = 0; round < 2; ++round)
        for (const auto& material : materials)
            m_block->AddRenderObject(Part(material));
    m_render->SetFogColor(0xFF405060u);

    Frame();
    const std::vector<HeadlessDraw> draws = DrawsOf("DrawIndexedPrimitive");
    // One draw per material, both of its parts at once; the negative layer never draws.
    ASSERT_EQ(draws.size(), 5u);
    std::vector<float> layers;
    std::set<std::pair<float, std::uint32_t>> effectsSeen;
    std::set<std::tuple<float, std::uint32_t, std::string>> texturesSeen;
    for (std::size_t i = 0; i < draws.size(); ++i) {
        const HeadlessDraw& draw = draws[i];
        EXPECT_EQ(draw.primitiveCount, 2);
        EXPECT_EQ(draw.numVertices, 6);
        const float layer = draw.view.m[3][0];
        const auto effect = std::make_pair(layer, Marker(draw));
        const auto texture = std::make_tuple(layer, Marker(draw), draw.textures[0]);
        if (i > 0) {
            const HeadlessDraw& previous = draws[i - 1];
            EXPECT_LE(previous.view.m[3][0], layer);
            // An effect or texture block met again after another is a second Begin or bind.
            if (std::make_pair(previous.view.m[3][0], Marker(previous)) != effect) {
                EXPECT_TRUE(effectsSeen.insert(effect).second) << "effect drawn in two runs";
            }
            if (std::make_tuple(previous.view.m[3][0], Marker(previous), previous.textures[0]) != texture) {
                EXPECT_TRUE(texturesSeen.insert(texture).second) << "texture block bound twice";
            }
        } else {
            effectsSeen.insert(effect);
            texturesSeen.insert(texture);
        }
        layers.push_back(layer);
    }
    EXPECT_EQ(std::count(layers.begin(), layers.end(), 20.0f), 3);
    EXPECT_EQ(std::count(layers.begin(), layers.end(), 30.0f), 2);
    // All of the frame lies in one buffer pair: its stream is set once.
    EXPECT_EQ(Device()->CallsStartingWith("SetStreamSource").size(), 1u);
    // The colour is cleared as well as the depth, to the fog colour: nothing
    // may cover what lies below the sky dome's rim.
    EXPECT_EQ(Device()->CallsStartingWith("Clear"), std::vector<std::string>{"Clear 0x3 0xFF405060 1 0"});
    EXPECT_EQ(Device()->PresentCount() > 0, true);
    EXPECT_EQ(Device()->Calls().back(), "Present");

    // Nothing stays queued, not even on the layer that is never drawn.
    for (const auto& material : materials)
        EXPECT_TRUE(material->GetQueue().empty());
    EXPECT_TRUE(m_block->FrameBlocks().empty());
}

TEST_F(FrameTest, QueuesUnderAnEffectThatCannotBeginAreEmptied)
{
    // Neither the effect nor its stand-ins exist: the material has no effect to run.
    m_folder.WriteFile("Data/Effects/simple.fx", "");
    m_folder.WriteFile("Data/Effects/error.fx", "");
    CPRefPtr<CPMaterial> broken = Material(20, "missing.fx", "t1.tga");
    ASSERT_EQ(broken->GetEffect()->GetEffect(), nullptr);
    for (int frame = 0; frame < 3; ++frame) {
        m_block->AddRenderObject(Part(broken));
        Frame();
        EXPECT_TRUE(broken->GetQueue().empty());
    }
    EXPECT_TRUE(DrawsOf("DrawIndexedPrimitive").empty());
}

TEST_F(FrameTest, IdleMaterialBucketExpiresAfterTenFramesAndComesBack)
{
    CPRefPtr<CPMaterial> material = Material(20, "a.fx", "t1.tga");
    CPRefPtr<CPMaterial> other = Material(20, "a.fx", "t2.tga");
    m_block->AddRenderObject(Part(material));
    m_block->AddRenderObject(Part(other));
    Frame();
    const std::int32_t used = g_frameCounter;
    ASSERT_NE(EntryOf(material), nullptr);
    EXPECT_EQ(EntryOf(material)->lastUsedFrame, used);
    EXPECT_EQ(m_render->GetLayer(20)->references, 2);

    // The other material keeps the layer and its effect in use.
    for (int idle = 1; idle <= 10; ++idle) {
        m_block->AddRenderObject(Part(other));
        Frame();
    }
    ASSERT_EQ(g_frameCounter - used, 10);
    EXPECT_NE(EntryOf(material), nullptr) << "kept while the difference is 10";
    EXPECT_TRUE(material->IsRegistered());

    m_block->AddRenderObject(Part(other));
    Frame();
    EXPECT_EQ(EntryOf(material), nullptr) << "erased once it exceeds 10";
    EXPECT_FALSE(material->IsRegistered());
    EXPECT_EQ(m_render->GetLayer(20)->references, 1);
    EXPECT_EQ(m_render->GetLayer(20)->effects.at(0).references, 1);

    // Used again: entered anew and drawn in that very frame.
    m_block->AddRenderObject(Part(material));
    Frame();
    EXPECT_NE(EntryOf(material), nullptr);
    EXPECT_TRUE(material->IsRegistered());
    const std::vector<HeadlessDraw> draws = DrawsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].textures[0], HeadlessName(material->GetTextureBlock()->GetTexture(0)->GetBaseTexture()));
}

TEST_F(FrameTest, ReleasedLayerStopsDrawingAtOnceAndIsErasedElevenFramesLater)
{
    m_render->SetLayerCamera(40, TaggedCamera(4321));
    const auto viewsOfLayer40 = [this] {
        int count = 0;
        for (const std::string& call : Device()->CallsStartingWith("SetTransform View"))
            count += call.find("4321") != std::string::npos;
        return count;
    };
    Frame();
    ASSERT_EQ(viewsOfLayer40(), 1);
    const std::int32_t drawn = g_frameCounter;
    m_render->ReleaseLayer(40);
    for (int frame = 1; frame <= 10; ++frame) {
        Frame();
        EXPECT_EQ(viewsOfLayer40(), 0);
    }
    ASSERT_NE(m_render->GetLayer(40), nullptr);
    Frame();
    EXPECT_EQ(g_frameCounter - drawn, 11);
    EXPECT_EQ(m_render->GetLayer(40), nullptr);
}

TEST_F(FrameTest, FadeCoversThePictureInBlackAndRestoresTheStates)
{
    struct Case {
        float level;
        int alpha; // -1: no quad
    };
    const Case cases[] = {{-1.0f, 255}, {0.0f, 255}, {0.5f, 127}, {1.0f, -1}, {2.0f, -1}, {std::nanf(""), 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        m_render->SetFade(c.level);
        Frame();
        const std::vector<HeadlessDraw> quads = DrawsOf("DrawPrimitiveUP");
        if (c.alpha < 0) {
            EXPECT_TRUE(quads.empty());
            continue;
        }
        ASSERT_EQ(quads.size(), 1u);
        const HeadlessDraw& quad = quads[0];
        EXPECT_EQ(quad.type, PrimitiveType::TriangleStrip);
        EXPECT_EQ(quad.stride, 28);
        EXPECT_EQ(quad.RenderStateAt(RenderState::AlphaBlendEnable), 1u);
        EXPECT_EQ(quad.RenderStateAt(RenderState::ZEnable), 0u);
        ScreenVertex corners[4];
        ASSERT_EQ(quad.userVertices.size(), sizeof corners);
        std::memcpy(corners, quad.userVertices.data(), sizeof corners);
        EXPECT_EQ(corners[0].color, static_cast<std::uint32_t>(c.alpha) << 24);
        EXPECT_EQ(corners[0].x, 639.5f);
        EXPECT_EQ(corners[3].y, 479.5f);
        for (RenderState state :
             {RenderState::ZEnable, RenderState::Lighting, RenderState::FogEnable, RenderState::ZWriteEnable})
            EXPECT_EQ(Device()->GetRenderState(state), 1u);
        EXPECT_EQ(Device()->GetRenderState(RenderState::AlphaBlendEnable), 0u);
        EXPECT_EQ(Device()->GetRenderState(RenderState::CullMode), Cull::CCW);
        EXPECT_EQ(Device()->GetVertexFormat(), SceneVertex::Format);
    }
}

TEST_F(FrameTest, DebugLinesFollowTheFirstCameraLayerAtTwentyOrWaitForIt)
{
    m_render->SetLayerCamera(20, TaggedCamera(20));
    m_render->SetLayerCamera(30, TaggedCamera(30));
    m_block->AddRenderObject(Part(Material(20, "a.fx", "t1.tga")));
    m_block->AddRenderObject(Part(Material(30, "a.fx", "t1.tga")));
    m_render->AddDebugLine(0xFFFF0000u, Vec3(1, 2, 3), Vec3(4, 5, 6));
    m_render->AddDebugLine(0xFF00FF00u, Vec3(0, 0, 0), Vec3(0, 0, 1));
    EXPECT_EQ(m_render->GetDebugVertexCount(), 4u);
    Frame();
    const std::vector<HeadlessDraw>& draws = Device()->Draws();
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].view.m[3][0], 20.0f);
    EXPECT_EQ(draws[1].call, "DrawPrimitiveUP");
    EXPECT_EQ(draws[1].type, PrimitiveType::LineList);
    EXPECT_EQ(draws[1].primitiveCount, 2);
    EXPECT_TRUE(MatrixIsIdentity(draws[1].world));
    SceneVertex first;
    std::memcpy(static_cast<void*>(&first), draws[1].userVertices.data(), sizeof first);
    EXPECT_EQ(first.position, Vec3(1, 2, 3));
    EXPECT_EQ(first.diffuse, 0xFFFF0000u);
    EXPECT_EQ(draws[2].view.m[3][0], 30.0f);
    EXPECT_EQ(m_render->GetDebugVertexCount(), 0u);
    // The debug lines took the stream: the next batch sets its own again.
    EXPECT_EQ(Device()->CallsStartingWith("SetStreamSource").size(), 2u);

    // A second camera layer before 20: the lines are not drawn but wait,
    // and the first frame that draws them empties the queue.
    m_render->SetLayerCamera(19, TaggedCamera(19));
    m_block->AddRenderObject(Part(Material(20, "a.fx", "t1.tga")));
    m_render->AddDebugLine(0xFFFF0000u, Vec3(1, 2, 3), Vec3(4, 5, 6));
    Frame();
    EXPECT_TRUE(DrawsOf("DrawPrimitiveUP").empty());
    EXPECT_EQ(m_render->GetDebugVertexCount(), 2u);

    // Queued without end they would grow without end: the newest beyond the
    // queue's room are dropped with one report.
    LogCapture log;
    for (std::size_t i = 0; i < CPRender::kMaxDebugLines + 10; ++i)
        m_render->AddDebugLine(0xFF0000FFu, Vec3(0, 0, 0), Vec3(1, 1, 1));
    EXPECT_EQ(m_render->GetDebugVertexCount(), 2 * CPRender::kMaxDebugLines);
    EXPECT_EQ(log.Reports().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("debug lines")) << log.Text();

    m_render->ReleaseLayer(19);
    m_block->AddRenderObject(Part(Material(20, "a.fx", "t1.tga")));
    Frame();
    const std::vector<HeadlessDraw> lines = DrawsOf("DrawPrimitiveUP");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].primitiveCount, static_cast<int>(CPRender::kMaxDebugLines));
    SceneVertex oldest;
    std::memcpy(static_cast<void*>(&oldest), lines[0].userVertices.data(), sizeof oldest);
    EXPECT_EQ(oldest.position, Vec3(1, 2, 3)) << "the line that waited is drawn first";
    EXPECT_EQ(m_render->GetDebugVertexCount(), 0u);
}

TEST_F(FrameTest, SkyTransformsAreSetWhileALevelIsCurrentWithOrWithoutASky)
{
    CPRender::SetSkyFactory([] { return std::make_unique<LightingSky>(); });
    CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
    camera->eye = Vec3(1, 2, 3);
    camera->target = Vec3(11, 2, 3);
    camera->up = Vec3(0, 0, 1);
    camera->viewDirty = true;
    camera->Update(640, 480);
    g_currentCamera = camera.Get();
    // A layer without a camera draws with the transforms left before it:
    // the sky's, when the frame set them.
    struct Case {
        const char* what;
        bool level;
        bool sky;
        bool skyTransforms;
        int renders;
    } cases[] = {
        {"a level without a sky", true, false, true, 0},
        {"a level with its sky", true, true, true, 1},
        {"a sky without a level", false, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPRender::SetLevelCurrent(c.level);
        if (c.sky)
            m_render->CreateSky(1);
        else
            m_render->DeleteSky();
        LightingSky::renders = 0;
        m_block->AddRenderObject(Part(Material(17, "a.fx", "t1.tga")));
        Frame();
        const std::vector<HeadlessDraw> draws = DrawsOf("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].view == m_render->GetSkyView(), c.skyTransforms);
        EXPECT_EQ(draws[0].projection == m_render->GetSkyProjection(), c.skyTransforms);
        EXPECT_EQ(LightingSky::renders, c.renders);
    }
    m_render->DeleteSky();
}

TEST_F(FrameTest, LostFrameDrawsNothingAndTheNextFrameDrawsEachBatchOnce)
{
    CPRefPtr<CPMaterial> material = Material(20, "a.fx", "t1.tga");
    m_block->AddRenderObject(Part(material));
    m_render->AddDebugLine(0xFFFFFFFFu, Vec3(0, 0, 0), Vec3(1, 0, 0));
    FakeRenderNode lamp(RENDER_KIND_LIGHT);
    lamp.light = new CPLight;
    m_block->AddObject(&lamp);
    ASSERT_EQ(m_render->GetLightCount(), 1);

    Device()->LoseDevice();
    const int presents = Device()->PresentCount();
    Frame();
    EXPECT_EQ(Device()->PresentCount(), presents);
    EXPECT_TRUE(Device()->Draws().empty());
    EXPECT_TRUE(m_block->FrameBlocks().empty());
    EXPECT_EQ(m_render->GetLightCount(), 0);
    EXPECT_EQ(m_render->GetDebugVertexCount(), 2u) << "lines wait for a frame that draws them";
    // The cleared batch is not left queued for the next frame to meet twice.
    EXPECT_TRUE(material->GetQueue().empty());

    Device()->AllowReset();
    m_render->ResetDevice();
    // The level stops meanwhile: its batches go.
    m_block->ReleaseBlocks();
    CollectGarbage();
    m_block->AddRenderObject(Part(material));
    Frame();
    EXPECT_EQ(Device()->PresentCount(), presents + 1);
    ASSERT_EQ(DrawsOf("DrawIndexedPrimitive").size(), 1u);
    EXPECT_EQ(DrawsOf("DrawIndexedPrimitive")[0].primitiveCount, 1);
}

TEST_F(FrameTest, LightsReachTheDeviceAndTheLastDirectionalFeedsTheSharedParameters)
{
    CPRender::SetSkyFactory([] { return std::make_unique<LightingSky>(); });
    m_render->CreateSky(1);
    CPRender::SetLevelCurrent(true);
    CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
    camera->eye = Vec3(1, 2, 3);
    camera->target = Vec3(1, 12, 3);
    camera->up = Vec3(0, 0, 1);
    camera->viewDirty = true;
    camera->Update(640, 480);
    g_currentCamera = camera.Get();
    CPRefPtr<CPMaterial> pooled = Material(20, "pool.fx,shared", "t1.tga");
    CPEffectManager* effects = m_library->GetEffectManager();
    IEffect* shared = effects->GetSharedEffect();
    ASSERT_NE(shared, nullptr);
    m_render->SetAmbient(0, 0.1f, 0.2f, 0.3f);

    // 31 lights of a frame: two directional among points, the last light dropped.
    std::vector<CPRefPtr<CPLight>> lights;
    std::vector<FakeRenderNode> lamps(31, FakeRenderNode(RENDER_KIND_LIGHT));
    for (int i = 0; i < 31; ++i) {
        lights.push_back(new CPLight);
        Light& record = lights.back()->Record();
        record.type = i == 3 || i == 7 ? LightType::Directional : LightType::Point;
        record.direction = Vec3(0, 0, static_cast<float>(-i));
        record.diffuse = ColorValue(0.5f, 0.25f, static_cast<float>(i) / 10, 1);
        lamps[static_cast<std::size_t>(i)].light = lights.back();
        m_block->AddObjectTree(&lamps[static_cast<std::size_t>(i)]);
    }
    EXPECT_EQ(m_render->GetLightCount(), 30);
    Frame();
    EXPECT_EQ(LightingSky::renders > 0, true);
    const std::vector<std::string> set = Device()->CallsStartingWith("SetLight ");
    ASSERT_EQ(set.size(), 30u);
    EXPECT_EQ(set.back().rfind("SetLight 29 ", 0), 0u);
    for (int i = 0; i < 30; ++i)
        EXPECT_TRUE(Device()->IsLightEnabled(i));
    EXPECT_EQ(m_render->GetShaderLight().direction, Vec3(0, 0, -7));

    // The lights of this frame feed the next frame's shared parameters.
    Frame();
    Vec4 value;
    ASSERT_EQ(shared->GetVector(effects->GetSharedHandle(CPEffectManager::LIGHT), value), S_OK);
    EXPECT_EQ(value, Vec4(0, 0, -7, 1));
    ASSERT_EQ(shared->GetVector(effects->GetSharedHandle(CPEffectManager::LIGHT_COLOR), value), S_OK);
    EXPECT_EQ(value, Vec4(1.0f, 0.5f, 1.4f, 2.0f));
    ASSERT_EQ(shared->GetVector(effects->GetSharedHandle(CPEffectManager::AMBIENT), value), S_OK);
    EXPECT_EQ(value, Vec4(0.2f, 0.4f, 0.6f, 2.0f));
    ASSERT_EQ(shared->GetVector(effects->GetSharedHandle(CPEffectManager::CAMERA_POSITION), value), S_OK);
    EXPECT_EQ(value, Vec4(1, 2, 3, 1));
    Matrix4 viewInverse;
    ASSERT_EQ(shared->GetMatrix(effects->GetSharedHandle(CPEffectManager::VIEW_INVERSE), viewInverse), S_OK);
    EXPECT_EQ(viewInverse, camera->inverseView);
    // No light queued this frame: every slot is switched off.
    EXPECT_FALSE(Device()->IsLightEnabled(0));
    m_render->DeleteSky();
}

TEST_F(FrameTest, StaticPartsStopDrawingOnceTheirCachedBuffersAreReleased)
{
    CPRefPtr<CPMaterial> material = Material(20, "a.fx", "t1.tga");
    CPRenderObject* part = Part(material);
    part->SetStatic(true);
    part->SetMeshBuffers(
        "crate", m_render->GetMeshBuffers("crate", part->GetVertices().data(), part->GetIndices().data(), 3, 3));
    ASSERT_NE(part->GetMeshBuffers(), nullptr);
    m_block->AddRenderObject(part);
    Frame();
    ASSERT_EQ(DrawsOf("DrawIndexedPrimitive").size(), 1u);

    // The level stops: the records and their buffers go, the part stays.
    m_render->ReleaseMeshBuffers();
    EXPECT_EQ(part->GetMeshBuffers(), nullptr);
    m_block->AddRenderObject(part);
    Frame();
    EXPECT_TRUE(DrawsOf("DrawIndexedPrimitive").empty());

    // A record made again under the name is the part's once it is given it.
    part->SetMeshBuffers(
        "crate", m_render->GetMeshBuffers("crate", part->GetVertices().data(), part->GetIndices().data(), 3, 3));
    m_block->AddRenderObject(part);
    Frame();
    EXPECT_EQ(DrawsOf("DrawIndexedPrimitive").size(), 1u);
}

TEST_F(FrameTest, ABatchLargerThanAPairIsDrawnFromEachPairItWentOnIn)
{
    // Two parts of 40,000 vertices with one material: the second goes on in
    // the next pair, and both ranges are drawn.
    const CPRefPtr<CPMaterial> material = Material(20, "a.fx", "t1.tga");
    for (int i = 0; i < 2; ++i) {
        CPRefPtr<CPRenderObject> part = new CPRenderObject;
        part->GetVertices().resize(40000);
        part->GetWorldVertices() = part->GetVertices();
        for (std::uint16_t index = 0; index < 39999; ++index)
            part->GetIndices().push_back(index);
        part->SetMaterial(material);
        m_parts.push_back(part);
        m_block->AddRenderObject(part.Get());
    }
    LogCapture log;
    Frame();
    const std::vector<HeadlessDraw> draws = DrawsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_NE(draws[0].vertexBuffer, draws[1].vertexBuffer);
    for (const HeadlessDraw& draw : draws) {
        EXPECT_EQ(draw.minIndex, 0);
        EXPECT_EQ(draw.numVertices, 40000);
        EXPECT_EQ(draw.primitiveCount, 13333);
    }
    EXPECT_FALSE(log.Contains("did not fit")) << log.Text();
}

// A square of ground at height 0, `half` across from its centre at the
// origin, in two triangles, and the candidate list naming them.
struct SquareGround {
    SquareGround(float half, std::vector<std::int32_t> list)
        : corners{Vec4(-half, -half, 0, 0), Vec4(half, -half, 0, 0), Vec4(half, half, 0, 0), Vec4(-half, half, 0, 0)},
          candidates(std::move(list))
    {
        const std::int32_t indices[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int t = 0; t < 2; ++t)
            for (int k = 0; k < 3; ++k)
                triangles[t].indices[k] = indices[t][k];
    }
    ShadowTerrain Terrain() const
    {
        return {corners, 4, triangles, 2, candidates.data(), static_cast<std::int32_t>(candidates.size())};
    }

    Vec4 corners[4];
    PhysicsTerrainTriangle triangles[2];
    std::vector<std::int32_t> candidates;
};

TEST_F(FrameTest, AShadowDecalBuiltUnderAVehicleReachesTheFrame)
{
    // Two ground triangles under a box of half size 1: both are copied.
    const SquareGround ground(3, {1, 0, 1});
    const ShadowTerrain terrain = ground.Terrain();

    CPRefPtr<CPRenderObject> decal = new CPRenderObject;
    decal->SetMaterial(Material(20, "a.fx", "t1.tga"));
    m_parts.push_back(decal);
    CPRender::BuildShadowDecal(decal.Get(), Vec3(1, 1, 1), MatrixTranslation(0.5f, 0, 1), terrain);
    m_block->AddRenderObject(decal.Get());
    Frame();
    const std::vector<HeadlessDraw> draws = DrawsOf("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveCount, 2);
    EXPECT_EQ(draws[0].numVertices, 6);
    // Its material shows more than a clamped texture with a clear rim.
    EXPECT_FALSE(draws[0].scissored);
}

// A 4 x 4 texture whose border texels are fully transparent, or not.
std::string RimmedTga(bool clearRim)
{
    std::string bytes = MakeTga(4, 4, 0xFF000000u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            if (clearRim && (x == 0 || y == 0 || x == 3 || y == 3))
                bytes[18 + (y * 4 + x) * 4 + 3] = 0;
    return bytes;
}

// A decal drawn as the vehicle's shadow is (alpha from a clamped texture,
// blended by it, no depth written) shows nothing beyond its footprint when
// the texture's rim is clear: its draw is kept to the footprint on screen.
// Any state that could show more draws it everywhere.
TEST_F(FrameTest, ADecalWhosePassShowsOnlyItsClearRimmedTextureIsDrawnOverItsFootprintAlone)
{
    const std::string decalStates =
        "Lighting = false; ZWriteEnable = false; AlphaBlendEnable = true; SrcBlend = SrcAlpha; "
        "DestBlend = InvSrcAlpha; Texture[0] = <tex0>; AddressU[0] = Clamp; AddressV[0] = Clamp; "
        "MipFilter[0] = None; ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; "
        "AlphaArg1[0] = Texture;";
    Write("Data/Effects/decal.fx", MakeEffect("texture tex0;", decalStates));
    Write("Data/Effects/decal_wrapped.fx", MakeEffect("texture tex0;", decalStates + " AddressV[0] = Wrap;"));
    Write("Data/Effects/decal_depth.fx", MakeEffect("texture tex0;", decalStates + " ZWriteEnable = true;"));
    Write("Data/Effects/decal_added.fx", MakeEffect("texture tex0;", decalStates + " DestBlend = One;"));
    Write("Data/Textures/rim.tga", RimmedTga(true));
    Write("Data/Textures/solid.tga", RimmedTga(false));
    // A ground of two triangles, far larger than the footprint.
    const SquareGround ground(0.9f, {0, 1});
    const ShadowTerrain terrain = ground.Terrain();

    const struct {
        const char* effect;
        const char* texture;
        bool scissored;
    } cases[] = {
        {"decal.fx", "rim.tga", true},          {"decal.fx", "solid.tga", false},
        {"decal_wrapped.fx", "rim.tga", false}, {"decal_depth.fx", "rim.tga", false},
        {"decal_added.fx", "rim.tga", false},
    };
    // Looking down on the ground from above and behind.
    CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
    camera->eye = Vec3(0, -2, 2);
    camera->target = Vec3(0, 0, 0);
    camera->up = Vec3(0, 0, 1);
    camera->viewDirty = camera->projectionDirty = true;
    m_render->SetLayerCamera(16, camera);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " with " + c.texture);
        CPRefPtr<CPRenderObject> decal = new CPRenderObject;
        decal->SetMaterial(Material(16, c.effect, c.texture));
        m_parts.push_back(decal);
        // A footprint of 0.2 x 0.4 around (0.2, 0.1).
        CPRender::BuildShadowDecal(decal.Get(), Vec3(0.0f, 0.1f, 0), MatrixTranslation(0.2f, 0.1f, 0), terrain);
        m_block->AddRenderObject(decal.Get());
        Frame();
        const std::vector<HeadlessDraw> draws = DrawsOf("DrawIndexedPrimitive");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].primitiveCount, 2) << "whole triangles are still drawn";
        EXPECT_EQ(draws[0].scissored, c.scissored);
        if (!draws[0].scissored)
            continue;
        // The footprint, x 0.1..0.3 and y -0.1..0.3 on the ground, lies
        // inside the rectangle; the far corners of the copied ground do not.
        GraphicsPtr<ISurface> target;
        SurfaceDesc desc;
        ASSERT_EQ(m_render->GetDevice()->GetRenderTarget(0, target), S_OK);
        target->GetDesc(desc);
        const Matrix4 toClip = draws[0].world * draws[0].view * draws[0].projection;
        const Platform::Rect& r = draws[0].scissor;
        const auto inside = [&](float x, float y) {
            const Vec4 clip = Vec3Transform(Vec3(x, y, 0.03f), toClip);
            const float px = (clip.x / clip.w + 1) * 0.5f * static_cast<float>(desc.width);
            const float py = (1 - clip.y / clip.w) * 0.5f * static_cast<float>(desc.height);
            return px >= static_cast<float>(r.left) && px < static_cast<float>(r.right) &&
                   py >= static_cast<float>(r.top) && py < static_cast<float>(r.bottom);
        };
        for (const Vec2& point :
             {Vec2(0.1f, -0.1f), Vec2(0.3f, -0.1f), Vec2(0.1f, 0.3f), Vec2(0.3f, 0.3f), Vec2(0.2f, 0.1f)})
            EXPECT_TRUE(inside(point.x, point.y)) << point.x << ", " << point.y;
        EXPECT_FALSE(inside(-0.9f, 0.9f));
        EXPECT_FALSE(inside(0.9f, -0.9f));
        EXPECT_LT((r.right - r.left) * (r.bottom - r.top), desc.width * desc.height / 4);
        m_block->ClearFrame();
    }
}
