// The terrain grid: the level's ground mesh in world space, sorted into
// 7 x 7 unit cells so that a body's terrain query is a few cell look-ups.
// A mesh too large for such cells gets wider ones.
#include "Core/PLog.h"
#include "Physics/PPhysics.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The cells a triangle's build visits: those of its corners' range, one
// more all round, kept in the grid.
struct CellRange {
    // Inclusive cell bounds on each axis; Count widens both sides to 64 bits before multiplying,
    // so a large range cannot overflow the product.
    std::int32_t iFrom, iTo, jFrom, jTo;
    std::int64_t Count() const { return std::int64_t(iTo - iFrom + 1) * std::int64_t(jTo - jFrom + 1); }
};

// Takes cells from CellFromPosition, truncates the corners' least and greatest, widens by one and
// clamps. Example: corners in columns 3, 5 and 4 of a 6-column grid give iFrom 2 and iTo 5, the 6
// clamped to width - 1.
CellRange RangeAbout(const Vec4& ca, const Vec4& cb, const Vec4& cc, std::int32_t width, std::int32_t height)
{
    return {std::max(0, std::int32_t(std::min({ca.x, cb.x, cc.x})) - 1),
            std::min(width - 1, std::int32_t(std::max({ca.x, cb.x, cc.x})) + 1),
            std::max(0, std::int32_t(std::min({ca.y, cb.y, cc.y})) - 1),
            std::min(height - 1, std::int32_t(std::max({ca.y, cb.y, cc.y})) + 1)};
}

// Cell coordinate of one axis: truncated toward zero and kept in the grid.
float CellCoordinate(float value, float origin, std::int32_t cells, float factor)
{
    // With origin 0 and a factor near 1/7, a value of 20 scales to about 2.86 and gives cell 2; a
    // value below the origin gives 0, one past the last cell gives cells - 1, and a NaN or
    // infinite result leaves 0.
    const double scaled = (double(value) - double(origin)) * double(factor);
    std::int32_t cell = 0;
    if (std::isfinite(scaled))
        cell = scaled >= double(cells) ? cells - 1 : scaled <= 0 ? 0 : std::int32_t(scaled);
    // The second clamp also covers a grid of zero cells, where cells - 1 is -1 and the result is
    // still 0.
    return float(std::max(0, std::min(cell, cells - 1)));
}

// The point, as a row vector, times the matrix's 3x3 part plus row 3 as translation; the fourth
// column is ignored, so there is no perspective divide.
Vec3 Transform(const Vec3& p, const Matrix4& m)
{
    return Vec3(p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]);
}

Vec3 ToVec3(const Vec4& v)
{
    return Vec3(v.x, v.y, v.z);
}

} // namespace

// Decides the side of the directed line a to b in the xy plane from a cross product's sign; only a
// collinear point goes on to the behind, beyond, origin, between and destination cases. Those last
// checks compare z too, so a point with a's or b's xy at another height counts as between.
std::int32_t ClassifyPointToEdge(const Vec3& p, const Vec3& a, const Vec3& b)
{
    const float s = (p.y - a.y) * (b.x - a.x) - (b.y - a.y) * (p.x - a.x);
    if (s > 0)
        return EDGE_LEFT;
    if (s < 0)
        return EDGE_RIGHT;
    if ((b.x - a.x) * (p.x - a.x) < 0 || (b.y - a.y) * (p.y - a.y) < 0)
        return EDGE_BEHIND;
    const float pa = (p.x - a.x) * (p.x - a.x) + (p.y - a.y) * (p.y - a.y);
    const float ba = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
    // Squared lengths, so no square root is needed: a point farther from a than b is beyond b.
    if (pa > ba)
        return EDGE_BEYOND;
    if (p.x == a.x && p.y == a.y && p.z == a.z)
        return EDGE_ORIGIN;
    if (p.x != b.x || p.y != b.y || p.z != b.z)
        return EDGE_BETWEEN;
    return EDGE_DESTINATION;
}

