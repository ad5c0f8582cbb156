/*
 * Tests bonus shots against a plain level whose player stands at (20, 10). The fixture loads a
 * prototype table of bonuses and the spark shots they fire. It also registers a started "gamemenu"
 * script, so pickup effects can be read back as queued commands. Drop spawns a bonus and finds it
 * among the live shots; each test then drives it through CPWeaponsSystem::Update. Covered are
 * pickup reach, expiry, the effect of each kind, and the time-slowing spell, which changes the
 * global time scale and sound frequency.
 */
#include "Game/ShotFixture.h"

#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Game/PBonusShot.h"
#include "Game/PVehicleObject.h"
#include "Sound/NSound.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Four spark prototypes come first because the bonus rows name "appear", "gone" and "taken" as the
// shots they fire; the bonus rows differ only in their kind field, and "luck" is a kind the tests
// expect to map to kNone.
const char kTable[] = "spark sparks spark;0;0.5;10;30;1;1.0;none\n"
                      "appear sparks spark;0;0.5;10;30;1;1.0;none\n"
                      "gone sparks spark;0;0.5;10;30;1;1.0;none\n"
                      "taken sparks spark;0;0.5;10;30;1;1.0;none\n"
                      "cash bonus shell;appear;gone;taken;5;money;none\n"
                      "shield bonus shell;appear;gone;taken;5;armor;none\n"
                      "star bonus shell;appear;gone;taken;5;super;none\n"
                      "slow bonus shell;appear;gone;taken;5;time;none\n"
                      "odd bonus shell;appear;gone;taken;5;luck;none\n";

class Bonuses : public ShotTest {
protected:
    // The script is loaded under the name "gamemenu" and started so that commands sent to that
    // name are queued on m_menu, where MenuCommands reads them.
    Bonuses()
    {
        m_level = PlainLevel();
        Table(kTable);
        m_menu = new CPLuaScript();
        const std::string source = "Update()";
        m_menu->LoadSource("gamemenu", source.data(), source.size());
        m_scripts.RegisterScript(m_menu, {});
        m_menu->Start();
    }

    ~Bonuses() override
    {
        // A slow bonus still running when a test ends would leave the game slowed, so both globals
        // are put back to full speed for the next test.
        g_timeScale = 1.0f;
        SetSoundFrequencyFactor(1.0f);
    }

    // The player stands at (20, 10); the bonus goes `dx` along x from it.
    CPBonusShot* Drop(const char* name, float dx, float z = 0)
    {
        m_weapons->Spawn(name, Vec3(20 + dx, 10, z), Vec3(0, 0, 1), -1.0f, {}, 0);
        // The appear shot it fired comes after it.
        CPShot* bonus = nullptr;
        // The last live shot with the name wins, so with two bonuses of one prototype the newest
        // is returned; dynamic_cast gives null if no match is a CPBonusShot.
        for (const auto& live : m_weapons->GetLiveShots())
            if (live->GetPrototypeName() == name)
                bonus = live.Get();
        return dynamic_cast<CPBonusShot*>(bonus);
    }

    // The commands "gamemenu" has been sent, as "name:params".
    std::vector<std::string> MenuCommands()
    {
        std::vector<std::string> commands;
        // Reading commands consumes them, so a second call returns only commands queued since the
        // first.
        while (m_menu->SetNextCommand()) {
            const ScriptCommand* command = m_menu->GetCurrentCommand();
            std::string text = command->name + ":";
            // Parameters are appended with no separator, so a single-parameter command reads like
            // "change_money:1234.50".
            for (const std::string& param : command->params)
                text += param;
            commands.push_back(text);
        }
        return commands;
    }

    bool IsLive(const CPShot* shot) const
    {
        // A shot counts as live only while it is in GetLiveShots, which is how the tests see
        // expiry and pickup removal.
        for (const auto& live : m_weapons->GetLiveShots())
            if (live.Get() == shot)
                return true;
        return false;
    }

    CPLevel* m_level = nullptr;
    CPScriptManager m_scripts;
    CPRefPtr<CPLuaScript> m_menu;
};

} // namespace

TEST_F(Bonuses, APlayerCloserThanTwoUnitsHorizontallyPicksTheBonusUp)
{
    CPBonusShot* away = Drop("cash", 2.0f);
    ASSERT_NE(away, nullptr);
    // The appear shot, fired at launch, rises from the bonus.
    EXPECT_EQ(Last()->GetPrototypeName(), "appear");
    // The appear shot starts at the bonus itself, (20 + 2, 10, 0), and points along the spawn
    // direction.
    ExpectNear(Vec3(22, 10, 0), Last()->GetShotPosition());
    ExpectNear(Vec3(0, 0, 1), Last()->GetShotDirection());
    // At dx 2 the first bonus is not strictly closer than 2 and stays, while at dx 1.9 the second
    // is taken even though it floats 50 units up.
    CPBonusShot* near = Drop("shield", 1.9f, 50.0f);
    m_weapons->Update();
    EXPECT_TRUE(away->IsAvailable());
    EXPECT_TRUE(away->IsVisible());
    EXPECT_FALSE(near->IsAvailable()) << "the height does not count";
    EXPECT_FALSE(near->IsVisible());
    // The taken shot is fired from the picked-up bonus's own position, height included.
    ExpectNear(Vec3(21.9f, 10, 50), m_weapons->FindPool("taken")->back()->GetShotPosition());
}

