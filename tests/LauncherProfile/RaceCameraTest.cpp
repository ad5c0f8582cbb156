#include "RaceHarness.h"

#include "Core/PGlobalTimer.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "support/MathExpect.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;

// A race camera with the stand-in race level as the current one, and the
// frame time, the time scale and the current view put back afterwards.
class RaceCamera : public ::testing::Test {
protected:
    RaceCamera() { SetCurrentRaceLevel(&m_level); }
    ~RaceCamera() override { SetCurrentRaceLevel(nullptr); }

    // One update after a frame of `dt` seconds.
    void Frame(float dt)
    {
        g_frameDelta = dt;
        m_camera->Update();
    }
    // Looking along `angle` from +x in the plane.
    void Face(float angle) { m_level.viewForward = Vec3(std::cos(angle), std::sin(angle), 0); }

    ScopedDefaultSettings m_settings;
    ScopedGlobal<float> m_delta{g_frameDelta};
    ScopedGlobal<float> m_scale{g_timeScale};
    ScopedGlobal<CPPerspectiveCamera*> m_current{g_currentCamera};
    StandInRaceLevel m_level;
    CPRefPtr<CPRaceCamera> m_camera{new CPRaceCamera};
};

bool Finite(const Matrix4& m)
{
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

TEST_F(RaceCamera, ItsViewsAreTheCurrentOneAndAFarOne)
{
    EXPECT_EQ(m_camera->GetClassName(), "CPCamera");
    EXPECT_EQ(g_currentCamera, m_camera->GetFirstView());
    EXPECT_EQ(m_camera->GetFirstView()->farDistance, static_cast<float>(g_distance));
    EXPECT_EQ(m_camera->GetSecondView()->farDistance, 2000.0f);
    for (const CPPerspectiveCamera* view : {m_camera->GetFirstView(), m_camera->GetSecondView()}) {
        EXPECT_EQ(view->nearDistance, 1.0f);
        EXPECT_EQ(view->up, Vec3(0, 0, 1));
        EXPECT_TRUE(view->projectionDirty);
    }
}

TEST_F(RaceCamera, ALongFrameMovesTheSpringsAsATenthOfASecond)
{
    const struct {
        float dt;
        float step; // the share of the way each spring of rate 2 goes
    } cases[] = {{0.05f, 0.1f}, {0.1f, 0.2f}, {0.5f, 0.2f}, {3.0f, 0.2f}, {-1.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dt);
        m_camera->m_distance = 4;
        m_camera->m_fieldOfView = 40;
        m_camera->m_tilt = 0;
        m_camera->SetTargetDistance(14);
        m_camera->SetTargetFieldOfView(90);
        m_camera->SetTiltTarget(0.4f);
        Frame(c.dt);
        EXPECT_NEAR(m_camera->m_distance, 4 + 10 * c.step, 1e-5f);
        EXPECT_NEAR(m_camera->m_fieldOfView, 40 + 50 * c.step, 1e-4f);
        EXPECT_NEAR(m_camera->m_tilt, 0.4f * c.step * 2.5f, 1e-6f); // rate 5
        EXPECT_NEAR(m_camera->GetSecondView()->fieldOfView, m_camera->m_fieldOfView * 0.017453292f, 1e-6f);
    }
}

TEST_F(RaceCamera, TheEyeCirclesTheBasePointOppositeTheHeading)
{
    const Vec3 base(5, -3, 2);
    for (float heading : {0.0f, 1.0f, 2.5f, 4.0f, 5.5f}) {
        SCOPED_TRACE(heading);
        Face(heading);
        m_camera->m_smoothedHeading = heading;
        m_camera->m_distance = 8;
        m_camera->SetTargetDistance(8);
        m_camera->SetBasePoint(base);
        Frame(0.02f);
        EXPECT_NEAR(m_camera->m_heading, heading, 1e-5f);
        const Vec3 away(-std::cos(heading), -std::sin(heading), 0);
        for (const CPPerspectiveCamera* view : {m_camera->GetFirstView(), m_camera->GetSecondView()}) {
            ExpectNear(base + away * 8.0f, view->eye, 1e-4f);
            ExpectNear(-away, view->target - view->eye, 1e-5f);
            ExpectNear(Vec3(0, 0, 1), view->up, 1e-5f);
            EXPECT_FALSE(view->viewDirty);
        }
    }
}

TEST_F(RaceCamera, TheSpeedPullsTheEyeInOnlyWithADivisor)
{
    const struct {
        float divisor;
        float speed;
        float across; // distance from the base point in the plane
        float below;  // the eye's drop under the base point
    } cases[] = {
        {0, 30, 8, 0},  // no divisor yet: no speed term
        {-2, 30, 8, 0}, // nor a negative one
        {10, 20, 6, 0}, // 8 - 20 / 10
        {2, 20, 4, 6},  // 8 - 10 = -2: half the distance, the rest downwards
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.divisor << " " << c.speed);
        Face(0);
        m_camera->m_smoothedHeading = 0;
        m_camera->m_distance = 8;
        m_camera->SetTargetDistance(8);
        m_camera->SetDistanceDivisor(c.divisor);
        m_camera->SetSpeed(c.speed);
        Frame(0.02f);
        const Vec3 eye = m_camera->GetFirstView()->eye;
        EXPECT_NEAR(eye.x, -c.across, 1e-4f);
        EXPECT_NEAR(eye.y, 0, 1e-4f);
        EXPECT_NEAR(eye.z, -c.below, 1e-4f);
        EXPECT_TRUE(Finite(m_camera->GetFirstView()->view));
    }
}

