/*
 * Supplies vector, matrix, quaternion and plane math for row vectors: a point is multiplied on the
 * left of a 4x4 matrix, so translation sits in row 3 and a product a * b applies a first.
 * Products, determinants and trigonometry are computed in double and rounded to float once at the
 * end. The helpers in the anonymous namespace do the row transform, the cofactor expansion used by
 * both the determinant and the inverse, and the strided loads and stores used by the array
 * transforms. Builders start from a default Matrix4 and set only the entries they change.
 */
#include "Platform/Math.h"

#include <cmath>
#include <cstring>

namespace {

using Matrix4d = double[4][4];

// Widens every entry once so that cofactors and the determinant are computed in double throughout.
void ToDouble(const Matrix4& m, Matrix4d out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = m.m[r][c];
}

// Sums of products accumulate in double so that chains of transforms keep
// the precision the worked values in the data need.
Vec4 TransformRow(double x, double y, double z, double w, const Matrix4& m)
{
    double r[4];
    // Column c of the result is the dot product of the row vector with column c, so row 3 of m is
    // added w times.
    for (int c = 0; c < 4; ++c)
        r[c] = x * m.m[0][c] + y * m.m[1][c] + z * m.m[2][c] + w * m.m[3][c];
    return {float(r[0]), float(r[1]), float(r[2]), float(r[3])};
}

double Det3(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
    // The rule of Sarrus for a 3x3 given row by row.
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The cofactor of element (row, col) of a 4x4 matrix.
double Cofactor(const Matrix4d a, int row, int col)
{
    double minor[9];
    int k = 0;
    for (int r = 0; r < 4; ++r) {
        if (r == row)
            continue;
        for (int c = 0; c < 4; ++c) {
            if (c == col)
                continue;
            // Copies the eight-plus-one entries outside the given row and column in row-major
            // order, the order Det3 takes them.
            minor[k++] = a[r][c];
        }
    }
    double det = Det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
    // The sign follows the checkerboard: (0, 0) keeps the minor's determinant, (0, 1) negates it.
    return ((row + col) % 2 == 0) ? det : -det;
}

double Determinant(const Matrix4d a)
{
    double det = 0;
    // Laplace expansion along row 0.
    for (int c = 0; c < 4; ++c)
        det += a[0][c] * Cofactor(a, 0, c);
    return det;
}

template <typename T> T Load(const void* base, std::size_t stride, std::size_t i)
{
    T v;
    // memcpy reads a value at any byte offset, so strides need not be a multiple of the type's
    // alignment. The stride is in bytes.
    std::memcpy(&v, static_cast<const unsigned char*>(base) + i * stride, sizeof(T));
    return v;
}

template <typename T> void Store(void* base, std::size_t stride, std::size_t i, const T& v)
{
    std::memcpy(static_cast<unsigned char*>(base) + i * stride, &v, sizeof(T));
}

} // namespace

bool operator==(const Matrix4& a, const Matrix4& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    // Compares exactly; NaN entries make matrices unequal.
    return true;
}

Matrix4 operator*(const Matrix4& a, const Matrix4& b)
{
    return MatrixMultiply(a, b);
}

// --- Vectors ---------------------------------------------------------------

float Vec2Length(Vec2 v)
{
    return float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y));
}

Vec2 Vec2Normalize(Vec2 v)
{
    float length = Vec2Length(v);
    // A zero-length vector, or one whose length is NaN, gives the zero vector instead of dividing
    // by zero.
    return length > 0 ? v / length : Vec2{};
}

Vec2 Vec2TransformCoord(Vec2 v, const Matrix4& m)
{
    // Treats the point as (x, y, 0, 1) and divides by the resulting w, the projective step that
    // transforms a point.
    Vec4 r = TransformRow(v.x, v.y, 0, 1, m);
    return {r.x / r.w, r.y / r.w};
}

float Vec3Length(const Vec3& v)
{
    return float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z));
}

Vec3 Vec3Normalize(const Vec3& v)
{
    float length = Vec3Length(v);
    return length > 0 ? v / length : Vec3{};
}

