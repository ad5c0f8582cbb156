/*
 * Unit tests for the geometry helpers: an oriented box (CPBBox) placed by a world matrix and cast
 * against rays, ray-plane distance, point-in-triangle across each axis projection, clamped inverse
 * trig, axis-aligned boxes (CPAABB) built, merged and tested against points, spheres, boxes and
 * segments, and a coordinate frame's axes and conversions. The CPBBox tests call Update after
 * setting worldMatrix and before casting rays or reading corners, extents or planes. CPAABB values
 * made by the Box helper get centre and half extents from UpdateCentre. The shadow test changes
 * the global g_shadowMatrix and restores it, so later tests start from the default.
 */
#include "Core/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Compares component by component within a tolerance, since rotated corners and normalised normals
// pick up float rounding.
void ExpectNear(const Vec3& expected, const Vec3& actual, float tolerance = 1e-4f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// A box of half extents (1, 2, 3) around (0.5, 0, 0), turned a quarter about
// z and moved to x = 10: in the world it spans x 8..12, y -0.5..1.5, z -3..3.
class TurnedBox : public ::testing::Test {
protected:
    TurnedBox() : box({0.5f, 0, 0}, {1, 2, 3})
    {
        // Rotation comes first, then translation: the quarter turn takes local (x, y) to (-y, x)
        // before the shift by 10.
        box.worldMatrix = MatrixRotationZ(kPi / 2) * MatrixTranslation(10, 0, 0);
        box.Update();
    }
    CPBBox box;
};

TEST_F(TurnedBox, UpdatePlacesCornersAndExtentsInTheWorld)
{
    // Local lo corner (-0.5, -2, -3) turns to (2, -0.5, -3), then the shift gives (12, -0.5, -3).
    ExpectNear({12, -0.5f, -3}, box.corners[0]); // local (lo.x, lo.y, lo.z)
    ExpectNear({8, 1.5f, 3}, box.corners[6]);    // local (hi.x, hi.y, hi.z)
    // minimum and maximum span all world corners, so they differ from corners[0] and corners[6]
    // once the box turns.
    ExpectNear({8, -0.5f, -3}, box.minimum);
    ExpectNear({12, 1.5f, 3}, box.maximum);
}

TEST_F(TurnedBox, EveryFaceIsHitFromOutsideAndFacesOut)
{
    struct Case {
        Vec3 origin, direction;
        float distance;
        int face;
        Vec3 outward;
    };
    // Local hi.y (y = 2) turns to world x = 8, so a ray from x = 0 along +x meets it at 8. In the
    // last case the ray reaches z = 3 and x = 8 together at t = 10, on an edge, and face 5 is
    // expected.
    const Case cases[] = {
        {{10, 0.5f, -10}, {0, 0, 1}, 7, 0, {0, 0, -1}},   // lo.z
        {{10, 10, 1}, {0, -1, 0}, 8.5f, 1, {0, 1, 0}},    // local hi.x
        {{0, 0.5f, 0}, {1, 0, 0}, 8, 2, {-1, 0, 0}},      // local hi.y
        {{10, -10, 0}, {0, 1, 0}, 9.5f, 3, {0, -1, 0}},   // local lo.x
        {{20, 0.5f, 0}, {-1, 0, 0}, 8, 4, {1, 0, 0}},     // local lo.y
        {{10, 0.5f, 10}, {0, 0, -1}, 7, 5, {0, 0, 1}},    // hi.z
        {{10, 0.5f, 10}, {0, 0, -2}, 3.5f, 5, {0, 0, 1}}, // distance in direction lengths
        {{20, 0.5f, 2}, {-1, 0, -0.5f}, 8, 4, {1, 0, 0}}, // slanting in through one face
        {{10, 0.2f, 13}, {-0.2f, 0, -1}, 10, 5, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.face);
        // 100 is the farthest hit accepted; a hit overwrites it with the hit's distance.
        float distance = 100;
        Plane plane;
        ASSERT_TRUE(box.IntersectRay(c.origin, c.direction, distance, plane));
        EXPECT_NEAR(c.distance, distance, 1e-4f);
        ExpectNear(c.outward, Vec3Normalize(PlaneNormal(plane)));
        // The hit point must lie on the returned plane, which checks its offset as well as its
        // normal.
        EXPECT_NEAR(0, PlaneDotCoord(plane, c.origin + c.direction * distance), 1e-3f);
        // Ties the order of planes[] to the face numbers in the cases.
        EXPECT_EQ(PlaneNormal(box.planes[c.face]), PlaneNormal(plane));
    }
}

TEST_F(TurnedBox, MissesLeaveTheDistanceAlone)
{
    struct Case {
        const char* what;
        Vec3 origin, direction;
        float distance;
    };
    // In the last case the x = 12 face is 8 away, beyond the 7.5 limit passed in, so it counts as
    // a miss.
    const Case cases[] = {
        {"pointing away", {20, 0.5f, 0}, {1, 0, 0}, 100},
        {"passing beside", {20, 5, 0}, {-1, 0, 0}, 100},
        {"parallel to the y faces, outside", {10, 5, 0}, {1, 0, 0}, 100},
        {"parallel to the z faces, above", {0, 0.5f, 4}, {1, 0, 0}, 100},
        {"hit farther than asked", {20, 0.5f, 0}, {-1, 0, 0}, 7.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float distance = c.distance;
        // The 9 sentinel shows that a miss writes nothing to the plane.
        Plane plane(9, 9, 9, 9);
        EXPECT_FALSE(box.IntersectRay(c.origin, c.direction, distance, plane));
        EXPECT_EQ(c.distance, distance);
        EXPECT_EQ(9, plane.a);
    }
}

TEST_F(TurnedBox, ARayStartingInsideHitsAtZeroWithoutAPlane)
{
    float distance = 100;
    Plane plane(9, 9, 9, 9);
    // (11, 1, 2) lies inside the box's world span, so the hit is at 0 and the plane stays as
    // passed.
    EXPECT_TRUE(box.IntersectRay({11, 1, 2}, {0, 0, 1}, distance, plane));
    EXPECT_EQ(0, distance);
    EXPECT_EQ(9, plane.a);
}

TEST(CPBBox, ConstructionAndThinBoxes)
{
    // Arguments are centre then half extents: minimum = (1 - 1, 2 - 0, 3 - 2) = (0, 2, 1).
    CPBBox box({1, 2, 3}, {1, 0, 2});
    ExpectNear({0, 2, 1}, box.minimum);
    ExpectNear({2, 2, 5}, box.maximum);
    EXPECT_TRUE(MatrixIsIdentity(box.worldMatrix));
    EXPECT_TRUE(MatrixIsIdentity(box.localMatrix));

    box.Update();
    // Update raises the zero half extent to 0.001, so the flat box still has a face: the ray from
    // y = -3 meets y = 1.999 at 4.999.
    EXPECT_FLOAT_EQ(0.001f, box.halfExtents.y);
    float distance = 100;
    Plane plane;
    EXPECT_TRUE(box.IntersectRay({1, -3, 3}, {0, 1, 0}, distance, plane));
    EXPECT_NEAR(4.999f, distance, 1e-5f);
}

TEST(CPBBox, AMirroredBoxStillFacesOut)
{
    CPBBox box({0, 0, 0}, {1, 1, 1});
    // The x mirror flips handedness; the box spans x 4..6, and the face plane hit from above must
    // still have c > 0.
    box.worldMatrix = MatrixScaling(-1, 1, 1) * MatrixTranslation(5, 0, 0);
    box.Update();
    float distance = 100;
    Plane plane;
    ASSERT_TRUE(box.IntersectRay({5, 0, 10}, {0, 0, -1}, distance, plane));
    EXPECT_FLOAT_EQ(9, distance);
    EXPECT_GT(plane.c, 0);
    distance = 100;
    ASSERT_TRUE(box.IntersectRay({0, 0.5f, 0.5f}, {1, 0, 0}, distance, plane));
    EXPECT_FLOAT_EQ(4, distance);
    distance = 100;
    // (5, 0, 0) is the box's centre, so the ray starts inside.
    EXPECT_TRUE(box.IntersectRay({5, 0, 0}, {1, 0, 0}, distance, plane));
    EXPECT_EQ(0, distance);
}

TEST(RayPlaneDistance, FrontBackAndParallel)
{
    // Normal (0, 0, 2) is not unit length: 2z - 2 = 0 at z = 1.
    const Plane ground(0, 0, 2, -2); // z = 1, facing up
    // From z = 5 straight down the result is 4, measured along the ray, not scaled by the normal's
    // length.
    EXPECT_FLOAT_EQ(4, RayPlaneDistance({0, 0, 5}, {0, 0, -1}, ground));
    // A ray parallel to the plane gives -1.
    EXPECT_FLOAT_EQ(-1, RayPlaneDistance({0, 0, 5}, {1, 0, 0}, ground));
    // From beneath heading up gives -1 though the line would cross at 6; from beneath heading away
    // gives -2.
    EXPECT_FLOAT_EQ(-1, RayPlaneDistance({0, 0, -5}, {0, 0, 1}, ground));
    EXPECT_FLOAT_EQ(-2, RayPlaneDistance({0, 0, -1}, {0, 0, -1}, ground));
}

// Points in the plane spanned by axes u and w, the third coordinate `depth`.
Vec3 OnPlane(int dropped, float u, float w, float depth = 0.25f)
{
    // 0 puts depth in x, 1 in y, any other value in z; u and w fill the other two in order.
    switch (dropped) {
    case 0:
        return {depth, u, w};
    case 1:
        return {u, depth, w};
    default:
        return {u, w, depth};
    }
}

TEST(PointInTriangle, EdgesAndVerticesInEachProjection)
{
    struct Case {
        float u, w;
        bool inside;
        const char* what;
    };
    // Triangle (0, 0), (1, 2), (3, 0).
    const Case cases[] = {
        {1, 1, true, "inside"},
        {1, 0.5f, true, "straight below the apex"},
        {1, 2.5f, false, "straight above the apex"},
        {2, 0.5f, true, "inside, right half"},
        {1, -0.1f, false, "below the base"},
        {-0.5f, 0, false, "left of the base"},
        {3.5f, 0, false, "right of the base"},
        {1.5f, 1.5f, true, "on a slanted edge"},
        {1, 2, true, "the apex"},
        {2.9f, 0.05f, true, "near the right corner"},
    };
    // Points sit at depth 0.25 while the triangle lies at 0, so inside results need
    // PointInTriangle to disregard the offset along the dropped axis.
    for (int dropped = 0; dropped < 3; ++dropped)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", dropping axis " + std::to_string(dropped));
            EXPECT_EQ(c.inside, PointInTriangle(OnPlane(dropped, c.u, c.w), OnPlane(dropped, 0, 0, 0),
                                                OnPlane(dropped, 1, 2, 0), OnPlane(dropped, 3, 0, 0)));
        }
}

