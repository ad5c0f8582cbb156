// Loading the sample game's level1 headless with the real physics world, one
// physics step of its motorbike on the road, one frame of the running level
// (its update and the frame's drawing), and one frame's branch collection for
// a level of 5,000 placed objects.
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/ObjectPhysics.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"

#include "SampleLevelServices.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace {

void LoadSampleLevel(benchmark::State& state)
{
    SampleLevelServices services(state);
    if (!services.ok)
        return;
    for (auto _ : state) {
        auto* level = new CPLevel;
        if (!level->Load("level1"))
            state.SkipWithError("level1 did not load");
        state.PauseTiming();
        level->Stop();
        delete level;
        CollectGarbage();
        state.ResumeTiming();
    }
}

// One world step with the player's motorbike standing on the road: its two
// fans of 17 sensors cast, its controller run, the world integrated.
void MotorbikeStepOnTheSampleRoad(benchmark::State& state)
{
    SampleLevelServices services(state);
    if (!services.ok)
        return;
    auto* level = new CPLevel;
    if (!level->Load("level1") || !level->m_playerVehicle || !level->m_playerVehicle->GetCar()) {
        state.SkipWithError("level1 has no rideable motorbike");
    } else {
        // Two seconds to settle on the suspension.
        for (int frame = 0; frame < 120; ++frame) {
            g_frameDelta = 1.0f / 60;
            services.physics->Update();
        }
        g_frameDelta = 0;
        Platform::PhysicsSimulator* world = services.physics->GetSimulator();
        for (auto _ : state)
            world->Advance(kPhysicsStep);
    }
    level->Stop();
    delete level;
}

// One frame of the started level1 at its start: the level's update (clocks,
// activation window, the bike, the finish, the chase camera, the recording,
// the pickups and the tree walk) and the headless renderer's frame.
void UpdateAndDrawTheSampleLevel(benchmark::State& state)
{
    SampleLevelServices services(state);
    if (!services.ok)
        return;
    auto* level = new CPLevel;
    if (!level->Load("level1") || !level->Start()) {
        state.SkipWithError("level1 does not start");
    } else {
        // The bike settles on the road and the camera eases in.
        for (int frame = 0; frame < 120; ++frame) {
            g_frameDelta = 1.0f / 60;
            services.physics->Update();
            level->Update();
            services.render->Update();
        }
        for (auto _ : state) {
            g_frameDelta = 1.0f / 60;
            level->Update();
            services.render->Update();
        }
        g_frameDelta = 0;
    }
    level->Stop();
    delete level;
}

void BranchCollectionOf5000Objects(benchmark::State& state)
{
    g_distance = 500;
    // 250 x 20 boxes, 2 units apart, along the course.
    std::vector<CPRefPtr<CPGameObject>> objects;
    for (int i = 0; i < 250; ++i)
        for (int j = 0; j < 20; ++j) {
            CPRefPtr<CPGameObject> object(new CPGameObject("box"));
            object->SetRenderObject(CPRefPtr<CPRenderObject>(new CPRenderObject(object.Get())), RENDER_KIND_MESH);
            object->SetBoxes(CPBBox(Vec3(), Vec3(0.5f, 0.5f, 0.5f)));
            object->SetCastsShadow(false);
            object->SetPosition(Vec3(2.0f * i, 2.0f * j - 19.0f, 0.5f));
            object->UpdateTransforms();
            objects.push_back(object);
        }
    CPRefPtr<CPLevelBranch> root(new CPLevelBranch);
    root->AddObjects(objects);
    root->Build(0);

    // A chase view near the start, looking down the course.
    CPPerspectiveCamera camera;
    camera.eye = Vec3(-10, 0, 5);
    camera.target = Vec3(50, 0, 0);
    camera.up = Vec3(0, 0, 1);
    camera.fieldOfView = 1.5707964f;
    camera.nearDistance = 1.0f;
    camera.farDistance = 500.0f;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update(1024, 768);

    CPRenderBlock block;
    std::size_t filed = 0;
    for (auto _ : state) {
        block.ClearFrame();
        root->VisitVisible(camera, block, camera.eye);
        filed = block.FrameBlocks().empty() ? 0 : block.FrameBlocks()[0]->objects.size();
        benchmark::DoNotOptimize(filed);
    }
    state.counters["objects drawn"] = static_cast<double>(filed);
    block.ClearFrame();
    root->DeactivateObjects();
    root.Reset();
    objects.clear();
    CollectGarbage();
    g_distance = 0;
}

} // namespace

BENCHMARK(LoadSampleLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(MotorbikeStepOnTheSampleRoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(UpdateAndDrawTheSampleLevel)->Unit(benchmark::kMicrosecond);
BENCHMARK(BranchCollectionOf5000Objects)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
