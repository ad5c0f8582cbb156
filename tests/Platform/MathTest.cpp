/*
 * Checks the Platform math functions against hand-worked numbers: matrix products, rotations,
 * determinants and inverses, and look-at, perspective, ortho and shadow matrices. It also covers
 * point and direction transforms (singly and over strided arrays), vector basics, quaternion
 * conversions, products and slerp, and planes. A vector is transformed as a row times the matrix,
 * so in A * B the left matrix acts first. Rotations are checked left-handed. ExpectSameRotation
 * compares quaternions up to sign.
 */
#include "Platform/Math.h"

#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;

// Same rotation: q and -q are equal.
void ExpectSameRotation(const Quaternion& expected, const Quaternion& actual)
{
    // A negative dot means actual is the opposite-sign form of the same rotation, so it is flipped
    // before the component checks.
    float sign = QuaternionDot(expected, actual) < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(expected.x, sign * actual.x, 1e-5f);
    EXPECT_NEAR(expected.y, sign * actual.y, 1e-5f);
    EXPECT_NEAR(expected.z, sign * actual.z, 1e-5f);
    EXPECT_NEAR(expected.w, sign * actual.w, 1e-5f);
}

TEST(MathMatrix, MultiplyAppliesTheLeftMatrixFirst)
{
    // Scale, then move: the translation is not scaled.
    Matrix4 m = MatrixScaling(2, 3, 4) * MatrixTranslation(10, 20, 30);
    // Scaled first, (1,1,1) becomes (2,3,4), then moves to (12,23,34). In the reverse order it
    // moves to (11,21,31) and then scales to (22,63,124).
    ExpectNear(Vec3(12, 23, 34), Vec3TransformCoord(Vec3(1, 1, 1), m));
    Matrix4 n = MatrixTranslation(10, 20, 30) * MatrixScaling(2, 3, 4);
    ExpectNear(Vec3(22, 63, 124), Vec3TransformCoord(Vec3(1, 1, 1), n));
}

TEST(MathMatrix, RotationsTurnTheAxesLeftHanded)
{
    struct Case {
        Matrix4 rotation;
        Vec3 from, to;
    };
    // Each case turns one axis a quarter turn. Left-handed, a turn about x takes +y to +z.
    const Case cases[] = {
        {MatrixRotationX(kPi / 2), {0, 1, 0}, {0, 0, 1}},
        {MatrixRotationY(kPi / 2), {0, 0, 1}, {1, 0, 0}},
        {MatrixRotationZ(kPi / 2), {1, 0, 0}, {0, 1, 0}},
        {MatrixRotationAxis({0, 0, 5}, kPi / 2), {1, 0, 0}, {0, 1, 0}},
        // A third of a turn about the diagonal cycles the axes.
        {MatrixRotationAxis({1, 1, 1}, 2 * kPi / 3), {1, 0, 0}, {0, 1, 0}},
        {MatrixRotationYawPitchRoll(kPi / 2, 0, 0), {0, 0, 1}, {1, 0, 0}},
        // Roll first (x to y), then pitch (y to z).
        {MatrixRotationYawPitchRoll(0, kPi / 2, kPi / 2), {1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases)
        ExpectNear(c.to, Vec3TransformNormal(c.from, c.rotation));
    // A zero axis yields the identity rather than a matrix of NaNs.
    EXPECT_TRUE(MatrixIsIdentity(MatrixRotationAxis({0, 0, 0}, 1.0f)));
}

TEST(MathMatrix, DeterminantAndInverseOfAHandWorkedMatrix)
{
    // The determinant is the product of the scales, 2·4·5 = 40, and the translation does not
    // change it. The inverse has scales 1/2, 1/4, 1/5 and translation -(1,2,3) scaled by them:
    // (-0.5, -0.5, -0.6).
    Matrix4 m = MatrixScaling(2, 4, 5) * MatrixTranslation(1, 2, 3);
    EXPECT_FLOAT_EQ(40, MatrixDeterminant(m));

    Matrix4 inverse;
    float determinant = 0;
    ASSERT_TRUE(MatrixInverse(inverse, m, &determinant));
    EXPECT_FLOAT_EQ(40, determinant);
    ExpectNear(Rows({0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.2f, 0, -0.5f, -0.5f, -0.6f, 1}), inverse);

    // A general matrix, mirrored (negative determinant) and projective.
    Matrix4 g = Rows({0, 2, 1, 0.5f, 3, -1, 0, 0, 1, 1, 4, 0, 2, 0, 1, 1});
    Matrix4 gi;
    ASSERT_TRUE(MatrixInverse(gi, g));
    // Matrix4{} is the identity (a default matrix with m[3][3] set to 2 below halves w). Both
    // product orders must give it.
    ExpectNear(Matrix4{}, g * gi);
    ExpectNear(Matrix4{}, gi * g);
}

TEST(MathMatrix, InverseOfASingularMatrixFailsAndLeavesTheOutputAlone)
{
    const Matrix4 singular[] = {
        MatrixScaling(1, 0, 1), Rows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1}), // two rows in proportion
        MatrixShadow({0, 0, -1, 0}, {0, 0, 1, 0}),                                      // flattens space
    };
    for (const Matrix4& m : singular) {
        // The output is preset to a translation so any write by a failed inverse shows. The
        // determinant must still come back as 0.
        Matrix4 out = MatrixTranslation(7, 8, 9);
        float determinant = 1;
        EXPECT_FALSE(MatrixInverse(out, m, &determinant));
        EXPECT_EQ(0, determinant);
        EXPECT_EQ(MatrixTranslation(7, 8, 9), out);
    }
}

