// Pooled shots are relaunched, flown and drawn without allocating once their
// pool holds enough instances.
#include "Render/RenderFixture.h"

#include "AllocationCount.h"
#include "Core/PGlobalTimer.h"
#include "Game/PWeaponsSystem.h"
#include "Render/PRenderBlock.h"
#include "support/ScopedGuards.h"

#include <cstdint>
#include <string>

// Each volley spawns 50 shots and updates until none is live; the first fills the pool, the second
// lets every list reach its size, and only the third volley's count is kept.
TEST_F(RenderTest, PooledTracersRelaunchFlyAndDrawWithoutAllocating)
{
    Write("Data/Effects/simple.fx", MakeEffect("texture tex0;"));
    Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFFFFFFu));
    UseAdapter();
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPRenderBlock> block = m_render->GetRenderBlock();
    CPRefPtr<CPWeaponsSystem> weapons = new CPWeaponsSystem;
    const std::string table = "t trasser player;200;1;0.1;error.tga;simple.fx;30;none;0;none\n";
    weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(table.data()), static_cast<std::int32_t>(table.size()));
    ScopedGlobal<float> dt(g_frameDelta, 0.1f);

    // One volley to fill the pool, one to settle every list's capacity, one measured.
    constexpr int kVolley = 50;
    std::size_t allocations = 0;
    for (int volley = 0; volley < 3; ++volley) {
        const std::size_t before = CountedAllocations();
        for (int i = 0; i < kVolley; ++i)
            weapons->Spawn("t", Vec3(0, static_cast<float>(i), 1), Vec3(1, 0, 0), -1.0f, {}, 0);
        // Flying until no shot is live returns every shot to the pool before the next volley
        // starts.
        while (!weapons->GetLiveShots().empty()) {
            weapons->Update();
            block->ClearFrame();
        }
        allocations = CountedAllocations() - before;
    }
    // A pool of 51 after three volleys of 50 shows the later volleys added no instances.
    EXPECT_EQ(weapons->FindPool("t")->size(), static_cast<std::size_t>(kVolley + 1));
    EXPECT_EQ(allocations, 0u) << "a volley from a full pool allocated";
    // The weapons system is released here before CollectGarbage runs.
    weapons.Reset();
    CollectGarbage();
}
