/*
 * Tests the headless graphics device, which records each call as a line of text, keeps a snapshot
 * of each draw and holds real pixel memory for surfaces. The same device refuses draws outside
 * their buffers, bad locks, early or blocked resets, misused render targets and out-of-range
 * slots. DeviceFixture creates a 64 by 48 windowed device, and MakeMesh fills a managed vertex and
 * index buffer pair. Each test drives the device through its interface and reads the results
 * through HeadlessDevice: Calls, Draws, ReadPixel and the resource counters.
 */
#include "Platform/Graphics.h"
#include "Platform/GraphicsHeadless.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>

using namespace Platform;

namespace {

// A 64 by 48 windowed 32-bit back buffer with a D16 depth buffer and immediate presentation; tests
// change width or height to reach the size limits.
PresentParameters Windowed(int width = 64, int height = 48)
{
    PresentParameters p;
    p.backBufferWidth = width;
    p.backBufferHeight = height;
    p.backBufferFormat = PixelFormat::A8R8G8B8;
    p.windowed = true;
    p.enableAutoDepthStencil = true;
    p.autoDepthStencilFormat = PixelFormat::D16;
    p.presentationInterval = PresentInterval::Immediate;
    return p;
}

// A headless device and the typed view tests read it through.
struct DeviceFixture : ::testing::Test {
    // system is declared before device, so it is built first and destroyed after the device is
    // released.
    DeviceFixture()
    {
        PresentParameters p = Windowed();
        EXPECT_EQ(system.CreateDevice(nullptr, BehaviorFlags::HardwareVertexProcessing, p, device), S_OK);
        headless = dynamic_cast<HeadlessDevice*>(device.Get());
    }

    // A managed buffer pair holding `vertices` scene vertices and `indices`.
    void MakeMesh(int vertexCount, const std::vector<std::uint16_t>& indices)
    {
        // 48 is the SceneVertex stride used throughout these tests. Only the indices are written:
        // the draw tests check ranges, not vertex contents. An ASSERT that fails here returns only
        // from this helper, and the calling test goes on.
        ASSERT_EQ(device->CreateVertexBuffer(vertexCount * 48, Usage::WriteOnly, SceneVertex::Format,
                                             ResourcePool::Managed, vb),
                  S_OK);
        // Index16 uses two bytes per index, and Lock(0, 0) locks the whole buffer.
        ASSERT_EQ(device->CreateIndexBuffer(static_cast<int>(indices.size()) * 2, Usage::WriteOnly,
                                            PixelFormat::Index16, ResourcePool::Managed, ib),
                  S_OK);
        void* data = nullptr;
        ASSERT_EQ(ib->Lock(0, 0, data, 0), S_OK);
        std::memcpy(data, indices.data(), indices.size() * 2);
        ASSERT_EQ(ib->Unlock(), S_OK);
    }

    HeadlessGraphicsSystem system;
    GraphicsPtr<IGraphicsDevice> device;
    HeadlessDevice* headless = nullptr;
    GraphicsPtr<IVertexBuffer> vb;
    GraphicsPtr<IIndexBuffer> ib;
};

} // namespace

