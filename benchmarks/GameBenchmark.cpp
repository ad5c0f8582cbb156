// The game program as a player starts it, in-process on the GL backend under
// SDL's offscreen driver at 1024 x 768, from a copy of the assembled game
// folder: the time from the start of the run to the first presented frame of
// the start menu and of level1 (Start chosen at once), the frame time of
// level1 with the peak resident memory of the ride, and beside it a bare GL
// program drawing as many triangles in as many draws as that frame did (the
// headless device counts them), from static buffers with fixed states.
#include "Core/IPMMObject.h"
#include "Core/PApplication.h"
#include "Core/PSettingsManager.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsGL.h"
#include "Platform/GraphicsHeadless.h"
#include "Platform/Image.h"
#include "Platform/Messages.h"
#include "Platform/System.h"
#include "Platform/Window.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "UserInterface/PInterface.h"

#include "FrameScene.h"
#include "support/HookedWindow.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace Platform;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A copy of the game's data and key bindings with a player's settings,
// the working folder while it lives.
class GameFolderCopy {
public:
    GameFolderCopy() : m_previous(fs::current_path())
    {
        std::string pattern = (fs::temp_directory_path() / "korvanta-game-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        std::error_code error;
        fs::copy(assembled / "Data", m_path / "Data", fs::copy_options::recursive, error);
        if (!error)
            fs::copy_file(assembled / "Actions.cfg", m_path / "Actions.cfg", error);
        m_ok = !error;
        fs::current_path(m_path);
    }
    ~GameFolderCopy()
    {
        fs::current_path(m_previous);
        if (!m_path.empty()) {
            std::error_code error;
            fs::remove_all(m_path, error);
        }
    }
    GameFolderCopy(const GameFolderCopy&) = delete;
    GameFolderCopy& operator=(const GameFolderCopy&) = delete;

    bool Ok() const { return m_ok; }
    void WriteSettings(const std::string& text) const { std::ofstream(m_path / "config.cfg") << text; }

private:
    fs::path m_previous;
    fs::path m_path;
    bool m_ok = false;
};

bool Shown(const char* layout)
{
    for (CPInterface* face : InterfaceList())
        if (std::string(face->GetName()) == layout && face->IsInterfaceActive())
            return true;
    return false;
}

bool StartMenuShown()
{
    return Shown("start");
}

// The ride's display shows from the level's first frame on.
bool Level1Shown()
{
    return Shown("hud");
}

const char kSettings[] = "screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 0\r\n";

void UseOffscreenDrivers()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
}

// Level1 after this many frames of it: the camera has settled behind the bike.
constexpr int kSettleFrames = 60;
constexpr int kMeasuredFrames = 120;

// Runs the game until `done` tells, at the start of a frame, that what was
// measured has been drawn; the game is then closed as its window is. The
// seconds from the start of the run to that frame start, or a negative
// value when the game ended first.
// With `frameStarts` given, the seconds from the start of the run to each
// frame's start up to the measured one go there.
double RunUntil(const std::function<bool()>& done, GraphicsSystemFactory graphics = CreateGLGraphicsSystem,
                std::vector<double>* frameStarts = nullptr)
{
    const Clock::time_point start = Clock::now();
    double seconds = -1;
    SetGraphicsSystemFactory(std::move(graphics));
    {
        CPApplication application([&] {
            return std::make_unique<HookedWindow>(CreateSdlWindow(), [&] {
                if (frameStarts && seconds < 0)
                    frameStarts->push_back(std::chrono::duration<double>(Clock::now() - start).count());
                if (seconds < 0 && done()) {
                    seconds = std::chrono::duration<double>(Clock::now() - start).count();
                    PostMessage({WM_CLOSE, 0, 0});
                }
            });
        });
        application.Run();
    }
    SetGraphicsSystemFactory({});
    RestoreDefaultSettings();
    return seconds;
}

// The frame starts of a start-up run, once: where its time goes.
void PrintFrameStarts(const char* what, const std::vector<double>& starts)
{
    std::printf("%s, frame starts (ms from the start of the run):", what);
    for (double seconds : starts)
        std::printf(" %.0f", seconds * 1000);
    std::printf("\n");
    std::fflush(stdout);
}

