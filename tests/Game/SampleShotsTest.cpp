/*
 * Exercises the weapons system on the sample game's data: the weapons table read line by line, and
 * shots spawned by prototype name on the first level, with weapons->Update and physics->Update
 * stepped by hand so each test controls how many frames pass. Results are read back through pools,
 * live shots, level physics bodies and particle counts. Shot services start only when the base
 * fixture is Ready. TearDown stops them, deletes the current CPLevel instance and then runs the
 * base teardown; the tests themselves delete no level.
 */
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "support/FakeClock.h"
#include "support/SampleLevelFixture.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

// The sample game's weapons table and first level from the assembled game
// folder, on the headless renderer and the real physics world.
class SampleShots : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (!Ready())
            return;
        StartShotServices();
    }

    void TearDown() override
    {
        StopShotServices();
        // Frees whichever level is current, including one a test allocated with new and left
        // behind.
        delete CPLevel::GetInstance();
        SampleLevelFixture::TearDown();
    }
};

TEST_F(SampleShots, EveryLineOfTheSampleTableMakesAPrototype)
{
    CPFileReader file("Data\\weapons.dat", false);
    ASSERT_EQ(file.Load(), S_OK);
    CPLineReader lines(file.GetData(), file.GetSize());
    int count = 0;
    while (lines.ReadNextLine()) {
        std::string name, type, field;
        SplitWeaponsLine(lines.GetLine(), name, type, field);
        // Only the line's name is checked: a non-null pool means that table line produced a
        // prototype the system can spawn from.
        EXPECT_NE(weapons->FindPool(name), nullptr) << lines.GetLine();
        ++count;
    }
    EXPECT_GE(count, 8);
    EXPECT_FALSE(log.Contains("makes no shot")) << log.Text();
    for (const char* name : {"sparks4", "sparks4_2", "trasser11", "gauss1", "rocket1", "srocket1", "plazma"})
        EXPECT_NE(weapons->FindPool(name), nullptr) << name;
}

TEST_F(SampleShots, ATracerPushesACrateAlongTheShotFromTheFaceItStrikes)
{
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    ASSERT_TRUE(level->m_playerVehicle);
    LevelPhysics* levelPhysics = GetLevelPhysics();
    ASSERT_NE(levelPhysics, nullptr);

    // The crate at (70, 4) joins the world as the activation window would
    // bring it in; the player stands near enough for shots to test it.
    CPRefPtr<CPGameObject> crate;
    // Matched within 0.1 on x and y, then moved from the dormant list to m_activeDynamic below, so
    // the crate sits in one list only.
    for (auto it = level->m_dormantDynamic.begin(); it != level->m_dormantDynamic.end(); ++it)
        if (std::fabs((*it)->GetPosition().x - 70) < 0.1f && std::fabs((*it)->GetPosition().y - 4) < 0.1f) {
            crate = *it;
            level->m_dormantDynamic.erase(it);
            break;
        }
    ASSERT_TRUE(crate);
    levelPhysics->CreateBody(*crate, 4);
    levelPhysics->ActivateObject(*crate);
    level->m_activeDynamic.push_back(crate);
    Platform::PhysicsBody* body = levelPhysics->GetBody(*crate);
    ASSERT_NE(body, nullptr);
    level->m_playerVehicle->SetPosition(Vec3(60, -4, 0.5f));
    level->m_playerVehicle->UpdateTransforms();

    g_frameDelta = 1.0f / 60;
    // Fired from x 62 along +x on the crate's line y 4, so the first thing the tracer meets is the
    // crate's -x face.
    weapons->Spawn("trasser11", Vec3(62, 4, 0.5f), Vec3(1, 0, 0), -1.0f, {}, 0);
    for (int frame = 0; frame < 5; ++frame)
        weapons->Update();
    const CPWeaponsSystem::ShotList* impacts = weapons->FindPool("sparks4_2");
    ASSERT_NE(impacts, nullptr);
    ASSERT_EQ(impacts->size(), 2u) << "one impact, finished";
    const CPShot* impact = impacts->back().Get();
    // The crate is centred on x 70, so an impact at 69.5 lies on its near face, half a unit from
    // the centre, and the impact faces back along -x toward the shooter.
    EXPECT_NEAR(impact->GetShotPosition().x, 69.5f, 1e-3f);
    EXPECT_NEAR(impact->GetShotDirection().x, -1.0f, 1e-5f);
    // The push follows the shot: forward in x and none across in y.
    EXPECT_GT(body->GetVelocity().x, 0.5f);
    EXPECT_NEAR(body->GetVelocity().y, 0, 1e-3f);

    // With no further weapons updates, 60 physics steps show the crate keeps moving the way it was
    // pushed.
    const Vec3 start = body->GetPosition();
    for (int frame = 0; frame < 60; ++frame)
        physics->Update();
    const Vec3 end = body->GetPosition();
    EXPECT_GT(end.x, start.x + 0.2f);
    EXPECT_NEAR(end.y, start.y, 0.1f);
}

