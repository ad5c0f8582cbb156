#pragma once

#include "Core/IPMMObject.h"
#include "Game/PVehicleObject.h"
#include "Game/VehicleModel.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"

#include <algorithm>
#include <cstdint>
#include <string>

class CNSound;
class CPLevel;
class TiXmlElement;

constexpr std::int32_t kCarMaxWheels = 8;
constexpr std::int32_t kCarSensorsPerWheel = 17;
// Only the first two wheels get sensors.
constexpr std::int32_t kCarSensedWheels = 2;

// One wheel of the car: its sensor fan, suspension state and visuals.
struct CarWheel {
    float dustTimer = 0;
    Vec3 visibleContact;
    bool sensorSkipped = false;
    float spinAngle = 0;
    float rollingSpeed = 0;
    Platform::PhysicsSensor* sensors[kCarSensorsPerWheel] = {};
    Vec3 lastContact;
    Vec4 mountPoint; // body frame
    float compressionOffset = 0;
    bool contact = false;
    CPRefPtr<CPGameObject> object;
};

// The wheel rotation: about x by the spin angle, then about z by the yaw when
// it is not 0.
Quaternion MakeWheelRotation(float spinAngle, float yaw);

// The motorbike model: a per-step controller of the vehicle's rigid body that
// rides on two fans of line sensors, with springs, dampers, drive, pitch
// control, boost, flips and the engine sound.
class CPCar : public CPCarBase, public VehicleModel, public Platform::IPhysicsControllerCallback {
public:
    explicit CPCar(CPVehicleObject* owner);
    ~CPCar() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPCar"; }

    // False, with a report, when the owner lacks a body or a wheel child;
    // the car then builds nothing.
    bool Setup(Platform::PhysicsSimulator* simulator, bool player);
    void ReadParams(bool player);
    void LoadSounds(const std::string& prefix, bool player);

    void SetControls(float throttle, float steering) override;
    void SetBrake(bool on) override;
    void SetLocked(bool locked) override { m_locked = locked; }
    Vec4 GetVelocity() const override { return m_velocity; }
    float GetSpeed() const override { return m_speed; }
    float& PushTime() override { return m_pushTime; }
    float GetPushStrength() const override { return m_pushStrength; }
    void SetPushStrength(float strength) override { m_pushStrength = strength; }
    const std::string& GetShadowTextureName() const override { return m_shadowName; }
    Platform::PhysicsBody* GetBody() const override;
    ShadowTerrain GetShadowTerrain() const override;

    void OnControllerStep(Platform::PhysicsController* controller, float timeStep) override;
    void UpdateSuspension(std::int32_t wheel, Vec3& force, Vec3& torque, float heading);
    void UpdateWheelVisuals(std::int32_t wheel, float timeStep);

    // Raises the boost reserve, at most to full, and plays "bonus_fast" from
    // its start.
    void AddBoost(float amount) override;
    // What is left of the boost (the race car's nitro), 0 to 100.
    virtual float GetBoostLeft() const { return m_boostMeter; }
    void ApplyImpulseAt(const Vec3& point, const Vec3& impulse) override;

    static constexpr float kFullBoost = 100.0f;

    // Owner and context.
    CPVehicleObject* m_owner;
    CPLevel* m_level = nullptr;
    bool m_player = false;
    Platform::PhysicsSimulator* m_simulator = nullptr;

    // Contact and motion state.
    // Set at the end of every step, cleared by a terrain contact.
    bool m_terrainContactArmed = false;
    float m_boostMeter = 0;
    float m_airborneTime = 0;
    Matrix4 m_transform;
    Matrix4 m_inverseTransform;
    Vec4 m_velocity;
    float m_speed = 0;
    float m_drive = 0;
    float m_steering = 0;
    bool m_controlsChanged = false;
    float m_boostLevel = 0;
    float m_brake = 0;
    float m_enginePitch = 0;
    float m_flipAngle = 0;
    Vec3 m_previousUp{0, 0, 1};
    std::int32_t m_frameStamp = -1;
    bool m_locked = false;
    // A push along the vehicle's forward direction that the vehicle's update
    // applies and fades while the time lasts.
    float m_pushTime = 0;
    float m_pushStrength = 0;

    CarWheel m_wheels[kCarMaxWheels];
    Vec3 m_frontRest;
    // The visible fork and swing arm, found once at set-up.
    CPRefPtr<CPGameObject> m_front;
    CPRefPtr<CPGameObject> m_back;
    CPRefPtr<CPGameObject> m_flare;

    CPRefPtr<CNSound> m_boostSound;
    CPRefPtr<CNSound> m_cheerSound;
    CPRefPtr<CNSound> m_engineSound;
    CPRefPtr<CNSound> m_otherSounds[8];

    // Parameters.
    std::int32_t m_wheelCount = 4;
    float m_mountOffsetX = 0;
    float m_mountHeight = 0.2f;
    float m_sensorLength = 1.5f;
    float m_wheelRadius = 0.5f;
    float m_frontBound = 0;
    float m_rearBound = 0;
    bool m_fixedAtBound = false;
    bool m_fixedAtNeutral = false;
    float m_frontSpring = 140;
    float m_rearSpring = 150;
    float m_damping = 150;
    float m_forwardThrottleFactor = 100;
    float m_backwardThrottleFactor = 100;
    float m_brakeFactor = 100;
    float m_contactTorqueFactor = 0;
    float m_driveTorqueFactor = 0.1f;
    bool m_debug = false;
    float m_maxForwardSpeed = 30;
    float m_maxReverseSpeed = 15;
    float m_frontFriction = 100;
    float m_rearFriction = 240;
    float m_slide = 0.5f;
    float m_wheelWidth = 0;
    std::string m_shadowName;
    std::string m_dustName = "pil2";
    std::string m_soundPrefix;

private:
    void TrackFlips();
    bool InDustFreeZone(const Vec3& point) const;
    // The travel the wheel is drawn at, raised so that the wheel stays out
    // of the ground a sensor met at the contact, within the bound.
    float LiftOffGround(const CarWheel& wheel, float offset, const Vec3& contact, const Vec3& normal,
                        float bound) const;
    // One puff of the wheel's dust at a contact point.
    void EmitDust(const Vec3& point) const;
    void Reward(const char* message, bool cheer);
    // The wheels that take part in the per-wheel loops.
    std::int32_t LoopWheels() const { return std::max(0, std::min(m_wheelCount, kCarSensedWheels)); }
};
