#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The sample game's first level from the assembled game folder, on the
// headless renderer and the real physics world.
TEST(SampleLevel, TheMotorbikeComesToRestOnTheRoadAndTheLevelLoadsAgain)
{
    const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
    if (!folder)
        GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    ASSERT_EQ(MountArchives(), S_OK);
    {
        FakeClock clock;
        CPLogCapture log;
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        ASSERT_TRUE(render->Start());
        CPObjectLoader loader;
        CPRefPtr<CPPhysics> physics = new CPPhysics;
        InstallLevelPhysics();
        CPGameData store;
        store.SetPlayerName("motorbike");

        for (int run = 0; run < 2; ++run) {
            auto* level = new CPLevel;
            ASSERT_TRUE(level->Load("level1")) << log.Text();
            EXPECT_EQ(level->m_levelNumber, 1);
            EXPECT_EQ(level->m_starPickups.size(), 2u);
            EXPECT_EQ(level->m_boostPickups.size(), 3u);
            EXPECT_EQ(level->m_checkpoints.size(), 2u);
            EXPECT_EQ(level->m_dormantDynamic.size(), 5u); // the crates, the barrel and the chimney
            EXPECT_FLOAT_EQ(level->m_finishBand.xMin, 275);
            EXPECT_FLOAT_EQ(level->m_startLine.y, 13);
            EXPECT_TRUE(level->m_groundPlane);
            EXPECT_FLOAT_EQ(level->m_cameraDistance, 6);
            ASSERT_TRUE(level->m_playerVehicle) << log.Text();
            ASSERT_TRUE(level->m_playerVehicle->m_shadowObject);

            // Two simulated seconds at 60 frames a second: the bike drops
            // from 5 units up and settles on the road (height 0 at the start).
            CPVehicleObject& bike = *level->m_playerVehicle;
            float settled = 0;
            for (int frame = 0; frame < 120; ++frame) {
                g_frameDelta = 1.0f / 60;
                physics->Update();
                if (frame == 109)
                    settled = bike.GetPosition().z;
            }
            g_frameDelta = 0;
            EXPECT_NEAR(bike.GetPosition().z, 0.0f, 0.05f);
            EXPECT_NEAR(bike.GetPosition().z, settled, 0.005f) << "still moving";
            EXPECT_NEAR(bike.GetPosition().x, 0.0f, 0.5f);

            level->Stop();
            delete level;
            CollectGarbage();
        }
        EXPECT_EQ(log.Text().find("corrupt"), std::string::npos) << log.Text();

        SetLevelPhysics(nullptr);
        physics.Reset();
        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}
