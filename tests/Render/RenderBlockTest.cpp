#include "RenderFixture.h"

#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/FakeRenderNode.h"

#include <algorithm>

using namespace Platform;

namespace {

CPRefPtr<CPRenderObject> Mesh(const CPRefPtr<CPMaterial>& material, int triangles = 1)
{
    CPRefPtr<CPRenderObject> mesh = new CPRenderObject;
    mesh->GetVertices().resize(static_cast<std::size_t>(3 * triangles));
    mesh->GetWorldVertices() = mesh->GetVertices();
    for (int i = 0; i < 3 * triangles; ++i)
        mesh->GetIndices().push_back(static_cast<std::uint16_t>(i));
    mesh->SetMaterial(material);
    return mesh;
}

} // namespace

class RenderBlockTest : public RenderTest {
protected:
    void SetUp() override
    {
        Write("Data/Effects/simple.fx", MakeEffect("// plain"));
        ASSERT_TRUE(StartRenderer());
        m_material = m_library->GetMaterial(20, "simple.fx", {});
        m_block = m_render->GetRenderBlock();
    }
    void TearDown() override
    {
        m_block->ClearFrame();
        m_block.Reset();
        m_material.Reset();
    }

    // The render objects filed this frame, in order.
    std::vector<IPRenderObject*> Filed() const
    {
        std::vector<IPRenderObject*> result;
        for (const auto& batch : m_block->FrameBlocks())
            for (const auto& object : batch->objects)
                result.push_back(object.Get());
        return result;
    }

    CPRefPtr<CPMaterial> m_material;
    CPRefPtr<CPRenderBlock> m_block;
};

TEST_F(RenderBlockTest, TreesAreFiledByKindThroughVisibleObjectsOnly)
{
    // root (grouping)
    //   mesh
    //   hidden mesh -> visible mesh under it
    //   particle holder -> sprite-kind child
    //   light
    //   mesh without its render object
    //   mesh with a second level of detail (not visited)
    FakeRenderNode root, mesh(RENDER_KIND_MESH), hidden(RENDER_KIND_MESH), underHidden(RENDER_KIND_MESH);
    FakeRenderNode holder(RENDER_KIND_PARTICLES), sprite(RENDER_KIND_SPRITE), lamp(RENDER_KIND_LIGHT);
    FakeRenderNode bare(RENDER_KIND_MESH), detailed(RENDER_KIND_MESH), lod(RENDER_KIND_MESH);
    for (FakeRenderNode* node : {&mesh, &hidden, &underHidden, &sprite, &detailed, &lod})
        node->renderObject = Mesh(m_material);
    hidden.visible = false;
    lamp.light = new CPLight;
    detailed.lods = {&detailed, &lod};
    root.Attach(mesh);
    root.Attach(hidden);
    hidden.Attach(underHidden);
    root.Attach(holder);
    holder.Attach(sprite);
    root.Attach(lamp);
    root.Attach(bare);
    root.Attach(detailed);

    m_block->AddObjectTree(&root);
    EXPECT_EQ(Filed(), (std::vector<IPRenderObject*>{mesh.renderObject.Get(), sprite.renderObject.Get(),
                                                     detailed.renderObject.Get()}));
    EXPECT_EQ(m_render->GetLightCount(), 1);
    m_block->ClearFrame();

    // A static block takes static objects only, and skips a moving
    // object's static children with it.
    CPRefPtr<CPRenderBlock> staticBlock = new CPRenderBlock;
    ASSERT_TRUE(staticBlock->CreateBuffers(true, 2, 64, 64));
    FakeRenderNode moving(RENDER_KIND_MESH), staticChild(RENDER_KIND_MESH), staticRoot(RENDER_KIND_MESH);
    for (FakeRenderNode* node : {&moving, &staticChild, &staticRoot})
        node->renderObject = Mesh(m_material);
    staticRoot.isStatic = true;
    staticChild.isStatic = true;
    moving.Attach(staticChild);
    staticBlock->AddObjectTree(&moving);
    EXPECT_TRUE(staticBlock->FrameBlocks().empty());
    staticBlock->AddObjectTree(&staticRoot);
    ASSERT_EQ(staticBlock->FrameBlocks().size(), 1u);
    EXPECT_EQ(staticBlock->FrameBlocks()[0]->objects.size(), 1u);
    staticBlock->ClearFrame();
}

