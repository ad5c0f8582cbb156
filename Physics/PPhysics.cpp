/*
 * Runs the level's rigid-body world. It builds the simulator with its materials and collision
 * responses, steps it in fixed slices from accumulated frame time, and copies each active object's
 * body pose back into the object. Bodies are built from CPPhysicData records. They are removed by
 * parking them far below the level and freeing them a few updates later, while m_dataWithBodies
 * lets destroying the world clear every data's handles. Contacts between a vehicle and the terrain
 * may end the run, and a vehicle striking a level object spawns an explosion, deferred while the
 * world steps.
 */
#include "Physics/PPhysics.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Physics/PCar.h"

#include <algorithm>
#include <cmath>

float g_playerTerrainHeight = 0.0f;

namespace {

// The live CPPhysics: each constructor sets it, and a destructor clears it only if it still points
// at that instance.
CPPhysics* g_physics = nullptr;
std::function<CPPhysics*()> g_physicsFactory;

// Parked bodies go to descending heights: -1000, then 500 lower on each removal, wrapping back to
// -1000 once below -100000, so parked bodies do not pile on one spot.
constexpr float kGraveyardStart = -1000.0f;
constexpr float kGraveyardSpacing = 500.0f;
constexpr float kGraveyardFloor = -100000.0f;
// A body queued with 2 is freed on the third Update after its removal: the countdown is
// decremented before the test, giving 1, then 0, then -1.
constexpr std::int32_t kRemovalCountdown = 2;
constexpr float kCapsizeTilt = 2.0943952f;    // 120 degrees
constexpr float kUprightSurface = 1.5707964f; // 90 degrees

Platform::PhysicsSizeInfo WorldSizes()
{
    Platform::PhysicsSizeInfo sizes;
    sizes.rigidBodiesCount = 500;
    sizes.animatedBodiesCount = 1000;
    sizes.rigidParticleCount = 1000;
    sizes.controllersCount = 500;
    sizes.overlappedPairsCount = 2000;
    sizes.geometriesCount = 2000;
    sizes.constraintsCount = 30;
    sizes.constraintSetsCount = 30;
    sizes.constraintBufferSize = 300;
    sizes.sensorsCount = 100;
    sizes.terrainNodesStartCount = 200;
    sizes.terrainNodesGrowByCount = -1;
    return sizes;
}

// A zero or NaN length gives a default Quaternion instead of a division by zero.
Quaternion Normalised(const Quaternion& q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0))
        return Quaternion();
    return Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
}

CPGameObject* ObjectOf(Platform::PhysicsBody* body)
{
    // Bodies hold their scene object as user data; ParkBody clears it, so this can return null for
    // a parked body.
    return body ? static_cast<CPGameObject*>(body->GetUserData()) : nullptr;
}

CPPhysicData* DataOf(CPGameObject* object)
{
    return PhysicDataOf(object);
}

} // namespace

CPPhysics::CPPhysics()
{
    g_physics = this;
}

CPPhysics::~CPPhysics()
{
    DestroySimulator();
    if (g_physics == this)
        g_physics = nullptr;
}

CPPhysics* CPPhysics::GetInstance()
{
    return g_physics;
}

CPRefPtr<CPPhysics> CPPhysics::Create()
{
    // Without an installed factory a plain CPPhysics is built.
    return CPRefPtr<CPPhysics>(g_physicsFactory ? g_physicsFactory() : new CPPhysics());
}

void CPPhysics::SetFactory(std::function<CPPhysics*()> factory)
{
    g_physicsFactory = std::move(factory);
}

