/*
 * Tests mine, super-flash and lightning-bolt shots through the fixture's weapons system. The
 * fixture writes mesh files for both mines, adds a mine-table record only for "tmine", builds a
 * plain level and then loads the shot table. Each test spawns shots, advances them with Update
 * under a scoped frame delta, and checks them by scanning the live shots. IsLive and LastOf both
 * read the same live list.
 */
#include "Game/ShotFixture.h"

#include "Core/PSettingsManager.h"
#include "Game/PMineShot.h"
#include "Game/PVehicleObject.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kTable[] = "boom sparks spark;0;0.5;10;30;1;1.0;none\n"
                      "sparks sparks spark;0;0.5;10;30;1;1.0;none\n"
                      "tmine mine boom;2;timer;none\n"
                      "dud mine boom;2;quiet;none\n"
                      "flash super nosuchsound;none\n";

class Fired : public ShotTest {
protected:
    Fired()
    {
        Write("Data/Meshes/tmine.rdf", "mesh = barrel.p3d\n");
        Write("Data/Meshes/dud.rdf", "mesh = barrel.p3d\n");
        ItemRecord record;
        record.name = "tmine";
        // Slot 5 of this record is the value test MinesReadTheirTriggerRadiusFromTheMineTable
        // reads back as the trigger radius. "dud" gets no record, so its radius is 0 and a log
        // line is written.
        record.values[5] = ItemValue::FromFloat(3.0f);
        m_data.GetItemTable(ItemKind::Mine).Add("tmine", record);
        m_level = PlainLevel();
        // Loaded last, so the mesh files and the mine record already exist when the table is read.
        Table(kTable);
    }

    bool IsLive(const CPShot* shot) const
    {
        // Matches by pointer identity, so a shot removed from the live list reads as gone.
        for (const auto& live : m_weapons->GetLiveShots())
            if (live.Get() == shot)
                return true;
        return false;
    }

    // Keeps overwriting the match, so right after Spawn it returns the newest shot of that name;
    // nullptr if there is none.
    CPShot* LastOf(const std::string& name) const
    {
        CPShot* found = nullptr;
        for (const auto& live : m_weapons->GetLiveShots())
            if (live->GetPrototypeName() == name)
                found = live.Get();
        return found;
    }

    CPLevel* m_level = nullptr;
};

} // namespace

TEST_F(Fired, MinesReadTheirTriggerRadiusFromTheMineTable)
{
    // The pool's front entry is the table's prototype, so this reads the radius as loaded.
    EXPECT_FLOAT_EQ(dynamic_cast<CPMineShot*>(m_weapons->FindPool("tmine")->front().Get())->GetTriggerRadius(), 3.0f);
    EXPECT_FLOAT_EQ(dynamic_cast<CPMineShot*>(m_weapons->FindPool("dud")->front().Get())->GetTriggerRadius(), 0.0f);
    EXPECT_TRUE(m_log.Contains("\"dud\" is not in the mine table"));
}

TEST_F(Fired, AFuseRunsOutOnlyATimerMineExplodes)
{
    // With 0.5 s frames, four updates add up to 2 s.
    ScopedGlobal<float> dt(g_frameDelta, 0.5f);
    const struct {
        const char* name;
        bool explodes;
    } cases[] = {{"dud", false}, {"tmine", true}};
    for (const auto& c : cases) {
        m_weapons->Spawn(c.name, Vec3(50, 0, 1), Vec3(0, 0, 30), -1.0f, {}, 0);
        CPShot* mine = LastOf(c.name);
        auto* body = dynamic_cast<Platform::RecordingBody*>(GetLevelPhysics()->GetBody(*mine));
        ASSERT_NE(body, nullptr);
        // The launch direction reaches the physics body as one impulse.
        ASSERT_EQ(body->impulses.size(), 1u);
        ExpectNear(Vec3(0, 0, 30), body->impulses[0].second);
        for (int i = 0; i < 3; ++i)
            m_weapons->Update();
        EXPECT_TRUE(IsLive(mine)) << c.name;
        m_weapons->Update();
        EXPECT_FALSE(IsLive(mine)) << c.name << " goes at its fourth update";
        // The boom pool begins with one entry, so 2 means the timer mine added one boom and the
        // dud added none.
        EXPECT_EQ(PoolSize("boom"), c.explodes ? 2u : 1u) << c.name;
        if (c.explodes) {
            ExpectNear(Vec3(0, 0, 1), m_weapons->FindPool("boom")->back()->GetShotDirection());
        }
        // Checked after removal; the body no longer maps to the shot.
        EXPECT_EQ(GetLevelPhysics()->GetBody(*mine), nullptr) << "its body is given back";
    }
}

TEST_F(Fired, AFighterWithinTheTriggerRadiusSetsTheMineOff)
{
    DamageLog fighter;
    CPRefPtr<CPGameObject> walker = TargetBox("walker", Vec3(25, 10, 0));
    m_level->m_targets.push_back(walker);
    // The walker starts at (25, 10, 0), about 7.07 from the mine, outside the radius of 3.
    m_weapons->Spawn("tmine", Vec3(20, 10, 5), Vec3(), -1.0f, {}, 0);
    CPShot* mine = LastOf("tmine");
    ScopedGlobal<float> dt(g_frameDelta, 0.1f);
    m_weapons->Update();
    EXPECT_TRUE(IsLive(mine)) << "nothing near has a fighting state";
    walker->SetEnemyCombat(&fighter);
    // At (22, 10, 5) it is 2 away, inside the radius, and now has a fighting state, so the next
    // update sets the mine off.
    walker->SetPosition(Vec3(22, 10, 5));
    walker->UpdateTransforms();
    m_weapons->Update();
    EXPECT_FALSE(IsLive(mine));
    // The sparks impact keeps (0, 0, 5) normalised.
    ExpectNear(Vec3(0, 0, 1), m_weapons->FindPool("boom")->back()->GetShotDirection());
    ExpectNear(Vec3(20, 10, 5), m_weapons->FindPool("boom")->back()->GetShotPosition());
    // Cleared before the local DamageLog goes out of scope.
    walker->SetEnemyCombat(nullptr);
}

