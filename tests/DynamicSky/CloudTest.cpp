/*
 * Tests for volume clouds, from loading their text files through shading, fading and batched
 * drawing. Cloud::Load reads a file written by CloudFile, then scales and turns its particles.
 * ShadeCorner builds an ARGB colour from height levels, sun light and fade state. Update moves
 * fades forward and queues quads into a VolumeCloud, whose Render sorts and draws them. CloudSet
 * groups clouds, moves them with the wind and wraps them across its area. All of these read the
 * shared g_skyShared globals, so each test sets the shade, sun, wind or view it relies on before
 * calling.
 */
#include "SkyTestFixture.h"

#include "support/MathExpect.h"

#include <cmath>

using SkyFiles::CloudFile;
using SkyFiles::CloudParticleLine;

class CloudTest : public SkyTest {
protected:
    // A cloud of one particle at its centre, radius and half height from
    // the particle's size (s = sqrt(2) x 3: radius s, half height s / 2).
    Cloud& OneParticleCloud()
    {
        CloudFile file;
        file.particles = {CloudParticleLine{Vec3(0, 0, 0), 0, 0, 0, 0, 3, 3}};
        Write("Data/Clouds/one.txt", file.Text());
        // Held in a member so the returned reference stays valid for the whole test body.
        m_cloud = std::make_unique<Cloud>();
        // Scale 1 and angle 0 leave the file's numbers unchanged.
        EXPECT_TRUE(m_cloud->Load("one.txt", 1, 0));
        return *m_cloud;
    }
    std::unique_ptr<Cloud> m_cloud;
};

// Two cores and three particles, but only the first particle survives the load, and the log names
// core point 2.
TEST_F(CloudTest, LoadScalesAndSpinsAndDropsParticlesWithoutACorePoint)
{
    CloudFile file;
    file.cores = {Vec3(0, 0, 0), Vec3(1, 0, 0)};
    file.particles = {CloudParticleLine{Vec3(2, 0, 1), 3, 2, 0.5f, 1, 1, 2},
                      CloudParticleLine{Vec3(0, 0, 0), 0, 0, 0, 2, 1, 1},
                      CloudParticleLine{Vec3(0, 1, 0), 0, 0, 0, -1, 1, 1}};
    Write("Data/Clouds/c.txt", file.Text());
    LogCapture log;
    Cloud cloud;
    // Scale 2 and a quarter turn (pi/2). The half sizes 1 and 2 from the file become 2 and 4.
    ASSERT_TRUE(cloud.Load("c.txt", 2, 1.5707964f));
    ASSERT_EQ(cloud.m_particles.size(), 1u);
    EXPECT_TRUE(log.Contains("core point 2"));
    const CloudParticle& p = cloud.m_particles[0];
    // (2, 0, 1) x 2, turned a quarter about z (row vectors: x goes to y).
    ExpectNear(Vec3(0, 4, 2), p.centre, 1e-5f);
    EXPECT_FLOAT_EQ(p.halfWidth, 2);
    EXPECT_FLOAT_EQ(p.halfHeight, 4);
    // From the scaled, turned core point (0, 2, 0).
    ExpectNear(Vec3(0, 2, 2) / std::sqrt(8.0f), p.outwardNormal, 1e-5f);
    // s is the length of the turned centre (0, 4, 2): sqrt(16 + 4) = sqrt(20).
    const float s = std::sqrt(20.0f);
    EXPECT_NEAR(cloud.m_halfHeight, (2 + s) * 0.5f, 1e-4f);
    EXPECT_NEAR(cloud.m_radius, 4 + s, 1e-4f);
    EXPECT_FLOAT_EQ(cloud.m_fadeBTime, 20);
    EXPECT_FLOAT_EQ(cloud.m_heightLevels[4], 50);
}

TEST_F(CloudTest, ShadeCornerTakesTheHeightLevelsAndTheSun)
{
    Cloud& cloud = OneParticleCloud();
    const float h = cloud.m_halfHeight;
    ASSERT_GT(h, 0);
    // Full shade and no sun light, so the red channel shows the height level directly.
    g_skyShared.cloudShade = Vec3(255, 255, 255);
    g_skyShared.cloudSunlit = Vec3(0, 0, 0);
    // Brightness 255: red = level x 255 / 255 / 255 x 255 = the level.
    const struct {
        float z;
        std::uint32_t red;
    } heights[] = {{2 * h, 250}, {h, 200}, {0, 150}, {-h, 100}, {-2 * h, 50}, {-5 * h, 50}, {0.5f * h, 175}};
    for (const auto& c : heights) {
        const std::uint32_t colour = cloud.ShadeCorner(Vec3(0, 0, c.z), Vec3(0, 0, 1));
        EXPECT_NEAR(static_cast<int>((colour >> 16) & 0xFF), static_cast<int>(c.red), 1) << c.z;
        EXPECT_EQ(colour >> 24, 255u);
    }
    // The sunlit colour by the corner's turn to the sun, limited to 255.
    g_skyShared.cloudShade = Vec3();
    g_skyShared.cloudSunlit = Vec3(100, 300, 0);
    g_skyShared.sunPosition = Vec3(0, 0, 1000);
    // Sun straight overhead and an upward normal give full sun colour. Green 300 is limited to
    // 255, giving 0xFF64FF00. A downward normal gets none of it.
    EXPECT_EQ(cloud.ShadeCorner(Vec3(), Vec3(0, 0, 1)), 0xFF64FF00u);
    EXPECT_EQ(cloud.ShadeCorner(Vec3(), Vec3(0, 0, -1)), 0xFF000000u);
}

