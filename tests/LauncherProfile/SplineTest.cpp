#include "LevelWriter.h"
#include "RaceHarness.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PSpline.h"
#include "Platform/ByteCursor.h"
#include "support/MathExpect.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265f;
constexpr char kLevelPath[] = "Data\\Levels\\track.lvl";

// A straight segment with its inner points at the thirds: it runs at an
// even pace, so its ten chords measure it exactly.
LevelSplineSegment Straight(const Vec3& from, const Vec3& to)
{
    const Vec3 third = (to - from) / 3.0f;
    return {from, from + third, from + third * 2.0f, to};
}

SplineSegment ToSegment(const LevelSplineSegment& s)
{
    SplineSegment segment;
    segment.p0 = s.p0;
    segment.p1 = s.p1;
    segment.p2 = s.p2;
    segment.p3 = s.p3;
    segment.length = CPSpline::MeasureSegment(segment);
    return segment;
}

// A square track from the origin, counter-clockwise, sides along +x first.
LevelSplineRecord Square(float side, bool closed)
{
    LevelSplineRecord spline{"c_path", closed, {}};
    const Vec3 corners[4] = {Vec3(0, 0, 0), Vec3(side, 0, 0), Vec3(side, side, 0), Vec3(0, side, 0)};
    for (int i = 0; i < 4; ++i)
        spline.segments.push_back(Straight(corners[i], corners[(i + 1) % 4]));
    return spline;
}

// Spline records read from a level file of a fresh game folder.
class SplineFile : public ::testing::Test {
protected:
    // A reader over `bytes` as a level file.
    CPFileReader& Open(const std::string& bytes)
    {
        m_folder.Write("Data/Levels/track.lvl", bytes);
        m_reader = std::make_unique<CPFileReader>(kLevelPath, false);
        EXPECT_EQ(m_reader->Load(), 0);
        return *m_reader;
    }
    // Loads a spline from `bytes` (a record and what follows it).
    CPRefPtr<CPSpline> Read(const std::string& bytes, bool& loaded, CPFileReader** keep = nullptr)
    {
        CPRefPtr<CPSpline> spline(new CPSpline);
        loaded = spline->Load(Open(bytes));
        if (keep)
            *keep = m_reader.get();
        return spline;
    }
    CPRefPtr<CPSpline> Read(const LevelSplineRecord& record)
    {
        bool loaded = false;
        CPRefPtr<CPSpline> spline = Read(WriteSplineRecord(record), loaded);
        EXPECT_TRUE(loaded) << m_log.Text();
        return spline;
    }

    ScopedArchives m_archives;
    ScopedGameFolder m_folder;
    LogCapture m_log;
    std::unique_ptr<CPFileReader> m_reader;
};

// The ring from the first node on, checked to close on itself both ways.
std::vector<CPLine*> Ring(const CPSpline& spline)
{
    std::vector<CPLine*> ring;
    CPLine* node = spline.GetFirstNode();
    for (std::int32_t i = 0; node && i < spline.GetRingSize(); ++i, node = node->m_next) {
        EXPECT_EQ(node->m_next->m_previous, node);
        ring.push_back(node);
    }
    EXPECT_EQ(node, spline.GetFirstNode()) << "the ring does not close";
    return ring;
}

TEST(SplineSegment, TenChordsMeasureTheCurve)
{
    const struct {
        const char* what;
        LevelSplineSegment segment;
        float length;
    } cases[] = {
        {"straight along x, inner points at the thirds", Straight(Vec3(0, 0, 0), Vec3(10, 0, 0)), 10.0f},
        {"straight, inner points at the ends", {Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(10, 0, 0)}, 10.0f},
        {"straight in space", Straight(Vec3(1, 1, 1), Vec3(4, 5, 13)), 13.0f},
        {"a point", {Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2), Vec3(2, 2, 2)}, 0.0f},
        // The sum of the ten chords, a little short of the arch itself.
        {"an arch", {Vec3(0, 0, 0), Vec3(0, 3, 0), Vec3(3, 3, 0), Vec3(3, 0, 0)}, 5.97642f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(CPSpline::MeasureSegment(ToSegment(c.segment)), c.length, 1e-3f);
    }
}