TEST_F(RaceCamera, TheHeadingTurnsTheShortWayAndFollowsTheLevel)
{
    const struct {
        const char* what;
        float smoothed, facing;
        bool gameOver;
        float timeScale;
        float expected; // the smoothed heading after a 0.1 s frame (share 0.4)
        float eyeAngle; // where the camera looks from the base point
    } cases[] = {
        // From 0.1 toward 6.2: down through 0, a turn gained on the way.
        {"down through 0", 0.1f, 6.2f, false, 1, 0.1f + kTwoPi + 0.4f * (6.2f - 0.1f - kTwoPi), 0},
        {"up through 0", 6.2f, 0.1f, false, 1, 6.2f - kTwoPi + 0.4f * (0.1f - 6.2f + kTwoPi), 0},
        {"plain", 1.0f, 2.0f, false, 1, 1.4f, 0},
        // At the end of the race the camera turns to the track: 0.5 + pi/2.
        {"game over", 2.0f, 4.0f, true, 1, 2.0f + 0.4f * (0.5f + kPi / 2 - 2.0f), 0},
        // Only while SetTemp holds 0 does the level's heading offset count.
        {"heading offset", 1.0f, 1.0f, false, 0, 1.0f, 0.3f},
    };
    m_level.trackHeading = 0.5f;
    m_level.cameraHeadingOffset = 0.3f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Face(c.facing);
        m_level.gameOver = c.gameOver;
        g_timeScale = c.timeScale;
        m_camera->m_smoothedHeading = c.smoothed;
        m_camera->m_distance = 8;
        m_camera->SetTargetDistance(8);
        Frame(0.1f);
        EXPECT_NEAR(m_camera->m_smoothedHeading, c.expected, 1e-5f);
        const float angle = c.expected + c.eyeAngle;
        ExpectNear(Vec3(-8 * std::cos(angle), -8 * std::sin(angle), 0), m_camera->GetFirstView()->eye, 1e-4f);
    }
}

TEST_F(RaceCamera, TheSideAngleGoesToZeroWhileTheCarStands)
{
    m_level.viewForward = Vec3(1, 0, 0);
    for (float speed : {0.0f, 1.5f, 1.99f}) {
        SCOPED_TRACE(speed);
        m_camera->m_sideAngle = 0.5f;
        m_camera->SetSpeed(speed);
        Frame(0.1f);
        EXPECT_NEAR(m_camera->m_sideAngle, 0.5f - 0.5f * speed * 0.1f * 0.2f, 1e-6f);
    }
}

