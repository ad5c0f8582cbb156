/*
 * Tests for each kind of shot the weapons system reads from a text table: tracers and gauss slugs,
 * ballistic and homing rockets, plasma charges and plasma balls. Every test spawns a prototype by
 * name, steps the system with Update() and checks damage logs, shot state, streak vertices, trail
 * particles or the impact shot filed into the "spark" pool. The Shots fixture loads a plain level,
 * reads kTable and sets the frame step to 0.125 s, so an 80-unit speed moves a shot 10 units per
 * update. Targets are boxes whose fighting state is a DamageLog that records every hit.
 */
#include "Game/ShotFixture.h"

#include "Game/PCamera.h"
#include "Game/PPlazmaShot.h"
#include "Game/PRocketShot.h"
#include "Game/PTrasserShot.h"
#include "Game/PVehicleObject.h"
#include "Render/PSprite.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Speeds times dt give whole steps of 10 units.
const char kTable[] = "spark sparks spark;1;0.5;10;30;1;1.0;none\n"
                      "tracer trasser player;80;7;0.1;error.tga;simple.fx;30;spark;4;none\n"
                      "etracer trasser enemy;80;7;0.1;error.tga;simple.fx;30;spark;4;none\n"
                      "slug gauss player;80;3;0.1;error.tga;simple.fx;30;spark;none\n"
                      "arc rocket shell.rdf;player;10;2.5;spark;trail;0.5;1;0.3;0;none\n"
                      "homing s_rocket shell.rdf;player;10;2.5;spark;trail;0.5;1;0.3;0;none\n"
                      "ehoming s_rocket shell.rdf;enemy;10;2.5;spark;trail;0.5;1;0.3;0;none\n"
                      "charge plazma 0.375;2;3;0;error.tga;simple.fx;0.2;4;2;0.1;ball;none\n"
                      "ball s_plazma player;80;6;0.3;error.tga;simple.fx;30;1;0.5;0.25;20;0.1;spark;none\n";

// A plain level with kTable loaded, stepped at 0.125 s unless a test sets its own guard.
class Shots : public ShotTest {
protected:
    Shots()
    {
        // The level comes first because Target() and the player tests reach into m_level.
        m_level = PlainLevel();
        Table(kTable);
    }

    // Adds a target box carrying a damage log.
    CPRefPtr<CPGameObject> Target(const Vec3& position, DamageLog& log)
    {
        // With the default half size of 0.5, the face toward the origin of a box at x = 5 is at x
        // = 4.5, which is where the tests expect hits.
        CPRefPtr<CPGameObject> box = TargetBox("target", position);
        // The box keeps a pointer to the log, so the log must outlive every update that can strike
        // the box.
        box->SetEnemyCombat(&log);
        m_level->m_targets.push_back(box);
        return box;
    }

    // The shot filed last into the pool of `name` (an impact that finished).
    CPShot* Pooled(const std::string& name) const
    {
        const CPWeaponsSystem::ShotList* pool = m_weapons->FindPool(name);
        // The front of a pool is the prototype, as AClonedChargeHasItsOwnSprites shows, so a pool
        // of size 1 holds no finished impact and this returns null.
        return pool && pool->size() > 1 ? pool->back().Get() : nullptr;
    }

    bool Live(const CPShot* shot) const
    {
        // Compares pointers only; a pooled shot relaunched later counts as live again.
        for (const auto& s : m_weapons->GetLiveShots())
            if (s.Get() == shot)
                return true;
        return false;
    }

    // Updates until `shot` leaves the live list; the number of updates.
    int UpdatesUntilDone(const CPShot* shot, int limit = 1000)
    {
        // n counts the update in which the shot left the list, so a shot gone after its first
        // update gives 1; -1 means it was still live after `limit` updates.
        for (int n = 1; n <= limit; ++n) {
            m_weapons->Update();
            bool live = false;
            for (const auto& s : m_weapons->GetLiveShots())
                live = live || s.Get() == shot;
            if (!live)
                return n;
        }
        return -1;
    }

    CPLevel* m_level = nullptr;
    // Overrides the fixture's 0.1 s step for every Shots test; being declared later, it is
    // destroyed first and restores before m_delta does.
    ScopedGlobal<float> m_step{g_frameDelta, 0.125f};
};

} // namespace

