/*
 * Holds one scene object's physical description (box inertia, mass and a list of box or cylinder
 * geometries) and turns it into a body through CPPhysics. The setters only record values.
 * CreateBody asks the physics to build the body, which fills m_rigidBody or m_animatedBody, and
 * then ApplyMassProperties pushes damping, inertia, mass and the owner's pose onto a rigid body.
 * Removal goes back through CPPhysics, which parks the body and clears the handles held here.
 * Geometries and mass therefore have to be set before CreateBody to affect the body it builds.
 */
#include "Physics/PPhysicData.h"

#include "Core/PSettingsManager.h"
#include "Physics/PPhysics.h"

#include <cmath>

namespace {
// A zero or NaN length makes !(length > 0) true, so both give a default Quaternion instead of a
// division by zero.
Quaternion Normalised(const Quaternion& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0))
        return Quaternion();
    return Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
}
} // namespace

CPPhysicData::CPPhysicData(CPGameObject* owner) : m_owner(owner)
{
    // Reserving up front gives the candidate list room for the expected count before any query
    // fills it.
    m_candidates.reserve(kTerrainCandidateCapacity);
}

CPPhysicData::~CPPhysicData()
{
    // If the physics instance is already gone there is nothing to tell; otherwise ForgetData
    // removes any body and takes the owner out of the active set.
    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->ForgetData(this);
}

void InstallObjectPhysics()
{
    // Each object the factory builds gets its own CPPhysicData, held through a counted reference.
    SetObjectPhysicsFactory([](CPGameObject* owner) { return CPRefPtr<ObjectPhysics>(new CPPhysicData(owner)); });
}

CPRefPtr<ObjectPhysics> CPPhysicData::CopyFor(CPGameObject* owner) const
{
    CPRefPtr<CPPhysicData> data(new CPPhysicData(owner));
    data->m_inertiaKind = m_inertiaKind;
    data->m_inertiaSize = m_inertiaSize;
    data->m_mass = m_mass;
    // Only inertia kind, extents, mass and geometry records are copied; the copy has no body or
    // controller and needs its own CreateBody.
    data->m_geometries.reserve(m_geometries.size());
    for (const GeometryRecord& record : m_geometries) {
        GeometryRecord copy = record;
        copy.geometry = nullptr; // no body yet: the kit's geometry belongs to this one's
        data->m_geometries.push_back(copy);
    }
    return data;
}

void CPPhysicData::ReleaseOwner(CPGameObject* owner)
{
    // Only the current owner can release the data; a null or different owner leaves it untouched.
    if (!owner || m_owner != owner)
        return;
    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->DeactivateObject(owner);
    DestroyBody();
    // The owner is cleared last, after its deactivation and the body's removal have both used it.
    m_owner = nullptr;
}

float CPPhysicData::DivideMass(float mass)
{
    // Example: with weight_div 4, a mass of 10 becomes 2.5.
    if (g_weight_div == 0)
        return mass;
    return mass / static_cast<float>(g_weight_div);
}

void CPPhysicData::SetMassBox(float width, float height, float depth, float mass)
{
    m_inertiaKind = 0;
    m_inertiaSize = Vec3(width, height, depth);
    m_mass = DivideMass(mass);
}

void CPPhysicData::AddBoxGeometry(const Vec3& position, const Quaternion& rotation, float sizeX, float sizeY,
                                  float sizeZ, float mass)
{
    GeometryRecord record;
    record.type = kGeometryBox;
    record.position = position;
    record.rotation = rotation;
    record.size = Vec3(sizeX, sizeY, sizeZ);
    record.mass = DivideMass(mass);
    m_geometries.push_back(record);
}

void CPPhysicData::AddCylinderGeometry(const Vec3& position, const Quaternion& rotation, float diameter, float height,
                                       float mass)
{
    GeometryRecord record;
    record.type = kGeometryCylinder;
    record.position = position;
    record.rotation = rotation;
    record.size = Vec3(0, height, 0);
    record.diameter = diameter;
    record.mass = DivideMass(mass);
    m_geometries.push_back(record);
}

void CPPhysicData::CreateBody(std::int32_t material)
{
    if (HasBody())
        return;
    CPPhysics* physics = CPPhysics::GetInstance();
    if (!physics || !m_owner)
        return;
    // AddObject builds the body from the recorded geometries; with a negative mass it builds an
    // animated body, which ApplyMassProperties skips because it needs m_rigidBody.
    physics->AddObject(m_owner, true, material);
    ApplyMassProperties();
}

void CPPhysicData::ApplyMassProperties()
{
    if (!m_rigidBody)
        return;
    m_rigidBody->SetLinearDamping(kBodyLinearDamping);
    m_rigidBody->SetAngularDamping(kBodyAngularDamping);
    // A mass of zero or less gets no inertia tensor, but is still passed to SetMass.
    if (m_mass > 0) {
        // The tensor takes the extents as (height, depth, width).
        m_rigidBody->SetInertiaTensor(
            Platform::BoxInertiaTensor(Vec3(m_inertiaSize.y, m_inertiaSize.z, m_inertiaSize.x), m_mass));
    }
    m_rigidBody->SetMass(m_mass);
    if (m_owner) {
        m_rigidBody->SetPosition(m_owner->GetPosition());
        // Normalising means a non-unit rotation on the owner still reaches the body as a unit
        // quaternion.
        m_rigidBody->SetRotation(Normalised(m_owner->GetRotation()));
    }
    // The controller is added once and only on request; it reports to OnControllerStep through
    // this object.
    if (m_addController && !m_controller)
        m_controller = m_rigidBody->AddController(this, 1);
    // The bounds are refreshed after the pose and mass changes above.
    m_rigidBody->UpdateBoundingInfo();
}

void CPPhysicData::DestroyBody()
{
    if (!HasBody())
        return;
    // RemoveBody parks and queues the body and clears this object's handles.
    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->RemoveBody(this);
}

void CPPhysicData::SetBodyPosition(const Vec3& position)
{
    // When both handles are set, the animated body takes the pose.
    if (m_animatedBody)
        m_animatedBody->SetPosition(position);
    else if (m_rigidBody)
        m_rigidBody->SetPosition(position);
}

void CPPhysicData::SetBodyRotation(const Quaternion& rotation)
{
    if (m_animatedBody)
        m_animatedBody->SetRotation(rotation);
    else if (m_rigidBody)
        m_rigidBody->SetRotation(rotation);
}

void CPPhysicData::ApplyImpulse(const Vec3& point, const Vec3& impulse)
{
    if (m_rigidBody)
        m_rigidBody->ApplyImpulse(point, impulse);
}

void CPPhysicData::OnControllerStep(Platform::PhysicsController* /*controller*/, float /*timeStep*/)
{
    // Without a rigid body nothing is imposed, so an animated body is not driven this way.
    if (!m_override || !m_rigidBody)
        return;
    m_rigidBody->SetAngularMomentum(m_angularMomentum);
    m_rigidBody->SetVelocity(m_velocity);
}
