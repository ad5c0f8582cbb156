/*
 * Gives a car body dents. BuildDeformZones gathers the body's vertices and welds and clusters them
 * into boxed zones in the car's frame. ApplyDent later casts a hit into that frame and jitters
 * normals in the zones it reaches. Only the DeformZones record links the two, so zones must be
 * built before a dent has any effect; vertex positions never move, only normals and colours.
 */
#include "LauncherExtras/DeformZones.h"

#include "Game/LevelObjects.h"
#include "Game/PGameObject.h"
#include "Platform/System.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using namespace LevelObjects;

constexpr float kWeldDistance = 0.1f;
constexpr float kZoneDistance = 0.3f;
constexpr float kSmallestDiagonal = 0.4f;
constexpr float kSmallZoneHalfExtent = 0.3f;
constexpr float kDentReach = 1.7f;
constexpr float kLeastDent = 0.01f;
// A strength computed as 0.01 (speed 1.25 times 0.008) lands a float step
// above it; it is still the least dent, which dents nothing.
constexpr float kDentRounding = 1e-6f;
constexpr float kJitter = 0.05f;
constexpr float kRandMax = 32767.0f;
constexpr std::uint32_t kBodyColour = 0xFFFFFFFFu;
constexpr std::uint32_t kDentColour = 0x96FFFFFFu;

bool IsWheel(const std::string& name)
{
    // Names are matched whole and case-sensitively, so a part named "W0" or "w0x" counts as body.
    static const char* const wheels[] = {"w0", "w0d", "w1", "w1d", "w2", "w2d", "w3", "w3d"};
    for (const char* wheel : wheels)
        if (name == wheel)
            return true;
    return false;
}

Vec3 InCarFrame(const DeformVertex& entry)
{
    // This reads the vertex's present position but applies the matrix stored at build time.
    return Vec3TransformCoord(entry.object->GetVertices()[static_cast<std::size_t>(entry.index)].position,
                              entry.matrix);
}

float Jitter()
{
    // Rand 0 gives +0.05 and 32767 gives -0.05, so each angle lies within 0.05 of zero.
    return kJitter - 2.0f * kJitter * static_cast<float>(Platform::Rand()) / kRandMax;
}

} // namespace

