#pragma once

#include "Physics/PCar.h"

class CPRaceVehicleObject;
class CurrentRaceLevel;

// The race build's four-wheeled car on a race vehicle's rigid body: one line
// sensor per wheel, springs and dampers, fixed-size lateral grip, steering by
// a turned wheel direction, a drive force whose size ignores the throttle's,
// a handbrake slide, a draining nitro with its glow, brake and reverse
// lights, wheel smoke and the player's sounds. It reads its parameters with
// the game car's reader and keeps them in the game car's fields.
class CPRaceCar : public CPCar {
public:
    explicit CPRaceCar(CPRaceVehicleObject* owner);

    std::string GetClassName() const override { return "CPCar"; }

    // False, with a report, when the owner has no body or lacks a wheel
    // "w<i>" below the wheel count; the car then builds nothing.
    bool Setup(Platform::PhysicsSimulator* simulator, bool player);

    void SetControls(float throttle, float steering) override;
    void SetBrake(bool on) override;
    float GetBoostLeft() const override { return m_nitroReserve; }
    void OnControllerStep(Platform::PhysicsController* controller, float timeStep) override;
    // Adds the wheel's forces; 1 with contact on an unlocked car, else 0.
    float UpdateSuspension(std::int32_t wheel, Vec3& force, Vec3& torque);
    void UpdateWheelVisuals(std::int32_t wheel, float timeStep, const Vec3& velocity);

    bool IsBraking() const { return m_brakeOn; }
    bool IsLocked() const { return m_locked; }
    float GetSteering() const { return m_steering; }
    float GetDrive() const { return m_drive; }
    float GetSlideFactor() const { return m_slideFactor; }
    const Vec3& GetSteeringDirection() const { return m_steerDirection; }
    std::int32_t GetWheelCount() const { return m_wheelCount; }

    float m_nitroReserve = 100.0f;
    // Written by the vehicle's nitro.
    float m_nitroDrive = 0;
    float m_slideFactor = 0;
    bool m_brakeOn = false;
    Vec3 m_steerDirection;
    // Per wheel: the wheel object's x and y at set-up and the mount height.
    Vec3 m_mounts[kCarMaxWheels];
    CPGameObject* m_stopLights = nullptr;
    CPGameObject* m_stopLightsLit = nullptr;
    CPGameObject* m_backLights = nullptr;
    CPGameObject* m_reverseLights = nullptr;
    CPRefPtr<CNSound> m_skidSound;
    CPRefPtr<CNSound> m_nitroSound;
    CurrentRaceLevel* m_raceLevel = nullptr;

private:
    CPRaceVehicleObject* RaceOwner() const;
    Vec3 SensorMount(std::int32_t wheel) const;
    void OncePerFrame();
    void Glow();
};
