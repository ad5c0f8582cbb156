// One frame of 2,000 mesh parts on 20 materials through the renderer on the
// headless backend: the CPU cost of filing, uploading and walking the frame.
#include "FrameScene.h"
#include "Platform/GraphicsHeadless.h"

#include <benchmark/benchmark.h>

namespace {

void BM_FrameHeadless(benchmark::State& state)
{
    frame_bench::DataFolder folder;
    RestoreDefaultSettings();
    frame_bench::RendererScene scene(nullptr);
    if (!scene.Started()) {
        state.SkipWithError("the renderer did not start");
        return;
    }
    auto* device = static_cast<Platform::HeadlessDevice*>(scene.Render()->GetDevice());
    scene.Frame();
    int frames = 0;
    for (auto _ : state) {
        scene.Frame();
        // The recording device keeps every call; let it forget now and then.
        if (++frames % 64 == 0)
            device->ClearCalls();
    }
    state.counters["parts"] = frame_bench::kParts;
}
BENCHMARK(BM_FrameHeadless)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
