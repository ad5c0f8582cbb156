#pragma once

#include <cstddef>

// The engine's vector and matrix types. Conventions: row vectors (v * M),
// left-handed coordinates, matrices composed left to right as v * A * B.
// Plain data, laid out as the binary files store them.

struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
    Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
    Vec4() = default;
    constexpr Vec4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// Rotation quaternion (x, y, z, w), w the scalar part.
struct Quaternion {
    float x = 0, y = 0, z = 0, w = 1;
    Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// Plane a*x + b*y + c*z + d = 0.
struct Plane {
    float a = 0, b = 0, c = 0, d = 0;
    Plane() = default;
    constexpr Plane(float a_, float b_, float c_, float d_) : a(a_), b(b_), c(c_), d(d_) {}
};

// Colour with float channels, as lights and materials take it.
struct ColorValue {
    float r = 0, g = 0, b = 0, a = 0;
    ColorValue() = default;
    constexpr ColorValue(float r_, float g_, float b_, float a_) : r(r_), g(g_), b(b_), a(a_) {}
};

// 4x4 matrix, m[row][column]; the fourth row holds the translation.
struct Matrix4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    float& operator()(int row, int column) { return m[row][column]; }
    float operator()(int row, int column) const { return m[row][column]; }
};

// ---------------------------------------------------------------------------
// Component-wise arithmetic.

constexpr Vec2 operator+(Vec2 a, Vec2 b)
{
    return {a.x + b.x, a.y + b.y};
}
constexpr Vec2 operator-(Vec2 a, Vec2 b)
{
    return {a.x - b.x, a.y - b.y};
}
constexpr Vec2 operator-(Vec2 a)
{
    return {-a.x, -a.y};
}
constexpr Vec2 operator*(Vec2 a, float s)
{
    return {a.x * s, a.y * s};
}
constexpr Vec2 operator*(float s, Vec2 a)
{
    return a * s;
}
constexpr Vec2 operator/(Vec2 a, float s)
{
    return {a.x / s, a.y / s};
}
constexpr bool operator==(Vec2 a, Vec2 b)
{
    return a.x == b.x && a.y == b.y;
}
constexpr bool operator!=(Vec2 a, Vec2 b)
{
    return !(a == b);
}
inline Vec2& operator+=(Vec2& a, Vec2 b)
{
    return a = a + b;
}
inline Vec2& operator-=(Vec2& a, Vec2 b)
{
    return a = a - b;
}
inline Vec2& operator*=(Vec2& a, float s)
{
    return a = a * s;
}