// A point counts as inside when no edge reports it on the left, so points on an edge or corner
// count too; a triangle wound the other way must be passed with two corners swapped.
bool PointInTriangle2D(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    return ClassifyPointToEdge(p, a, b) != EDGE_LEFT && ClassifyPointToEdge(p, b, c) != EDGE_LEFT &&
           ClassifyPointToEdge(p, c, a) != EDGE_LEFT;
}

bool SegmentsIntersect2D(const Vec3& p1, const Vec3& p2, const Vec3& q1, const Vec3& q2)
{
    if (std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x))
        return false;
    if (std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y))
        return false;
    const float ax = p2.x - p1.x, ay = p2.y - p1.y;
    const float bx = q1.x - q2.x, by = q1.y - q2.y;
    const float cx = p1.x - q1.x, cy = p1.y - q1.y;
    const float f = ay * bx - ax * by;
    // f is zero for parallel or collinear segments, which are reported as not crossing.
    if (f == 0)
        return false;
    const float d = by * cx - bx * cy;
    const float e = ax * cy - ay * cx;
    // d / f and e / f place the crossing along the two segments and must both lie in [0, 1]; the
    // sign of f sets the inequalities' direction, so no division is needed.
    if (f > 0)
        return d >= 0 && d <= f && e >= 0 && e <= f;
    return d <= 0 && d >= f && e <= 0 && e >= f;
}

// Expects corners[0] at the least x and y and corners[3] at the greatest, as BuildTerrainGrid
// builds them. Overlap is any of: a triangle corner in the rectangle, a rectangle corner in the
// triangle, or crossing edges; touching counts.
bool TriangleOverlapsRect(const Vec3 corners[4], const Vec3& a, const Vec3& b, const Vec3& c,
                          PointInTriangleTest cornerTest)
{
    const float x0 = corners[0].x, y0 = corners[0].y, x1 = corners[3].x, y1 = corners[3].y;
    for (const Vec3* v : {&a, &b, &c})
        if (x0 <= v->x && v->x <= x1 && y0 <= v->y && v->y <= y1)
            return true;
    // A caller's cornerTest replaces the winding handling and gets the triangle's corners as they
    // stand.
    if (cornerTest) {
        for (int i = 0; i < 4; ++i)
            if (cornerTest(corners[i], a, b, c))
                return true;
    } else {
        // The corner test takes triangles wound clockwise; meshes wind them
        // either way, and a triangle covering a cell must be listed there all
        // the same, or nothing standing on its middle finds it.
        const bool clockwise = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x) <= 0;
        for (int i = 0; i < 4; ++i)
            if (clockwise ? PointInTriangle2D(corners[i], a, b, c) : PointInTriangle2D(corners[i], a, c, b))
                return true;
    }
    // Bottom, right, top, left.
    const Vec3* edges[4][2] = {
        {&corners[0], &corners[1]}, {&corners[1], &corners[3]}, {&corners[3], &corners[2]}, {&corners[2], &corners[0]}};
    const Vec3* sides[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    for (const auto& edge : edges)
        for (const auto& side : sides)
            if (SegmentsIntersect2D(*edge[0], *edge[1], *side[0], *side[1]))
                return true;
    return false;
}

Vec4 CPPhysics::CellFromPosition(const Vec3& position) const
{
    return Vec4(CellCoordinate(position.x, m_gridOrigin.x, m_gridWidth, m_gridCellFactor),
                CellCoordinate(position.y, m_gridOrigin.y, m_gridHeight, m_gridCellFactor), 0, 0);
}

const TerrainCell& CPPhysics::GetCell(const Vec4& cell) const
{
    // Any cell outside the grid, or every cell of a grid with no cells, reads as this shared empty
    // record, so callers need no bounds check.
    static const TerrainCell empty;
    const std::int32_t i = std::int32_t(cell.x), j = std::int32_t(cell.y);
    if (i < 0 || j < 0 || i >= m_gridWidth || j >= m_gridHeight)
        return empty;
    return m_cells[std::size_t(i)][std::size_t(j)];
}

