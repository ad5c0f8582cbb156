/*
 * Drives the two perspective views of CPCamera. The constructor builds both with the same field of
 * view, the first reaching the view-distance setting and the second 2000 units, and publishes the
 * first as g_currentCamera; the destructor withdraws it if still published. Each Update fades the
 * jolt, then either copies the in-car eye, target and up into both views or runs the chase: a
 * damped spring turns the yaw toward its target, the height offset and look-ahead ease toward
 * their goals, and the eye sits at a fixed-bearing offset from the target.
 */
#include "Game/PCamera.h"

#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PLevel.h"
#include "Game/PLevelBranch.h"
#include "Game/PVehicleObject.h"
#include "Render/PRender.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 2 * kPi;
constexpr float kDistanceRate = 3.0f;
constexpr float kHeightRate = 3.0f;
// The look-ahead settles at this share of the distance: distance 10 gives 3 units.
constexpr float kLookAheadShare = 0.3f;
// Yaw acceleration is 25 x g_cam_speed x the turn still to go, less 15.7 x the current rate.
constexpr float kSpringStiffness = 25.0f;
constexpr float kSpringDamping = 15.7f;
// The chase eye's fixed compass bearing.
constexpr float kChaseBearing = -1.309f;

CPRefPtr<CPPerspectiveCamera> MakeView(float fieldOfViewDegrees, float farDistance)
{
    CPRefPtr<CPPerspectiveCamera> view(new CPPerspectiveCamera);
    // Degrees to radians: 90 becomes about 1.571.
    view->fieldOfView = fieldOfViewDegrees * kPi / 180.0f;
    view->nearDistance = kCameraNearPlane;
    view->farDistance = farDistance;
    view->up = Vec3(0, 0, 1);
    view->eye = Vec3(-1, 0, 0);
    view->projectionDirty = true;
    view->viewDirty = true;
    return view;
}

// How far the player's vehicle is above the ground under it; 0 without a
// level or a vehicle.
float PlayerClearance()
{
    const CPLevel* level = CPLevel::GetInstance();
    if (!level || !level->m_playerVehicle)
        return 0;
    const LevelPhysics* physics = GetLevelPhysics();
    // Without physics the ground is taken as 0, so the clearance is the vehicle's z.
    const float ground = physics ? physics->GetPlayerGroundHeight() : 0.0f;
    return level->m_playerVehicle->GetPosition().z - ground;
}

} // namespace

// m_fieldOfView is declared before the views, so it already holds 90 when MakeView reads it here.
CPCamera::CPCamera()
    : m_firstView(MakeView(m_fieldOfView, static_cast<float>(ViewDistance()))),
      m_secondView(MakeView(m_fieldOfView, kSecondViewFar))
{
    g_currentCamera = m_firstView.Get();
}

CPCamera::~CPCamera()
{
    // Sprites, particles and the tree walks would read a freed view.
    if (g_currentCamera == m_firstView.Get())
        g_currentCamera = nullptr;
}

void CPCamera::SmoothDistance(float d)
{
    // Distance 10, d 20 and a delta of 0.02 give 10 + 10 x 0.06 = 10.6.
    m_distance += (d - m_distance) * g_frameDelta * kDistanceRate;
    m_dirty = true;
}

void CPCamera::SetInCarView(const Vec3& eye, const Vec3& target, const Vec3& up)
{
    m_inCarEye = eye;
    m_inCarTarget = target;
    m_inCarUp = up;
}

void CPCamera::SetFieldOfView(float radians)
{
    for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
        view->fieldOfView = radians;
        // Flagging the projection makes each view rebuild it with the new angle.
        view->projectionDirty = true;
    }
    m_dirty = true;
}

void CPCamera::SetTree(const CPRefPtr<CPLevelBranch>& root)
{
    m_tree = root;
}

