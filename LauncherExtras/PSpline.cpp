#include "LauncherExtras/PSpline.h"

#include "Core/Geometry.h"
#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "LauncherExtras/PRacePhysics.h"
#include "Platform/ByteCursor.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace {

constexpr float kPi = 3.14159265f;
constexpr std::int32_t kChords = 10;
constexpr float kStepParameter = 0.1f;
// Each segment is twelve floats in the file.
constexpr std::size_t kSegmentRecordSize = 12 * 4;
constexpr std::int32_t kMeshLayer = 10;
// Relative to the total length: what float sums of the segments can lose.
constexpr float kEndSlack = 1e-5f;
// The draw mesh's indices are 16-bit, and each ring node takes three vertices.
constexpr std::size_t kMeshVertexLimit = std::numeric_limits<std::uint16_t>::max() + std::size_t{1};
constexpr std::int64_t kMostRingNodes = static_cast<std::int64_t>(kMeshVertexLimit / 3);
constexpr std::uint32_t kMeshColour = 0xFFFFFFFFu;

std::atomic<std::int64_t> g_stepsWalked{0};

float PlanarLength(float dx, float dy)
{
    return std::sqrt(dx * dx + dy * dy);
}

bool InSquare(const Vec3& point, const Vec3& centre, float halfSide)
{
    return std::fabs(point.x - centre.x) <= halfSide && std::fabs(point.y - centre.y) <= halfSide;
}

bool InReach(const CPLine& node, const Vec3& point, float radius)
{
    return InSquare(node.m_pointA, point, radius) || InSquare(node.m_pointB, point, radius);
}

float SquaredPlanarDistance(const CPLine& node, const Vec3& point)
{
    const float dx = node.m_centre.x - point.x;
    const float dy = node.m_centre.y - point.y;
    return dx * dx + dy * dy;
}

// The node's line, heading and rectangle from its two points.
void ShapeNode(CPLine& node)
{
    const float dx = node.m_pointB.x - node.m_pointA.x;
    const float dy = node.m_pointB.y - node.m_pointA.y;
    const float length = PlanarLength(dx, dy);
    node.m_lineA = dy / length;
    node.m_lineB = -dx / length;
    node.m_lineC = (dx * node.m_pointA.y - dy * node.m_pointA.x) / length;
    const float angle = ClampedAcos(dx / length);
    node.m_heading = (dy > 0 ? angle : -angle) + kPi;
    node.m_min = Vec3(std::min(node.m_pointA.x, node.m_pointB.x), std::min(node.m_pointA.y, node.m_pointB.y), 0);
    node.m_max = Vec3(std::max(node.m_pointA.x, node.m_pointB.x), std::max(node.m_pointA.y, node.m_pointB.y), 0);
    node.m_centre = (node.m_min + node.m_max) * 0.5f;
}

// Walks the segments forward for distances that never decrease, giving what
// CPSpline::PointAtDistance gives within the spline's length: each segment
// is passed once however many nodes are placed.
class SegmentWalk {
public:
    SegmentWalk(const std::vector<SplineSegment>& segments, float totalLength)
        : m_segments(segments), m_slack(totalLength * kEndSlack)
    {
    }

    void PointAt(float d, Vec3& point)
    {
        if (m_segments.empty())
            return;
        // Lengths already passed are summed in double: the float sum of
        // thousands of segments drifts.
        while (m_index < m_segments.size() && !(double(d) - m_start <= double(m_segments[m_index].length))) {
            m_start += m_segments[m_index].length;
            ++m_index;
        }
        Vec3 step;
        if (m_index < m_segments.size()) {
            CPSpline::EvaluateAt(m_segments[m_index], static_cast<float>(double(d) - m_start), point, step);
            return;
        }
        // The total is a rounded sum: a walk to exactly the end may pass the
        // last segment by a rounding step, and is still at its end.
        const SplineSegment& last = m_segments.back();
        if (double(d) - m_start <= m_slack)
            CPSpline::EvaluateAt(last, last.length, point, step);
    }

private:
    const std::vector<SplineSegment>& m_segments;
    double m_slack;
    std::size_t m_index = 0;
    double m_start = 0;
};

} // namespace

