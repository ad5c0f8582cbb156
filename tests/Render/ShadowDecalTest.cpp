#include "Core/PLog.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Render/PShadowDecal.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void ExpectNear(Vec2 expected, Vec2 actual, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-5f) << what;
}

TEST(ExtendParallelogram, GrowsToCoverTheSecondOriginOrFallsBackForDegenerateFrames)
{
    struct Case {
        const char* name;
        Vec2 origin, a, b, other;
        Vec2 wantOrigin, wantA, wantB;
    } cases[] = {
        {"a strip and its copy further along b", Vec2(0, 0), Vec2(2, 0), Vec2(0, 0.2f), Vec2(0, 4), Vec2(0, 0),
         Vec2(2, 0), Vec2(0, 4.2f)},
        {"a copy below and to the left", Vec2(0, 0), Vec2(1, 0), Vec2(0, 1), Vec2(-1, -2), Vec2(-1, -2), Vec2(2, 0),
         Vec2(0, 3)},
        {"the same origin: unchanged", Vec2(1, 1), Vec2(4, 0), Vec2(0, 4), Vec2(1, 1), Vec2(1, 1), Vec2(4, 0),
         Vec2(0, 4)},
        {"no a: a reaches the other origin", Vec2(1, 1), Vec2(0, 0), Vec2(0, 1), Vec2(3, 4), Vec2(1, 1), Vec2(2, 3),
         Vec2(0, 1)},
        {"no b: b reaches the other origin", Vec2(1, 1), Vec2(1, 0), Vec2(0, 0), Vec2(3, 4), Vec2(1, 1), Vec2(1, 0),
         Vec2(2, 3)},
        {"parallel, b behind a: the origin moves back", Vec2(0, 0), Vec2(1, 0), Vec2(-2, 0), Vec2(0, 5), Vec2(-2, 0),
         Vec2(3, 0), Vec2(0, 5)},
        {"parallel, b beyond a: a becomes b", Vec2(0, 0), Vec2(1, 0), Vec2(3, 0), Vec2(0, 5), Vec2(0, 0), Vec2(3, 0),
         Vec2(0, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vec2 origin = c.origin, a = c.a, b = c.b;
        ExtendParallelogram(origin, a, b, c.other);
        ExpectNear(c.wantOrigin, origin, "origin");
        ExpectNear(c.wantA, a, "a");
        ExpectNear(c.wantB, b, "b");
    }
}

// The world vertices are the model-space ones as they stand.
void ExpectWorldCopy(CPRenderObject& mesh)
{
    const auto& model = mesh.GetVertices();
    const auto& world = mesh.GetWorldVertices();
    ASSERT_EQ(world.size(), model.size());
    for (std::size_t i = 0; i < model.size(); ++i) {
        EXPECT_EQ(world[i].position, model[i].position) << i;
        EXPECT_EQ(world[i].uv0.x, model[i].uv0.x) << i;
        EXPECT_EQ(world[i].uv0.y, model[i].uv0.y) << i;
    }
}

// Two terrain triangles around the origin at height 5, and their tables.
class ShadowDecal : public ::testing::Test {
protected:
    ShadowDecal()
    {
        vertices = {Vec4(-3, -3, 5, 0), Vec4(3, -3, 5, 0), Vec4(3, 3, 5, 0), Vec4(-3, 3, 5, 0), Vec4(0, 0, 5, 0)};
        triangles.resize(3);
        SetTriangle(0, 0, 1, 4);
        SetTriangle(1, 4, 2, 3);
        SetTriangle(2, 1, 9, 2); // names a vertex the table does not have
    }
    void SetTriangle(int t, int i, int j, int k)
    {
        triangles[t].indices[0] = i;
        triangles[t].indices[1] = j;
        triangles[t].indices[2] = k;
    }
    ShadowTerrain Terrain(const std::vector<std::int32_t>& list)
    {
        candidates = list;
        ShadowTerrain terrain;
        terrain.vertices = vertices.data();
        terrain.vertexCount = vertices.size();
        terrain.triangles = triangles.data();
        terrain.triangleCount = triangles.size();
        terrain.candidates = candidates.data();
        terrain.candidateCount = static_cast<std::int32_t>(candidates.size());
        return terrain;
    }

    std::vector<Vec4> vertices;
    std::vector<Platform::PhysicsTerrainTriangle> triangles;
    std::vector<std::int32_t> candidates;
    CPRenderObject mesh;
};

TEST_F(ShadowDecal, TheFootprintMapsOntoTheUnitSquareAboveTheTerrain)
{
    // Half extents (1, 2, 0.5) under the identity: footprint x -1.1..1.1, y -2.1..2.1.
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 2, 0.5f), MatrixIdentity(), Terrain({0}));
    ASSERT_EQ(mesh.GetVertices().size(), 3u);
    EXPECT_EQ(mesh.GetIndices(), (std::vector<std::uint16_t>{0, 1, 2}));
    const Platform::SceneVertex& centre = mesh.GetVertices()[2];
    EXPECT_NEAR(centre.position.z, 5.03f, 1e-5f);
    EXPECT_EQ(centre.position.x, 0);
    ExpectNear(Vec2(0.5f, 0.5f), centre.uv0, "the centre is mid-texture");
    EXPECT_EQ(centre.normal, Vec3(0, 0, 1));
    EXPECT_EQ(centre.diffuse, 0xFFFFFFFFu);
    // (-3, -3) lies (-3 + 1.1) / 2.2 along s and (-3 + 2.1) / 4.2 along t.
    ExpectNear(Vec2(-1.9f / 2.2f, -0.9f / 4.2f), mesh.GetVertices()[0].uv0, "a corner");
    // The copy reaches far beyond the footprint; where it can show does not.
    Vec3 low, high;
    ASSERT_TRUE(mesh.GetDrawBounds(low, high));
    EXPECT_NEAR(low.x, -1.1f, 1e-5f);
    EXPECT_NEAR(high.x, 1.1f, 1e-5f);
    EXPECT_NEAR(low.y, -2.1f, 1e-5f);
    EXPECT_NEAR(high.y, 2.1f, 1e-5f);
    EXPECT_NEAR(low.z, 5.03f, 1e-5f);
    EXPECT_NEAR(high.z, 5.03f, 1e-5f);
    // Nothing to copy, nothing to show.
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 2, 0.5f), MatrixIdentity(), Terrain({}));
    EXPECT_FALSE(mesh.GetDrawBounds(low, high));
}

