/*
 * Geometry for oriented and axis-aligned boxes, rays, triangles and coordinate frames.
 * CPBBox::Update turns the box's centre, half extents and worldMatrix into world corners, outward
 * face planes and a world min/max. IntersectRay reads only those corners and planes, so Update
 * must run after any change to the box. CPAABB holds two views of one box: a min/max pair and a
 * centre/half-extents pair. Some methods refresh only one of them, and each test reads one pair.
 * CPCoordFrame maps vectors between world space and its axes and origin.
 */
#include "Core/Geometry.h"

#include <algorithm>
#include <cmath>

Matrix4 g_shadowMatrix;

namespace {

// Corner indices of each face: the plane's three points (normal (r - p) x
// (q - p), out of the box) and the face's two triangles.
struct Face {
    int p, q, r;
    int triangles[2][3];
};

// Corners 0 to 3 lie on lo.z, starting at (lo.x, lo.y) and going to hi.x and then hi.y. Corners 4
// to 7 repeat that pattern on hi.z, matching the local array in Update. The face order here is the
// order of CPBBox::planes.
constexpr Face kFaces[6] = {
    {0, 1, 2, {{0, 1, 2}, {0, 2, 3}}}, // lo.z
    {1, 5, 6, {{1, 5, 6}, {1, 2, 6}}}, // hi.x
    {2, 6, 7, {{2, 6, 7}, {2, 7, 3}}}, // hi.y
    {3, 7, 4, {{3, 4, 7}, {3, 4, 0}}}, // lo.x
    {0, 4, 5, {{0, 4, 5}, {0, 5, 1}}}, // lo.y
    {5, 4, 7, {{4, 5, 6}, {4, 6, 7}}}, // hi.z
};

double Component(const Vec3& v, int axis)
{
    return axis == 0 ? v.x : axis == 1 ? v.y : v.z;
}

// Determinant of the upper-left 3x3 block; it is negative when the transform mirrors.
double Determinant3(const Matrix4& m)
{
    double a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    double d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    double g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

} // namespace

float RayPlaneDistance(const Vec3& origin, const Vec3& direction, const Plane& plane)
{
    // The normal's component along the ray. Only a ray heading into the plane's front face gives a
    // negative value. The result is in units of the direction's length. Example: plane (0, 0, 1,
    // 0), origin (0, 0, 5) and direction (0, 0, -1) give t = -1, side = 5 and a distance of 5.
    double t = double(plane.a) * direction.x + double(plane.b) * direction.y + double(plane.c) * direction.z;
    if (t >= 0)
        return -1;
    double side = double(plane.a) * origin.x + double(plane.b) * origin.y + double(plane.c) * origin.z + plane.d;
    return float(-side / t);
}

bool PointInTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    // The test runs in 2D, on the coordinate plane that faces the triangle most squarely: the axis
    // with the largest normal component is dropped. On ties, z is dropped first, then y.
    Vec3 n = Vec3Cross(a - b, c - b);
    float nx = std::fabs(n.x), ny = std::fabs(n.y), nz = std::fabs(n.z);
    int uAxis, wAxis;
    if (nz >= nx && nz >= ny) {
        uAxis = 0;
        wAxis = 1;
    } else if (ny >= nz && ny >= nx) {
        uAxis = 0;
        wAxis = 2;
    } else {
        uAxis = 1;
        wAxis = 2;
    }
    const double pu = Component(p, uAxis), pw = Component(p, wAxis);
    const Vec3* edges[3][2] = {{&a, &b}, {&b, &c}, {&c, &a}};
    int count = 0;
    for (const auto& edge : edges) {
        double u0 = Component(*edge[0], uAxis), w0 = Component(*edge[0], wAxis);
        double u1 = Component(*edge[1], uAxis), w1 = Component(*edge[1], wAxis);
        // Half-open ranges: where two edges meet at a vertex only one holds
        // the vertex's u, and an edge along w holds none.
        if (u0 == u1 || pu < std::min(u0, u1) || pu >= std::max(u0, u1))
            continue;
        // The edge's w at u = pu, by linear interpolation between its ends.
        double edgeW = w0 + (pu - u0) * (w1 - w0) / (u1 - u0);
        if (pw <= edgeW)
            ++count;
    }
    // Counts the edges above p along +w. A triangle is convex, so a point inside has exactly one
    // such edge, and a point outside has none or two. Example: triangle (0,0,0), (1,0,0), (0,1,0)
    // with p = (0.2, 0.2, 0). Edge a-b lies below p at w = 0. Edge b-c lies above at w = 0.8. Edge
    // c-a runs along w and is skipped. The count is 1, so p is inside.
    return count == 1;
}

