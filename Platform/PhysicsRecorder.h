/*
 * Each recording type here implements one physics interface, and its setters write straight into
 * public fields. Some setters also set a flag or bump a counter, which lets a test tell whether a
 * call happened, not just what value it left. Getters return whatever was last stored, and a test
 * may also write these fields directly to fake results from the simulation. Ownership runs top
 * down: the simulator owns its bodies, and each body owns its geometries, sensors and controllers
 * through unique_ptr. Every pointer a test receives therefore stays valid until its body is
 * erased.
 */
#pragma once

#include "Platform/Physics.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

// A physics backend that simulates nothing: it keeps what it is told (bodies,
// geometries, materials, the collision table, callbacks) so that tests of the
// engine side can read it back, counts steps, and lets a test run code "inside"
// a step to play the world's callbacks.
namespace Platform {

class RecordingPhysicsSimulator;

// Records the shape, placement and material of one collision geometry. Fields are read back by
// tests.
class RecordingGeometry final : public PhysicsGeometry {
public:
    void SetTransform(const Vec3& p, const Quaternion& r) override
    {
        position = p;
        rotation = r;
        transformSet = true;
    }
    void SetBoxSize(float x, float y, float z) override
    {
        // Switching to a box does not clear the cylinder's diameter and height, and SetCylinder
        // likewise leaves boxSize alone. Only `type` tells which shape was set last.
        type = PhysicsGeometryType::Box;
        boxSize = Vec3(x, y, z);
    }
    void SetCylinder(float d, float h) override
    {
        type = PhysicsGeometryType::Cylinder;
        diameter = d;
        height = h;
    }
    void SetMaterialIndex(std::int32_t index) override { material = index; }
    std::int32_t GetMaterialIndex() const override { return material; }
    PhysicsGeometryType GetType() const override { return type; }

    PhysicsGeometryType type = PhysicsGeometryType::None;
    Vec3 position;
    Quaternion rotation;
    // This flag distinguishes a transform that was explicitly set to zero from one that was never
    // set.
    bool transformSet = false;
    Vec3 boxSize;
    float diameter = 0, height = 0;
    // -1 means no material index has been assigned yet.
    std::int32_t material = -1;
};

class RecordingSensor final : public PhysicsSensor {
public:
    // Only the line is stored. The detect results below are never computed from it.
    void SetLineSensor(const Vec3& p, const Vec3& line) override
    {
        position = p;
        lineVector = line;
    }
    float GetDetectDepth() const override { return depth; }
    Vec3 GetDetectNormal() const override { return normal; }
    Vec3 GetDetectContactPoint() const override { return contactPoint; }
    PhysicsBody* GetDetectRigidBody() const override { return rigid; }
    PhysicsBody* GetDetectAnimatedBody() const override { return animated; }

    Vec3 position, lineVector;
    // Set by tests.
    float depth = 0;
    Vec3 normal, contactPoint;
    PhysicsBody* rigid = nullptr;
    PhysicsBody* animated = nullptr;
};

class RecordingController final : public PhysicsController {
public:
    PhysicsBody* GetBody() const override { return body; }
    // These values are stored and returned unchanged; nothing applies them to the body.
    void SetControllerForce(const Vec3& f) override { force = f; }
    void SetControllerTorque(const Vec3& t) override { torque = t; }
    Vec3 GetControllerForce() const override { return force; }
    Vec3 GetControllerTorque() const override { return torque; }

    PhysicsBody* body = nullptr;
    IPhysicsControllerCallback* callback = nullptr;
    // The period is recorded only. Advance calls every controller's callback on every step,
    // whatever this value is.
    std::int32_t period = 0;
    Vec3 force, torque;
};

class RecordingBody final : public PhysicsBody {
public:
    // Bodies start active, with a mass of 1 and nothing flagged as set.
    RecordingBody(PhysicsBodyType t, bool particle) : type(t), particle(particle) {}