void BuildDeformZones(CPGameObject& car, DeformZones& zones)
{
    zones.deformable = true;
    Matrix4 toCar;
    if (!MatrixInverse(toCar, car.GetWorldMatrix()))
        toCar = MatrixIdentity();

    std::vector<DeformVertex> entries;
    std::vector<CPRenderObject*> entered;
    auto enter = [&](CPGameObject& part) {
        CPRenderObject* mesh = MeshOf(part);
        // The car itself may be a mesh part too: its vertices count once.
        if (!mesh || std::find(entered.begin(), entered.end(), mesh) != entered.end())
            return;
        entered.push_back(mesh);
        // The part's world matrix is combined with the car's inverse into the part-to-car
        // transform.
        const Matrix4 matrix = part.GetWorldMatrix() * toCar;
        std::vector<Platform::SceneVertex>& vertices = mesh->GetVertices();
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            vertices[i].diffuse = kBodyColour;
            entries.push_back({CPRefPtr<CPRenderObject>(mesh), static_cast<std::int32_t>(i), matrix});
        }
    };
    enter(car);
    std::vector<CPRefPtr<CPGameObject>> gathered;
    car.GatherObjects(gathered);
    for (const CPRefPtr<CPGameObject>& part : gathered)
        if (!IsWheel(part->GetName()))
            enter(*part);

    std::vector<Vec3> positions;
    positions.reserve(entries.size());
    for (const DeformVertex& entry : entries)
        positions.push_back(InCarFrame(entry));

    std::vector<std::vector<std::size_t>> groups;
    std::vector<bool> grouped(entries.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (grouped[i])
            continue;
        grouped[i] = true;
        groups.push_back({i});
        // Welding is greedy and measured from vertex i only. With j 0.08 from i, and k 0.15 from i
        // but 0.08 from j, k starts its own group.
        for (std::size_t j = i + 1; j < entries.size(); ++j)
            if (!grouped[j] && Vec3LengthSq(positions[j] - positions[i]) < kWeldDistance * kWeldDistance) {
                grouped[j] = true;
                groups.back().push_back(j);
            }
    }

    std::vector<bool> zoned(groups.size(), false);
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (zoned[g])
            continue;
        zoned[g] = true;
        std::vector<std::size_t> members{g};
        const Vec3& start = positions[groups[g].front()];
        // Zones likewise compare each group's first vertex with group g's first vertex, not with
        // every member.
        for (std::size_t h = g + 1; h < groups.size(); ++h)
            if (!zoned[h] && Vec3LengthSq(positions[groups[h].front()] - start) < kZoneDistance * kZoneDistance) {
                zoned[h] = true;
                members.push_back(h);
            }

        DeformZone zone;
        Vec3 low = start, high = start;
        // Bounds come only from each member group's first vertex.
        for (std::size_t member : members) {
            const Vec3& first = positions[groups[member].front()];
            low = Vec3Minimize(low, first);
            high = Vec3Maximize(high, first);
            std::vector<DeformVertex> group;
            for (std::size_t index : groups[member])
                group.push_back(entries[index]);
            zone.groups.push_back(std::move(group));
        }
        const bool point = low.x == high.x && low.y == high.y && low.z == high.z;
        // Example: low (0,0,0) and high (0.2,0.2,0.2) give a diagonal of about 0.35, so the zone
        // gets a 0.6-wide cube centred on low, not on the midpoint. Low (0,0,0) and high (1,0.5,0)
        // give centre (0.5,0.25,0) and half extents (0.5,0.25,0).
        if (point || Vec3Length(high - low) < kSmallestDiagonal)
            zone.box = CPBBox(low, Vec3(kSmallZoneHalfExtent, kSmallZoneHalfExtent, kSmallZoneHalfExtent));
        else
            zone.box = CPBBox(low + (high - low) / 2, (high - low) / 2);
        // The box lives in the car's frame, so ApplyDent moves the ray into that frame rather than
        // the box out of it.
        zone.box.worldMatrix = MatrixIdentity();
        zone.box.Update();
        zones.zones.push_back(std::move(zone));
    }
}

void ApplyDent(const CPGameObject& car, DeformZones& zones, const Vec3& origin, const Vec3& direction, float strength)
{
    // The negated comparison also turns away a NaN strength; exactly 0.01 does nothing.
    if (!zones.deformable || !(strength > kLeastDent + kDentRounding))
        return;
    Matrix4 toCar;
    if (!MatrixInverse(toCar, car.GetWorldMatrix()))
        return;
    const Vec3 from = Vec3TransformCoord(origin, toCar);
    const Vec3 along = Vec3TransformNormal(direction, toCar);
    for (DeformZone& zone : zones.zones) {
        // A zone at or past 1 is left alone. The addition below can carry a zone past 1, and one
        // hit feeds every zone its ray crosses.
        if (!(zone.deformation < 1.0f))
            continue;
        // IntersectRay is given 1.7 as the ray's reach.
        float distance = kDentReach;
        Plane plane;
        if (!zone.box.IntersectRay(from, along, distance, plane))
            continue;
        zone.deformation += strength;
        for (std::vector<DeformVertex>& group : zone.groups)
            for (DeformVertex& entry : group) {
                const float roll = Jitter();
                const float pitch = Jitter();
                const float yaw = Jitter();
                // Each vertex gets its own random small rotation, so neighbouring normals drift
                // apart; the result is renormalized.
                const Matrix4 turn = MatrixRotationZ(roll) * MatrixRotationX(pitch) * MatrixRotationY(yaw);
                Platform::SceneVertex& vertex = entry.object->GetVertices()[static_cast<std::size_t>(entry.index)];
                vertex.normal = Vec3Normalize(Vec3TransformNormal(vertex.normal, turn));
                vertex.diffuse = kDentColour;
            }
    }
}
