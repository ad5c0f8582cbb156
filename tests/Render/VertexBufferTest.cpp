/*
 * Tests CPIVertexBuffer, a ring of vertex and index buffer pairs that is locked one pair at a
 * time, and CPRenderBlock, which files render objects into per-material CPIVBlock batches and
 * uploads them into that ring. FakeRenderObject writes vertices tagged with its id and counts its
 * fills, so a test can tell which objects were written and where. DriftEffect stands in for a
 * vertex effect whose output changes on every pass. The ring tests trace Lock, FillBlock,
 * AddStaticObject and Unlock through capacities, failed locks and creations, and device loss.
 * FrameWritingTest files scene nodes frame after frame and reads back what each upload locked and
 * what each batch draws.
 */
#include "RenderFixture.h"

#include "Render/IPRenderObject.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/FakeRenderNode.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace Platform;

namespace {

// Writes `vertices` vertices tagged with its id in position.x, and a fan of
// indices 0, 1, 2, ... rebased by the base vertex.
class FakeRenderObject : public IPRenderObject {
public:
    // The vertex and index counts are what the ring sizes against; isStatic and buffers decide
    // whether the ring groups the object with other static objects instead of filling it.
    FakeRenderObject(float id, int vertices, int indices, bool isStatic = false, const MeshBuffers* buffers = nullptr)
        : m_id(id), m_vertices(vertices), m_indices(indices), m_static(isStatic), m_buffers(buffers)
    {
    }
    int GetSize() const override { return 16; }
    std::string GetClassName() const override { return "FakeRenderObject"; }
    bool IsStatic() const override { return m_static; }
    void SetStatic(bool isStatic) override { m_static = isStatic; }
    std::int32_t GetVertexCount() override { return m_vertices; }
    std::int32_t GetIndexCount() override { return m_indices; }
    // The block compares this stamp from frame to frame; an unchanged stamp lets it draw from what
    // it wrote before.
    std::uint64_t GetContentStamp() override { return stamp; }
    // Changes the counts but leaves the stamp alone, to test growth under an old stamp.
    void Resize(int vertices, int indices)
    {
        m_vertices = vertices;
        m_indices = indices;
    }
    // Positions are (id, i, 0), and the indices cycle over this object's vertices offset by
    // baseVertex; with 4 vertices, 6 indices and baseVertex 0 they are 0, 1, 2, 3, 0, 1.
    void Fill(SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override
    {
        ++fills;
        lastFlag = flag;
        for (int i = 0; i < m_vertices; ++i)
            vertices[i].position = Vec3(m_id, static_cast<float>(i), 0);
        for (int i = 0; i < m_indices; ++i)
            indices[i] = static_cast<std::uint16_t>(baseVertex + i % m_vertices);
    }
    // Does nothing.
    void CopyIndices(std::uint16_t*, int, int&, int&) override {}
    // With no material, the block files the object under a null material, which FindBlock(nullptr)
    // finds below.
    CPRefPtr<CPMaterial> GetMaterial() override { return nullptr; }
    const MeshBuffers* GetMeshBuffers() const override { return m_buffers; }

    // The tests read this count to tell whether the object was written.
    int fills = 0;
    // Holds the flag of the last Fill, and -1 until the object is filled.
    int lastFlag = -1;
    // Rewritten every frame unless a test gives it a stamp of its own.
    std::uint64_t stamp = kAlwaysRewrite;

private:
    float m_id;
    int m_vertices;
    int m_indices;
    bool m_static;
    const MeshBuffers* m_buffers;
};

// Moves x a further 100 on every pass, as an animated effect would.
class DriftEffect : public IPVertexEffect {
public:
    void Update(float) override {}
    // The offset grows before each copy, so the first pass adds 100, the second 200, and the
    // output never repeats.
    void Apply(SceneVertex* destination, const SceneVertex* source, int count) override
    {
        m_offset += 100;
        for (int i = 0; i < count; ++i) {
            destination[i] = source[i];
            destination[i].position.x += m_offset;
        }
    }
    // The clone starts from the current offset.
    std::unique_ptr<IPVertexEffect> Clone() const override { return std::make_unique<DriftEffect>(*this); }

private:
    float m_offset = 0;
};

} // namespace

class VertexBufferTest : public RenderTest {
protected:
    void SetUp() override { ASSERT_TRUE(StartRenderer()); }

    // The ring is handed to each new batch, so a test must create m_ring before calling this.
    CPRefPtr<CPIVBlock> Batch(std::initializer_list<CPRefPtr<FakeRenderObject>> objects)
    {
        CPRefPtr<CPIVBlock> batch = new CPIVBlock(m_ring);
        for (const auto& object : objects)
            batch->AddObject(object);
        return batch;
    }

