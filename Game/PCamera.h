#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"
#include "Render/PCamera.h"

class CPLevelBranch;

// The game camera of a level, as far as loading a level sets it: two views
// (the first published as the current camera), the chase distance, the
// angles and the tree root. The chase and in-car placement come with the
// camera's own work; until then Update aims both views at the target from
// behind at the chase distance.
class CPCamera : public IPMMObject {
public:
    CPCamera();
    ~CPCamera() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPCamera"; }

    // distance += (d - distance) x frame delta x 3.
    void SmoothDistance(float d);
    void SetYaw(float yaw)
    {
        m_yaw = yaw;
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
    void SetTree(const CPRefPtr<CPLevelBranch>& root);
    void Update();

    float GetDistance() const { return m_distance; }
    float GetYaw() const { return m_yaw; }
    float GetPitch() const { return m_pitch; }
    const CPRefPtr<CPLevelBranch>& GetTree() const { return m_tree; }
    const CPRefPtr<CPPerspectiveCamera>& GetViewCamera() const { return m_firstView; }
    const CPRefPtr<CPPerspectiveCamera>& GetSecondView() const { return m_secondView; }

private:
    float m_distance = 0;
    float m_yaw = -1.5708f;
    float m_pitch = 0;
    bool m_dirty = true;
    Vec3 m_target;
    CPRefPtr<CPLevelBranch> m_tree;
    CPRefPtr<CPPerspectiveCamera> m_firstView;
    CPRefPtr<CPPerspectiveCamera> m_secondView;
};