constexpr Vec3 operator+(const Vec3& a, const Vec3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vec3 operator-(const Vec3& a, const Vec3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vec3 operator-(const Vec3& a)
{
    return {-a.x, -a.y, -a.z};
}
constexpr Vec3 operator*(const Vec3& a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
constexpr Vec3 operator*(float s, const Vec3& a)
{
    return a * s;
}
constexpr Vec3 operator/(const Vec3& a, float s)
{
    return {a.x / s, a.y / s, a.z / s};
}
constexpr bool operator==(const Vec3& a, const Vec3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
constexpr bool operator!=(const Vec3& a, const Vec3& b)
{
    return !(a == b);
}
inline Vec3& operator+=(Vec3& a, const Vec3& b)
{
    return a = a + b;
}
inline Vec3& operator-=(Vec3& a, const Vec3& b)
{
    return a = a - b;
}
inline Vec3& operator*=(Vec3& a, float s)
{
    return a = a * s;
}
inline Vec3& operator/=(Vec3& a, float s)
{
    return a = a / s;
}

constexpr Vec4 operator+(const Vec4& a, const Vec4& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vec4 operator-(const Vec4& a, const Vec4& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Vec4 operator*(const Vec4& a, float s)
{
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
constexpr bool operator==(const Vec4& a, const Vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool operator==(const Matrix4& a, const Matrix4& b);
inline bool operator!=(const Matrix4& a, const Matrix4& b)
{
    return !(a == b);
}
// a * b: transform by a, then by b.
Matrix4 operator*(const Matrix4& a, const Matrix4& b);
inline Matrix4& operator*=(Matrix4& a, const Matrix4& b)
{
    return a = a * b;
}

// ---------------------------------------------------------------------------
// Vectors.

constexpr float Vec2Dot(Vec2 a, Vec2 b)
{
    return a.x * b.x + a.y * b.y;
}
// z of the 3D cross product of (a, 0) and (b, 0).
constexpr float Vec2Ccw(Vec2 a, Vec2 b)
{
    return a.x * b.y - a.y * b.x;
}
float Vec2Length(Vec2 v);
// A zero vector stays zero.
Vec2 Vec2Normalize(Vec2 v);
// (x, y, 0, 1) * m, divided by w.
Vec2 Vec2TransformCoord(Vec2 v, const Matrix4& m);

constexpr float Vec3Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
constexpr Vec3 Vec3Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr float Vec3LengthSq(const Vec3& v)
{
    return Vec3Dot(v, v);
}
float Vec3Length(const Vec3& v);
// A zero vector stays zero.
Vec3 Vec3Normalize(const Vec3& v);
constexpr Vec3 Vec3Lerp(const Vec3& a, const Vec3& b, float t)
{
    return a + (b - a) * t;
}
Vec3 Vec3Minimize(const Vec3& a, const Vec3& b);
Vec3 Vec3Maximize(const Vec3& a, const Vec3& b);
// (x, y, z, 1) * m, not divided.
Vec4 Vec3Transform(const Vec3& v, const Matrix4& m);
// (x, y, z, 1) * m, divided by w: a point.
Vec3 Vec3TransformCoord(const Vec3& v, const Matrix4& m);
// (x, y, z, 0) * m: a direction; the translation does not apply.
Vec3 Vec3TransformNormal(const Vec3& v, const Matrix4& m);

constexpr float Vec4Dot(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
float Vec4Length(const Vec4& v);
Vec4 Vec4Transform(const Vec4& v, const Matrix4& m);

// Array forms over records `stride` bytes apart (a vector inside a vertex,
// say); in place when out and in are the same.
void Vec2TransformCoordArray(void* out, std::size_t outStride, const void* in, std::size_t inStride, const Matrix4& m,
                             std::size_t count);
void Vec3TransformCoordArray(void* out, std::size_t outStride, const void* in, std::size_t inStride, const Matrix4& m,
                             std::size_t count);
void Vec3TransformNormalArray(void* out, std::size_t outStride, const void* in, std::size_t inStride, const Matrix4& m,
                              std::size_t count);

// ---------------------------------------------------------------------------
// Matrices.

inline Matrix4 MatrixIdentity()
{
    return Matrix4{};
}
bool MatrixIsIdentity(const Matrix4& m);
// a * b: transform by a, then by b.
Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b);
Matrix4 MatrixTranspose(const Matrix4& m);
float MatrixDeterminant(const Matrix4& m);
// False, with `out` untouched, when m has no inverse. Computed in double.
bool MatrixInverse(Matrix4& out, const Matrix4& m, float* determinant = nullptr);

Matrix4 MatrixTranslation(float x, float y, float z);
inline Matrix4 MatrixTranslation(const Vec3& v)
{
    return MatrixTranslation(v.x, v.y, v.z);
}
Matrix4 MatrixScaling(float x, float y, float z);
// Rotations by `angle` radians; a positive angle turns y towards z about x,
// z towards x about y, and x towards y about z.
Matrix4 MatrixRotationX(float angle);
Matrix4 MatrixRotationY(float angle);
Matrix4 MatrixRotationZ(float angle);
// The axis need not be unit length; a zero axis gives the identity.
Matrix4 MatrixRotationAxis(const Vec3& axis, float angle);
Matrix4 MatrixRotationQuaternion(const Quaternion& q);
// Roll about z, then pitch about x, then yaw about y.
Matrix4 MatrixRotationYawPitchRoll(float yaw, float pitch, float roll);

// View matrix: the eye goes to the origin and looks along +z, up along +y.
Matrix4 MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up);
// Projection to depth 0 (near) .. 1 (far); fovY vertical, aspect = width / height.
Matrix4 MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar);
Matrix4 MatrixOrthoLH(float width, float height, float zNear, float zFar);
Matrix4 MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar);
// Flattens geometry onto `plane` along the light: a direction when light.w
// is 0, a point when 1.
Matrix4 MatrixShadow(const Vec4& light, const Plane& plane);

// ---------------------------------------------------------------------------
// Quaternions.

inline Quaternion QuaternionIdentity()
{
    return Quaternion{};
}
float QuaternionLength(const Quaternion& q);
constexpr float QuaternionDot(const Quaternion& a, const Quaternion& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}
Quaternion QuaternionNormalize(const Quaternion& q);
constexpr Quaternion QuaternionConjugate(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, q.w};
}
// Conjugate over the squared length; a zero quaternion stays zero.
Quaternion QuaternionInverse(const Quaternion& q);
// The rotation a, then b: MatrixRotationQuaternion(QuaternionMultiply(a, b))
// equals MatrixRotationQuaternion(a) * MatrixRotationQuaternion(b).
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);
// The axis need not be unit length.
Quaternion QuaternionRotationAxis(const Vec3& axis, float angle);
// The rotation part of m (assumed orthonormal).
Quaternion QuaternionRotationMatrix(const Matrix4& m);
Quaternion QuaternionRotationYawPitchRoll(float yaw, float pitch, float roll);
// Spherical interpolation along the shorter arc.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);
// v turned by the unit quaternion q.
Vec3 Vec3Rotate(const Vec3& v, const Quaternion& q);

// ---------------------------------------------------------------------------
// Planes.

// Normal (b - a) x (c - a), not normalised; d = -(normal . a).
Plane PlaneFromPoints(const Vec3& a, const Vec3& b, const Vec3& c);
Plane PlaneFromPointNormal(const Vec3& point, const Vec3& normal);
// a x + b y + c z + d: signed distance times the normal's length.
constexpr float PlaneDotCoord(const Plane& p, const Vec3& v)
{
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}
constexpr float PlaneDotNormal(const Plane& p, const Vec3& v)
{
    return p.a * v.x + p.b * v.y + p.c * v.z;
}
constexpr Vec3 PlaneNormal(const Plane& p)
{
    return {p.a, p.b, p.c};
}
// Scaled so the normal is unit length; a zero normal stays as it is.
Plane PlaneNormalize(const Plane& p);
