// The terrain grid: plane predicates, the cells a triangle is sorted into,
// and the triangles a body's query collects.
#include "PhysicsFixture.h"
#include "support/PhysicsTerrain.h"

#include "Core/PLog.h"

#include <array>
#include <cmath>

using namespace Platform;

namespace {

// The renderer's 48-byte vertex: only the leading position matters here.
struct MeshVertex {
    // Three floats of position plus the nine in rest make twelve 4-byte floats, the 48 bytes the
    // assert below checks.
    float position[3];
    float rest[9];
};
// Stops the build if the layout changes size, which would throw off the stride between vertices.
static_assert(sizeof(MeshVertex) == 48, "renderer vertices are 48 bytes");

struct Mesh {
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    Matrix4 world;

    // The view borrows raw pointers into the vectors, so it is valid only while this Mesh lives
    // and its vectors are not resized.
    TerrainMesh View() const
    {
        TerrainMesh view;
        view.vertices = vertices.data();
        // The counts are narrowed to 32-bit integers.
        view.vertexCount = std::int32_t(vertices.size());
        view.indices = indices.data();
        view.indexCount = std::int32_t(indices.size());
        view.world = world;
        return view;
    }
};

// Keeps x, y and z of each grid vertex, drops w, and reuses the grid's index list unchanged.
Mesh FromGrid(const GridTerrain& terrain)
{
    Mesh mesh;
    for (const Vec4& v : terrain.vertices)
        mesh.vertices.push_back(MeshVertex{{v.x, v.y, v.z}, {}});
    mesh.indices = terrain.indices;
    return mesh;
}

// Each corner gets its own vertex, with nothing shared: the triangles index 0,1,2 then 3,4,5 and
// so on. Indices are 16-bit, so at most 65536 vertices can be addressed.
Mesh FromTriangles(const std::vector<std::array<Vec3, 3>>& triangles)
{
    Mesh mesh;
    for (const auto& triangle : triangles)
        for (const Vec3& corner : triangle) {
            mesh.indices.push_back(std::uint16_t(mesh.vertices.size()));
            mesh.vertices.push_back(MeshVertex{{corner.x, corner.y, corner.z}, {}});
        }
    return mesh;
}

// A 70 x 35 grid of 5 unit squares from the origin.
GridTerrain Field()
{
    return MakeGridTerrain(14, 7, 5, Vec2(0, 0), [](float, float) { return 0.0f; });
}

TEST(TerrainGeometry, ClassifyPointToEdgeGivesAllSevenCodes)
{
    const Vec3 a(0, 0, 0), b(2, 0, 0);
    const struct {
        Vec3 point;
        std::int32_t code;
    } cases[] = {
        {Vec3(1, 1, 0), EDGE_LEFT},
        {Vec3(1, -1, 0), EDGE_RIGHT},
        {Vec3(3, 0, 0), EDGE_BEYOND},
        {Vec3(-1, 0, 0), EDGE_BEHIND},
        {Vec3(1, 0, 0), EDGE_BETWEEN},
        {Vec3(0, 0, 0), EDGE_ORIGIN},
        {Vec3(2, 0, 0), EDGE_DESTINATION},
        // Origin and destination need the height to match too.
        {Vec3(0, 0, 1), EDGE_BETWEEN},
        {Vec3(2, 0, 1), EDGE_BETWEEN},
    };
    // A point off the line by height alone, such as (0,0,1), is graded BETWEEN rather than ORIGIN
    // or BEHIND, so only the end tests look at z.
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyPointToEdge(c.point, a, b), c.code) << c.point.x << "," << c.point.y << "," << c.point.z;
}

