/*
 * Drives the race mode's camera each frame. Update either applies the fixed vectors or runs
 * springs for the field of view, distance and tilt. It then takes the heading from the race
 * level's view direction plus a slide swing, and smooths that heading the short way round. It also
 * refreshes the level's course angles and builds a pitch-and-heading rotation, which PlaceViews
 * turns into eye, target and up for both views. The constructor publishes the first view in
 * g_currentCamera, and the destructor withdraws it.
 */
#include "LauncherExtras/PRaceCamera.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "ScriptApi/CoreFunctions.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;
constexpr float kHalfPi = kPi / 2;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kFieldOfViewRate = 2.0f;
constexpr float kDistanceRate = 2.0f;
constexpr float kTiltRate = 5.0f;
constexpr float kSwingRate = 6.0f;
constexpr float kSlideSwing = -2.0f;
constexpr float kHeadingRate = 4.0f;
constexpr float kCourseRate = 10.0f;
constexpr float kSideRate = 0.2f;
// Below this speed the car has no course to compare.
constexpr float kSideAngleSpeed = 2.0f;
// Squared lengths below this give no direction.
constexpr float kNoDirection = 1e-10f;

CPRefPtr<CPPerspectiveCamera> MakeView(float farDistance)
{
    CPRefPtr<CPPerspectiveCamera> view(new CPPerspectiveCamera);
    // The field of view stays 0 until the first chase Update sets it from m_fieldOfView.
    view->fieldOfView = 0;
    view->nearDistance = kCameraNearPlane;
    view->farDistance = farDistance;
    view->up = Vec3(0, 0, 1);
    view->projectionDirty = true;
    return view;
}

// value moves toward goal by (goal - value) x factor, never past the goal.
float MoveToward(float value, float goal, float factor)
{
    // The factor is capped at 1: value 0, goal 10 and factor 0.3 give 3, while factor 2 gives
    // exactly 10.
    return value + (goal - value) * std::min(factor, 1.0f);
}

const CPRaceCar* PlayerRaceCar(const CurrentRaceLevel& level)
{
    const CPVehicleObject* player = level.GetPlayerCar();
    // Null when there is no player car or the player's car is not a CPRaceCar.
    return player ? dynamic_cast<const CPRaceCar*>(player->GetCar()) : nullptr;
}

} // namespace

CPRaceCamera::CPRaceCamera()
    : m_firstView(MakeView(static_cast<float>(ViewDistance()))), m_secondView(MakeView(kSecondViewFar))
{
    g_currentCamera = m_firstView.Get();
}

CPRaceCamera::~CPRaceCamera()
{
    // Culling and sprites would read a freed view.
    if (g_currentCamera == m_firstView.Get())
        g_currentCamera = nullptr;
}

void CPRaceCamera::SetFixedView(const Vec3& lookAt, const Vec3& eye, const Vec3& up)
{
    m_fixedLookAt = lookAt;
    m_fixedEye = eye;
    m_fixedUp = up;
}

void CPRaceCamera::UpdateFixed()
{
    for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
        // The fixed vectors are rewritten only while m_changed is set, but both views update every
        // call.
        if (m_changed) {
            view->target = m_fixedLookAt;
            view->eye = m_fixedEye;
            view->up = m_fixedUp;
            view->viewDirty = true;
        }
        view->Update();
    }
}

void CPRaceCamera::Update()
{
    if (m_fixedView) {
        UpdateFixed();
        return;
    }
    if (!m_changed && m_heading == m_referenceHeading)
        return;
    // A long frame would throw the springs past their goals.
    const float dt = std::clamp(g_frameDelta, 0.0f, kLongestStep);
    const CurrentRaceLevel* level = GetCurrentRaceLevel();

    // Example: 60 degrees toward 90 with dt 0.05 moves by 30 x 0.05 x 2 = 3, giving 63.
    m_fieldOfView += (m_targetFieldOfView - m_fieldOfView) * dt * kFieldOfViewRate;
    for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
        view->fieldOfView = m_fieldOfView * kDegreesToRadians;
        view->projectionDirty = true;
    }
    m_distance += (m_targetDistance - m_distance) * dt * kDistanceRate;
    m_tilt += (m_tiltTarget - m_tilt) * dt * kTiltRate;

    if (level) {
        const Vec3 forward = level->GetViewForward();
        const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y);
        if (length * length > kNoDirection) {
            // acos gives 0..π, and a negative y turns it into the lower half: forward (0, -1)
            // gives -π/2. A forward with no length in the plane keeps the last heading.
            const float angle = ClampedAcos(forward.x / length);
            m_directionHeading = forward.y / length < 0 ? -angle : angle;
        }
    }
    m_heading = m_directionHeading;
    const CPRaceCar* car = level ? PlayerRaceCar(*level) : nullptr;
    const float steering = car ? car->GetSteering() : 0.0f;
    // The swing pulls toward -2 x steering only while the car slides; at steering 0.7 the goal is
    // -1.4 rad.
    const float swing = car && car->GetSlideFactor() > 0 ? kSlideSwing : 0.0f;
    m_lateralSwing += (swing * steering - m_lateralSwing) * dt * kSwingRate;
    m_heading += m_lateralSwing;
    if (m_heading < 0)
        m_heading += kTwoPi;
    if (level && level->IsGameOver())
        m_heading = level->GetTrackHeading() + kHalfPi;

    // The short way round.
    const float turn = m_heading - m_smoothedHeading;
    // Example: heading 6.0 and smoothed 0.2 give a turn of 5.8, which exceeds π, so smoothed
    // becomes about 6.48 and then moves down to 6.0 instead of turning all the way round.
    if (turn > kPi)
        m_smoothedHeading += kTwoPi;
    else if (turn < -kPi)
        m_smoothedHeading -= kTwoPi;
    m_smoothedHeading += std::min(dt * kHeadingRate, 1.0f) * (m_heading - m_smoothedHeading);

    if (level)
        UpdateAngles(dt);

    const float offset = level && ScriptApi::GetStoredTemp() == 0 ? level->GetCameraHeadingOffset() : 0.0f;
    // Pitches about Y (offset by -π/2 and the tilt), then turns about Z by the heading.
    const Matrix4 m = MatrixRotationY(m_pitch - kHalfPi + m_tilt) * MatrixRotationZ(offset + m_smoothedHeading);
    PlaceViews(m);
}

