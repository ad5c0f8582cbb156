#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <string>

class CPGameObject;
class CPRenderObject;
class CPVehicleObject;

namespace Platform {
class PhysicsBody;
}

// The physics calls a level makes: its terrain, its world and the bodies of
// its objects. The physics folder implements it and installs it at start-up;
// without one a level loads without physics.
class LevelPhysics {
public:
    virtual ~LevelPhysics() = default;

    // The mass of the object's physical description; 0 without one.
    virtual float GetMass(const CPGameObject& object) const = 0;
    // The road's render object, placed by its owner's world matrix; `name`
    // is what reports call it. A road the world cannot hold is refused with
    // a report and leaves the level without terrain.
    virtual void BuildTerrainGrid(CPRenderObject& road, const Matrix4& world, const std::string& name) = 0;
    virtual void CreateSimulator() = 0;
    virtual void AddGroundMesh(const CPRefPtr<IPMMObject>& renderObject) = 0;
    virtual void ActivateObject(CPGameObject& object) = 0;
    // Takes the object out of the simulation's active set; its body stays.
    virtual void DeactivateObject(CPGameObject& object) = 0;
    // Bodies created later for the object are rigid particles (they do not turn).
    virtual void SetRigidParticle(CPGameObject& object, bool particle) = 0;
    virtual void AddObject(CPGameObject& object, bool active, std::int32_t material) = 0;
    virtual void AttachCar(CPVehicleObject& vehicle, bool player) = 0;
    // Nothing when the object has a body already.
    virtual void CreateBody(CPGameObject& object, std::int32_t material) = 0;
    // The body the object's description holds (its animated body first); null
    // without one.
    virtual Platform::PhysicsBody* GetBody(const CPGameObject& object) const = 0;
    virtual void DestroyBody(CPGameObject& object) = 0;
    // Ends the level's world (its stop).
    virtual void StopPhysics() = 0;
    // Runs the world from the next kernel pass on (a level start).
    virtual void StartPhysics() {}
    // The ground height the last terrain query found under the player.
    virtual float GetPlayerGroundHeight() const { return 0; }
};

// The installed physics; null until the physics folder installs one.
LevelPhysics* GetLevelPhysics();
void SetLevelPhysics(LevelPhysics* physics);