TEST_F(Shots, ATracerStopsAtAWallWithinItsFirstStepAndItsStreakClosesOverTheNextFrames)
{
    DamageLog log;
    Target(Vec3(5, 0, 0), log);
    m_weapons->Spawn("tracer", Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, {}, 0);
    auto* tracer = dynamic_cast<CPTrasserShot*>(Last());
    ASSERT_NE(tracer, nullptr);

    // At 10 units per step the segment from 0 to 10 crosses the box face at 4.5, so the tracer
    // hits, takes the table damage of 7 and stops at the face. The impact points back along -x.
    m_weapons->Update();
    ASSERT_EQ(log.hits.size(), 1u);
    ExpectNear(Vec3(4.5f, 0, 0), log.hits[0].point);
    ExpectNear(Vec3(-1, 0, 0), log.hits[0].direction);
    EXPECT_FLOAT_EQ(log.hits[0].amount, 7.0f);
    EXPECT_EQ(tracer->GetState(), CPTrasserShot::kFading);
    ExpectNear(Vec3(4.5f, 0, 0), tracer->GetShotPosition());
    CPShot* impact = Pooled("spark");
    ASSERT_NE(impact, nullptr);
    ExpectNear(Vec3(4.5f, 0, 0), impact->GetShotPosition());
    ExpectNear(Vec3(-1, 0, 0), impact->GetShotDirection());

    // The streak from 0.9 to the wall closes at 2 units per update: it is
    // still drawn, shorter, in the next frame and gone in the one after.
    EXPECT_NEAR(tracer->GetFadeLength(), 3.6f, 1e-4f);
    // The tail moves 2 units per update (one fifth of 10): 0.9 + 2 = 2.9, leaving 4.5 - 2.9 = 1.6
    // of the 3.6 fade length, which is the head's texture u.
    m_weapons->Update();
    ASSERT_TRUE(Live(tracer));
    ExpectNear(Vec3(2.9f, 0, 0), tracer->GetTailPosition(), 1e-4f);
    EXPECT_NEAR(tracer->GetStreak()->GetWorldVertices()[1].uv0.x, 1.6f / 3.6f, 1e-4f);
    // The next step puts the tail at 4.9, past the wall at 4.5, so the tracer retires. The
    // vertices must still be finite after the length reaches zero.
    m_weapons->Update();
    EXPECT_FALSE(Live(tracer));
    EXPECT_EQ(log.hits.size(), 1u);
    for (const auto& vertex : tracer->GetStreak()->GetWorldVertices())
        EXPECT_TRUE(std::isfinite(vertex.uv0.x) && std::isfinite(vertex.position.x));
}

TEST_F(Shots, AnUnhitTracerStopsPastItsRangeAndItsTailClosesAtAFifthOfItsSpeed)
{
    m_weapons->Spawn("tracer", Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, {}, 0);
    auto* tracer = dynamic_cast<CPTrasserShot*>(Last());
    ASSERT_NE(tracer, nullptr);
    // Fifteen steps reach 150 units and the tracer is still flying; the sixteenth reaches 160 and
    // it starts fading with an upward-facing spark.
    for (int i = 0; i < 15; ++i)
        m_weapons->Update();
    EXPECT_EQ(tracer->GetState(), CPTrasserShot::kFlying);
    m_weapons->Update();
    EXPECT_EQ(tracer->GetState(), CPTrasserShot::kFading);
    ExpectNear(Vec3(160, 0, 0), Pooled("spark")->GetShotPosition(), 1e-3f);
    ExpectNear(Vec3(0, 0, 1), Pooled("spark")->GetShotDirection());
    EXPECT_NEAR(tracer->GetFadeLength(), 128.0f, 1e-3f);
    // 128 units at 2 per update.
    EXPECT_EQ(UpdatesUntilDone(tracer), 64);
}

