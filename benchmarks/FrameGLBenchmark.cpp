// The frame of FrameHeadlessBenchmark on the GL backend under the offscreen
// driver, into a 64x64 back buffer so that rasterising does not hide the
// cost, beside a bare program that draws the same triangles from static
// buffers in the fewest calls (one per material). The ratio of the two frame
// times is the renderer's overhead.
#include "FrameScene.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Window.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

using namespace Platform;

namespace {

constexpr int kBackBuffer = 64;

IWindow* Window()
{
    static std::unique_ptr<IWindow> window = [] {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        std::unique_ptr<IWindow> made = CreateSdlWindow();
        WindowDesc desc;
        desc.title = "frame benchmark";
        desc.width = kBackBuffer;
        desc.height = kBackBuffer;
        if (FAILED(made->Create(desc)))
            made.reset();
        return made;
    }();
    return window.get();
}

void UseSmallScreen()
{
    RestoreDefaultSettings();
    g_screenWidth = kBackBuffer;
    g_screenHeight = kBackBuffer;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kBackBuffer; });
}

void BM_FrameRendererGL(benchmark::State& state)
{
    if (!Window()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    frame_bench::DataFolder folder;
    UseSmallScreen();
    SetGraphicsSystemFactory([] { return CreateGLGraphicsSystem(); });
    {
        frame_bench::RendererScene scene(Window());
        if (!scene.Started()) {
            state.SkipWithError("the renderer did not start on GL");
        } else {
            scene.Frame();
            for (auto _ : state)
                scene.Frame();
        }
    }
    SetGraphicsSystemFactory({});
}
BENCHMARK(BM_FrameRendererGL)->Unit(benchmark::kMicrosecond);

// The same boxes, pre-placed in one static buffer pair, drawn with fixed
// states set once: per frame a clear, one texture and one draw per
// material, and the present.
void BM_FrameBareGL(benchmark::State& state)
{
    if (!Window()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    GraphicsPtr<IGraphicsSystem> system = CreateGLGraphicsSystem();
    PresentParameters parameters;
    parameters.backBufferWidth = kBackBuffer;
    parameters.backBufferHeight = kBackBuffer;
    parameters.backBufferFormat = PixelFormat::A8R8G8B8;
    parameters.enableAutoDepthStencil = true;
    parameters.autoDepthStencilFormat = PixelFormat::D16;
    parameters.presentationInterval = PresentInterval::Immediate;
    parameters.deviceWindow = Window();
    GraphicsPtr<IGraphicsDevice> device;
    if (!system ||
        FAILED(system->CreateDevice(Window(), BehaviorFlags::HardwareVertexProcessing, parameters, device))) {
        state.SkipWithError("no GL device");
        return;
    }

    // Boxes grouped by material, so each material is one range.
    std::vector<SceneVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<std::pair<int, int>> ranges; // first index, triangles
    for (int m = 0; m < frame_bench::kMaterials; ++m) {
        const int first = static_cast<int>(indices.size());
        for (int i = m; i < frame_bench::kParts; i += frame_bench::kMaterials)
            frame_bench::Box(frame_bench::PartCentre(i), frame_bench::kHalf, vertices, indices);
        ranges.emplace_back(first, (static_cast<int>(indices.size()) - first) / 3);
    }
    GraphicsPtr<IVertexBuffer> vb;
    GraphicsPtr<IIndexBuffer> ib;
    const int vertexBytes = static_cast<int>(vertices.size() * sizeof(SceneVertex));
    const int indexBytes = static_cast<int>(indices.size() * 2);
    device->CreateVertexBuffer(vertexBytes, Usage::WriteOnly, SceneVertex::Format, ResourcePool::Managed, vb);
    device->CreateIndexBuffer(indexBytes, Usage::WriteOnly, PixelFormat::Index16, ResourcePool::Managed, ib);
    void* data = nullptr;
    vb->Lock(0, 0, data, 0);
    std::memcpy(data, vertices.data(), static_cast<std::size_t>(vertexBytes));
    vb->Unlock();
    ib->Lock(0, 0, data, 0);
    std::memcpy(data, indices.data(), static_cast<std::size_t>(indexBytes));
    ib->Unlock();

    std::vector<GraphicsPtr<ITexture>> textures;
    for (int t = 0; t < frame_bench::kTextures; ++t) {
        GraphicsPtr<ITexture> texture;
        device->CreateTexture(4, 4, 1, 0, PixelFormat::A8R8G8B8, ResourcePool::Managed, texture);
        LockedRect rect;
        texture->LockRect(0, rect, 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                static_cast<std::uint32_t*>(rect.bits)[y * rect.pitch / 4 + x] =
                    0xFF204080u + 0x101010u * static_cast<std::uint32_t>(t);
        texture->UnlockRect(0);
        textures.push_back(texture);
    }

    CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
    camera->eye = Vec3(0, 10, 0);
    camera->target = Vec3(0, 0, 0);
    camera->up = Vec3(0, 0, 1);
    camera->fieldOfView = 1.0f;
    camera->nearDistance = 1;
    camera->farDistance = 100;
    camera->viewDirty = camera->projectionDirty = true;
    camera->Update(kBackBuffer, kBackBuffer);
    device->SetTransform(TransformState::View, camera->view);
    device->SetTransform(TransformState::Projection, camera->projection);
    device->SetRenderState(RenderState::Lighting, 1);
    Light light;
    light.type = LightType::Directional;
    light.direction = Vec3(0, -1, -1);
    light.diffuse = ColorValue(1, 1, 1, 1);
    device->SetLight(0, light);
    device->LightEnable(0, true);
    Material material;
    material.diffuse = material.ambient = ColorValue(1, 1, 1, 1);
    device->SetMaterial(material);
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
    device->SetVertexFormat(SceneVertex::Format);
    device->SetStreamSource(0, vb.Get(), 0, sizeof(SceneVertex));
    device->SetIndices(ib.Get());

    const auto frame = [&] {
        device->Clear(ClearFlags::ZBuffer, 0, 1.0f, 0);
        device->BeginScene();
        for (int m = 0; m < frame_bench::kMaterials; ++m) {
            device->SetTexture(0, textures[static_cast<std::size_t>(m / frame_bench::kEffects)].Get());
            device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, static_cast<int>(vertices.size()),
                                         ranges[static_cast<std::size_t>(m)].first,
                                         ranges[static_cast<std::size_t>(m)].second);
        }
        device->EndScene();
        device->Present();
    };
    frame();
    for (auto _ : state)
        frame();
    device->SetTexture(0, nullptr);
    camera.Reset();
    CollectGarbage();
}
BENCHMARK(BM_FrameBareGL)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
