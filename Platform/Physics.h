#pragma once

#include "Platform/Math.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The physics module: a rigid-body world stepped in fixed steps, with the
// materials, collision table, callbacks, bodies, geometries, line sensors and
// per-step controllers the vehicle physics needs. The world is z-up.
// Quaternions are (x, y, z, w). Transforms come back as row-vector matrices:
// rows 0-2 are the body's x, y and z axes in world space, row 3 its position.
//
// Objects handed out (bodies, geometries, sensors, controllers) belong to the
// simulator: they live until freed or until the simulator is destroyed.
namespace Platform {

// The farthest a body may be placed from the origin on any axis. Levels span
// a few kilometres; far beyond that the collision space's cells overflow and
// the world aborts on its next step.
constexpr float kPhysicsWorldBound = 100000.0f;

// True when every coordinate is finite and within the world bound.
inline bool IsInsidePhysicsWorld(const Vec3& v)
{
    // Written so that NaN fails every comparison.
    return v.x >= -kPhysicsWorldBound && v.x <= kPhysicsWorldBound && v.y >= -kPhysicsWorldBound &&
           v.y <= kPhysicsWorldBound && v.z >= -kPhysicsWorldBound && v.z <= kPhysicsWorldBound;
}

// Pool sizes. The backends keep no pools, so they only bound nothing; they
// are kept to describe the world the game asks for.
struct PhysicsSizeInfo {
    std::int32_t rigidBodiesCount = 50;
    std::int32_t animatedBodiesCount = 50;
    std::int32_t rigidParticleCount = 50;
    std::int32_t controllersCount = 50;
    std::int32_t overlappedPairsCount = 1225;
    std::int32_t geometriesCount = 50;
    std::int32_t constraintsCount = 100;
    std::int32_t constraintSetsCount = 100;
    std::int32_t constraintBufferSize = 2000;
    std::int32_t sensorsCount = 100;
    std::int32_t terrainNodesStartCount = 200;
    std::int32_t terrainNodesGrowByCount = -1;
};

// Collision responses of the collision table. Pairs not in the table get the
// impulse response.
enum PhysicsResponse : std::int32_t {
    PHYSICS_RESPONSE_IGNORE = 0,
    PHYSICS_RESPONSE_IMPULSE = 1,
    PHYSICS_RESPONSE_IMPULSE_CALLBACK = 3,
};

// Collision identifier that stands for the terrain in the collision table.
constexpr std::int32_t kTerrainCollisionId = -1;

enum class PhysicsBodyType { Terrain, Rigid, Animated };

enum class PhysicsGeometryType { None, Box, Cylinder };

class PhysicsBody;
class PhysicsController;

// A geometry attached to a body. A cylinder's axis is the geometry's local y
// axis (the engine's height component is the second one).
class PhysicsGeometry {
public:
    virtual ~PhysicsGeometry() = default;
    // Transform in the body's frame. A size or place that is not finite or
    // lies outside the world bound is refused with a report: the body goes
    // without this shape from then on.
    virtual void SetTransform(const Vec3& position, const Quaternion& rotation) = 0;
    virtual void SetBoxSize(float x, float y, float z) = 0;
    virtual void SetCylinder(float diameter, float height) = 0;
    virtual void SetMaterialIndex(std::int32_t index) = 0;
    virtual std::int32_t GetMaterialIndex() const = 0;
    virtual PhysicsGeometryType GetType() const = 0;
};

// A line sensor: a segment in the body's frame, cast every step. It sees the
// terrain and every enabled body except its own, whatever the collision table.
class PhysicsSensor {
public:
    virtual ~PhysicsSensor() = default;
    virtual void SetLineSensor(const Vec3& position, const Vec3& lineVector) = 0;
    // The line's length minus the distance from its start to the nearest hit;
    // 0 when nothing is hit.
    virtual float GetDetectDepth() const = 0;
    // World normal of the surface hit, facing the line's start.
    virtual Vec3 GetDetectNormal() const = 0;
    virtual Vec3 GetDetectContactPoint() const = 0;
    // The body hit, by kind; both null for the terrain or no hit.
    virtual PhysicsBody* GetDetectRigidBody() const = 0;
    virtual PhysicsBody* GetDetectAnimatedBody() const = 0;
};

// Called by the simulator once per step for each controller, before the
// world integrates; force and torque set inside the callback act in that step
// and keep acting until set again.
class IPhysicsControllerCallback {
public:
    virtual ~IPhysicsControllerCallback() = default;
    virtual void OnControllerStep(PhysicsController* controller, float timeStep) = 0;
};

class PhysicsController {
public:
    virtual ~PhysicsController() = default;
    virtual PhysicsBody* GetBody() const = 0;
    virtual void SetControllerForce(const Vec3& force) = 0;
    virtual void SetControllerTorque(const Vec3& torque) = 0;
    virtual Vec3 GetControllerForce() const = 0;
    virtual Vec3 GetControllerTorque() const = 0;
};

// A rigid body, rigid particle or animated (kinematic) body. Animated bodies
// move only where the game puts them; they push rigid bodies but are pushed
// by nothing. A rigid body with a mass of 0 or less stays where it is put.
class PhysicsBody {
public:
    virtual ~PhysicsBody() = default;

