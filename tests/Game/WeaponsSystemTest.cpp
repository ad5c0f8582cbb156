#include "Game/ShotFixture.h"

#include "Game/PExplosionShot.h"
#include "Game/PPlazmaShot.h"
#include "Game/PSimpleShot.h"
#include "Render/PRenderBlock.h"
#include "Render/PSprite.h"
#include "support/MathExpect.h"
#include "support/ResourceUse.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

const char kSparks[] = "spark sparks spark;2;0.5;10;30;1;1.0;none\n";

} // namespace

TEST(WeaponsTable, ALineIsCutIntoNameTypeAndOneParameterFieldWithoutItsSpaces)
{
    std::string name, type, field;
    SplitWeaponsLine("n t p1;p2 p3;s", name, type, field);
    EXPECT_EQ(name, "n");
    EXPECT_EQ(type, "t");
    EXPECT_EQ(SplitWeaponsParameters(field), (std::vector<std::string>{"p1", "p2p3", "s"}));
}

TEST(ShotOrientation, TheLocalMinusYAxisTurnsOntoTheDirection)
{
    const struct {
        Vec3 direction;
        Vec3 expected;
    } cases[] = {
        {{1, 0, 0}, {1, 0, 0}},
        {{-1, 0, 0}, {-1, 0, 0}},
        {{0, 0, 1}, {0, 0, 1}},
        {{0, 0, -1}, {0, 0, -1}},
        {{0, -1, 0}, {0, -1, 0}},
        {{0, 1, 0}, {0, 1, 0}},
        {{0, 3, 0}, {0, 1, 0}},
        {{2, 0, 0}, {1, 0, 0}},
        // No direction: no turn.
        {{0, 0, 0}, {0, -1, 0}},
    };
    for (const auto& c : cases) {
        const Quaternion q = ShotRotation(c.direction);
        EXPECT_NEAR(QuaternionLength(q), 1.0f, 1e-6f);
        ExpectNear(c.expected, Vec3TransformNormal(Vec3(0, -1, 0), MatrixRotationQuaternion(q)));
    }
}

TEST(SheetFrames, CellsRunInRowOrder)
{
    const std::vector<SheetFrame> frames = MakeSheetFrames(4, 2);
    ASSERT_EQ(frames.size(), 8u);
    EXPECT_FLOAT_EQ(frames[5].uMin, 0.25f);
    EXPECT_FLOAT_EQ(frames[5].vMin, 0.5f);
    EXPECT_FLOAT_EQ(frames[5].uMax, 0.5f);
    EXPECT_FLOAT_EQ(frames[5].vMax, 1.0f);
    EXPECT_TRUE(MakeSheetFrames(0, 2).empty());
}

using WeaponsSystem = ShotTest;

TEST_F(WeaponsSystem, TheTableRefusesLinesThatCannotFlyAndReportsThem)
{
    Table("// a comment line\n"
          "bad unknown x;none\n"
          "short trasser player;100;none\n"
          "still plazma 0;1;2;0;t.tga;simple.fx;0.2;2;2;0.1;ball;none\n"
          "noframes plazma 1;1;2;0;t.tga;simple.fx;0.2;2;2;0;ball;none\n"
          "endless rocket shell.rdf;player;10;1;spark;trail;1;1;0;0;none\n"
          "ok sparks spark;1;0.5;10;30;1;1.0;none\n");
    for (const char* name : {"bad", "short", "still", "noframes", "endless"}) {
        EXPECT_EQ(m_weapons->FindPool(name), nullptr) << name;
        EXPECT_TRUE(m_log.Contains(std::string("\"") + name + "\"")) << name;
    }
    EXPECT_EQ(PoolSize("ok"), 1u);
    // Spawning a name without prototype launches nothing and files nothing.
    m_weapons->Spawn("bad", Vec3(), Vec3(1, 0, 0), -1.0f, {}, 0);
    m_weapons->Spawn("nothing", Vec3(), Vec3(1, 0, 0), -1.0f, {}, 0);
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    EXPECT_EQ(m_weapons->FindPool("nothing"), nullptr);
}