TEST_F(CloudTest, FadeThinsTheCoreFirst)
{
    Cloud& cloud = OneParticleCloud();
    cloud.m_fadeA = 255;
    cloud.m_fadeB = 255;
    EXPECT_EQ(cloud.ShadeCorner(Vec3(), Vec3(0, 0, 1)) >> 24, 255u); // steady: opaque
    // While fading out, the centre goes fully transparent while a corner at the cloud's radius
    // stays opaque.
    cloud.m_fadeOutMode = true;
    EXPECT_EQ(cloud.ShadeCorner(Vec3(), Vec3(0, 0, 1)) >> 24, 0u);
    EXPECT_EQ(cloud.ShadeCorner(Vec3(cloud.m_radius, 0, 0), Vec3(0, 0, 1)) >> 24, 255u);
}

TEST_F(CloudTest, ZeroRadiusAndHalfHeightShadeWithoutDividing)
{
    CloudFile file;
    file.particles = {CloudParticleLine{Vec3(0, 0, 0), 0, 0, 0, 0, 0, 0}};
    Write("Data/Clouds/point.txt", file.Text());
    Cloud cloud;
    ASSERT_TRUE(cloud.Load("point.txt", 1, 0));
    ASSERT_EQ(cloud.m_radius, 0);
    cloud.m_fadeInMode = true;
    cloud.m_fadeA = 100;
    cloud.m_fadeB = 200;
    g_skyShared.cloudShade = Vec3(255, 255, 255);
    // kc = 0: the alpha is fade B; the level is c3 (150).
    const std::uint32_t colour = cloud.ShadeCorner(Vec3(0, 0, 5), Vec3(0, 0, 1));
    EXPECT_EQ(colour >> 24, 200u);
    EXPECT_NEAR(static_cast<int>(colour & 0xFF), 150, 1);
}

TEST_F(CloudTest, FadeTimesOfZeroEndAtOnce)
{
    Cloud& cloud = OneParticleCloud();
    cloud.m_fadeATime = 0;
    cloud.m_fadeBTime = 0;
    cloud.m_fadeOutMode = true;
    cloud.m_fading = true;
    // The view places the particle 10 units ahead so that Update queues it.
    g_skyShared.view = MatrixTranslation(0, 0, 10);
    VolumeCloud batch;
    // With zero fade times, two updates end the fade with A at 255 and B at 0. Update does not
    // clear the queue, so two quads build up.
    cloud.Update(1, batch);
    cloud.Update(1, batch);
    EXPECT_EQ(cloud.m_fadeA, 255);
    EXPECT_EQ(cloud.m_fadeB, 0);
    EXPECT_FALSE(cloud.m_fading);
    EXPECT_EQ(batch.GetQueueSize(), 2u);
}

// A steady cloud that leaves the area fades out, reappears on the other
// side and fades in.
TEST_F(CloudTest, WrappedCloudsCrossToTheOtherSide)
{
    Write("Data/Clouds/one.txt", [] {
        CloudFile file;
        file.particles = {CloudParticleLine{Vec3(0, 0, 0), 0, 0, 0, 0, 1, 1}};
        // One-second fades let the crossing finish within a few updates.
        file.fadeATime = file.fadeBTime = 1;
        return file.Text();
    }());
    for (int wrap : {1, 0}) {
        SCOPED_TRACE(wrap);
        Write("Data/Clouds/set.txt",
              SkyFiles::CloudSetFile(Vec3(0, 0, 0), 1, wrap, Vec3(0, 0, 0), 100, {{"one.txt", Vec3(120, 0, 0)}}));
        CloudSet set;
        ASSERT_TRUE(set.Load("set.txt"));
        Cloud& cloud = *set.m_members[0].first;
        // The wind is too small to move the cloud measurably, so any change in position comes from
        // the wrap.
        g_skyShared.windVelocity = Vec3(1e-6f, 0, 0);
        VolumeCloud batch;
        set.Update(1, batch);
        EXPECT_EQ(cloud.m_fadeOutMode, wrap == 1);
        for (int i = 0; i < 3; ++i)
            set.Update(1, batch);
        if (wrap == 1) {
            // With wrapping, the cloud fades out and then reappears at 120 - 2 x 100 = -80, fading
            // in.
            EXPECT_NEAR(cloud.m_position.x, -80, 1e-3f);
            EXPECT_TRUE(cloud.m_fadeInMode);
            for (int i = 0; i < 3; ++i)
                set.Update(1, batch);
            EXPECT_FALSE(cloud.m_fadeInMode || cloud.m_fadeOutMode);
        } else {
            EXPECT_NEAR(cloud.m_position.x, 120, 1e-3f);
            EXPECT_FALSE(cloud.m_fading);
        }
    }
}