void CPRaceCamera::UpdateAngles(float dt)
{
    const CurrentRaceLevel& level = *GetCurrentRaceLevel();
    const CPRaceVehicleObject* player = dynamic_cast<const CPRaceVehicleObject*>(level.GetPlayerCar());
    const Vec3 velocity = player ? player->GetCarVelocity() : Vec3();
    const Vec3 course = NormalisedOrZero(Vec3(velocity.x, velocity.y, 0));
    const Vec3 l = level.GetViewForward();

    float a = std::fabs(ClampedAcos(-l.y));
    if (l.x < 0)
        a = -a;
    // a starts in [-π, π] and ends in [2π, 4π): -1 becomes -1 + 4π ≈ 11.57.
    while (a < kTwoPi)
        a += kTwoPi;
    float b = 0;
    // Below speed 2 the side angle's goal is 0. The sign of the z component of course × direction
    // gives the side.
    if (m_speed >= kSideAngleSpeed) {
        b = std::fabs(ClampedAcos(Vec3Dot(course, l)));
        if (course.x * l.y - course.y * l.x < 0)
            b = -b;
    }
    m_courseAngle = MoveToward(m_courseAngle, a, dt * kCourseRate);
    // The side angle follows faster the faster the car goes.
    m_sideAngle = MoveToward(m_sideAngle, b, m_speed * dt * kSideRate);
}

void CPRaceCamera::PlaceViews(const Matrix4& m)
{
    Vec3 v = Vec3TransformNormal(Vec3(0, 0, 1), m);
    // Without a divisor the speed has nothing to pull the camera in by.
    const float pull = m_distanceDivisor > 0 ? m_speed / m_distanceDivisor : 0.0f;
    const float d = m_distance - pull;
    // Speed pulls the eye in, but never closer than half the distance, and any pull beyond that
    // lowers the eye. Example: distance 10, speed 30 and divisor 2 give d = -5 and n = 5, so v is
    // scaled to 5 and its z drops by 10.
    const float n = std::max(0.5f * m_distance, d);
    v *= n;
    if (n != d)
        v.z += d - n;
    const Vec3 eye = m_basePoint + v;
    // The look-at point takes its height from the eye, not from the base point.
    const Vec3 lookAt(m_basePoint.x + m_lookAtOffset.x, m_basePoint.y + m_lookAtOffset.y,
                      m_basePoint.z + v.z + m_lookAtOffset.z);
    const Vec3 up = Vec3TransformNormal(Vec3(1, 0, 0), m);

    // The view turns by the tilt about its own sideways axis. Axes that give
    // no such axis leave the view its last orientation.
    const Vec3 w = NormalisedOrZero(lookAt - eye);
    const Vec3 u = NormalisedOrZero(up);
    const Vec3 axis = Vec3Cross(w, u);
    // When the view direction is zero or parallel to up, the cross product vanishes and the views
    // keep the last direction and up.
    if (Vec3LengthSq(axis) > kNoDirection) {
        const Matrix4 r = MatrixRotationAxis(axis, -m_tilt);
        m_lastDirection = Vec3TransformNormal(w, r);
        m_lastUp = Vec3TransformNormal(u, r);
    }
    for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
        view->eye = eye;
        view->target = eye + m_lastDirection;
        view->up = m_lastUp;
        view->viewDirty = true;
        view->Update();
    }
}