void StartToTheMenusFirstFrame(benchmark::State& state)
{
    UseOffscreenDrivers();
    GameFolderCopy folder;
    if (!folder.Ok()) {
        state.SkipWithError("the assembled game folder cannot be copied");
        return;
    }
    for (auto _ : state) {
        folder.WriteSettings(kSettings);
        // The menu is drawn in the frame that shows it: the next frame's
        // start follows its present.
        std::vector<double> starts;
        const double seconds = RunUntil(StartMenuShown, CreateGLGraphicsSystem, &starts);
        static bool printed = false;
        if (!printed && seconds >= 0) {
            printed = true;
            PrintFrameStarts("start to the menu", starts);
        }
        if (seconds < 0) {
            state.SkipWithError("the start menu never showed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void StartToLevel1sFirstFrame(benchmark::State& state)
{
    UseOffscreenDrivers();
    GameFolderCopy folder;
    if (!folder.Ok()) {
        state.SkipWithError("the assembled game folder cannot be copied");
        return;
    }
    setenv("KORVANTA_START", "1", 1);
    for (auto _ : state) {
        folder.WriteSettings(kSettings);
        std::vector<double> starts;
        const double seconds = RunUntil(Level1Shown, CreateGLGraphicsSystem, &starts);
        static bool printed = false;
        if (!printed && seconds >= 0) {
            printed = true;
            PrintFrameStarts("start to level1", starts);
        }
        if (seconds < 0) {
            state.SkipWithError("level1 never showed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    unsetenv("KORVANTA_START");
}

// What one frame of level1 drew, counted on the headless device.
struct FrameLoad {
    int triangles = 0;
    int draws = 0;
    // Quads of screen vertices over the whole 1024 x 768 frame.
    int fullScreenQuads = 0;
};

bool CoversTheFrame(const HeadlessDraw& draw)
{
    if (!(draw.vertexFormat & VertexFormat::PositionRhw) || draw.primitiveCount != 2 ||
        draw.stride != static_cast<int>(sizeof(ScreenVertex)) || draw.userVertices.size() < 4 * sizeof(ScreenVertex))
        return false;
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    for (int i = 0; i < 4; ++i) {
        ScreenVertex v;
        std::memcpy(&v, draw.userVertices.data() + i * sizeof(ScreenVertex), sizeof v);
        left = std::min(left, v.x), right = std::max(right, v.x);
        top = std::min(top, v.y), bottom = std::max(bottom, v.y);
    }
    return left <= 0 && top <= 0 && right >= 1023 && bottom >= 767;
}

FrameLoad CountLevel1Frame()
{
    FrameLoad load;
    GameFolderCopy folder;
    if (!folder.Ok())
        return load;
    folder.WriteSettings(kSettings);
    setenv("KORVANTA_START", "1", 1);
    int frames = -1;
    RunUntil(
        [&] {
            if (frames < 0 && Level1Shown())
                frames = 0;
            else if (frames >= 0)
                ++frames;
            CPRender* render = CPRender::GetInstance();
            auto* device = render ? dynamic_cast<HeadlessDevice*>(render->GetDevice()) : nullptr;
            if (!device)
                return false;
            if (frames == kSettleFrames) {
                for (const HeadlessDraw& draw : device->Draws()) {
                    load.triangles += draw.primitiveCount;
                    ++load.draws;
                    load.fullScreenQuads += CoversTheFrame(draw);
                }
                return true;
            }
            device->ClearCalls();
            return false;
        },
        [] { return GraphicsPtr<IGraphicsSystem>::Adopt(new HeadlessGraphicsSystem()); });
    unsetenv("KORVANTA_START");
    return load;
}

FrameLoad& Level1Load()
{
    static FrameLoad load = CountLevel1Frame();
    return load;
}

// Frames of level1, each timed from the start of one frame to the start of
// the next, with no key held: the bike waits at the start posts.
void Level1FrameGL(benchmark::State& state)
{
    UseOffscreenDrivers();
    GameFolderCopy folder;
    if (!folder.Ok()) {
        state.SkipWithError("the assembled game folder cannot be copied");
        return;
    }
    folder.WriteSettings(kSettings);
    setenv("KORVANTA_START", "1", 1);
    std::vector<double> frameSeconds;
    int frames = -1;
    Clock::time_point last;
    RunUntil([&] {
        const Clock::time_point now = Clock::now();
        if (frames < 0 && Level1Shown())
            frames = 0;
        else if (frames >= 0)
            ++frames;
        if (frames > kSettleFrames)
            frameSeconds.push_back(std::chrono::duration<double>(now - last).count());
        last = now;
        return frames >= kSettleFrames + kMeasuredFrames;
    });
    unsetenv("KORVANTA_START");
    if (frameSeconds.size() < kMeasuredFrames) {
        state.SkipWithError("level1 never showed");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state)
        state.SetIterationTime(frameSeconds[next++ % frameSeconds.size()]);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak resident MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["triangles"] = Level1Load().triangles;
    state.counters["draws"] = Level1Load().draws;
}

// Where one frame of level1 goes: the calls of one frame, GL finished
// before and after each, grouped into passes of like calls (same kind,
// target, program kind and vertex kind in a row). Printed once.
void Level1FramePasses(benchmark::State& state)
{
    UseOffscreenDrivers();
    GameFolderCopy folder;
    if (!folder.Ok()) {
        state.SkipWithError("the assembled game folder cannot be copied");
        return;
    }
    folder.WriteSettings(kSettings);
    setenv("KORVANTA_START", "1", 1);
    std::vector<GLTimedCall> calls;
    int frames = -1;
    RunUntil([&] {
        if (frames < 0 && Level1Shown())
            frames = 0;
        else if (frames >= 0)
            ++frames;
        if (frames == kSettleFrames)
            SetGLCallTiming(true);
        if (frames == kSettleFrames + 1) {
            calls = TakeGLCallTimes();
            SetGLCallTiming(false);
            return true;
        }
        return false;
    });
    unsetenv("KORVANTA_START");
    if (calls.empty()) {
        state.SkipWithError("level1 never showed");
        return;
    }
    struct Pass {
        GLTimedCall first;
        int calls = 0;
        int primitives = 0;
        double seconds = 0;
    };
    std::vector<Pass> passes;
    double total = 0;
    for (const GLTimedCall& call : calls) {
        total += call.seconds;
        const bool same = !passes.empty() && std::strcmp(passes.back().first.kind, call.kind) == 0 &&
                          passes.back().first.targetWidth == call.targetWidth &&
                          passes.back().first.effectProgram == call.effectProgram &&
                          passes.back().first.screenSpace == call.screenSpace;
        if (!same)
            passes.push_back({call, 0, 0, 0});
        passes.back().calls += 1;
        passes.back().primitives += call.primitives;
        passes.back().seconds += call.seconds;
    }
    static bool printed = false;
    if (!printed) {
        printed = true;
        std::printf("level1 frame, GL finished around each call (%.2f ms in %zu calls):\n", total * 1000, calls.size());
        for (const Pass& pass : passes)
            std::printf("  %-7s %4dx%-4d %-6s %-6s %4d calls %6d triangles %7.3f ms %5.1f%%\n", pass.first.kind,
                        pass.first.targetWidth, pass.first.targetHeight, pass.first.effectProgram ? "effect" : "fixed",
                        pass.first.screenSpace ? "screen" : "world", pass.calls, pass.primitives, pass.seconds * 1000,
                        100 * pass.seconds / total);
        // The single calls that weigh most, wherever they fall.
        std::vector<GLTimedCall> heaviest = calls;
        std::sort(heaviest.begin(), heaviest.end(),
                  [](const GLTimedCall& a, const GLTimedCall& b) { return a.seconds > b.seconds; });
        std::printf("  heaviest calls:\n");
        for (std::size_t i = 0; i < std::min<std::size_t>(8, heaviest.size()); ++i)
            std::printf("    %-7s %4dx%-4d %-6s %-6s %6d triangles %7.3f ms %5.1f%%  %s\n", heaviest[i].kind,
                        heaviest[i].targetWidth, heaviest[i].targetHeight,
                        heaviest[i].effectProgram ? "effect" : "fixed", heaviest[i].screenSpace ? "screen" : "world",
                        heaviest[i].primitives, heaviest[i].seconds * 1000, 100 * heaviest[i].seconds / total,
                        heaviest[i].fixedState.c_str());
        std::fflush(stdout);
    }
    for (auto _ : state)
        state.SetIterationTime(total);
}

// Boxes of 12 triangles over the view, as many as the frame's triangles, in
// buffer pairs of at most 2,000 boxes (the indices are 16-bit).
std::vector<RawGLMesh> BoxesOf(const FrameLoad& load)
{
    std::vector<RawGLMesh> meshes;
    const int boxes = (load.triangles + 11) / 12;
    for (int first = 0; first < boxes; first += 2000) {
        RawGLMesh mesh;
        for (int i = first; i < std::min(boxes, first + 2000); ++i)
            frame_bench::Box(frame_bench::PartCentre(i % frame_bench::kParts), frame_bench::kHalf, mesh.vertices,
                             mesh.indices);
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

// The camera both bare frames look through.
CPRefPtr<CPPerspectiveCamera> BareCamera(int width, int height)
{
    CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
    camera->eye = Vec3(0, 10, 0);
    camera->target = Vec3(0, 0, 0);
    camera->up = Vec3(0, 0, 1);
    camera->fieldOfView = 1.0f;
    camera->nearDistance = 1;
    camera->farDistance = 100;
    camera->viewDirty = camera->projectionDirty = true;
    camera->Update(width, height);
    return camera;
}

// The same count of triangles in the same count of draws, from one static
// buffer pair, one texture and fixed states, at 1024 x 768.
void BareGLFrameOfLevel1sTriangles(benchmark::State& state)
{
    UseOffscreenDrivers();
    const FrameLoad load = Level1Load();
    if (load.triangles == 0 || load.draws == 0) {
        state.SkipWithError("level1's frame was not counted");
        return;
    }
    std::unique_ptr<IWindow> window = CreateSdlWindow();
    WindowDesc desc;
    desc.title = "bare frame";
    desc.width = 1024;
    desc.height = 768;
    GraphicsPtr<IGraphicsSystem> system = CreateGLGraphicsSystem();
    PresentParameters parameters;
    parameters.backBufferWidth = desc.width;
    parameters.backBufferHeight = desc.height;
    parameters.backBufferFormat = PixelFormat::A8R8G8B8;
    parameters.enableAutoDepthStencil = true;
    parameters.autoDepthStencilFormat = PixelFormat::D16;
    parameters.presentationInterval = PresentInterval::Immediate;
    parameters.deviceWindow = window.get();
    GraphicsPtr<IGraphicsDevice> device;
    if (FAILED(window->Create(desc)) || !system ||
        FAILED(system->CreateDevice(window.get(), BehaviorFlags::HardwareVertexProcessing, parameters, device))) {
        state.SkipWithError("no GL device");
        return;
    }
    std::vector<GraphicsPtr<IVertexBuffer>> vertexBuffers;
    std::vector<GraphicsPtr<IIndexBuffer>> indexBuffers;
    std::vector<int> triangleCounts;
    for (const RawGLMesh& mesh : BoxesOf(load)) {
        const std::vector<SceneVertex>& vertices = mesh.vertices;
        const std::vector<std::uint16_t>& indices = mesh.indices;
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
        vertexBuffers.push_back(vb);
        indexBuffers.push_back(ib);
        triangleCounts.push_back(static_cast<int>(indices.size() / 3));
    }
    const std::string tga = frame_bench::Tga(0xFF607080u);
    GraphicsPtr<ITexture> texture;
    if (FAILED(LoadTextureFromMemory(device.Get(), tga.data(), tga.size(), kImageDefault, kImageDefault, kImageDefault,
                                     0, PixelFormat::Unknown, ResourcePool::Managed, ImageFilter::Default,
                                     ImageFilter::Default, 0, nullptr, texture))) {
        state.SkipWithError("no texture");
        return;
    }
    CPRefPtr<CPPerspectiveCamera> camera = BareCamera(desc.width, desc.height);
    device->SetTransform(TransformState::View, camera->view);
    device->SetTransform(TransformState::Projection, camera->projection);
    device->SetTextureStageState(0, StageState::ColorOp, TextureOp::Modulate);
    device->SetVertexFormat(SceneVertex::Format);
    device->SetTexture(0, texture.Get());

    // The draws split each buffer pair's triangles evenly.
    const int drawsPerPair = std::max(1, load.draws / static_cast<int>(vertexBuffers.size()));
    const auto frame = [&] {
        device->Clear(ClearFlags::Target | ClearFlags::ZBuffer, 0xFF808080u, 1.0f, 0);
        device->BeginScene();
        for (std::size_t pair = 0; pair < vertexBuffers.size(); ++pair) {
            device->SetStreamSource(0, vertexBuffers[pair].Get(), 0, sizeof(SceneVertex));
            device->SetIndices(indexBuffers[pair].Get());
            const int triangles = triangleCounts[pair];
            const int per = std::max(1, triangles / drawsPerPair);
            for (int start = 0; start < triangles; start += per)
                device->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, triangles * 3, start * 3,
                                             std::min(per, triangles - start));
        }
        device->EndScene();
        device->Present();
    };
    frame();
    for (auto _ : state)
        frame();
    device->SetTexture(0, nullptr);
    camera.Reset();
    texture.Reset();
    vertexBuffers.clear();
    indexBuffers.clear();
    device.Reset();
    system.Reset();
    CollectGarbage();
    state.counters["triangles"] = load.triangles;
    state.counters["draws"] = load.draws;
}

// The same triangles as BareGLFrameOfLevel1sTriangles in as many draws,
// then as many full-screen quads as level1's frame draws, all by raw GL
// calls with one minimal textured and fogged program, at 1024 x 768.
void RawGLFrameOfLevel1(benchmark::State& state)
{
    UseOffscreenDrivers();
    const FrameLoad load = Level1Load();
    if (load.triangles == 0 || load.draws == 0) {
        state.SkipWithError("level1's frame was not counted");
        return;
    }
    std::unique_ptr<IWindow> window = CreateSdlWindow();
    WindowDesc desc;
    desc.title = "raw frame";
    desc.width = 1024;
    desc.height = 768;
    if (FAILED(window->Create(desc))) {
        state.SkipWithError("no GL window");
        return;
    }
    const std::vector<RawGLMesh> meshes = BoxesOf(load);
    CPRefPtr<CPPerspectiveCamera> camera = BareCamera(desc.width, desc.height);
    RawGLView view;
    view.view = camera->view;
    view.viewProjection = camera->view * camera->projection;
    view.fogStart = 8;
    view.fogEnd = 14;
    std::unique_ptr<RawGLFrame> frame = CreateRawGLFrame(window.get(), meshes, view);
    if (!frame) {
        state.SkipWithError("no raw GL frame");
        return;
    }
    const int drawsPerMesh = std::max(1, load.draws / static_cast<int>(meshes.size()));
    frame->Draw(drawsPerMesh, load.fullScreenQuads);
    for (auto _ : state)
        frame->Draw(drawsPerMesh, load.fullScreenQuads);
    frame.reset();
    camera.Reset();
    CollectGarbage();
    state.counters["triangles"] = load.triangles;
    state.counters["full-screen quads"] = load.fullScreenQuads;
}

// The console output with, at the end, level1's frame against the two bare
// frames and the llvmpipe threads they ran on.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                m_seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const char* threads = std::getenv("LP_NUM_THREADS");
        const std::string llvmpipe = threads ? std::string(threads) + " llvmpipe threads (LP_NUM_THREADS)"
                                             : std::to_string(std::min(16u, std::thread::hardware_concurrency())) +
                                                   " llvmpipe threads (one per CPU)";
        const double level = Seconds("Level1FrameGL");
        if (level <= 0)
            return;
        if (const double bare = Seconds("BareGLFrameOfLevel1sTriangles"); bare > 0)
            GetOutputStream() << "level1 frame / bare GL frame through the device: " << level / bare << " (" << llvmpipe
                              << ", 1024x768)\n";
        if (const double raw = Seconds("RawGLFrameOfLevel1"); raw > 0)
            GetOutputStream() << "level1 frame / raw GL frame with one minimal program: " << level / raw << " ("
                              << llvmpipe << ", 1024x768)\n";
    }

private:
    double Seconds(const std::string& prefix) const
    {
        for (const auto& [name, seconds] : m_seconds)
            if (name.rfind(prefix, 0) == 0)
                return seconds;
        return 0;
    }
    std::map<std::string, double> m_seconds;
};

} // namespace

BENCHMARK(StartToTheMenusFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StartToLevel1sFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(Level1FrameGL)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(kMeasuredFrames);
BENCHMARK(Level1FramePasses)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1);
BENCHMARK(BareGLFrameOfLevel1sTriangles)->Unit(benchmark::kMicrosecond);
BENCHMARK(RawGLFrameOfLevel1)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // --general-program: every fixed-function state drawn by the one
    // general program, as before programs were built per state.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--general-program") != 0) {
            std::fprintf(stderr, "%s: unknown argument %s\nusage: %s [--general-program] [benchmark flags]\n", argv[0],
                         argv[i], argv[0]);
            return 1;
        }
        SetGLFixedProgramsSpecialised(false);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