    PhysicsBodyType GetType() const override { return type; }
    bool IsParticle() const override { return particle; }
    PhysicsGeometry* AddGeometry() override
    {
        geometries.push_back(std::make_unique<RecordingGeometry>());
        return geometries.back().get();
    }
    std::size_t GetGeometryCount() const override { return geometries.size(); }
    // Only the number of calls is counted. No bounds are computed.
    void UpdateBoundingInfo() override { ++boundingUpdates; }
    void SetCollisionID(std::int32_t id) override { collisionId = id; }
    std::int32_t GetCollisionID() const override { return collisionId; }
    void SetUserData(void* data) override { userData = data; }
    void* GetUserData() const override { return userData; }
    void SetMass(float m) override
    {
        mass = m;
        // massSet lets a test tell an explicit SetMass(1) apart from the default mass of 1.
        massSet = true;
    }
    float GetMass() const override { return mass; }
    void SetInertiaTensor(const Vec3& d) override
    {
        inertia = d;
        inertiaSet = true;
    }
    void SetLinearDamping(float d) override { linearDamping = d; }
    void SetAngularDamping(float d) override { angularDamping = d; }
    void SetPosition(const Vec3& p) override
    {
        position = p;
        // The write counters let a test check how often the engine pushed a position or rotation,
        // not just the final value.
        ++positionWrites;
    }
    Vec3 GetPosition() const override { return position; }
    void SetRotation(const Quaternion& r) override
    {
        rotation = r;
        ++rotationWrites;
    }
    Quaternion GetRotation() const override { return rotation; }
    Matrix4 GetTransform() const override;
    void SetVelocity(const Vec3& v) override { velocity = v; }
    Vec3 GetVelocity() const override { return velocity; }
    Vec3 GetAngularVelocity() const override { return angularVelocity; }
    // The point is ignored, so every point reports the linear velocity.
    Vec3 GetVelocityAtPoint(const Vec3&) const override { return velocity; }
    void SetAngularMomentum(const Vec3& m) override { angularMomentum = m; }
    Vec3 GetAngularMomentum() const override { return angularMomentum; }
    // Each call replaces the previous force. Impulses, by contrast, are appended with their point
    // of application.
    void SetForce(const Vec3& f) override { force = f; }
    void SetTorque(const Vec3& t) override { torque = t; }
    void ApplyImpulse(const Vec3& point, const Vec3& impulse) override { impulses.emplace_back(point, impulse); }
    void Active(bool a) override
    {
        active = a;
        // Every call counts, including one that repeats the current state.
        ++activityWrites;
    }
    bool IsActive() const override { return active; }
    PhysicsController* AddController(IPhysicsControllerCallback* callback, std::int32_t period) override;
    PhysicsSensor* AddSensor() override
    {
        sensors.push_back(std::make_unique<RecordingSensor>());
        return sensors.back().get();
    }

    PhysicsBodyType type;
    bool particle;
    std::vector<std::unique_ptr<RecordingGeometry>> geometries;
    std::vector<std::unique_ptr<RecordingSensor>> sensors;
    std::vector<std::unique_ptr<RecordingController>> controllers;
    int boundingUpdates = 0;
    std::int32_t collisionId = 0;
    void* userData = nullptr;
    float mass = 1;
    bool massSet = false;
    Vec3 inertia;
    bool inertiaSet = false;
    float linearDamping = 0, angularDamping = 0;
    Vec3 position;
    Quaternion rotation;
    int positionWrites = 0, rotationWrites = 0;
    // The interface shown has no setter for angularVelocity, so only a test writing the field can
    // change what GetAngularVelocity returns.
    Vec3 velocity, angularVelocity, angularMomentum, force, torque;
    std::vector<std::pair<Vec3, Vec3>> impulses;
    bool active = true;
    int activityWrites = 0;
};

class RecordingPhysicsSimulator final : public PhysicsSimulator {
public:
    RecordingPhysicsSimulator(const PhysicsSizeInfo& info, const Vec3& g) : sizeInfo(info), gravity(g) {}
    ~RecordingPhysicsSimulator() override;

