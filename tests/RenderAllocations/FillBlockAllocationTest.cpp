// Counts every allocation of this executable, so that the frame's buffer
// writing and the sky's frame can be shown to allocate nothing once a scene
// is steady. Kept in its own executable: the replaced operators would hide
// mismatched new/delete pairs from the sanitizer in every other render test.
#include "Render/RenderFixture.h"

#include "AllocationCount.h"
#include "Core/PGlobalTimer.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticleSystem.h"
#include "Render/PParticlesManager.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"

#include <cstdlib>
#include <new>

namespace {

// Running count shared by every replaced allocation operator; it only ever grows, so each test
// reads it before and after a span and takes the difference.
std::size_t g_allocations = 0;

// Counts the request even when malloc fails, and asks for at least one byte because malloc(0) may
// return null, which the throwing forms below would take for failure.
void* Allocate(std::size_t size) noexcept
{
    ++g_allocations;
    return std::malloc(size ? size : 1);
}

} // namespace

// Returns the running total, so callers must subtract a value read before the span they measure.
std::size_t CountedAllocations()
{
    return g_allocations;
}

// The throwing forms turn a null from Allocate into std::bad_alloc; the nothrow forms further down
// hand the null back instead.
void* operator new(std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    if (void* p = Allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
// Every delete form frees with std::free to match the malloc in Allocate; the sized forms ignore
// the size.
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

// Three frames file the same five parts; earlier frames may still grow the batch's lists, and
// since allocations is overwritten each frame only the third frame's FillBlock is judged.
TEST_F(RenderTest, SteadyBatchesAreWrittenWithoutAllocating)
{
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPIVertexBuffer> ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(ring->Create(false, 256, 256));
    MeshBuffers wheel, frame;
    std::vector<CPRefPtr<CPRenderObject>> parts;
    // Static parts of two meshes, interleaved, and a dynamic one.
    for (int i = 0; i < 5; ++i) {
        CPRefPtr<CPRenderObject> part = new CPRenderObject;
        part->GetVertices().resize(3);
        part->GetWorldVertices().resize(3);
        part->GetIndices() = {0, 1, 2};
        // Part 2 stays dynamic; parts 0 and 4 share frame and parts 1 and 3 share wheel, so static
        // parts of the two meshes arrive interleaved (frame, wheel, wheel, frame).
        if (i != 2) {
            part->SetStatic(true);
            part->SetMeshBuffers("part", i % 2 ? &wheel : &frame);
        }
        parts.push_back(part);
    }
    CPRefPtr<CPIVBlock> batch = new CPIVBlock(ring);
    std::size_t allocations = 0;
    for (int frameNumber = 0; frameNumber < 3; ++frameNumber) {
        for (const auto& part : parts)
            batch->AddObject(part);
        // The lock is taken before the count is read, so only FillBlock itself is measured.
        ASSERT_TRUE(ring->Lock(0, 0, true, -1));
        const std::size_t before = g_allocations;
        ASSERT_TRUE(ring->FillBlock(*batch));
        allocations = g_allocations - before;
        ring->Unlock(true);
        // The four static parts, and not the dynamic one, must be listed, and the two pairs of
        // equal mesh buffers show FillBlock leaves static parts grouped by mesh.
        ASSERT_EQ(batch->staticObjects.size(), 4u);
        EXPECT_EQ(batch->staticObjects[0]->GetMeshBuffers(), batch->staticObjects[1]->GetMeshBuffers());
        EXPECT_EQ(batch->staticObjects[2]->GetMeshBuffers(), batch->staticObjects[3]->GetMeshBuffers());
        // The batch is emptied by hand so the next frame's AddObject starts from nothing; clear
        // keeps the vectors' capacity, which is what lets the third frame need no new memory.
        batch->objects.clear();
        batch->staticObjects.clear();
        batch->filled = false;
        batch->indexCount = batch->vertexCount = 0;
    }
    EXPECT_EQ(allocations, 0u) << "the third frame's batch was written with allocations";
}

// Six parts alternating two materials are filed, uploaded and cleared three times; the measured
// span covers all three steps, and only the last frame's count is kept.
TEST_F(RenderTest, UnchangedFramesAreFiledAndUploadedWithoutAllocating)
{
    Write("Data/Effects/simple.fx", MakeEffect("// plain"));
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPRenderBlock> block = m_render->GetRenderBlock();
    std::vector<CPRefPtr<CPMaterial>> materials{m_library->GetMaterial(20, "simple.fx", {}),
                                                m_library->GetMaterial(21, "simple.fx", {})};
    std::vector<CPRefPtr<IPRenderObject>> parts;
    for (int i = 0; i < 6; ++i) {
        CPRefPtr<CPRenderObject> part = new CPRenderObject;
        part->GetVertices().resize(3);
        part->GetWorldVertices().resize(3);
        part->GetIndices() = {0, 1, 2};
        part->SetMaterial(materials[static_cast<std::size_t>(i % 2)]);
        parts.push_back(part);
    }
    std::size_t allocations = 0;
    for (int frame = 0; frame < 3; ++frame) {
        const std::size_t before = g_allocations;
        for (const auto& part : parts)
            block->AddRenderObject(part);
        block->Upload();
        // at(0) throws if the frame has no blocks, so this also checks that filing made one.
        ASSERT_TRUE(block->FrameBlocks().at(0)->filled);
        block->ClearFrame();
        allocations = g_allocations - before;
    }
    EXPECT_EQ(allocations, 0u) << "an unchanged frame was filed and uploaded with allocations";
}

// Runs 240 frames at one sixtieth of a second and sums the allocations of frames 180 to 239 only,
// leaving the first three seconds for particle counts and buffers to settle.
TEST_F(RenderTest, SteadyParticlesUpdateAndFillWithoutAllocating)
{
    Write("Data/Effects/simple.fx", MakeEffect("texture tex0;"));
    Write("Data/particles.dat", "puff puff.tga simple.fx 2 2 0 0 0 1:1:1:1:1,0:1:1:1:2\n");
    Write("Data/spots.dat", "mark mark.tga simple.fx 1 1 0 0 0\n");
    Write("Data/particlesystems.dat", "smoke puff 1 0.5 0 1 2 40 0 0 1 0 0 -1 0.2 0.2 0\n");
    Write("Data/flames.dat", "");
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPParticlesManager> manager = new CPParticlesManager;
    ASSERT_TRUE(manager->Start());
    CPRefPtr<CPParticleSystem> system = new CPParticleSystem(nullptr, {"smoke"});
    system->SetInterval(1.0f / 60);
    ASSERT_TRUE(system->Start());
    CPParticleDesc spot;
    spot.templateName = "mark";
    spot.lifetime = 0.5f;
    spot.baseSize = 1;
    // Fill writes into these buffers, sized before counting starts so that drawing needs no memory
    // of its own.
    std::vector<Platform::SceneVertex> vertices(4096);
    std::vector<std::uint16_t> indices(6144);
    ScopedGlobal<float> delta(g_frameDelta, 1.0f / 60);
    std::size_t allocations = 0;
    for (int frame = 0; frame < 240; ++frame) {
        const std::size_t before = g_allocations;
        system->Update(1.0f / 60);
        // One spot is emitted every frame, so spots are born and die throughout the measured
        // frames.
        manager->Emit(spot);
        manager->Update();
        for (CPParticleRenderObject* batch : manager->GetActiveBatches())
            batch->Fill(vertices.data(), indices.data(), 0, 0);
        m_render->GetRenderBlock()->ClearFrame();
        if (frame >= 180)
            allocations += g_allocations - before;
    }
    // More than 40 live puffs shows the measured frames really drew a busy system.
    EXPECT_GT(manager->FindTemplate("puff")->GetParticleCount(), 40u);
    EXPECT_EQ(allocations, 0u) << "steady particle frames allocated";
    manager->ClearParticles();
}
