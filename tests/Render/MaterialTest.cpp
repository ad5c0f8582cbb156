/*
 * Exercises the render library's material cache, the effect manager's fallbacks and shared pool,
 * texture binding and per-frame queues against a headless device. The fixture writes every effect
 * and texture the tests ask for into the data folder, limits the adapter to two blend stages and
 * starts the renderer. Each test then requests objects from m_library or its effect manager and
 * checks which requests come back as the same pointer. Materials, effects and texture blocks are
 * compared by pointer, so equality means the cache handed out one shared object.
 */
#include "RenderFixture.h"

#include "Core/PKernel.h"
#include "Render/IPRenderObject.h"
#include "Render/PEffect.h"
#include "Render/PRenderBlock.h"

using namespace Platform;

namespace {

// pool.fx declares all of these so that the first pooled effect can resolve a handle for each
// shared parameter; pool2.fx declares only g_vAmbient and relies on the pool for the value.
const char* const kSharedDeclarations = "shared float4x4 g_mViewInv;\n"
                                        "shared float4 g_vLight;\n"
                                        "shared float4 g_vLightColor;\n"
                                        "shared float4x4 g_mWorldViewProjection;\n"
                                        "shared float4x4 g_mWorldView;\n"
                                        "shared float4 g_vAmbient;\n"
                                        "shared float4 g_vCameraPos;\n";

// Smallest render object that makes a block non-empty: it reports three vertices and three indices
// but writes nothing and has no material, so only its counts matter to the queue test.
class CountedObject : public IPRenderObject {
public:
    int GetSize() const override { return 16; }
    std::string GetClassName() const override { return "CountedObject"; }
    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    std::int32_t GetVertexCount() override { return 3; }
    std::int32_t GetIndexCount() override { return 3; }
    void Fill(SceneVertex*, std::uint16_t*, std::uint16_t, int) override {}
    void CopyIndices(std::uint16_t*, int, int&, int&) override {}
    CPRefPtr<CPMaterial> GetMaterial() override { return nullptr; }
};

} // namespace

class MaterialTest : public RenderTest {
protected:
    void SetUp() override
    {
        // simple.fx and error.fx are the names the manager falls back to when a request is missing
        // or fails, as EffectsFallBackToSimpleOrError shows.
        Write("Data/Effects/simple.fx", MakeEffect("// plain"));
        Write("Data/Effects/error.fx", MakeEffect("float4 errorColor = {1, 0, 1, 1};"));
        Write("Data/Effects/good.fx", MakeEffect("texture tex0;\ntexture tex2;\nfloat time;"));
        Write("Data/Effects/two.fx", MakeEffect("texture tex0;\ntexture tex1;"));
        // The empty value after "Lighting =" makes this file fail to compile, so requests for it
        // end at error.fx.
        Write("Data/Effects/broken.fx", "technique T { pass P0 { Lighting = ; } }");
        // Uses more texture stages than the adapter of these tests offers.
        Write("Data/Effects/notech.fx", MakeEffect("", "ColorOp[3] = Modulate;"));
        Write("Data/Effects/pool.fx", MakeEffect(kSharedDeclarations));
        Write("Data/Effects/pool2.fx", MakeEffect("shared float4 g_vAmbient;"));
        Write("Data/Textures/a.tga", MakeTga(2, 2, 0xFF0000FFu));
        Write("Data/Textures/b.tga", MakeTga(2, 2, 0xFF00FF00u));
        HeadlessGraphicsSystem::Settings settings;
        // With two blend stages only stages 0 and 1 exist, so the ColorOp[3] written into
        // notech.fx leaves that effect without a usable technique.
        settings.caps.maxTextureBlendStages = 2;
        UseAdapter(settings);
        ASSERT_TRUE(StartRenderer());
    }

    CPEffectManager* Effects() const { return m_library->GetEffectManager(); }
};