Vec3 Vec3Minimize(const Vec3& a, const Vec3& b)
{
    // Componentwise minimum; on a tie the value from b is kept.
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}

Vec3 Vec3Maximize(const Vec3& a, const Vec3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

Vec4 Vec3Transform(const Vec3& v, const Matrix4& m)
{
    return TransformRow(v.x, v.y, v.z, 1, m);
}

Vec3 Vec3TransformCoord(const Vec3& v, const Matrix4& m)
{
    Vec4 r = Vec3Transform(v, m);
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

Vec3 Vec3TransformNormal(const Vec3& v, const Matrix4& m)
{
    // With w 0 row 3 contributes nothing, so a direction is rotated and scaled but never
    // translated.
    Vec4 r = TransformRow(v.x, v.y, v.z, 0, m);
    return {r.x, r.y, r.z};
}

float Vec4Length(const Vec4& v)
{
    return float(std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z + double(v.w) * v.w));
}

Vec4 Vec4Transform(const Vec4& v, const Matrix4& m)
{
    return TransformRow(v.x, v.y, v.z, v.w, m);
}

void Vec2TransformCoordArray(void* out, std::size_t outStride, const void* in, std::size_t inStride, const Matrix4& m,
                             std::size_t count)
{
    // Reads element i from in + i * inStride and writes it to out + i * outStride; a count of 0
    // does nothing.
    for (std::size_t i = 0; i < count; ++i)
        Store(out, outStride, i, Vec2TransformCoord(Load<Vec2>(in, inStride, i), m));
}

void Vec3TransformCoordArray(void* out, std::size_t outStride, const void* in, std::size_t inStride, const Matrix4& m,
                             std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        Store(out, outStride, i, Vec3TransformCoord(Load<Vec3>(in, inStride, i), m));
}

void Vec3TransformNormalArray(void* out, std::size_t outStride, const void* in, std::size_t inStride, const Matrix4& m,
                              std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        Store(out, outStride, i, Vec3TransformNormal(Load<Vec3>(in, inStride, i), m));
}

// --- Matrices --------------------------------------------------------------

bool MatrixIsIdentity(const Matrix4& m)
{
    // Equal, entry by entry, to the default Matrix4 that the builders below start from.
    return m == Matrix4{};
}

Matrix4 MatrixMultiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) {
            double sum = 0;
            // Each entry is summed in double and rounded once, so a long product chain loses less
            // precision than float sums would.
            for (int k = 0; k < 4; ++k)
                sum += double(a.m[row][k]) * b.m[k][c];
            r.m[row][c] = float(sum);
        }
    return r;
}

Matrix4 MatrixTranspose(const Matrix4& m)
{
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r.m[row][c] = m.m[c][row];
    return r;
}

float MatrixDeterminant(const Matrix4& m)
{
    Matrix4d a;
    ToDouble(m, a);
    return float(Determinant(a));
}

bool MatrixInverse(Matrix4& out, const Matrix4& m, float* determinant)
{
    Matrix4d a;
    ToDouble(m, a);
    // The determinant is written out before the check, so the caller gets it even when there is no
    // inverse.
    double det = Determinant(a);
    if (determinant)
        *determinant = float(det);
    // A singular or non-finite matrix leaves out untouched and returns false.
    if (det == 0 || !std::isfinite(det))
        return false;
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r.m[c][row] = float(Cofactor(a, row, c) / det); // adjugate: transposed cofactors
    out = r;
    return true;
}

