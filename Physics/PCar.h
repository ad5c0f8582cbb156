#pragma once

#include "Core/IPMMObject.h"
#include "Game/PVehicleObject.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"

#include <algorithm>
#include <string>

// The vehicle model of a vehicle object: for now its set-up, controls, the
// terrain-contact flag that the collision callback clears, and the values and
// pushes the game world uses. Wheels, drive and flips come with the vehicle
// model itself.
class CPCar : public IPMMObject {
public:
    explicit CPCar(CPVehicleObject* owner) : m_owner(owner) {}

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPCar"; }

    void Setup(Platform::PhysicsSimulator* simulator, bool player)
    {
        m_simulator = simulator;
        m_player = player;
    }
    void LoadSounds(const std::string& prefix, bool player)
    {
        m_soundPrefix = prefix;
        m_player = player;
    }
    // The drive is the throttle scaled by the factor of its direction.
    void SetControls(float throttle, float steering)
    {
        m_drive = throttle * (throttle < 0 ? m_backwardThrottleFactor : m_forwardThrottleFactor);
        m_steering = steering;
        m_controlsChanged = true;
    }

    // Raises the boost meter, at most to full.
    void AddBoost(float amount) { m_boostMeter = std::min(m_boostMeter + amount, 100.0f); }
    // An impulse at a world point on the owner's body.
    void ApplyImpulseAt(const Vec3& point, const Vec3& impulse)
    {
        if (auto* data = m_owner ? static_cast<CPPhysicData*>(m_owner->GetPhysicData()) : nullptr)
            data->ApplyImpulse(point, impulse);
    }

    CPVehicleObject* m_owner;
    Platform::PhysicsSimulator* m_simulator = nullptr;
    bool m_player = false;
    // Set at the end of every step, cleared by a terrain contact.
    bool m_terrainContactArmed = false;
    float m_drive = 0;
    float m_steering = 0;
    bool m_controlsChanged = false;
    float m_boostMeter = 0;
    float m_brake = 0;
    // A push along the vehicle's forward direction that the vehicle's update
    // applies and fades while the time lasts.
    float m_pushTime = 0;
    float m_pushStrength = 0;
    bool m_locked = false;
    Vec4 m_velocity;
    float m_speed = 0;
    float m_forwardThrottleFactor = 100;
    float m_backwardThrottleFactor = 100;
    std::string m_soundPrefix;
};
