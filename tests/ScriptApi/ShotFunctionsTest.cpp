#include "ScriptFixture.h"

#include "Core/PGlobalTimer.h"
#include "Game/PGameData.h"
#include "Game/PShot.h"
#include "Game/PWeaponsSystem.h"

#include <cstdint>
#include <string>

namespace {

class ShotFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        const std::string table = "burst sparks spark;0;0.5;10;30;1;1.0;none\nsuper super none;none\n";
        m_weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()),
                             static_cast<std::int32_t>(table.size()));
    }
    void TearDown() override
    {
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
    ASSERT_EQ(live.size(), 2u);
    const CPShot& first = *live.front();
    const CPShot& second = *live.back();
    EXPECT_EQ(first.GetShotPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(first.GetShotDirection(), Vec3(0, 0, 0));
    EXPECT_EQ(second.GetShotPosition(), Vec3(4, 5, 6));
    EXPECT_EQ(second.GetShotDirection(), Vec3(0, 0, -1));
    EXPECT_FLOAT_EQ(second.GetLaunchValue(), -1.0f);
}

TEST_F(ShotFunctions, TheSmartBombFiresTheSuperWeaponWhileOneIsLeft)
{
    CPGameData data;
    data.m_committedSetup.superWeaponCount = 1;
    AddScript("bomb", "SmartBomb() SmartBomb()")->Update();
    EXPECT_EQ(data.m_committedSetup.superWeaponCount, 0);
    ASSERT_EQ(m_weapons->GetLiveShots().size(), 1u);
    EXPECT_EQ(m_weapons->GetLiveShots().front()->GetPrototypeName(), "super");
}

TEST_F(ShotFunctions, ABoltHeldByItsScriptStepsUntilItRunsOut)
{
    const float saved = g_frameDelta;
    g_frameDelta = 0.5f;
    AddScript("storm", "local bolt = StartLighting('bolt', 0, 0, 0, 1, 0, 0)\n"
                       "local last, steps = 1, 0\n"
                       "while last == 1 do last = UpdateTrasser(bolt) steps = steps + 1 end\n"
                       "Tick(last .. ',' .. steps .. ',' .. UpdateTrasser(nil))\n"
                       "Release(bolt)\n")
        ->Update();
    g_frameDelta = saved;
    // Five units a step: four steps run, the fifth passes 20.
    EXPECT_EQ(s_ticks, std::vector<std::string>{"-1,5,-1"});
    EXPECT_TRUE(m_weapons->GetLiveShots().empty()) << "a bolt is never the weapons system's";
}

} // namespace