// A linear search of the cell's list.
bool CPPhysics::CellHasTriangle(std::int32_t triangle, const Vec4& cell) const
{
    const TerrainCell& record = GetCell(cell);
    return std::find(record.triangles.begin(), record.triangles.end(), triangle) != record.triangles.end();
}

// The stride is one scene vertex, of which BuildTerrainGrid reads the first three floats as a
// position; each three indices make a triangle.
TerrainMesh TerrainMeshOf(CPRenderObject& road, const Matrix4& world, const std::string& name)
{
    TerrainMesh mesh;
    mesh.vertices = road.GetVertices().data();
    mesh.vertexStride = static_cast<std::int32_t>(sizeof(Platform::SceneVertex));
    mesh.vertexCount = static_cast<std::int32_t>(road.GetVertices().size());
    mesh.indices = road.GetIndices().data();
    mesh.indexCount = static_cast<std::int32_t>(road.GetIndices().size());
    mesh.world = world;
    mesh.name = name;
    return mesh;
}

// Sets cells of `scale` whole cells, then the columns and rows covering m_gridOrigin to `maximum`;
// m_gridOrigin must be set first.
void CPPhysics::SizeGrid(std::int32_t scale, const Vec3& maximum)
{
    m_gridCellSize = m_cellSize * float(scale);
    m_gridCellFactor = scale == 1 ? m_cellFactor : float(double(m_cellFactor) / double(scale));
    // In double: the factor lies just above 1/7, so an extent that is a whole
    // number of cells gains a column. The bounds lie within the world, so the
    // counts fit.
    m_gridWidth = std::int32_t(std::ceil((double(maximum.x) - double(m_gridOrigin.x)) * double(m_gridCellFactor)));
    // Example: with 7-unit cells and scale 3, a 70-unit span gives 21-unit cells and ceil of about
    // 3.33, so 4 columns.
    m_gridHeight = std::int32_t(std::ceil((double(maximum.y) - double(m_gridOrigin.y)) * double(m_gridCellFactor)));
    // A span of zero on either axis leaves both counts 0, which the rest of the file treats as
    // having no grid.
    if (m_gridWidth <= 0 || m_gridHeight <= 0)
        m_gridWidth = m_gridHeight = 0;
}

// Sums, over triangles, the cells RangeAbout gives at the current size, skipping triangles with an
// index out of range; m_vertices must already be in world space. It stops once the sum passes
// limit, so a result above limit only tells that the size is too fine.
std::int64_t CPPhysics::CountGridVisits(const TerrainMesh& mesh, std::int64_t limit)
{
    std::int64_t visits = 0;
    for (std::int32_t k = 0; k < m_triangleCount && visits <= limit; ++k) {
        ++m_gridWork.trianglesMeasured;
        const std::uint16_t* corners = mesh.indices + 3 * std::size_t(k);
        if (corners[0] >= m_vertexCount || corners[1] >= m_vertexCount || corners[2] >= m_vertexCount)
            continue;
        const Vec4 ca = CellFromPosition(ToVec3(m_vertices[corners[0]]));
        const Vec4 cb = CellFromPosition(ToVec3(m_vertices[corners[1]]));
        const Vec4 cc = CellFromPosition(ToVec3(m_vertices[corners[2]]));
        visits += RangeAbout(ca, cb, cc, m_gridWidth, m_gridHeight).Count();
    }
    return visits;
}

