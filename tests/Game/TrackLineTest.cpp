#include "Game/TrackLine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;

// A closed ring of 8 points on a circle of radius 50 around the origin,
// counter-clockwise from (50, 0).
CPRefPtr<TrackLine> Ring(int count = 8, float radius = 50)
{
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(count);
        points.push_back(Vec3(radius * std::cos(a), radius * std::sin(a), 0));
    }
    return TrackLine::FromPoints(points);
}

TrackLineSegment* Nth(const TrackLine& line, int n)
{
    TrackLineSegment* s = line.GetFirst();
    for (int i = 0; i < n; ++i)
        s = s->next;
    return s;
}

} // namespace

TEST(TrackLine, OnARingOfEightTheWalkersFindTheNearestSegmentFromAFarHint)
{
    CPRefPtr<TrackLine> line = Ring();
    ASSERT_TRUE(line);
    ASSERT_EQ(line->GetSegmentCount(), 8u);
    TrackLineSegment* target = Nth(*line, 3);
    const struct {
        int hint;
        int steps;
        int answer; // the segment whose heading comes back
    } cases[] = {{3, 0, 3}, {0, 0, 3}, {6, 0, 3}, {2, 3, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hint);
        TrackLineSegment* hint = Nth(*line, c.hint);
        // Just inside the ring, beside segment 3's centre.
        const Vec3 p = target->centre * 0.95f;
        float r = 40;
        const float heading = line->FindNearestSegment(p, r, c.steps, hint);
        EXPECT_EQ(hint, target);
        EXPECT_EQ(line->GetLastFound(), target);
        const TrackLineSegment* answer = Nth(*line, c.answer);
        EXPECT_FLOAT_EQ(heading, answer->heading);
        // The signed distance from the answer's line: inside the ring is the
        // left of a counter-clockwise segment.
        const Vec2 d(answer->end.x - answer->start.x, answer->end.y - answer->start.y);
        const float left =
            (d.x * (p.y - answer->start.y) - d.y * (p.x - answer->start.x)) / std::sqrt(d.x * d.x + d.y * d.y);
        EXPECT_NEAR(r, -left, 1e-3f);
    }
}

TEST(TrackLine, TheHintStaysWhenNothingNearerLiesInTheSquare)
{
    CPRefPtr<TrackLine> line = Ring();
    // A point far outside the ring: no segment in its square.
    TrackLineSegment* hint = Nth(*line, 5);
    float r = 10;
    line->FindNearestSegment(Vec3(500, 500, 0), r, 0, hint);
    EXPECT_EQ(hint, Nth(*line, 5));

    // The best value starts at 100 r, not r squared: with r = 10 a segment
    // reaching into the square whose centre lies at squared distance 1000
    // or more never replaces the hint.
    const struct {
        float end;
        bool chosen;
    } cases[] = {{50, true}, {72, false}}; // centres at squared distance 870.25 and 1640.25
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        CPRefPtr<TrackLine> loop = TrackLine::FromPoints(
            {Vec3(9, 0, 0), Vec3(c.end, 0, 0), Vec3(c.end, 200, 0), Vec3(-200, 200, 0), Vec3(-200, -100, 0)});
        ASSERT_TRUE(loop);
        TrackLineSegment* start = Nth(*loop, 2);
        float radius = 10;
        loop->FindNearestSegment(Vec3(0, 0, 0), radius, 0, start);
        EXPECT_EQ(start, c.chosen ? Nth(*loop, 0) : Nth(*loop, 2));
    }
}