TEST(PointInTriangle, TwoTrianglesOfASquareShareTheirDiagonalExactlyOnce)
{
    for (int dropped = 0; dropped < 3; ++dropped) {
        const Vec3 a = OnPlane(dropped, 0, 0, 0), b = OnPlane(dropped, 2, 0, 0), c = OnPlane(dropped, 2, 2, 0),
                   d = OnPlane(dropped, 0, 2, 0);
        // The 7 by 7 grid from 0.25 to 1.75 includes the shared diagonal i == j; each point must
        // fall in exactly one of abc and acd, so the shared edge belongs to one triangle only.
        for (int i = 1; i < 8; ++i)
            for (int j = 1; j < 8; ++j) {
                Vec3 p = OnPlane(dropped, i * 0.25f, j * 0.25f, 0);
                int count = int(PointInTriangle(p, a, b, c)) + int(PointInTriangle(p, a, c, d));
                EXPECT_EQ(1, count) << "at " << i * 0.25f << ", " << j * 0.25f << " dropping " << dropped;
            }
    }
    // A triangle with an edge along w: points on that edge are inside.
    EXPECT_TRUE(PointInTriangle({0, 1, 0}, {0, 0, 0}, {0, 2, 0}, {2, 0, 0}));
    // Just outside the edge along w.
    EXPECT_FALSE(PointInTriangle({-0.1f, 1, 0}, {0, 0, 0}, {0, 2, 0}, {2, 0, 0}));
}

