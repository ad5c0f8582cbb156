/*
 * Tests gib shots, the debris thrown off by destroyed objects, on a plain level with a recording
 * physics backend. The fixture loads a table of plain and trailing gib prototypes, some
 * deliberately invalid. Body and InWorld inspect the physics body a shot holds and whether it is
 * in the active set. The tests cover prototype rejection, the launch impulse and start height,
 * lifetime and body release, and trail particle emission timed by the frame delta.
 */
#include "Game/ShotFixture.h"

#include "Game/PGibShot.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// "loose" differs from "piece" only in its model and "anglefree" differs from "trail" only in one
// field set to 0; both rows are expected to be rejected, and "trail" and "every" differ only in
// the emit interval (0.1 against 0).
const char kTable[] = "short gib barrel.rdf;0.1;smoke;0;none\n"
                      "piece gib barrel.rdf;0.1;smoke;1\n"
                      "loose gib shell.rdf;0.1;smoke;1\n"
                      "trail gib1 barrel.rdf;0;gib1;0.3;0.5;0.1;4;10\n"
                      "every gib1 barrel.rdf;0;gib1;0.3;0.5;0;4;10\n"
                      "anglefree gib1 barrel.rdf;0;gib1;0.3;0.5;0.1;0;10\n";

class Debris : public ShotTest {
protected:
    Debris()
    {
        // The returned level is not kept; the tests reach it only through the physics and weapons
        // objects.
        PlainLevel();
        Table(kTable);
    }

    Platform::RecordingBody* Body(CPShot* shot) const
    {
        // Null if the shot holds no body or the body is not the recording kind.
        return dynamic_cast<Platform::RecordingBody*>(GetLevelPhysics()->GetBody(*shot));
    }

    bool InWorld(CPShot* shot) const
    {
        const auto& active = m_physics->GetActiveSet();
        return std::find(active.begin(), active.end(), shot) != active.end();
    }
};

} // namespace

TEST_F(Debris, PiecesWithoutABodyToThrowOrAnAngleToDrawMakeNoPrototype)
{
    EXPECT_EQ(m_weapons->FindPool("loose"), nullptr);
    EXPECT_EQ(m_weapons->FindPool("anglefree"), nullptr);
    // A rejected prototype is reported in the log with its name in quotes.
    EXPECT_TRUE(m_log.Contains("\"loose\"") && m_log.Contains("\"anglefree\""));
    // The valid piece loads, so the rejections above come from their own rows and not from the
    // table as a whole.
    EXPECT_NE(m_weapons->FindPool("piece"), nullptr);
}

TEST_F(Debris, APieceIsThrownByItsLaunchVectorNearTheLaunchPoint)
{
    m_weapons->Spawn("piece", Vec3(10, 0, 2), Vec3(0, 300, 50), -1.0f, {}, 0);
    CPShot* piece = Last();
    Platform::RecordingBody* body = Body(piece);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetCollisionID(), 3);
    EXPECT_TRUE(body->IsParticle()) << "clones spin no more";
    EXPECT_TRUE(InWorld(piece));
    EXPECT_TRUE(piece->IsActive());
    // The launch vector is applied as exactly one impulse, unscaled, at a point within 0.1 of the
    // launch point on each axis.
    ASSERT_EQ(body->impulses.size(), 1u);
    ExpectNear(Vec3(0, 300, 50), body->impulses[0].second);
    const Vec3 offset = body->impulses[0].first - Vec3(10, 0, 2);
    for (float c : {offset.x, offset.y, offset.z})
        EXPECT_LE(std::fabs(c), 0.1f);
    ExpectNear(Vec3(10, 0, 2), piece->GetPosition());

    // A trailing piece launched on the ground starts clear of it.
    m_weapons->Spawn("trail", Vec3(0, 0, 0), Vec3(0, 0, 10), -1.0f, {}, 0);
    // Launched at z 0, the trailing piece is lifted to its box's half height plus 0.01, so its box
    // does not start inside the ground.
    EXPECT_NEAR(Last()->GetPosition().z, Last()->GetOverallBox().halfExtents.z + 0.01f, 1e-5f);
    EXPECT_GT(Last()->GetPosition().z, 0.01f);
}

TEST_F(Debris, APieceOfLifetimeZeroLivesTwoUpdatesAndGivesItsBodyBack)
{
    m_weapons->Spawn("short", Vec3(0, 0, 1), Vec3(0, 0, 1), -1.0f, {}, 0);
    CPShot* piece = Last();
    {
        // With a zero frame delta no lifetime elapses, so five updates end nothing.
        ScopedGlobal<float> still(g_frameDelta, 0.0f);
        for (int i = 0; i < 5; ++i)
            m_weapons->Update();
        EXPECT_EQ(m_weapons->GetLiveShots().size(), 1u) << "no time passes, nothing ends";
    }
    // Under the fixture's default frame delta the piece survives one update and ends on the
    // second, releasing its body, leaving the active set and going inactive.
    m_weapons->Update();
    EXPECT_EQ(m_weapons->GetLiveShots().size(), 1u);
    m_weapons->Update();
    EXPECT_TRUE(m_weapons->GetLiveShots().empty());
    EXPECT_EQ(GetLevelPhysics()->GetBody(*piece), nullptr);
    EXPECT_FALSE(InWorld(piece));
    EXPECT_FALSE(piece->IsActive());
}

TEST_F(Debris, TrailingPiecesEmitAtTheirIntervalWhileAboveTheGround)
{
    // At 0.0625 per update, a 0.1 interval is reached on the second update (0.125), and after a
    // reset again on the fourth, giving 2 particles in 4 updates.
    ScopedGlobal<float> dt(g_frameDelta, 0.0625f);
    const struct {
        const char* name;
        float z;
        std::size_t afterFour;
    } cases[] = {
        {"trail", 3, 2},  // interval 0.1: every second update
        {"every", 3, 4},  // interval 0: every update
        {"trail", -1, 0}, // below the ground: nothing, the timer still runs out
    };
    for (const auto& c : cases) {
        // Particles are cleared before each case so counts from earlier cases do not add up.
        m_particles->ClearParticles();
        m_weapons->Spawn(c.name, Vec3(0, 0, 3), Vec3(0, 0, 1), -1.0f, {}, 0);
        CPShot* piece = Last();
        // The height is set after spawning, which overrides the launch height, to put the piece
        // above or below the ground.
        piece->SetPosition(Vec3(0, 0, c.z));
        for (int i = 0; i < 4; ++i)
            m_weapons->Update();
        EXPECT_EQ(Particles("gib1").size(), c.afterFour) << c.name << " at " << c.z;
        if (c.z < 0) {
            // Back above ground, the first update adds 0.0625 and only the second reaches the
            // interval, so exactly one particle shows the timer restarted from zero.
            piece->SetPosition(Vec3(0, 0, 1));
            m_weapons->Update();
            m_weapons->Update();
            EXPECT_EQ(Particles("gib1").size(), 1u) << "the timer was reset below the ground";
        }
        for (const Particle& p : Particles("gib1")) {
            // Every emitted particle lives between 0.5 and 0.6 seconds and moves slower than 4
            // along x.
            EXPECT_GE(p.lifetime, 0.5f);
            EXPECT_LE(p.lifetime, 0.6f + 1e-5f);
            EXPECT_LT(p.velocity.x, 4.0f);
        }
        // Removing the piece before the next case keeps the next Last() and particle count its
        // own.
        m_weapons->ClearShots();
    }
}
