#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"
#include "Render/PCamera.h"

#include <cstdint>

class CPLevelBranch;

// The game camera of a level: two perspective views of the same scene, the
// first published as the current camera. It chases the followed vehicle
// from a fixed compass bearing (its yaw spring serves the scripts) or, in
// the in-car view, sits where the level puts it.
class CPCamera : public IPMMObject {
public:
    static constexpr float kFieldOfViewDegrees = 90.0f;
    static constexpr float kSecondViewFar = 2000.0f;
    // The frame time the springs use at most, seconds.
    static constexpr float kLongestStep = 0.1f;
    static constexpr float kMaxHeightOffset = 5.0f;
    static constexpr float kMaxEyeHeight = 7.0f;

    CPCamera();
    ~CPCamera() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPCamera"; }

    void Update();
    // distance += (d - distance) x frame delta x 3.
    void SmoothDistance(float d);
    void SetYaw(float yaw)
    {
        m_yaw = yaw;
        m_dirty = true;
    }
    void SetTargetYaw(float yaw)
    {
        m_targetYaw = yaw;
        m_dirty = true;
    }
    void SetPitch(float pitch)
    {
        m_pitch = pitch;
        m_dirty = true;
    }
    void SetTarget(const Vec3& target)
    {
        m_target = target;
        m_dirty = true;
    }
    void SetDistance(float distance)
    {
        m_distance = distance;
        m_dirty = true;
    }
    void SetInCar(bool inCar) { m_inCar = inCar; }
    void SetInCarView(const Vec3& eye, const Vec3& target, const Vec3& up);
    // Both views' vertical field of view, radians.
    void SetFieldOfView(float radians);
    void SetTree(const CPRefPtr<CPLevelBranch>& root);
    // A knock from a collision: 1 at the strike, fading with the frame time.
    void SetJolt(float jolt) { m_jolt = jolt; }

    // Render layer registrations of the two views.
    void AddFirstView(std::int32_t layer);
    void AddSecondView(std::int32_t layer);
    void RemoveViews(std::int32_t layer);

    float GetDistance() const { return m_distance; }
    float GetYaw() const { return m_yaw; }
    float GetTargetYaw() const { return m_targetYaw; }
    float GetYawRate() const { return m_yawRate; }
    float GetPitch() const { return m_pitch; }
    float GetHeightOffset() const { return m_heightOffset; }
    float GetLookAhead() const { return m_lookAhead; }
    float GetJolt() const { return m_jolt; }
    bool IsInCar() const { return m_inCar; }
    const Vec3& GetTarget() const { return m_target; }
    // Where the camera looks: the in-car view's fixed point, else the chase target.
    const Vec3& GetAimPoint() const { return m_inCar ? m_inCarTarget : m_target; }
    const CPRefPtr<CPLevelBranch>& GetTree() const { return m_tree; }
    const CPRefPtr<CPPerspectiveCamera>& GetViewCamera() const { return m_firstView; }
    const CPRefPtr<CPPerspectiveCamera>& GetSecondView() const { return m_secondView; }

    // The smallest-magnitude turn from `from` to `to`: one of to - from and
    // that value shifted by a full turn either way (ties in that order).
    static float ShortestTurn(float from, float to);
    // The chase eye's offset from the target for a pitch and distance, its
    // height limited to 7 either way, and the views' up vector.
    static Vec3 ChaseOffset(float pitch, float distance, Vec3* up = nullptr);

private:
    void UpdateChase();

    float m_distance = 0;
    float m_yaw = -1.5708f;
    float m_targetYaw = 0;
    float m_yawRate = 0;
    float m_pitch = 0;
    // Set by every setter and never cleared: the chase skip needs both this
    // clear and the yaw at rest.
    bool m_dirty = true;
    float m_fieldOfView = kFieldOfViewDegrees;
    Vec3 m_target;
    CPRefPtr<CPPerspectiveCamera> m_firstView;
    CPRefPtr<CPPerspectiveCamera> m_secondView;
    CPRefPtr<CPLevelBranch> m_tree;
    bool m_inCar = false;
    float m_heightOffset = 0;
    float m_lookAhead = 0;
    Vec3 m_inCarTarget;
    Vec3 m_inCarEye;
    Vec3 m_inCarUp{0, 0, 1};
    float m_jolt = 0;
};
