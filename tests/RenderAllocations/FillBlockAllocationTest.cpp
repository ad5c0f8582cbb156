// Counts every allocation of this executable, so that the frame's buffer
// writing and the sky's frame can be shown to allocate nothing once a scene
// is steady. Kept in
// its own executable: the replaced operators would hide mismatched
// new/delete pairs from the sanitizer in every other render test.
#include "Render/RenderFixture.h"

#include "DynamicSky/SkyScape.h"
#include "Game/PLevel.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/SkyFiles.h"

#include <cstdlib>
#include <new>

namespace {

std::size_t g_allocations = 0;

void* Allocate(std::size_t size) noexcept
{
    ++g_allocations;
    return std::malloc(size ? size : 1);
}

} // namespace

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

TEST_F(RenderTest, SteadyBatchesAreWrittenWithoutAllocating)
{
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPIVertexBuffer> ring = new CPIVertexBuffer(2);
    ASSERT_TRUE(ring->Create(false, 256, 256));
    SPMeshBuffers wheel, frame;
    std::vector<CPRefPtr<CPRenderObject>> parts;
    // Static parts of two meshes, interleaved, and a dynamic one.
    for (int i = 0; i < 5; ++i) {
        CPRefPtr<CPRenderObject> part = new CPRenderObject;
        part->GetVertices().resize(3);
        part->GetWorldVertices().resize(3);
        part->GetIndices() = {0, 1, 2};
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
        ASSERT_TRUE(ring->Lock(0, 0, true, -1));
        const std::size_t before = g_allocations;
        ASSERT_TRUE(ring->FillBlock(*batch));
        allocations = g_allocations - before;
        ring->Unlock(true);
        ASSERT_EQ(batch->staticObjects.size(), 4u);
        EXPECT_EQ(batch->staticObjects[0]->GetMeshBuffers(), batch->staticObjects[1]->GetMeshBuffers());
        EXPECT_EQ(batch->staticObjects[2]->GetMeshBuffers(), batch->staticObjects[3]->GetMeshBuffers());
        batch->objects.clear();
        batch->staticObjects.clear();
        batch->filled = false;
        batch->indexCount = batch->vertexCount = 0;
    }
    EXPECT_EQ(allocations, 0u) << "the third frame's batch was written with allocations";
}

// The sky's own work of a frame (colours, dome, billboards, the cloud queue
// and its vertices) between keyframe and weather changes, without a device
// whose call log would allocate.
TEST_F(RenderTest, SteadySkyFramesAllocateNothing)
{
    SkyFiles::Sky sky;
    sky.keyframes = {SkyFiles::MakeKeyframe(3, 10, 1000), SkyFiles::MakeKeyframe(3, 110, 1000)};
    for (SkyFiles::Keyframe& k : sky.keyframes) {
        k.angles = {0};
        k.effects = {0};
        k.scales = {1};
        k.nextTexture = {0};
    }
    sky.billboards = {SkyFiles::Billboard()};
    sky.cloudSets = {"set.txt"};
    SkyFiles::CloudFile cloud;
    cloud.particles = {{Vec3(0, 0, 0), 0, 0, 0, 0, 2, 2}, {Vec3(4, 0, 2), 1, 1, 0.3f, 0, 2, 2}};
    Write("Data/Clouds/puff.txt", cloud.Text());
    Write("Data/Clouds/set.txt", SkyFiles::CloudSetFile(Vec3(), 1, 1, Vec3(), 100,
                                                        {{"puff.txt", Vec3(0, 0, 50)}, {"puff.txt", Vec3(9, 0, 60)}}));
    SkyFiles::Weather weather;
    weather.cloudSet = "set.txt";
    weather.duration = 1000;
    Write("Data/Clouds/weather.txt", SkyFiles::WeatherList({weather, weather}));
    Write("Data/Clouds/skyscape1.txt", sky.Text());
    CPLevel level;
    SkyScape scape;
    scape.Load("skyscape1.txt");
    std::size_t allocations = 0;
    for (int frame = 0; frame < 3; ++frame) {
        const std::size_t before = g_allocations;
        scape.Render(0.02f);
        allocations = g_allocations - before;
    }
    EXPECT_EQ(scape.GetCloudBatch().GetQueueSize(), 4u);
    EXPECT_EQ(allocations, 0u) << "the third sky frame allocated";
}