TEST(MathMatrix, LookAtPutsTheEyeAtTheOriginLookingAlongZ)
{
    // Looking along +x with z up: view x is world y, view y world z.
    Matrix4 view = MatrixLookAtLH({1, 1, 1}, {2, 1, 1}, {0, 0, 1});
    // The eye is at (1,1,1), so (3,4,5) is (2,3,4) away from it. View x takes world y (3), view y
    // world z (4) and view z world x (2), giving (3,4,2).
    ExpectNear(Rows({0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, -1, -1, 1}), view);
    ExpectNear(Vec3(3, 4, 2), Vec3TransformCoord(Vec3(3, 4, 5), view));

    // An up vector that is not perpendicular is straightened.
    Matrix4 tilted = MatrixLookAtLH({0, 0, -10}, {0, 0, 0}, {0, 1, 1});
    ExpectNear(Vec3(0, 0, 10), Vec3TransformCoord(Vec3(0, 0, 0), tilted));
    ExpectNear(Vec3(0, 2, 10), Vec3TransformCoord(Vec3(0, 2, 0), tilted));
    ExpectNear(Vec3(3, 0, 10), Vec3TransformCoord(Vec3(3, 0, 0), tilted));
}

TEST(MathMatrix, PerspectiveMapsNearAndFarToDepthZeroAndOne)
{
    Matrix4 p = MatrixPerspectiveFovLH(kPi / 2, 2.0f, 1, 101);
    // A field of view of π/2 gives a y scale of cot(π/4) = 1, and an aspect of 2 gives an x scale
    // of 0.5. The depth terms are 101/100 = 1.01 and -1·101/100 = -1.01.
    ExpectNear(Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0}), p);

    // The homogeneous divide: w is the view depth.
    Vec4 h = Vec3Transform({2, 3, 4}, p);
    EXPECT_FLOAT_EQ(4, h.w);
    // (2,3,4) becomes (1, 3, 4·1.01 - 1.01, 4). Dividing by w = 4 gives (0.25, 0.75, 0.7575).
    ExpectNear(Vec3(0.25f, 0.75f, 0.7575f), Vec3TransformCoord({2, 3, 4}, p));
    EXPECT_NEAR(0, Vec3TransformCoord({0, 0, 1}, p).z, 1e-6f);
    EXPECT_NEAR(1, Vec3TransformCoord({0, 0, 101}, p).z, 1e-6f);
    // The edge of the field of view lands on the edge of the screen.
    ExpectNear(Vec3(1, 1, 1.01f - 1.01f / 10), Vec3TransformCoord({20, 10, 10}, p));
}

TEST(MathMatrix, OrthoOffCentreMapsPixelsToTheScreen)
{
    // Bottom is 480 and top is 0, so pixel row 0 maps to y = +1 at the top of the screen.
    Matrix4 o = MatrixOrthoOffCenterLH(0, 640, 480, 0, 0, 1);
    ExpectNear(Vec3(-1, 1, 0), Vec3TransformCoord({0, 0, 0}, o));
    ExpectNear(Vec3(1, -1, 1), Vec3TransformCoord({640, 480, 1}, o));
    ExpectNear(Vec3(0, 0, 0.5f), Vec3TransformCoord({320, 240, 0.5f}, o));
}