TEST_F(ShadowDecal, EachTriangleIsCopiedOnceAndBadIndicesAreSkipped)
{
    mesh.GetWorldVertices().resize(4);
    // Triangle 1 twice (once more as if permuted in another cell), one
    // missing from the table, one with a missing vertex.
    SetTriangle(2, 3, 4, 2);
    triangles.push_back(triangles[1]);
    SetTriangle(3, 1, 9, 2);
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixIdentity(), Terrain({1, 0, 2, 1, -1, 7, 3}));
    EXPECT_EQ(mesh.GetVertices().size(), 6u);
    EXPECT_EQ(mesh.GetIndices(), (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
    // The positions are world positions: the world copy is what is drawn.
    ExpectWorldCopy(mesh);
    EXPECT_EQ(mesh.GetVertexCount(), 6);
    EXPECT_EQ(mesh.GetIndexCount(), 6);

    CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixIdentity(), Terrain({}));
    EXPECT_TRUE(mesh.GetVertices().empty());
    EXPECT_TRUE(mesh.GetWorldVertices().empty());
    EXPECT_TRUE(mesh.GetIndices().empty());
}

TEST_F(ShadowDecal, SixteenBitIndicesStopAtTheLastWholeTriangleWithOneReport)
{
    // 21,846 distinct triangles: one more than 65,535 vertices hold.
    constexpr int kTriangles = 65535 / 3 + 1;
    vertices.assign(kTriangles + 2, Vec4(0, 0, 5, 0));
    triangles.resize(kTriangles);
    std::vector<std::int32_t> list;
    for (int t = 0; t < kTriangles; ++t) {
        SetTriangle(t, t, t + 1, t + 2);
        list.push_back(t);
    }
    LogCapture log;
    for (int frame = 0; frame < 2; ++frame) {
        CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixIdentity(), Terrain(list));
        ASSERT_EQ(mesh.GetVertices().size(), 65535u);
        EXPECT_EQ(mesh.GetIndices().back(), 65534);
        EXPECT_EQ(mesh.GetWorldVertices().size(), 65535u);
    }
    EXPECT_EQ(log.Reports().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("65535")) << log.Text();

    // A frame that fits ends the run; the next overflow is news again.
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixIdentity(), Terrain({0}));
    EXPECT_EQ(mesh.GetVertices().size(), 3u);
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixIdentity(), Terrain(list));
    EXPECT_EQ(log.Reports().size(), 2u);
}

