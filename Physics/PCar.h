#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Physics.h"

#include <string>

class CPVehicleObject;

// The vehicle model of a vehicle object: for now its set-up, controls and the
// terrain-contact flag that the collision callback clears. Wheels, drive and
// flips come with the vehicle model itself.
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

    CPVehicleObject* m_owner;
    Platform::PhysicsSimulator* m_simulator = nullptr;
    bool m_player = false;
    // Set at the end of every step, cleared by a terrain contact.
    bool m_terrainContactArmed = false;
    float m_drive = 0;
    float m_steering = 0;
    bool m_controlsChanged = false;
    float m_forwardThrottleFactor = 100;
    float m_backwardThrottleFactor = 100;
    std::string m_soundPrefix;
};
