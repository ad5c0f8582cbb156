// One frame of 2,000 live particles of one batch: the update, then the fill
// into the frame's vertices and indices, for plain, grid, trail and spot
// batches.
#include "Core/IPMMObject.h"
#include "Render/PParticleRenderObject.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kParticles = 2000;

enum Mode { Plain, Grid, Trail, Spots };

void ParticleFrame(benchmark::State& state)
{
    const auto mode = static_cast<Mode>(state.range(0));
    CPRefPtr<CPParticleRenderObject> batch(mode == Spots ? new CPSpotRenderObject() : new CPParticleRenderObject());
    if (mode == Grid)
        batch->SetFrameGrid(4, 4);
    for (int i = 0; i < kParticles; ++i) {
        Particle particle;
        particle.position = Vec3(static_cast<float>(i % 50), static_cast<float>(i / 50), 1);
        particle.velocity = mode == Spots ? Vec3(0, 0, 0.1f * i) : Vec3(1, 0.5f, 2);
        particle.acceleration = Vec3(0, 0, -0.5f);
        particle.baseSize = 0.5f;
        particle.sizeRate = 0.01f;
        // Long enough to stay alive through the run.
        particle.lifetime = 1e9f;
        particle.fade = true;
        particle.trail = mode == Trail;
        batch->AddParticle(std::move(particle));
    }
    std::vector<Platform::SceneVertex> vertices(static_cast<std::size_t>(batch->GetVertexCount()));
    std::vector<std::uint16_t> indices(static_cast<std::size_t>(batch->GetIndexCount()));
    for (auto _ : state) {
        batch->Update(1.0f / 60);
        batch->Fill(vertices.data(), indices.data(), 0, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    batch.Reset();
    CollectGarbage();
}

// Reported in microseconds per frame.
BENCHMARK(ParticleFrame)->Arg(Plain)->Arg(Grid)->Arg(Trail)->Arg(Spots)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