TEST(SafeInverseTrigonometry, ClampsOutOfRangeArguments)
{
    // 1.0000001 is clamped to 1, giving exactly 0; -2 clamps to -1, giving pi.
    EXPECT_EQ(0, SafeAcos(1.0000001));
    EXPECT_DOUBLE_EQ(M_PI, SafeAcos(-2));
    EXPECT_DOUBLE_EQ(M_PI / 3, SafeAcos(0.5));
    EXPECT_DOUBLE_EQ(M_PI / 2, SafeAsin(1.5));
    EXPECT_DOUBLE_EQ(-M_PI / 2, SafeAsin(-1.0000001));
    EXPECT_EQ(Vec2(2, -1), SubtractVec2({3, 1}, {1, 2}));
}

// UpdateCentre derives centre and halfExtents from the corners set here.
CPAABB Box(const Vec3& minimum, const Vec3& maximum)
{
    CPAABB box;
    box.minimum = minimum;
    box.maximum = maximum;
    box.UpdateCentre();
    return box;
}

TEST(CPAABB, EmptyListGivesAnInvertedBoxThatMergeOverwrites)
{
    CPAABB box;
    // An empty list leaves the inverted sentinel (minimum 1e6, maximum -1e6), so the first Merge
    // replaces both corners.
    box.SetFromBoxes({});
    EXPECT_EQ(Vec3(1000000, 1000000, 1000000), box.minimum);
    EXPECT_EQ(Vec3(-1000000, -1000000, -1000000), box.maximum);
    box.Merge(Box({1, 2, 3}, {3, 4, 7}));
    EXPECT_EQ(Vec3(1, 2, 3), box.minimum);
    EXPECT_EQ(Vec3(3, 4, 7), box.maximum);
    // Merge refreshes centre and half extents too: centre (2, 3, 5), half extents (1, 1, 2).
    EXPECT_EQ(Vec3(2, 3, 5), box.centre);
    EXPECT_EQ(Vec3(1, 1, 2), box.halfExtents);
}