// A material is shared only when layer, effect name and ordered texture list all match; its effect
// and texture block are cached separately, so materials that differ in one key can still share the
// other parts.
TEST_F(MaterialTest, SameLayerEffectAndTexturesShareOneMaterial)
{
    CPRefPtr<CPMaterial> rock = m_library->GetMaterial(20, "good.fx", {"a.tga", "b.tga"});
    EXPECT_EQ(m_library->GetMaterial(20, "good.fx", {"a.tga", "b.tga"}), rock);
    EXPECT_EQ(rock->GetLayer(), 20);
    EXPECT_EQ(rock->GetClassName(), "CPMaterial - good.fx");

    // Only the layer differs, so a new material is built around the same effect and the same
    // texture block.
    CPRefPtr<CPMaterial> otherLayer = m_library->GetMaterial(21, "good.fx", {"a.tga", "b.tga"});
    EXPECT_NE(otherLayer, rock);
    EXPECT_EQ(otherLayer->GetEffect(), rock->GetEffect());
    EXPECT_EQ(otherLayer->GetTextureBlock(), rock->GetTextureBlock());

    // Reversed texture order counts as a different texture block, and so as a different material.
    CPRefPtr<CPMaterial> reversed = m_library->GetMaterial(20, "good.fx", {"b.tga", "a.tga"});
    EXPECT_NE(reversed, rock);
    EXPECT_NE(reversed->GetTextureBlock(), rock->GetTextureBlock());
    // Another effect with the same texture list reuses the existing texture block.
    CPRefPtr<CPMaterial> otherEffect = m_library->GetMaterial(20, "two.fx", {"a.tga", "b.tga"});
    EXPECT_NE(otherEffect, rock);
    EXPECT_EQ(otherEffect->GetTextureBlock(), rock->GetTextureBlock());

    // A material that goes leaves the library; the next request builds anew.
    const std::size_t count = m_library->MaterialCount();
    // otherLayer is the test's only reference, so releasing it and collecting garbage lowers the
    // count by exactly one.
    otherLayer.Reset();
    CollectGarbage();
    EXPECT_EQ(m_library->MaterialCount(), count - 1);
}

TEST_F(MaterialTest, EffectsFallBackToSimpleOrError)
{
    struct Case {
        const char* request;
        const char* expectedName;
        bool simple;
        bool reported;
    };
    // good.fx loads as itself; a missing file gets a simple substitute that keeps the requested
    // name, with or without ",shared", and logs nothing; broken.fx fails to compile and notech.fx
    // has no technique on this adapter, so both become error.fx and log a DXError.
    const std::vector<Case> cases = {
        {"good.fx", "good.fx", false, false},
        {"missing.fx", "missing.fx", true, false},
        {"missing.fx,shared", "missing.fx,shared", true, false},
        {"broken.fx", "error.fx", false, true},
        {"notech.fx", "error.fx", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        LogCapture log;
        CPRefPtr<CPEffect> effect = Effects()->GetEffect(c.request);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->GetName(), c.expectedName);
        EXPECT_EQ(effect->IsSimpleSubstitute(), c.simple);
        // Not even the ",shared" request for a missing file joins the pool; its substitute is a
        // plain effect.
        EXPECT_FALSE(effect->IsPooled());
        EXPECT_NE(effect->GetEffect(), nullptr);
        // Only real failures are reported; a missing file falls back without a log line.
        EXPECT_EQ(log.Contains("DXError if Render\\PEffect"), c.reported);
        // Later requests get the same object, the substitute included.
        EXPECT_EQ(Effects()->GetEffect(c.request), effect);
    }
}

TEST_F(MaterialTest, SharedEffectsJoinThePoolAndTheFirstOneCarriesTheParameters)
{
    // Without the ",shared" suffix pool.fx loads as a plain effect, and no shared carrier exists
    // yet.
    CPRefPtr<CPEffect> plain = Effects()->GetEffect("pool.fx");
    EXPECT_FALSE(plain->IsPooled());
    EXPECT_EQ(Effects()->GetSharedEffect(), nullptr);

    // The same file with ",shared" is a separate cache entry, so this is a new effect and not the
    // plain one.
    CPRefPtr<CPEffect> first = Effects()->GetEffect("pool.fx,shared");
    CPRefPtr<CPEffect> second = Effects()->GetEffect("pool2.fx,shared");
    EXPECT_NE(first, plain);
    EXPECT_TRUE(first->IsPooled());
    EXPECT_TRUE(second->IsPooled());
    // The first pooled effect's underlying IEffect is the carrier that the manager hands out.
    ASSERT_EQ(Effects()->GetSharedEffect(), first->GetEffect());
    // Each shared parameter is looked up on the carrier by index, from 0 up to
    // SHARED_PARAMETER_COUNT - 1.
    for (int i = 0; i < CPEffectManager::SHARED_PARAMETER_COUNT; ++i)
        EXPECT_NE(Effects()->GetSharedHandle(static_cast<CPEffectManager::SharedParameter>(i)), nullptr) << i;

    // What the frame sets once on the carrier reaches every pooled effect,
    // even after the carrier's own materials are gone.
    first.Reset();
    // The carrier outlives the release of first: the manager still returns a non-null carrier
    // after the effect that made it is collected.
    CollectGarbage();
    IEffect* carrier = Effects()->GetSharedEffect();
    ASSERT_NE(carrier, nullptr);
    EXPECT_EQ(carrier->SetVector(Effects()->GetSharedHandle(CPEffectManager::AMBIENT), Vec4(0.25f, 0.5f, 1, 1)), S_OK);
    Vec4 seen;
    IEffect* other = second->GetEffect();
    // second reads by name the value set once through the carrier's AMBIENT handle, so pooled
    // effects share g_vAmbient.
    EXPECT_EQ(other->GetVector(other->GetParameterByName(nullptr, "g_vAmbient"), seen), S_OK);
    EXPECT_EQ(seen, Vec4(0.25f, 0.5f, 1, 1));
    Vec4 unshared;
    // plain loaded pool.fx outside the pool, so its g_vAmbient keeps its zero value.
    plain->GetEffect()->GetVector(plain->GetEffect()->GetParameterByName(nullptr, "g_vAmbient"), unshared);
    EXPECT_EQ(unshared, Vec4(0, 0, 0, 0));
}

