#include "SkyTestFixture.h"

#include "support/MathExpect.h"

class SkyDomeTest : public SkyTest {};

TEST_F(SkyDomeTest, SixteenSegmentsMakeFiveRingsUpToTheZenith)
{
    SkyScape sky;
    sky.BuildDome(100, 16, Vec3(1, 2, 3), 0.5f);
    const auto& vertices = sky.GetModelVertices();
    ASSERT_EQ(vertices.size(), 85u);
    ASSERT_EQ(sky.GetIndices().size(), 384u);
    // Horizon ring, first column: along x at the centre's height.
    EXPECT_NEAR(vertices[0].position.x, 101, 1e-4f);
    EXPECT_NEAR(vertices[0].position.z, 3, 1e-4f);
    // Ring 4 is the zenith, raised by radius x height scale.
    for (int j = 0; j <= 16; ++j) {
        EXPECT_NEAR(vertices[static_cast<std::size_t>(4 * 17 + j)].position.x, 1, 1e-3f);
        EXPECT_NEAR(vertices[static_cast<std::size_t>(4 * 17 + j)].position.z, 53, 1e-3f);
    }
    // Normals point at the world origin; texture u wraps seven times round.
    EXPECT_NEAR(Vec3Length(vertices[20].normal + Vec3Normalize(vertices[20].position)), 0, 1e-5f);
    EXPECT_FLOAT_EQ(vertices[16].uv0.x, 7.0f);
    EXPECT_FLOAT_EQ(vertices[17 * 2].uv0.y, 1.5f * 2 / 5);
    EXPECT_EQ(vertices[5].diffuse, 0x80FFFFFFu);
    const std::vector<std::uint16_t> first(sky.GetIndices().begin(), sky.GetIndices().begin() + 6);
    EXPECT_EQ(first, (std::vector<std::uint16_t>{0, 17, 18, 0, 18, 1}));
}

TEST_F(SkyDomeTest, SegmentCountsBeyondTheBuffersAreNotBuilt)
{
    SkyScape largest;
    largest.BuildDome(100, 200, Vec3(), 1);
    EXPECT_EQ(largest.GetModelVertices().size(), 10251u);
    EXPECT_EQ(largest.GetIndices().size(), 60000u);
    LogCapture log;
    SkyScape tooLarge;
    tooLarge.BuildDome(100, 204, Vec3(), 1);
    EXPECT_TRUE(tooLarge.GetModelVertices().empty());
    EXPECT_TRUE(log.Contains("not built"));
}

// Rings take the gradient step by step from the horizon, with a glow on the
// side facing the sun.
TEST_F(SkyDomeTest, RingsFollowTheGradientWithAGlowTowardsTheSun)
{
    SkyFiles::Sky file;
    file.colours = 3;
    file.segments = 16; // two rings per gradient segment
    file.keyframes = {SkyFiles::MakeKeyframe(3, 10, 10)};
    auto sky = LoadSky(file);
    ASSERT_EQ(sky->GetRingsPerSegment(), 2);
    g_skyShared.sunPosition = Vec3(-500, 0, 0);
    const std::vector<Vec3> gradient = {Vec3(0, 0, 0), Vec3(100, 40, 250), Vec3(100, 40, 250)};
    sky->ColourDome(gradient, 200.5f, 0);
    const auto& v = sky->GetModelVertices();
    const auto colour = [&](int ring, int column) { return v[static_cast<std::size_t>(ring * 17 + column)].diffuse; };
    // Column 8 faces the sun at -x: its inward normal points away from it.
    // Ring 0 is one step past P[0]: (50, 20, 125), with the glow of 56.
    EXPECT_EQ(colour(0, 0), Platform::ColorArgb(200, 50, 20, 125));
    EXPECT_EQ(colour(0, 8), Platform::ColorArgb(200, 106, 76, 181));
    EXPECT_EQ(colour(1, 0), Platform::ColorArgb(200, 100, 40, 250));
    // Glow is capped at 255.
    EXPECT_EQ(colour(1, 8) & 0xFFu, 255u);
    // The last segment takes one ring more: rings 2 to 4 stay at P[2].
    EXPECT_EQ(colour(4, 0), Platform::ColorArgb(200, 100, 40, 250));
    // The drawn copy carries the colours too.
    EXPECT_EQ(sky->GetDrawnVertices()[0].diffuse, colour(0, 0));
}

TEST_F(SkyDomeTest, NoRingsPerSegmentColoursOnlyTheLastRing)
{
    SkyFiles::Sky file;
    file.colours = 3;
    file.segments = 4; // 4 / 8 = 0 rings per segment
    file.keyframes = {SkyFiles::MakeKeyframe(3, 10, 10)};
    auto sky = LoadSky(file);
    ASSERT_EQ(sky->GetRingsPerSegment(), 0);
    sky->ColourDome({Vec3(1, 2, 3), Vec3(4, 5, 6), Vec3(7, 8, 9)}, 255, 0);
    const auto& v = sky->GetModelVertices();
    EXPECT_EQ(v[0].diffuse, Platform::ColorArgb(255, 4, 5, 6));
    EXPECT_EQ(v[5].diffuse, 0x80FFFFFFu);
}

TEST_F(SkyDomeTest, DomeAngleTurnsTheDrawnCopyAboutItsCentre)
{
    SkyScape sky;
    sky.BuildDome(10, 16, Vec3(5, 0, 0), 1);
    sky.ColourDome({Vec3(), Vec3()}, 255, 1.5707964f);
    // Row vectors: the vertex at centre + (10, 0, 0) turned by -pi/2 about z.
    ExpectNear(Vec3(5, -10, 0), sky.GetDrawnVertices()[0].position, 1e-4f);
    ExpectNear(Vec3(15, 0, 0), sky.GetModelVertices()[0].position, 1e-6f);
    EXPECT_EQ(sky.GetDrawnVertices()[0].uv0, sky.GetModelVertices()[0].uv0);
}
