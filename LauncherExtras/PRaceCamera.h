#pragma once

#include "LauncherExtras/RaceMMObject.h"
#include "Render/PCamera.h"

// Placeholder until the race camera lands: only what the race car and its
// tests reach.
class CPRaceCamera : public IPRaceMMObject {
public:
    CPRaceCamera() : m_firstView(new CPPerspectiveCamera) {}
    int GetSize() const override { return 252; }
    std::string GetClassName() const override { return "CPCamera"; }
    void Update() {}
    void SetTargetDistance(float) {}
    void SetPitch(float) {}
    void SetTargetFieldOfView(float) {}
    void SetBasePoint(const Vec3&) {}
    void SetSpeed(float) {}
    void SetDistanceDivisor(float) {}
    void SetHeading(float heading) { m_heading = heading; }
    void SetChanged(bool changed) { m_changed = changed; }
    CPPerspectiveCamera* GetFirstView() const { return m_firstView.Get(); }
    float m_heading = -1.5707964f;
    bool m_changed = true;
    CPRefPtr<CPPerspectiveCamera> m_firstView;
};