TEST_F(DeviceFixture, SmallSceneComesOutInTheCallLog)
{
    MakeMesh(3, {0, 1, 2});
    // Clears the log after MakeMesh, so its buffer creation and lock calls do not show up in the
    // expected lines.
    headless->ClearCalls();

    Matrix4 world;
    world.m[3][0] = 5;
    device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, 0xFF000000u, 1.0f, 0);
    device->BeginScene();
    device->SetTransform(TransformState::World, world);
    device->SetRenderState(RenderState::FogStart, FloatBits(50.0f));
    device->SetRenderState(RenderState::SrcBlend, Blend::SrcAlpha);
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
    device->SetSamplerState(1, SamplerState::AddressU, TextureAddress::Clamp);
    device->SetVertexFormat(SceneVertex::Format);
    device->SetStreamSource(0, vb.Get(), 0, 48);
    device->SetIndices(ib.Get());
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 3, 0, 1), S_OK);
    ScreenVertex quad[4];
    quad[1].color = 0x7F000000u;
    device->SetVertexFormat(ScreenVertex::Format);
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::TriangleStrip, 2, quad, 28), S_OK);
    device->EndScene();
    EXPECT_EQ(device->Present(), S_OK);

    // Target ORed with ZBuffer shows up as 0x3. The float state shows up as 50, not as its bits,
    // and the buffers are named vb1 and ib2 in creation order.
    const std::vector<std::string> expected = {
        "Clear 0x3 0xFF000000 1 0",
        "BeginScene",
        "SetTransform World [1 0 0 0|0 1 0 0|0 0 1 0|5 0 0 1]",
        "SetRenderState FogStart 50",
        "SetRenderState SrcBlend SrcAlpha",
        "SetTextureStageState 0 ColorOp Modulate",
        "SetSamplerState 1 AddressU Clamp",
        "SetVertexFormat 0x2D2",
        "SetStreamSource 0 vb1 0 48",
        "SetIndices ib2",
        "DrawIndexedPrimitive TriangleList 0 0 3 0 1",
        "SetVertexFormat 0x144",
        "DrawPrimitiveUP TriangleStrip 2 28",
        "EndScene",
        "Present",
    };
    EXPECT_EQ(headless->Calls(), expected);

    // Each draw keeps the transform and render states in force when it was issued.
    ASSERT_EQ(headless->Draws().size(), 2u);
    const HeadlessDraw& indexed = headless->Draws()[0];
    EXPECT_EQ(indexed.vertexBuffer, "vb1");
    EXPECT_EQ(indexed.world.m[3][0], 5.0f);
    EXPECT_EQ(indexed.RenderStateAt(RenderState::SrcBlend), Blend::SrcAlpha);
    const HeadlessDraw& screen = headless->Draws()[1];
    // The user-memory draw copies all four 28-byte vertices, so the second vertex starts at byte
    // 28.
    ASSERT_EQ(screen.userVertices.size(), 4u * 28u);
    ScreenVertex second;
    // Copying into a ScreenVertex avoids reading the byte array through a misaligned pointer.
    std::memcpy(&second, screen.userVertices.data() + 28, 28);
    EXPECT_EQ(second.color, 0x7F000000u);
    EXPECT_EQ(headless->PresentCount(), 1);
}

TEST_F(DeviceFixture, DrawsThatWouldReadOutsideTheirBuffersAreRefused)
{
    // Four vertices and the indices 0 1 2 1 2 3, two triangles.
    MakeMesh(4, {0, 1, 2, 1, 2, 3});
    device->SetVertexFormat(SceneVertex::Format);
    device->SetStreamSource(0, vb.Get(), 0, 48);
    device->SetIndices(ib.Get());

    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), GFXERR_INVALIDCALL)
        << "outside a scene";
    device->BeginScene();
    struct Case {
        const char* what;
        int baseVertex, minIndex, numVertices, startIndex, count;
        HRESULT expected;
    };
    // Traces: with minIndex 0 and three vertices, index 3 falls outside; starting at index 3 with
    // two triangles needs nine indices of six; base vertex 1 turns index 3 into vertex 4 of four;
    // a range of INT_MAX passes because the indices actually read, 1 2 3, all lie inside the
    // buffer.
    const Case cases[] = {
        {"whole mesh", 0, 0, 4, 0, 2, S_OK},
        {"second triangle alone", 0, 1, 3, 3, 1, S_OK},
        {"index 3 outside the declared range", 0, 0, 3, 0, 2, GFXERR_INVALIDCALL},
        {"more indices than the buffer holds", 0, 0, 4, 3, 2, GFXERR_INVALIDCALL},
        {"base vertex pushes past the vertices", 1, 0, 4, 0, 2, GFXERR_INVALIDCALL},
        {"no primitives", 0, 0, 4, 0, 0, GFXERR_INVALIDCALL},
        {"base vertex so large the sum wraps", INT_MAX, 0, 4, 0, 2, GFXERR_INVALIDCALL},
        {"declared range wider than int, still inside the buffer", 0, 1, INT_MAX, 3, 1, S_OK},
        {"primitive count whose index count does not fit an int", 0, 0, 4, 0, INT_MAX, GFXERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, c.baseVertex, c.minIndex, c.numVertices,
                                               c.startIndex, c.count),
                  c.expected)
            << c.what;
    }

    // A draw is refused while its vertex buffer is locked, and again once the stream's stride of
    // 28 no longer matches the 48-byte format.
    void* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, data, 0), S_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), GFXERR_INVALIDCALL)
        << "drawing from a locked buffer";
    vb->Unlock();
    EXPECT_EQ(device->SetStreamSource(0, vb.Get(), 0, 28), S_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), GFXERR_INVALIDCALL)
        << "stride does not match the vertex format";

    // Drawing from user memory leaves no stream bound.
    device->SetStreamSource(0, vb.Get(), 0, 48);
    SceneVertex line[2];
    // A user-memory draw unbinds stream 0, so the indexed draw after it has no vertices and is
    // refused; the second user draw has a stride that does not match the format.
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::LineList, 1, line, 48), S_OK);
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4, 0, 2), GFXERR_INVALIDCALL);
    EXPECT_EQ(device->DrawPrimitiveUP(PrimitiveType::LineList, 1, line, 28), GFXERR_INVALIDCALL);

    // Vertex counts that do not fit an int are refused, not wrapped.
    device->SetStreamSource(0, vb.Get(), 0, 48);
    // For every primitive type a count of INT_MAX gives a vertex count beyond an int, so the draw
    // is refused and PrimitiveVertexCount returns 0.
    for (PrimitiveType type : {PrimitiveType::LineList, PrimitiveType::LineStrip, PrimitiveType::TriangleList,
                               PrimitiveType::TriangleStrip, PrimitiveType::TriangleFan}) {
        EXPECT_EQ(device->DrawPrimitive(type, 0, INT_MAX), GFXERR_INVALIDCALL) << PrimitiveTypeName(type);
        EXPECT_EQ(device->DrawPrimitiveUP(type, INT_MAX, line, 48), GFXERR_INVALIDCALL) << PrimitiveTypeName(type);
        EXPECT_EQ(PrimitiveVertexCount(type, INT_MAX), 0) << PrimitiveTypeName(type);
    }
}