TEST_F(Bonuses, ABonusWhoseTimeRunsOutAsThePlayerArrivesExpires)
{
    CPBonusShot* bonus = Drop("cash", 0.5f);
    // A frame of 5 seconds is as long as the bonus lasts, so it expires in the same update in
    // which the player, 0.5 away, would otherwise take it; IsAvailable stays true because it was
    // never picked up.
    ScopedGlobal<float> dt(g_frameDelta, 5.0f);
    m_weapons->Update();
    EXPECT_FALSE(IsLive(bonus));
    EXPECT_TRUE(bonus->IsAvailable());
    EXPECT_EQ(PoolSize("gone"), 2u);
    EXPECT_EQ(PoolSize("taken"), 1u);
}

TEST_F(Bonuses, EffectsComeInTheUpdateAfterThePickup)
{
    m_data.m_money = 1134.5f;
    m_level->m_playerVehicle->m_maximumArmour = 120;
    m_level->m_playerVehicle->m_armour = 100;
    m_data.m_committedSetup.superWeaponCount = 3;
    CPBonusShot* cash = Drop("cash", 0);
    CPBonusShot* shield = Drop("shield", 0);
    CPBonusShot* star = Drop("star", 0);
    CPBonusShot* odd = Drop("odd", 0);
    EXPECT_EQ(odd->GetKind(), CPBonusShot::kNone);
    // The first update only picks up the bonuses: money and the menu queue are unchanged until the
    // next update applies the effects.
    m_weapons->Update();
    EXPECT_FLOAT_EQ(m_data.m_money, 1134.5f);
    EXPECT_TRUE(MenuCommands().empty());
    m_weapons->Update();
    // Cash adds 100 (1134.5 + 100), the shield raises armour from 100 to the vehicle's maximum of
    // 120, and the star leaves the super weapon count at 3.
    EXPECT_FLOAT_EQ(m_data.m_money, 1234.5f);
    EXPECT_FLOAT_EQ(m_level->m_playerVehicle->m_armour, 120.0f);
    EXPECT_EQ(m_data.m_committedSetup.superWeaponCount, 3);
    // One money change and two interface refreshes are all the menu hears from the four bonuses.
    EXPECT_EQ(MenuCommands(),
              (std::vector<std::string>{"change_money:1234.50", "update_game_interface:", "update_game_interface:"}));
    for (const CPShot* shot : {static_cast<CPShot*>(cash), static_cast<CPShot*>(shield), static_cast<CPShot*>(star),
                               static_cast<CPShot*>(odd)})
        EXPECT_FALSE(IsLive(shot));
}

TEST_F(Bonuses, TimeSlowsToHalfForEighteenRealSecondsAndComesBack)
{
    CPBonusShot* slow = Drop("slow", 0);
    // Pickup happens with the scale at exactly 1, so the first slowed frame starts from full
    // speed.
    g_timeScale = 1.0f;
    m_weapons->Update(); // picked up
    // Frames of 0.05 real seconds, scaled by the time scale as the timer does.
    float real = 0;
    float at2 = 0, at19 = 0;
    int phase2At = -1;
    // The 600-frame cap, 30 real seconds, stops the loop if the spell never ends.
    for (int frame = 0; frame < 600 && IsLive(slow); ++frame) {
        // Game time per frame shrinks with the time scale, as the real timer does, while `real`
        // counts unscaled 0.05-second steps.
        ScopedGlobal<float> dt(g_frameDelta, 0.05f * g_timeScale);
        m_weapons->Update();
        real += 0.05f;
        if (IsLive(slow)) {
            EXPECT_FLOAT_EQ(g_timeScale, slow->GetTimeFactor());
            EXPECT_FLOAT_EQ(SoundFrequencyFactor, slow->GetTimeFactor());
        }
        // 2.05 real seconds is frame 40, well inside the fully slowed stretch.
        if (std::fabs(real - 2.05f) < 0.01f)
            at2 = g_timeScale;
        // At 19 real seconds the spell is in its second phase, ramping between half and full
        // speed.
        if (std::fabs(real - 19.0f) < 0.01f)
            at19 = g_timeScale;
        if (phase2At < 0 && slow->GetTimePhase() == 2)
            phase2At = frame;
    }
    EXPECT_FALSE(IsLive(slow));
    EXPECT_FLOAT_EQ(at2, 0.5f);
    EXPECT_GT(at19, 0.5f);
    EXPECT_LT(at19, 1.0f);
    // The second phase begins near 18 real seconds (frame about 360), and the spell ends near 20,
    // leaving about two seconds of ramp.
    EXPECT_NEAR(phase2At * 0.05f, 18.0f, 0.06f);
    EXPECT_NEAR(real, 20.0f, 0.06f);
    EXPECT_EQ(g_timeScale, 1.0f);
    EXPECT_EQ(SoundFrequencyFactor, 1.0f);
}

TEST_F(Bonuses, ALevelStopDuringATimeSpellPutsTheGameBackToFullSpeed)
{
    Drop("slow", 0);
    m_weapons->Update();
    ScopedGlobal<float> dt(g_frameDelta, 0.5f);
    m_weapons->Update();
    ASSERT_LT(g_timeScale, 1.0f);
    // Clearing the shots mid-spell must itself restore both the time scale and the sound
    // frequency.
    m_weapons->ClearShots();
    EXPECT_EQ(g_timeScale, 1.0f);
    EXPECT_EQ(SoundFrequencyFactor, 1.0f);
}
