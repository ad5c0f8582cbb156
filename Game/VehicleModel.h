#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"
#include "Render/PShadowDecal.h"

#include <functional>
#include <string>

namespace Platform {
class PhysicsBody;
}

// Abstract base of the vehicle model; the physics builds the model itself.
class CPCarBase : public IPMMObject {};

// What a vehicle object asks of its model. The physics implements it, so the
// game world drives the car without reaching into the physics folder.
class VehicleModel {
public:
    virtual ~VehicleModel() = default;

    virtual void SetControls(float throttle, float steering) = 0;
    virtual void SetBrake(bool on) = 0;
    virtual void SetLocked(bool locked) = 0;
    // The first three are the world velocity.
    virtual Vec4 GetVelocity() const = 0;
    virtual float GetSpeed() const = 0;
    // A push along the vehicle's forward direction, counted down by the
    // vehicle's update while it lasts.
    virtual float& PushTime() = 0;
    virtual float GetPushStrength() const = 0;
    virtual void SetPushStrength(float strength) = 0;
    virtual const std::string& GetShadowTextureName() const = 0;
    // The owner's rigid body; null before the body exists.
    virtual Platform::PhysicsBody* GetBody() const = 0;
    // An impulse at a world point on the owner's body; nothing without one.
    virtual void ApplyImpulseAt(const Vec3& point, const Vec3& impulse) = 0;
    // The terrain tables and the triangles under the owner's body.
    virtual ShadowTerrain GetShadowTerrain() const = 0;
    // Fills the boost meter by `amount`, at most to full, and sounds the
    // boost pickup.
    virtual void AddBoost(float) {}
};

// Game messages to scripts. They go to the script manager unless a sink is
// installed (tests record them).
using GameCommandSink =
    std::function<void(const std::string& script, const std::string& command, const std::string& parameters)>;
void SendGameCommand(const std::string& script, const std::string& command, const std::string& parameters);
void SetGameCommandSink(GameCommandSink sink);
