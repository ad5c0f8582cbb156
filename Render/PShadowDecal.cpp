#include "Render/PShadowDecal.h"

#include "Core/PLog.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace {

constexpr float kDegenerateEdge = 1e-30f;
constexpr float kDecalLift = 0.03f;
constexpr float kFootprintMargin = 0.1f;
constexpr std::size_t kMaxDecalVertices = 65535;

Matrix4 FrameMatrix(Vec2 origin, Vec2 a, Vec2 b)
{
    Matrix4 m = MatrixIdentity();
    m.m[0][0] = a.x;
    m.m[0][1] = a.y;
    m.m[1][0] = b.x;
    m.m[1][1] = b.y;
    m.m[3][0] = origin.x;
    m.m[3][1] = origin.y;
    return m;
}

using TriangleKey = std::array<std::int32_t, 3>;

bool g_decalOverflowReported = false;

} // namespace

void ExtendParallelogram(Vec2& origin, Vec2& a, Vec2& b, Vec2 other)
{
    const Matrix4 frame = FrameMatrix(origin, a, b);
    Matrix4 inverse;
    if (MatrixInverse(inverse, frame)) {
        const Vec2 points[3] = {other, other + a, other + b};
        float sLow = 0, sHigh = 1, tLow = 0, tHigh = 1;
        for (const Vec2& point : points) {
            const Vec2 st = Vec2TransformCoord(point, inverse);
            sLow = std::min(sLow, st.x);
            sHigh = std::max(sHigh, st.x);
            tLow = std::min(tLow, st.y);
            tHigh = std::max(tHigh, st.y);
        }
        const Vec2 corner = Vec2TransformCoord(Vec2(sLow, tLow), frame);
        const Vec2 alongS = Vec2TransformCoord(Vec2(sHigh, tLow), frame);
        const Vec2 alongT = Vec2TransformCoord(Vec2(sLow, tHigh), frame);
        origin = corner;
        a = alongS - corner;
        b = alongT - corner;
        return;
    }
    if (!(Vec2Dot(a, a) > kDegenerateEdge)) {
        a = other - origin;
        return;
    }
    if (!(Vec2Dot(b, b) > kDegenerateEdge)) {
        b = other - origin;
        return;
    }
    // The edges are parallel: stretch along them, then reach the other origin.
    const float k = Vec2Dot(a, b) / Vec2Dot(a, a);
    Vec2 shifted = other;
    if (k < 0) {
        origin += a * k;
        shifted += a * k;
        a = a * (1 - k);
    } else if (k > 1) {
        a = b;
    }
    b = shifted - origin;
}