void CPPhysics::ChooseGridCells(const TerrainMesh& mesh, const Vec3& maximum)
{
    SizeGrid(1, maximum);
    if (m_gridWidth == 0)
        return;
    // Whole-cell counts, kept for the log after the grid is widened.
    const std::int32_t columns = m_gridWidth, rows = m_gridHeight;
    if (columns <= kTerrainGridMostCells && rows <= kTerrainGridMostCells &&
        CountGridVisits(mesh, kTerrainGridMostVisits) <= kTerrainGridMostVisits)
        return;

    // The fewest whole cells per wider cell that keep the grid within its
    // columns and rows...
    std::int32_t scale = std::max(1, (std::max(columns, rows) + kTerrainGridMostCells - 1) / kTerrainGridMostCells);
    for (SizeGrid(scale, maximum); m_gridWidth > kTerrainGridMostCells || m_gridHeight > kTerrainGridMostCells;
         SizeGrid(scale, maximum))
        ++scale;
    // ...and its visits: a grid of one cell visits each triangle once, the
    // least any grid can do.
    if (CountGridVisits(mesh, kTerrainGridMostVisits) > kTerrainGridMostVisits) {
        // Binary search: low has failed the visit limit, high is taken to pass, as the one-cell
        // grid does; they meet at the scale used.
        std::int32_t low = scale, high = std::max(columns, rows) + 1;
        while (high - low > 1) {
            const std::int32_t middle = low + (high - low) / 2;
            SizeGrid(middle, maximum);
            if (CountGridVisits(mesh, kTerrainGridMostVisits) <= kTerrainGridMostVisits)
                high = middle;
            else
                low = middle;
        }
        scale = high;
        // Set again because the search's last SizeGrid may have been a failing middle.
        SizeGrid(scale, maximum);
    }
    CPLog::GetInstance()->Write(0,
                                "Physics: %s spans %d x %d cells of %g units over %d triangles, more than a grid "
                                "holds; its cells are %g units wide\n",
                                mesh.name.empty() ? "the terrain mesh" : mesh.name.c_str(), int(columns), int(rows),
                                double(m_cellSize), int(m_triangleCount), double(m_gridCellSize));
}