TEST_F(ShadowDecal, AFootprintThatCollapsesKeepsThePreviousMesh)
{
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixIdentity(), Terrain({0, 1}));
    ASSERT_EQ(mesh.GetVertices().size(), 6u);
    CPRender::BuildShadowDecal(&mesh, Vec3(1, 1, 1), MatrixScaling(0, 0, 1), Terrain({0}));
    EXPECT_EQ(mesh.GetVertices().size(), 6u);
    EXPECT_EQ(mesh.GetWorldVertices().size(), 6u);
}

// The race car's shadow: one quad under the box, its first corner at the
// box's (-x, -y) bottom corner, facing up whichever way the car is turned.
TEST(DrawDebugBox, BuildsTheWidenedBottomFaceAsOneQuad)
{
    CPRenderObject target;
    target.GetWorldVertices().resize(9);
    target.GetIndices().assign(12, 7);
    // A quarter turn about z, then up 3 and along x by 10: (x, y) goes to (-y, x).
    const Matrix4 world = MatrixRotationZ(1.5707964f) * MatrixTranslation(10, 0, 3);
    DrawDebugBox(Vec3(1, 2, 0.5f), world, target);
    const Vec3 expected[4] = {Vec3(12.1f, -1.1f, 2.5f), Vec3(12.1f, 1.1f, 2.5f), Vec3(7.9f, 1.1f, 2.5f),
                              Vec3(7.9f, -1.1f, 2.5f)};
    const Vec2 uv[4] = {Vec2(0, 0), Vec2(1, 0), Vec2(1, 1), Vec2(0, 1)};
    ASSERT_EQ(target.GetVertices().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const Platform::SceneVertex& vertex = target.GetVertices()[static_cast<std::size_t>(i)];
        EXPECT_NEAR(vertex.position.x, expected[i].x, 1e-5f);
        EXPECT_NEAR(vertex.position.y, expected[i].y, 1e-5f);
        EXPECT_NEAR(vertex.position.z, expected[i].z, 1e-5f);
        ExpectNear(uv[i], vertex.uv0, "texture");
        EXPECT_EQ(vertex.diffuse, 0xFFFFFFFFu);
    }
    EXPECT_EQ(target.GetIndices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
    ExpectWorldCopy(target);
    // Both triangles wind as the ground's do (counter-clockwise over x and y,
    // clockwise in the device's left-handed view from above): the drawn side.
    const auto& v = target.GetVertices();
    for (int t = 0; t < 2; ++t) {
        const Vec3 a = v[0].position, b = v[static_cast<std::size_t>(1 + t)].position,
                   c = v[static_cast<std::size_t>(2 + t)].position;
        EXPECT_GT(Vec3Cross(b - a, c - a).z, 0.0f) << "triangle " << t;
    }
}

} // namespace
