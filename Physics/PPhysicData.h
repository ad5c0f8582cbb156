#pragma once

#include "Game/PGameObject.h"
#include "Platform/Physics.h"

#include <cstdint>
#include <vector>

// One geometry of a body, in the body's frame, as the description gives it.
struct GeometryRecord {
    std::int32_t type = 0;                         // 0 box, 1 cylinder
    Platform::PhysicsGeometry* geometry = nullptr; // exists while the body does
    Vec3 position;
    Quaternion rotation;
    Vec3 size; // box extents; a cylinder's height is the second component
    float diameter = 0;
    float mass = 0; // divided by weight_div; kept in the record only
};

// How much of its velocity and of its turning a body loses in a step.
constexpr float kBodyLinearDamping = 0.002f;
constexpr float kBodyAngularDamping = 0.0025f;

constexpr std::int32_t kGeometryBox = 0;
constexpr std::int32_t kGeometryCylinder = 1;
// Room the terrain query is expected to need per body; more is taken when a
// body's cells hold more.
constexpr std::size_t kTerrainCandidateCapacity = 1000;

// The physical description of one scene object: its geometries, mass and box
// inertia before the body exists; the body and per-object physics state after.
class CPPhysicData : public ObjectPhysics, public Platform::IPhysicsControllerCallback {
public:
    explicit CPPhysicData(CPGameObject* owner);
    // A body still held is handed to the physics for removal, so no body
    // outlives the data that names its owner.
    ~CPPhysicData() override;

    int GetSize() const override { return 4212; }
    std::string GetClassName() const override { return "CPPhysicData"; }

    void SetMassBox(float width, float height, float depth, float mass) override;
    void AddBoxGeometry(const Vec3& position, const Quaternion& rotation, float sizeX, float sizeY, float sizeZ,
                        float mass) override;
    void AddCylinderGeometry(const Vec3& position, const Quaternion& rotation, float diameter, float height,
                             float mass) override;
    CPRefPtr<ObjectPhysics> CopyFor(CPGameObject* owner) const override;
    void ReleaseOwner(CPGameObject* owner) override;

    void CreateBody(std::int32_t material);
    void ApplyMassProperties();
    void DestroyBody();
    void SetBodyPosition(const Vec3& position) override;
    void SetBodyRotation(const Quaternion& rotation) override;
    void ApplyImpulse(const Vec3& point, const Vec3& impulse) override;

    void OnControllerStep(Platform::PhysicsController* controller, float timeStep) override;

    bool HasBody() const { return m_rigidBody || m_animatedBody; }

    // Every mass given to this class is divided by the `weight_div` setting,
    // as a float; 0, its default, would give no finite mass and keeps the
    // mass as given.
    static float DivideMass(float mass);

    Platform::PhysicsController* m_controller = nullptr;
    std::vector<GeometryRecord> m_geometries;
    CPGameObject* m_owner;
    bool m_addController = false;
    Vec3 m_angularMomentum;
    Vec3 m_velocity;
    // While set, the controller imposes the two vectors above every step.
    bool m_override = false;
    bool m_active = false;
    Platform::PhysicsBody* m_animatedBody = nullptr;
    // Terrain triangles of the latest query for this body.
    std::vector<std::int32_t> m_candidates;
    std::int32_t m_candidateCount = 0;
    Platform::PhysicsBody* m_rigidBody = nullptr;
    std::int32_t m_inertiaKind = 0; // 0: box, the only kind
    Vec3 m_inertiaSize;
    float m_mass = 0;
    bool m_rigidParticle = false;
};

// Makes CPPhysicData the physical description of every scene object built
// from now on (the object loader's parts, copies of objects without one).
void InstallObjectPhysics();

// The physics data of a scene object: CPPhysicData is the only physical
// description an object can hold, so the object's interface is one.
inline CPPhysicData* PhysicDataOf(const CPGameObject* object)
{
    return object ? static_cast<CPPhysicData*>(object->GetPhysicData()) : nullptr;
}