TEST_F(CloudTest, SetFadeFinishesWhenEveryCloudIsDone)
{
    Write("Data/Clouds/one.txt", [] {
        CloudFile file;
        file.particles = {CloudParticleLine{Vec3(0, 0, 0), 0, 0, 0, 0, 1, 1}};
        file.fadeATime = 1;
        file.fadeBTime = 1;
        return file.Text();
    }());
    Write("Data/Clouds/set.txt", SkyFiles::CloudSetFile(Vec3(0, 0, 0), 1, 1, Vec3(0, 0, 0), 100,
                                                        {{"one.txt", Vec3()}, {"one.txt", Vec3(5, 0, 0)}}));
    CloudSet set;
    ASSERT_TRUE(set.Load("set.txt"));
    // Makes the second member the slower one, so the set waits on it.
    set.m_members[1].first->m_fadeBTime = 3;
    set.StartFade(false, true);
    VolumeCloud batch;
    int updates = 0;
    while (!set.m_finished && updates < 20) {
        set.Update(1, batch);
        ++updates;
    }
    // The slower cloud takes 1 + 3 sky seconds; it is counted done the
    // update after.
    EXPECT_EQ(updates, 5);
    EXPECT_FALSE(set.m_fadingOut);
    EXPECT_FALSE(set.m_members[0].first->m_setFade);
}

// Quads come nearest first from one draw; particles too near the eye or
// behind it make none.
TEST_F(CloudTest, BatchDrawsVisibleQuadsNearestFirst)
{
    // From the eye, one particle is far, one near, one too close and one behind. Only the first
    // two are queued.
    CloudFile file;
    file.particles = {
        CloudParticleLine{Vec3(0, 0, 20), 3, 3, 0, 0, 1, 1}, CloudParticleLine{Vec3(0, 0, 5), 1, 0, 0, 0, 1, 1},
        CloudParticleLine{Vec3(0, 0, 0.5f), 0, 0, 0, 0, 1, 1}, CloudParticleLine{Vec3(0, 0, -5), 0, 0, 0, 0, 1, 1}};
    Write("Data/Clouds/row.txt", file.Text());
    Cloud cloud;
    ASSERT_TRUE(cloud.Load("row.txt", 1, 0));
    VolumeCloud batch;
    batch.ClearQueue();
    cloud.Update(0, batch);
    ASSERT_EQ(batch.GetQueueSize(), 2u);
    // Clears earlier device calls so only Render's draw is counted.
    Device()->ClearCalls();
    batch.Render(0);
    const auto& v = batch.GetModelVertices();
    ASSERT_EQ(v.size(), 8u);
    EXPECT_NEAR(v[0].position.z, 5, 1e-4f);
    // The quad at z = 5 fills vertices 0 to 3, ahead of the one at z = 20.
    EXPECT_NEAR(v[4].position.z, 20, 1e-4f);
    // Cell (3, 3): the atlas's last quarter on both axes.
    EXPECT_EQ(v[4].uv0, Vec2(0.75f, 0.75f));
    EXPECT_EQ(v[6].uv0, Vec2(1.0f, 1.0f));
    // Each quad uses the pattern 0, 2, 1, 0, 3, 2, offset by 4 for each quad before it.
    EXPECT_EQ(batch.GetIndices(), (std::vector<std::uint16_t>{0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6}));
    ASSERT_EQ(Device()->Draws().size(), 1u);
    EXPECT_EQ(Device()->Draws()[0].primitiveCount, 4);
}

TEST_F(CloudTest, BatchKeepsTheNearestQuadsTheBuffersHold)
{
    VolumeCloud batch;
    // Three quads too many. The first quad queued is given the largest depth, so the farthest
    // quads come first.
    const std::size_t queued = VolumeCloud::kMaxQuads + 3;
    for (std::size_t i = 0; i < queued; ++i)
        batch.AddQuad().depth = static_cast<float>(queued - i);
    LogCapture log;
    batch.Render(0);
    EXPECT_EQ(batch.GetModelVertices().size(), VolumeCloud::kMaxQuads * 4);
    EXPECT_EQ(batch.GetIndices().size(), VolumeCloud::kMaxQuads * 6);
    EXPECT_TRUE(log.Contains("nearest"));
}