    // The indices written into `pair` from `start`, read back after unlocking.
    std::vector<std::uint16_t> Indices(int pair, int start, int count)
    {
        void* data = nullptr;
        IIndexBuffer* buffer = m_ring->GetIndexBuffer(pair);
        // An offset and size of 0 lock the whole buffer for reading.
        EXPECT_EQ(buffer->Lock(0, 0, data, LockFlags::ReadOnly), S_OK);
        auto* indices = static_cast<std::uint16_t*>(data);
        std::vector<std::uint16_t> result(indices + start, indices + start + count);
        buffer->Unlock();
        return result;
    }

    // Each test creates it with its own pair count and capacities.
    CPRefPtr<CPIVertexBuffer> m_ring;
};

TEST_F(VertexBufferTest, RingLocksPairsInTurn)
{
    m_ring = new CPIVertexBuffer(4);
    // The arguments are not static, 16 vertices and 32 indices per pair; a second Create on the
    // same ring fails.
    ASSERT_TRUE(m_ring->Create(false, 16, 32));
    EXPECT_FALSE(m_ring->Create(false, 16, 32));
    // The vertex buffer holds 16 vertices of 48 bytes each, and the index buffer 32 indices of two
    // bytes each.
    EXPECT_EQ(m_ring->GetVertexBuffer(0)->GetLength(), 16 * 48);
    EXPECT_EQ(m_ring->GetIndexBuffer(0)->GetLength(), 32 * 2);
    // A ring that is not static uses dynamic buffers.
    EXPECT_TRUE(m_ring->GetVertexBuffer(0)->GetUsage() & Usage::Dynamic);

    // Unlock fails when nothing is locked.
    EXPECT_FALSE(m_ring->Unlock(true));
    std::vector<int> pairs;
    for (int frame = 0; frame < 5; ++frame) {
        pairs.push_back(m_ring->GetCurrentPair());
        ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
        // A second Lock fails while the ring is already locked.
        EXPECT_FALSE(m_ring->Lock(0, 0, true, -1));
        ASSERT_TRUE(m_ring->Unlock(true));
    }
    // Each lock and unlock moves the ring on by one pair, wrapping after the fourth.
    EXPECT_EQ(pairs, (std::vector<int>{0, 1, 2, 3, 0}));

    CPRefPtr<CPIVertexBuffer> fixed = new CPIVertexBuffer(1);
    ASSERT_TRUE(fixed->Create(true, 0, 0));
    // With zero capacities, a static ring takes 0x10000 vertices and 0x40000 indices, and its
    // buffers are not dynamic.
    EXPECT_EQ(fixed->GetVertexCapacity(), 0x10000);
    EXPECT_EQ(fixed->GetIndexCapacity(), 0x40000);
    EXPECT_FALSE(fixed->GetVertexBuffer(0)->GetUsage() & Usage::Dynamic);
}

TEST_F(VertexBufferTest, BatchesAreRebasedAndMoveWholeToTheNextPair)
{
    m_ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(m_ring->Create(false, 8, 12));
    CPRefPtr<FakeRenderObject> a = new FakeRenderObject(1, 3, 3);
    CPRefPtr<FakeRenderObject> b = new FakeRenderObject(2, 3, 3);
    CPRefPtr<FakeRenderObject> c = new FakeRenderObject(3, 3, 3);
    CPRefPtr<CPIVBlock> first = Batch({a, b});
    CPRefPtr<CPIVBlock> second = Batch({c});

    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    // Worked: a fills vertices 0 to 2 and b fills 3 to 5, with b's indices rebased by 3, so the
    // batch counts 6 of each.
    ASSERT_TRUE(m_ring->FillBlock(*first));
    EXPECT_TRUE(first->filled);
    EXPECT_EQ(first->startVertex, 0);
    EXPECT_EQ(first->vertexCount, 6);
    EXPECT_EQ(first->indexCount, 6);
    EXPECT_EQ(first->deviceVertexBuffer, m_ring->GetVertexBuffer(0));

    // 6 written + 3 would reach the capacity of 8: the batch starts afresh.
    ASSERT_TRUE(m_ring->FillBlock(*second));
    EXPECT_EQ(second->deviceVertexBuffer, m_ring->GetVertexBuffer(1));
    EXPECT_EQ(second->startVertex, 0);
    EXPECT_EQ(second->startIndex, 0);
    ASSERT_TRUE(m_ring->Unlock(true));

    // b's indices show the rebase: 3, 4, 5.
    EXPECT_EQ(Indices(0, 0, 6), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    // c started a new pair, so its indices begin again at 0.
    EXPECT_EQ(Indices(1, 0, 3), (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST_F(VertexBufferTest, BatchGoesOnInTheNextPairAndOnlyAnObjectLargerThanAPairIsLeftOut)
{
    // Three pairs of 8 vertices each; 64 indices means only vertices run out.
    m_ring = new CPIVertexBuffer(3);
    ASSERT_TRUE(m_ring->Create(false, 8, 64));
    CPRefPtr<FakeRenderObject> a = new FakeRenderObject(1, 4, 6);
    CPRefPtr<FakeRenderObject> b = new FakeRenderObject(2, 4, 6);
    CPRefPtr<FakeRenderObject> huge = new FakeRenderObject(9, 8, 12);
    CPRefPtr<FakeRenderObject> c = new FakeRenderObject(3, 1, 3);
    CPRefPtr<CPIVBlock> batch = Batch({a, b, huge, c});

    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    // Worked: a takes 4 vertices of pair 0; b's 4 more would reach 8, so the batch goes on in pair
    // 1; huge needs all 8 and is skipped; c adds 1, so the continued range holds 5 vertices and 6
    // + 3 = 9 indices.
    ASSERT_TRUE(m_ring->FillBlock(*batch));
    // No pair holds the whole batch: it starts where it is and goes on.
    EXPECT_EQ(batch->deviceVertexBuffer, m_ring->GetVertexBuffer(0));
    EXPECT_EQ(batch->startVertex, 0);
    EXPECT_EQ(batch->vertexCount, 4);
    EXPECT_EQ(batch->indexCount, 6);
    ASSERT_EQ(batch->continued.size(), 1u);
    const CPIVBlock::Range& range = batch->continued[0];
    EXPECT_EQ(range.vertexBuffer, m_ring->GetVertexBuffer(1));
    EXPECT_EQ(range.indexBuffer, m_ring->GetIndexBuffer(1));
    EXPECT_EQ(range.startVertex, 0);
    EXPECT_EQ(range.startIndex, 0);
    EXPECT_EQ(range.vertexCount, 5);
    EXPECT_EQ(range.indexCount, 9);
    EXPECT_EQ(a->fills, 1);
    EXPECT_EQ(b->fills, 1);
    EXPECT_EQ(huge->fills, 0) << "8 vertices never fit a pair of 8";
    EXPECT_EQ(c->fills, 1);
    // complete stays false because huge was left out.
    EXPECT_FALSE(batch->complete);
    ASSERT_TRUE(m_ring->Unlock(true));
    // Rebased to the start of the pair they went on in.
    EXPECT_EQ(Indices(1, 0, 9), (std::vector<std::uint16_t>{0, 1, 2, 3, 0, 1, 4, 4, 4}));
}

TEST_F(VertexBufferTest, StaticObjectsAreGroupedByTheirBuffers)
{
    m_ring = new CPIVertexBuffer(1);
    ASSERT_TRUE(m_ring->Create(false, 64, 64));
    MeshBuffers wheel, frame;
    CPRefPtr<FakeRenderObject> w1 = new FakeRenderObject(1, 3, 3, true, &wheel);
    CPRefPtr<FakeRenderObject> f1 = new FakeRenderObject(2, 3, 3, true, &frame);
    CPRefPtr<FakeRenderObject> dynamic = new FakeRenderObject(3, 3, 3);
    CPRefPtr<FakeRenderObject> w2 = new FakeRenderObject(4, 3, 3, true, &wheel);
    CPRefPtr<CPIVBlock> batch = Batch({w1, f1, dynamic, w2});
    // Only the dynamic object counts towards the batch's vertices; the three static objects are
    // kept apart.
    EXPECT_EQ(batch->vertexCount, 3);

    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    ASSERT_TRUE(m_ring->FillBlock(*batch));
    m_ring->Unlock(true);
    EXPECT_EQ(batch->vertexCount, 3);
    // FillBlock does not fill a batch's static objects.
    EXPECT_EQ(w1->fills + f1->fills + w2->fills, 0);
    ASSERT_EQ(batch->staticObjects.size(), 3u);
    std::vector<const MeshBuffers*> order;
    for (const auto& object : batch->staticObjects)
        order.push_back(object->GetMeshBuffers());
    // The two wheel objects sit side by side, whichever group comes first.
    EXPECT_TRUE(order[0] == order[1] || order[1] == order[2]);
    // Once grouped, the first and last objects belong to different groups; the filed order of
    // wheel, frame, wheel would fail here.
    EXPECT_NE(order[0], order[2]);
}

TEST_F(VertexBufferTest, StaticObjectIsWrittenOnceAndOnlyWhenItFits)
{
    m_ring = new CPIVertexBuffer(1);
    // A static ring of one pair, with 8 vertices and 32 indices.
    ASSERT_TRUE(m_ring->Create(true, 8, 32));
    CPRefPtr<FakeRenderObject> rock = new FakeRenderObject(1, 3, 3, true);
    CPRefPtr<FakeRenderObject> hill = new FakeRenderObject(2, 4, 6, true);
    CPRefPtr<FakeRenderObject> big = new FakeRenderObject(3, 2, 3, true);
    CPRefPtr<FakeRenderObject> empty = new FakeRenderObject(4, 0, 0, true);

    EXPECT_FALSE(m_ring->AddStaticObject(rock.Get())); // not locked
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    EXPECT_TRUE(m_ring->AddStaticObject(rock.Get()));
    // Adding the same object a second time fails.
    EXPECT_FALSE(m_ring->AddStaticObject(rock.Get()));
    EXPECT_TRUE(m_ring->AddStaticObject(hill.Get()));
    EXPECT_FALSE(m_ring->AddStaticObject(big.Get())); // 7 + 2 would pass the capacity of 8
    // An object with no vertices is not added.
    EXPECT_FALSE(m_ring->AddStaticObject(empty.Get()));
    m_ring->Unlock(true);
    EXPECT_EQ(rock->fills, 1);
    // Static objects are filled with flag 1.
    EXPECT_EQ(rock->lastFlag, 1);
    EXPECT_EQ(big->fills, 0);
    // hill was written after rock's 3 vertices and indices, so its 6 indices start at index 3 and
    // are rebased by 3: 3, 4, 5, 6, 3, 4.
    EXPECT_EQ(Indices(0, 3, 6), (std::vector<std::uint16_t>{3, 4, 5, 6, 3, 4}));
}

TEST_F(VertexBufferTest, FailedLockIsNeverWrittenThrough)
{
    m_ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(m_ring->Create(false, 8, 16));
    CPRefPtr<FakeRenderObject> a = new FakeRenderObject(1, 6, 6);
    CPRefPtr<FakeRenderObject> b = new FakeRenderObject(2, 6, 6);
    CPRefPtr<CPIVBlock> first = Batch({a});
    CPRefPtr<CPIVBlock> second = Batch({b});
    LogCapture log;

    // The fake device fails the next lock.
    Device()->FailNextLocks(1);
    EXPECT_FALSE(m_ring->Lock(0, 0, true, -1));
    EXPECT_TRUE(log.Contains("DXError if Render\\PIVertexBuffer"));
    EXPECT_FALSE(m_ring->IsLocked());
    // The ring is not locked, so FillBlock writes nothing and fails.
    EXPECT_FALSE(m_ring->FillBlock(*first));

    // The move to the next pair fails halfway through a frame.
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    ASSERT_TRUE(m_ring->FillBlock(*first));
    Device()->FailNextLocks(1);
    // first's 6 vertices leave no room for b's 6 in a pair of 8, so the ring must lock pair 1, and
    // that lock fails.
    EXPECT_FALSE(m_ring->FillBlock(*second));
    EXPECT_FALSE(second->filled);
    EXPECT_EQ(b->fills, 0);
    // The failed move leaves the ring unlocked, so nothing is written through the old pair either.
    EXPECT_FALSE(m_ring->IsLocked());
}

TEST_F(VertexBufferTest, LossReleasesTheBuffersAndResetRebuildsThem)
{
    // Counted first, because the renderer's own default-pool resources already exist.
    const int frameBuffers = Device()->LiveDefaultPoolResources();
    m_ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(m_ring->Create(false, 8, 16));
    // Two pairs, each with a vertex and an index buffer, add four resources.
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), frameBuffers + 4);
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    m_ring->Unlock(true);
    // Locked when the device is lost, to show that loss also ends the lock.
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));

    m_ring->OnLostDevice();
    EXPECT_FALSE(m_ring->IsLocked());
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), frameBuffers);
    m_ring->OnResetDevice();
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), frameBuffers + 4);
    // The rebuilt buffers start again at pair 0 with the same capacity.
    EXPECT_EQ(m_ring->GetCurrentPair(), 0);
    EXPECT_EQ(m_ring->GetVertexBuffer(1)->GetLength(), 8 * 48);
}

