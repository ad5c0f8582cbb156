/*
 * Tests the perspective camera by its results. Each test sets the eye, target, up and lens fields,
 * sets viewDirty or projectionDirty, and calls Update. It then compares the derived matrices, the
 * frustum planes and IsBoxVisible against values worked out by hand. The tests expect Update to
 * recompute only what a dirty flag asks for, and some tests leave the flags clear on purpose to
 * check this. The fixture's destructor runs CollectGarbage after the test body's ref pointers have
 * gone out of scope.
 */
#include "Render/PCamera.h"
#include "Core/PSettingsManager.h"

#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The expected projection scale and plane angles below are derived from this value, so they change
// with it.
constexpr float kDefaultFov = 1.2217305f; // 70 degrees

// The default camera: at the origin, looking along +x, z up, at 4:3.
CPRefPtr<CPPerspectiveCamera> DefaultCamera()
{
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera);
    camera->fieldOfView = kDefaultFov;
    camera->nearDistance = 1;
    camera->farDistance = 1000;
    camera->eye = Vec3(0, 0, 0);
    camera->target = Vec3(1, 0, 0);
    camera->up = Vec3(0, 0, 1);
    // Both flags are set so that one Update builds view and projection from scratch. A 640x480
    // screen gives the 4:3 aspect that later checks use as 0.75.
    camera->viewDirty = camera->projectionDirty = true;
    camera->Update(640, 480);
    return camera;
}

class CameraTest : public ::testing::Test {
protected:
    ~CameraTest() override { CollectGarbage(); }
};

TEST_F(CameraTest, AFreshCameraKeepsIdentityThroughUpdate)
{
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera);
    camera->eye = Vec3(5, 5, 5);
    camera->fieldOfView = 1;
    // No dirty flag is set, so Update is expected to leave every matrix at identity even though
    // eye and fieldOfView have changed.
    camera->Update(640, 480);
    for (const Matrix4* m :
         {&camera->view, &camera->projection, &camera->farProjection, &camera->skyView, &camera->inverseSkyView,
          &camera->viewProjection, &camera->inverseView, &camera->inverseViewProjection, &camera->skyViewFarProjection})
        EXPECT_TRUE(MatrixIsIdentity(*m));
    // These fixed counts must follow any change in what GetSize reports for either class.
    EXPECT_EQ(340, CPBaseCamera().GetSize());
    EXPECT_EQ(744, camera->GetSize());
    EXPECT_EQ("CPPerspectiveCamera", camera->GetClassName());
}

TEST_F(CameraTest, AHandPlacedCameraGetsItsViewAndProjection)
{
    CPRefPtr<CPPerspectiveCamera> camera = DefaultCamera();
    camera->eye = Vec3(10, 20, 5);
    camera->target = Vec3(10, 30, 5);
    camera->viewDirty = true;
    camera->Update(640, 480);

    // Looking along +y with z up: view x is world -x, view y world z.
    ExpectNear(Rows({-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 10, -5, -20, 1}), camera->view);
    // skyView is the view with its translation row zeroed, so it rotates but does not move.
    // inverseView puts the eye (10, 20, 5) back in its bottom row.
    ExpectNear(Rows({-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1}), camera->skyView);
    ExpectNear(Rows({-1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 10, 20, 5, 1}), camera->inverseView);
    // skyView is a pure rotation, so its inverse is its transpose.
    ExpectNear(MatrixTranspose(camera->skyView), camera->inverseSkyView);

    const float yScale = 1 / std::tan(kDefaultFov / 2);
    // At 640x480 the x scale is yScale times 480/640 = 0.75. The depth terms f/(f-n) = 1000/999
    // and -n*f/(f-n) = -1000/999 map near to 0 and far to 1.
    ExpectNear(Rows({yScale * 0.75f, 0, 0, 0, 0, yScale, 0, 0, 0, 0, 1000 / 999.0f, 1, 0, 0, -1000 / 999.0f, 0}),
               camera->projection);
    ExpectNear(camera->view * camera->projection, camera->viewProjection);
    ExpectNear(camera->skyView * camera->farProjection, camera->skyViewFarProjection);
    // A looser tolerance absorbs float error in the computed inverse.
    ExpectNear(Matrix4{}, camera->viewProjection * camera->inverseViewProjection, 1e-4f);

    // A point 5 ahead on the axis lands in the centre of the screen.
    Vec3 screen = Vec3TransformCoord({10, 25, 5}, camera->viewProjection);
    EXPECT_NEAR(0, screen.x, 1e-6f);
    EXPECT_NEAR(0, screen.y, 1e-6f);
    // The point is 5 ahead in view z, so depth = (5*1000/999 - 1000/999)/5, about 0.8008.
    EXPECT_NEAR((5 - 1) * 1000 / 999.0f / 5, screen.z, 1e-6f);
}