// The course angle goes to the level's direction measured from -y, counted
// from 2 pi on, in one tenth of a second.
TEST_F(RaceCamera, TheCourseAngleFollowsTheLevelsDirection)
{
    const struct {
        Vec3 forward;
        float course;
    } cases[] = {
        {Vec3(0, -1, 0), kTwoPi},
        {Vec3(1, 0, 0), kTwoPi + kPi / 2},
        {Vec3(0, 1, 0), kTwoPi + kPi},
        {Vec3(-1, 0, 0), kTwoPi + 3 * kPi / 2},
        {Vec3(0.6f, -0.8f, 0), kTwoPi + std::acos(0.8f)},
        {Vec3(-0.6f, -0.8f, 0), 2 * kTwoPi - std::acos(0.8f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forward.x << ", " << c.forward.y);
        m_level.viewForward = c.forward;
        m_camera->m_courseAngle = 1.0f;
        Frame(0.05f);
        EXPECT_NEAR(m_camera->m_courseAngle, 1.0f + (c.course - 1.0f) * 0.5f, 1e-4f) << "half way";
        Frame(0.1f);
        EXPECT_NEAR(m_camera->m_courseAngle, c.course, 1e-4f);
        Frame(0.5f);
        EXPECT_NEAR(m_camera->m_courseAngle, c.course, 1e-4f) << "never past it";
    }
}

// Tilted by t (the car nose up or down), the eye rises by n sin t over the
// base point, n cos t behind it, and the view looks down at the base point.
TEST_F(RaceCamera, ATiltedViewLooksDownAtTheBasePoint)
{
    const Vec3 base(5, -3, 2);
    for (float tilt : {0.2f, -0.3f, 0.6f})
        for (float heading : {0.0f, 1.0f, 4.0f}) {
            SCOPED_TRACE(testing::Message() << "tilt " << tilt << ", heading " << heading);
            Face(heading);
            m_camera->SetTargetDistance(8);
            m_camera->SetTiltTarget(tilt);
            m_camera->SetBasePoint(base);
            // Long enough for every spring to come to rest.
            for (int i = 0; i < 200; ++i)
                Frame(0.1f);
            const Vec3 behind(-std::cos(tilt) * std::cos(heading), -std::cos(tilt) * std::sin(heading), std::sin(tilt));
            for (const CPPerspectiveCamera* view : {m_camera->GetFirstView(), m_camera->GetSecondView()}) {
                ExpectNear(base + behind * 8.0f, view->eye, 1e-3f);
                ExpectNear(-behind, NormalisedOrZero(view->target - view->eye), 1e-4f);
                // The base point lies ahead on the view's axis.
                const Vec3 seen = Vec3TransformCoord(base, view->view);
                EXPECT_NEAR(seen.x, 0, 1e-3f);
                EXPECT_NEAR(seen.y, 0, 1e-3f);
                EXPECT_NEAR(seen.z, 8, 1e-3f);
            }
        }
}

TEST_F(RaceCamera, AFixedViewUsesItsVectorsWhileChanged)
{
    m_camera->SetTargetDistance(10);
    m_camera->SetFixedViewEnabled(true);
    const Vec3 lookAt(1, 2, 3), eye(10, 2, 3), up(0, 0, 1);
    m_camera->SetFixedView(lookAt, eye, up);
    Frame(0.1f);
    for (const CPPerspectiveCamera* view : {m_camera->GetFirstView(), m_camera->GetSecondView()}) {
        EXPECT_EQ(view->target, lookAt);
        EXPECT_EQ(view->eye, eye);
        EXPECT_EQ(view->up, up);
        ExpectNear(MatrixLookAtLH(eye, lookAt, up), view->view);
    }
    // The follow springs stand still meanwhile.
    EXPECT_EQ(m_camera->m_distance, 0.0f);

    // Without the changed flag the views keep what they have.
    m_camera->SetChanged(false);
    m_camera->SetFixedView(Vec3(), Vec3(5, 5, 5), Vec3(1, 0, 0));
    Frame(0.1f);
    EXPECT_EQ(m_camera->GetFirstView()->eye, eye);
}

TEST_F(RaceCamera, AxesWithoutASidewaysDirectionKeepTheLastOrientation)
{
    Face(1.0f);
    m_camera->m_smoothedHeading = 1.0f;
    m_camera->m_distance = 8;
    m_camera->SetTargetDistance(8);
    m_camera->SetTiltTarget(0.2f);
    m_camera->m_tilt = 0.2f;
    Frame(0.05f);
    const CPPerspectiveCamera& first = *m_camera->GetFirstView();
    const Vec3 direction = first.target - first.eye;
    const Vec3 up = first.up;

    // Looking straight down from above the base point (the tilt included),
    // the look-at offset either along the up vector or nil: no axis to tilt
    // about.
    m_camera->SetPitch(kPi / 2 - 0.2f);
    for (const Vec3& offset : {Vec3(std::cos(1.0f), std::sin(1.0f), 0) * 3.0f, Vec3()}) {
        m_camera->SetLookAtOffset(offset);
        Frame(0.05f);
        for (const CPPerspectiveCamera* view : {m_camera->GetFirstView(), m_camera->GetSecondView()}) {
            ExpectNear(Vec3(0, 0, 8), view->eye, 1e-4f);
            ExpectNear(direction, view->target - view->eye, 1e-5f);
            ExpectNear(up, view->up, 1e-5f);
            EXPECT_TRUE(Finite(view->view));
        }
    }
}

} // namespace