CPSpline::CPSpline() : CPGameObject("CPSpline")
{
}

CPSpline::~CPSpline() = default;

Vec3 CPSpline::Evaluate(const SplineSegment& segment, float t)
{
    // In double, so that the weights sum to one after rounding: a segment
    // that stands still or runs straight stays exactly on its points.
    const double s = t;
    const double u = 1.0 - s;
    const double w[4] = {u * u * u, 3.0 * s * u * u, 3.0 * s * s * u, s * s * s};
    const auto blend = [&](float Vec3::*axis) {
        return static_cast<float>(w[0] * (segment.p0.*axis) + w[1] * (segment.p1.*axis) + w[2] * (segment.p2.*axis) +
                                  w[3] * (segment.p3.*axis));
    };
    return Vec3(blend(&Vec3::x), blend(&Vec3::y), blend(&Vec3::z));
}

void CPSpline::EvaluateAt(const SplineSegment& segment, float s, Vec3& point, Vec3& step)
{
    // A segment without length has only its start to give.
    const float t = segment.length > 0 ? s / segment.length : 0.0f;
    point = Evaluate(segment, t);
    step = Evaluate(segment, t + kStepParameter) - point;
}

float CPSpline::MeasureSegment(const SplineSegment& segment)
{
    // Counted in whole steps: ten float additions of 0.1 overshoot 1 and
    // would drop the last chord.
    float length = 0;
    Vec3 previous = segment.p0;
    for (std::int32_t i = 1; i <= kChords; ++i) {
        const Vec3 sample = Evaluate(segment, static_cast<float>(i) / static_cast<float>(kChords));
        length += Vec3Length(sample - previous);
        previous = sample;
    }
    return length;
}

void CPSpline::PointAtDistance(float d, Vec3& point) const
{
    if (!m_closed && d > m_totalLength)
        return;
    if (d > m_totalLength && m_totalLength > 0) {
        d = std::fmod(d, m_totalLength);
        if (d == 0)
            d = m_totalLength;
    }
    for (const SplineSegment& segment : m_segments) {
        if (d <= segment.length) {
            Vec3 step;
            EvaluateAt(segment, d, point, step);
            return;
        }
        d -= segment.length;
    }
    // The total is a rounded sum, so the walk to exactly the end can run a
    // rounding step past the last segment; that is still its end, or the
    // ring of a closed spline would lose its last node.
    if (!m_segments.empty() && d <= m_segments.back().length + m_totalLength * kEndSlack) {
        Vec3 step;
        EvaluateAt(m_segments.back(), m_segments.back().length, point, step);
    }
}

bool CPSpline::Load(CPFileReader& reader)
{
    if (!Read(reader))
        return false;
    Build();
    return true;
}