TEST_F(VertexBufferTest, FailedCreationIsReportedAndTheRestIsMade)
{
    LogCapture log;
    const int before = Device()->LiveDefaultPoolResources();
    m_ring = new CPIVertexBuffer(2);
    Device()->FailNextCreations(1);
    EXPECT_FALSE(m_ring->Create(false, 8, 16));
    EXPECT_TRUE(log.Contains("DXError if Render\\PIVertexBuffer"));
    // The one failed creation is logged, and the other three buffers are still made.
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), before + 3);
}

TEST_F(VertexBufferTest, RenderBlockWritesItsBatchesOncePerFrame)
{
    // This is the renderer's own block, with its own ring.
    CPRefPtr<CPRenderBlock> block = m_render->GetRenderBlock();
    CPRefPtr<FakeRenderObject> a = new FakeRenderObject(1, 3, 3);
    block->AddRenderObject(a);
    // Filing the same object twice under the same null material gives a single batch.
    block->AddRenderObject(a);
    ASSERT_EQ(block->FrameBlocks().size(), 1u);
    block->Upload();
    block->Upload();
    // Both filings are written in the first upload, and the second upload of the frame writes
    // nothing more.
    EXPECT_EQ(a->fills, 2); // the object twice, in one upload
    EXPECT_TRUE(block->FrameBlocks()[0]->filled);
    block->ClearFrame();
    EXPECT_TRUE(block->FrameBlocks().empty());
    // Clearing the frame drops its batches and marks the block dirty.
    EXPECT_TRUE(block->IsDirty());
}

