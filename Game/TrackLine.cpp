#include "Game/TrackLine.h"

#include <cmath>

namespace {

constexpr float kBestValueFactor = 100.0f;

enum WalkerState { kOutside = 0, kInside = 1, kDone = 2 };

bool InSquare(const Vec3& p, float r, const TrackLineSegment& segment)
{
    return TrackLine::SquareContainsPoint(p, r, segment.start) || TrackLine::SquareContainsPoint(p, r, segment.end);
}

// One walker's step on segment s: it enters the square, keeps the nearest
// segment while inside, and stops for good once it leaves again.
void Walk(const Vec3& p, float r, TrackLineSegment* s, int& state, float& q, TrackLineSegment*& best)
{
    if (state == kDone || !s->HasLength())
        return;
    const bool inside = InSquare(p, r, *s);
    if (state == kOutside) {
        if (!inside)
            return;
        state = kInside;
    }
    if (!inside) {
        state = kDone;
        return;
    }
    if (TrackLine::KeepNearest(p, *s, q))
        best = s;
}

} // namespace

CPRefPtr<TrackLine> TrackLine::FromPoints(const std::vector<Vec3>& points)
{
    std::vector<Vec3> ring;
    for (const Vec3& point : points)
        if (ring.empty() || ring.back().x != point.x || ring.back().y != point.y)
            ring.push_back(point);
    while (ring.size() > 1 && ring.back().x == ring.front().x && ring.back().y == ring.front().y)
        ring.pop_back();
    if (ring.size() < 2)
        return CPRefPtr<TrackLine>();

    CPRefPtr<TrackLine> line(new TrackLine);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const Vec3& a = ring[i];
        const Vec3& b = ring[(i + 1) % ring.size()];
        auto segment = std::make_unique<TrackLineSegment>();
        segment->start = Vec2(a.x, a.y);
        segment->end = Vec2(b.x, b.y);
        segment->centre = Vec3((a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2);
        segment->heading = std::atan2(b.y - a.y, b.x - a.x);
        line->m_segments.push_back(std::move(segment));
    }
    const std::size_t n = line->m_segments.size();
    for (std::size_t i = 0; i < n; ++i) {
        line->m_segments[i]->next = line->m_segments[(i + 1) % n].get();
        line->m_segments[i]->previous = line->m_segments[(i + n - 1) % n].get();
    }
    line->m_first = line->m_segments.front().get();
    line->m_lastFound = line->m_first;
    return line;
}

bool TrackLine::SquareContainsPoint(const Vec3& c, float r, const Vec2& q)
{
    return c.x - r <= q.x && q.x <= c.x + r && c.y - r <= q.y && q.y <= c.y + r;
}

bool TrackLine::KeepNearest(const Vec3& p, const TrackLineSegment& segment, float& q)
{
    const float dx = p.x - segment.centre.x;
    const float dy = p.y - segment.centre.y;
    const float s = dx * dx + dy * dy;
    if (s < q) {
        q = s;
        return true;
    }
    return false;
}

float TrackLine::FindNearestSegment(const Vec3& p, float& r, std::int32_t steps, TrackLineSegment*& hint)
{
    if (!hint)
        hint = m_first;
    if (!hint)
        return 0;
    m_lastFound = hint;
    TrackLineSegment* best = hint;
    // Compared with squared distances: only a centre nearer than the square
    // root of 100 r can replace the hint.
    float q = kBestValueFactor * r;

    int forwardState = SquareContainsPoint(p, r, hint->start) ? kInside : kOutside;
    int backwardState = SquareContainsPoint(p, r, hint->end) ? kInside : kOutside;
    if ((forwardState == kInside || backwardState == kInside) && hint->HasLength())
        KeepNearest(p, *hint, q);

    TrackLineSegment* forward = hint->next;
    TrackLineSegment* backward = hint->previous;
    // On a ring of odd length the walkers pass each other and go on until
    // they meet on the hint: a walker that has not yet reached the square
    // must not stop because the other one has seen its segments.
    while (!(forwardState == kDone && backwardState == kDone) && forward != backward) {
        Walk(p, r, forward, forwardState, q, best);
        Walk(p, r, backward, backwardState, q, best);
        forward = forward->next;
        backward = backward->previous;
    }

    m_lastFound = best;
    hint = best;
    const TrackLineSegment* s = best;
    for (std::int32_t i = 0; i < steps; ++i)
        s = s->next;
    // A point on a zero-length segment has no line to measure against; the
    // next segment with a length stands in.
    for (std::size_t guard = 0; !s->HasLength() && guard < m_segments.size(); ++guard)
        s = s->next;
    const float ax = s->end.y - s->start.y;
    const float ay = s->start.x - s->end.x;
    const float length = std::sqrt(ax * ax + ay * ay);
    r = length > 0 ? (ax * p.x + ay * p.y - (s->end.y * s->start.x - s->end.x * s->start.y)) / length : 0.0f;
    return s->heading;
}