bool CPSpline::Read(CPFileReader& reader)
{
    m_segments.clear();
    m_nodes.clear();
    m_firstNode = m_currentNode = nullptr;
    m_ringSize = 0;
    m_totalLength = 0;
    m_mesh = new CPRenderObject(this);
    SetRenderObject(CPRefPtr<IPMMObject>(m_mesh.Get()), RENDER_KIND_MESH);

    const std::int32_t start = reader.GetReadPosition();
    Platform::ByteCursor cursor(reader.GetData(), static_cast<std::size_t>(reader.GetSize()),
                                static_cast<std::size_t>(start));
    std::int32_t closed = 0;
    std::int32_t count = 0;
    cursor.String(m_splineName);
    cursor.Int(closed);
    if (cursor.Count(count, kSegmentRecordSize, "segment")) {
        m_segments.reserve(static_cast<std::size_t>(count));
        for (std::int32_t i = 0; i < count && !cursor.Failed(); ++i) {
            // The file holds the end point before the two inner points.
            float values[12];
            if (!cursor.Floats(values, 12))
                break;
            SplineSegment segment;
            segment.p0 = Vec3(values[0], values[1], values[2]);
            segment.p3 = Vec3(values[3], values[4], values[5]);
            segment.p1 = Vec3(values[6], values[7], values[8]);
            segment.p2 = Vec3(values[9], values[10], values[11]);
            // A point beyond the world would make a ring of countless nodes.
            for (const Vec3& p : {segment.p0, segment.p1, segment.p2, segment.p3})
                if (!Platform::IsInsidePhysicsWorld(p))
                    cursor.Fail("segment " + std::to_string(i) +
                                " has a point that is not finite or lies outside the world");
            segment.length = MeasureSegment(segment);
            m_segments.push_back(segment);
        }
    }
    reader.SetReadPosition(static_cast<std::int32_t>(cursor.Position()));
    if (cursor.Failed()) {
        CPLog::GetInstance()->Write(0, "Spline \"%s\" in %s at byte %d: %s\n", m_splineName.c_str(),
                                    reader.GetPath().c_str(), start, cursor.Error().c_str());
        m_segments.clear();
        reader.SetReadPosition(reader.GetSize());
        return false;
    }
    m_closed = closed != 0;
    m_totalLength = 0;
    for (const SplineSegment& segment : m_segments)
        m_totalLength += segment.length;
    // A node every 10.5 units; an open path drops the one that would reach
    // past its end. Stretches that only climb place none, but are counted:
    // the length alone decides, before any node is made.
    const double spacings = double(m_totalLength) / double(kNodeSpacing);
    const std::int64_t nodes = static_cast<std::int64_t>(m_closed ? std::ceil(spacings) : std::floor(spacings));
    if (nodes > kMostRingNodes) {
        CPLog::GetInstance()->Write(0,
                                    "Spline \"%s\" in %s at byte %d: a path %.0f units long would make a ring of "
                                    "%lld nodes, more than the %lld its draw mesh holds\n",
                                    m_splineName.c_str(), reader.GetPath().c_str(), start, double(m_totalLength),
                                    static_cast<long long>(nodes), static_cast<long long>(kMostRingNodes));
        m_segments.clear();
        m_totalLength = 0;
        reader.SetReadPosition(reader.GetSize());
        return false;
    }
    return true;
}

void CPSpline::Build()
{
    BuildRing();
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_mesh->SetMaterial(library->GetMaterial(kMeshLayer, "test.fx", {"error.tga"}));
    m_mesh->GetWorldVertices() = m_mesh->GetVertices();
}

void CPSpline::BuildRing()
{
    std::vector<Platform::SceneVertex>& vertices = m_mesh->GetVertices();
    std::vector<std::uint16_t>& indices = m_mesh->GetIndices();
    const std::size_t expected = static_cast<std::size_t>(std::ceil(m_totalLength / kNodeSpacing)) + 1;
    m_nodes.reserve(expected);
    vertices.reserve(3 * expected);
    indices.reserve(3 * expected);

    m_nodes.push_back(std::make_unique<CPLine>());
    m_firstNode = m_nodes.back().get();
    m_currentNode = m_firstNode;
    m_ringSize = 0;
    // A node's end and the next node's start are one distance: both walk
    // forward together. Only the last ends of a closed spline wrap round
    // to its start, and walk from there.
    SegmentWalk walk(m_segments, m_totalLength);
    SegmentWalk wrapped(m_segments, m_totalLength);
    // Whole steps, so that a long track cannot stall a float sum.
    std::int64_t step = 0;
    for (;; ++step) {
        const float d = kNodeSpacing * static_cast<float>(step);
        if (!(d < m_totalLength))
            break;
        CPLine& node = *m_currentNode;
        walk.PointAt(d, node.m_pointA);
        node.m_pointB = node.m_pointA;
        const float end = d + kNodeSpacing;
        if (end <= m_totalLength) {
            walk.PointAt(end, node.m_pointB);
        } else if (m_closed && m_totalLength > 0) {
            float around = std::fmod(end, m_totalLength);
            if (around == 0)
                around = m_totalLength;
            wrapped.PointAt(around, node.m_pointB);
        }
        if (node.m_pointA.x == node.m_pointB.x && node.m_pointA.y == node.m_pointB.y)
            continue;
        for (const Vec3& position : {node.m_pointA, node.m_pointB, node.m_pointB}) {
            indices.push_back(static_cast<std::uint16_t>(vertices.size()));
            Platform::SceneVertex vertex;
            vertex.position = position;
            vertex.normal = Vec3(0, 0, 1);
            vertex.diffuse = kMeshColour;
            vertices.push_back(vertex);
        }
        ShapeNode(node);
        m_nodes.push_back(std::make_unique<CPLine>());
        CPLine* next = m_nodes.back().get();
        node.m_next = next;
        next->m_previous = &node;
        m_currentNode = next;
        ++m_ringSize;
    }
    g_stepsWalked += step;
    if (m_ringSize == 0) {
        // Nothing to run along: no ring, and no node to start from.
        m_firstNode = nullptr;
        m_currentNode = nullptr;
        return;
    }
    CPLine* last = m_currentNode->m_previous;
    m_firstNode->m_previous = last;
    last->m_next = m_firstNode;
    m_currentNode = m_firstNode;
}