TEST(TrackLine, EdgeCasesOfTheWalk)
{
    // Two segments: both walkers start on the other one and stop at once.
    CPRefPtr<TrackLine> two = TrackLine::FromPoints({Vec3(0, 0, 0), Vec3(10, 0, 0)});
    ASSERT_TRUE(two);
    TrackLineSegment* hint = two->GetFirst();
    float r = 100;
    two->FindNearestSegment(Vec3(5, 1, 0), r, 0, hint);
    EXPECT_EQ(hint, two->GetFirst());

    // Of two segments at the same distance the earlier one found stays.
    CPRefPtr<TrackLine> square =
        TrackLine::FromPoints({Vec3(-10, -10, 0), Vec3(10, -10, 0), Vec3(10, 10, 0), Vec3(-10, 10, 0)});
    TrackLineSegment* far = Nth(*square, 2);
    r = 30;
    square->FindNearestSegment(Vec3(0, 0, 0), r, 0, far);
    EXPECT_EQ(far, Nth(*square, 2)) << "the hint itself is the first kept";

    // Repeated points make no zero-length segment, and a line needs two
    // distinct points.
    CPRefPtr<TrackLine> repeated =
        TrackLine::FromPoints({Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 5, 0), Vec3(0, 0, 0)});
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->GetSegmentCount(), 3u);
    EXPECT_FALSE(TrackLine::FromPoints({Vec3(1, 1, 0), Vec3(1, 1, 0)}));
    EXPECT_FALSE(TrackLine::FromPoints({}));
}

TEST(TrackLine, AZeroLengthSegmentIsNeverChosenNorMeasured)
{
    CPRefPtr<TrackLine> line = Ring(4, 10);
    // Collapse segment 1 onto a point, as a line built elsewhere might have.
    TrackLineSegment* flat = Nth(*line, 1);
    flat->end = flat->start;
    flat->centre = Vec3(flat->start.x, flat->start.y, 0);
    TrackLineSegment* hint = Nth(*line, 0);
    float r = 50;
    const float heading = line->FindNearestSegment(Vec3(flat->start.x, flat->start.y, 0), r, 1, hint);
    EXPECT_NE(hint, flat);
    EXPECT_TRUE(std::isfinite(r));
    EXPECT_TRUE(std::isfinite(heading));
}

TEST(TrackLine, SquareBoundsAreIncluded)
{
    EXPECT_TRUE(TrackLine::SquareContainsPoint(Vec3(0, 0, 99), 2, Vec2(2, -2)));
    EXPECT_FALSE(TrackLine::SquareContainsPoint(Vec3(0, 0, 0), 2, Vec2(2.001f, 0)));
}

TEST(TrackLine, OnRingsOfOddLengthAWalkerStillOutsideGoesOnPastTheOther)
{
    // A far point, then a run of short pieces along x ending in a long one,
    // and back: the backward walker leaves the square at once, and the
    // forward one reaches the nearest piece only after the walkers passed.
    const struct {
        std::vector<Vec3> points;
        float x; // the point (x, 0), searched with r = x
        int nearest;
    } cases[] = {
        {{Vec3(-10, 10, 0), Vec3(0, 0, 0), Vec3(6.5f, 0, 0)}, 3.2f, 1},
        {{Vec3(-10, 10, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(6.5f, 0, 0)}, 3.2f, 3},
        {{Vec3(-10, 10, 0), Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0),
          Vec3(8.5f, 0, 0)},
         4.2f,
         4},
    };
    for (const auto& c : cases) {
        CPRefPtr<TrackLine> line = TrackLine::FromPoints(c.points);
        ASSERT_TRUE(line);
        ASSERT_EQ(line->GetSegmentCount(), c.points.size());
        for (int h = 0; h < static_cast<int>(c.points.size()); ++h) {
            SCOPED_TRACE(::testing::Message() << c.points.size() << " segments, hint " << h);
            TrackLineSegment* hint = Nth(*line, h);
            float r = c.x;
            const float heading = line->FindNearestSegment(Vec3(c.x, 0, 0), r, 0, hint);
            EXPECT_EQ(hint, Nth(*line, c.nearest));
            EXPECT_FLOAT_EQ(heading, 0.0f) << "a piece along x";
        }
    }
}