void CPPhysics::CreateSimulator(const Vec3&, const Vec3&, const Vec3&)
{
    // Gravity pulls along -z at 9.8.
    InstallSimulator(Platform::CreatePhysicsSimulator(WorldSizes(), Vec3(0, 0, -9.8f)));
    Platform::PhysicsSimulator& world = *m_simulator;
    const struct {
        std::int32_t index;
        float friction, restitution;
    } materials[] = {
        {MATERIAL_TERRAIN, 1.0f, 1.0f},  {MATERIAL_VEHICLE, 0.0f, 0.0f},       {MATERIAL_LEVEL_OBJECT, 0.5f, 0.5f},
        {MATERIAL_ANIMATED, 0.0f, 0.0f}, {MATERIAL_WINDOW_OBJECT, 0.5f, 0.5f}, {MATERIAL_WRECK, 1.0f, 0.5f},
    };
    for (const auto& material : materials)
        world.SetMaterial(material.index, material.friction, material.restitution);
    // The callback captures this instance, so the world must not outlive it; DestroySimulator in
    // the destructor resets the world first.
    world.SetCollisionCallback([this](const Platform::PhysicsCollisionInfo& info) { OnCollision(info); });
    // Pairs of collision identifiers and their response; identifier 2 is kAnimatedCollisionId,
    // which CreateBodies gives to animated bodies.
    const struct {
        std::int32_t a, b;
        Platform::PhysicsResponse response;
    } table[] = {
        {0, Platform::kTerrainCollisionId, Platform::PHYSICS_RESPONSE_IMPULSE_CALLBACK},
        {0, 0, Platform::PHYSICS_RESPONSE_IMPULSE_CALLBACK},
        {0, 1, Platform::PHYSICS_RESPONSE_IMPULSE_CALLBACK},
        {1, Platform::kTerrainCollisionId, Platform::PHYSICS_RESPONSE_IMPULSE},
        {1, 2, Platform::PHYSICS_RESPONSE_IGNORE},
        {0, 2, Platform::PHYSICS_RESPONSE_IMPULSE},
        {0, 3, Platform::PHYSICS_RESPONSE_IGNORE},
    };
    for (const auto& entry : table)
        world.SetCollisionResponse(entry.a, entry.b, entry.response);
}

void CPPhysics::InstallSimulator(std::unique_ptr<Platform::PhysicsSimulator> simulator)
{
    // A second world would orphan the first and every body in it.
    DestroySimulator();
    m_simulator = std::move(simulator);
    Platform::PhysicsSimulator& world = *m_simulator;
    world.SetTerrainQueryCallback(
        [this](const Vec3& minimum, const Vec3& maximum, Platform::PhysicsBody* body, const std::int32_t*& candidates,
               std::int32_t& count) { QueryTerrainTriangles(minimum, maximum, body, candidates, count); });
    // The world collides with the terrain's triangles that the query offers.
    world.SetTerrainMesh(m_vertices.data(), m_vertexCount, m_triangles.data(), m_triangleCount);
}

void CPPhysics::DestroySimulator()
{
    // Without a world there are no handles to clear.
    if (!m_simulator)
        return;
    // The world frees every body; nothing may keep a handle to one.
    for (CPPhysicData* data : m_dataWithBodies) {
        data->m_rigidBody = nullptr;
        data->m_animatedBody = nullptr;
        data->m_controller = nullptr;
        for (GeometryRecord& record : data->m_geometries)
            record.geometry = nullptr;
    }
    m_dataWithBodies.clear();
    m_simulator.reset();
    // Time left over from a world that is gone is not the next world's: a
    // level always starts on the same step, so the same ride plays the same.
    m_accumulator = 0;
    // Pending removals name bodies of the freed world, so they go with it, and no object stays
    // active.
    m_activeSet.clear();
    m_pendingRemovals.clear();
}

void CPPhysics::Update()
{
    // A level started again after its stop has no world until it is loaded.
    if (!m_simulator)
        return;
    // Example: a frame delta of 0.01 at rate 1.5 adds 0.015; at a step of 1/150 that runs two
    // steps and carries about 0.00167 into the next frame.
    float value = m_accumulator + g_frameDelta * kPhysicsTimeRate;
    // A non-positive, NaN or infinite total skips stepping, removals and syncing for this frame
    // and leaves the accumulator as it was.
    if (!(value > 0) || !std::isfinite(value))
        return;
    while (value >= kPhysicsStep) {
        // While m_stepping is set, OnCollision queues strike positions; they spawn right after
        // each step.
        m_stepping = true;
        m_simulator->Advance(kPhysicsStep);
        m_stepping = false;
        SpawnStrikeExplosions();
        value -= kPhysicsStep;
    }
    m_accumulator = value;

    // Countdowns advance once per Update, however many steps ran.
    for (auto it = m_pendingRemovals.begin(); it != m_pendingRemovals.end();) {
        if (--it->countdown < 0) {
            if (it->rigidBody)
                m_simulator->FreeRigidBody(it->rigidBody);
            else
                m_simulator->FreeAnimatedBody(it->animatedBody);
            it = m_pendingRemovals.erase(it);
        } else {
            ++it;
        }
    }
    SyncObjects();
}

