/*
 * Tests explosion, splatter and EMP shots that the weapons system spawns from a text table. The
 * level holds the player, a barrel and a box-shaped block. The fixture writes a block mesh, loads
 * the level and the shot table, and can bring placed dynamic objects into physics, whose recording
 * bodies log impulses. DamageLog objects collect the hits. Each test spawns a shot by name,
 * advances it with m_weapons->Update under a scoped frame delta, and inspects impulses, damage,
 * particles, sprite frames, glow and lights.
 */
#include "Game/ShotFixture.h"

#include "Game/PExplosionShot.h"
#include "Game/PSplatterShot.h"
#include "Render/PRender.h"
#include "Render/PSprite.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Random draws in [0, 1) are scaled by this to full-turn angles.
constexpr float kTwoPi = 6.28318530717959f;

// size 2 (blast radius 3), a 2 x 2 sheet at 4 frames a second, two sprites.
const char kTable[] = "boom s_explosion sheet.tga;;x;1;4;10;2;2;4;2;2;0.5;0.1;1,0.5,0.25;spark;1;spark;1;spark;none\n"
                      "hush s_explosion1 sheet.tga;;x;1;4;10;2;2;4;2;2;0.5;0.1;1,0.5,0.25;spark;0;spark;0;spark;none\n"
                      "debris g_explosion shell,shell;sheet.tga;;x;1;4;10;2;2;4;2;2;0.5;0.1;1,1,1;spark;0;spark;0;"
                      "spark;none\n"
                      "splat blood spark;x;3;0.2;0.4;0;none\n"
                      "fan oil spark;x;4;0.2;0.4;90\n"
                      "none0 alien spark;x;0;0.2;0.4;0\n"
                      "pulse emp shell;2;0.1,0.2,0.3;5;0.25;none\n"
                      "flash0 emp shell;2;0.1,0.2,0.3;5;0;none\n";

class Blasts : public ShotTest {
protected:
    Blasts()
    {
        WriteMesh("block.p3d", "mesh p3d\nversion 2\npart block\n mass 1 1 1 10\n cuboid 0 0 0 2 2 2\n"
                               " geometry box 4 4 4 0 0 0 0 0 0 1 10\nend\n");
        Write("Data/Meshes/block.rdf", "mesh = block.p3d\n");
        // Barrel and block lie along +x from the origin, where most blasts go off. The player is
        // put 20 units away.
        m_level = LoadLevel("object player 0 20 0 0 0 0 1\nobject barrel 1.5 0 0 0 0 0 1\n"
                            "object block 4.5 0 -0.5 0 0 0 1\n");
        m_level->m_playerVehicle->SetPosition(Vec3(0, 20, 0));
        m_level->m_playerVehicle->UpdateTransforms();
        Table(kTable);
    }

    // Brings a placed dynamic object into the world, as the activation window does.
    Platform::RecordingBody* Activate(const char* name)
    {
        // Matches by name prefix, so "block" finds the block object whatever follows its name.
        for (auto it = m_level->m_dormantDynamic.begin(); it != m_level->m_dormantDynamic.end(); ++it) {
            if (std::string((*it)->GetName()).rfind(name, 0) != 0)
                continue;
            CPRefPtr<CPGameObject> object = *it;
            // The iterator is invalid after the erase, which is why the function returns without
            // touching it again. It returns null when no dormant object matches.
            m_level->m_dormantDynamic.erase(it);
            GetLevelPhysics()->CreateBody(*object, 4);
            GetLevelPhysics()->ActivateObject(*object);
            m_level->m_activeDynamic.push_back(object);
            // Only bodies made by the recording physics cast non-null, and the tests assert that.
            return dynamic_cast<Platform::RecordingBody*>(GetLevelPhysics()->GetBody(*object));
        }
        return nullptr;
    }