TEST(CPAABB, FromBoxesSpansTheirWorldExtents)
{
    std::vector<CPBBox> boxes{CPBBox({0, 0, 0}, {1, 1, 1}), CPBBox({0, 0, 0}, {1, 1, 1})};
    // Turned 45 degrees, a unit half extent box reaches sqrt 2 from its centre in x and y.
    boxes[1].worldMatrix = MatrixRotationZ(kPi / 4) * MatrixTranslation(5, 0, 0);
    for (CPBBox& b : boxes)
        b.Update();
    CPAABB box;
    box.SetFromBoxes(boxes);
    const float r = std::sqrt(2.0f);
    ExpectNear({-1, -r, -1}, box.minimum);
    ExpectNear({5 + r, r, 1}, box.maximum);
    // Centre x = (-1 + 5 + r) / 2 = (4 + r) / 2.
    ExpectNear({(4 + r) / 2, 0, 0}, box.centre);

    CPAABB single;
    single.SetFromBBox(boxes[1]);
    ExpectNear({5, 0, 0}, single.centre);
    // Union lowers minimum x to 0 and keeps y -r and z -1, with centre kept at minimum plus half
    // extents.
    single.Union(Box({0, 0, 0}, {1, 1, 1}));
    ExpectNear({0, -r, -1}, single.minimum);
    ExpectNear(single.minimum + single.halfExtents, single.centre);
}

TEST(CPAABB, PointAndSphereTests)
{
    const CPAABB box = Box({0, 0, 0}, {2, 2, 2});
    // ContainsPoint is strict: points on the faces x = 2 and z = 0 count as outside.
    EXPECT_TRUE(box.ContainsPoint({1, 1, 1}));
    EXPECT_TRUE(box.ContainsPoint({1.999f, 0.001f, 1}));
    EXPECT_FALSE(box.ContainsPoint({2, 1, 1}));
    EXPECT_FALSE(box.ContainsPoint({1, 1, 0}));
    EXPECT_FALSE(box.ContainsPoint({3, 1, 1}));

    EXPECT_TRUE(box.IntersectSphere({1, 1, 1}, 0.1f));
    // The face x = 2 is exactly 3 from (5, 1, 1), and a touching sphere counts.
    EXPECT_TRUE(box.IntersectSphere({5, 1, 1}, 3)); // touching a face
    EXPECT_FALSE(box.IntersectSphere({5, 1, 1}, 2.99f));
    // The nearest point is corner (2, 2, 2), sqrt 3 (about 1.73205) away, between the two radii.
    EXPECT_TRUE(box.IntersectSphere({3, 3, 3}, 1.7321f)); // the corner at sqrt 3
    EXPECT_FALSE(box.IntersectSphere({3, 3, 3}, 1.732f));
}

