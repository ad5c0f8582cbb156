#pragma once

#include "Game/TrackLine.h"
#include "Platform/Math.h"

#include <vector>

// Out along +x at y = 0 from `fromX` to `toX` in steps of `step`, and back
// at y = 60 unless `outOnly`.
inline std::vector<Vec3> StraightRingPoints(float fromX, float toX, float step = 10, bool outOnly = false)
{
    std::vector<Vec3> points;
    for (float x = fromX; x <= toX; x += step)
        points.emplace_back(x, 0, 0);
    if (!outOnly)
        for (float x = toX; x >= fromX; x -= step)
            points.emplace_back(x, 60, 0);
    return points;
}

// The segment of `line` that starts at (x, y); null when none does.
inline TrackLineSegment* SegmentAt(const TrackLine& line, float x, float y)
{
    TrackLineSegment* segment = line.GetFirst();
    for (std::size_t i = 0; segment && i < line.GetSegmentCount(); ++i, segment = segment->next)
        if (segment->start.x == x && segment->start.y == y)
            return segment;
    return nullptr;
}

// The line through the points with the link from the last point back to the
// first cut both ways: an open line whose walks end at null.
inline CPRefPtr<TrackLine> OpenLine(const std::vector<Vec3>& points)
{
    CPRefPtr<TrackLine> line = TrackLine::FromPoints(points);
    TrackLineSegment* closing = SegmentAt(*line, points.back().x, points.back().y);
    closing->previous->next = nullptr;
    closing->next->previous = nullptr;
    return line;
}
