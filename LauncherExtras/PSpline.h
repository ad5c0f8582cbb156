#pragma once

#include "Game/PGameObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPFileReader;
class CPRenderObject;

// One cubic Bezier piece of a track spline.
struct SplineSegment {
    Vec3 p0;
    Vec3 p1;
    Vec3 p2;
    Vec3 p3;
    float length = 0;
};

// A node of a spline's ring: the piece of track from A to B, 10.5 units
// along the curve, with what the race code asks of it. The links are set
// by the spline that owns the node.
class CPLine {
public:
    virtual ~CPLine() = default;
    virtual std::string GetClassName() const { return "CPLine"; }

    bool m_flag = false;
    Vec3 m_pointA;
    Vec3 m_pointB;
    // x and y only; z stays 0.
    Vec3 m_min;
    Vec3 m_max;
    // z comes from the ground snap.
    Vec3 m_centre;
    // The direction from A to B measured from +x, plus pi.
    float m_heading = 0;
    // m_lineA x + m_lineB y + m_lineC is the signed distance of (x, y) from AB.
    float m_lineA = 0;
    float m_lineB = 0;
    float m_lineC = 0;
    CPLine* m_previous = nullptr;
    CPLine* m_next = nullptr;
};

// A track spline of a race level: its Bezier segments as the level file
// holds them, cut into a ring of nodes 10.5 units apart, and a draw mesh of
// the nodes.
class CPSpline : public CPGameObject {
public:
    static constexpr float kNodeSpacing = 10.5f;

    CPSpline();
    ~CPSpline() override;

    std::string GetClassName() const override { return "CPSpline"; }
    void Activate(std::int32_t) override {}
    void Deactivate() override {}
    // A spline copies nothing; the caller's reference goes with its holder.
    void CopyFrom(const CPRefPtr<CPGameObject>&) override {}
    void OnAnimationEnd() override {}

    // Reads one spline record at the reader's position and builds the
    // segments, the ring and the draw mesh. False, with a report, on a
    // record cut short, holding points no track can have, or a path so long
    // that its ring would pass the 21,845 nodes its draw mesh holds; the
    // reader then stands at its end.
    bool Load(CPFileReader& reader);
    // Load in two halves: the record and its checks, then the ring and the
    // draw mesh, which a reader builds only for the splines it keeps.
    bool Read(CPFileReader& reader);
    void Build();

    static Vec3 Evaluate(const SplineSegment& segment, float t);
    // The point at distance s along the segment and the step to the point
    // 0.1 further in parameter.
    static void EvaluateAt(const SplineSegment& segment, float s, Vec3& point, Vec3& step);
    // Ten chords, t = i / 10.
    static float MeasureSegment(const SplineSegment& segment);
    // The point at distance d along the spline; `point` keeps its value when
    // an open spline ends before d.
    void PointAtDistance(float d, Vec3& point) const;

    // Puts the nodes' points and centres on the race terrain.
    void SnapToGround();
    // Finds the node nearest to `point` (x and y) among those reached from
    // `start` within `radius`, makes it the current node and writes it back
    // to `start`; then, `steps` nodes back from it, writes that node's signed
    // distance from `point` into `radius` and returns its heading. A null
    // start begins at the first node; without a ring it returns 0 and
    // writes 0.
    float FindNearestNode(const Vec3& point, float& radius, std::int32_t steps, CPLine*& start,
                          std::int32_t unused = 0);

    CPLine* GetFirstNode() const { return m_firstNode; }
    CPLine* GetCurrentNode() const { return m_currentNode; }
    // Every node made, the one left outside the ring last.
    const std::vector<std::unique_ptr<CPLine>>& GetNodes() const { return m_nodes; }
    const std::vector<SplineSegment>& GetSegments() const { return m_segments; }
    float GetTotalLength() const { return m_totalLength; }
    bool IsClosed() const { return m_closed; }
    const std::string& GetName() const { return m_splineName; }
    // The nodes in the ring; 0 when none was built.
    std::int32_t GetRingSize() const { return m_ringSize; }
    // The ring's node `index` after the first, any index taken modulo the
    // ring's size; null without a ring.
    CPLine* GetRingNode(std::int64_t index) const;
    CPRenderObject* GetMesh() const { return m_mesh.Get(); }
    // The ring steps every spline's build has walked in this process, a node
    // placed at each but those that only climb: what reading paths has cost.
    static std::int64_t GetStepsWalked();

private:
    void BuildRing();

    std::vector<SplineSegment> m_segments;
    bool m_closed = false;
    float m_totalLength = 0;
    std::string m_splineName;
    CPLine* m_currentNode = nullptr;
    std::vector<std::unique_ptr<CPLine>> m_nodes;
    CPLine* m_firstNode = nullptr;
    std::int32_t m_ringSize = 0;
    CPRefPtr<CPRenderObject> m_mesh;
};