TEST(CPAABB, BoxesTouchUpToTheirFacesAndADivisorShrinksTheReach)
{
    const CPAABB box = Box({0, 0, 0}, {2, 2, 2});
    EXPECT_TRUE(box.Touches(Box({2, 0, 0}, {4, 2, 2}))); // face to face
    EXPECT_FALSE(box.Touches(Box({2.01f, 0, 0}, {4, 2, 2})));
    EXPECT_TRUE(Box({1, 1, 1}, {3, 3, 3}).Touches(box));
    // Centres 1.5 apart, half extents summing to 2: halved, 1 reaches short.
    EXPECT_TRUE(box.Touches(Box({1.5f, 0, 0}, {3.5f, 2, 2}), 1.25f));
    EXPECT_FALSE(box.Touches(Box({1.5f, 0, 0}, {3.5f, 2, 2}), 2));
    CPAABB moved = box;
    // UpdateCorners rebuilds minimum and maximum as centre minus and plus half extents (1, 1, 1).
    moved.centre = Vec3(5, 5, 5);
    moved.UpdateCorners();
    EXPECT_EQ(moved.minimum, Vec3(4, 4, 4));
    EXPECT_EQ(moved.maximum, Vec3(6, 6, 6));
}

TEST(CPAABB, SegmentTestSeparatesOnFacesAndEdges)
{
    const CPAABB box = Box({-1, -1, -1}, {1, 1, 1});
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* what;
        Vec3 start, direction;
        float length;
        bool hit;
    };
    // The segment runs from start to start + direction * length: stopping short ends at x = -2,
    // ending inside at -0.5. The z edge case's x and y spans each overlap the box, yet its line x
    // - y = -3 passes outside corner (-1, 1), so only an axis across the z edge separates them.
    const Case cases[] = {
        {"through along x", {-5, 0, 0}, {1, 0, 0}, 10, true},
        {"stopping short", {-5, 0, 0}, {1, 0, 0}, 3, false},
        {"ending inside", {-5, 0, 0}, {1, 0, 0}, 4.5f, true},
        {"starting inside", {0.5f, 0.5f, 0}, {0, 0, 1}, 0.1f, true},
        {"parallel to x, beside", {-5, 2, 0}, {1, 0, 0}, 10, false},
        {"parallel to z, beside", {0, 1.5f, -5}, {0, 0, 1}, 10, false},
        {"diagonal through xy", {-3, -3, 0}, {s, s, 0}, 10, true},
        {"diagonal past the z edge", {-3, 0, 0}, {s, s, 0}, 10, false},
        {"diagonal past the x edge", {0, -3, 0}, {0, s, s}, 10, false},
        {"diagonal past the y edge", {-3, 0, 0}, {s, 0, s}, 10, false},
        {"diagonal through yz", {0, -3, -3}, {0, s, s}, 10, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.hit, box.IntersectSegment(c.start, c.direction, c.length)) << c.what;
}

TEST(CPAABB, ExtendByShadowAddsTheShadowOfEveryCorner)
{
    CPAABB box = Box({0, 0, 1}, {1, 1, 2});
    box.ExtendByShadow(); // no level: identity, nothing grows
    EXPECT_EQ(Vec3(0, 0, 1), box.minimum);
    EXPECT_EQ(Vec3(1, 1, 2), box.maximum);

    // The expected box fits corners cast onto z = 0: maximum x grows to 3 and minimum z drops to
    // 0, while the top at z = 2 stays.
    g_shadowMatrix = MatrixShadow({1, 0, -1, 0}, {0, 0, 1, 0});
    box.ExtendByShadow();
    // Restores the global default so later tests are not affected.
    g_shadowMatrix = Matrix4{};
    ExpectNear({0, 0, 0}, box.minimum);
    ExpectNear({3, 1, 2}, box.maximum);
    // ExtendByShadow moves only the corners; the centre keeps its old value until UpdateCentre.
    EXPECT_EQ(Vec3(0.5f, 0.5f, 1.5f), box.centre); // left for UpdateCentre
}

