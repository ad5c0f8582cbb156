#include "Game/PCamera.h"

#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Game/PLevelBranch.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kFieldOfView = 1.5707964f; // 90 degrees
constexpr float kNearPlane = 1.0f;
constexpr float kSecondViewFar = 2000.0f;
constexpr float kDistanceRate = 3.0f;
constexpr float kSteepestPitch = 1.5f;

CPRefPtr<CPPerspectiveCamera> MakeView(float farDistance)
{
    CPRefPtr<CPPerspectiveCamera> view(new CPPerspectiveCamera);
    view->fieldOfView = kFieldOfView;
    view->nearDistance = kNearPlane;
    view->farDistance = farDistance;
    view->up = Vec3(0, 0, 1);
    view->eye = Vec3(-1, 0, 0);
    view->projectionDirty = true;
    view->viewDirty = true;
    return view;
}

} // namespace

CPCamera::CPCamera() : m_firstView(MakeView(static_cast<float>(g_distance))), m_secondView(MakeView(kSecondViewFar))
{
    g_currentCamera = m_firstView.Get();
}

CPCamera::~CPCamera()
{
    if (g_currentCamera == m_firstView.Get())
        g_currentCamera = nullptr;
}

void CPCamera::SmoothDistance(float d)
{
    m_distance += (d - m_distance) * g_frameDelta * kDistanceRate;
    m_dirty = true;
}

void CPCamera::SetTree(const CPRefPtr<CPLevelBranch>& root)
{
    m_tree = root;
}

void CPCamera::Update()
{
    if (!m_dirty)
        return;
    m_dirty = false;
    const float reach = std::max(m_distance, kNearPlane);
    // Straight down would leave the up vector along the view.
    const float pitch = std::max(-kSteepestPitch, std::min(m_pitch, kSteepestPitch));
    const Vec3 behind(std::cos(m_yaw) * std::cos(pitch), std::sin(m_yaw) * std::cos(pitch), std::sin(pitch));
    for (CPPerspectiveCamera* view : {m_firstView.Get(), m_secondView.Get()}) {
        view->target = m_target;
        view->eye = m_target - behind * reach;
        view->viewDirty = true;
        view->Update();
    }
}