namespace {

// The camera swings against the steering while the car slides with the
// brake held (twice the steering, at a rate of 6 per second), and swings
// back once the car grips again.
TEST(RaceCameraSwing, FollowsTheSteeringOfASlidingCar)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        CPRefPtr<CPRaceVehicleObject> car = race.AddCar(Vec3(0, 0, 1), true);
        ASSERT_TRUE(car);
        race.Run(60);
        CPRaceCar& model = *car->GetRaceCar();
        CPRefPtr<CPRaceCamera> camera(new CPRaceCamera);
        race.Level().camera = camera.Get();
        const auto frame = [&camera] {
            g_frameDelta = 0.1f;
            camera->Update();
            g_frameDelta = 0;
        };

        // Steering alone, gripping: no swing.
        model.SetControls(0, 0.5f);
        race.Run(1);
        ASSERT_EQ(model.GetSlideFactor(), 0.0f);
        frame();
        EXPECT_EQ(camera->m_lateralSwing, 0.0f);

        model.SetBrake(true);
        race.Run(1);
        ASSERT_GT(model.GetSlideFactor(), 0.0f);
        ASSERT_FLOAT_EQ(model.GetSteering(), 0.5f);
        frame();
        EXPECT_NEAR(camera->m_lateralSwing, -2 * 0.5f * 0.6f, 1e-6f);
        // Facing -y (heading -pi/2), turned by the swing and wrapped into 0 to 2 pi.
        EXPECT_NEAR(camera->m_heading, kTwoPi - kPi / 2 - 0.6f, 1e-5f);
        frame();
        EXPECT_NEAR(camera->m_lateralSwing, -0.6f + (-1.0f + 0.6f) * 0.6f, 1e-6f);

        model.SetBrake(false);
        race.Run(60);
        ASSERT_EQ(model.GetSlideFactor(), 0.0f);
        const float swing = camera->m_lateralSwing;
        frame();
        EXPECT_NEAR(camera->m_lateralSwing, swing * 0.4f, 1e-6f);
        race.Level().camera = nullptr;
    });
}

} // namespace