    void SetMaterial(std::int32_t index, float friction, float restitution) override
    {
        // A later call for the same index overwrites the map entry, while materialOrder keeps
        // every call, duplicates included.
        materials[index] = {friction, restitution};
        materialOrder.push_back(index);
    }
    bool GetMaterial(std::int32_t index, float& friction, float& restitution) const override;
    void SetCollisionResponse(std::int32_t a, std::int32_t b, PhysicsResponse response) override
    {
        // This is an append-only log, read newest first by GetCollisionResponse, so re-setting a
        // pair never removes the older entry.
        responseLog.push_back({a, b, response});
    }
    PhysicsResponse GetCollisionResponse(std::int32_t a, std::int32_t b) const override;
    void SetCollisionCallback(PhysicsCollisionCallback callback) override { collisionCallback = std::move(callback); }
    void SetTerrainQueryCallback(PhysicsTerrainQueryCallback callback) override { terrainQuery = std::move(callback); }
    void SetTerrainMesh(const Vec4* vertices, std::int32_t vertexCount, const PhysicsTerrainTriangle* triangles,
                        std::int32_t triangleCount) override
    {
        // A null array is copied as empty whatever the count says.
        terrainVertices.assign(vertices, vertices + (vertices ? vertexCount : 0));
        terrainTriangles.assign(triangles, triangles + (triangles ? triangleCount : 0));
    }
    // All three create functions go through Add, so rigid bodies, particles and animated bodies
    // share one ownership list and one creation order.
    PhysicsBody* CreateRigidBody() override { return Add(PhysicsBodyType::Rigid, false); }
    PhysicsBody* CreateRigidParticle() override { return Add(PhysicsBodyType::Rigid, true); }
    PhysicsBody* CreateAnimatedBody() override { return Add(PhysicsBodyType::Animated, false); }
    // Both free functions go through Free, and they differ only in the label written to freeLog.
    void FreeRigidBody(PhysicsBody* body) override { Free(body, "rigid"); }
    void FreeAnimatedBody(PhysicsBody* body) override { Free(body, "animated"); }
    void Advance(float timeStep) override;
    Vec3 GetGravity() const override { return gravity; }

    // The live bodies in creation order.
    std::vector<RecordingBody*> Bodies() const;

    struct ResponseEntry {
        std::int32_t a, b;
        PhysicsResponse response;
    };

    PhysicsSizeInfo sizeInfo;
    Vec3 gravity;
    // Maps a material index to its (friction, restitution) pair.
    std::map<std::int32_t, std::pair<float, float>> materials;
    std::vector<std::int32_t> materialOrder;
    std::vector<ResponseEntry> responseLog;
    PhysicsCollisionCallback collisionCallback;
    PhysicsTerrainQueryCallback terrainQuery;
    std::vector<Vec4> terrainVertices;
    std::vector<PhysicsTerrainTriangle> terrainTriangles;
    std::vector<float> steps;
    // Frees, as "rigid"/"animated", and any free made during a step.
    std::vector<std::string> freeLog;
    // Once set, this flag stays true; nothing in the recorder ever resets it.
    bool freedDuringAdvance = false;
    // Run inside every Advance, as the world's callbacks would be.
    std::function<void(RecordingPhysicsSimulator&)> onAdvance;

private:
    PhysicsBody* Add(PhysicsBodyType type, bool particle);
    void Free(PhysicsBody* body, const char* kind);
    void Erase(PhysicsBody* body);

    // Owns every live body, in creation order.
    std::vector<std::unique_ptr<RecordingBody>> m_bodies;
    // Bodies freed while Advance runs, erased at the end of that step.
    std::vector<PhysicsBody*> m_freeLater;
    // True only while Advance is running its hook and callbacks.
    bool m_inAdvance = false;
};

// Installs the recording backend as the process's physics factory while it
// lives; the simulators it made are reachable through Last().
class ScopedRecordingPhysics {
public:
    ScopedRecordingPhysics();
    ~ScopedRecordingPhysics();
    ScopedRecordingPhysics(const ScopedRecordingPhysics&) = delete;
    ScopedRecordingPhysics& operator=(const ScopedRecordingPhysics&) = delete;

    // The most recently created simulator still alive, or null.
    RecordingPhysicsSimulator* Last() const;
};

} // namespace Platform