TEST(MathMatrix, ShadowFlattensAlongTheLight)
{
    struct Case {
        Vec4 light;
        Plane plane;
        Vec3 point, shadow;
    };
    // A light with w = 0 is a direction: the point slides along it to the plane, e.g. (0,0,2)
    // moved 2 along (1,0,-1) reaches (2,0,0). In the third case the point drops 2.5 from z = 3 to
    // z = 0.5 and gains 2.5 in y. The point light at height 10 projects (1,2,5) through to twice
    // its x and y.
    const Case cases[] = {
        {{0, 0, -1, 0}, {0, 0, 1, 0}, {3, 4, 5}, {3, 4, 0}},
        {{1, 0, -1, 0}, {0, 0, 1, 0}, {0, 0, 2}, {2, 0, 0}},
        // The plane z = 0.5 written as -z + 0.5 = 0 and not normalised.
        {{0, 1, -1, 0}, {0, 0, -2, 1}, {0, 0, 3}, {0, 2.5f, 0.5f}},
        // A point light: the shadow lies on the line from the light.
        {{0, 0, 10, 1}, {0, 0, 1, 0}, {1, 2, 5}, {2, 4, 0}},
    };
    for (const Case& c : cases)
        ExpectNear(c.shadow, Vec3TransformCoord(c.point, MatrixShadow(c.light, c.plane)));
}

TEST(MathVector, TransformsOfPointsAndDirections)
{
    // (1,0,0) turns to (0,1,0) and then moves to (5,1,0). The normal transform ignores the
    // translation.
    Matrix4 m = MatrixRotationZ(kPi / 2) * MatrixTranslation(5, 0, 0);
    ExpectNear(Vec3(5, 1, 0), Vec3TransformCoord({1, 0, 0}, m));
    ExpectNear(Vec3(0, 1, 0), Vec3TransformNormal({1, 0, 0}, m));
    Matrix4 halved;
    // Only w is doubled, so transforming a coordinate halves it after the divide.
    halved.m[3][3] = 2;
    ExpectNear(Vec3(1, 2, 3), Vec3TransformCoord({2, 4, 6}, halved));
    // (1,2) moves to (2,3) with w = 1. The halving matrix makes w = 2, giving (1, 1.5).
    Vec2 p = Vec2TransformCoord({1, 2}, MatrixTranslation(1, 1, 7) * halved);
    EXPECT_FLOAT_EQ(1, p.x);
    EXPECT_FLOAT_EQ(1.5f, p.y);
}

TEST(MathVector, ArrayTransformsTouchOnlyTheStridedVectors)
{
    struct Record {
        Vec3 position;
        float tail[9];
    };
    // A 12-byte Vec3 is followed by 36 bytes of tail. With a 48-byte stride, only the first 12
    // bytes of each record may change, and the transform runs in place with the same source and
    // destination.
    static_assert(sizeof(Record) == 48);
    std::vector<Record> records(3);
    for (int i = 0; i < 3; ++i) {
        records[i].position = Vec3(float(i), 0, 0);
        for (float& f : records[i].tail)
            f = -1;
    }
    Vec3TransformCoordArray(records.data(), sizeof(Record), records.data(), sizeof(Record), MatrixTranslation(0, 10, 0),
                            3);
    for (int i = 0; i < 3; ++i) {
        ExpectNear(Vec3(float(i), 10, 0), records[i].position);
        for (float f : records[i].tail)
            EXPECT_EQ(-1, f);
    }

    const Vec2 in[2] = {{1, 1}, {2, 3}};
    Vec2 out[2];
    // The second point (2,3) scales to (4,6).
    Vec2TransformCoordArray(out, sizeof(Vec2), in, sizeof(Vec2), MatrixScaling(2, 2, 1), 2);
    EXPECT_EQ(Vec2(4, 6), out[1]);
}

TEST(MathVector, NormaliseCrossDotLength)
{
    EXPECT_EQ(Vec3(0, 0, 1), Vec3Cross({1, 0, 0}, {0, 1, 0}));
    EXPECT_FLOAT_EQ(32, Vec3Dot({1, 2, 3}, {4, 5, 6}));
    EXPECT_FLOAT_EQ(13, Vec3Length({3, 4, 12}));
    ExpectNear(Vec3(0.6f, 0, 0.8f), Vec3Normalize({3, 0, 4}));
    // Normalising a zero vector gives zero, not a division by zero.
    EXPECT_EQ(Vec3(0, 0, 0), Vec3Normalize({0, 0, 0}));
    EXPECT_EQ(Vec2(0, 0), Vec2Normalize({0, 0}));
}