TEST_F(CameraTest, PlanesFaceIntoTheViewVolume)
{
    CPRefPtr<CPPerspectiveCamera> camera = DefaultCamera();
    // hy is half the vertical angle. The half horizontal angle follows from the 4:3 aspect, and
    // each side plane's normal tilts from the view axis by that angle.
    const double hy = kDefaultFov / 2.0, hx = std::atan(4.0 / 3.0 * std::tan(hy));
    struct Case {
        CPPerspectiveCamera::FrustumPlane plane;
        Plane expected; // normalised
    };
    const Case cases[] = {
        {CPPerspectiveCamera::Near, {1, 0, 0, -1}},
        {CPPerspectiveCamera::Far, {-1, 0, 0, 1000}},
        {CPPerspectiveCamera::Left, {float(std::sin(hx)), float(std::cos(hx)), 0, 0}},
        {CPPerspectiveCamera::Right, {float(std::sin(hx)), float(-std::cos(hx)), 0, 0}},
        {CPPerspectiveCamera::Top, {float(std::sin(hy)), 0, float(-std::cos(hy)), 0}},
        {CPPerspectiveCamera::Bottom, {float(std::sin(hy)), 0, float(std::cos(hy)), 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plane);
        Plane p = PlaneNormalize(camera->planes[c.plane]);
        EXPECT_NEAR(c.expected.a, p.a, 1e-4f);
        EXPECT_NEAR(c.expected.b, p.b, 1e-4f);
        EXPECT_NEAR(c.expected.c, p.c, 1e-4f);
        // The far plane's d is near 1000, so it gets a looser absolute tolerance than the others.
        EXPECT_NEAR(c.expected.d, p.d, c.plane == CPPerspectiveCamera::Far ? 0.1f : 1e-3f);
    }
}

TEST_F(CameraTest, BoxesInsideOutsideAndStraddling)
{
    CPRefPtr<CPPerspectiveCamera> camera = DefaultCamera();
    // At x = 100 the sides of the view lie at y = +-93.36 and z = +-70.02.
    struct Case {
        const char* what;
        Vec3 centre;
        float half;
        bool visible;
    };
    const Case cases[] = {
        {"ahead", {10, 0, 0}, 1, true},
        {"around the eye", {0, 0, 0}, 2, true},
        {"behind", {-10, 0, 0}, 1, false},
        {"before the near plane", {0.4f, 0, 0}, 0.5f, false},
        {"across the near plane", {1, 0, 0}, 0.5f, true},
        {"beyond the far plane", {1005, 0, 0}, 4, false},
        {"across the far plane", {1000, 0, 0}, 4, true},
        {"left of the view", {100, -96, 0}, 1, false},
        {"across the left side", {100, -93.36f, 0}, 1, true},
        {"right of the view", {100, 96, 0}, 1, false},
        {"across the right side", {100, 93.36f, 0}, 1, true},
        {"above the view", {100, 0, 72}, 1, false},
        {"across the top", {100, 0, 70}, 1, true},
        {"below the view", {100, 0, -72}, 1, false},
        {"across the bottom", {100, 0, -70}, 1, true},
        {"larger than the view", {500, 0, 0}, 2000, true},
    };
    for (const Case& c : cases) {
        const Vec3 half(c.half, c.half, c.half);
        // Each box is a cube of side 2*half around its centre. For example, "before the near
        // plane" spans x from -0.1 to 0.9, short of the near plane at x = 1, while "across the
        // near plane" spans 0.5 to 1.5.
        EXPECT_EQ(c.visible, camera->IsBoxVisible(c.centre - half, c.centre + half)) << c.what;
    }
}

TEST_F(CameraTest, ACornerExactlyOnAPlaneIsOutside)
{
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera);
    // Planes set by hand around the cube 0..10 so that "on the plane" is exact.
    const Plane cube[] = {{1, 0, 0, 0}, {-1, 0, 0, 10}, {0, 1, 0, 0}, {0, -1, 0, 10}, {0, 0, 1, 0}, {0, 0, -1, 10}};
    for (int i = 0; i < 6; ++i)
        camera->planes[i] = cube[i];
    // This box touches the plane x = 0 only at its corner, and a touching corner is expected to
    // count as outside. Moving its maximum to 0.01 in the third check makes it visible.
    EXPECT_FALSE(camera->IsBoxVisible({-5, -5, -5}, {0, 0, 0}));
    // This box touches only the face x = 10 and is likewise outside.
    EXPECT_FALSE(camera->IsBoxVisible({10, 2, 2}, {12, 3, 3}));
    EXPECT_TRUE(camera->IsBoxVisible({-5, -5, -5}, {0.01f, 0.01f, 0.01f}));
    EXPECT_TRUE(camera->IsBoxVisible({2, 2, 2}, {3, 3, 3}));
}