TEST_F(Shots, TheStreakFacesTheEyeAndItsTextureShrinksWhileFading)
{
    ASSERT_TRUE(m_level->m_camera && m_level->m_camera->GetViewCamera());
    // With the eye straight above the x axis, the quad's width lies along y.
    m_level->m_camera->GetViewCamera()->eye = Vec3(0, 0, 10);
    m_weapons->Spawn("tracer", Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, {}, 0);
    auto* tracer = dynamic_cast<CPTrasserShot*>(Last());
    m_weapons->Update();
    // After one step the quad runs from x = 2 to x = 10 with a half width of 0.1. Vertices 1 and 2
    // are at the head and 0 and 3 at the tail.
    const auto& v = tracer->GetStreak()->GetWorldVertices();
    ASSERT_EQ(v.size(), 4u);
    ExpectNear(Vec3(2, -0.1f, 0), v[0].position);
    ExpectNear(Vec3(10, -0.1f, 0), v[1].position);
    ExpectNear(Vec3(10, 0.1f, 0), v[2].position);
    ExpectNear(Vec3(2, 0.1f, 0), v[3].position);
    EXPECT_FLOAT_EQ(v[1].uv0.x, 1.0f);
    // The streak is built in world space, so the shot's world matrix is not marked changed.
    EXPECT_FALSE(tracer->IsWorldMatrixChanged());

    // 1 + 16 = 17 updates is past the sixteenth, so the tracer is fading by now.
    for (int i = 0; i < 16; ++i)
        m_weapons->Update();
    ASSERT_EQ(tracer->GetState(), CPTrasserShot::kFading);
    m_weapons->Update();
    // While fading, u at the head is the remaining length over the fade length, so the texture
    // shrinks with the streak; the tail stays at u = 0. `v` is a reference, so it shows the
    // current vertices.
    const float r = (tracer->GetHeadDistance() - tracer->GetTailDistance()) / tracer->GetFadeLength();
    EXPECT_LT(r, 1.0f);
    EXPECT_FLOAT_EQ(v[1].uv0.x, r);
    EXPECT_FLOAT_EQ(v[2].uv0.x, r);
    EXPECT_FLOAT_EQ(v[0].uv0.x, 0.0f);
}

TEST_F(Shots, AGaussSlugStrikesTwoBoxesInARowOnePerFrameAndFliesOn)
{
    DamageLog first, second;
    Target(Vec3(5, 0, 0), first);
    Target(Vec3(8, 0, 0), second);
    m_weapons->Spawn("slug", Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, {}, 0);
    auto* slug = dynamic_cast<CPTrasserShot*>(Last());
    ASSERT_NE(slug, nullptr);

    // First step: the slug strikes the face at 4.5, deals damage and keeps flying instead of
    // fading.
    m_weapons->Update();
    EXPECT_EQ(first.hits.size(), 1u);
    EXPECT_EQ(second.hits.size(), 0u);
    ExpectNear(Vec3(4.5f, 0, 0), Pooled("spark")->GetShotPosition());
    // Second step, from 10 to 20 in head distance: the second box's face at 7.5 is struck once and
    // the first box is not struck again.
    m_weapons->Update();
    EXPECT_EQ(first.hits.size(), 1u);
    ASSERT_EQ(second.hits.size(), 1u);
    ExpectNear(Vec3(7.5f, 0, 0), second.hits[0].point, 1e-4f);
    ExpectNear(Vec3(7.5f, 0, 0), Pooled("spark")->GetShotPosition(), 1e-4f);
    EXPECT_EQ(slug->GetState(), CPTrasserShot::kFlying);
    // A third step passes no box, so the hit total stays at two.
    m_weapons->Update();
    EXPECT_EQ(first.hits.size() + second.hits.size(), 2u);
    // The head counts the distances to the surfaces, not the steps past them.
    EXPECT_NEAR(slug->GetHeadDistance(), 7.49f + 10, 1e-3f);
}

TEST_F(Shots, ALaunchValueSetsTheDamageOfThatFlightOnly)
{
    DamageLog log;
    Target(Vec3(5, 0, 0), log);
    const CPShot* instance = nullptr;
    const struct {
        float value;
        float damage;
    } cases[] = {{-1, 7}, {0, 0}, {5, 5}, {-1, 7}};
    for (const auto& c : cases) {
        m_weapons->Spawn("tracer", Vec3(0, 0, 0), Vec3(1, 0, 0), c.value, {}, 0);
        if (instance) {
            EXPECT_EQ(Last(), instance) << "the pooled tracer is relaunched";
        }
        instance = Last();
        EXPECT_FLOAT_EQ(dynamic_cast<CPTrasserShot*>(Last())->GetDamage(), c.damage) << c.value;
        // Three updates: the hit in the first, then 3.6 fade length at 2 per update needs two
        // more.
        EXPECT_EQ(UpdatesUntilDone(instance), 3);
        EXPECT_FLOAT_EQ(log.hits.back().amount, c.damage);
    }
}