class Frame : public CPCoordFrame {};

TEST(CPCoordFrame, ResetAndRoundTrips)
{
    Frame frame;
    frame.Reset();
    // Reset points X along -x, while Y and Z follow +y and +z.
    EXPECT_EQ(Vec3(-1, 0, 0), frame.GetXAxis());
    EXPECT_EQ(Vec3(0, 1, 0), frame.GetYAxis());
    EXPECT_EQ(Vec3(0, 0, 1), frame.GetZAxis());

    // The first vector comes back normalised as Y and the second as Z, with X rebuilt from them.
    frame.SetZAndYAxes({3, 3, 0}, {0, 0, 1});
    const float s = std::sqrt(0.5f);
    ExpectNear({s, s, 0}, frame.GetYAxis());
    ExpectNear({s, -s, 0}, frame.GetXAxis()); // Y x Z, left-handed
    ExpectNear({0, 0, 1}, frame.GetZAxis());
    frame.SetOrigin(1, 2, 3);

    // Local coordinates are projections of (p - origin) on X, Y and Z: (2, 2, 0) gives 0, 4 * sqrt
    // 0.5 = sqrt 8 and 0.
    ExpectNear({0, std::sqrt(8.0f), 0}, frame.PointToLocal({3, 4, 3}));
    const Vec3 p(-2, 5, 0.5f);
    ExpectNear(p, frame.PointToWorld(frame.PointToLocal(p)));
    ExpectNear(frame.GetYAxis(), frame.PerpendicularInWorld(frame.GetXAxis()));
}

// Each axis setter sets its own axis, returns it, and leaves the others alone.
TEST(CPCoordFrame, AxisSettersSetAndReturnTheirAxis)
{
    using Setter = Vec3 (CPCoordFrame::*)(float, float, float);
    using Getter = Vec3 (CPCoordFrame::*)();
    const struct {
        const char* name;
        Setter set;
        Getter get;
    } cases[] = {
        {"X", &CPCoordFrame::SetXAxis, &CPCoordFrame::GetXAxis},
        {"Y", &CPCoordFrame::SetYAxis, &CPCoordFrame::GetYAxis},
        {"Z", &CPCoordFrame::SetZAxis, &CPCoordFrame::GetZAxis},
        {"origin", &CPCoordFrame::SetOrigin, &CPCoordFrame::GetOrigin},
    };
    // Every getter, so each setter can be checked for leaving the other three as Reset left them.
    const Getter all[] = {&CPCoordFrame::GetXAxis, &CPCoordFrame::GetYAxis, &CPCoordFrame::GetZAxis,
                          &CPCoordFrame::GetOrigin};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame frame;
        frame.Reset();
        // A second reset frame serves as the unchanged reference.
        Frame before;
        before.Reset();
        // Not a unit vector: the setters take it as it is.
        EXPECT_EQ(Vec3(2, -3, 0.5f), (frame.*c.set)(2, -3, 0.5f));
        EXPECT_EQ(Vec3(2, -3, 0.5f), (frame.*c.get)());
        for (Getter get : all)
            if (get != c.get) {
                EXPECT_EQ((before.*get)(), (frame.*get)());
            }
    }
    // The frame reads directions through the axes set.
    Frame frame;
    frame.Reset();
    frame.SetXAxis(0, 0, 1);
    frame.SetZAxis(1, 0, 0);
    // VectorToLocal takes dot products with each axis and ignores the origin: X = (0, 0, 1) picks
    // 3, Y picks 2, Z = (1, 0, 0) picks 1.
    ExpectNear({3, 2, 1}, frame.VectorToLocal({1, 2, 3}));
}

} // namespace