double SafeAcos(double x)
{
    return std::acos(std::clamp(x, -1.0, 1.0));
}

float ClampedAcos(float x)
{
    return std::acos(std::min(1.0f, std::max(-1.0f, x)));
}

Vec3 NormalisedOrZero(const Vec3& v)
{
    const float square = Vec3LengthSq(v);
    // The threshold applies to the squared length, so any vector shorter than 0.001 counts as
    // zero. Example: (0.0005, 0, 0) has a squared length of 2.5e-7.
    if (std::fabs(square) < 0.000001f)
        return Vec3();
    const float length = std::sqrt(square);
    return length > 0 ? v / length : Vec3();
}

Vec3 MatrixRow(const Matrix4& m, int row)
{
    return Vec3(m.m[row][0], m.m[row][1], m.m[row][2]);
}

double SafeAsin(double x)
{
    return std::asin(std::clamp(x, -1.0, 1.0));
}

// --- CPBBox ----------------------------------------------------------------

CPBBox::CPBBox(const Vec3& centre_, const Vec3& halfExtents_)
    : centre(centre_), halfExtents(halfExtents_), minimum(centre_ - halfExtents_), maximum(centre_ + halfExtents_)
{
    // With zero planes, RayPlaneDistance returns -1 for every face, so a ray tested before Update
    // meets no face.
    for (Plane& plane : planes)
        plane = Plane(0, 0, 0, 0);
}