TEST_F(Shots, OnlyEnemyBulletsStrikeThePlayerVehicle)
{
    ASSERT_TRUE(m_level->m_playerVehicle);
    DamageLog log;
    m_level->m_playerVehicle->SetEnemyCombat(&log);
    m_level->m_playerVehicle->SetPosition(Vec3(8, 0, 0));
    m_level->m_playerVehicle->UpdateTransforms();
    // Fired at z = 0.3 so the path crosses the moved vehicle's box at x = 8.
    m_weapons->Spawn("tracer", Vec3(0, 0, 0.3f), Vec3(1, 0, 0), -1.0f, {}, 0);
    m_weapons->Update();
    EXPECT_TRUE(log.hits.empty());
    m_weapons->Spawn("etracer", Vec3(0, 0, 0.3f), Vec3(1, 0, 0), -1.0f, {}, 0);
    m_weapons->Update();
    EXPECT_EQ(log.hits.size(), 1u);
    // Detaches the log before it is destroyed at the end of the test, since the level's vehicle
    // outlives it.
    m_level->m_playerVehicle->SetEnemyCombat(nullptr);
}

TEST_F(Shots, ABallisticRocketAtElevationZeroBurstsAtHeightZeroAtOnce)
{
    // 0.05 s per update; the rocket runs its flight on a doubled clock, so one update is 0.1 s of
    // flight.
    ScopedGlobal<float> dt(g_frameDelta, 0.05f);
    m_weapons->Spawn("arc", Vec3(3, 4, 7), Vec3(1, 0, 0), -1.0f, {}, 0);
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    CPShot* impact = Pooled("spark");
    ASSERT_NE(impact, nullptr);
    // One doubled step of 0.1 s at 10 units per second, and the height from 0.
    ExpectNear(Vec3(4, 4, 0), impact->GetShotPosition());
    ExpectNear(Vec3(1, 0, 0), impact->GetShotDirection());
}

TEST_F(Shots, RocketsLeaveTrailParticlesOnTheDoubledClock)
{
    ScopedGlobal<float> dt(g_frameDelta, 0.05f);
    m_weapons->Spawn("homing", Vec3(0, 0, 1), Vec3(1, 0, 0), -1.0f, {}, 0);
    // Ten updates at 0.05 s give 1.0 s on the doubled clock.
    for (int i = 0; i < 10; ++i)
        m_weapons->Update();
    // 1.0 s of flight time at 0.3 s a particle, on the path flown.
    ASSERT_EQ(Particles("trail").size(), 3u);
    for (const Particle& p : Particles("trail")) {
        EXPECT_NEAR(p.position.y, 0, 1e-5f);
        EXPECT_NEAR(p.position.z, 1, 1e-5f);
        EXPECT_GT(p.position.x, 0);
        EXPECT_LE(p.position.x, 5.0f + 1e-4f);
    }

    // Clears the homing rocket and its particles so the next count covers only the arc.
    m_weapons->ClearShots();
    m_particles->ClearParticles();
    m_weapons->Spawn("arc", Vec3(0, 0, 0), Vec3(1, 0, 0.7f), -1.0f, {}, 0);
    auto* arc = dynamic_cast<CPRocketShot*>(Last());
    // 0.7 s of flight time: particles at the arc's points of 0 and 0.3 s.
    for (int i = 0; i < 7; ++i)
        m_weapons->Update();
    ASSERT_EQ(Particles("trail").size(), 2u);
    // Trail particles lie on the arc at ArcPoint times, not on a straight line.
    ExpectNear(arc->ArcPoint(0), Particles("trail")[0].position);
    ExpectNear(arc->ArcPoint(0.3f), Particles("trail")[1].position, 1e-5f);
}