// Mesh parts on scene nodes, filed into a render block frame after frame as
// a level files them, and what each upload left on the device.
class FrameWritingTest : public RenderTest {
protected:
    void SetUp() override
    {
        // Written before the renderer starts, so both materials below load simple.fx from this
        // file.
        Write("Data/Effects/simple.fx", MakeEffect("// plain"));
        ASSERT_TRUE(StartRenderer());
        m_block = m_render->GetRenderBlock();
        m_first = m_library->GetMaterial(20, "simple.fx", {});
        // Two materials on the same effect still give two separate batches.
        m_second = m_library->GetMaterial(21, "simple.fx", {});
    }
    void TearDown() override
    {
        // The frame is cleared before the nodes that hold the parts are destroyed.
        m_block->ClearFrame();
        m_nodes.clear();
    }

    // A one-triangle part whose vertices lie at x = tag, tag + 1, tag + 2.
    FakeRenderNode* Part(float tag, const CPRefPtr<CPMaterial>& material)
    {
        m_nodes.push_back(std::make_unique<FakeRenderNode>(RENDER_KIND_MESH));
        FakeRenderNode* node = m_nodes.back().get();
        // The mesh is attached to its node, and the tests move it with MoveTo on that node.
        CPRefPtr<CPRenderObject> mesh = new CPRenderObject(node);
        SceneVertex vertex;
        for (int i = 0; i < 3; ++i) {
            vertex.position = Vec3(tag + static_cast<float>(i), 0, 0);
            mesh->GetVertices().push_back(vertex);
        }
        // The world copy starts equal to the model vertices, so the part draws at x = tag until
        // its node moves.
        mesh->GetWorldVertices() = mesh->GetVertices();
        mesh->GetIndices() = {0, 1, 2};
        mesh->SetMaterial(material);
        node->renderObject = mesh;
        return node;
    }