TEST(TerrainGeometry, PointInTriangleAcceptsClockwiseTrianglesOnly)
{
    // Clockwise here means a to b to c turns right. (0.8,0.2) lies below the a–c diagonal, outside
    // the triangle. The reversed triangle a, c, b rejects even the point that is inside.
    const Vec3 a(0, 0, 0), b(0, 1, 0), c(1, 1, 0); // clockwise seen from above
    EXPECT_TRUE(PointInTriangle2D(Vec3(0.3f, 0.6f, 0), a, b, c));
    EXPECT_TRUE(PointInTriangle2D(Vec3(0, 0.5f, 0), a, b, c)) << "on an edge";
    EXPECT_TRUE(PointInTriangle2D(Vec3(0, 0, 9), a, b, c)) << "heights play no part";
    EXPECT_FALSE(PointInTriangle2D(Vec3(0.8f, 0.2f, 0), a, b, c));
    EXPECT_FALSE(PointInTriangle2D(Vec3(0.3f, 0.6f, 0), a, c, b)) << "the other winding";
}

TEST(TerrainGeometry, SegmentsIntersectWhenTheyCrossOrTouch)
{
    const struct {
        Vec3 p1, p2, q1, q2;
        bool crosses;
    } cases[] = {
        {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, -1, 0), Vec3(1, 1, 0), true},
        {Vec3(1, -1, 0), Vec3(1, 1, 0), Vec3(0, 0, 0), Vec3(2, 0, 0), true},
        {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, 0, 0), Vec3(1, 1, 0), true},   // touching at an end
        {Vec3(0, 0, 0), Vec3(2, 2, 0), Vec3(0, 1, 0), Vec3(2, 3, 0), false},  // parallel
        {Vec3(0, 0, 0), Vec3(2, 0, 0), Vec3(1, 0, 0), Vec3(3, 0, 0), false},  // collinear overlap
        {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, -1, 0), Vec3(2, 1, 0), false}, // apart in x
        {Vec3(0, 0, 0), Vec3(2, 2, 0), Vec3(2, 0, 0), Vec3(1.5f, 0.9f, 0), false},
    };
    // In the last case the second segment ends at (1.5,0.9), below the line y = x. Both of its
    // ends lie on the same side, so there is no crossing.
    for (const auto& c : cases)
        EXPECT_EQ(SegmentsIntersect2D(c.p1, c.p2, c.q1, c.q2), c.crosses)
            << c.q1.x << "," << c.q1.y << " - " << c.q2.x << "," << c.q2.y;
}

// A grid holds at most kTerrainGridMostCells columns and rows: a mesh just
// within keeps its 7-unit cells, one just past gets cells twice as wide, no
// wider, and a mesh no world can hold is refused with one report.
TEST_F(PhysicsFixture, AMeshPastTheGridsColumnsGetsCellsJustWideEnough)
{
    const struct {
        float extent;
        float cellSize;
        std::int32_t columns;
    } cases[] = {{7160, 7, 1023}, {7170, 14, 513}, {14330, 14, 1024}, {14340, 21, 683}};
    LogCapture log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.extent);
        log.Clear();
        EXPECT_TRUE(
            physics->BuildTerrainGrid(FromTriangles({{Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(c.extent, 0, 0)}}).View()));
        EXPECT_EQ(physics->GetGridCellSize(), c.cellSize);
        EXPECT_EQ(physics->GetGridWidth(), c.columns);
        // The mesh spans only one unit in y, so there is a single row.
        EXPECT_EQ(physics->GetGridHeight(), 1);
        // Exactly one report each time the cell has to be widened past 7.
        EXPECT_EQ(log.Reports().size(), c.cellSize == 7 ? 0u : 1u) << log.Text();
        // A point one unit short of the far end still finds the triangle, so the widened cells
        // cover the whole mesh.
        EXPECT_TRUE(physics->CellHasTriangle(0, physics->CellFromPosition(Vec3(c.extent - 1, 0.01f, 0))));
    }
    log.Clear();
    // A NaN vertex is refused outright. The grid is left with no columns and no triangles.
    EXPECT_FALSE(
        physics->BuildTerrainGrid(FromTriangles({{Vec3(0, 0, 0), Vec3(0, 1, 0), Vec3(std::nanf(""), 0, 0)}}).View()));
    EXPECT_EQ(physics->GetGridWidth(), 0);
    EXPECT_TRUE(physics->GetTerrainTriangles().empty());
    ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("the terrain mesh with a vertex at (nan")) << log.Text();
    EXPECT_TRUE(log.Contains("is refused")) << log.Text();
}