// A sheet's columns times rows would pass the int range, or ask for
// gigabytes of cells: a side above 256 is refused with a report, 256 loads.
// Sprite children are refused past a thousand, before any is made. Read from
// the table's file.
TEST_F(WeaponsSystem, SheetsAndSwarmsBeyondTheirBoundsAreRefusedWhenTheTableIsRead)
{
    const struct {
        const char* line;
        bool loads;
    } cases[] = {
        {"wide s_explosion sheet.tga;;x;1;4;10;65536;65536;4;2;2;0.5;0.1;1,1,1;spark;0;spark;0;spark;none", false},
        {"tall plazma 0.375;2;3;0;error.tga;simple.fx;0.2;40000;40000;0.1;ball;none", false},
        {"past plazma 0.375;2;3;0;error.tga;simple.fx;0.2;257;1;0.1;ball;none", false},
        {"crowd s_explosion sheet.tga;;x;1;4;10;2;2;4;2;2000000000;0.5;0.1;1,1,1;spark;0;spark;0;spark;none", false},
        {"swarm plazma 0.375;2;2000000000;0;error.tga;simple.fx;0.2;2;2;0.1;ball;none", false},
        {"edge s_explosion sheet.tga;;x;1;4;10;256;256;4;2;1000;0.5;0.1;1,1,1;spark;0;spark;0;spark;none", true},
        {"corner plazma 0.375;2;3;0;error.tga;simple.fx;0.2;256;256;0.1;ball;none", true},
    };
    std::string table;
    for (const auto& c : cases)
        table += std::string(c.line) + "\n";
    Write("Data/weapons.dat", table);
    const ResourceUse use;
    EXPECT_TRUE(m_weapons->Start());
    use.ExpectWithinMemoryBudget();
    // A child and its sprite for each of the 1001 and 3 sprites kept, and a
    // few objects more a line: 2033 in all. A refused sheet or swarm would
    // add its own sprites' thousands above the ceiling; the floor holds the
    // count to the sprites that are kept.
    const std::int64_t keptSpriteObjects = 2 * (1001 + 3);
    const std::int64_t made = use.ObjectsMadeSinceStart();
    EXPECT_GE(made, keptSpriteObjects) << "engine objects made";
    EXPECT_LE(made, keptSpriteObjects + 4 * std::int64_t(std::size(cases))) << "engine objects made";
    for (const auto& c : cases) {
        const std::string name = std::string(c.line).substr(0, std::string(c.line).find(' '));
        EXPECT_EQ(PoolSize(name), c.loads ? 1u : 0u) << name;
        EXPECT_EQ(m_log.Contains("\"" + name + "\""), !c.loads) << name << "\n" << m_log.Text();
    }
    auto* edge = dynamic_cast<CPSExplosionShot*>(m_weapons->FindPool("edge")->front().Get());
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->GetFrameCount(), 65536);
    m_weapons->Stop();
}