TEST_F(Shots, AnEnemyHomingRocketTurnsTowardThePlayerAtItsRate)
{
    ASSERT_TRUE(m_level->m_playerVehicle);
    // The player is straight along +y from the rocket, at the same height.
    m_level->m_playerVehicle->SetPosition(Vec3(0, 20, 1));
    m_level->m_playerVehicle->UpdateTransforms();
    m_weapons->Spawn("ehoming", Vec3(0, 0, 1), Vec3(1, 0, 0), -1.0f, {}, 0);
    auto* rocket = dynamic_cast<CPSRocketShot*>(Last());
    ASSERT_NE(rocket, nullptr);
    // An enemy homing rocket takes the player vehicle as its target at spawn.
    EXPECT_EQ(rocket->GetTarget().Get(), m_level->m_playerVehicle.Get());
    m_weapons->Update();
    const Vec3 d = rocket->GetShotDirection();
    // After one 0.125 s update the heading has turned by 3.5 × 0.125 = 0.4375 rad toward +y and
    // has stayed level.
    EXPECT_NEAR(std::acos(d.x), 3.5f * 0.125f, 1e-4f);
    EXPECT_GT(d.y, 0);
    EXPECT_NEAR(d.z, 0, 1e-5f);
}

TEST_F(Shots, ARocketHitFlagsGibsAndBurstsAtTheHitPoint)
{
    DamageLog log;
    CPRefPtr<CPGameObject> box = Target(Vec3(1.5f, 0, 1), log);
    Platform::Srand(1); // the gib flag's draw is odd
    // A launch value of 4 becomes this rocket's damage.
    m_weapons->Spawn("homing", Vec3(0, 0, 1), Vec3(1, 0, 0), 4.0f, {}, 0);
    auto* rocket = dynamic_cast<CPSRocketShot*>(Last());
    EXPECT_FLOAT_EQ(rocket->GetDamage(), 4.0f);
    // The box at 1.5 has its near face at 1.0, inside the first step, so the rocket bursts there
    // in one update.
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    EXPECT_TRUE(log.hits.empty()) << "rockets tell, they do not damage";
    // The hit is reported through SetGibOnDeath alone; with the seed above, the drawn flag is
    // true.
    EXPECT_EQ(log.gibs, std::vector<bool>{true});
    ExpectNear(Vec3(1, 0, 1), Pooled("spark")->GetShotPosition());
    // The rocket drops its target once it bursts.
    EXPECT_FALSE(rocket->GetTarget());
}

TEST_F(Shots, AChargeGathersOnItsOwnerAndFiresWhereTheOwnerPointsAtTheEnd)
{
    CPRefPtr<CPGameObject> owner(new CPGameObject("muzzle"));
    owner->SetPosition(Vec3(5, 0, 0));
    owner->UpdateTransforms();
    // The spawn direction (0, -1, 0) is taken relative to the owner; the quarter turn later makes
    // it +x.
    m_weapons->Spawn("charge", Vec3(0, 0, 0), Vec3(0, -1, 0), -1.0f, owner, 0);
    auto* charge = dynamic_cast<CPPlazmaShot*>(Last());
    ASSERT_NE(charge, nullptr);
    // The charge builds three sprites, each attached as a child 2 units from its center.
    ASSERT_EQ(charge->GetSprites().size(), 3u);
    ASSERT_EQ(charge->GetChildren().size(), 3u);
    for (const auto& child : charge->GetChildren())
        EXPECT_NEAR(Vec3Length(child->GetPosition()), 2.0f, 1e-5f);

    // After the first update every sprite's alpha (the color's top byte) is still 0.
    m_weapons->Update();
    for (CPSprite* sprite : charge->GetSprites())
        EXPECT_EQ(sprite->m_color >> 24, 0u);
    // The weapon turns a quarter during the charge.
    owner->SetRotation(QuaternionRotationAxis(Vec3(0, 0, 1), 3.14159265f / 2));
    owner->UpdateTransforms();
    // After the third update the charge is still the one live shot.
    m_weapons->Update();
    m_weapons->Update();
    EXPECT_EQ(m_weapons->GetLiveShots().size(), 1u);
    // The fourth update ends the charge: full alpha, sprites gathered at the center and the owner
    // released, and the ball replaces the charge in the live list.
    m_weapons->Update();
    for (CPSprite* sprite : charge->GetSprites())
        EXPECT_EQ(sprite->m_color >> 24, 255u);
    for (const auto& child : charge->GetChildren())
        EXPECT_NEAR(Vec3Length(child->GetPosition()), 0.0f, 1e-5f);
    EXPECT_FALSE(charge->GetOwner()) << "a finished charge lets its owner go";

    ASSERT_EQ(m_weapons->GetLiveShots().size(), 1u);
    CPShot* ball = Last();
    EXPECT_EQ(ball->GetPrototypeName(), "ball");
    ExpectNear(Vec3(1, 0, 0), ball->GetShotDirection(), 1e-5f);
    // Launched at the muzzle and flown one step in the same pass.
    ExpectNear(Vec3(15, 0, 0), ball->GetShotPosition(), 1e-4f);
}