// The dynamic buffer in the default pool holds ten scene vertices, 480 bytes. Lock(0, 0) hands out
// the whole of it, and a buffer cannot be locked or unlocked twice in a row.
TEST_F(DeviceFixture, BufferLocksHandOutTheRequestedMemory)
{
    GraphicsPtr<IVertexBuffer> dynamic;
    ASSERT_EQ(device->CreateVertexBuffer(10 * 48, Usage::WriteOnly | Usage::Dynamic, SceneVertex::Format,
                                         ResourcePool::Default, dynamic),
              S_OK);
    void* data = nullptr;
    ASSERT_EQ(dynamic->Lock(0, 0, data, LockFlags::Discard | LockFlags::NoSysLock), S_OK);
    ASSERT_NE(data, nullptr);
    std::memset(data, 0x11, 480); // the whole buffer is writable (ASan checks the bounds)
    EXPECT_EQ(dynamic->Lock(0, 0, data, 0), GFXERR_INVALIDCALL) << "locked twice";
    ASSERT_EQ(dynamic->Unlock(), S_OK);
    EXPECT_EQ(dynamic->Unlock(), GFXERR_INVALIDCALL) << "unlocked twice";

    // A discard hands out memory whose old contents are gone.
    ASSERT_EQ(dynamic->Lock(0, 0, data, LockFlags::Discard), S_OK);
    // After a discard the first byte must no longer be 0x11.
    EXPECT_NE(static_cast<unsigned char*>(data)[0], 0x11);
    dynamic->Unlock();

    // Offsets and sizes, and the lock kinds a buffer does not allow.
    struct Case {
        int offset, size;
        std::uint32_t flags;
        HRESULT expected;
        std::ptrdiff_t position;
    };
    GraphicsPtr<IVertexBuffer> still;
    // 96 bytes: two scene vertices in a managed, non-dynamic buffer. base is the address of a
    // whole-buffer lock, and each case's offset is checked against it.
    ASSERT_EQ(device->CreateVertexBuffer(96, Usage::WriteOnly, SceneVertex::Format, ResourcePool::Managed, still),
              S_OK);
    void* base = nullptr;
    ASSERT_EQ(still->Lock(0, 0, base, 0), S_OK);
    still->Unlock();
    // Size 0 means up to the end; 48 plus 48 ends exactly at 96, and 48 plus 49 or any offset of
    // 97 goes past it.
    const Case cases[] = {
        {48, 0, 0, S_OK, 48},               // size 0: to the end
        {48, 48, 0, S_OK, 48},              // exactly the rest
        {48, 49, 0, GFXERR_INVALIDCALL, 0}, // past the end
        {97, 0, 0, GFXERR_INVALIDCALL, 0},
        {0, 0, LockFlags::Discard, GFXERR_INVALIDCALL, 0}, // discard needs a dynamic buffer
    };
    for (const Case& c : cases) {
        data = nullptr;
        EXPECT_EQ(still->Lock(c.offset, c.size, data, c.flags), c.expected) << c.offset << "+" << c.size;
        if (SUCCEEDED(c.expected)) {
            EXPECT_EQ(static_cast<char*>(data) - static_cast<char*>(base), c.position);
            still->Unlock();
        }
    }

    // Only the next lock fails, and it also sets the pointer to nullptr; the lock after it works
    // again.
    headless->FailNextLocks(1);
    EXPECT_EQ(still->Lock(0, 0, data, 0), GFXERR_INVALIDCALL);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(still->Lock(0, 0, data, 0), S_OK);
    still->Unlock();
}