// A frame rate or frame time at an end of the float range counts more frames
// than an int holds: the explosion plays its sheet out at once, and the
// charge shows the frame of the largest count.
TEST_F(WeaponsSystem, FrameClocksBeyondTheIntRangePlayTheSheetOutAtOnce)
{
    Write("Data/weapons.dat",
          "fast s_explosion sheet.tga;;x;1;4;10;2;2;3e38;2;2;0.5;0.1;1,1,1;spark;0;spark;0;spark;none\n"
          "quick plazma 0.375;2;3;0;error.tga;simple.fx;0.2;4;2;1e-30;ball;none\n");
    const ResourceUse use;
    EXPECT_TRUE(m_weapons->Start());
    use.ExpectWithinMemoryBudget();
    // The clocks size nothing the table's read makes, so only its CPU time
    // bounds their cost: some 0.007 s in the sanitizer build, 0.03 s on a
    // busy machine.
    EXPECT_LT(use.CpuSecondsSinceStart(), 1.0);
    LoadLevel("object player 0 0 0 0 0 0 1\n");
    ScopedGlobal<float> dt(g_frameDelta, 0.125f);

    m_weapons->Spawn("fast", Vec3(0, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    ASSERT_EQ(m_weapons->GetLiveShots().size(), 1u);
    m_weapons->Update(); // frame 0 shows, then the clock passes every frame
    EXPECT_EQ(m_weapons->GetLiveShots().size(), 1u);
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());

    CPRefPtr<CPGameObject> owner(new CPGameObject("muzzle"));
    owner->UpdateTransforms();
    m_weapons->Spawn("quick", Vec3(0, 0, 0), Vec3(0, -1, 0), -1.0f, owner, 0);
    auto* charge = dynamic_cast<CPPlazmaShot*>(Last());
    ASSERT_NE(charge, nullptr);
    m_weapons->Update();
    m_weapons->Update();
    // 2^31 - 1 frames modulo the 8 of the sheet: the last, {0.75, 0.5, 1, 1}.
    ASSERT_FALSE(charge->GetSprites().empty());
    EXPECT_FLOAT_EQ(charge->GetSprites()[0]->m_uMin, 0.75f);
    EXPECT_FLOAT_EQ(charge->GetSprites()[0]->m_vMin, 0.5f);
    m_weapons->Stop();
}

TEST_F(WeaponsSystem, AMissingTableIsReportedAndStartFails)
{
    EXPECT_FALSE(m_weapons->Start());
    EXPECT_TRUE(m_log.Contains("weapons.dat"));
    Write("Data/weapons.dat", kSparks);
    EXPECT_TRUE(m_weapons->Start());
    EXPECT_EQ(PoolSize("spark"), 1u);
    m_weapons->Stop();
}

TEST_F(WeaponsSystem, ANameOnTwoLinesLaunchesTheSecondPrototypeItself)
{
    Table("twice sparks spark;1;0.5;10;30;1;1.0;none\ntwice sparks spark;3;0.5;10;30;1;1.0;none\n");
    const CPWeaponsSystem::ShotList* pool = m_weapons->FindPool("twice");
    ASSERT_NE(pool, nullptr);
    ASSERT_EQ(pool->size(), 2u);
    CPShot* second = pool->back().Get();
    m_weapons->Spawn("twice", Vec3(), Vec3(0, 0, 1), -1.0f, {}, 0);
    EXPECT_EQ(Last(), second);
    EXPECT_EQ(Particles("spark").size(), 3u);
    EXPECT_EQ(pool->size(), 1u);
}

TEST_F(WeaponsSystem, TwoSpawnsInAFrameCloneTwiceAndTheLastFinishedGoesFirst)
{
    Table(kSparks);
    const CPWeaponsSystem::ShotList* pool = m_weapons->FindPool("spark");
    CPShot* prototype = pool->front().Get();
    m_weapons->Spawn("spark", Vec3(), Vec3(0, 0, 1), -1.0f, {}, 0);
    CPShot* a = Last();
    m_weapons->Spawn("spark", Vec3(), Vec3(0, 0, 1), -1.0f, {}, 0);
    CPShot* b = Last();
    EXPECT_NE(a, prototype);
    EXPECT_NE(b, prototype);
    EXPECT_NE(a, b);
    EXPECT_EQ(pool->size(), 1u);

    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    ASSERT_EQ(pool->size(), 3u);
    auto it = pool->begin();
    EXPECT_EQ((it++)->Get(), prototype);
    EXPECT_EQ((it++)->Get(), a);
    EXPECT_EQ(it->Get(), b);

    m_weapons->Spawn("spark", Vec3(), Vec3(0, 0, 1), -1.0f, {}, 0);
    EXPECT_EQ(Last(), b);
    EXPECT_EQ(pool->size(), 2u);
}

TEST_F(WeaponsSystem, AShotSpawnedDuringThePassIsUpdatedAndDrawnInIt)
{
    PlainLevel();
    // The tracer's first step passes its range and spawns its impact; the
    // sparks impact finishes and the simple one is drawn in the same pass.
    Table(std::string(kSparks) + "shell simple shell.rdf;player;1;2;x;none\n"
                                 "far trasser player;2000;1;0.1;error.tga;simple.fx;30;spark;0;none\n"
                                 "farshell trasser player;2000;1;0.1;error.tga;simple.fx;30;shell;0;none\n");
    m_weapons->Spawn("far", Vec3(), Vec3(1, 0, 0), -1.0f, {}, 0);
    m_weapons->Spawn("farshell", Vec3(), Vec3(1, 0, 0), -1.0f, {}, 0);
    m_weapons->Update();

    EXPECT_EQ(PoolSize("spark"), 2u);
    ASSERT_EQ(m_weapons->GetLiveShots().size(), 3u);
    CPShot* shell = Last();
    EXPECT_EQ(shell->GetPrototypeName(), "shell");
    IPRenderObject* drawn = shell->GetRenderObject();
    ASSERT_NE(drawn, nullptr);
    bool filed = false;
    for (const auto& batch : m_render->GetRenderBlock()->FrameBlocks())
        for (const auto& object : batch->objects)
            filed = filed || object.Get() == drawn;
    EXPECT_TRUE(filed);

    m_weapons->ClearShots();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    EXPECT_EQ(PoolSize("shell"), 1u);
}

TEST_F(WeaponsSystem, SparksFollowTheDrawOrderInTheirCone)
{
    const Vec3 directions[] = {{1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    const float cones[] = {0, 30, 90};
    const float kDegree = 3.14159265358979f / 180;
    for (float cone : cones) {
        Table("s" + std::to_string(static_cast<int>(cone)) + " sparks spark;1;0.5;10;" + std::to_string(cone) +
              ";1;2.0;none\n");
    }
    for (const Vec3& direction : directions)
        for (float cone : cones) {
            m_particles->ClearParticles();
            Platform::Srand(1);
            m_weapons->Spawn("s" + std::to_string(static_cast<int>(cone)), Vec3(1, 2, 3), direction * 4, -1.0f, {}, 0);
            ASSERT_EQ(Particles("spark").size(), 1u);
            const Particle& p = Particles("spark").front();
            // rand() after srand(1): 41, then 18467, 6334 and 26500.
            const float yaw = 41 * kDegree;
            const float pitch = 18467.0f / 32767 * cone * kDegree;
            const float speed = (1 + 0.4f * 6334.0f / 32767) * 10;
            const Vec3 local =
                Vec3(std::cos(yaw) * std::sin(pitch), std::sin(yaw) * std::sin(pitch), std::cos(pitch)) * speed;
            // +z keeps the cone, -z turns it half about x, +x a quarter about y.
            const Vec3 expected = direction.z > 0   ? local
                                  : direction.z < 0 ? Vec3(local.x, -local.y, -local.z)
                                                    : Vec3(local.z, local.y, -local.x);
            ExpectNear(expected, p.velocity, 1e-4f);
            ExpectNear(Vec3(1, 2, 3), p.position);
            ExpectNear(Vec3(0, 0, -9), p.acceleration);
            EXPECT_NEAR(p.lifetime, (1 + 0.4f * 26500.0f / 32767) * 2.0f, 1e-5f);
            EXPECT_TRUE(p.fade);
            ExpectNear(Vec3Normalize(direction), Last()->GetShotDirection());
            m_weapons->Update();
        }
}