    // One frame's filing and upload, with the device's record of it.
    void Frame(const std::vector<FakeRenderNode*>& nodes)
    {
        m_block->ClearFrame();
        Device()->ClearCalls();
        // Parts are filed in the given order, and their batch keeps that order.
        for (FakeRenderNode* node : nodes)
            m_block->AddObject(node);
        m_block->Upload();
        // Only the vertex buffer locks of this upload are kept.
        m_locks = Device()->CallsStartingWith("Lock vb");
    }

    // Vertices the last upload locked for writing.
    int LockedVertices() const
    {
        int total = 0;
        for (const std::string& lock : m_locks) {
            int offset = 0, size = 0;
            unsigned flags = 0;
            // Each record reads "Lock vb" and a buffer number, which is skipped, then the offset,
            // the size in bytes and the flags.
            EXPECT_EQ(std::sscanf(lock.c_str(), "Lock vb%*d %d %d 0x%X", &offset, &size, &flags), 3) << lock;
            // Converts the locked bytes into vertices.
            total += size / static_cast<int>(sizeof(SceneVertex));
        }
        return total;
    }
    bool Discarded() const
    {
        for (const std::string& lock : m_locks)
            if (lock.find("0x2800") != std::string::npos)
                return true;
        return false;
    }

    // The x of every vertex the batch of `material` draws, followed from its
    // indices as the device reads them.
    std::vector<float> Drawn(const CPRefPtr<CPMaterial>& material)
    {
        std::vector<float> xs;
        CPIVBlock* batch = m_block->FindBlock(material.Get());
        // A batch that was not filled, or that has no buffers, yields an empty list.
        if (!batch || !batch->filled || !batch->deviceVertexBuffer || !batch->deviceIndexBuffer)
            return xs;
        void* vertexData = nullptr;
        void* indexData = nullptr;
        EXPECT_EQ(batch->deviceVertexBuffer->Lock(0, 0, vertexData, LockFlags::ReadOnly), S_OK);
        EXPECT_EQ(batch->deviceIndexBuffer->Lock(0, 0, indexData, LockFlags::ReadOnly), S_OK);
        const auto* vertices = static_cast<const SceneVertex*>(vertexData);
        const auto* indices = static_cast<const std::uint16_t*>(indexData);
        for (int i = batch->startIndex; i < batch->startIndex + batch->indexCount; ++i) {
            const int vertex = indices[i];
            // Every index must fall inside the batch's own vertex range.
            EXPECT_GE(vertex, batch->startVertex);
            EXPECT_LT(vertex, batch->startVertex + batch->vertexCount);
            xs.push_back(vertices[vertex].position.x);
        }
        batch->deviceVertexBuffer->Unlock();
        batch->deviceIndexBuffer->Unlock();
        return xs;
    }