// Lighting is set to 0 so the test can see that a reset brings it back to its starting value.
TEST_F(DeviceFixture, LostDeviceResetsOnlyWhenAllowedAndFreeOfDefaultResources)
{
    GraphicsPtr<IVertexBuffer> ring;
    ASSERT_EQ(device->CreateVertexBuffer(480, Usage::Dynamic, SceneVertex::Format, ResourcePool::Default, ring), S_OK);
    MakeMesh(3, {0, 1, 2}); // managed buffers survive a reset
    device->SetRenderState(RenderState::Lighting, 0);
    PresentParameters p = Windowed();

    // While the device is lost, Present and Reset report it. Once a reset is allowed, the device
    // reports "not reset" until Reset succeeds.
    headless->LoseDevice();
    EXPECT_EQ(device->TestCooperativeLevel(), GFXERR_DEVICELOST);
    EXPECT_EQ(device->Present(), GFXERR_DEVICELOST);
    EXPECT_EQ(device->Reset(p), GFXERR_DEVICELOST) << "too early";

    headless->AllowReset();
    EXPECT_EQ(device->TestCooperativeLevel(), GFXERR_DEVICENOTRESET);
    // Reset is refused while any default-pool resource is alive; releasing ring brings that count
    // to zero.
    EXPECT_EQ(device->Reset(p), GFXERR_INVALIDCALL) << "a default-pool buffer is still alive";
    ring.Reset();
    EXPECT_EQ(headless->LiveDefaultPoolResources(), 0);

    {
        GraphicsPtr<ISurface> backBuffer;
        device->GetRenderTarget(0, backBuffer);
        EXPECT_EQ(device->Reset(p), GFXERR_INVALIDCALL) << "the back buffer is still held";
    }

    // A failed reset returns the injected error and leaves the device still waiting for a reset.
    headless->FailNextResets(1, E_FAIL);
    EXPECT_EQ(device->Reset(p), E_FAIL);
    EXPECT_EQ(device->TestCooperativeLevel(), GFXERR_DEVICENOTRESET);

    // A height of 2 to the 20th is refused, and the device can still be reset after that.
    PresentParameters huge = Windowed(64, 1 << 20);
    EXPECT_EQ(device->Reset(huge), GFXERR_INVALIDCALL);

    EXPECT_EQ(device->Reset(p), S_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), S_OK);
    EXPECT_EQ(device->GetRenderState(RenderState::Lighting), 1u) << "a reset starts from the initial states";
    // The managed vertex buffer from MakeMesh survives the reset.
    EXPECT_EQ(headless->LiveResources(ResourceType::VertexBuffer, ResourcePool::Managed), 1);
}

