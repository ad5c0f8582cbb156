/*
 * A test double that is both a CPCarBase and a VehicleModel. Each setter the code under test calls
 * stores its argument in a public field, and each getter returns a public field the test set
 * beforehand.
 */
#pragma once

#include "Game/VehicleModel.h"

#include <string>
#include <vector>

// A car model that records what the vehicle hands it.
class FakeCar final : public CPCarBase, public VehicleModel {
public:
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "FakeCar"; }

    void SetControls(float t, float s) override
    {
        throttle = t;
        steering = s;
        // Counts calls, so a test can tell one call with zeros apart from no call at all.
        ++controlCalls;
    }
    // Keeps every call in order, not only the last.
    void SetBrake(bool on) override { brakes.push_back(on); }
    void SetLocked(bool on) override { locked = on; }
    Vec4 GetVelocity() const override { return velocity; }
    float GetSpeed() const override { return speed; }
    // Returns a reference, so the caller can change pushTime directly.
    float& PushTime() override { return pushTime; }
    float GetPushStrength() const override { return pushStrength; }
    void SetPushStrength(float strength) override { pushStrength = strength; }
    const std::string& GetShadowTextureName() const override { return shadow; }
    Platform::PhysicsBody* GetBody() const override { return body; }
    ShadowTerrain GetShadowTerrain() const override { return terrain; }
    void ApplyImpulseAt(const Vec3& point, const Vec3& impulse) override { impulses.push_back({point, impulse}); }

    float throttle = 0, steering = 0;
    int controlCalls = 0;
    std::vector<bool> brakes;
    bool locked = false;
    Vec4 velocity;
    float speed = 20;
    float pushTime = 0, pushStrength = 0;
    std::string shadow;
    Platform::PhysicsBody* body = nullptr;
    ShadowTerrain terrain;
    struct Impulse {
        Vec3 point, impulse;
    };
    std::vector<Impulse> impulses;
};