    CPRefPtr<CPRenderBlock> m_block;
    CPRefPtr<CPMaterial> m_first;
    CPRefPtr<CPMaterial> m_second;
    std::vector<std::unique_ptr<FakeRenderNode>> m_nodes;
    std::vector<std::string> m_locks;
};

TEST_F(FrameWritingTest, OnlyBatchesWhoseObjectsChangedAreWrittenAgain)
{
    // Parts a and b share the first material, c has the second; d is new.
    struct Scene {
        // d starts unfiled, and only the "object added" case files it.
        FakeRenderNode *a, *b, *c, *d;
        std::vector<FakeRenderNode*> filed;
    };
    struct Case {
        const char* change;
        std::function<void(Scene&)> apply;
        int lockedVertices; // in the frame after the change
        std::vector<float> firstDrawn;
        bool writtenEveryFrame;
    };
    const auto mesh = [](FakeRenderNode* node) { return static_cast<CPRenderObject*>(node->renderObject.Get()); };
    const std::vector<float> before{10, 11, 12, 20, 21, 22};
    // Worked on the first batch (a at 10, b at 20): moving b by 5 rewrites both parts, 6 vertices;
    // adding d makes 6 + 3 = 9; removing b leaves 3; a device reset rewrites all three parts, 9
    // vertices, into an emptied pair.
    const Case cases[] = {
        {"nothing", [](Scene&) {}, 0, before, false},
        {"owner moved", [](Scene& s) { s.b->MoveTo(Vec3(5, 0, 0)); }, 6, {10, 11, 12, 25, 26, 27}, false},
        {"vertices edited",
         [&](Scene& s) { mesh(s.b)->GetWorldVertices()[1].position.x = 90; },
         6,
         {10, 11, 12, 20, 90, 22},
         false},
        {"object added", [](Scene& s) { s.filed.push_back(s.d); }, 9, {10, 11, 12, 20, 21, 22, 40, 41, 42}, false},
        {"object removed", [](Scene& s) { s.filed.erase(s.filed.begin() + 1); }, 3, {10, 11, 12}, false},
        {"objects swapped", [](Scene& s) { std::swap(s.filed[0], s.filed[1]); }, 6, {20, 21, 22, 10, 11, 12}, false},
        {"vertex effect",
         [&](Scene& s) { mesh(s.b)->AddVertexEffect(std::make_unique<DriftEffect>()); },
         6,
         {10, 11, 12, 120, 121, 122},
         true},
        {"device reset",
         [&](Scene&) {
             Device()->LoseDevice();
             Device()->AllowReset();
             m_render->ResetDevice();
         },
         9, before, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Fresh parts for each case, so no change carries over into the next case.
        Scene scene{Part(10, m_first), Part(20, m_first), Part(30, m_second), Part(40, m_first), {}};
        scene.filed = {scene.a, scene.b, scene.c};
        // The first frame writes everything, and the second must write nothing.
        Frame(scene.filed);
        ASSERT_EQ(Drawn(m_first), before);
        Frame(scene.filed);
        EXPECT_EQ(LockedVertices(), 0) << "an unchanged frame writes nothing";

        c.apply(scene);
        Frame(scene.filed);
        // With the vertex effect, DriftEffect's first pass adds 100, so b draws at 120, 121, 122.
        EXPECT_EQ(LockedVertices(), c.lockedVertices);
        // What the pair keeps is never discarded by an append; after a reset
        // it holds nothing.
        EXPECT_EQ(Discarded(), std::string(c.change) == "device reset");
        EXPECT_EQ(Drawn(m_first), c.firstDrawn);
        EXPECT_EQ(Drawn(m_second), (std::vector<float>{30, 31, 32}));

        // A further frame writes nothing again, except with the vertex effect, whose output
        // changes on every pass.
        Frame(scene.filed);
        EXPECT_EQ(LockedVertices(), c.writtenEveryFrame ? c.lockedVertices : 0);
        m_block->ClearFrame();
    }
}

TEST_F(FrameWritingTest, FullPairHandsTheWholeFrameToTheNextPair)
{
    // Sixteen vertices a pair: the moving part appends three a frame until
    // the pair is full.
    m_block = new CPRenderBlock;
    // Two pairs of 16 vertices and 64 indices each.
    ASSERT_TRUE(m_block->CreateBuffers(false, 2, 16, 64));
    FakeRenderNode* moving = Part(10, m_first);
    FakeRenderNode* still = Part(30, m_second);
    // The first frame puts 3 + 3 = 6 vertices in pair 0.
    Frame({moving, still});
    IVertexBuffer* firstPair = m_block->GetVertexBuffer()->GetVertexBuffer(0);
    ASSERT_EQ(m_block->FindBlock(m_second.Get())->deviceVertexBuffer, firstPair);

    // 6 written, then 9, 12 and 15, in place.
    for (int move = 1; move <= 3; ++move) {
        moving->MoveTo(Vec3(static_cast<float>(move), 0, 0));
        Frame({moving, still});
        // Only the moved part's 3 vertices are appended after what the pair holds, bringing the
        // pair to 9, then 12, then 15.
        EXPECT_EQ(LockedVertices(), 3);
        EXPECT_FALSE(Discarded());
    }
    // The fourth move does not fit.
    moving->MoveTo(Vec3(4, 0, 0));
    // 15 + 3 = 18 passes 16, so the frame moves to pair 1, discarding it and writing all 6
    // vertices.
    Frame({moving, still});
    EXPECT_TRUE(Discarded());
    EXPECT_EQ(LockedVertices(), 6);
    IVertexBuffer* secondPair = m_block->GetVertexBuffer()->GetVertexBuffer(1);
    for (const auto& material : {m_first, m_second})
        EXPECT_EQ(m_block->FindBlock(material.Get())->deviceVertexBuffer, secondPair);
    // The node at 4 puts the part at 14, 15, 16.
    EXPECT_EQ(Drawn(m_first), (std::vector<float>{14, 15, 16}));
    EXPECT_EQ(Drawn(m_second), (std::vector<float>{30, 31, 32}));

    // Round the ring: the first pair is discarded again, and the still part,
    // no longer kept there, is drawn from where the frame moved it.
    for (int i = 0; i < 4; ++i) {
        // In pair 1 these frames append to 9, 12 and 15; the fourth, at 13, again does not fit and
        // returns to pair 0.
        moving->MoveTo(Vec3(static_cast<float>(10 + i), 0, 0));
        Frame({moving, still});
    }
    EXPECT_TRUE(Discarded());
    for (const auto& material : {m_first, m_second})
        EXPECT_EQ(m_block->FindBlock(material.Get())->deviceVertexBuffer, firstPair);
    // 10 + 13 = 23.
    EXPECT_EQ(Drawn(m_first), (std::vector<float>{23, 24, 25}));
    EXPECT_EQ(Drawn(m_second), (std::vector<float>{30, 31, 32}));
}

TEST_F(FrameWritingTest, StaticObjectsWrittenAfterAClearedFrameStartAtTheirWritePosition)
{
    // Level geometry goes into a static block between frames; each session
    // locks its pair from the start, so its objects' indices must too.
    CPRefPtr<CPRenderBlock> level = new CPRenderBlock;
    // A static block of one pair, with 64 vertices and 64 indices.
    ASSERT_TRUE(level->CreateBuffers(true, 1, 64, 64));
    FakeRenderNode* rock = Part(10, m_first);
    FakeRenderNode* hill = Part(20, m_first);
    rock->isStatic = hill->isStatic = true;

    ASSERT_TRUE(level->LockBuffer());
    level->AddStaticObjectTree(rock);
    ASSERT_TRUE(level->UnlockBuffer());
    level->ClearFrame();
    // Clearing the frame returns the static write position to 0.
    EXPECT_EQ(level->GetVertexBuffer()->GetStaticVertexPosition(), 0);

    ASSERT_TRUE(level->LockBuffer());
    level->AddStaticObjectTree(hill);
    ASSERT_TRUE(level->UnlockBuffer());
    void* data = nullptr;
    IIndexBuffer* indices = level->GetVertexBuffer()->GetIndexBuffer(0);
    ASSERT_EQ(indices->Lock(0, 0, data, LockFlags::ReadOnly), S_OK);
    std::uint16_t written[3];
    std::memcpy(written, data, sizeof written);
    indices->Unlock();
    // hill was written from position 0, so its indices start at 0.
    EXPECT_EQ(std::vector<std::uint16_t>(written, written + 3), (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST_F(FrameWritingTest, FrameLargerThanAPairIsKeptInBothPairsAndRewrittenWhole)
{
    // Eight vertices a pair: each batch of two parts fills most of one.
    m_block = new CPRenderBlock;
    // Two pairs of 8 vertices; each batch has 6, so the two batches need 12 and cannot share a
    // pair.
    ASSERT_TRUE(m_block->CreateBuffers(false, 2, 8, 64));
    const std::vector<FakeRenderNode*> parts{Part(10, m_first), Part(20, m_first), Part(30, m_second),
                                             Part(40, m_second)};
    const auto pairOf = [&](const CPRefPtr<CPMaterial>& material) {
        const CPIVertexBuffer& ring = *m_block->GetVertexBuffer();
        const IVertexBuffer* buffer = m_block->FindBlock(material.Get())->deviceVertexBuffer;
        return buffer == ring.GetVertexBuffer(0) ? 0 : buffer == ring.GetVertexBuffer(1) ? 1 : -1;
    };
    // Both pairs are written (the first locked up to its end, the frame
    // not fitting).
    Frame(parts);
    EXPECT_GE(LockedVertices(), 12);
    EXPECT_EQ(pairOf(m_first), 0);
    EXPECT_EQ(pairOf(m_second), 1);

    Frame(parts);
    EXPECT_EQ(LockedVertices(), 0);
    EXPECT_EQ(Drawn(m_first), (std::vector<float>{10, 11, 12, 20, 21, 22}));
    EXPECT_EQ(Drawn(m_second), (std::vector<float>{30, 31, 32, 40, 41, 42}));

    // The change does not fit behind the second batch: the frame starts
    // over in the first pair and spills into the second again.
    parts[0]->MoveTo(Vec3(1, 0, 0));
    Frame(parts);
    EXPECT_GE(LockedVertices(), 12);
    EXPECT_EQ(pairOf(m_first), 0);
    EXPECT_EQ(pairOf(m_second), 1);
    // Part 0 now draws at 11, 12, 13.
    EXPECT_EQ(Drawn(m_first), (std::vector<float>{11, 12, 13, 20, 21, 22}));
    EXPECT_EQ(Drawn(m_second), (std::vector<float>{30, 31, 32, 40, 41, 42}));
}

TEST_F(FrameWritingTest, ParticlesAreWrittenWholeEveryFrameAlsoWhenTheFrameMovesToTheNextPair)
{
    // Sixty-four vertices a pair: a moving part appends three a frame while
    // the dust gains a particle (four vertices) a frame, so the pair fills
    // and a frame starts over in the next one.
    m_block = new CPRenderBlock;
    // Two pairs of 64 vertices and 256 indices each.
    ASSERT_TRUE(m_block->CreateBuffers(false, 2, 64, 256));
    FakeRenderNode* moving = Part(10, m_first);
    CPRefPtr<CPParticleRenderObject> dust = new CPParticleRenderObject;
    dust->SetMaterial(m_second);
    LogCapture log;
    bool startedOver = false;
    for (int frame = 0; frame < 8; ++frame) {
        Particle particle;
        // Each frame's particle starts at x = 100 + frame.
        particle.position = Vec3(100.0f + static_cast<float>(frame), 0, 0);
        particle.baseSize = 0.5f;
        particle.lifetime = 10;
        particle.velocity = Vec3(20, 0, 0);
        dust->AddParticle(std::move(particle));
        moving->MoveTo(Vec3(static_cast<float>(frame), 0, 0));
        m_block->ClearFrame();
        Device()->ClearCalls();
        m_block->AddObject(moving);
        m_block->AddRenderObject(dust.Get());
        m_block->Upload();
        m_locks = Device()->CallsStartingWith("Lock vb");
        // Frame 0 writes a fresh pair anyway, so only a discard after it counts as starting over.
        startedOver = startedOver || (frame > 0 && Discarded());

        const std::vector<float> drawn = Drawn(m_second);
        // Six indices per particle.
        ASSERT_EQ(drawn.size(), 6u * dust->GetParticleCount()) << "frame " << frame;
        // The newest particle's quad is drawn about its own place.
        EXPECT_NEAR(drawn.back(), 100.0f + static_cast<float>(frame), 1.0f) << "frame " << frame;
    }
    EXPECT_TRUE(startedOver);
    // No particle was left out when the frame moved to the next pair.
    EXPECT_FALSE(log.Contains("did not fit")) << log.Text();

    // As many particles as before, moved: drawn where they are now.
    const std::size_t count = dust->GetParticleCount();
    dust->Update(0.5f);
    ASSERT_EQ(dust->GetParticleCount(), count);
    m_block->ClearFrame();
    m_block->AddRenderObject(dust.Get());
    m_block->Upload();
    const std::vector<float> drawn = Drawn(m_second);
    ASSERT_FALSE(drawn.empty());
    // The newest particle started at 107; Update moves it 20 * 0.5 = 10 further, to about 117.
    EXPECT_NEAR(drawn.back(), 117.0f, 1.0f);
}

TEST_F(FrameWritingTest, ObjectThatGrowsUnderItsOldStampIsWrittenAgain)
{
    m_block = new CPRenderBlock;
    ASSERT_TRUE(m_block->CreateBuffers(false, 2, 64, 256));
    CPRefPtr<FakeRenderObject> object = new FakeRenderObject(5, 3, 3);
    // The object gets a stamp of its own, so the block may keep its vertices between frames.
    object->stamp = IPRenderObject::NewContentStamp();
    const auto frame = [&] {
        m_block->ClearFrame();
        m_block->AddRenderObject(object.Get());
        m_block->Upload();
        // The object has no material, so its batch is filed under null.
        return m_block->FindBlock(nullptr)->vertexCount;
    };
    EXPECT_EQ(frame(), 3);
    const int fills = object->fills;
    EXPECT_EQ(frame(), 3);
    EXPECT_EQ(object->fills, fills) << "unchanged, it is drawn from where it was written";
    // The counts grow while the stamp stays the same.
    object->Resize(6, 6);
    EXPECT_EQ(frame(), 6);
    // The new size alone forces one more fill.
    EXPECT_EQ(object->fills, fills + 1);
}
