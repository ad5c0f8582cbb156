/*
 * Tests for a sky billboard, a textured quad that orbits the sky centre. The fixture sets effect
 * names, an orbit (axis, distance 50, phase 0.7) and textures, then builds it. Render computes a
 * base rotation and a placement matrix, then fills the drawn vertices from the model vertices with
 * that matrix. The tests also check texture cycling, alpha on drawn vertices and the untextured
 * path.
 */
#include "SkyTestFixture.h"

#include "support/MathExpect.h"

#include <cmath>

class SkyBillboardTest : public SkyTest {
protected:
    std::unique_ptr<SkyBillboard> Billboard(const Vec3& axis, std::vector<std::string> textures)
    {
        auto billboard = std::make_unique<SkyBillboard>();
        billboard->SetNames("Data\\Effects\\board0.fx", "Data\\Effects\\board1.fx");
        billboard->SetOrbit(axis, 50, 0.7f);
        for (const std::string& t : textures)
            billboard->AddTexture(t);
        billboard->Build(2);
        // Set after Build, overriding whatever Build left in m_scale.
        billboard->m_scale = 1;
        return billboard;
    }
};

TEST_F(SkyBillboardTest, AtItsPhaseItSitsHalfATurnAroundTheOrbit)
{
    // The list includes axes along +z and -z, which line up with the vertical the base rotation
    // starts from.
    for (const Vec3& axis : {Vec3(0, 1, 0.35f), Vec3(1, 0, 0), Vec3(0, 0, 1), Vec3(0, 0, -1)}) {
        SCOPED_TRACE(axis.x + 10 * axis.y + 100 * axis.z);
        auto billboard = Billboard(axis, {"Data\\Textures\\sun.tga"});
        // At an angle equal to the phase, the quad sits at the negated base-rotated (50, 0, 0),
        // half a turn round the orbit.
        billboard->m_orbitAngle = 0.7f;
        billboard->Render(0);
        const Vec3 expected = -Vec3TransformCoord(Vec3(50, 0, 0), billboard->GetBaseRotation());
        ExpectNear(expected, billboard->GetPosition(), 1e-3f);
        // The base rotation turns the vertical onto the orbit axis.
        ExpectNear(billboard->GetOrbitAxis(), Vec3TransformNormal(Vec3(0, 0, 1), billboard->GetBaseRotation()), 1e-5f);
        // The quad's normal faces the centre, and the drawn corners are the
        // model corners placed by the one matrix.
        const Vec3 normal = Vec3Normalize(Vec3TransformNormal(Vec3(0, 1, 0), billboard->GetPlacement()));
        ExpectNear(Vec3Normalize(-billboard->GetPosition()), normal, 1e-4f);
        for (std::size_t i = 0; i < 4; ++i) {
            const SkyVertex& drawn = billboard->GetDrawnVertices()[i];
            ExpectNear(Vec3TransformCoord(billboard->GetModelVertices()[i].position, billboard->GetPlacement()),
                       drawn.position, 1e-4f);
            EXPECT_EQ(drawn.uv0, billboard->GetModelVertices()[i].uv0);
            // Drawn normals are always (1, 1, 1) rather than the quad's geometric normal.
            EXPECT_EQ(drawn.normal, Vec3(1, 1, 1));
        }
    }
}

TEST_F(SkyBillboardTest, NextTextureCyclesThroughTheNames)
{
    auto billboard =
        Billboard(Vec3(0, 1, 0), {"Data\\Textures\\t0.tga", "Data\\Textures\\t1.tga", "Data\\Textures\\t2.tga"});
    std::vector<int> shown = {billboard->GetTextureIndex()};
    for (int i = 0; i < 5; ++i) {
        billboard->NextTexture();
        shown.push_back(billboard->GetTextureIndex());
    }
    // NextTexture wraps from the last of the three names back to index 0.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_NE(billboard->GetTexture(), nullptr);
}

TEST_F(SkyBillboardTest, AlphaChangesOnlyTheColourAndSurvivesTheNextRender)
{
    auto billboard = Billboard(Vec3(0, 1, 0), {"Data\\Textures\\sun.tga"});
    billboard->Render(0);
    const SkyVertex before = billboard->GetDrawnVertices()[2];
    // SetAlpha rewrites only the top byte of each drawn colour. Position and the 0x000014 colour
    // part stay the same.
    billboard->SetAlpha(128);
    EXPECT_EQ(billboard->GetDrawnVertices()[2].diffuse, 0x80000014u);
    EXPECT_EQ(billboard->GetDrawnVertices()[2].position, before.position);
    // Only the low byte is kept: 300 - 256 = 44, which is 0x2C.
    billboard->SetAlpha(300);
    EXPECT_EQ(billboard->GetDrawnVertices()[0].diffuse, 0x2C000014u);
    billboard->SetAlpha(128);
    billboard->m_orbitAngle = 1.0f;
    // A later Render at a new angle moves the corners but keeps the alpha that was set.
    billboard->Render(0);
    EXPECT_EQ(billboard->GetDrawnVertices()[0].diffuse, 0x80000014u);
    EXPECT_NE(billboard->GetDrawnVertices()[0].position, before.position);
}

TEST_F(SkyBillboardTest, WithoutTexturesItDrawsUntextured)
{
    auto billboard = Billboard(Vec3(0, 1, 0), {});
    // With no textures, NextTexture leaves the texture null.
    billboard->NextTexture();
    EXPECT_EQ(billboard->GetTexture(), nullptr);
    Device()->ClearCalls();
    billboard->Render(0);
    ASSERT_EQ(Device()->Draws().size(), 1u);
    // The draw still happens, with no texture bound and the texture factor render state set.
    EXPECT_EQ(Device()->Draws()[0].textures[0], "null");
    EXPECT_EQ(Device()->Draws()[0].RenderStateAt(Platform::RenderState::TextureFactor), 0xFF0000B1u);
}
