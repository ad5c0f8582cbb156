// The weapons system's update of 300 live tracers over the sample game's
// level1 (headless renderer, real physics): each flies, ray-tests the
// level and writes its streak; finished ones are relaunched from the pool.
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/ObjectPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace {

void TracersOverTheSampleLevel(benchmark::State& state)
{
    // The archives and level are found from the game folder, so it becomes the working folder; the
    // previous one is restored on both exits, the early skip and the end.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(KORVANTA_GAME_FOLDER);
    RestoreDefaultSettings();
    if (FAILED(MountArchives())) {
        state.SkipWithError("the game folder's archive does not mount");
        std::filesystem::current_path(previous);
        return;
    }
    {
        // Captures the engine's log while the run lasts, so its reports stay out of the benchmark
        // output.
        LogCapture log;
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        render->Start();
        auto loader = std::make_unique<CPObjectLoader>();
        CPRefPtr<CPPhysics> physics = new CPPhysics;
        InstallLevelPhysics();
        InstallObjectPhysics();
        auto store = std::make_unique<CPGameData>();
        store->SetPlayerName("motorbike");
        CPRefPtr<CPParticlesManager> particles = new CPParticlesManager;
        particles->Start();
        CPRefPtr<CPWeaponsSystem> weapons = new CPWeaponsSystem;
        auto* level = new CPLevel;
        // The || short-circuits, so the level is not loaded when the weapons system fails to
        // start; it is still deleted below either way.
        if (!weapons->Start() || !level->Load("level1")) {
            state.SkipWithError("the sample table or level1 did not load");
        } else {
            constexpr int kLive = 300;
            // A fixed delta makes every Update advance the shots by one sixtieth of a second; it
            // is set back to 0 when the loop ends.
            g_frameDelta = 1.0f / 60;
            auto launch = [&](int i) {
                // Start points spread over 60 x positions and y from -6 to 6 at height 1, heading
                // along +x; for example i = 75 gives x = 15 and y = 75 % 13 - 6 = 4.
                weapons->Spawn("trasser11", Vec3(static_cast<float>(i % 60), static_cast<float>(i % 13) - 6, 1.0f),
                               Vec3(1, 0, 0), -1.0f, {}, 0);
            };
            for (int i = 0; i < kLive; ++i)
                launch(i);
            int next = 0;
            for (auto _ : state) {
                weapons->Update();
                // Empties what the update wrote into the render block, since no frame is ever
                // presented.
                render->GetRenderBlock()->ClearFrame();
                // Tops the live count back up to 300 after each update; next keeps growing, so
                // relaunches carry on the same spread of start points.
                for (auto live = weapons->GetLiveShots().size(); live < static_cast<std::size_t>(kLive); ++live)
                    launch(next++);
            }
            state.counters["live"] = static_cast<double>(weapons->GetLiveShots().size());
            g_frameDelta = 0;
        }
        // Teardown undoes the setup: shots and level go before the weapons stop, the physics
        // factories are cleared before physics is released, and garbage is collected before the
        // material library goes.
        weapons->ClearShots();
        delete level;
        weapons->Stop();
        weapons.Reset();
        particles->ClearParticles();
        particles->Stop();
        particles.Reset();
        store.reset();
        SetObjectPhysicsFactory(nullptr);
        SetLevelPhysics(nullptr);
        physics.Reset();
        loader.reset();
        render->Stop();
        render.Reset();
        CollectGarbage();
        library.reset();
    }
    // A second collection after the scope's smart pointers are gone, before the archives are
    // unmounted.
    CollectGarbage();
    UnmountArchives();
    std::filesystem::current_path(previous);
}

} // namespace

BENCHMARK(TracersOverTheSampleLevel)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