bool BuildDecalMesh(CPRenderObject& mesh, Vec2 origin, Vec2 other, Vec2 a, Vec2 b, const ShadowTerrain& terrain)
{
    ExtendParallelogram(origin, a, b, other);
    Matrix4 toTexture;
    if (!MatrixInverse(toTexture, FrameMatrix(origin - a, a, b)))
        return false;

    auto& vertices = mesh.GetVertices();
    auto& indices = mesh.GetIndices();
    vertices.clear();
    indices.clear();

    // A triangle in several cells of the grid is listed once per cell: the
    // keys are sorted with their places in the list, and the first place of
    // each key is the one copied, so the list's order is kept.
    static thread_local std::vector<std::pair<TriangleKey, std::int32_t>> keys;
    static thread_local std::vector<char> copied;
    keys.clear();
    const std::int32_t count = std::max<std::int32_t>(terrain.candidateCount, 0);
    copied.assign(static_cast<std::size_t>(count), 0);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t candidate = terrain.candidates[i];
        if (candidate < 0 || static_cast<std::size_t>(candidate) >= terrain.triangleCount)
            continue;
        const Platform::PhysicsTerrainTriangle& triangle = terrain.triangles[candidate];
        bool valid = true;
        for (std::int32_t index : triangle.indices)
            valid = valid && index >= 0 && static_cast<std::size_t>(index) < terrain.vertexCount;
        if (!valid)
            continue;
        TriangleKey key = {triangle.indices[0], triangle.indices[1], triangle.indices[2]};
        std::sort(key.begin(), key.end());
        keys.emplace_back(key, i);
    }
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (k == 0 || keys[k].first != keys[k - 1].first)
            copied[static_cast<std::size_t>(keys[k].second)] = 1;

    // Indices are 16 bits wide: whole triangles up to the largest vertex
    // count they can number.
    bool full = false;
    std::uint16_t next = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        if (!copied[static_cast<std::size_t>(i)])
            continue;
        if (vertices.size() + 3 > kMaxDecalVertices) {
            full = true;
            break;
        }
        const Platform::PhysicsTerrainTriangle& triangle = terrain.triangles[terrain.candidates[i]];
        for (std::int32_t index : triangle.indices) {
            const Vec4& p = terrain.vertices[index];
            const Vec2 st = Vec2TransformCoord(Vec2(p.x, p.y), toTexture);
            Platform::SceneVertex vertex;
            vertex.position = Vec3(p.x, p.y, p.z + kDecalLift);
            vertex.normal = Vec3(0, 0, 1);
            vertex.diffuse = 0xFFFFFFFFu;
            vertex.specular = 0;
            vertex.uv0 = Vec2(st.x - 1, st.y);
            vertex.uv1 = Vec2(0, 0);
            vertices.push_back(vertex);
            indices.push_back(next++);
        }
    }
    // Reported once for a run of frames that overflow, not every frame.
    if (full && !g_decalOverflowReported)
        CPLog::GetInstance()->Write(0,
                                    "Renderer: a shadow decal over %d terrain triangles keeps only the first %u "
                                    "vertices\n",
                                    static_cast<int>(keys.size()), static_cast<unsigned>(kMaxDecalVertices));
    g_decalOverflowReported = full;
    // The positions are already in the world: the world copy is drawn as it is.
    mesh.GetWorldVertices() = vertices;
    // Whole triangles reach far beyond the footprint, where the texture
    // coordinates leave the unit square: the footprint and the heights of
    // the copies bound where the decal can show.
    if (vertices.empty()) {
        mesh.ClearDrawBounds();
    } else {
        Vec3 low(1e30f, 1e30f, 1e30f), high(-1e30f, -1e30f, -1e30f);
        for (const Vec2& corner : {origin, origin + a, origin + b, origin + a + b}) {
            low.x = std::min(low.x, corner.x), high.x = std::max(high.x, corner.x);
            low.y = std::min(low.y, corner.y), high.y = std::max(high.y, corner.y);
        }
        for (const Platform::SceneVertex& vertex : vertices) {
            low.z = std::min(low.z, vertex.position.z);
            high.z = std::max(high.z, vertex.position.z);
        }
        mesh.SetDrawBounds(low, high);
    }
    return true;
}

void CPRender::BuildShadowDecal(CPRenderObject* mesh, const Vec3& halfExtents, const Matrix4& world,
                                const ShadowTerrain& terrain)
{
    if (!mesh)
        return;
    const float hx = halfExtents.x, hy = halfExtents.y, hz = halfExtents.z, m = kFootprintMargin;
    // Two strips 0.2 wide along x over the box's long edges; merged they
    // make the footprint grown by the margin on every side.
    const Vec3 corners[4] = {Vec3(-hx - m, -hy - m, -hz), Vec3(hx + m, -hy - m, -hz), Vec3(-hx - m, m - hy, -hz),
                             Vec3(-hx - m, hy - m, -hz)};
    Vec2 placed[4];
    for (int i = 0; i < 4; ++i) {
        const Vec3 p = Vec3TransformCoord(corners[i], world);
        placed[i] = Vec2(p.x, p.y);
    }
    BuildDecalMesh(*mesh, placed[0], placed[3], placed[1] - placed[0], placed[2] - placed[0], terrain);
}