Matrix4 MatrixTranslation(float x, float y, float z)
{
    Matrix4 r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix4 MatrixScaling(float x, float y, float z)
{
    Matrix4 r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Matrix4 MatrixRotationX(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix4 r;
    r.m[1][1] = c;
    // With row vectors, y' = y cos + z * -sin ... so (0, 1, 0) turns to (0, c, s): a positive
    // angle takes +y towards +z.
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

Matrix4 MatrixRotationY(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix4 r;
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

Matrix4 MatrixRotationZ(float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Matrix4 r;
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

Matrix4 MatrixRotationAxis(const Vec3& axis, float angle)
{
    double length = Vec3Length(axis);
    // A zero or NaN axis length gives the unchanged default Matrix4.
    if (!(length > 0))
        return Matrix4{};
    double x = axis.x / length, y = axis.y / length, z = axis.z / length;
    double c = std::cos(double(angle)), s = std::sin(double(angle)), t = 1 - c;
    Matrix4 r;
    r.m[0][0] = float(t * x * x + c);
    r.m[0][1] = float(t * x * y + s * z);
    r.m[0][2] = float(t * x * z - s * y);
    r.m[1][0] = float(t * x * y - s * z);
    r.m[1][1] = float(t * y * y + c);
    r.m[1][2] = float(t * y * z + s * x);
    r.m[2][0] = float(t * x * z + s * y);
    r.m[2][1] = float(t * y * z - s * x);
    r.m[2][2] = float(t * z * z + c);
    return r;
}

Matrix4 MatrixRotationQuaternion(const Quaternion& q)
{
    double x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 r;
    r.m[0][0] = float(1 - 2 * (y * y + z * z));
    r.m[0][1] = float(2 * (x * y + z * w));
    r.m[0][2] = float(2 * (x * z - y * w));
    r.m[1][0] = float(2 * (x * y - z * w));
    r.m[1][1] = float(1 - 2 * (x * x + z * z));
    r.m[1][2] = float(2 * (y * z + x * w));
    r.m[2][0] = float(2 * (x * z + y * w));
    r.m[2][1] = float(2 * (y * z - x * w));
    r.m[2][2] = float(1 - 2 * (x * x + y * y));
    return r;
}

Matrix4 MatrixRotationYawPitchRoll(float yaw, float pitch, float roll)
{
    // Row vectors meet the leftmost factor first: roll about z, then pitch about x, then yaw about
    // y.
    return MatrixRotationZ(roll) * MatrixRotationX(pitch) * MatrixRotationY(yaw);
}

Matrix4 MatrixLookAtLH(const Vec3& eye, const Vec3& at, const Vec3& up)
{
    Vec3 zAxis = Vec3Normalize(at - eye);
    Vec3 xAxis = Vec3Normalize(Vec3Cross(up, zAxis));
    // Already unit length, as both factors are unit and perpendicular. When up is parallel to the
    // view direction the cross product above is zero, Vec3Normalize returns zero, and both x and y
    // axes come out zero.
    Vec3 yAxis = Vec3Cross(zAxis, xAxis);
    Matrix4 r;
    r.m[0][0] = xAxis.x;
    r.m[1][0] = xAxis.y;
    r.m[2][0] = xAxis.z;
    r.m[0][1] = yAxis.x;
    r.m[1][1] = yAxis.y;
    r.m[2][1] = yAxis.z;
    r.m[0][2] = zAxis.x;
    r.m[1][2] = zAxis.y;
    r.m[2][2] = zAxis.z;
    // The translation moves the eye to the origin: the eye itself maps to (0, 0, 0).
    r.m[3][0] = -Vec3Dot(xAxis, eye);
    r.m[3][1] = -Vec3Dot(yAxis, eye);
    r.m[3][2] = -Vec3Dot(zAxis, eye);
    return r;
}

Matrix4 MatrixPerspectiveFovLH(float fovY, float aspect, float zNear, float zFar)
{
    // For example, a field of view of pi/2 gives tan(pi/4) = 1, so yScale is 1, and with aspect 2
    // xScale is 0.5.
    double yScale = 1.0 / std::tan(double(fovY) / 2);
    double xScale = yScale / aspect;
    double depth = double(zFar) - zNear;
    Matrix4 r;
    r.m[0][0] = float(xScale);
    r.m[1][1] = float(yScale);
    // After the divide by w = z, depth zNear maps to 0 and zFar to 1: at z = zFar the row gives
    // zFar * (zFar - zNear) / depth / zFar = 1.
    r.m[2][2] = float(zFar / depth);
    r.m[2][3] = 1;
    r.m[3][2] = float(-double(zNear) * zFar / depth);
    r.m[3][3] = 0;
    return r;
}

Matrix4 MatrixOrthoLH(float width, float height, float zNear, float zFar)
{
    return MatrixOrthoOffCenterLH(-width / 2, width / 2, -height / 2, height / 2, zNear, zFar);
}

Matrix4 MatrixOrthoOffCenterLH(float left, float right, float bottom, float top, float zNear, float zFar)
{
    double width = double(right) - left, height = double(top) - bottom, depth = double(zFar) - zNear;
    Matrix4 r;
    // Maps left to -1 and right to 1: x = left gives (2 * left - left - right) / width = -1. Depth
    // maps zNear to 0 and zFar to 1.
    r.m[0][0] = float(2 / width);
    r.m[1][1] = float(2 / height);
    r.m[2][2] = float(1 / depth);
    r.m[3][0] = float(-(double(left) + right) / width);
    r.m[3][1] = float(-(double(top) + bottom) / height);
    r.m[3][2] = float(-zNear / depth);
    return r;
}

Matrix4 MatrixShadow(const Vec4& light, const Plane& plane)
{
    // v' = (P . L) v - (v . P) L puts every point on the plane, on its line
    // to the light; scaling the plane first keeps w in a useful range.
    Plane p = PlaneNormalize(plane);
    const double pl[4] = {p.a, p.b, p.c, p.d};
    const double l[4] = {light.x, light.y, light.z, light.w};
    // The dot product of the unit plane with the light, the diagonal term of the matrix.
    double dot = pl[0] * l[0] + pl[1] * l[1] + pl[2] * l[2] + pl[3] * l[3];
    Matrix4 r;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c)
            r.m[row][c] = float((row == c ? dot : 0.0) - pl[row] * l[c]);
    return r;
}

// --- Quaternions -----------------------------------------------------------

float QuaternionLength(const Quaternion& q)
{
    return float(std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w));
}

Quaternion QuaternionNormalize(const Quaternion& q)
{
    float length = QuaternionLength(q);
    // A zero or NaN length gives the all-zero quaternion.
    if (!(length > 0))
        return {0, 0, 0, 0};
    return {q.x / length, q.y / length, q.z / length, q.w / length};
}

Quaternion QuaternionInverse(const Quaternion& q)
{
    float lengthSq = QuaternionDot(q, q);
    if (!(lengthSq > 0))
        return {0, 0, 0, 0};
    // The conjugate divided by the squared length, so non-unit quaternions invert too; a zero
    // quaternion gives all zeros.
    return {-q.x / lengthSq, -q.y / lengthSq, -q.z / lengthSq, q.w / lengthSq};
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b)
{
    // The Hamilton product b a: a row vector meets a first.
    double ax = a.x, ay = a.y, az = a.z, aw = a.w;
    double bx = b.x, by = b.y, bz = b.z, bw = b.w;
    return {float(bw * ax + aw * bx + by * az - bz * ay), float(bw * ay + aw * by + bz * ax - bx * az),
            float(bw * az + aw * bz + bx * ay - by * ax), float(bw * aw - bx * ax - by * ay - bz * az)};
}

Quaternion QuaternionRotationAxis(const Vec3& axis, float angle)
{
    // A zero axis normalizes to zero, leaving only w = cos(angle / 2) non-zero.
    Vec3 n = Vec3Normalize(axis);
    double s = std::sin(double(angle) / 2);
    return {float(n.x * s), float(n.y * s), float(n.z * s), float(std::cos(double(angle) / 2))};
}

Quaternion QuaternionRotationMatrix(const Matrix4& m)
{
    // Start from the largest of w, x, y, z so that the division is by a
    // value well away from zero.
    double m00 = m.m[0][0], m11 = m.m[1][1], m22 = m.m[2][2];
    double trace = m00 + m11 + m22;
    double x, y, z, w;
    // For the identity the trace is 3, so s = sqrt(4) * 2 = 4, w = 1 and x, y, z are 0.
    if (trace > 0) {
        double s = std::sqrt(trace + 1) * 2;
        w = s / 4;
        x = (double(m.m[1][2]) - m.m[2][1]) / s;
        y = (double(m.m[2][0]) - m.m[0][2]) / s;
        z = (double(m.m[0][1]) - m.m[1][0]) / s;
    } else if (m00 >= m11 && m00 >= m22) {
        double s = std::sqrt(1 + m00 - m11 - m22) * 2;
        x = s / 4;
        y = (double(m.m[0][1]) + m.m[1][0]) / s;
        z = (double(m.m[0][2]) + m.m[2][0]) / s;
        w = (double(m.m[1][2]) - m.m[2][1]) / s;
    } else if (m11 >= m22) {
        double s = std::sqrt(1 + m11 - m00 - m22) * 2;
        y = s / 4;
        x = (double(m.m[0][1]) + m.m[1][0]) / s;
        z = (double(m.m[1][2]) + m.m[2][1]) / s;
        w = (double(m.m[2][0]) - m.m[0][2]) / s;
    } else {
        double s = std::sqrt(1 + m22 - m00 - m11) * 2;
        z = s / 4;
        x = (double(m.m[0][2]) + m.m[2][0]) / s;
        y = (double(m.m[1][2]) + m.m[2][1]) / s;
        w = (double(m.m[0][1]) - m.m[1][0]) / s;
    }
    return {float(x), float(y), float(z), float(w)};
}

Quaternion QuaternionRotationYawPitchRoll(float yaw, float pitch, float roll)
{
    // Uses the same axis order as MatrixRotationYawPitchRoll: roll, then pitch, then yaw.
    return QuaternionMultiply(
        QuaternionMultiply(QuaternionRotationAxis({0, 0, 1}, roll), QuaternionRotationAxis({1, 0, 0}, pitch)),
        QuaternionRotationAxis({0, 1, 0}, yaw));
}

Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t)
{
    double cosine = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    double sign = 1;
    // Negating the cosine and later b's weight takes the shorter arc, since q and -q are the same
    // rotation.
    if (cosine < 0) {
        cosine = -cosine;
        sign = -1;
    }
    double wa, wb;
    if (cosine > 0.9999) {
        // Nearly the same rotation: the sine below would vanish.
        wa = 1 - t;
        wb = t;
    } else {
        double angle = std::acos(cosine);
        double s = std::sin(angle);
        // For example, with t = 0.5 and an angle of pi/2 each weight is sin(pi/4) / 1, about
        // 0.707.
        wa = std::sin((1 - t) * angle) / s;
        wb = std::sin(t * angle) / s;
    }
    wb *= sign;
    return {float(wa * a.x + wb * b.x), float(wa * a.y + wb * b.y), float(wa * a.z + wb * b.z),
            float(wa * a.w + wb * b.w)};
}

Vec3 Vec3Rotate(const Vec3& v, const Quaternion& q)
{
    // The rotation matrix of q applied as a direction, with w 0.
    return Vec3TransformNormal(v, MatrixRotationQuaternion(q));
}

// --- Planes ----------------------------------------------------------------

Plane PlaneFromPoints(const Vec3& a, const Vec3& b, const Vec3& c)
{
    // The normal is not normalized, and its direction follows the winding a, b, c through the
    // cross product.
    return PlaneFromPointNormal(a, Vec3Cross(b - a, c - a));
}

Plane PlaneFromPointNormal(const Vec3& point, const Vec3& normal)
{
    // d = -normal . point, so the point satisfies a x + b y + c z + d = 0.
    return {normal.x, normal.y, normal.z, -Vec3Dot(normal, point)};
}

Plane PlaneNormalize(const Plane& p)
{
    float length = Vec3Length(PlaneNormal(p));
    // A plane with a zero normal is returned unchanged instead of dividing by zero. All four
    // coefficients are divided, so the plane stays the same set of points.
    if (!(length > 0))
        return p;
    return {p.a / length, p.b / length, p.c / length, p.d / length};
}
