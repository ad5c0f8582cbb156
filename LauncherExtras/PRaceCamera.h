#pragma once

#include "LauncherExtras/RaceMMObject.h"
#include "Platform/Math.h"
#include "Render/PCamera.h"

#include <vector>

// The race mode's game camera: a chase camera behind the point the race
// level hands it each frame, turned by the level's view direction, or a
// fixed view. Its two views see the same scene, the first to the `distance`
// setting (and published as the current camera), the second to 2000.
class CPRaceCamera : public IPRaceMMObject {
public:
    static constexpr float kSecondViewFar = 2000.0f;
    // The frame time the springs use at most, seconds.
    static constexpr float kLongestStep = 0.1f;

    CPRaceCamera();
    ~CPRaceCamera() override;

    int GetSize() const override { return 252; }
    std::string GetClassName() const override { return "CPCamera"; }

    // One frame: the fixed view, or the chase from the race level's values.
    void Update();
    // The vectors the fixed view uses while m_fixedView is set.
    void SetFixedView(const Vec3& lookAt, const Vec3& eye, const Vec3& up);

    void SetTargetDistance(float distance) { m_targetDistance = distance; }
    void SetPitch(float pitch) { m_pitch = pitch; }
    void SetTargetFieldOfView(float degrees) { m_targetFieldOfView = degrees; }
    void SetBasePoint(const Vec3& point) { m_basePoint = point; }
    void SetLookAtOffset(const Vec3& offset) { m_lookAtOffset = offset; }
    void SetSpeed(float speed) { m_speed = speed; }
    void SetDistanceDivisor(float divisor) { m_distanceDivisor = divisor; }
    void SetTiltTarget(float tilt) { m_tiltTarget = tilt; }
    void SetHeading(float heading) { m_heading = heading; }
    void SetChanged(bool changed) { m_changed = changed; }
    void SetFixedViewEnabled(bool fixed) { m_fixedView = fixed; }

    CPPerspectiveCamera* GetFirstView() const { return m_firstView.Get(); }
    CPPerspectiveCamera* GetSecondView() const { return m_secondView.Get(); }

    // Radians unless said otherwise.
    float m_lateralSwing = 0;
    float m_distance = 0;
    float m_targetDistance = 0;
    float m_heading = -1.5707964f;
    // The update is skipped while the heading equals it and m_changed is clear.
    float m_referenceHeading = 0;
    float m_unused1[2] = {};
    float m_pitch = 0;
    float m_unused2[3] = {};
    // Nothing in the update clears it.
    bool m_changed = true;
    float m_unused3 = 1.0f;
    float m_fieldOfView = 0; // degrees
    float m_targetFieldOfView = 0;
    Vec3 m_basePoint;
    CPRefPtr<CPPerspectiveCamera> m_firstView;
    CPRefPtr<IPMMObject> m_heldObject;
    std::vector<CPRefPtr<IPMMObject>> m_heldObjects;
    bool m_fixedView = false;
    Vec3 m_lookAtOffset;
    // Smoothed for the race level: the angle between the car's course and
    // the level's view direction, and the angle of that direction.
    float m_sideAngle = 0;
    float m_courseAngle = 0;
    CPRefPtr<CPPerspectiveCamera> m_secondView;
    float m_speed = 0;
    // 0 or less: the speed does not pull the camera in.
    float m_distanceDivisor = 0;
    Vec3 m_fixedLookAt;
    Vec3 m_fixedEye;
    Vec3 m_fixedUp;
    float m_tiltTarget = 0;
    float m_tilt = 0;
    float m_smoothedHeading = 0;

private:
    void UpdateFixed();
    void UpdateAngles(float dt);
    void PlaceViews(const Matrix4& m);

    // The level's direction when it last had one in the plane.
    float m_directionHeading = -1.5707964f;
    // The tilted view's direction and up, kept for a frame whose axes give
    // no orientation.
    Vec3 m_lastDirection{1, 0, 0};
    Vec3 m_lastUp{0, 0, 1};
};
