#pragma once

// Needs KORVANTA_GAME_FOLDER, the assembled game folder.

#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/ObjectPhysics.h"
#include "Game/PGameData.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

// The sample game folder as the working folder, with the services a level
// needs: headless renderer, object loader, real physics and the data store.
// `ok` is false (and the state skipped) when the archive does not mount.
class SampleLevelServices {
public:
    explicit SampleLevelServices(benchmark::State& state) : m_previous(std::filesystem::current_path())
    {
        std::filesystem::current_path(KORVANTA_GAME_FOLDER);
        RestoreDefaultSettings();
        if (FAILED(MountArchives())) {
            state.SkipWithError("the game folder's archive does not mount");
            return;
        }
        ok = true;
        library = std::make_unique<CPMaterialLibrary>();
        render = new CPRender;
        render->Start();
        loader = std::make_unique<CPObjectLoader>();
        physics = new CPPhysics;
        InstallLevelPhysics();
        InstallObjectPhysics();
        store = std::make_unique<CPGameData>();
        store->SetPlayerName("motorbike");
    }
    ~SampleLevelServices()
    {
        if (ok) {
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
        CollectGarbage();
        UnmountArchives();
        std::filesystem::current_path(m_previous);
    }
    SampleLevelServices(const SampleLevelServices&) = delete;
    SampleLevelServices& operator=(const SampleLevelServices&) = delete;

    bool ok = false;
    LogCapture log; // the loader's reports stay out of the figures
    std::unique_ptr<CPMaterialLibrary> library;
    CPRefPtr<CPRender> render;
    std::unique_ptr<CPObjectLoader> loader;
    CPRefPtr<CPPhysics> physics;
    std::unique_ptr<CPGameData> store;

private:
    std::filesystem::path m_previous;
};
