#include "RenderFixture.h"

#include "Render/IPRenderObject.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PRenderBlock.h"

using namespace Platform;

namespace {

// Writes `vertices` vertices tagged with its id in position.x, and a fan of
// indices 0, 1, 2, ... rebased by the base vertex.
class FakeRenderObject : public IPRenderObject {
public:
    FakeRenderObject(float id, int vertices, int indices, bool isStatic = false, const SPMeshBuffers* buffers = nullptr)
        : m_id(id), m_vertices(vertices), m_indices(indices), m_static(isStatic), m_buffers(buffers)
    {
    }
    int GetSize() const override { return 16; }
    std::string GetClassName() const override { return "FakeRenderObject"; }
    bool IsStatic() const override { return m_static; }
    void SetStatic(bool isStatic) override { m_static = isStatic; }
    std::int32_t GetVertexCount() override { return m_vertices; }
    std::int32_t GetIndexCount() override { return m_indices; }
    void Fill(SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override
    {
        ++fills;
        lastFlag = flag;
        for (int i = 0; i < m_vertices; ++i)
            vertices[i].position = Vec3(m_id, static_cast<float>(i), 0);
        for (int i = 0; i < m_indices; ++i)
            indices[i] = static_cast<std::uint16_t>(baseVertex + i % m_vertices);
    }
    void CopyIndices(std::uint16_t*, int, int&, int&) override {}
    CPRefPtr<CPMaterial> GetMaterial() override { return nullptr; }
    const SPMeshBuffers* GetMeshBuffers() const override { return m_buffers; }

    int fills = 0;
    int lastFlag = -1;

private:
    float m_id;
    int m_vertices;
    int m_indices;
    bool m_static;
    const SPMeshBuffers* m_buffers;
};

} // namespace

class VertexBufferTest : public RenderTest {
protected:
    void SetUp() override { ASSERT_TRUE(StartRenderer()); }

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
        EXPECT_EQ(buffer->Lock(0, 0, data, LockFlags::ReadOnly), S_OK);
        auto* indices = static_cast<std::uint16_t*>(data);
        std::vector<std::uint16_t> result(indices + start, indices + start + count);
        buffer->Unlock();
        return result;
    }

    CPRefPtr<CPIVertexBuffer> m_ring;
};

