/*
 * Tests the bindings that make shots, explosions, the super flash, the smart bomb and lightning
 * bolts. Each test has a CPWeaponsSystem loaded from a two-line table naming the prototypes
 * "burst" and "super". Scripts run one Update each, and the test then reads the weapons system's
 * live shots: position, direction, launch value and prototype. Some tests add a CPLevel, a player
 * vehicle, a global timer on a fake clock, or a trace of commands between scripts. They check each
 * binding with and without these.
 */
#include "ScriptFixture.h"

#include "Core/PGlobalTimer.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PMineShot.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Render/PRenderObject.h"
#include "support/FakeClock.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

class ShotFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The table is read as raw bytes. Names not in it, such as 'nothing', find no prototype
        // and spawn nothing.
        const std::string table = "burst sparks spark;0;0.5;10;30;1;1.0;none\nsuper super none;none\n";
        m_weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                             static_cast<std::int32_t>(table.size()));
    }
    void TearDown() override
    {
        // Live shots are cleared before the system is released and before the base teardown
        // removes the kernel and manager.
        m_weapons->ClearShots();
        m_weapons.Reset();
        ScriptFixture::TearDown();
    }
    CPRefPtr<CPWeaponsSystem> m_weapons{new CPWeaponsSystem};
};

TEST_F(ShotFunctions, ExplosionsSpawnTheirPrototypeAtThePointAlongTheDirectionGiven)
{
    AddScript("boom", "Explosion('burst', 1, 2, 3)\n"
                      "DirectionalExplosion('burst', 4, 5, 6, 0, 0, -2)\n"
                      "DirectionalExplosion('nothing', 4, 5, 6, 0, 0, -2)\n")
        ->Update();
    const auto& live = m_weapons->GetLiveShots();
    // Only two shots exist, because the 'nothing' explosion finds no prototype.
    ASSERT_EQ(live.size(), 2u);
    const CPShot& first = *live.front();
    const CPShot& second = *live.back();
    EXPECT_EQ(first.GetShotPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(first.GetShotDirection(), Vec3(0, 0, 0));
    EXPECT_EQ(second.GetShotPosition(), Vec3(4, 5, 6));
    // The direction (0, 0, -2) comes back normalised to (0, 0, -1), while a plain Explosion keeps
    // a zero direction. Both get launch value -1.
    EXPECT_EQ(second.GetShotDirection(), Vec3(0, 0, -1));
    EXPECT_FLOAT_EQ(second.GetLaunchValue(), -1.0f);
}

// The super flash on the frame timer under the scripts' time scale: run
// backwards it stays black, forwards it goes white and back; every frame
// it paints an opaque grey.
TEST_F(ShotFunctions, TheSuperFlashPaintsAGreyUnderAnyTimeScale)
{
    // The scoped guards restore the time scale and the frame delta when the test ends.
    ScopedGlobal<float> scale(g_timeScale);
    ScopedGlobal<float> delta(g_frameDelta);
    FakeClock clock;
    CPRefPtr<CPGlobalTimer> timer(new CPGlobalTimer());
    ASSERT_TRUE(m_kernel->AddTask(CPRefPtr<IPTask>(timer)));
    const struct {
        const char* scale;
        std::uint32_t brightest;
    } cases[] = {{"-1", 0}, {"1", 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        m_weapons->ClearShots();
        AddScript("flash", std::string("SetTemp(") + c.scale + ") Explosion('super', 0, 0, 0)")->Update();
        ASSERT_EQ(m_weapons->GetLiveShots().size(), 1u);
        auto* flash = dynamic_cast<CPSuperShot*>(m_weapons->GetLiveShots().front().Get());
        ASSERT_NE(flash, nullptr);
        const std::vector<Platform::SceneVertex>& corners = flash->GetQuad()->GetWorldVertices();
        std::uint32_t brightest = 0;
        // Up to 60 steps of 50 ms on the fake clock, stopping once the flash leaves the live list.
        // The timer is updated before the weapons so each step sees the new frame time.
        for (int frame = 0; frame < 60 && !m_weapons->GetLiveShots().empty(); ++frame) {
            clock.AdvanceMilliseconds(50);
            timer->Update();
            m_weapons->Update();
            // The low byte is the grey level, and the colour must be opaque with that byte in red,
            // green and blue. For example, grey 0x80 gives 0xFF808080.
            const std::uint32_t grey = corners[0].diffuse & 0xFF;
            EXPECT_EQ(corners[0].diffuse, 0xFF000000u | grey * 0x010101u) << "frame " << frame;
            brightest = std::max(brightest, grey);
        }
        EXPECT_EQ(brightest, c.brightest);
    }
}

TEST_F(ShotFunctions, TheSmartBombFiresTheSuperWeaponAtThePlayerWhileOneIsLeft)
{
    CPGameData data;
    AddScript("gamemenu", "");
    std::vector<std::string> commands;
    // Records each command as "script:command", so firing should show exactly one
    // update_game_interface sent to gamemenu.
    CPLuaScript::SetCommandTrace([&](const CPLuaScript& script, const ScriptCommand& command) {
        commands.push_back(script.GetName() + ":" + command.name);
    });
    auto* level = new CPLevel;
    CPRefPtr<CPVehicleObject> player(new CPVehicleObject);
    player->SetPosition(Vec3(5, -6, 7));
    level->m_playerVehicle = player;
    const struct {
        const char* what;
        std::int32_t count;
        bool withLevel;
        std::int32_t left;
        bool fired;
        Vec3 at;
    } cases[] = {
        {"one left, at the player", 1, true, 0, true, Vec3(5, -6, 7)},
        {"none left", 0, true, 0, false, Vec3()},
        {"without a level, at the origin", 2, false, 1, true, Vec3()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The level is created once and deleted only in the last case, so the player lookup there
        // falls back to the origin.
        if (!c.withLevel)
            delete level;
        data.m_committedSetup.superWeaponCount = c.count;
        commands.clear();
        m_weapons->ClearShots();
        AddScript("bomb", "SmartBomb()")->Update();
        // A count of 1 drops to 0 and fires, 0 stays 0 with no shot, and 2 drops to 1.
        EXPECT_EQ(data.m_committedSetup.superWeaponCount, c.left);
        ASSERT_EQ(m_weapons->GetLiveShots().size(), c.fired ? 1u : 0u);
        EXPECT_EQ(commands,
                  c.fired ? std::vector<std::string>{"gamemenu:update_game_interface"} : std::vector<std::string>{});
        if (!c.fired)
            continue;
        const CPShot& shot = *m_weapons->GetLiveShots().front();
        EXPECT_EQ(shot.GetPrototypeName(), "super");
        EXPECT_EQ(shot.GetShotPosition(), c.at);
        EXPECT_EQ(shot.GetShotDirection(), Vec3());
    }
    CPLuaScript::SetCommandTrace(nullptr);
}

TEST_F(ShotFunctions, AShotLeavesTheObjectsOwnPointUntilTheLevelStops)
{
    auto* level = new CPLevel;
    CPRefPtr<CPGameObject> turret(new CPGameObject("turret"));
    turret->SetPosition(Vec3(10, 20, 30));
    turret->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(1.5707964f)));
    turret->UpdateTransforms();
    const std::string turretRef = "StringToPointer('" + ObjectToText(turret.Get()) + "')";
    const std::string fire = "Shot('burst', " + turretRef + ", 1, 0, 2, 9, 9, 9)\n";
    // Only the first call spawns: a nil object and the unknown 'nothing' add no shot.
    AddScript("fire", fire + "Shot('burst', nil, 1, 0, 2) Shot('nothing', " + turretRef + ", 1, 0, 2)\n")->Update();
    ASSERT_EQ(m_weapons->GetLiveShots().size(), 1u);
    const CPShot& shot = *m_weapons->GetLiveShots().front();
    // Local +x is world +y once turned a quarter about z.
    const Vec3 at = shot.GetShotPosition();
    // The local offset (1, 0, 2) turned a quarter about z is world (0, 1, 2), so from (10, 20, 30)
    // the shot starts at (10, 21, 32). The trailing 9, 9, 9 give it no direction.
    EXPECT_NEAR(at.x, 10, 1e-4f);
    EXPECT_NEAR(at.y, 21, 1e-4f);
    EXPECT_NEAR(at.z, 32, 1e-4f);
    EXPECT_EQ(shot.GetShotDirection(), Vec3());
    EXPECT_FLOAT_EQ(shot.GetLaunchValue(), -1.0f);

    m_weapons->ClearShots();
    AddScript("player", "PlayerShot()")->Update();
    // PlayerShot only raises the level's fire request and adds no live shot.
    EXPECT_TRUE(level->m_fireRequest);
    AddScript("after stop", "StopLevel()\n" + fire)->Update();
    EXPECT_TRUE(level->m_noShooting);
    EXPECT_TRUE(m_weapons->GetLiveShots().empty()) << "refused once the level stopped";
    delete level;
    // With the level deleted, neither Shot nor PlayerShot adds a shot.
    AddScript("no level", fire + "PlayerShot()\n")->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());

    // A prototype of the wrong kind stops the script even with nothing to shoot.
    s_ticks.clear();
    AddScript("wrong", "Tick('before') Shot({}, nil) Tick('after')\n")->Update();
    // A table as the prototype is a strict type error: the script stops after 'before' and logs
    // the Lua type message.
    EXPECT_EQ(s_ticks, std::vector<std::string>{"before"});
    EXPECT_TRUE(m_log.Contains("string expected, got table")) << m_log.Text();
}

TEST_F(ShotFunctions, ABoltHeldByItsScriptStepsUntilItRunsOut)
{
    const float saved = g_frameDelta;
    // The bolt steps by the frame delta, so it is set to 0.5 here and put back by hand after the
    // script runs.
    g_frameDelta = 0.5f;
    AddScript("storm", "local bolt = StartLighting('bolt', 0, 0, 0, 1, 0, 0)\n"
                       "local last, steps = 1, 0\n"
                       "while last == 1 do last = UpdateTrasser(bolt) steps = steps + 1 end\n"
                       "Tick(last .. ',' .. steps .. ',' .. UpdateTrasser(nil))\n"
                       "Release(bolt)\n"
                       "Tick(select('#', StartLighting({}, 0, 0, 0, 1, 0, 0)))\n")
        ->Update();
    g_frameDelta = saved;
    // Five units a step: four steps run, the fifth passes 20.
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"-1,5,-1", "0"})) << "no name, no bolt";
    EXPECT_TRUE(m_weapons->GetLiveShots().empty()) << "a bolt is never the weapons system's";
}

} // namespace