std::int64_t CPSpline::GetStepsWalked()
{
    return g_stepsWalked;
}

CPLine* CPSpline::GetRingNode(std::int64_t index) const
{
    if (m_ringSize <= 0)
        return nullptr;
    std::int64_t offset = index % m_ringSize;
    if (offset < 0)
        offset += m_ringSize;
    CPLine* node = m_firstNode;
    for (std::int64_t i = 0; i < offset; ++i)
        node = node->m_next;
    return node;
}

void CPSpline::SnapToGround()
{
    const CPRacePhysics* physics = dynamic_cast<const CPRacePhysics*>(CPPhysics::GetInstance());
    if (!physics)
        return;
    for (const std::unique_ptr<CPLine>& node : m_nodes)
        for (Vec3* p : {&node->m_centre, &node->m_pointA, &node->m_pointB})
            p->z = physics->GetTerrainHeight(*p);
}

float CPSpline::FindNearestNode(const Vec3& point, float& radius, std::int32_t steps, CPLine*& start,
                                std::int32_t /*unused*/)
{
    if (!start)
        start = m_firstNode;
    if (!start || m_ringSize <= 0) {
        radius = 0;
        return 0;
    }
    const float r = radius;
    m_currentNode = start;
    float best = r * 100.0f;
    CPLine* chosen = start;
    if (InReach(*start, point, r))
        best = std::min(best, SquaredPlanarDistance(*start, point));

    enum class Walk { Searching, InReach, Done };
    // Previous links first, then next links.
    CPLine* walkers[2] = {start->m_previous, start->m_next};
    Walk states[2] = {InSquare(start->m_pointA, point, r) ? Walk::InReach : Walk::Searching,
                      InSquare(start->m_pointB, point, r) ? Walk::InReach : Walk::Searching};
    // Every node but the start is offered at most once: the walkers meet on
    // the far node of an even ring, and pass each other on an odd one.
    const std::int32_t others = m_ringSize - 1;
    std::int32_t covered = 0;
    while (covered < others) {
        if (states[0] == Walk::Done && states[1] == Walk::Done)
            break;
        const bool meet = walkers[0] == walkers[1];
        for (int side = 0; side < 2; ++side) {
            CPLine* node = walkers[side];
            if (!node)
                states[side] = Walk::Done;
            if (states[side] == Walk::Done || (meet && side == 1))
                continue;
            if (InReach(*node, point, r)) {
                states[side] = Walk::InReach;
                const float distance = SquaredPlanarDistance(*node, point);
                if (distance < best) {
                    best = distance;
                    chosen = node;
                }
            } else if (states[side] == Walk::InReach) {
                states[side] = Walk::Done;
            }
        }
        if (meet)
            break;
        covered += 2;
        walkers[0] = walkers[0] ? walkers[0]->m_previous : nullptr;
        walkers[1] = walkers[1] ? walkers[1]->m_next : nullptr;
    }

    m_currentNode = chosen;
    start = chosen;
    CPLine* reached = chosen;
    if (steps > 0)
        for (std::int32_t i = steps % m_ringSize; i > 0 && reached->m_previous; --i)
            reached = reached->m_previous;
    radius = reached->m_lineA * point.x + reached->m_lineB * point.y + reached->m_lineC;
    return reached->m_heading;
}
