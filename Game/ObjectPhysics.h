#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

class CPGameObject;

// The physical side of a scene object: its mass and geometries before a body
// exists, and the body after. The vehicle physics implements it and installs
// the factory below, so the scene object and the object loader reach physics
// only through this interface.
class ObjectPhysics : public IPMMObject {
public:
    // Mass and box inertia of the whole object.
    virtual void SetMassBox(float width, float height, float depth, float mass) = 0;
    virtual void AddBoxGeometry(const Vec3& position, const Quaternion& rotation, float sizeX, float sizeY, float sizeZ,
                                float mass) = 0;
    virtual void AddCylinderGeometry(const Vec3& position, const Quaternion& rotation, float diameter, float height,
                                     float mass) = 0;
    virtual void SetBodyPosition(const Vec3& position) = 0;
    virtual void SetBodyRotation(const Quaternion& rotation) = 0;
    // An impulse at a world point on the rigid body; nothing without one.
    virtual void ApplyImpulse(const Vec3& point, const Vec3& impulse) = 0;
    // A description for `owner` with this one's mass properties and
    // geometries, and no body.
    virtual CPRefPtr<ObjectPhysics> CopyFor(CPGameObject* owner) const = 0;
    // `owner` is going: its body leaves the world and nothing here names it
    // any more. Another owner's call changes nothing.
    virtual void ReleaseOwner(CPGameObject* owner) = 0;
};

using ObjectPhysicsFactory = CPRefPtr<ObjectPhysics> (*)(CPGameObject* owner);

// The physics installs its factory at start-up; null takes it away.
void SetObjectPhysicsFactory(ObjectPhysicsFactory factory);
ObjectPhysicsFactory GetObjectPhysicsFactory();
// A new physical description for `owner`; empty while no physics is installed.
CPRefPtr<ObjectPhysics> MakeObjectPhysics(CPGameObject* owner);