TEST_F(RenderBlockTest, MaterialsKeepOneBatchAcrossFrames)
{
    CPRefPtr<CPMaterial> other = m_library->GetMaterial(21, "simple.fx", {});
    CPRefPtr<CPRenderObject> a = Mesh(m_material, 2);
    CPRefPtr<CPRenderObject> b = Mesh(m_material, 1);
    CPRefPtr<CPRenderObject> fixed = Mesh(m_material, 5);
    fixed->SetStatic(true);
    CPRefPtr<CPRenderObject> c = Mesh(other);
    CPRefPtr<CPRenderObject> none = Mesh(nullptr);
    for (const auto& object : {a, b, fixed, c, none})
        m_block->AddRenderObject(object);

    // A missing material is a key like any other.
    ASSERT_EQ(m_block->FrameBlocks().size(), 3u);
    CPIVBlock* batch = m_block->FindBlock(m_material.Get());
    ASSERT_EQ(m_block->FrameBlocks()[0].Get(), batch);
    EXPECT_EQ(batch->objects.size(), 3u);
    // The static object draws from its own buffers and adds nothing.
    EXPECT_EQ(batch->vertexCount, 9);
    EXPECT_EQ(batch->indexCount, 9);
    EXPECT_NE(m_block->FindBlock(nullptr), nullptr);

    m_block->PrepareFrame();
    EXPECT_EQ(m_material->GetQueue(), std::vector<CPIVBlock*>{batch});
    m_block->Upload();
    EXPECT_TRUE(batch->filled);
    EXPECT_EQ(batch->staticObjects.size(), 1u);
    m_material->ClearQueue();
    other->ClearQueue();

    m_block->ClearFrame();
    EXPECT_TRUE(m_block->FrameBlocks().empty());
    EXPECT_EQ(m_block->FindBlock(m_material.Get()), batch);
    EXPECT_TRUE(batch->objects.empty());
    EXPECT_EQ(batch->vertexCount, 0);
    EXPECT_FALSE(batch->filled);
    EXPECT_EQ(a->GetRefCount(), 1);

    // The next frame files into the same batch.
    m_block->AddRenderObject(b);
    ASSERT_EQ(m_block->FrameBlocks().size(), 1u);
    EXPECT_EQ(m_block->FrameBlocks()[0].Get(), batch);
    m_block->ClearFrame();

    m_block->ReleaseBlocks();
    EXPECT_EQ(m_block->FindBlock(m_material.Get()), nullptr);
}

TEST_F(RenderBlockTest, BatchesGoOnInTheFramesPairsAndWhatNoneTakesIsDroppedWithOneReport)
{
    // Two pairs of eight vertices: two triangles fit a pair, so three go on
    // in the second pair and a fifth finds no room.
    CPRefPtr<CPRenderBlock> block = new CPRenderBlock;
    ASSERT_TRUE(block->CreateBuffers(false, 2, 8, 64));
    std::vector<CPRefPtr<CPRenderObject>> parts;
    for (int i = 0; i < 5; ++i)
        parts.push_back(Mesh(m_material));
    LogCapture log;
    const auto frame = [&](int count) {
        for (int i = 0; i < count; ++i)
            block->AddRenderObject(parts[static_cast<std::size_t>(i)]);
        block->Upload();
        const CPIVBlock& batch = *block->FrameBlocks().at(0);
        int written = batch.vertexCount;
        for (const CPIVBlock::Range& range : batch.continued)
            written += range.vertexCount;
        block->ClearFrame();
        return written;
    };
    EXPECT_EQ(frame(3), 9);
    EXPECT_TRUE(log.Reports().empty()) << log.Text();
    EXPECT_EQ(frame(5), 12);
    EXPECT_EQ(log.Reports().size(), 1u);
    EXPECT_TRUE(log.Contains("did not fit"));
    // The same overflow next frame is not reported again; after a frame
    // that fits, a new overflow is.
    EXPECT_EQ(frame(5), 12);
    EXPECT_EQ(log.Reports().size(), 1u);
    EXPECT_EQ(frame(3), 9);
    EXPECT_EQ(frame(5), 12);
    EXPECT_EQ(log.Reports().size(), 2u);
}