// Rebuilds world-space vertices, triangles and cells from scratch and hands them to any simulator.
// Returns false, with no terrain, when a vertex lies outside the physics world; a mesh with no
// vertex or index pointer still returns true, with an empty grid.
bool CPPhysics::BuildTerrainGrid(const TerrainMesh& mesh)
{
    // A level without ground must not query the previous level's.
    m_cells.clear();
    m_vertices.clear();
    m_triangles.clear();
    m_gridWidth = m_gridHeight = 0;
    m_gridCellSize = m_cellSize;
    m_gridCellFactor = m_cellFactor;
    m_gridOrigin = Vec3();
    m_gridWork = TerrainGridWork();
    m_candidateOverflowReported = false;
    // A null pointer or negative count reads as zero; a partial triangle at the end of the indices
    // is dropped by the division.
    const std::int32_t n = mesh.vertices ? std::max(0, mesh.vertexCount) : 0;
    const std::int32_t t = mesh.indices ? std::max(0, mesh.indexCount) / 3 : 0;
    m_vertexCount = n;
    m_triangleCount = t;
    m_vertices.resize(std::size_t(n));
    m_triangles.resize(std::size_t(t));

    Vec3 minimum, maximum;
    const auto* bytes = static_cast<const unsigned char*>(mesh.vertices);
    for (std::int32_t i = 0; i < n; ++i) {
        float local[3];
        // memcpy reads the three floats from whatever byte offset the stride gives.
        std::memcpy(local, bytes + std::size_t(i) * std::size_t(mesh.vertexStride), sizeof(local));
        const Vec3 world = Transform(Vec3(local[0], local[1], local[2]), mesh.world);
        if (!Platform::IsInsidePhysicsWorld(world)) {
            // The grid's counts and the world's terrain both need ground that
            // the world can hold.
            CPLog::GetInstance()->Write(0,
                                        "Physics: %s with a vertex at (%g, %g, %g) is refused: it is not finite or "
                                        "lies outside the world bound of %g; the level has no terrain\n",
                                        mesh.name.empty() ? "the terrain mesh" : mesh.name.c_str(), double(world.x),
                                        double(world.y), double(world.z), double(Platform::kPhysicsWorldBound));
            // One bad vertex drops all built so far and leaves the simulator with no terrain.
            m_vertices.clear();
            m_triangles.clear();
            m_vertexCount = m_triangleCount = 0;
            if (m_simulator)
                m_simulator->SetTerrainMesh(nullptr, 0, nullptr, 0);
            return false;
        }
        m_vertices[std::size_t(i)] = Vec4(world.x, world.y, world.z, 0);
        minimum = Vec3(std::min(minimum.x, world.x), std::min(minimum.y, world.y), std::min(minimum.z, world.z));
        maximum = Vec3(std::max(maximum.x, world.x), std::max(maximum.y, world.y), std::max(maximum.z, world.z));
    }

    // Cell (0, 0) starts at the least corner of the bounds just gathered.
    m_gridOrigin = minimum;
    ChooseGridCells(mesh, maximum);
    // Column first, then row: m_cells[i][j].
    m_cells.assign(std::size_t(m_gridWidth), std::vector<TerrainCell>(std::size_t(m_gridHeight)));

    for (std::int32_t k = 0; k < t; ++k) {
        Platform::PhysicsTerrainTriangle& triangle = m_triangles[std::size_t(k)];
        bool valid = true;
        for (int corner = 0; corner < 3; ++corner) {
            // Stored even when out of range, so entry k of m_triangles stays the mesh's triangle
            // k.
            const std::int32_t index = mesh.indices[3 * k + corner];
            triangle.indices[corner] = index;
            valid = valid && index < n;
        }
        triangle.materialId = MATERIAL_TERRAIN;
        triangle.flags = 0;
        // A triangle kept out of the grid still reaches the simulator through m_triangles.
        if (!valid || m_gridWidth == 0) {
            if (!valid)
                CPLog::GetInstance()->Write(0, "Physics: terrain triangle %d names a missing vertex\n", int(k));
            continue;
        }
        const Vec3 a = ToVec3(m_vertices[std::size_t(triangle.indices[0])]);
        const Vec3 b = ToVec3(m_vertices[std::size_t(triangle.indices[1])]);
        const Vec3 c = ToVec3(m_vertices[std::size_t(triangle.indices[2])]);
        // The range only bounds the search; each cell is then tested exactly, since a long
        // diagonal triangle's range holds many cells it misses.
        const CellRange range =
            RangeAbout(CellFromPosition(a), CellFromPosition(b), CellFromPosition(c), m_gridWidth, m_gridHeight);
        for (std::int32_t j = range.jFrom; j <= range.jTo; ++j)
            for (std::int32_t i = range.iFrom; i <= range.iTo; ++i) {
                ++m_gridWork.cellVisits;
                TerrainCell& cell = m_cells[std::size_t(i)][std::size_t(j)];
                // Triangles are listed in rising order, so one listed already
                // would be the last.
                if (!cell.triangles.empty() && cell.triangles.back() == k)
                    continue;
                // Neighbouring cells share edges, so a triangle touching a shared edge is listed
                // in both.
                const float x0 = m_gridOrigin.x + m_gridCellSize * float(i);
                const float y0 = m_gridOrigin.y + m_gridCellSize * float(j);
                const float x1 = m_gridOrigin.x + m_gridCellSize * float(i + 1);
                const float y1 = m_gridOrigin.y + m_gridCellSize * float(j + 1);
                const Vec3 corners[4] = {Vec3(x0, y0, 0), Vec3(x1, y0, 0), Vec3(x0, y1, 0), Vec3(x1, y1, 0)};
                if (TriangleOverlapsRect(corners, a, b, c, m_cornerTest)) {
                    cell.triangles.push_back(k);
                    cell.count = std::int32_t(cell.triangles.size());
                }
            }
    }
    // The simulator gets pointers into m_vertices and m_triangles, which the next build clears and
    // refills.
    if (m_simulator)
        m_simulator->SetTerrainMesh(m_vertices.data(), m_vertexCount, m_triangles.data(), m_triangleCount);
    return true;
}

