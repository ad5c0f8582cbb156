#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <memory>
#include <vector>

// One straight piece of a track line, linked both ways into a closed ring.
struct TrackLineSegment {
    Vec2 start;
    Vec2 end;
    Vec3 centre;
    float heading = 0; // radians, atan2 of the piece's direction
    TrackLineSegment* next = nullptr;
    TrackLineSegment* previous = nullptr;

    bool HasLength() const { return start.x != end.x || start.y != end.y; }
};

// A closed ring of straight segments laid along the course. Computer drivers
// and the scripts' line queries find their place on it by walking the ring
// from where the previous search ended.
class TrackLine : public IPMMObject {
public:
    // The ring through the points in order, the last joined back to the
    // first. Repeated points are dropped; fewer than two distinct points give
    // no line (null).
    static CPRefPtr<TrackLine> FromPoints(const std::vector<Vec3>& points);

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "TrackLine"; }

    // Walks the ring both ways from `hint` for the segment whose centre lies
    // nearest to p among those with an end point in the square of half size
    // r around p; `hint` becomes that segment. Answers the heading of the
    // segment `steps` after it, and leaves in r the signed distance of p
    // from that segment's line. Segments of zero length are never chosen.
    float FindNearestSegment(const Vec3& p, float& r, std::int32_t steps, TrackLineSegment*& hint);

    static bool SquareContainsPoint(const Vec3& c, float r, const Vec2& q);
    // Squared distance of p from the segment's centre in x and y; when it is
    // below q, q takes it and the answer is true.
    static bool KeepNearest(const Vec3& p, const TrackLineSegment& segment, float& q);

    TrackLineSegment* GetFirst() const { return m_first; }
    TrackLineSegment* GetLastFound() const { return m_lastFound; }
    std::size_t GetSegmentCount() const { return m_segments.size(); }

    // Found last by any search; written by every search.
    TrackLineSegment* m_lastFound = nullptr;
    TrackLineSegment* m_first = nullptr;

private:
    // Stable addresses: the ring's links point into this storage.
    std::vector<std::unique_ptr<TrackLineSegment>> m_segments;
};