TEST_F(Shots, AChargeWithoutOwnerEndsAtOnceAndFiresNothing)
{
    m_weapons->Spawn("charge", Vec3(0, 0, 0), Vec3(0, -1, 0), -1.0f, {}, 0);
    // Without an owner the charge ends in its first update, and the ball pool still holds only its
    // prototype, so nothing was launched.
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    EXPECT_EQ(m_weapons->FindPool("ball")->size(), 1u);
}

TEST_F(Shots, AClonedChargeHasItsOwnSprites)
{
    // The front of the pool is the prototype read from the table.
    CPRefPtr<CPShot> prototype = m_weapons->FindPool("charge")->front();
    CPRefPtr<CPShot> clone = prototype->Clone();
    auto* a = dynamic_cast<CPPlazmaShot*>(prototype.Get());
    auto* b = dynamic_cast<CPPlazmaShot*>(clone.Get());
    ASSERT_EQ(b->GetSprites().size(), 3u);
    // Changing a clone's sprite must leave the prototype's sprite at its own value of 0.25.
    b->GetSprites()[0]->m_uMax = 0.75f;
    EXPECT_NE(a->GetSprites()[0], b->GetSprites()[0]);
    EXPECT_FLOAT_EQ(a->GetSprites()[0]->m_uMax, 0.25f);
}

TEST_F(Shots, APlasmaBallDamagesWhatItHitsAndLeavesItsImpactThere)
{
    DamageLog log;
    Target(Vec3(5, 0, 0), log);
    // The launch value of 3 is passed to the impact but does not replace the ball's table damage
    // of 6.
    m_weapons->Spawn("ball", Vec3(0, 0, 0), Vec3(1, 0, 0), 3.0f, {}, 0);
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    ASSERT_EQ(log.hits.size(), 1u);
    EXPECT_FLOAT_EQ(log.hits[0].amount, 6.0f) << "the launch value is not the ball's damage";
    ExpectNear(Vec3(4.5f, 0, 0), Pooled("spark")->GetShotPosition());
    ExpectNear(Vec3(-1, 0, 0), Pooled("spark")->GetShotDirection());
    EXPECT_FLOAT_EQ(Pooled("spark")->GetLaunchValue(), 3.0f);

    // Unhit, its light follows it and its impact faces up past 150 units.
    m_level->m_targets.clear();
    m_weapons->Spawn("ball", Vec3(0, 0, 0), Vec3(1, 0, 0), -1.0f, {}, 0);
    auto* ball = dynamic_cast<CPSPlazmaShot*>(Last());
    // The light child moves with the ball to x = 10 after one step.
    m_weapons->Update();
    const Matrix4& light = ball->GetLightChild()->GetWorldMatrix();
    ExpectNear(Vec3(10, 0, 0), Vec3(light.m[3][0], light.m[3][1], light.m[3][2]));
    // With no targets the ball flies on and retires in the fifteenth update; its impact is at 160
    // and faces up.
    EXPECT_EQ(UpdatesUntilDone(ball), 15);
    ExpectNear(Vec3(160, 0, 0), Pooled("spark")->GetShotPosition(), 1e-3f);
    ExpectNear(Vec3(0, 0, 1), Pooled("spark")->GetShotDirection());
}