void CPCamera::AddFirstView(std::int32_t layer)
{
    // Without a renderer nothing is registered.
    if (CPRender* render = CPRender::GetInstance())
        render->SetLayerCamera(layer, CPRefPtr<CPBaseCamera>(m_firstView.Get()));
}

void CPCamera::AddSecondView(std::int32_t layer)
{
    if (CPRender* render = CPRender::GetInstance())
        render->SetLayerCamera(layer, CPRefPtr<CPBaseCamera>(m_secondView.Get()));
}

void CPCamera::RemoveViews(std::int32_t layer)
{
    if (CPRender* render = CPRender::GetInstance())
        render->ReleaseLayer(layer);
}

float CPCamera::ShortestTurn(float from, float to)
{
    // The three candidates differ by a full turn: from 3 to -3 gives u = -6, v about -12.28, w
    // about 0.283, so w is chosen.
    const float u = to - from;
    const float v = u - kTwoPi;
    const float w = u + kTwoPi;
    float e = u;
    if (std::fabs(v) < std::fabs(e))
        e = v;
    if (std::fabs(w) < std::fabs(e))
        e = w;
    return e;
}

Vec3 CPCamera::ChaseOffset(float pitch, float distance, Vec3* up)
{
    // Yaw plays no part: the bearing is fixed at kChaseBearing, so only pitch and distance shape
    // the offset.
    const Matrix4 m = MatrixRotationY(pitch - kPi / 2) * MatrixRotationZ(kChaseBearing);
    Vec3 offset = Vec3TransformCoord(Vec3(0, 0, 1), m) * distance;
    // Only z is cut, with its sign kept; x and y stay, so a steep view brings the eye lower
    // without moving it sideways.
    if (std::fabs(offset.z) > kMaxEyeHeight)
        offset.z = std::copysign(kMaxEyeHeight, offset.z);
    if (up)
        *up = Vec3TransformCoord(Vec3(1, 0, 0), m);
    return offset;
}

void CPCamera::Update()
{
    // The jolt fades by one per second of frame time, in both views.
    m_jolt = std::max(0.0f, m_jolt - g_frameDelta);
    if (m_inCar) {
        // SetInCarView does not raise m_dirty; only the other setters do.
        if (!m_dirty)
            return;
        for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
            view->eye = m_inCarEye;
            view->up = m_inCarUp;
            view->target = m_inCarTarget;
            view->viewDirty = true;
            view->Update();
        }
        return;
    }
    // The chase is skipped only when nothing is flagged and the yaw sits exactly on its target.
    if (!m_dirty && m_yaw == m_targetYaw)
        return;
    UpdateChase();
}

void CPCamera::UpdateChase()
{
    // A half-second stall counts as 0.1 s, so the springs cannot be flung out by a long frame.
    const float t = std::min(g_frameDelta, kLongestStep);
    const float e = ShortestTurn(m_yaw, m_targetYaw);
    // The yaw moves by last frame's rate before the rate is updated.
    m_yaw += m_yawRate * t;
    m_yawRate += (kSpringStiffness * static_cast<float>(g_cam_speed) * e - kSpringDamping * m_yawRate) * t;

    // Eases toward the player's clearance at 3 per second, clamped to 0..5, and lowers the aim
    // point by that much.
    m_heightOffset += (PlayerClearance() - m_heightOffset) * t * kHeightRate;
    m_heightOffset = std::max(0.0f, std::min(m_heightOffset, kMaxHeightOffset));
    // Eases at 1 per second and shifts the aim along world x only.
    m_lookAhead += (kLookAheadShare * m_distance - m_lookAhead) * t;

    Vec3 up;
    // The eye uses the bare target; the height offset and look-ahead move only where the views
    // look.
    const Vec3 eye = m_target + ChaseOffset(m_pitch, m_distance, &up);
    const Vec3 target(m_target.x + m_lookAhead, m_target.y, m_target.z - m_heightOffset);
    for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
        view->target = target;
        view->eye = eye;
        view->up = up;
        view->viewDirty = true;
        view->Update();
    }
}