TEST_F(SampleShots, AThrownTimerMineFliesAndGoesOffAtItsFuse)
{
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    LevelPhysics* levelPhysics = GetLevelPhysics();
    g_frameDelta = 1.0f / 60;
    // Thrown from (20, 0, 2) with a launch vector of (0, 4, 10), mostly upward.
    weapons->Spawn("mine1", Vec3(20, 0, 2), Vec3(0, 4, 10), -1.0f, {}, 0);
    // The shot just spawned is the last one in the live list.
    CPRefPtr<CPShot> mine = weapons->GetLiveShots().back();
    ASSERT_EQ(mine->GetPrototypeName(), "mine1");
    Platform::PhysicsBody* body = levelPhysics->GetBody(*mine);
    ASSERT_NE(body, nullptr);
    EXPECT_GT(body->GetVelocity().z, 1.0f) << "thrown up by the launch vector";

    float highest = 0;
    bool live = true;
    int frame = 0;
    // Stops at the first frame the mine is gone from the live list, so frame counts the frames it
    // lived; 300 frames (5 s at 1/60) is the cap.
    for (; frame < 300 && live; ++frame) {
        weapons->Update();
        physics->Update();
        live = false;
        for (const auto& shot : weapons->GetLiveShots())
            live = live || shot == mine;
        if (live)
            highest = std::max(highest, body->GetPosition().z);
    }
    EXPECT_GT(highest, 2.25f);
    // 4 s at 60 frames a second is 240 frames; the 0.05 s tolerance allows 237 to 243.
    EXPECT_NEAR(frame / 60.0f, 4.0f, 0.05f) << "it goes off at its fuse";
    EXPECT_EQ(levelPhysics->GetBody(*mine), nullptr) << "its body is given back";
    const CPWeaponsSystem::ShotList* blasts = weapons->FindPool("rocket_exp2");
    ASSERT_NE(blasts, nullptr);
    bool exploded = false;
    for (const auto& shot : weapons->GetLiveShots())
        exploded = exploded || shot->GetPrototypeName() == "rocket_exp2";
    // The blast may already have finished, in which case it counts if the rocket_exp2 pool holds
    // more than one entry.
    EXPECT_TRUE(exploded || blasts->size() > 1);
}

TEST_F(SampleShots, TrailingDebrisIsThrownUpTrailsSmokeAndGivesItsBodyBackAtItsEnd)
{
    auto* level = new CPLevel;
    ASSERT_TRUE(level->Load("level1")) << log.Text();
    LevelPhysics* levelPhysics = GetLevelPhysics();
    g_frameDelta = 1.0f / 60;
    std::vector<CPRefPtr<CPShot>> pieces;
    for (int i = 0; i < 3; ++i) {
        // Pieces at x 30, 31 and 32, launched at (2, -1, 12), (2, 0, 12) and (2, 1, 12).
        weapons->Spawn("gib1", Vec3(30.0f + static_cast<float>(i), 0, 1), Vec3(2, static_cast<float>(i) - 1, 12), -1.0f,
                       {}, 0);
        pieces.push_back(weapons->GetLiveShots().back());
    }
    std::vector<float> highest(pieces.size(), 0.0f);
    for (int frame = 0; frame < 60; ++frame) {
        weapons->Update();
        physics->Update();
        for (std::size_t i = 0; i < pieces.size(); ++i)
            highest[i] = std::max(highest[i], pieces[i]->GetPosition().z);
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        EXPECT_GT(highest[i], 2.5f) << "piece " << i << " flew";
        EXPECT_NE(levelPhysics->GetBody(*pieces[i]), nullptr);
    }
    EXPECT_GT(particles->FindTemplate("smoke")->GetParticleCount(), 10u) << "they trail smoke while they fly";
    // Their lifetime of 4 s over, they leave the world.
    for (int frame = 0; frame < 200; ++frame) {
        weapons->Update();
        physics->Update();
    }
    // 60 + 200 frames is about 4.33 s, past the 4 s lifetime, so each body must have been given
    // back.
    for (const auto& piece : pieces)
        EXPECT_EQ(levelPhysics->GetBody(*piece), nullptr);
}