// fullScreenFormats allows only A1R5G5B5 full screen, while the windowed check (third argument
// true) still accepts A8R8G8B8; CreateDevice follows the same table.
TEST(HeadlessSystem, DeviceCreationFollowsTheAdapterTable)
{
    HeadlessGraphicsSystem::Settings settings;
    settings.fullScreenFormats = {PixelFormat::A1R5G5B5};
    HeadlessGraphicsSystem system(settings);
    EXPECT_EQ(system.CheckDeviceType(PixelFormat::A8R8G8B8, PixelFormat::A8R8G8B8, false), GFXERR_NOTAVAILABLE);
    EXPECT_EQ(system.CheckDeviceType(PixelFormat::A1R5G5B5, PixelFormat::A1R5G5B5, false), S_OK);
    EXPECT_EQ(system.CheckDeviceType(PixelFormat::A8R8G8B8, PixelFormat::A8R8G8B8, true), S_OK);

    struct Case {
        const char* what;
        bool windowed;
        PixelFormat format;
        int width;
        HRESULT expected;
    };
    const Case cases[] = {
        {"windowed 32-bit", true, PixelFormat::A8R8G8B8, 64, S_OK},
        {"full screen in a refused format", false, PixelFormat::X8R8G8B8, 64, GFXERR_NOTAVAILABLE},
        {"full screen 16-bit", false, PixelFormat::A1R5G5B5, 64, S_OK},
        {"no size", true, PixelFormat::A8R8G8B8, 0, GFXERR_INVALIDCALL},
        {"wider than any driver draws", true, PixelFormat::A8R8G8B8, 1 << 20, GFXERR_INVALIDCALL},
    };
    for (const Case& c : cases) {
        PresentParameters p = Windowed(c.width);
        p.windowed = c.windowed;
        p.backBufferFormat = c.format;
        GraphicsPtr<IGraphicsDevice> device;
        EXPECT_EQ(system.CreateDevice(nullptr, 0, p, device), c.expected) << c.what;
        EXPECT_EQ(static_cast<bool>(device), SUCCEEDED(c.expected)) << c.what;
    }

    // The settings can be changed through GetSettings after construction; createDeviceResult makes
    // every CreateDevice fail with that code and leave no device.
    system.GetSettings().createDeviceResult = GFXERR_NOTAVAILABLE;
    PresentParameters p = Windowed();
    GraphicsPtr<IGraphicsDevice> device;
    EXPECT_EQ(system.CreateDevice(nullptr, 0, p, device), GFXERR_NOTAVAILABLE);
    EXPECT_FALSE(device);
}

// The factory is process-wide; passing nullptr restores the default headless system, so tests
// after this one are not affected.
TEST(HeadlessSystem, FactoryDecidesWhatCreateGraphicsSystemGives)
{
    EXPECT_TRUE(dynamic_cast<HeadlessGraphicsSystem*>(CreateGraphicsSystem().Get()));
    SetGraphicsSystemFactory([] { return GraphicsPtr<IGraphicsSystem>(); });
    EXPECT_FALSE(CreateGraphicsSystem());
    SetGraphicsSystemFactory(nullptr);
    EXPECT_TRUE(CreateGraphicsSystem());
}

// A level count of 0 asks for the full chain, which is three levels for 4 by 4: 4, 2 and 1. The
// texture and stream are bound before the device is released.
TEST_F(DeviceFixture, ResourcesOutliveTheirDeviceSafely)
{
    GraphicsPtr<ITexture> texture;
    ASSERT_EQ(device->CreateTexture(4, 4, 0, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, texture), S_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3);
    MakeMesh(3, {0, 1, 2});
    device->SetTexture(0, texture.Get());
    device->SetStreamSource(0, vb.Get(), 0, 48);
    device.Reset(); // the device goes first, as the renderer's Stop does
    // The view would point at the released device, so it is cleared.
    headless = nullptr;

    LockedRect locked;
    EXPECT_EQ(texture->LockRect(1, locked, 0), S_OK);
    // Level 1 is 2 by 2 at four bytes per pixel, so each row is 8 bytes.
    EXPECT_EQ(locked.pitch, 8);
    texture->UnlockRect(1);
    // The test's pointer is the only reference left once the device has dropped its texture
    // binding.
    EXPECT_EQ(texture->GetReferenceCount(), 1u) << "the device let go of its bindings";
}