TEST_F(Fired, TheSuperFlashBrightensHoldsAndFades)
{
    ScopedGlobal<std::int32_t> width(g_screenWidth, 800);
    CPRefPtr<CPShot> prototype = m_weapons->FindPool("flash")->front();
    m_weapons->Spawn("flash", Vec3(), Vec3(), -1.0f, {}, 0);
    auto* flash = dynamic_cast<CPSuperShot*>(LastOf("flash"));
    ASSERT_NE(flash, nullptr);
    const auto& corners = flash->GetQuad()->GetWorldVertices();
    ASSERT_EQ(corners.size(), 4u);
    // Opaque black at spawn, before any update.
    EXPECT_EQ(corners[0].diffuse, 0xFF000000u);
    ScopedGlobal<float> dt(g_frameDelta, 0.05f);
    std::vector<std::uint32_t> greys;
    int frames = 0;
    // The 100-frame cap ends the loop if the flash never dies.
    while (IsLive(flash) && frames < 100) {
        m_weapons->Update();
        // Only the low byte of a corner's colour is read, as the grey level.
        greys.push_back(corners[2].diffuse & 0xFF);
        ++frames;
    }
    // 0.05 s frames: 50 a frame up to 0.2 s, white until 1 s, then 12.75 down a frame.
    ASSERT_GE(greys.size(), 40u);
    EXPECT_EQ(greys[0], 50u);
    EXPECT_EQ(greys[2], 150u);
    EXPECT_EQ(greys[3], 255u);
    EXPECT_EQ(greys[10], 255u);
    EXPECT_EQ(greys[19], 255u);
    // Frame 29 falls inside the fade.
    EXPECT_LT(greys[29], 255u);
    EXPECT_GT(greys[29], 0u);
    EXPECT_EQ(greys.back(), 0u);
    // 20 frames take it to 1 s, then 20 fade frames of 12.75 remove all 255, giving 40 updates.
    EXPECT_EQ(frames, 40) << "over by 2 seconds";

    // A first frame of 0.2 s is white at once.
    m_weapons->Spawn("flash", Vec3(), Vec3(), -1.0f, {}, 0);
    ScopedGlobal<float> slow(g_frameDelta, 0.2f);
    m_weapons->Update();
    EXPECT_EQ(corners[2].diffuse, 0xFFFFFFFFu);
}

TEST_F(Fired, ABoltRunsTwentyUnitsThroughSceneryAndStopsAtAVehicle)
{
    CPRefPtr<CPGameObject> wall = TargetBox("wall", Vec3(5, 0, 0));
    m_level->m_targets.push_back(wall);
    ScopedGlobal<float> dt(g_frameDelta, 0.1f);
    {
        CPRefPtr<CPLightningShot> bolt(new CPLightningShot("bolt"));
        ASSERT_TRUE(bolt->Init({"enemy", "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", "none"}));
        bolt->Launch(Vec3(0, 0, 0), Vec3(1, 0, 0), 10.0f, {}, 0);
        CPRefPtr<CPGameObject> struck;
        int steps = 0;
        // Step returns 1 while the bolt is still running.
        while (bolt->Step(struck) == 1)
            ++steps;
        EXPECT_EQ(steps, 20) << "a unit a step, out past 20";
        // The wall at x = 5 is passed without being struck.
        EXPECT_FALSE(struck);
        // The tail stays at the launch point.
        ExpectNear(bolt->GetTailPosition(), Vec3(0, 0, 0));
        EXPECT_EQ(bolt->Clone(), nullptr);
    }
    {
        ASSERT_TRUE(m_level->m_playerVehicle);
        m_level->m_playerVehicle->SetPosition(Vec3(3, 0, 0));
        m_level->m_playerVehicle->UpdateTransforms();
        // The test sets the player vehicle as the followed vehicle before launching, and expects
        // that vehicle to be struck.
        m_level->m_followedVehicle = m_level->m_playerVehicle.Get();
        CPRefPtr<CPLightningShot> bolt(new CPLightningShot("bolt"));
        bolt->Init({"enemy", "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", "none"});
        bolt->Launch(Vec3(0, 0, 0.3f), Vec3(1, 0, 0), 10.0f, {}, 0);
        CPRefPtr<CPGameObject> struck;
        std::int32_t status = 1;
        Vec3 head;
        while (status == 1) {
            // Read before each Step, so after the loop it holds the head's position before the
            // striking step.
            head = bolt->GetShotPosition();
            status = bolt->Step(struck);
        }
        // 0 marks the step that hit something.
        EXPECT_EQ(status, 0);
        EXPECT_EQ(struck.Get(), m_level->m_playerVehicle.Get());
        // The head is not moved onto the vehicle.
        ExpectNear(head, bolt->GetShotPosition());
        // The newest shot is the "sparks" impact, placed at the unmoved head.
        ExpectNear(head, Last()->GetShotPosition());
        EXPECT_EQ(Last()->GetPrototypeName(), "sparks");
    }
}
