// Building the terrain grid of a level's road: a road of 20,000 small
// triangles, and one triangle 20,000 units wide whose wider cells take the
// grid's whole budget of cell visits (what the largest road a level accepts
// costs to load).
#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Physics/PPhysics.h"
#include "support/PhysicsTerrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

struct MeshVertex {
    float position[3];
    float rest[9];
};

void BuildGrid(benchmark::State& state, const std::vector<MeshVertex>& vertices,
               const std::vector<std::uint16_t>& indices)
{
    LogCapture quiet; // the wide triangle's report at every build
    CPRefPtr<CPPhysics> physics(new CPPhysics);
    TerrainMesh mesh;
    mesh.vertices = vertices.data();
    mesh.vertexCount = std::int32_t(vertices.size());
    mesh.indices = indices.data();
    mesh.indexCount = std::int32_t(indices.size());
    for (auto _ : state)
        if (!physics->BuildTerrainGrid(mesh))
            state.SkipWithError("the grid was refused");
    state.counters["triangles"] = double(indices.size() / 3);
    state.counters["cell visits"] = double(physics->GetGridWork().cellVisits);
    physics.Reset();
    CollectGarbage();
}

void TerrainGridOfSmallTriangles(benchmark::State& state)
{
    // 100 x 100 squares of 1 unit: 20,000 triangles of gentle hills.
    const GridTerrain terrain = MakeGridTerrain(
        100, 100, 1, Vec2(-50, -50), [](float x, float y) { return 0.8f * std::sin(x * 0.15f) * std::cos(y * 0.1f); });
    std::vector<MeshVertex> vertices;
    for (const Vec4& v : terrain.vertices)
        vertices.push_back(MeshVertex{{v.x, v.y, v.z}, {}});
    BuildGrid(state, vertices, terrain.indices);
}

void TerrainGridOfOneWideTriangle(benchmark::State& state)
{
    const std::vector<MeshVertex> vertices = {{{-10000, -10000, 0}, {}}, {{10000, -10000, 0}, {}}, {{0, 10000, 0}, {}}};
    BuildGrid(state, vertices, {0, 1, 2});
}

BENCHMARK(TerrainGridOfSmallTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(TerrainGridOfOneWideTriangle)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