TEST_F(CameraTest, ALensChangeLeavesTheViewAlone)
{
    CPRefPtr<CPPerspectiveCamera> camera = DefaultCamera();
    // This translation is one Update would never compute from the camera fields, so it shows
    // whether a projection-only update rewrote the view.
    const Matrix4 marked = MatrixTranslation(1, 2, 3);
    camera->view = marked;
    const Matrix4 before = camera->projection;

    camera->farDistance = 300;
    camera->projectionDirty = true;
    camera->Update(640, 480);
    EXPECT_EQ(marked, camera->view);
    EXPECT_NE(before, camera->projection);
    // Near is 1 and far is now 300, so f/(f-n) = 300/299.
    EXPECT_NEAR(300 / 299.0f, camera->projection.m[2][2], 1e-6f);
    // farProjection is expected to keep its 1000/999 term even though farDistance has changed.
    EXPECT_NEAR(1000 / 999.0f, camera->farProjection.m[2][2], 1e-6f);
    EXPECT_EQ(marked * camera->projection, camera->viewProjection);
    EXPECT_FALSE(camera->IsBoxVisible({-1 - 305, -1, -1}, {1 - 305, 1, 1}));

    // Nothing dirty: nothing moves.
    camera->view = MatrixIdentity();
    // No flag is set, so viewProjection must stay the product computed with the marked view.
    camera->Update(640, 480);
    EXPECT_EQ(marked * camera->projection, camera->viewProjection);
}

TEST_F(CameraTest, ADegenerateViewOrScreenKeepsTheLastGoodMatrices)
{
    CPRefPtr<CPPerspectiveCamera> camera = DefaultCamera();
    const Matrix4 view = camera->view, projection = camera->projection;
    const Plane nearPlane = camera->planes[CPPerspectiveCamera::Near];

    // All three updates below are degenerate: a zero look direction, a look along up, and a zero
    // screen height. Each is expected to keep the matrices and planes built by DefaultCamera.
    camera->target = camera->eye; // looking nowhere
    camera->viewDirty = true;
    camera->Update(640, 480);
    camera->target = Vec3(0, 0, 5); // looking along up
    camera->viewDirty = true;
    camera->Update(640, 480);
    camera->projectionDirty = true;
    camera->Update(640, 0);
    EXPECT_EQ(view, camera->view);
    EXPECT_EQ(projection, camera->projection);
    EXPECT_EQ(nearPlane.a, camera->planes[CPPerspectiveCamera::Near].a);
    // A box straight ahead at x = 10 is still visible under the kept planes.
    EXPECT_TRUE(camera->IsBoxVisible({9, -1, -1}, {11, 1, 1}));
}

TEST_F(CameraTest, UpdateReadsTheScreenSizeSettings)
{
    CPRefPtr<CPPerspectiveCamera> camera = DefaultCamera();
    // Update with no arguments takes the size from these globals. At 1000x500 the aspect is 2, so
    // the x scale is half the y scale.
    g_screenWidth = 1000;
    g_screenHeight = 500;
    camera->projectionDirty = true;
    camera->Update();
    // After the defaults are restored, the next Update is expected to return to the 0.75 ratio.
    RestoreDefaultSettings();
    EXPECT_NEAR(camera->projection.m[1][1] / 2, camera->projection.m[0][0], 1e-6f);
    camera->projectionDirty = true;
    camera->Update();
    EXPECT_NEAR(camera->projection.m[1][1] * 0.75f, camera->projection.m[0][0], 1e-6f);
}

} // namespace