void CPPhysics::SpawnStrikeExplosions()
{
    // Queued positions are cleared even when the spawn hook is missing.
    for (const Vec3& position : m_strikes)
        if (m_hooks.spawnShot)
            m_hooks.spawnShot("rocket_exp4", position, Vec3(0, 0, 1), -1.0f);
    m_strikes.clear();
}

void CPPhysics::Stop()
{
    DestroySimulator();
    // The level's ground plane goes with the level.
    m_groundMeshes.clear();
    IPTask::Stop();
}

void CPPhysics::SyncObjects()
{
    // Objects are updated in the order they joined the active set.
    for (CPGameObject* object : m_activeSet) {
        CPPhysicData* data = DataOf(object);
        // Objects activated before (or without) getting a rigid body wait.
        if (!data || !data->m_rigidBody)
            continue;
        const Quaternion rotation = data->m_rigidBody->GetRotation();
        const Matrix4 transform = data->m_rigidBody->GetTransform();
        // The position is the translation held in row 3 of the body's transform.
        const Vec3 position(transform.m[3][0], transform.m[3][1], transform.m[3][2]);

        object->SetPosition(position);
        object->SetRotation(rotation);
        object->UpdateTransforms();
    }
}

void CPPhysics::AddObject(CPGameObject* object, bool active, std::int32_t material)
{
    CPPhysicData* data = DataOf(object);
    // Data without a physics description or already holding a body is left as it is.
    if (!data || data->HasBody())
        return;
    CreateBodies(data, object->GetPosition(), object->GetRotation(), active, material);
    // User data is set after creation so that contacts can map a body back to its object.
    if (data->m_animatedBody)
        data->m_animatedBody->SetUserData(object);
    else if (data->m_rigidBody)
        data->m_rigidBody->SetUserData(object);
}

void CPPhysics::CreateBodies(CPPhysicData* data, const Vec3& position, const Quaternion& rotation, bool active,
                             std::int32_t material)
{
    if (!data || data->HasBody())
        return;
    // Without a world the request is logged and dropped, and the data stays without a body.
    if (!m_simulator) {
        CPLog::GetInstance()->Write(0, "Physics: no world to build the body of %s in\n",
                                    data->m_owner ? data->m_owner->GetName() : "an object");
        return;
    }
    // A negative mass marks an animated body, which takes its pose here, MATERIAL_ANIMATED on
    // every geometry and the animated collision identifier.
    const bool animated = data->m_mass < 0;
    Platform::PhysicsBody* body = nullptr;
    if (animated)
        body = data->m_animatedBody = m_simulator->CreateAnimatedBody();
    else
        body = data->m_rigidBody =
            data->m_rigidParticle ? m_simulator->CreateRigidParticle() : m_simulator->CreateRigidBody();
    const std::int32_t geometryMaterial = animated ? MATERIAL_ANIMATED : material;
    for (GeometryRecord& record : data->m_geometries) {
        Platform::PhysicsGeometry* geometry = body->AddGeometry();
        record.geometry = geometry;
        // The record's rotation is applied as its conjugate: the vector part negated, then
        // normalised.
        const Quaternion conjugate =
            Normalised(Quaternion(-record.rotation.x, -record.rotation.y, -record.rotation.z, record.rotation.w));
        if (record.type == kGeometryBox)
            geometry->SetBoxSize(record.size.x, record.size.z, record.size.y);
        else if (record.type == kGeometryCylinder)
            geometry->SetCylinder(record.diameter, record.size.y);
        else
            continue;
        geometry->SetTransform(record.position, conjugate);
        geometry->SetMaterialIndex(geometryMaterial);
    }
    if (animated) {
        body->SetCollisionID(kAnimatedCollisionId);
        body->UpdateBoundingInfo();
        body->SetPosition(position);
        body->SetRotation(Normalised(rotation));
    } else {
        body->UpdateBoundingInfo();
        // Only the active flag is stored for a rigid body; its pose and mass come later, from
        // ApplyMassProperties.
        data->m_active = active;
    }
    // Recorded so that DestroySimulator can clear this data's handles.
    m_dataWithBodies.push_back(data);
}