void CPBBox::Update()
{
    constexpr float kThinnest = 0.001f;
    // Each half extent becomes at least 0.001 and stays that way, so a flat box still has faces
    // with non-zero normals. Example: a half extent y of 0 becomes 0.001.
    halfExtents.x = std::max(halfExtents.x, kThinnest);
    halfExtents.y = std::max(halfExtents.y, kThinnest);
    halfExtents.z = std::max(halfExtents.z, kThinnest);

    const Vec3 lo = centre - halfExtents, hi = centre + halfExtents;
    const Vec3 local[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                           {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    for (int i = 0; i < 8; ++i)
        corners[i] = Vec3TransformCoord(local[i], worldMatrix);

    // A mirroring world matrix turns the corner order inside out; turn the
    // planes back so that they still face out of the box.
    const float side = Determinant3(worldMatrix) < 0 ? -1.0f : 1.0f;
    for (int f = 0; f < 6; ++f) {
        const Face& face = kFaces[f];
        const Vec3& p = corners[face.p];
        // Applies the (r - p) x (q - p) rule from kFaces, with side flipping the normal for a
        // mirroring matrix.
        Vec3 normal = Vec3Cross(corners[face.r] - p, corners[face.q] - p) * side;
        planes[f] = PlaneFromPointNormal(p, normal);
    }

    // The world axis-aligned bounds of the rotated box, taken from its eight corners.
    minimum = maximum = corners[0];
    for (const Vec3& corner : corners) {
        minimum = Vec3Minimize(minimum, corner);
        maximum = Vec3Maximize(maximum, corner);
    }
}

bool CPBBox::IntersectRay(const Vec3& origin, const Vec3& direction, float& distance, Plane& plane) const
{
    // The origin is inside only when it lies strictly behind all six planes; a point on a face
    // does not count.
    bool inside = true;
    for (const Plane& face : planes)
        if (!(PlaneDotCoord(face, origin) < 0)) {
            inside = false;
            break;
        }
    if (inside) {
        distance = 0;
        return true;
    }

    bool hit = false;
    for (int f = 0; f < 6; ++f) {
        float t = RayPlaneDistance(origin, direction, planes[f]);
        // Skips a face behind the origin (which includes the -1 from RayPlaneDistance) or one no
        // nearer than the best hit so far. Because each hit lowers distance, the last hit kept is
        // the nearest.
        if (!(t < distance) || t < 0)
            continue;
        Vec3 point = origin + direction * t;
        bool onFace = false;
        // The hit point lies on the face's plane, so the test only asks whether it falls inside
        // one of the face's two triangles.
        for (const auto& triangle : kFaces[f].triangles)
            onFace = onFace || PointInTriangle(point, corners[triangle[0]], corners[triangle[1]], corners[triangle[2]]);
        if (onFace) {
            distance = t;
            plane = planes[f];
            hit = true;
        }
    }
    return hit;
}

// --- CPAABB ----------------------------------------------------------------

void CPAABB::Include(const Vec3& low, const Vec3& high)
{
    // Grows only the min/max pair; the centre and half extents are left as they were.
    minimum = Vec3Minimize(minimum, low);
    maximum = Vec3Maximize(maximum, high);
}

void CPAABB::SetFromBoxes(const std::vector<CPBBox>& boxes)
{
    constexpr float kFar = 1000000;
    minimum = Vec3(kFar, kFar, kFar);
    maximum = Vec3(-kFar, -kFar, -kFar);
    // With no boxes, UpdateCentre is skipped, so the centre and half extents keep their earlier
    // values.
    if (boxes.empty())
        return;
    for (const CPBBox& box : boxes)
        Include(box.minimum, box.maximum);
    UpdateCentre();
}

void CPAABB::Merge(const CPAABB& other)
{
    Include(other.minimum, other.maximum);
    UpdateCentre();
}

void CPAABB::UpdateCentre()
{
    // Example: minimum (0, 0, 0) and maximum (2, 4, 6) give centre (1, 2, 3) and half extents (1,
    // 2, 3).
    centre = (minimum + maximum) * 0.5f;
    halfExtents = (maximum - minimum) * 0.5f;
}

void CPAABB::UpdateCorners()
{
    minimum = centre - halfExtents;
    maximum = centre + halfExtents;
}

void CPAABB::SetFromBBox(const CPBBox& box)
{
    // Takes the world bounds that CPBBox::Update computed.
    minimum = box.minimum;
    maximum = box.maximum;
    halfExtents = (maximum - minimum) * 0.5f;
    centre = minimum + halfExtents;
}

void CPAABB::Union(const CPAABB& other)
{
    Include(other.minimum, other.maximum);
    halfExtents = (maximum - minimum) * 0.5f;
    centre = minimum + halfExtents;
}

void CPAABB::ExtendByShadow()
{
    const Vec3 lo = minimum, hi = maximum;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick hi or lo on x, y and z; for example, i = 5 gives (hi.x, lo.y,
        // hi.z). The corners come from lo and hi, copied before the loop, so the box grown by
        // Include never feeds back into them.
        Vec3 corner((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
        Vec3 shadow = Vec3TransformCoord(corner, g_shadowMatrix);
        Include(shadow, shadow);
    }
}

bool CPAABB::IntersectSegment(const Vec3& start, const Vec3& direction, float length) const
{
    // A separating-axis test between the box and the segment from start to start + direction *
    // length, using the segment's midpoint m and half length h. The first three tests use the box
    // axes, and the last three use the direction crossed with each axis. These tests read the
    // centre and half extents, so that pair must be current.
    const double h = length / 2.0;
    const double dx = direction.x, dy = direction.y, dz = direction.z;
    const double mx = start.x + h * dx - centre.x;
    const double my = start.y + h * dy - centre.y;
    const double mz = start.z + h * dz - centre.z;
    const double ex = halfExtents.x, ey = halfExtents.y, ez = halfExtents.z;
    const double ax = std::fabs(dx), ay = std::fabs(dy), az = std::fabs(dz);
    if (std::fabs(mx) > ex + h * ax || std::fabs(my) > ey + h * ay || std::fabs(mz) > ez + h * az)
        return false;
    if (std::fabs(my * dz - mz * dy) > ey * az + ez * ay)
        return false;
    if (std::fabs(mz * dx - mx * dz) > ex * az + ez * ax)
        return false;
    if (std::fabs(mx * dy - my * dx) > ex * ay + ey * ax)
        return false;
    return true;
}

bool CPAABB::ContainsPoint(const Vec3& p) const
{
    // Reads the centre and half extents, whereas IntersectSphere reads the min/max pair.
    return std::fabs(centre.x - p.x) < halfExtents.x && std::fabs(centre.y - p.y) < halfExtents.y &&
           std::fabs(centre.z - p.z) < halfExtents.z;
}

bool CPAABB::Touches(const CPAABB& other, float divisor) const
{
    const Vec3 gap = other.centre - centre;
    // Example: centres 3 apart on x with half extents 1 and 2 give a reach of 3, so the boxes
    // touch. With a divisor of 2 the reach is 1.5, so they do not.
    const Vec3 reach = (halfExtents + other.halfExtents) / divisor;
    return std::fabs(gap.x) <= reach.x && std::fabs(gap.y) <= reach.y && std::fabs(gap.z) <= reach.z;
}

bool CPAABB::IntersectSphere(const Vec3& c, float radius) const
{
    // The squared distance from the sphere's centre to the nearest point of the box. Example: box
    // [0,1]^3 with c = (2, 0.5, 0.5) gives 1, so a radius of 1 reaches it.
    double squared = 0;
    const double p[3] = {c.x, c.y, c.z};
    const double lo[3] = {minimum.x, minimum.y, minimum.z};
    const double hi[3] = {maximum.x, maximum.y, maximum.z};
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < lo[axis])
            squared += (lo[axis] - p[axis]) * (lo[axis] - p[axis]);
        else if (p[axis] > hi[axis])
            squared += (p[axis] - hi[axis]) * (p[axis] - hi[axis]);
    }
    return squared <= double(radius) * radius;
}

// --- CPCoordFrame ----------------------------------------------------------

Vec3 CPCoordFrame::GetXAxis()
{
    return m_xAxis;
}

Vec3 CPCoordFrame::SetXAxis(float x, float y, float z)
{
    return m_xAxis = Vec3(x, y, z);
}

Vec3 CPCoordFrame::GetZAxis()
{
    return m_zAxis;
}

Vec3 CPCoordFrame::SetZAxis(float x, float y, float z)
{
    return m_zAxis = Vec3(x, y, z);
}

Vec3 CPCoordFrame::GetYAxis()
{
    return m_yAxis;
}

Vec3 CPCoordFrame::SetYAxis(float x, float y, float z)
{
    return m_yAxis = Vec3(x, y, z);
}

Vec3 CPCoordFrame::GetOrigin()
{
    return m_origin;
}

Vec3 CPCoordFrame::SetOrigin(float x, float y, float z)
{
    return m_origin = Vec3(x, y, z);
}

bool CPCoordFrame::IsLeftHanded()
{
    // The handedness branches below always take their first form unless a subclass overrides this.
    return true;
}

void CPCoordFrame::Reset()
{
    m_yAxis = Vec3(0, 1, 0);
    // Perpendicular turns (0, 1, 0) into (-1, 0, 0), so the reset x axis points along world -x.
    m_xAxis = Perpendicular(m_yAxis);
    m_zAxis = Vec3(0, 0, 1);
    m_origin = Vec3(0, 0, 0);
}

Vec3 CPCoordFrame::VectorToLocal(Vec3 v)
{
    // Projects onto each axis; this undoes VectorToWorld only while the axes are orthonormal.
    return {Vec3Dot(m_xAxis, v), Vec3Dot(m_yAxis, v), Vec3Dot(m_zAxis, v)};
}

Vec3 CPCoordFrame::PointToLocal(Vec3 p)
{
    return VectorToLocal(p - m_origin);
}

Vec3 CPCoordFrame::PointToWorld(Vec3 p)
{
    return VectorToWorld(p) + m_origin;
}

Vec3 CPCoordFrame::VectorToWorld(Vec3 v)
{
    return m_xAxis * v.x + m_yAxis * v.y + m_zAxis * v.z;
}

void CPCoordFrame::RebuildXAxis()
{
    Vec3 x = IsLeftHanded() ? Vec3Cross(m_yAxis, m_zAxis) : Vec3Cross(m_zAxis, m_yAxis);
    m_xAxis = Vec3Normalize(x);
}

void CPCoordFrame::SetYAxisRebuild(Vec3 v)
{
    m_yAxis = v;
    RebuildXAxis();
    // z is rebuilt from the new x and y, so the three axes end up mutually perpendicular. When v
    // has unit length, as SetYAxisNormalized ensures, z has unit length too.
    m_zAxis = IsLeftHanded() ? Vec3Cross(m_xAxis, m_yAxis) : Vec3Cross(m_yAxis, m_xAxis);
}

void CPCoordFrame::SetZAndYAxes(Vec3 yDirection, Vec3 zAxis)
{
    // z must be set first because RebuildXAxis reads it. It then serves only as a reference and is
    // replaced by the rebuilt z.
    m_zAxis = zAxis;
    SetYAxisNormalized(yDirection);
}

void CPCoordFrame::SetYAxisNormalized(Vec3 v)
{
    SetYAxisRebuild(Vec3Normalize(v));
}

Vec3 CPCoordFrame::Perpendicular(Vec3 v)
{
    // The left-handed form turns the vector a quarter turn about z and keeps its z component; for
    // example, (1, 0, 0) becomes (0, 1, 0).
    return IsLeftHanded() ? Vec3(-v.y, v.x, v.z) : Vec3(v.y, v.x, v.z);
}

Vec3 CPCoordFrame::PerpendicularInWorld(Vec3 v)
{
    // The same quarter turn, taken about the frame's own z axis.
    return VectorToWorld(Perpendicular(VectorToLocal(v)));
}