TEST_F(PhysicsFixture, GridAlwaysIncludesTheOriginAndGainsAColumnOnWholeCells)
{
    // The mesh starts at x 10, yet the origin stays at 0. Width is 20/7 = 2.9, giving 2 whole
    // cells plus one, which is 3.
    physics->BuildTerrainGrid(FromTriangles({{Vec3(10, 10, 3), Vec3(10, 20, 3), Vec3(20, 20, 4)}}).View());
    EXPECT_EQ(physics->GetGridOrigin().x, 0);
    EXPECT_EQ(physics->GetGridOrigin().z, 0);
    EXPECT_EQ(physics->GetGridWidth(), 3);

    // The 70 x 35 field with 7-unit cells gives 70/7 + 1 = 11 columns and 35/7 + 1 = 6 rows.
    physics->BuildTerrainGrid(FromGrid(Field()).View());
    EXPECT_EQ(physics->GetGridWidth(), 11);
    EXPECT_EQ(physics->GetGridHeight(), 6);
    // x 70 sits exactly on a cell boundary and belongs to column 10; 69.9 falls in column 9.
    EXPECT_EQ(physics->CellFromPosition(Vec3(70, 0, 0)).x, 10);
    EXPECT_EQ(physics->CellFromPosition(Vec3(69.9f, 0, 0)).x, 9);
    EXPECT_EQ(physics->CellFromPosition(Vec3(500, -500, 0)).x, 10) << "clamped into the grid";
    EXPECT_EQ(physics->CellFromPosition(Vec3(500, -500, 0)).y, 0);
    // A NaN coordinate lands in column 0.
    const Vec4 nowhere = physics->CellFromPosition(Vec3(std::nanf(""), 3, 0));
    EXPECT_EQ(nowhere.x, 0);
}

TEST_F(PhysicsFixture, GridStoresWorldVerticesAndPlainTriangles)
{
    Mesh mesh = FromTriangles({{Vec3(1, 1, 0), Vec3(1, 2, 0), Vec3(2, 2, 0)}});
    // Four indices make one full triple; the leftover index forms no triangle.
    mesh.indices.push_back(0); // a stray index that makes no triangle
    // Row 3 carries the translation: vertex (1,1,0) is stored at x 101, and vertex (2,2,0) gets z
    // 5.
    mesh.world.m[3][0] = 100;
    mesh.world.m[3][2] = 5;
    physics->BuildTerrainGrid(mesh.View());
    ASSERT_EQ(physics->GetTerrainVertices().size(), 3u);
    EXPECT_EQ(physics->GetTerrainVertices()[0].x, 101);
    EXPECT_EQ(physics->GetTerrainVertices()[2].z, 5);
    ASSERT_EQ(physics->GetTerrainTriangles().size(), 1u);
    const PhysicsTerrainTriangle& triangle = physics->GetTerrainTriangles()[0];
    EXPECT_EQ(triangle.indices[1], 1);
    EXPECT_EQ(triangle.materialId, 0);
    EXPECT_EQ(triangle.flags, 0u);
    // The world receives the same tables.
    World();
    EXPECT_EQ(recorder.Last()->terrainTriangles.size(), 1u);
    EXPECT_EQ(recorder.Last()->terrainVertices[1].x, 101);
}