void CPPhysics::ParkBody(Platform::PhysicsBody* body)
{
    body->SetPosition(Vec3(0, 0, m_graveyardHeight));
    body->Active(false);
    // Parked bodies report nothing, but their owner may go before they are freed.
    body->SetUserData(nullptr);
}

void CPPhysics::ReleaseDataBodies(CPPhysicData& data)
{
    // The caller clears the body handle itself; this clears the controller and geometry handles
    // and drops the data from the list.
    data.m_controller = nullptr;
    for (GeometryRecord& record : data.m_geometries)
        record.geometry = nullptr;
    m_dataWithBodies.erase(std::remove(m_dataWithBodies.begin(), m_dataWithBodies.end(), &data),
                           m_dataWithBodies.end());
}

void CPPhysics::RemoveBody(CPPhysicData* data)
{
    if (data && data->m_rigidBody) {
        // The body is queued, parked and unlinked at once, so the data has no body while the world
        // still holds it for a few updates.
        m_pendingRemovals.push_back({data->m_rigidBody, nullptr, kRemovalCountdown});
        ParkBody(data->m_rigidBody);
        data->m_rigidBody = nullptr;
        ReleaseDataBodies(*data);
    } else if (data && data->m_animatedBody) {
        m_pendingRemovals.push_back({nullptr, data->m_animatedBody, kRemovalCountdown});
        ParkBody(data->m_animatedBody);
        data->m_animatedBody = nullptr;
        ReleaseDataBodies(*data);
    }
    // The height moves down on every call, even with nothing removed; for example -1000 becomes
    // -1500.
    m_graveyardHeight -= kGraveyardSpacing;
    if (m_graveyardHeight < kGraveyardFloor)
        m_graveyardHeight = kGraveyardStart;
}

void CPPhysics::ForgetData(CPPhysicData* data)
{
    if (data->HasBody())
        RemoveBody(data);
    // This runs even after RemoveBody has done it; erasing again finds nothing.
    ReleaseDataBodies(*data);
    // Its owner is in the active set exactly while the data is active; the
    // owner itself may already be gone, so only its address is compared.
    if (data->m_active)
        m_activeSet.erase(std::remove(m_activeSet.begin(), m_activeSet.end(), data->m_owner), m_activeSet.end());
}

void CPPhysics::AttachCar(CPVehicleObject* vehicle, bool player)
{
    if (!vehicle)
        return;
    CPRefPtr<CPCar> car(new CPCar(vehicle));
    // A model without its wheels would read sensors it never built.
    if (!car->Setup(m_simulator.get(), player))
        return;
    vehicle->m_car = car;
    // Traffic vehicles share the sound prefix "traffic"; the others use their model name.
    const std::string prefix = (vehicle->m_sideFlags & kSideTraffic) ? std::string("traffic") : vehicle->m_modelName;
    car->LoadSounds(prefix, player);
}

void CPPhysics::SetCarControls(CPVehicleObject* vehicle, float throttle, float steering)
{
    // Whatever model the owner attached: the game's car or another build's.
    if (VehicleModel* car = vehicle ? vehicle->GetCar() : nullptr)
        car->SetControls(throttle, steering);
}

void CPPhysics::ActivateObject(CPGameObject* object)
{
    CPPhysicData* data = DataOf(object);
    if (!data)
        return;
    // Activating twice keeps a single entry.
    if (std::find(m_activeSet.begin(), m_activeSet.end(), object) == m_activeSet.end())
        m_activeSet.push_back(object);
    data->m_active = true;
    // A body stopped by a deactivation moves again, as its state says.
    Platform::PhysicsBody* body = data->m_rigidBody ? data->m_rigidBody : data->m_animatedBody;
    if (body && !body->IsActive())
        body->Active(true);
}

