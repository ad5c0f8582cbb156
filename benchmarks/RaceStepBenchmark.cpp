// One race physics step with the player's car and five opponents driving on
// a gentle test terrain, against one step of the game's world with its
// motorbike on the same terrain, in the same run. The race objects behave
// alike in either build profile (only their deletion and the sprites' fade
// differ), so both run in the game's.
#include "Core/IPMMObject.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRacePhysics.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "Physics/PCar.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "support/PhysicsTerrain.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The same twelve-float vertex as the box benchmark: position first, nine zeroed floats after it.
struct MeshVertex {
    float position[3];
    float rest[9];
};

std::string ReadSource(const std::string& relative)
{
    // A missing file leaves the stream unopened and the copy inserts nothing, so the result is an
    // empty string that Parse then receives.
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// 60 x 180 units of 3-unit squares (2,400 triangles) of gentle waves.
void BuildTerrain(CPPhysics& physics, std::vector<MeshVertex>& vertices, GridTerrain& terrain)
{
    // 20 x 60 squares of 3 units span x from -30 to 30 and y from -150 to 30, giving 20 * 60 * 2 =
    // 2,400 triangles, with heights within ±0.3.
    terrain = MakeGridTerrain(20, 60, 3, Vec2(-30, -150),
                              [](float x, float y) { return 0.3f * std::sin(x * 0.2f) * std::cos(y * 0.05f); });
    for (const Vec4& v : terrain.vertices)
        vertices.push_back(MeshVertex{{v.x, v.y, v.z}, {}});
    // The mesh points into the caller's vertices and into terrain's indices, which is why both are
    // passed in and kept by the caller.
    TerrainMesh mesh;
    mesh.vertices = vertices.data();
    mesh.vertexCount = std::int32_t(vertices.size());
    mesh.indices = terrain.indices.data();
    mesh.indexCount = std::int32_t(terrain.indices.size());
    physics.BuildTerrainGrid(mesh);
}

// A vehicle with a box body, the named wheel children and a description.
template <typename Vehicle>
CPRefPtr<Vehicle> MakeVehicle(const std::string& description, const Vec3& size, float mass,
                              const std::vector<std::pair<const char*, Vec3>>& wheels, const Vec3& at)
{
    CPRefPtr<Vehicle> vehicle(new Vehicle("car"));
    vehicle->GetDescription().Parse(description.c_str());
    CPRefPtr<CPPhysicData> data(new CPPhysicData(vehicle.Get()));
    // The size is passed in x, z, y order: the car's Vec3(2, 5, 1) reaches both calls as 2, 1, 5.
    data->SetMassBox(size.x, size.z, size.y, mass);
    data->AddBoxGeometry(Vec3(0, 0, 0.3f), Quaternion(), size.x, size.z, size.y, mass);
    vehicle->SetPhysicData(data);
    for (const auto& [name, position] : wheels) {
        CPRefPtr<CPGameObject> wheel(new CPGameObject(name));
        wheel->SetPosition(position);
        vehicle->AttachChild(wheel);
    }
    // Position is set after the wheels are attached, then UpdateTransforms runs on the whole
    // vehicle.
    vehicle->SetPosition(at);
    vehicle->UpdateTransforms();
    return vehicle;
}

// Shared by both benchmarks so the race and game steps are timed by the same loop and reset rule.
void Drive(benchmark::State& state, CPPhysics& physics, const std::vector<CPVehicleObject*>& cars,
           const std::vector<Vec3>& starts)
{
    Platform::PhysicsSimulator* world = physics.GetSimulator();
    // Controls are set once, before timing: every car gets 1.0, and the last value alternates by
    // index, so car 0 gets -0.2, car 1 gets 0.2, car 2 gets -0.2 and so on.
    for (std::size_t i = 0; i < cars.size(); ++i)
        physics.SetCarControls(cars[i], 1.0f, i % 2 ? 0.2f : -0.2f);
    int steps = 0;
    for (auto _ : state) {
        world->Advance(kPhysicsStep);
        // Every four simulated seconds the cars start again, so the figure
        // averages starting, driving and turning.
        if (++steps == 600) {
            state.PauseTiming();
            // Only velocity, angular momentum, rotation and position are reset; the controls set
            // above stay in force.
            for (std::size_t i = 0; i < cars.size(); ++i) {
                auto* data = static_cast<CPPhysicData*>(cars[i]->GetPhysicData());
                data->m_rigidBody->SetVelocity(Vec3());
                data->m_rigidBody->SetAngularMomentum(Vec3());
                cars[i]->SetRotation(Quaternion());
                cars[i]->SetPosition(starts[i]);
            }
            steps = 0;
            state.ResumeTiming();
        }
    }
}

void RaceStepSixCars(benchmark::State& state)
{
    // BuildTerrain and Drive take a CPPhysics reference, and this race task is passed to both.
    CPRefPtr<CPRacePhysics> physics(new CPRacePhysics);
    std::vector<MeshVertex> vertices;
    GridTerrain terrain;
    BuildTerrain(*physics, vertices, terrain);
    physics->CreateSimulator();
    const std::string description = ReadSource("SampleGame/Packed/Data/Descriptions/zil_130_.xml");
    std::vector<CPRefPtr<CPRaceVehicleObject>> cars;
    std::vector<CPVehicleObject*> driven;
    std::vector<Vec3> starts;
    // Six cars 8 units apart, from x = -20 to 20 at y = 0 and height 1.3.
    for (int i = 0; i < 6; ++i) {
        starts.push_back(Vec3(-20.0f + 8.0f * float(i), 0, 1.3f));
        cars.push_back(MakeVehicle<CPRaceVehicleObject>(description, Vec3(2, 5, 1), 40,
                                                        {{"w0", Vec3(-0.9f, -1.6f, -0.32f)},
                                                         {"w1", Vec3(0.9f, -1.6f, -0.32f)},
                                                         {"w2", Vec3(-0.9f, 1.6f, -0.32f)},
                                                         {"w3", Vec3(0.9f, 1.6f, -0.32f)}},
                                                        starts.back()));
        physics->ActivateObject(cars.back().Get());
        physics->AddObject(cars.back().Get(), true, CPRacePhysics::kCarMaterial);
        // Only the first car is attached with true; the other five get false.
        physics->AttachCar(cars.back().Get(), i == 0);
        // driven holds plain pointers; the references in cars keep each car alive until
        // cars.clear.
        driven.push_back(cars.back().Get());
    }
    Drive(state, *physics, driven, starts);
    state.counters["cars"] = double(cars.size());
    // The task is stopped before the cars and then the task itself are released.
    physics->Stop();
    cars.clear();
    physics.Reset();
    CollectGarbage();
}
BENCHMARK(RaceStepSixCars)->Unit(benchmark::kMicrosecond);

void GameStepMotorbike(benchmark::State& state)
{
    CPRefPtr<CPPhysics> physics(new CPPhysics);
    std::vector<MeshVertex> vertices;
    GridTerrain terrain;
    BuildTerrain(*physics, vertices, terrain);
    physics->CreateSimulator();
    const std::string description = ReadSource("SampleGame/Packed/Data/Descriptions/motorbike.xml");
    // A one-element starts list lets Drive reset the bike exactly as it resets the cars.
    const std::vector<Vec3> starts = {Vec3(0, 0, 1.2f)};
    CPRefPtr<CPVehicleObject> bike =
        MakeVehicle<CPVehicleObject>(description, Vec3(0.5f, 1.5f, 0.4f), 120,
                                     {{"w0", Vec3(0, -0.75f, 0.35f)}, {"w2", Vec3(0, 0.75f, 0.35f)}}, starts[0]);
    physics->ActivateObject(bike.Get());
    // The bike is added with MATERIAL_VEHICLE, where the race cars use
    // CPRacePhysics::kCarMaterial.
    physics->AddObject(bike.Get(), true, MATERIAL_VEHICLE);
    physics->AttachCar(bike.Get(), true);
    Drive(state, *physics, {bike.Get()}, starts);
    physics->Stop();
    bike.Reset();
    physics.Reset();
    CollectGarbage();
}
BENCHMARK(GameStepMotorbike)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