TEST_F(PhysicsFixture, TrianglesAreListedInTheCellsTheyOverlap)
{
    // Two helpers span 70 x 35; then a small triangle inside cell (3, 2) and a
    // large one covering cell (1, 3) with no corner or edge in it, wound
    // clockwise and the other way.
    const Vec3 smallA(23, 16, 0), smallB(23, 19, 0), smallC(26, 19, 0);
    // The first two triangles only stretch the grid to 70 x 35. With 7-unit cells, cell (3,2)
    // spans x 21–28 and y 14–21, which holds the small triangle entirely. Cell (1,3) spans x 7–14
    // and y 21–28, lying wholly above the diagonal y = x/2 of the large triangle. Cell (8,0), at x
    // 56–63 and y 0–7, lies wholly below it.
    physics->BuildTerrainGrid(FromTriangles({{Vec3(0, 0, 0), Vec3(0, 0.1f, 0), Vec3(0.1f, 0.1f, 0)},
                                             {Vec3(70, 35, 0), Vec3(70, 35, 0), Vec3(70, 35, 0)},
                                             {smallA, smallB, smallC},
                                             {Vec3(0, 0, 0), Vec3(0, 35, 0), Vec3(70, 35, 0)},
                                             {Vec3(0, 0, 0), Vec3(70, 35, 0), Vec3(0, 35, 0)}})
                                  .View());
    EXPECT_TRUE(physics->CellHasTriangle(2, Vec4(3, 2, 0, 0)));
    for (const Vec4& neighbour : {Vec4(2, 1, 0, 0), Vec4(4, 3, 0, 0), Vec4(2, 2, 0, 0), Vec4(3, 1, 0, 0)})
        EXPECT_FALSE(physics->CellHasTriangle(2, neighbour)) << neighbour.x << "," << neighbour.y;
    EXPECT_TRUE(physics->CellHasTriangle(3, Vec4(1, 3, 0, 0))) << "found through the corner test";
    EXPECT_FALSE(physics->CellHasTriangle(3, Vec4(8, 0, 0, 0)));
    EXPECT_TRUE(physics->CellHasTriangle(4, Vec4(1, 3, 0, 0))) << "the same triangle wound the other way";
    EXPECT_FALSE(physics->CellHasTriangle(4, Vec4(8, 0, 0, 0)));
    const TerrainCell& cell = physics->GetCell(Vec4(3, 2, 0, 0));
    // A cell's count mirrors the length of its triangle list.
    EXPECT_EQ(cell.count, std::int32_t(cell.triangles.size()));
}

class TerrainQuery : public PhysicsFixture {
protected:
    TerrainQuery()
    {
        physics->BuildTerrainGrid(FromGrid(Field()).View());
        World();
        body = MakeObject("crate", 1);
        Data(body)->CreateBody(MATERIAL_LEVEL_OBJECT);
    }

    std::vector<std::int32_t> Query(const Vec3& minimum, const Vec3& maximum)
    {
        const std::int32_t* candidates = nullptr;
        std::int32_t count = -1;
        // count starts at -1. Only what the out-parameters give is copied into the returned
        // vector.
        physics->QueryTerrainTriangles(minimum, maximum, Rigid(body), candidates, count);
        return std::vector<std::int32_t>(candidates, candidates + count);
    }

    std::vector<std::int32_t> CellsTriangles(const std::vector<Vec4>& cells)
    {
        // Cells are joined in the order given, with duplicates kept, so the result can be compared
        // entry by entry against a query.
        std::vector<std::int32_t> all;
        for (const Vec4& cell : cells) {
            const TerrainCell& record = physics->GetCell(cell);
            all.insert(all.end(), record.triangles.begin(), record.triangles.end());
        }
        return all;
    }

    CPGameObject* body = nullptr;
};

TEST_F(TerrainQuery, SmallBodyCollectsTheNineCellsAroundItColumnByColumn)
{
    // 37/7 = 5.3 and 16/7 = 2.3, so the box lies in cell (5,2). Its neighbours are listed column
    // by column, x outer and y inner, the order the query must match.
    const std::vector<std::int32_t> got = Query(Vec3(37, 16, -1), Vec3(38, 17, 1)); // cell (5, 2)
    std::vector<Vec4> cells;
    for (int i = 4; i <= 6; ++i)
        for (int j = 1; j <= 3; ++j)
            cells.push_back(Vec4(float(i), float(j), 0, 0));
    EXPECT_EQ(got, CellsTriangles(cells)) << "duplicates between cells are passed through";
    // The body's own data holds the same candidate list and count.
    EXPECT_EQ(Data(body)->m_candidateCount, std::int32_t(got.size()));
    EXPECT_EQ(Data(body)->m_candidates, got);
}