    CPGameObject* Active(const char* name) const
    {
        for (const auto& object : m_level->m_activeDynamic)
            if (std::string(object->GetName()).rfind(name, 0) == 0)
                return object.Get();
        return nullptr;
    }

    CPLevel* m_level = nullptr;
};

} // namespace

TEST_F(Blasts, TheBlastPushesOutWhatLiesWithinAndPullsInWhatOnlyReachesIn)
{
    Platform::RecordingBody* near = Activate("barrel");
    Platform::RecordingBody* far = Activate("block");
    ASSERT_TRUE(near && far);
    DamageLog nearLog, farLog, staticLog;
    Active("barrel")->SetEnemyCombat(&nearLog);
    Active("block")->SetEnemyCombat(&farLog);
    // Cleared first so that -1 after the blast shows the barrel was set alight.
    Active("barrel")->m_flameType = 0;
    CPRefPtr<CPGameObject> post = TargetBox("post", Vec3(0, 1, 0));
    post->SetEnemyCombat(&staticLog);
    post->m_flameType = 0;
    m_level->m_targets.push_back(post);

    m_weapons->Spawn("boom", Vec3(0, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    // The barrel at half the radius: pushed out by (R - dist) x 4 and damaged (R - dist) x 10.
    ASSERT_EQ(near->impulses.size(), 1u);
    // Radius 3, barrel at 1.5: impulse (3 - 1.5) × 4 = 6 outward along +x, and damage (3 - 1.5) ×
    // 10 = 15.
    ExpectNear(Vec3(6, 0, 0), near->impulses[0].second, 1e-4f);
    ASSERT_EQ(nearLog.hits.size(), 1u);
    EXPECT_NEAR(nearLog.hits[0].amount, 15.0f, 1e-4f);
    ExpectNear(Vec3(-1, 0, 0), nearLog.hits[0].direction);
    EXPECT_FALSE(nearLog.hits[0].silent);
    EXPECT_EQ(Active("barrel")->m_flameType, -1) << "set on fire";
    // The block stands at 1.5 R with its box reaching in: drawn in, no damage, still told.
    ASSERT_EQ(far->impulses.size(), 1u);
    const Vec3 blockAt = Active("block")->GetPosition();
    ASSERT_GT(Vec3Length(blockAt), 3.0f);
    // Here (3 - distance) is negative, so the impulse along the outward direction points inward,
    // toward the blast.
    ExpectNear(Vec3Normalize(blockAt) * ((3 - Vec3Length(blockAt)) * 4), far->impulses[0].second, 1e-3f);
    ASSERT_EQ(farLog.hits.size(), 1u);
    EXPECT_EQ(farLog.hits[0].amount, 0.0f);
    // Without a body: set on fire, neither pushed nor damaged.
    EXPECT_EQ(post->m_flameType, -1);
    EXPECT_TRUE(staticLog.hits.empty());

    Active("barrel")->m_flameType = 0;
    post->m_flameType = 0;
    // The second kind reports its hit as silent and sets nothing on fire.
    m_weapons->Spawn("hush", Vec3(0, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    EXPECT_EQ(Active("barrel")->m_flameType, 0) << "the quiet kind sets nothing on fire";
    EXPECT_EQ(post->m_flameType, 0);
    ASSERT_EQ(nearLog.hits.size(), 2u);
    EXPECT_TRUE(nearLog.hits[1].silent);
    // The logs are locals, so they are detached before the objects outlive them.
    Active("barrel")->SetEnemyCombat(nullptr);
    Active("block")->SetEnemyCombat(nullptr);
}

TEST_F(Blasts, BurstsFollowTheDrawOrder)
{
    Platform::Srand(1);
    m_weapons->Spawn("boom", Vec3(1, 2, 3), Vec3(0, 0, 1), -1.0f, {}, 0);
    // r holds the random values in the order the spawn consumes them: burst A uses 0–7, burst B
    // 8–13 and the flash 16. Values 14 and 15 are drawn in between but not checked.
    const std::vector<float> r = Draws(1, 20);
    ASSERT_EQ(Particles("spark").size(), 3u); // burst A, burst B, the flash
    const Particle& a = Particles("spark")[0];
    const Vec3 lifted =
        Vec3TransformCoord(Vec3(0, 0, 1.8f), MatrixRotationYawPitchRoll(r[0] * kTwoPi, r[1] * kTwoPi, r[2] * kTwoPi));
    ExpectNear(Vec3(1, 2, 3) + lifted, a.position, 1e-4f);
    ExpectNear(Vec3(0.4f * r[3] - 0.2f, 0.4f * r[4] - 0.2f, 0.5f + 2.5f * r[5]), a.velocity);
    EXPECT_NEAR(a.sizeRate, 2.4f + 0.8f * r[6], 1e-5f);
    EXPECT_NEAR(a.lifetime, 0.5f + 0.4f * r[7], 1e-5f);
    const Particle& b = Particles("spark")[1];
    ExpectNear(Vec3(1 + r[8] - 0.5f, 2 + r[9] - 0.5f, 3 + r[10] - 0.5f), b.position, 1e-5f);
    ExpectNear(Vec3(0.8f * r[11] - 0.4f, 0.8f * r[12] - 0.4f, 4.5f + 0.5f * r[13]), b.velocity);
    ExpectNear(Vec3(0, 0, -2), b.acceleration);
    const Particle& flash = Particles("spark")[2];
    ExpectNear(Vec3(0, 0, kTwoPi * r[16]), flash.velocity, 1e-5f);
    EXPECT_EQ(flash.lifetime, 30.0f);
    EXPECT_TRUE(flash.fade);
}

TEST_F(Blasts, TheSheetPlaysOutWhileGlowAndLightFadeWithinAFewTenths)
{
    // The direction (0, 0, 2) is given, and the light record sits at (0, 0, -1).
    m_weapons->Spawn("boom", Vec3(0, 0, 0), Vec3(0, 0, 2), -1.0f, {}, 0);
    auto* boom = dynamic_cast<CPSExplosionShot*>(Last());
    ASSERT_NE(boom, nullptr);
    ASSERT_EQ(boom->GetSprites().size(), 2u);
    ExpectNear(Vec3(0, 0, -1), boom->GetLightRecord().position);
    const std::vector<SheetFrame> frames = MakeSheetFrames(2, 2);
    // dt 0.1: frames 0, 0, 0, 1, ... at 4 a second; the glow fades by 2.5 a second.
    const struct {
        int frame;
        std::uint32_t glowAlpha;
        bool glowShown;
    } steps[] = {{0, 255, true}, {0, 192, true}, {0, 128, true}, {1, 64, true}, {1, 0, true}, {2, 0, false}};
    ScopedGlobal<float> dt(g_frameDelta, 0.1f);
    for (const auto& step : steps) {
        const int lightsBefore = m_render->GetLightCount();
        m_weapons->Update();
        EXPECT_FLOAT_EQ(boom->GetSprites()[0]->m_uMin, frames[static_cast<std::size_t>(step.frame)].uMin);
        EXPECT_FLOAT_EQ(boom->GetSprites()[0]->m_vMin, frames[static_cast<std::size_t>(step.frame)].vMin);
        EXPECT_EQ(boom->GetChildren().back()->IsVisible(), step.glowShown);
        if (step.glowShown) {
            EXPECT_EQ(boom->GetGlow()->m_color >> 24, step.glowAlpha);
            EXPECT_EQ(m_render->GetLightCount(), lightsBefore + 1);
        }
    }
    // Four frames at four a second: the update after a second of play ends it.
    for (int i = 0; i < 5; ++i)
        m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
}

TEST_F(Blasts, AFullLightQueueLeavesTheBlastUnlit)
{
    m_weapons->Spawn("boom", Vec3(0, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    // Fills the renderer's light queue until AddLight refuses.
    while (m_render->AddLight(Platform::Light())) {
    }
    ASSERT_EQ(m_render->GetLightCount(), CPRender::kMaxLights);
    m_weapons->Update();
    EXPECT_EQ(m_render->GetLightCount(), CPRender::kMaxLights);
    // With no room for its light the blast stays live and does not grow the queue.
    EXPECT_EQ(m_weapons->GetLiveShots().size(), 1u);
}

TEST_F(Blasts, DebrisExplosionsTrailOneParticlePerEntryPastEachFortyMilliseconds)
{
    CPRefPtr<CPShot> prototype = m_weapons->FindPool("debris")->front();
    auto* debris = dynamic_cast<CPGExplosionShot*>(prototype.Get());
    ASSERT_NE(debris, nullptr);
    // The table row lists two models. Those two models come first among the children, followed by
    // the blast's own two sprites and glow.
    EXPECT_EQ(debris->GetEntryCount(), 2u);
    // The explosion's own two sprites and glow follow the two models.
    ASSERT_EQ(debris->GetChildren().size(), 5u);

    m_weapons->Spawn("debris", Vec3(0, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    auto* clone = dynamic_cast<CPGExplosionShot*>(Last());
    // The spawned copy has one entry for each of its five children.
    EXPECT_EQ(clone->GetEntryCount(), 5u);
    ScopedGlobal<float> dt(g_frameDelta, 0.04f);
    // The first 0.04 s update only reaches 40 ms and spawns no trail. The second passes it, and
    // one particle per entry appears.
    m_weapons->Update();
    EXPECT_EQ(Particles("gib1").size(), 0u);
    m_weapons->Update();
    EXPECT_EQ(m_particles->FindTemplate("gib1")->GetParticleCount(), 5u);
}

TEST_F(Blasts, ARelaunchedDebrisExplosionTrailsFromItsNewPlaceInItsFirstFrame)
{
    ScopedGlobal<float> dt(g_frameDelta, 0.05f);
    m_weapons->Spawn("debris", Vec3(0, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    const CPShot* first = Last();
    // Capped at 100 updates so a shot that never ends fails the assert instead of hanging.
    for (int n = 0; n < 100 && !m_weapons->GetLiveShots().empty(); ++n)
        m_weapons->Update();
    ASSERT_TRUE(m_weapons->GetLiveShots().empty());
    m_particles->ClearParticles();

    // The pooled shot, far from where it blew last.
    m_weapons->Spawn("debris", Vec3(40, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    // The same object comes back from the pool, now at x = 40.
    ASSERT_EQ(Last(), first);
    m_weapons->Update();
    const std::vector<Particle>& trails = Particles("gib1");
    ASSERT_EQ(trails.size(), 5u);
    // One frame at most 5.5 units a second from the centre.
    for (const Particle& p : trails)
        EXPECT_LE(Vec3Length(p.position - Vec3(40, 0, 0)), 5.5f * 0.05f + 1e-4f);
}

TEST_F(Blasts, SplatterStreaksShrinkAlongTheirLineAndShareALifetime)
{
    // A count of 0 spawns no particles.
    m_weapons->Spawn("none0", Vec3(), Vec3(1, 0, 0), -1.0f, {}, 0);
    EXPECT_TRUE(Particles("spark").empty());

    Platform::Srand(7);
    m_weapons->Spawn("splat", Vec3(1, 2, 3), Vec3(0, 2, 0), -1.0f, {}, 0);
    const std::vector<Particle>& all = Particles("spark");
    ASSERT_FALSE(all.empty());
    // Spread 0: every particle lies on the launch line, ahead of the launch point.
    float lastSize = 1e9f;
    float lastLife = -1;
    int streaks = 0;
    for (const Particle& p : all) {
        EXPECT_NEAR(p.position.x, 1, 1e-5f);
        EXPECT_NEAR(p.position.z, 3, 1e-5f);
        EXPECT_GE(p.position.y, 2);
        EXPECT_GE(p.lifetime, 20);
        EXPECT_LE(p.lifetime, 25);
        EXPECT_NEAR(Vec3Length(p.acceleration), 9, 1e-5f);
        if (p.lifetime != lastLife) {
            ++streaks;
            EXPECT_GE(p.baseSize, 0.2f);
            EXPECT_LE(p.baseSize, 0.4f);
        } else {
            EXPECT_LT(p.baseSize, lastSize);
        }
        lastSize = p.baseSize;
        lastLife = p.lifetime;
    }
    EXPECT_LE(streaks, 3);
    // A splatter lives only for its spawn, so one update removes it.
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
}

TEST_F(Blasts, ThePulseDamagesByDistanceOnceAndShinesForItsLifetime)
{
    DamageLog centre, rim, reaching;
    CPRefPtr<CPGameObject> a = TargetBox("a", Vec3(0, 0, 0));
    CPRefPtr<CPGameObject> b = TargetBox("b", Vec3(5, 0, 0));
    CPRefPtr<CPGameObject> c = TargetBox("c", Vec3(0, 6, 0), 1.5f);
    a->SetEnemyCombat(&centre);
    b->SetEnemyCombat(&rim);
    c->SetEnemyCombat(&reaching);
    // a is listed twice and is damaged once per listing.
    for (auto* object : {&a, &b, &c, &a})
        m_level->m_targets.push_back(*object);
    m_weapons->Spawn("pulse", Vec3(0, 0, 0), Vec3(0, 0, 2), -1.0f, {}, 0);
    ASSERT_EQ(centre.hits.size(), 2u) << "listed twice, damaged twice";
    // Centre hit: full 10, zero direction. b at 5 sits on the rim and gets 0 with direction (-1,
    // 0, 0). c at 6 reaches in by its size 1.5 and is still told, with 0.
    EXPECT_FLOAT_EQ(centre.hits[0].amount, 10.0f);
    ExpectNear(Vec3(), centre.hits[0].direction);
    ASSERT_EQ(rim.hits.size(), 1u);
    EXPECT_FLOAT_EQ(rim.hits[0].amount, 0.0f);
    ExpectNear(Vec3(-1, 0, 0), rim.hits[0].direction);
    ASSERT_EQ(reaching.hits.size(), 1u);
    EXPECT_FLOAT_EQ(reaching.hits[0].amount, 0.0f);

    auto* pulse = dynamic_cast<CPEmpShot*>(Last());
    const Platform::Light& light = pulse->GetLightRecord();
    ExpectNear(Vec3(0, 0, 1), light.position);
    EXPECT_FLOAT_EQ(light.range, 150.0f);
    EXPECT_FLOAT_EQ(light.diffuse.g, 4.0f);
    EXPECT_FLOAT_EQ(light.attenuation1, 0.5f);
    ScopedGlobal<float> dt(g_frameDelta, 0.125f);
    m_weapons->Update();
    // Lifetime 0.25 at 0.125 per update: live after two updates, gone after the third.
    m_weapons->Update();
    EXPECT_EQ(m_weapons->GetLiveShots().size(), 1u);
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    for (auto* log : {&centre, &rim, &reaching})
        EXPECT_LE(log->hits.size(), 2u) << "damage is dealt at launch only";

    // Lifetime 0: one frame of light, then gone.
    const int lights = m_render->GetLightCount();
    // With lifetime 0 one update adds its light and removes the shot.
    m_weapons->Spawn("flash0", Vec3(50, 0, 0), Vec3(0, 0, 1), -1.0f, {}, 0);
    m_weapons->Update();
    EXPECT_EQ(m_render->GetLightCount(), lights + 1);
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    // Detaches the local logs from targets that stay in the level.
    for (auto* object : {&a, &b, &c})
        (*object)->SetEnemyCombat(nullptr);
}