void CPPhysics::DeactivateObject(CPGameObject* object)
{
    CPPhysicData* data = DataOf(object);
    if (!data)
        return;
    m_activeSet.erase(std::remove(m_activeSet.begin(), m_activeSet.end(), object), m_activeSet.end());
    data->m_active = false;
    Platform::PhysicsBody* body = data->m_rigidBody ? data->m_rigidBody : data->m_animatedBody;
    if (body && body->IsActive())
        body->Active(false);
}

void CPPhysics::OnCollision(const Platform::PhysicsCollisionInfo& info)
{
    // A vehicle touching the terrain: the car learns of it, and lying on its
    // back on ground that faces up it ends the run.
    CPGameObject* touching = nullptr;
    // Terrain and vehicle are accepted in either order.
    if (info.materialIdA == MATERIAL_TERRAIN && info.materialIdB == MATERIAL_VEHICLE)
        touching = ObjectOf(info.bodyB);
    else if (info.materialIdA == MATERIAL_VEHICLE && info.materialIdB == MATERIAL_TERRAIN)
        touching = ObjectOf(info.bodyA);
    // Material 1 also marks mines; only a vehicle with its car counts.
    auto* vehicle = dynamic_cast<CPVehicleObject*>(touching);
    CPCar* car = vehicle ? dynamic_cast<CPCar*>(vehicle->m_car.Get()) : nullptr;
    if (car) {
        car->m_terrainContactArmed = false;
        const Quaternion& q = vehicle->GetRotation();
        // For a unit q, 1 - 2(x² + y²) is the z component of the vehicle's rotated up axis; upside
        // down, q = (1, 0, 0, 0) gives -1, a tilt of pi.
        const float tilt = ClampedAcos(1.0f - 2.0f * (q.x * q.x + q.y * q.y));
        // The slope is the contact normal's angle from vertical; below 90 degrees the ground faces
        // up.
        const float slope = ClampedAcos(info.collisionNormal.z);
        if (tilt >= kCapsizeTilt && slope < kUprightSurface && !vehicle->m_dead && m_hooks.canEndRun &&
            m_hooks.canEndRun()) {
            // m_dead keeps the run from being ended twice by the same vehicle.
            vehicle->m_dead = true;
            if (m_hooks.sendCommandByName) {
                m_hooks.sendCommandByName("main", "player_restart", "");
                m_hooks.sendCommandByName("jeep", "game_over", "");
            }
        }
    }

    // A vehicle striking a level object blows the object up, once.
    if (info.typeA != Platform::PhysicsBodyType::Rigid || info.typeB != Platform::PhysicsBodyType::Rigid)
        return;
    const bool pair = (info.materialIdA == MATERIAL_VEHICLE && info.materialIdB == MATERIAL_LEVEL_OBJECT) ||
                      (info.materialIdA == MATERIAL_LEVEL_OBJECT && info.materialIdB == MATERIAL_VEHICLE);
    if (!pair)
        return;
    CPGameObject* objectA = ObjectOf(info.bodyA);
    CPGameObject* objectB = ObjectOf(info.bodyB);
    CPGameObject* struck = nullptr;
    // Only one uncrashed level object is struck per contact, A checked before B.
    if (info.materialIdA == MATERIAL_LEVEL_OBJECT && objectA && !objectA->m_crashed)
        struck = objectA;
    else if (info.materialIdB == MATERIAL_LEVEL_OBJECT && objectB && !objectB->m_crashed)
        struck = objectB;
    if (struck) {
        if (m_hooks.setCameraJolt)
            m_hooks.setCameraJolt(1.0f);
        // An explosion throws debris with bodies of their own, which the
        // world cannot take while it steps: those wait for the step's end.
        if (m_stepping)
            m_strikes.push_back(struck->GetPosition());
        else if (m_hooks.spawnShot)
            m_hooks.spawnShot("rocket_exp4", struck->GetPosition(), Vec3(0, 0, 1), -1.0f);
    }
    // Level objects are marked crashed after the check, so later contacts with them spawn nothing.
    if (info.materialIdA == MATERIAL_LEVEL_OBJECT && objectA)
        objectA->m_crashed = true;
    if (info.materialIdB == MATERIAL_LEVEL_OBJECT && objectB)
        objectB->m_crashed = true;
}
