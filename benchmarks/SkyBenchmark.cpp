// One SkyScape::Render of the sample level's sky (dome, sun and moon,
// clouds, weather), from the assembled game folder, on the headless backend
// (the CPU cost alone) and on GL under the offscreen driver.
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PSettingsManager.h"
#include "DynamicSky/SkyScape.h"
#include "Game/PLevel.h"
#include "Platform/GraphicsGL.h"
#include "Platform/GraphicsHeadless.h"
#include "Platform/Window.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace Platform;

namespace {

// Side in pixels of the square window, back buffer and reported desktop.
constexpr int kBackBuffer = 64;

IWindow* Window()
{
    // The window is made once, on the first call; if Create fails, this and every later call
    // return null without trying again.
    static std::unique_ptr<IWindow> window = [] {
        // An overwrite flag of 0 keeps any value already in the environment; otherwise the
        // offscreen driver and software GL let the window open without a display.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
        std::unique_ptr<IWindow> made = CreateSdlWindow();
        WindowDesc desc;
        desc.title = "sky benchmark";
        desc.width = kBackBuffer;
        desc.height = kBackBuffer;
        if (FAILED(made->Create(desc)))
            made.reset();
        return made;
    }();
    return window.get();
}

// Shared body of both benchmarks; window is null on the headless backend.
void RunSky(benchmark::State& state, void* window)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(KORVANTA_GAME_FOLDER);
    RestoreDefaultSettings();
    // The screen globals and the desktop query all report 64, so the renderer works at the back
    // buffer's size.
    g_screenWidth = g_screenHeight = kBackBuffer;
    CPRender::SetDesktopSizeQuery([](int& width, int& height) { width = height = kBackBuffer; });
    {
        CPKernel kernel;
        kernel.m_hMainWindow = window;
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        if (!render->Start()) {
            state.SkipWithError("the renderer did not start");
        } else {
            CPLevel level;
            CPRefPtr<CPPerspectiveCamera> camera = new CPPerspectiveCamera;
            camera->eye = Vec3(0, 0, 0);
            camera->target = Vec3(10, 0, 4);
            camera->up = Vec3(0, 0, 1);
            // Marking both matrices dirty makes Update rebuild them for the 64x64 view.
            camera->viewDirty = camera->projectionDirty = true;
            camera->Update(kBackBuffer, kBackBuffer);
            // The sky renders through this global camera; it is cleared before the camera is
            // released.
            g_currentCamera = camera.Get();
            SkyScape sky;
            sky.Load("skyscape1.txt");
            IGraphicsDevice* device = render->GetDevice();
            // dynamic_cast gives null on the GL device, so only the headless recorder has its
            // calls cleared.
            auto* headless = dynamic_cast<HeadlessDevice*>(device);
            int frames = 0;
            for (auto _ : state) {
                device->BeginScene();
                sky.Render(1.0f / 60);
                device->EndScene();
                // The recording device keeps every call; let it forget now and then.
                if (headless && ++frames % 64 == 0)
                    headless->ClearCalls();
            }
            // Read after the loop, so this is the cloud queue left by the last frame.
            state.counters["cloud quads"] = static_cast<double>(sky.GetCloudBatch().GetQueueSize());
            g_currentCamera = nullptr;
        }
        render->Stop();
        render.Reset();
        CollectGarbage();
        library.reset();
        CollectGarbage();
    }
    // Resetting the query to empty keeps the 64-pixel desktop from reaching later benchmarks.
    CPRender::SetDesktopSizeQuery({});
    std::filesystem::current_path(previous);
}

void BM_SkyRenderHeadless(benchmark::State& state)
{
    // The renderer started in RunSky takes its graphics system from this factory; the factory is
    // reset to empty afterwards.
    SetGraphicsSystemFactory([] { return GraphicsPtr<IGraphicsSystem>::Adopt(new HeadlessGraphicsSystem()); });
    RunSky(state, nullptr);
    SetGraphicsSystemFactory({});
}
BENCHMARK(BM_SkyRenderHeadless)->Unit(benchmark::kMicrosecond);

void BM_SkyRenderGL(benchmark::State& state)
{
    // Window() returns null when the offscreen GL window could not be created.
    if (!Window()) {
        state.SkipWithError("no OpenGL window");
        return;
    }
    SetGraphicsSystemFactory([] { return CreateGLGraphicsSystem(); });
    RunSky(state, Window());
    SetGraphicsSystemFactory({});
}
BENCHMARK(BM_SkyRenderGL)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