TEST_F(TerrainQuery, BodyOutsideTheTerrainReadsTheBorderCells)
{
    // The box clamps to cell (0,0). Neighbours outside the grid are left out, leaving four cells,
    // again column by column.
    const std::vector<std::int32_t> got = Query(Vec3(-60, -60, 0), Vec3(-59, -59, 1));
    EXPECT_EQ(got, CellsTriangles({Vec4(0, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(1, 0, 0, 0), Vec4(1, 1, 0, 0)}));
}

TEST_F(TerrainQuery, PlayerQueryPublishesTheTerrainHeight)
{
    // 10 x 10 squares of 3 units, with heights 1 + x + 10y, so different vertices have different
    // heights.
    GridTerrain raised = MakeGridTerrain(10, 10, 3, Vec2(0, 0), [](float x, float y) { return 1 + x + 10 * y; });
    physics->BuildTerrainGrid(FromGrid(raised).View());
    g_playerTerrainHeight = -7;
    Query(Vec3(10, 10, 0), Vec3(11, 11, 1));
    // No hooks name a player vehicle yet, so the global keeps the -7 set above.
    EXPECT_EQ(g_playerTerrainHeight, -7) << "not the player";
    PhysicsGameHooks hooks;
    hooks.playerVehicle = [this] { return body; };
    physics->SetGameHooks(hooks);
    const std::vector<std::int32_t> got = Query(Vec3(10, 10, 0), Vec3(11, 11, 1));
    ASSERT_FALSE(got.empty());
    // Once the hook returns this body, the query stores the height of the first vertex of its
    // first candidate triangle.
    const Vec4& first = physics->GetTerrainVertices()[physics->GetTerrainTriangles()[got[0]].indices[0]];
    EXPECT_EQ(g_playerTerrainHeight, first.z);
}

TEST_F(TerrainQuery, CrowdedCellsArePassedWholeAndReported)
{
    // 20 x 20 squares per cell: 800 triangles a cell, thousands around a body.
    GridTerrain dense = MakeGridTerrain(70, 70, 0.35f, Vec2(0, 0), [](float, float) { return 0.0f; });
    physics->BuildTerrainGrid(FromGrid(dense).View());
    LogCapture log;
    const std::vector<std::int32_t> got = Query(Vec3(10, 10, 0), Vec3(11, 11, 1));
    EXPECT_EQ(got.size(),
              CellsTriangles({Vec4(0, 0, 0, 0), Vec4(0, 1, 0, 0), Vec4(0, 2, 0, 0), Vec4(1, 0, 0, 0), Vec4(1, 1, 0, 0),
                              Vec4(1, 2, 0, 0), Vec4(2, 0, 0, 0), Vec4(2, 1, 0, 0), Vec4(2, 2, 0, 0)})
                  .size());
    EXPECT_GT(got.size(), 1000u);
    // The report names the object whose query was crowded.
    EXPECT_TRUE(log.Contains("crate"));
    log.Clear();
    Query(Vec3(10, 10, 0), Vec3(11, 11, 1));
    EXPECT_TRUE(log.Reports().empty()) << "reported once per terrain";
}

TEST_F(TerrainQuery, EmptyTerrainOffersNothing)
{
    // An empty mesh leaves zero columns, and a query returns no candidates.
    physics->BuildTerrainGrid(TerrainMesh());
    EXPECT_EQ(physics->GetGridWidth(), 0);
    EXPECT_TRUE(Query(Vec3(0, 0, 0), Vec3(1, 1, 1)).empty());
    // A flat strip with no extent in y makes no cells either.
    physics->BuildTerrainGrid(FromTriangles({{Vec3(0, 0, 0), Vec3(5, 0, 0), Vec3(9, 0, 1)}}).View());
    EXPECT_TRUE(Query(Vec3(0, 0, 0), Vec3(1, 1, 1)).empty());
}

} // namespace