TEST_F(VertexBufferTest, RingLocksPairsInTurn)
{
    m_ring = new CPIVertexBuffer(4);
    ASSERT_TRUE(m_ring->Create(false, 16, 32));
    EXPECT_FALSE(m_ring->Create(false, 16, 32));
    EXPECT_EQ(m_ring->GetVertexBuffer(0)->GetLength(), 16 * 48);
    EXPECT_EQ(m_ring->GetIndexBuffer(0)->GetLength(), 32 * 2);
    EXPECT_TRUE(m_ring->GetVertexBuffer(0)->GetUsage() & Usage::Dynamic);

    EXPECT_FALSE(m_ring->Unlock(true));
    std::vector<int> pairs;
    for (int frame = 0; frame < 5; ++frame) {
        pairs.push_back(m_ring->GetCurrentPair());
        ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
        EXPECT_FALSE(m_ring->Lock(0, 0, true, -1));
        ASSERT_TRUE(m_ring->Unlock(true));
    }
    EXPECT_EQ(pairs, (std::vector<int>{0, 1, 2, 3, 0}));

    CPRefPtr<CPIVertexBuffer> fixed = new CPIVertexBuffer(1);
    ASSERT_TRUE(fixed->Create(true, 0, 0));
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

    EXPECT_EQ(Indices(0, 0, 6), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(Indices(1, 0, 3), (std::vector<std::uint16_t>{0, 1, 2}));
}

TEST_F(VertexBufferTest, ObjectThatOverflowsClosesItsBatchForTheFrame)
{
    m_ring = new CPIVertexBuffer(3);
    ASSERT_TRUE(m_ring->Create(false, 8, 64));
    CPRefPtr<FakeRenderObject> a = new FakeRenderObject(1, 4, 6);
    CPRefPtr<FakeRenderObject> b = new FakeRenderObject(2, 4, 6);
    CPRefPtr<FakeRenderObject> c = new FakeRenderObject(3, 1, 3);
    CPRefPtr<CPIVBlock> batch = Batch({a, b, c});

    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    ASSERT_TRUE(m_ring->FillBlock(*batch));
    // The batch is drawn from its first pair with what that pair holds; the
    // objects after the overflow are not written anywhere under its counts.
    EXPECT_EQ(batch->deviceVertexBuffer, m_ring->GetVertexBuffer(1));
    EXPECT_EQ(batch->vertexCount, 4);
    EXPECT_EQ(batch->indexCount, 6);
    EXPECT_EQ(a->fills, 1);
    EXPECT_EQ(b->fills, 0);
    EXPECT_EQ(c->fills, 0);
    EXPECT_EQ(m_ring->GetCurrentPair(), 2);
    EXPECT_EQ(m_ring->GetVerticesWritten(), 0);
    m_ring->Unlock(true);
}

TEST_F(VertexBufferTest, StaticObjectsAreGroupedByTheirBuffers)
{
    m_ring = new CPIVertexBuffer(1);
    ASSERT_TRUE(m_ring->Create(false, 64, 64));
    SPMeshBuffers wheel, frame;
    CPRefPtr<FakeRenderObject> w1 = new FakeRenderObject(1, 3, 3, true, &wheel);
    CPRefPtr<FakeRenderObject> f1 = new FakeRenderObject(2, 3, 3, true, &frame);
    CPRefPtr<FakeRenderObject> dynamic = new FakeRenderObject(3, 3, 3);
    CPRefPtr<FakeRenderObject> w2 = new FakeRenderObject(4, 3, 3, true, &wheel);
    CPRefPtr<CPIVBlock> batch = Batch({w1, f1, dynamic, w2});
    EXPECT_EQ(batch->vertexCount, 3);

    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    ASSERT_TRUE(m_ring->FillBlock(*batch));
    m_ring->Unlock(true);
    EXPECT_EQ(batch->vertexCount, 3);
    EXPECT_EQ(w1->fills + f1->fills + w2->fills, 0);
    ASSERT_EQ(batch->staticObjects.size(), 3u);
    std::vector<const SPMeshBuffers*> order;
    for (const auto& object : batch->staticObjects)
        order.push_back(object->GetMeshBuffers());
    // The two wheel objects sit side by side, whichever group comes first.
    EXPECT_TRUE(order[0] == order[1] || order[1] == order[2]);
    EXPECT_NE(order[0], order[2]);
}

TEST_F(VertexBufferTest, StaticObjectIsWrittenOnceAndOnlyWhenItFits)
{
    m_ring = new CPIVertexBuffer(1);
    ASSERT_TRUE(m_ring->Create(true, 8, 32));
    CPRefPtr<FakeRenderObject> rock = new FakeRenderObject(1, 3, 3, true);
    CPRefPtr<FakeRenderObject> hill = new FakeRenderObject(2, 4, 6, true);
    CPRefPtr<FakeRenderObject> big = new FakeRenderObject(3, 2, 3, true);
    CPRefPtr<FakeRenderObject> empty = new FakeRenderObject(4, 0, 0, true);

    EXPECT_FALSE(m_ring->AddStaticObject(rock.Get())); // not locked
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    EXPECT_TRUE(m_ring->AddStaticObject(rock.Get()));
    EXPECT_FALSE(m_ring->AddStaticObject(rock.Get()));
    EXPECT_TRUE(m_ring->AddStaticObject(hill.Get()));
    EXPECT_FALSE(m_ring->AddStaticObject(big.Get())); // 7 + 2 would pass the capacity of 8
    EXPECT_FALSE(m_ring->AddStaticObject(empty.Get()));
    m_ring->Unlock(true);
    EXPECT_EQ(rock->fills, 1);
    EXPECT_EQ(rock->lastFlag, 1);
    EXPECT_EQ(big->fills, 0);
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
    CPLogCapture log;

    Device()->FailNextLocks(1);
    EXPECT_FALSE(m_ring->Lock(0, 0, true, -1));
    EXPECT_TRUE(log.Contains("DXError if Render\\PIVertexBuffer"));
    EXPECT_FALSE(m_ring->IsLocked());
    EXPECT_FALSE(m_ring->FillBlock(*first));

    // The move to the next pair fails halfway through a frame.
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    ASSERT_TRUE(m_ring->FillBlock(*first));
    Device()->FailNextLocks(1);
    EXPECT_FALSE(m_ring->FillBlock(*second));
    EXPECT_FALSE(second->filled);
    EXPECT_EQ(b->fills, 0);
    EXPECT_FALSE(m_ring->IsLocked());
}

TEST_F(VertexBufferTest, LossReleasesTheBuffersAndResetRebuildsThem)
{
    const int frameBuffers = Device()->LiveDefaultPoolResources();
    m_ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(m_ring->Create(false, 8, 16));
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), frameBuffers + 4);
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));
    m_ring->Unlock(true);
    ASSERT_TRUE(m_ring->Lock(0, 0, true, -1));

    m_ring->OnLostDevice();
    EXPECT_FALSE(m_ring->IsLocked());
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), frameBuffers);
    m_ring->OnResetDevice();
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), frameBuffers + 4);
    EXPECT_EQ(m_ring->GetCurrentPair(), 0);
    EXPECT_EQ(m_ring->GetVertexBuffer(1)->GetLength(), 8 * 48);
}

TEST_F(VertexBufferTest, FailedCreationIsReportedAndTheRestIsMade)
{
    CPLogCapture log;
    const int before = Device()->LiveDefaultPoolResources();
    m_ring = new CPIVertexBuffer(2);
    Device()->FailNextCreations(1);
    EXPECT_FALSE(m_ring->Create(false, 8, 16));
    EXPECT_TRUE(log.Contains("DXError if Render\\PIVertexBuffer"));
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), before + 3);
}

TEST_F(VertexBufferTest, RenderBlockWritesItsBatchesOncePerFrame)
{
    CPRefPtr<CPRenderBlock> block = m_render->GetRenderBlock();
    CPRefPtr<FakeRenderObject> a = new FakeRenderObject(1, 3, 3);
    block->AddRenderObject(a);
    block->AddRenderObject(a);
    ASSERT_EQ(block->FrameBlocks().size(), 1u);
    const int pair = block->GetVertexBuffer()->GetCurrentPair();
    block->Upload();
    block->Upload();
    EXPECT_EQ(a->fills, 2); // the object twice, in one upload
    EXPECT_TRUE(block->FrameBlocks()[0]->filled);
    EXPECT_EQ(block->GetVertexBuffer()->GetCurrentPair(), (pair + 1) % block->GetPairCount());
    block->ClearFrame();
    EXPECT_TRUE(block->FrameBlocks().empty());
    EXPECT_TRUE(block->IsDirty());
}