// Fills the body's own list in its physics data with the triangles of the cells under the box,
// widened by one cell all round; `candidates` points into that list. A body without physics data
// gets null and none.
void CPPhysics::QueryTerrainTriangles(const Vec3& minimum, const Vec3& maximum, Platform::PhysicsBody* body,
                                      const std::int32_t*& candidates, std::int32_t& candidateCount)
{
    CPGameObject* object = body ? static_cast<CPGameObject*>(body->GetUserData()) : nullptr;
    CPPhysicData* data = object ? static_cast<CPPhysicData*>(object->GetPhysicData()) : nullptr;
    candidates = nullptr;
    candidateCount = 0;
    // A body that no physics data describes has no list of its own to keep
    // through the step: it is left to the whole terrain.
    if (!data)
        return;
    std::vector<std::int32_t>& list = data->m_candidates;
    list.clear();
    data->m_candidateCount = 0;
    candidates = list.data();
    if (m_gridWidth <= 0 || m_gridHeight <= 0)
        return;

    const Vec3 centre((minimum.x + maximum.x) * 0.5f, (minimum.y + maximum.y) * 0.5f, (minimum.z + maximum.z) * 0.5f);
    // The box's four xy corners and its centre; clamped to the grid, their cells bound the part of
    // the box inside it.
    const Vec3 samples[5] = {minimum, maximum, Vec3(minimum.x, maximum.y, 0), Vec3(maximum.x, minimum.y, 0), centre};
    std::int32_t iMin = m_gridWidth, iMax = -1, jMin = m_gridHeight, jMax = -1;
    for (const Vec3& sample : samples) {
        const Vec4 cell = CellFromPosition(sample);
        iMin = std::min(iMin, std::int32_t(cell.x));
        iMax = std::max(iMax, std::int32_t(cell.x));
        jMin = std::min(jMin, std::int32_t(cell.y));
        jMax = std::max(jMax, std::int32_t(cell.y));
    }
    m_queryCells.clear();
    // Clamping maps the ring and cells past the edge onto edge cells, so one cell can recur; the
    // check keeps one of each. Example: with iMin 0, i = -1 clamps to column 0 again.
    for (std::int32_t i = iMin - 1; i <= iMax + 1; ++i)
        for (std::int32_t j = jMin - 1; j <= jMax + 1; ++j) {
            const Vec4 cell(float(std::max(0, std::min(i, m_gridWidth - 1))),
                            float(std::max(0, std::min(j, m_gridHeight - 1))), 0, 0);
            const bool listed = std::any_of(m_queryCells.begin(), m_queryCells.end(),
                                            [&](const Vec4& other) { return other.x == cell.x && other.y == cell.y; });
            if (!listed)
                m_queryCells.push_back(cell);
        }

    // Every listed cell is passed whole, a triangle once per cell it lies in.
    for (const Vec4& cell : m_queryCells) {
        const TerrainCell& record = m_cells[std::size_t(cell.x)][std::size_t(cell.y)];
        // A triangle in several listed cells is appended once for each.
        list.insert(list.end(), record.triangles.begin(), record.triangles.end());
    }
    // Reported once per build, as BuildTerrainGrid clears the flag.
    if (list.size() >= kTerrainCandidateCapacity && !m_candidateOverflowReported) {
        m_candidateOverflowReported = true;
        CPLog::GetInstance()->Write(0, "Physics: %d terrain triangles near %s, more than the %d expected\n",
                                    int(list.size()), object->GetName(), int(kTerrainCandidateCapacity));
    }

    // Only for the player's vehicle with publishing on: takes the z of corner 0 of the first
    // candidate whose index is in range.
    if (m_publishPlayerHeight && !list.empty() && m_hooks.playerVehicle && m_hooks.playerVehicle() == object) {
        for (std::int32_t index : list)
            if (index >= 0 && index < m_triangleCount) {
                g_playerTerrainHeight = m_vertices[std::size_t(m_triangles[std::size_t(index)].indices[0])].z;
                break;
            }
    }
    // Taken again because the inserts may have moved the vector's storage.
    candidates = list.data();
    candidateCount = std::int32_t(list.size());
    data->m_candidateCount = candidateCount;
}
