#pragma once

#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "support/FakeClock.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The services a level of the sample game needs, read from the assembled game
// folder: the headless renderer, the object loader, the real physics world
// and the data store with the sample motorbike as the player's model. Skips
// when the folder is not named.
class SampleLevelFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
        if (!folder)
            GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
        working = std::make_unique<ScopedWorkingFolder>(folder);
        RestoreDefaultSettings();
        ASSERT_EQ(MountArchives(), S_OK);
        library = std::make_unique<CPMaterialLibrary>();
        render = new CPRender;
        ASSERT_TRUE(render->Start());
        loader = std::make_unique<CPObjectLoader>();
        physics = new CPPhysics;
        InstallLevelPhysics();
        objectPhysics = std::make_unique<ScopedObjectPhysics>();
        store = std::make_unique<CPGameData>();
        store->SetPlayerName("motorbike");
    }

    void TearDown() override
    {
        g_frameDelta = 0;
        if (!working)
            return;
        StopShotServices();
        SetLevelPhysics(nullptr);
        store.reset();
        physics.Reset();
        loader.reset();
        if (render)
            render->Stop();
        render.Reset();
        library.reset();
        CollectGarbage();
        UnmountArchives();
        RestoreDefaultSettings();
        objectPhysics.reset();
        working.reset();
    }

    // The particles and the weapons system, for levels that fire shots.
    void StartShotServices()
    {
        particles = new CPParticlesManager;
        ASSERT_TRUE(particles->Start()) << log.Text();
        weapons = new CPWeaponsSystem;
        ASSERT_TRUE(weapons->Start()) << log.Text();
    }

    // Shots go before the particles they emit; both before the level goes.
    void StopShotServices()
    {
        if (weapons) {
            weapons->ClearShots();
            weapons->Stop();
        }
        weapons.Reset();
        if (particles) {
            particles->ClearParticles();
            particles->Stop();
        }
        particles.Reset();
    }

    // True once SetUp has set the services up (not skipped, nothing failed).
    bool Ready() const { return working && !IsSkipped() && !HasFatalFailure(); }

    std::unique_ptr<ScopedWorkingFolder> working;
    FakeClock clock;
    LogCapture log;
    std::unique_ptr<CPMaterialLibrary> library;
    CPRefPtr<CPRender> render;
    std::unique_ptr<CPObjectLoader> loader;
    CPRefPtr<CPPhysics> physics;
    std::unique_ptr<CPGameData> store;
    std::unique_ptr<ScopedObjectPhysics> objectPhysics;
    CPRefPtr<CPParticlesManager> particles;
    CPRefPtr<CPWeaponsSystem> weapons;
};