TEST(SplineSegment, EvaluateAtGoesByDistanceAndAZeroLengthGivesTheStart)
{
    const SplineSegment line = ToSegment(Straight(Vec3(0, 0, 0), Vec3(10, 0, 0)));
    Vec3 point, step;
    CPSpline::EvaluateAt(line, 2.5f, point, step);
    ExpectNear(Vec3(2.5f, 0, 0), point);
    ExpectNear(Vec3(1, 0, 0), step);

    const SplineSegment dot = ToSegment({Vec3(3, 4, 5), Vec3(3, 4, 5), Vec3(3, 4, 5), Vec3(3, 4, 5)});
    ASSERT_EQ(dot.length, 0.0f);
    CPSpline::EvaluateAt(dot, 1.0f, point, step);
    ExpectNear(Vec3(3, 4, 5), point);
    ExpectNear(Vec3(), step);
}

TEST_F(SplineFile, A25UnitSplineGetsTwoNodesOpenAndThreeClosed)
{
    // Two segments, so that the walk along the spline crosses from one to the next.
    const struct {
        bool closed;
        std::vector<float> a; // x of each ring node's A
        std::vector<float> b;
    } cases[] = {
        // The node at 21 would reach past the end: it is not kept.
        {false, {0, 10.5f}, {10.5f, 21}},
        // Closed, the node at 21 reaches round to 6.5 on the first segment.
        {true, {0, 10.5f, 21}, {10.5f, 21, 6.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.closed ? "closed" : "open");
        const LevelSplineRecord record{
            "left", c.closed, {Straight(Vec3(0, 0, 0), Vec3(10, 0, 0)), Straight(Vec3(10, 0, 0), Vec3(25, 0, 0))}};
        CPRefPtr<CPSpline> spline = Read(record);
        EXPECT_EQ(spline->GetName(), "left");
        EXPECT_EQ(spline->IsClosed(), c.closed);
        EXPECT_NEAR(spline->GetTotalLength(), 25.0f, 1e-4f);
        const std::vector<CPLine*> ring = Ring(*spline);
        ASSERT_EQ(ring.size(), c.a.size());
        for (std::size_t i = 0; i < ring.size(); ++i) {
            EXPECT_NEAR(ring[i]->m_pointA.x, c.a[i], 1e-4f) << "node " << i;
            EXPECT_NEAR(ring[i]->m_pointB.x, c.b[i], 1e-4f) << "node " << i;
        }
        EXPECT_EQ(spline->GetCurrentNode(), spline->GetFirstNode());
        // One node more was made than the ring holds, and it stays outside it.
        EXPECT_EQ(spline->GetNodes().size(), ring.size() + 1);
        // Three mesh vertices per ring node: A, B and B again.
        const std::vector<Platform::SceneVertex>& vertices = spline->GetMesh()->GetVertices();
        ASSERT_EQ(vertices.size(), 3 * ring.size());
        ExpectNear(ring.back()->m_pointB, vertices.back().position);
        EXPECT_EQ(spline->GetMesh()->GetIndices().back(), vertices.size() - 1);
    }
}

TEST_F(SplineFile, ANodeHasItsHeadingLineAndRectangle)
{
    const struct {
        const char* what;
        Vec3 from, to; // a 21-unit straight: the first node runs 10.5 along it
        float heading, a, b, c;
        Vec3 centre;
    } cases[] = {
        {"up +y from the origin", Vec3(0, 0, 0), Vec3(0, 21, 0), kPi / 2 + kPi, 1, 0, 0, Vec3(0, 5.25f, 0)},
        {"along +x at y = 5", Vec3(0, 5, 0), Vec3(21, 5, 0), kPi, 0, -1, 5, Vec3(5.25f, 5, 0)},
        {"along -x", Vec3(21, 0, 0), Vec3(0, 0, 0), 0, 0, 1, 0, Vec3(15.75f, 0, 0)},
        {"down -y at x = 2", Vec3(2, 0, 0), Vec3(2, -21, 0), -kPi / 2 + kPi, -1, 0, 2, Vec3(2, -5.25f, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPRefPtr<CPSpline> spline = Read(LevelSplineRecord{"c_path", true, {Straight(c.from, c.to)}});
        const CPLine* node = spline->GetFirstNode();
        ASSERT_TRUE(node);
        EXPECT_NEAR(node->m_heading, c.heading, 1e-5f);
        EXPECT_NEAR(node->m_lineA, c.a, 1e-6f);
        EXPECT_NEAR(node->m_lineB, c.b, 1e-6f);
        EXPECT_NEAR(node->m_lineC, c.c, 1e-5f);
        ExpectNear(c.centre, node->m_centre);
        EXPECT_LE(node->m_min.x, node->m_max.x);
        EXPECT_LE(node->m_min.y, node->m_max.y);
    }
}

// The ring node whose centre lies nearest to p, by brute force.
CPLine* Nearest(const std::vector<CPLine*>& ring, const Vec3& p)
{
    CPLine* best = nullptr;
    float bestDistance = std::numeric_limits<float>::max();
    for (CPLine* node : ring) {
        const float dx = node->m_centre.x - p.x, dy = node->m_centre.y - p.y;
        if (dx * dx + dy * dy < bestDistance) {
            bestDistance = dx * dx + dy * dy;
            best = node;
        }
    }
    return best;
}

TEST_F(SplineFile, TheNearestNodeIsFoundFromAnyStartOnEvenAndOddRings)
{
    // 168 units make a ring of 16 nodes, 157.5 units one of 15.
    const struct {
        float side;
        std::size_t ringSize;
    } rings[] = {{42.0f, 16}, {39.375f, 15}};
    const Vec3 points[] = {Vec3(20, -3, 0), Vec3(44, 30, 0), Vec3(5, 38, 7), Vec3(-2, 2, 0)};
    for (const auto& r : rings) {
        CPRefPtr<CPSpline> spline = Read(Square(r.side, true));
        const std::vector<CPLine*> ring = Ring(*spline);
        ASSERT_EQ(ring.size(), r.ringSize);
        for (const Vec3& p : points)
            for (std::size_t s = 0; s < ring.size(); ++s)
                // Every node in reach, where the walkers must stop by themselves;
                // and a small reach, the start far away from most points.
                for (float radius : {1000.0f, 12.0f}) {
                    SCOPED_TRACE(testing::Message() << "ring " << r.ringSize << ", point " << p.x << "," << p.y
                                                    << ", start " << s << ", radius " << radius);
                    CPLine* start = ring[s];
                    float inOut = radius;
                    const float heading = spline->FindNearestNode(p, inOut, 0, start);
                    CPLine* expected = Nearest(ring, p);
                    EXPECT_EQ(start, expected);
                    EXPECT_EQ(spline->GetCurrentNode(), expected);
                    EXPECT_EQ(heading, expected->m_heading);
                    EXPECT_NEAR(inOut, expected->m_lineA * p.x + expected->m_lineB * p.y + expected->m_lineC, 1e-4f);
                }
    }
}

TEST_F(SplineFile, TheNearestNodeStepsBackAndKeepsItsStartWhenNothingIsInReach)
{
    CPRefPtr<CPSpline> spline = Read(Square(42.0f, true));
    const std::vector<CPLine*> ring = Ring(*spline);
    ASSERT_EQ(ring.size(), 16u);
    const Vec3 p(25, 1, 0); // nearest to node 2 (21 to 31.5 along +x)
    ASSERT_EQ(Nearest(ring, p), ring[2]);
    const struct {
        std::int32_t steps;
        std::size_t reached;
    } cases[] = {{1, 1}, {2, 0}, {3, 15}, {0, 2}, {-4, 2}, {16 + 1, 1}, {3 * 16 + 3, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.steps);
        CPLine* start = ring[9];
        float radius = 40.0f;
        const float heading = spline->FindNearestNode(p, radius, c.steps, start);
        EXPECT_EQ(start, ring[2]);
        const CPLine* reached = ring[c.reached];
        EXPECT_EQ(heading, reached->m_heading);
        EXPECT_NEAR(radius, reached->m_lineA * p.x + reached->m_lineB * p.y + reached->m_lineC, 1e-4f);
    }

    // Far from the track: the start stays chosen.
    CPLine* start = ring[5];
    float radius = 10.0f;
    const float heading = spline->FindNearestNode(Vec3(500, 500, 0), radius, 0, start);
    EXPECT_EQ(start, ring[5]);
    EXPECT_EQ(heading, ring[5]->m_heading);

    // No start: the walk begins at the first node.
    start = nullptr;
    radius = 1000.0f;
    spline->FindNearestNode(p, radius, 0, start);
    EXPECT_EQ(start, ring[2]);

    // Script indices wrap round the ring either way.
    EXPECT_EQ(spline->GetRingNode(16 + 3), ring[3]);
    EXPECT_EQ(spline->GetRingNode(-1), ring[15]);
}

TEST_F(SplineFile, ASplineWithoutSegmentsOrLengthBuildsNoRing)
{
    const struct {
        const char* what;
        LevelSplineRecord record;
        std::int32_t ringSize;
    } cases[] = {
        {"no segments", {"right", true, {}}, 0},
        {"a point", {"right", true, {{Vec3(1, 1, 0), Vec3(1, 1, 0), Vec3(1, 1, 0), Vec3(1, 1, 0)}}}, 0},
        // Straight up: no node gets a direction in the plane.
        {"vertical", {"right", true, {Straight(Vec3(1, 1, 0), Vec3(1, 1, 30))}}, 0},
        {"one node", {"right", true, {Straight(Vec3(0, 0, 0), Vec3(10, 0, 0))}}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPRefPtr<CPSpline> spline = Read(c.record);
        ASSERT_EQ(spline->GetRingSize(), c.ringSize);
        CPLine* start = nullptr;
        float radius = 50.0f;
        const float heading = spline->FindNearestNode(Vec3(3, 1, 0), radius, 5, start);
        spline->SnapToGround();
        if (c.ringSize == 0) {
            EXPECT_EQ(spline->GetFirstNode(), nullptr);
            EXPECT_EQ(spline->GetCurrentNode(), nullptr);
            EXPECT_EQ(spline->GetRingNode(7), nullptr);
            EXPECT_EQ(start, nullptr);
            EXPECT_EQ(radius, 0.0f);
            EXPECT_EQ(heading, 0.0f);
            EXPECT_TRUE(spline->GetMesh()->GetVertices().empty());
        } else {
            CPLine* only = spline->GetFirstNode();
            ASSERT_TRUE(only);
            EXPECT_EQ(only->m_next, only);
            EXPECT_EQ(only->m_previous, only);
            EXPECT_EQ(start, only);
            EXPECT_NEAR(radius, -1.0f, 1e-5f); // 1 to the left of +x
            EXPECT_EQ(heading, only->m_heading);
        }
    }
}

TEST_F(SplineFile, ATruncatedOrCorruptRecordFailsWithAReport)
{
    const LevelSplineRecord record{
        "c_path", true, {Straight(Vec3(0, 0, 0), Vec3(30, 0, 0)), Straight(Vec3(30, 0, 0), Vec3(30, 30, 0))}};
    const std::string whole = WriteSplineRecord(record);
    const std::int32_t sentinel = 0x5A5A5A5A;
    const std::string after(reinterpret_cast<const char*>(&sentinel), 4);

    // The whole record leaves the reader at what follows it.
    {
        bool loaded = false;
        CPFileReader* reader = nullptr;
        Read(whole + after, loaded, &reader);
        ASSERT_TRUE(loaded);
        EXPECT_EQ(reader->GetReadPosition(), static_cast<std::int32_t>(whole.size()));
        EXPECT_EQ(reader->ReadInt(), sentinel);
    }

    // Cut inside the name's length, the name, the flag, the count, the
    // first segment and at the last byte.
    const std::size_t nameEnd = 4 + record.name.size();
    std::vector<std::pair<std::string, std::string>> corrupt;
    for (std::size_t cut :
         {std::size_t{0}, std::size_t{2}, std::size_t{7}, nameEnd + 2, nameEnd + 6, nameEnd + 8 + 20, whole.size() - 1})
        corrupt.emplace_back("cut at " + std::to_string(cut), whole.substr(0, cut));
    const auto withCount = [&](std::int32_t count) {
        std::string bytes = whole;
        std::memcpy(&bytes[nameEnd + 4], &count, 4);
        return bytes;
    };
    corrupt.emplace_back("a negative segment count", withCount(-1));
    corrupt.emplace_back("a segment count beyond the file", withCount(0x10000000));
    LevelSplineRecord far = record;
    far.segments[1].p3.x = std::numeric_limits<float>::quiet_NaN();
    corrupt.emplace_back("a point that is not a number", WriteSplineRecord(far));
    far.segments[1].p3.x = 1e30f;
    corrupt.emplace_back("a point beyond the world", WriteSplineRecord(far));

    for (const auto& [what, bytes] : corrupt) {
        SCOPED_TRACE(what);
        m_log.Clear();
        bool loaded = true;
        CPFileReader* reader = nullptr;
        CPRefPtr<CPSpline> spline = Read(bytes, loaded, &reader);
        EXPECT_FALSE(loaded);
        EXPECT_TRUE(m_log.Contains("Spline")) << m_log.Text();
        EXPECT_TRUE(m_log.Contains("track.lvl")) << m_log.Text();
        EXPECT_EQ(reader->GetReadPosition(), reader->GetSize());
        EXPECT_EQ(spline->GetFirstNode(), nullptr);
        EXPECT_EQ(spline->GetRingSize(), 0);
        EXPECT_TRUE(spline->GetSegments().empty());
    }
}

// Corner to corner of the race world and back, `count` times: 4243 units a
// segment, so 300 of them would make a ring of 121,000 nodes. The path that
// loads walks one step a node; the one refused walks none.
TEST_F(SplineFile, ACornerToCornerPathWalksAStepANodeOrIsRefusedBeforeAnyStep)
{
    const float side = CPRaceLevel::kLevelSize;
    const struct {
        int segments;
        bool loads;
    } cases[] = {{3, true}, {300, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.segments) + " segments");
        LevelSplineRecord record{"c_path", true, {}};
        for (int i = 0; i < c.segments; ++i) {
            const Vec3 low(0, 0, 0), high(side, side, 0);
            record.segments.push_back(i % 2 == 0 ? Straight(low, high) : Straight(high, low));
        }
        m_log.Clear();
        const std::int64_t stepsBefore = CPSpline::GetStepsWalked();
        bool loaded = !c.loads;
        CPRefPtr<CPSpline> spline = Read(WriteSplineRecord(record), loaded);
        const std::int64_t steps = CPSpline::GetStepsWalked() - stepsBefore;
        EXPECT_EQ(loaded, c.loads) << m_log.Text();
        if (c.loads) {
            // ceil(3 * 4242.64 / 10.5) nodes, none dropped.
            EXPECT_EQ(spline->GetRingSize(), 1213);
            EXPECT_EQ(Ring(*spline).size(), 1213u);
            EXPECT_LE(steps, 1213) << "steps walked for the ring";
        } else {
            EXPECT_EQ(steps, 0) << "steps walked for a ring refused";
            EXPECT_TRUE(m_log.Contains("Spline \"c_path\"")) << m_log.Text();
            EXPECT_EQ(spline->GetRingSize(), 0);
            EXPECT_TRUE(spline->GetMesh()->GetVertices().empty());
        }
    }
}

// The draw mesh holds 65,536 vertices, three per node: 21,845 nodes at most.
// A closed square places ceil(length / 10.5) nodes, an open one drops the
// node that would reach past its end.
TEST_F(SplineFile, APathWhoseRingWouldPassTheDrawMeshIsRefusedAtItsLength)
{
    const struct {
        bool closed;
        float side;
        std::int32_t ringSize; // 0: refused
    } cases[] = {
        {true, 57342, 21845},  // 229,368 units: 21,844.6 spacings
        {true, 57345, 0},      // 229,380 units: 21,845.7
        {false, 57345, 21845}, // the node at 229,372.5 would reach past the end
        {false, 57347, 0},     // 229,388 units: 21,846.5
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.closed ? "closed, side " : "open, side ") + std::to_string(c.side));
        m_log.Clear();
        bool loaded = false;
        CPFileReader* reader = nullptr;
        CPRefPtr<CPSpline> spline = Read(WriteSplineRecord(Square(c.side, c.closed)), loaded, &reader);
        EXPECT_EQ(loaded, c.ringSize > 0) << m_log.Text();
        EXPECT_EQ(spline->GetRingSize(), c.ringSize);
        if (c.ringSize > 0) {
            EXPECT_EQ(Ring(*spline).size(), static_cast<std::size_t>(c.ringSize));
            EXPECT_EQ(spline->GetMesh()->GetVertices().size(), 3u * static_cast<std::size_t>(c.ringSize));
            EXPECT_EQ(spline->GetMesh()->GetIndices().back(), 65534);
        } else {
            EXPECT_TRUE(m_log.Contains("Spline \"c_path\"")) << m_log.Text();
            EXPECT_TRUE(m_log.Contains("21845")) << m_log.Text();
            EXPECT_EQ(reader->GetReadPosition(), reader->GetSize());
            EXPECT_TRUE(spline->GetSegments().empty());
        }
    }
}

TEST_F(SplineFile, TheLevelWriterPutsSplinesAfterTheObjects)
{
    const std::string source = "header 0 0 0 0\n"
                               "object player 1 2 3 0 0 0 1\n"
                               "spline c_path closed\n"
                               "segment 0 0 0  10 0 0  20 0 0  30 0 0\n"
                               "segment 30 0 0  30 10 0  30 20 0  30 30 0\n"
                               "spline left open  # no segments\n";
    LevelFile level;
    std::vector<LevelSplineRecord> splines;
    std::string error;
    ASSERT_TRUE(ParseLevelSource(source, level, error, &splines)) << error;
    ASSERT_EQ(splines.size(), 2u);
    const std::string bytes = WriteLevelFile(level, splines);

    // The game's reader sees the spline count where its trailer stands.
    LevelFile read;
    ASSERT_TRUE(ParseLevelFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), read, error))
        << error;
    EXPECT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.trailer, 2);

    // The end point is stored before the inner points.
    // The trailer's place holds the spline count.
    const std::size_t countAt = WriteLevelFile(level).size() - 4;
    const std::size_t firstSegment = countAt + 4 + 10 + 4 + 4;
    Platform::ByteCursor cursor(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), firstSegment);
    float points[12] = {};
    ASSERT_TRUE(cursor.Floats(points, 12));
    EXPECT_EQ(points[3], 30.0f);
    EXPECT_EQ(points[6], 10.0f);
    EXPECT_EQ(points[9], 20.0f);

    CPFileReader& reader = Open(bytes);
    reader.SetReadPosition(static_cast<std::int32_t>(countAt));
    ASSERT_EQ(reader.ReadInt(), 2);
    CPRefPtr<CPSpline> centre(new CPSpline);
    CPRefPtr<CPSpline> left(new CPSpline);
    ASSERT_TRUE(centre->Load(reader));
    ASSERT_TRUE(left->Load(reader));
    EXPECT_EQ(reader.GetReadPosition(), reader.GetSize());
    EXPECT_EQ(centre->GetName(), "c_path");
    EXPECT_TRUE(centre->IsClosed());
    EXPECT_NEAR(centre->GetTotalLength(), 60.0f, 1e-4f);
    ExpectNear(Vec3(10, 0, 0), centre->GetSegments()[0].p1);
    ExpectNear(Vec3(30, 0, 0), centre->GetSegments()[0].p3);
    EXPECT_EQ(left->GetName(), "left");
    EXPECT_FALSE(left->IsClosed());

    // A trailer beside splines would write two counts.
    splines.clear();
    EXPECT_FALSE(ParseLevelSource(source + "trailer 3\n", level, error, &splines));
}