// A 16 by 12 render-target texture in the default pool, next to the fixture's 64 by 48 back buffer
// and its depth surface.
TEST_F(DeviceFixture, RenderTargetsClearAndStretchCopy)
{
    GraphicsPtr<ITexture> small;
    ASSERT_EQ(
        device->CreateTexture(16, 12, 1, Usage::RenderTarget, PixelFormat::A8R8G8B8, ResourcePool::Default, small),
        S_OK);
    GraphicsPtr<ISurface> target, backBuffer, depth;
    ASSERT_EQ(small->GetSurfaceLevel(0, target), S_OK);
    ASSERT_EQ(device->GetRenderTarget(0, backBuffer), S_OK);
    ASSERT_EQ(device->GetDepthStencilSurface(depth), S_OK);
    SurfaceDesc desc;
    backBuffer->GetDesc(desc);
    EXPECT_EQ(desc.width, 64);
    EXPECT_EQ(desc.format, PixelFormat::A8R8G8B8);

    LockedRect locked;
    // Render targets can be neither locked nor created in the managed pool.
    EXPECT_EQ(small->LockRect(0, locked, 0), GFXERR_INVALIDCALL) << "render targets cannot be locked";
    GraphicsPtr<ITexture> managedTarget;
    EXPECT_EQ(device->CreateTexture(16, 12, 1, Usage::RenderTarget, PixelFormat::A8R8G8B8, ResourcePool::Managed,
                                    managedTarget),
              GFXERR_INVALIDCALL);

    // Pixel 63,47 is the last pixel of the back buffer. StretchRect scales the whole 64 by 48
    // buffer into the 16 by 12 target; copying a surface onto itself, or from a source rectangle
    // 65 wide, is refused.
    device->Clear(ClearFlags::Target, 0xFF336699u, 1, 0);
    EXPECT_EQ(HeadlessDevice::ReadPixel(backBuffer.Get(), 63, 47), 0xFF336699u);
    EXPECT_EQ(device->StretchRect(backBuffer.Get(), nullptr, target.Get(), nullptr, TextureFilter::Linear), S_OK);
    EXPECT_EQ(HeadlessDevice::ReadPixel(target.Get(), 15, 11), 0xFF336699u);
    EXPECT_EQ(device->StretchRect(target.Get(), nullptr, target.Get(), nullptr, TextureFilter::Linear),
              GFXERR_INVALIDCALL);
    Rect outside{0, 0, 65, 48};
    EXPECT_EQ(device->StretchRect(backBuffer.Get(), &outside, target.Get(), nullptr, TextureFilter::Linear),
              GFXERR_INVALIDCALL);

    // With the target bound, Clear fills only the target and leaves the back buffer as it was. A
    // depth surface cannot be bound as a render target.
    ASSERT_EQ(device->SetRenderTarget(0, target.Get()), S_OK);
    device->Clear(ClearFlags::Target, 0xFF00FF00u, 1, 0);
    EXPECT_EQ(HeadlessDevice::ReadPixel(target.Get(), 0, 0), 0xFF00FF00u);
    EXPECT_EQ(HeadlessDevice::ReadPixel(backBuffer.Get(), 0, 0), 0xFF336699u);
    EXPECT_EQ(device->SetRenderTarget(0, depth.Get()), GFXERR_INVALIDCALL);
}

TEST_F(DeviceFixture, StatesLightsAndMaterialKeepWhatWasSet)
{
    // Starting states: counter-clockwise culling, Modulate on stage 0 and Disable on stage 1.
    EXPECT_EQ(device->GetRenderState(RenderState::CullMode), Cull::CCW);
    EXPECT_EQ(device->GetTextureStageState(0, StageState::ColorOp), TextureOp::Modulate);
    EXPECT_EQ(device->GetTextureStageState(1, StageState::ColorOp), TextureOp::Disable);

    Light light;
    light.type = LightType::Point;
    light.range = 12;
    // Slots run from 0 to kLightSlotCount minus 1, and kLightSlotCount itself is refused; texture
    // stages follow the same rule.
    EXPECT_EQ(device->SetLight(kLightSlotCount - 1, light), S_OK);
    EXPECT_EQ(device->LightEnable(kLightSlotCount - 1, true), S_OK);
    EXPECT_EQ(device->SetLight(kLightSlotCount, light), GFXERR_INVALIDCALL);
    Light back;
    device->GetLight(kLightSlotCount - 1, back);
    EXPECT_EQ(back.range, 12.0f);
    EXPECT_TRUE(device->IsLightEnabled(kLightSlotCount - 1));
    EXPECT_EQ(device->SetTextureStageState(kTextureStageCount, StageState::ColorOp, TextureOp::Disable),
              GFXERR_INVALIDCALL);
    // A vertex format cannot hold both Position and PositionRhw.
    EXPECT_EQ(device->SetVertexFormat(VertexFormat::Position | VertexFormat::PositionRhw), GFXERR_INVALIDCALL);
}