    virtual PhysicsBodyType GetType() const = 0;
    virtual bool IsParticle() const = 0;

    virtual PhysicsGeometry* AddGeometry() = 0;
    virtual std::size_t GetGeometryCount() const = 0;
    // Callers announce finished shapes; the backends keep bounds current themselves.
    virtual void UpdateBoundingInfo() = 0;

    virtual void SetCollisionID(std::int32_t id) = 0;
    virtual std::int32_t GetCollisionID() const = 0;
    virtual void SetUserData(void* data) = 0;
    virtual void* GetUserData() const = 0;

    // Mass and the diagonal of the inertia tensor in the body's frame.
    virtual void SetMass(float mass) = 0;
    virtual float GetMass() const = 0;
    virtual void SetInertiaTensor(const Vec3& diagonal) = 0;
    virtual void SetLinearDamping(float damping) = 0;
    virtual void SetAngularDamping(float damping) = 0;

    // A position that is not finite or lies outside the world bound is
    // refused: the body stays where it was, reported the first time.
    virtual void SetPosition(const Vec3& position) = 0;
    virtual Vec3 GetPosition() const = 0;
    virtual void SetRotation(const Quaternion& rotation) = 0;
    virtual Quaternion GetRotation() const = 0;
    virtual Matrix4 GetTransform() const = 0;

    virtual void SetVelocity(const Vec3& velocity) = 0;
    virtual Vec3 GetVelocity() const = 0;
    virtual Vec3 GetAngularVelocity() const = 0;
    // Velocity of the point at `offset` from the centre of mass (world axes).
    virtual Vec3 GetVelocityAtPoint(const Vec3& offset) const = 0;
    virtual void SetAngularMomentum(const Vec3& momentum) = 0;
    virtual Vec3 GetAngularMomentum() const = 0;
    // Force and torque accumulated for the next step only.
    virtual void SetForce(const Vec3& force) = 0;
    virtual void SetTorque(const Vec3& torque) = 0;
    // Changes the motion at once by `impulse` applied at a world point.
    virtual void ApplyImpulse(const Vec3& worldPoint, const Vec3& impulse) = 0;

    // An inactive body neither moves, collides nor is sensed.
    virtual void Active(bool active) = 0;
    virtual bool IsActive() const = 0;