TEST(SplineGround, SnappingPutsTheNodesOnTheSlope)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Slope);
        ASSERT_TRUE(race.Ready());
        // A track one unit above the slope, down it along -y.
        const float lift = 1.0f;
        const Vec3 from(6, 0, RaceTerrainHeight(RaceTerrain::Slope, 0) + lift);
        const Vec3 to(6, -63, RaceTerrainHeight(RaceTerrain::Slope, -63) + lift);
        const std::string bytes = WriteSplineRecord({"c_path", false, {Straight(from, to)}});
        // The harness's game folder is the working folder.
        std::filesystem::create_directories(race.Folder() + "/Data/Levels");
        std::ofstream(race.Folder() + "/Data/Levels/track.lvl", std::ios::binary) << bytes;
        Platform::ForgetCachedFolders();
        CPFileReader reader(kLevelPath, false);
        ASSERT_EQ(reader.Load(), 0);
        CPRefPtr<CPSpline> spline(new CPSpline);
        ASSERT_TRUE(spline->Load(reader));
        spline->SnapToGround();
        ASSERT_GE(spline->GetRingSize(), 5);
        // The height is that of a vertex of the point's terrain cell; the
        // vertices stand 3 units apart, so the nearest lies within 3 along
        // the slope.
        const float tolerance = kRaceSlope * 3.0f + 1e-4f;
        ASSERT_LT(tolerance, lift);
        for (const std::unique_ptr<CPLine>& node : spline->GetNodes()) {
            for (const Vec3* p : {&node->m_pointA, &node->m_pointB, &node->m_centre})
                EXPECT_NEAR(p->z, RaceTerrainHeight(RaceTerrain::Slope, p->y), tolerance)
                    << "at " << p->x << "," << p->y;
        }
    });
}

} // namespace
