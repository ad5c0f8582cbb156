/*
 * gtest helpers that compare vectors and 4×4 matrices element by element within a tolerance, and
 * build a matrix from sixteen values.
 */
#pragma once

#include "Platform/Math.h"

#include <gtest/gtest.h>

#include <initializer_list>

inline void ExpectNear(const Vec3& expected, const Vec3& actual, float tolerance = 1e-5f)
{
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

inline void ExpectNear(const Matrix4& expected, const Matrix4& actual, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(expected.m[r][c], actual.m[r][c], tolerance) << "element " << r << "," << c;
}

// A matrix written out row by row.
inline Matrix4 Rows(std::initializer_list<float> values)
{
    Matrix4 m;
    auto it = values.begin();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = *it++;
    return m;
}