    virtual PhysicsController* AddController(IPhysicsControllerCallback* callback, std::int32_t period) = 0;
    virtual PhysicsSensor* AddSensor() = 0;
};

// What the collision callback receives. Body B is the terrain when one of
// the two is; the normal points from B into A.
struct PhysicsCollisionInfo {
    PhysicsBody* bodyA = nullptr; // null for the terrain
    PhysicsBody* bodyB = nullptr;
    PhysicsBodyType typeA = PhysicsBodyType::Rigid;
    PhysicsBodyType typeB = PhysicsBodyType::Rigid;
    std::int32_t materialIdA = 0;
    std::int32_t materialIdB = 0;
    Vec3 worldContactPointA;
    Vec3 worldContactPointB;
    Vec3 relativeVelocity; // A's velocity minus B's at the contact
    Vec3 collisionNormal;
};

// One terrain triangle as the engine's tables hold it, wound either way: the
// terrain is solid from above, whichever way its corners run.
struct PhysicsTerrainTriangle {
    std::int32_t indices[3] = {-1, -1, -1};
    std::int32_t materialId = 0;
    std::uint32_t flags = 0;
    std::uint32_t userData = 0;
};
static_assert(sizeof(PhysicsTerrainTriangle) == 24, "terrain triangles are 24-byte records");

using PhysicsCollisionCallback = std::function<void(const PhysicsCollisionInfo&)>;

// Asked before each step for every active rigid body near the terrain: point
// `candidates` at the indices of the terrain triangles the body may touch (an
// array that stays valid until the step ends). Only those triangles collide
// with the body in that step; a null `candidates` leaves it every triangle.
using PhysicsTerrainQueryCallback = std::function<void(const Vec3& minimum, const Vec3& maximum, PhysicsBody* body,
                                                       const std::int32_t*& candidates, std::int32_t& candidateCount)>;

class PhysicsSimulator {
public:
    virtual ~PhysicsSimulator() = default;

    virtual void SetMaterial(std::int32_t index, float friction, float restitution) = 0;
    virtual bool GetMaterial(std::int32_t index, float& friction, float& restitution) const = 0;
    // Symmetric: (a, b) and (b, a) are the same entry.
    virtual void SetCollisionResponse(std::int32_t collisionIdA, std::int32_t collisionIdB,
                                      PhysicsResponse response) = 0;
    virtual PhysicsResponse GetCollisionResponse(std::int32_t collisionIdA, std::int32_t collisionIdB) const = 0;
    virtual void SetCollisionCallback(PhysicsCollisionCallback callback) = 0;
    virtual void SetTerrainQueryCallback(PhysicsTerrainQueryCallback callback) = 0;
    // The terrain's tables, copied; the vertex w is ignored. Replaces any
    // earlier terrain. A vertex that is not finite or lies outside the world
    // bound is refused with a report: the world is then without terrain.
    virtual void SetTerrainMesh(const Vec4* vertices, std::int32_t vertexCount, const PhysicsTerrainTriangle* triangles,
                                std::int32_t triangleCount) = 0;

    virtual PhysicsBody* CreateRigidBody() = 0;
    virtual PhysicsBody* CreateRigidParticle() = 0;
    virtual PhysicsBody* CreateAnimatedBody() = 0;
    // Frees a body with its geometries, sensors and controllers. Never call
    // these from inside Advance.
    virtual void FreeRigidBody(PhysicsBody* body) = 0;
    virtual void FreeAnimatedBody(PhysicsBody* body) = 0;

    // One step of `timeStep` seconds. The terrain query, collision and
    // controller callbacks run synchronously inside it.
    virtual void Advance(float timeStep) = 0;

    virtual Vec3 GetGravity() const = 0;
};

using PhysicsSimulatorFactory =
    std::function<std::unique_ptr<PhysicsSimulator>(const PhysicsSizeInfo&, const Vec3& gravity)>;

// Creates a simulator with the installed factory (the Open Dynamics Engine
// unless tests installed another).
std::unique_ptr<PhysicsSimulator> CreatePhysicsSimulator(const PhysicsSizeInfo& sizeInfo, const Vec3& gravity);
// Installs a factory for the whole process; an empty one restores the real backend.
void SetPhysicsSimulatorFactory(PhysicsSimulatorFactory factory);
// The real backend, whatever factory is installed.
std::unique_ptr<PhysicsSimulator> CreateOdeSimulator(const PhysicsSizeInfo& sizeInfo, const Vec3& gravity);

// Diagonal inertia tensors of solid shapes about their centre. The box's
// extents are its full side lengths along x, y and z; the cylinder's axis is y.
Vec3 BoxInertiaTensor(const Vec3& size, float mass);
Vec3 CylinderInertiaTensor(float diameter, float height, float mass);

} // namespace Platform
