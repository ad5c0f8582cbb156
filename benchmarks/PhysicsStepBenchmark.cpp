// One physics step of 200 boxes falling onto and settling on a terrain of
// 20,000 triangles, through the physics task's world and terrain queries.
#include "Core/IPMMObject.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "support/PhysicsTerrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

// Twelve floats per vertex: the position in the first three, and the other nine left at zero by
// the empty braces when the vertices are filled below.
struct MeshVertex {
    float position[3];
    float rest[9];
};

void PhysicsStepWithSettlingBoxes(benchmark::State& state)
{
    CPRefPtr<CPPhysics> physics(new CPPhysics);
    // 100 x 100 squares of 1 unit: 20,000 triangles of gentle hills.
    const GridTerrain terrain = MakeGridTerrain(
        100, 100, 1, Vec2(-50, -50), [](float x, float y) { return 0.8f * std::sin(x * 0.15f) * std::cos(y * 0.1f); });
    // The mesh holds raw pointers into this vector and into terrain.indices, so neither may be
    // resized or freed before BuildTerrainGrid has been called with it.
    std::vector<MeshVertex> vertices;
    for (const Vec4& v : terrain.vertices)
        vertices.push_back(MeshVertex{{v.x, v.y, v.z}, {}});
    TerrainMesh mesh;
    mesh.vertices = vertices.data();
    mesh.vertexCount = std::int32_t(vertices.size());
    mesh.indices = terrain.indices.data();
    mesh.indexCount = std::int32_t(terrain.indices.size());
    physics->BuildTerrainGrid(mesh);
    physics->CreateSimulator();

    std::vector<CPRefPtr<CPGameObject>> boxes;
    std::vector<Vec3> starts;
    // The 20 x 10 loop gives 200 boxes, 4 units apart, from x = -38 to 38 and y = -18 to 18,
    // inside the terrain's 100-unit square from -50. Heights are staggered by (i + j) % 5: i = 2,
    // j = 4 gives 6 % 5 = 1, so z = 3.1, and all heights fall between 3.0 and 3.4.
    for (int i = 0; i < 20; ++i)
        for (int j = 0; j < 10; ++j) {
            auto* box = new CPGameObject("box");
            // The box's index here matches its start's index in starts, which the drop-again loop
            // relies on.
            boxes.push_back(CPRefPtr<CPGameObject>(box));
            CPRefPtr<CPPhysicData> data(new CPPhysicData(box));
            data->SetMassBox(1, 1, 1, 5);
            data->AddBoxGeometry(Vec3(), Quaternion(), 1, 1, 1, 5);
            box->SetPhysicData(data);
            starts.push_back(Vec3(-38.0f + 4.0f * i, -18.0f + 4.0f * j, 3.0f + 0.1f * float((i + j) % 5)));
            // The position is set before the body is created and the box activated.
            box->SetPosition(starts.back());
            data->CreateBody(MATERIAL_LEVEL_OBJECT);
            physics->ActivateObject(box);
        }

    Platform::PhysicsSimulator* world = physics->GetSimulator();
    int stepsSinceDrop = 0;
    for (auto _ : state) {
        world->Advance(kPhysicsStep);
        // Every three simulated seconds the boxes are dropped again, so the
        // figure averages falling, landing and resting.
        if (++stepsSinceDrop == 450) {
            // The reset runs with timing paused, so only Advance is measured.
            state.PauseTiming();
            for (std::size_t k = 0; k < boxes.size(); ++k) {
                auto* data = static_cast<CPPhysicData*>(boxes[k]->GetPhysicData());
                // Both velocity and angular momentum are zeroed so each box falls again from rest
                // instead of keeping its last motion.
                data->m_rigidBody->SetVelocity(Vec3());
                data->m_rigidBody->SetAngularMomentum(Vec3());
                boxes[k]->SetRotation(Quaternion());
                boxes[k]->SetPosition(starts[k]);
            }
            stepsSinceDrop = 0;
            state.ResumeTiming();
        }
    }
    state.counters["boxes"] = double(boxes.size());
    state.counters["triangles"] = double(terrain.triangles.size());
    // Boxes are released before the physics task, then CollectGarbage runs.
    boxes.clear();
    physics.Reset();
    CollectGarbage();
}
BENCHMARK(PhysicsStepWithSettlingBoxes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