TEST_F(MaterialTest, TextureHandlesStopAtTheFirstGapAndBindInOrder)
{
    // good.fx declares tex0 and tex2 but no tex1, so handle collection stops after tex0 and keeps
    // one; its "float time" yields the time handle.
    CPRefPtr<CPEffect> good = Effects()->GetEffect("good.fx");
    EXPECT_EQ(good->GetTextureHandles().size(), 1u);
    EXPECT_NE(good->GetTimeHandle(), nullptr);

    // Written after the renderer started, so the texture manager must load it on request.
    Write("Data/Textures/sky.tga", MakeTga(4, 4, 0xFF3060A0u));
    CPRefPtr<CPEffect> two = Effects()->GetEffect("two.fx");
    ASSERT_EQ(two->GetTextureHandles().size(), 2u);
    // The ",cube" suffix asks for a cube texture; the block holds one texture while two.fx has two
    // handles.
    CPRefPtr<CPTextureBlock> block = m_library->GetTextureManager()->CreateTextureBlock({"sky.tga,cube"});
    two->BindTextures(block.Get());
    GraphicsPtr<IBaseTexture> bound;
    two->GetEffect()->GetTexture(two->GetTextureHandles()[0], bound);
    EXPECT_EQ(bound.Get(), block->GetTexture(0)->GetCubeTexture());
    two->GetEffect()->GetTexture(two->GetTextureHandles()[1], bound);
    // The second handle has no texture in the block to take, so it reads back null.
    EXPECT_EQ(bound.Get(), nullptr);
}

// A reset driven by the renderer leaves the effect usable; OnLostDevice and OnResetDevice then
// switch its lost state directly.
TEST_F(MaterialTest, EffectsFollowDeviceLossAndReset)
{
    CPRefPtr<CPEffect> good = Effects()->GetEffect("good.fx");
    Device()->LoseDevice();
    Device()->AllowReset();
    m_render->ResetDevice();
    EXPECT_FALSE(good->GetEffect()->IsLost());
    good->OnLostDevice();
    EXPECT_TRUE(good->GetEffect()->IsLost());
    good->OnResetDevice();
    EXPECT_FALSE(good->GetEffect()->IsLost());
}

// An empty block is neither queued nor registers the material; non-empty blocks queue in call
// order and register the material once.
TEST_F(MaterialTest, BatchesQueueTheirMaterialOnceAndTheLoopEndEmptiesQueues)
{
    CPRefPtr<CPMaterial> material = m_library->GetMaterial(20, "good.fx", {"a.tga"});
    // Never gets an object, so it counts as empty.
    CPRefPtr<CPIVBlock> empty = new CPIVBlock(nullptr);
    material->QueueBlock(empty.Get());
    EXPECT_TRUE(material->GetQueue().empty());
    EXPECT_FALSE(material->IsRegistered());

    CPRefPtr<CPIVBlock> first = new CPIVBlock(nullptr);
    CPRefPtr<CPIVBlock> second = new CPIVBlock(nullptr);
    // CountedObject's three vertices make each block non-empty.
    first->AddObject(new CountedObject);
    second->AddObject(new CountedObject);
    material->QueueBlock(first.Get());
    material->QueueBlock(second.Get());
    EXPECT_EQ(material->GetQueue(), (std::vector<CPIVBlock*>{first.Get(), second.Get()}));
    EXPECT_TRUE(material->IsRegistered());
    // Entered once in the renderer's buckets of its layer.
    const CPRenderLayer* layer = m_render->GetLayer(20);
    ASSERT_NE(layer, nullptr);
    // Two queued blocks still add only one reference to layer 20.
    EXPECT_EQ(layer->references, 1);
    ASSERT_EQ(layer->effects.size(), 1u);
    ASSERT_EQ(layer->effects[0].textures.size(), 1u);
    // The material sits in its layer's bucket for its effect, then under its texture block.
    EXPECT_EQ(layer->effects[0].textures[0].material, material);

    // The kernel's loop ends with no task; its after-loop work empties every queue.
    CPKernel kernel;
    kernel.Execute();
    EXPECT_TRUE(material->GetQueue().empty());
}
