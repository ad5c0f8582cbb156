#pragma once

#include "Platform/Math.h"

#include <vector>

// Distance along the ray to the plane, or -1 when the ray runs along the
// plane or leaves it from its back. Negative when the plane lies behind.
float RayPlaneDistance(const Vec3& origin, const Vec3& direction, const Plane& plane);

// Whether p, a point on the triangle's plane, lies in the triangle. A point
// on an edge shared by two triangles belongs to exactly one of them.
bool PointInTriangle(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c);

// Inverse cosine and sine with the argument clamped to [-1, 1] first, so that
// a dot product a rounding step above 1 still gives an angle.
double SafeAcos(double x);
double SafeAsin(double x);
// The same in float, as the vehicle models compute their angles.
float ClampedAcos(float x);

// The unit vector along v, or zero for a vector too short to have a
// direction (squared length under 1e-6).
Vec3 NormalisedOrZero(const Vec3& v);

// Row 0, 1 or 2 of a transform is an axis of the frame it holds; row 3 its
// position.
Vec3 MatrixRow(const Matrix4& m, int row);

inline Vec2 SubtractVec2(Vec2 a, Vec2 b)
{
    return a - b;
}

// The level's planar-shadow matrix; identity until a level builds its own.
extern Matrix4 g_shadowMatrix;

// Oriented box. The owner sets the world matrix (local x owner's world)
// and calls Update before testing rays against it.
class CPBBox {
public:
    CPBBox(const Vec3& centre, const Vec3& halfExtents);
    virtual ~CPBBox() = default;

    void Update();
    // `distance` comes in as the farthest distance of interest and goes out
    // as the nearest hit; 0 when the origin is inside (the plane untouched).
    bool IntersectRay(const Vec3& origin, const Vec3& direction, float& distance, Plane& plane) const;

    Vec3 centre;
    Vec3 halfExtents;
    Matrix4 spareMatrix;
    Vec3 corners[8];
    // World-space faces, normals out of the box and not normalised, in the
    // order lo.z, hi.x, hi.y, lo.x, lo.y, hi.z.
    Plane planes[6];
    Vec3 minimum;
    Vec3 maximum;
    Matrix4 worldMatrix;
    Matrix4 localMatrix;
};

// Axis-aligned box.
struct CPAABB {
    Vec3 minimum;
    Vec3 maximum;
    Vec3 halfExtents;
    Vec3 centre;

    // An empty list gives an inverted box that any Merge overwrites.
    void SetFromBoxes(const std::vector<CPBBox>& boxes);
    void Merge(const CPAABB& other);
    void UpdateCentre();
    // The corners from the centre and half extents.
    void UpdateCorners();
    void SetFromBBox(const CPBBox& box);
    void Union(const CPAABB& other);
    // Grows the box by its shadow under g_shadowMatrix; centre and half
    // extents are left for the caller's UpdateCentre.
    void ExtendByShadow();
    bool IntersectSegment(const Vec3& start, const Vec3& direction, float length) const;
    // Strictly inside: a point on a face is outside.
    bool ContainsPoint(const Vec3& p) const;
    bool IntersectSphere(const Vec3& centre, float radius) const;
    // Whether the boxes meet once the sums of their half extents are divided
    // by `divisor`; faces that touch count.
    bool Touches(const CPAABB& other, float divisor = 1) const;

private:
    void Include(const Vec3& low, const Vec3& high);
};

// A left-handed frame: X, Y, Z axes and an origin.
class CPCoordFrame {
public:
    virtual ~CPCoordFrame() = default;

    virtual Vec3 GetXAxis();
    virtual Vec3 SetXAxis(float x, float y, float z);
    virtual Vec3 GetZAxis();
    virtual Vec3 SetZAxis(float x, float y, float z);
    virtual Vec3 GetYAxis();
    virtual Vec3 SetYAxis(float x, float y, float z);
    virtual Vec3 GetOrigin();
    virtual Vec3 SetOrigin(float x, float y, float z);
    virtual bool IsLeftHanded();
    virtual void Reset();
    virtual Vec3 VectorToLocal(Vec3 v);
    virtual Vec3 PointToLocal(Vec3 p);
    virtual Vec3 PointToWorld(Vec3 p);
    virtual Vec3 VectorToWorld(Vec3 v);
    virtual void RebuildXAxis();
    virtual void SetYAxisRebuild(Vec3 v);
    virtual void SetZAndYAxes(Vec3 yDirection, Vec3 zAxis);
    virtual void SetYAxisNormalized(Vec3 v);
    virtual Vec3 Perpendicular(Vec3 v);
    virtual Vec3 PerpendicularInWorld(Vec3 v);

private:
    Vec3 m_xAxis;
    Vec3 m_zAxis;
    Vec3 m_yAxis;
    Vec3 m_origin;
};