TEST(MathQuaternion, ToMatrixAndBack)
{
    const float s = std::sqrt(0.5f);
    struct Case {
        Quaternion q;
        Vec3 from, to;
    };
    // Half turns take each branch of the matrix-to-quaternion conversion.
    const Case cases[] = {
        {{0, 0, s, s}, {1, 0, 0}, {0, 1, 0}},
        {{s, 0, 0, s}, {0, 1, 0}, {0, 0, 1}},
        {{1, 0, 0, 0}, {0, 1, 0}, {0, -1, 0}},
        {{0, 1, 0, 0}, {1, 0, 0}, {-1, 0, 0}},
        {{0, 0, 1, 0}, {1, 0, 0}, {-1, 0, 0}},
        {QuaternionRotationAxis({1, 1, 1}, 2 * kPi / 3), {1, 0, 0}, {0, 1, 0}},
        {QuaternionRotationAxis({0, -3, 0}, 2.5f), {0, 0, 1}, {-std::sin(2.5f), 0, std::cos(2.5f)}},
    };
    for (const Case& c : cases) {
        Matrix4 m = MatrixRotationQuaternion(c.q);
        ExpectNear(c.to, Vec3TransformNormal(c.from, m));
        ExpectNear(c.to, Vec3Rotate(c.from, c.q));
        // Rebuilding the quaternion from the matrix may return either sign, hence the sign-blind
        // comparison.
        ExpectSameRotation(c.q, QuaternionRotationMatrix(m));
    }
    // The axis is deliberately not unit length. Both routes must normalise it the same way.
    ExpectNear(MatrixRotationAxis({1, -2, 0.5f}, 0.7f),
               MatrixRotationQuaternion(QuaternionRotationAxis({1, -2, 0.5f}, 0.7f)));
}

TEST(MathQuaternion, MultiplyComposesLikeMatrices)
{
    Quaternion a = QuaternionRotationAxis({1, 2, 3}, 0.8f);
    Quaternion b = QuaternionRotationAxis({-1, 0, 2}, 1.9f);
    // The quaternion product must follow the same left-first order as the matrix product.
    ExpectNear(MatrixRotationQuaternion(a) * MatrixRotationQuaternion(b),
               MatrixRotationQuaternion(QuaternionMultiply(a, b)));
    ExpectNear(MatrixRotationYawPitchRoll(0.3f, -1.1f, 2.0f),
               MatrixRotationQuaternion(QuaternionRotationYawPitchRoll(0.3f, -1.1f, 2.0f)));
    ExpectSameRotation(Quaternion(), QuaternionMultiply(a, QuaternionInverse(a)));
}

TEST(MathQuaternion, SlerpFollowsTheShorterArc)
{
    Quaternion from;
    Quaternion to = QuaternionRotationAxis({0, 0, 1}, kPi / 2);
    ExpectSameRotation(QuaternionRotationAxis({0, 0, 1}, kPi / 4), QuaternionSlerp(from, to, 0.5f));
    // The same end rotation written with the opposite sign.
    Quaternion negated(-to.x, -to.y, -to.z, -to.w);
    // Against the negated end, slerp must still take the short way. A quarter of the quarter turn
    // is π/8.
    ExpectSameRotation(QuaternionRotationAxis({0, 0, 1}, kPi / 8), QuaternionSlerp(from, negated, 0.25f));
    ExpectSameRotation(to, QuaternionSlerp(from, to, 1.0f));
    // Equal ends make the angle between them zero, and slerp must still return the start rotation.
    ExpectSameRotation(from, QuaternionSlerp(from, from, 0.5f));
}

TEST(MathPlane, FromPointsKeepsTheUnnormalisedNormal)
{
    // The edges are (2,0,0) and (0,3,0), whose cross product is (0,0,6). Then d = -(6·3) = -18,
    // and the point (9,9,5) gives 6·5 - 18 = 12.
    Plane p = PlaneFromPoints({1, 2, 3}, {3, 2, 3}, {1, 5, 3});
    EXPECT_EQ(0, p.a);
    EXPECT_EQ(0, p.b);
    EXPECT_EQ(6, p.c);
    EXPECT_EQ(-18, p.d);
    EXPECT_FLOAT_EQ(12, PlaneDotCoord(p, {9, 9, 5}));
    // Reversed winding turns the normal.
    EXPECT_EQ(-6, PlaneFromPoints({1, 2, 3}, {1, 5, 3}, {3, 2, 3}).c);
    // Dividing by the normal's length 6 gives c = 1 and d = -3.
    Plane n = PlaneNormalize(p);
    EXPECT_FLOAT_EQ(1, n.c);
    EXPECT_FLOAT_EQ(-3, n.d);
}

} // namespace
