// The frame of FrameHeadlessBenchmark on the GL backend under the offscreen
// driver, beside a bare program that draws the same picture from static
// buffers in the fewest calls (one per material): the same triangles, the
// same textures with their mip levels, and the renderer's default filtering
// and fog, so that the two differ in what the renderer does around the GPU
// only. The ratio of the two frame times is the renderer's overhead; it is
// printed at the end of the run for every target size.
//
// The target size is an argument: --size=64x64 (the default, small enough
// that rasterising does not hide the cost) or a list, --size=64x64,1024x768.
// Repetitions with --benchmark_enable_random_interleaving=true keep the two
// programs under the same load when the machine is busy.
#include "FrameScene.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Image.h"
#include "Platform/Window.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

using namespace Platform;

namespace {

struct TargetSize {
    int width = 64;
    int height = 64;
    std::string Name() const { return std::to_string(width) + "x" + std::to_string(height); }
};

// One offscreen window per target size, kept for the whole run.
IWindow* Window(const TargetSize& size)
{
    static std::map<std::string, std::unique_ptr<IWindow>> windows;
    auto found = windows.find(size.Name());
    if (found != windows.end())
        return found->second.get();
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    std::unique_ptr<IWindow> made = CreateSdlWindow();
    WindowDesc desc;
    desc.title = "frame benchmark";
    desc.width = size.width;
    desc.height = size.height;
    if (FAILED(made->Create(desc)))
        made.reset();
    return windows.emplace(size.Name(), std::move(made)).first->second.get();
}

void UseScreen(const TargetSize& size)
{
    RestoreDefaultSettings();
    g_screenWidth = size.width;
    g_screenHeight = size.height;
    static TargetSize desktop;
    desktop = size;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) {
        width = desktop.width;
        height = desktop.height;
    });
}

void BM_FrameRendererGL(benchmark::State& state, TargetSize size)
{
    IWindow* window = Window(size);
    if (!window) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    frame_bench::DataFolder folder;
    UseScreen(size);
    SetGraphicsSystemFactory([] { return CreateGLGraphicsSystem(); });
    {
        frame_bench::RendererScene scene(window);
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

// The same boxes, pre-placed in one static buffer pair, drawn with fixed
// states set once: per frame a clear, one texture and one draw per
// material, and the present.
void BM_FrameBareGL(benchmark::State& state, TargetSize size)
{
    IWindow* window = Window(size);
    if (!window) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    GraphicsPtr<IGraphicsSystem> system = CreateGLGraphicsSystem();
    PresentParameters parameters;
    parameters.backBufferWidth = size.width;
    parameters.backBufferHeight = size.height;
    parameters.backBufferFormat = PixelFormat::A8R8G8B8;
    parameters.enableAutoDepthStencil = true;
    parameters.autoDepthStencilFormat = PixelFormat::D16;
    parameters.presentationInterval = PresentInterval::Immediate;
    parameters.deviceWindow = window;
    GraphicsPtr<IGraphicsDevice> device;
    if (!system || FAILED(system->CreateDevice(window, BehaviorFlags::HardwareVertexProcessing, parameters, device))) {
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

    // Loaded as the texture manager loads them, with their mip levels.
    std::vector<GraphicsPtr<ITexture>> textures;
    for (int t = 0; t < frame_bench::kTextures; ++t) {
        const std::string tga = frame_bench::Tga(0xFF204080u + 0x101010u * static_cast<std::uint32_t>(t));
        GraphicsPtr<ITexture> texture;
        if (FAILED(LoadTextureFromMemory(device.Get(), tga.data(), tga.size(), kImageDefault, kImageDefault,
                                         kImageDefault, 0, PixelFormat::Unknown, ResourcePool::Managed,
                                         ImageFilter::Default, ImageFilter::Default, 0, nullptr, texture))) {
            state.SkipWithError("no texture");
            return;
        }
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
    camera->Update(size.width, size.height);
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
    // The renderer's default filtering and fog.
    device->SetSamplerState(0, SamplerState::MagFilter, TextureFilter::Linear);
    device->SetSamplerState(0, SamplerState::MinFilter, TextureFilter::Linear);
    device->SetSamplerState(0, SamplerState::MipFilter, TextureFilter::Linear);
    device->SetRenderState(RenderState::FogEnable, 1);
    device->SetRenderState(RenderState::FogVertexMode, FogMode::Linear);
    device->SetRenderState(RenderState::FogStart, FloatBits(50.0f));
    device->SetRenderState(RenderState::FogEnd, FloatBits(692.0f));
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
// The console report, followed by the renderer's frame time over the bare
// program's for every size, from the medians of the runs: in real time, and
// in the main thread's processor time (which holds all the work when the
// rasteriser runs there, LP_NUM_THREADS=0, and is steadier on a busy machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
                m_real[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
                m_cpu[run.run_name.function_name].push_back(run.GetAdjustedCPUTime());
            }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const TargetSize& size : m_sizes) {
            const std::string renderer = "renderer/" + size.Name();
            const std::string bare = "bare/" + size.Name();
            if (Median(m_real[renderer]) > 0 && Median(m_real[bare]) > 0)
                GetOutputStream() << "renderer / bare at " << size.Name() << ": "
                                  << Median(m_real[renderer]) / Median(m_real[bare]) << " real, "
                                  << Median(m_cpu[renderer]) / Median(m_cpu[bare]) << " cpu (medians of "
                                  << m_real[renderer].size() << " runs)\n";
        }
    }

    void AddSize(const TargetSize& size) { m_sizes.push_back(size); }

private:
    static double Median(std::vector<double>& times)
    {
        if (times.empty())
            return 0;
        std::sort(times.begin(), times.end());
        const std::size_t n = times.size();
        return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
    }

    std::vector<TargetSize> m_sizes;
    std::map<std::string, std::vector<double>> m_real;
    std::map<std::string, std::vector<double>> m_cpu;
};

// "64x64,1024x768" into sizes; false on anything else.
bool ParseSizes(const char* text, std::vector<TargetSize>& sizes)
{
    std::string list = text;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string item = list.substr(start, end - start);
        TargetSize size;
        int consumed = 0;
        if (std::sscanf(item.c_str(), "%dx%d%n", &size.width, &size.height, &consumed) != 2 ||
            consumed != static_cast<int>(item.size()) || size.width < 1 || size.height < 1 || size.width > 8192 ||
            size.height > 8192)
            return false;
        sizes.push_back(size);
        start = end + 1;
    }
    return !sizes.empty();
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::vector<TargetSize> sizes;
    for (int i = 1; i < argc; ++i) {
        const char* prefix = "--size=";
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0 ||
            !ParseSizes(argv[i] + std::strlen(prefix), sizes)) {
            std::fprintf(stderr, "%s: unknown argument %s\nusage: %s [--size=WxH[,WxH...]] [benchmark flags]\n",
                         argv[0], argv[i], argv[0]);
            return 1;
        }
    }
    if (sizes.empty())
        sizes.push_back(TargetSize{});

    RatioReporter reporter;
    for (const TargetSize& size : sizes) {
        reporter.AddSize(size);
        benchmark::RegisterBenchmark(("renderer/" + size.Name()).c_str(), BM_FrameRendererGL, size)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("bare/" + size.Name()).c_str(), BM_FrameBareGL, size)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
