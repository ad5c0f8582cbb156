// The physics module on the Open Dynamics Engine. ODE has no controllers,
// line sensors, impulses, angular momentum, particles or query-driven
// terrain, so this layer builds them over plain bodies, rays and a trimesh.
#include "Platform/Physics.h"
#include "Platform/System.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <utility>

namespace Platform {

namespace {

// --- ODE set-up, once per process --------------------------------------------

struct OdeLibrary {
    OdeLibrary()
    {
        dInitODE2(0);
        dAllocateODEDataForThread(dAllocateMaskAll);
    }
    ~OdeLibrary() { dCloseODE(); }
};

void EnsureOde()
{
    static OdeLibrary library;
    (void)library;
}

// --- Small vector helpers (double precision, as ODE keeps its state) --------

struct V3 {
    double x = 0, y = 0, z = 0;
};

V3 ToV3(const Vec3& v)
{
    return {v.x, v.y, v.z};
}
V3 ToV3(const dReal* v)
{
    return {v[0], v[1], v[2]};
}
Vec3 ToVec3(const V3& v)
{
    return Vec3(float(v.x), float(v.y), float(v.z));
}
Vec3 ToVec3(const dReal* v)
{
    return Vec3(float(v[0]), float(v[1]), float(v[2]));
}
V3 Add(const V3& a, const V3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 Sub(const V3& a, const V3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 Scale(const V3& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double Dot(const V3& a, const V3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(const V3& a, const V3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// ODE's rotation matrix is row-major 3x4: world = R * local.
V3 Rotate(const dReal* r, const V3& v)
{
    return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[4] * v.x + r[5] * v.y + r[6] * v.z,
            r[8] * v.x + r[9] * v.y + r[10] * v.z};
}

struct M3 {
    double m[3][3] = {};
};

V3 Multiply(const M3& a, const V3& v)
{
    return {a.m[0][0] * v.x + a.m[0][1] * v.y + a.m[0][2] * v.z, a.m[1][0] * v.x + a.m[1][1] * v.y + a.m[1][2] * v.z,
            a.m[2][0] * v.x + a.m[2][1] * v.y + a.m[2][2] * v.z};
}

bool Invert(const M3& a, M3& inverse)
{
    const auto& m = a.m;
    const double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    const double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    const double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    const double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (!(std::fabs(det) > 1e-30))
        return false;
    const double s = 1.0 / det;
    inverse.m[0][0] = c00 * s;
    inverse.m[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * s;
    inverse.m[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * s;
    inverse.m[1][0] = c01 * s;
    inverse.m[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * s;
    inverse.m[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * s;
    inverse.m[2][0] = c02 * s;
    inverse.m[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * s;
    inverse.m[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * s;
    return true;
}

void ToOdeQuaternion(const Quaternion& q, dQuaternion out)
{
    const double length = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    if (!(length > 1e-12) || !std::isfinite(length)) {
        out[0] = 1;
        out[1] = out[2] = out[3] = 0;
        return;
    }
    out[0] = q.w / length;
    out[1] = q.x / length;
    out[2] = q.y / length;
    out[3] = q.z / length;
}

bool IsFinite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// What the world refuses to hold: a size or place that is not finite or lies
// beyond the world bound would abort ODE, at once or on the next step.
void ReportRefused(const char* what, const Vec3& v, int components = 3)
{
    char values[96];
    if (components == 2)
        std::snprintf(values, sizeof values, "%g and %g", double(v.x), double(v.y));
    else
        std::snprintf(values, sizeof values, "(%g, %g, %g)", double(v.x), double(v.y), double(v.z));
    Report("Physics: %s %s is refused: it is not finite or lies outside the world bound of %g\n", what, values,
           double(kPhysicsWorldBound));
}

constexpr int kMaxContactsPerPair = 8;
constexpr double kBounceVelocity = 0.2;

class OdeSimulator;
class OdeBody;

// --- Geometry -------------------------------------------------------------------

class OdeGeometry final : public PhysicsGeometry {
public:
    // The shape starts empty, with no ODE geom and type None, until SetBoxSize or SetCylinder
    // creates one; the body owns this shape and destroys it with itself.
    explicit OdeGeometry(OdeBody* body) : m_body(body) {}
    ~OdeGeometry() override { DestroyGeom(); }

    // Position and rotation are the shape's offset in its body's frame. They are stored even
    // before a shape exists and are applied when one is created.
    void SetTransform(const Vec3& position, const Quaternion& rotation) override
    {
        // A refused shape ignores every later change, so one bad value leaves the body without it
        // for the body's lifetime.
        if (m_refused)
            return;
        if (!IsInsidePhysicsWorld(position)) {
            Refuse("a shape placed on its body at", position);
            return;
        }
        m_position = position;
        m_rotation = rotation;
        ApplyOffset();
    }
    void SetBoxSize(float x, float y, float z) override;
    void SetCylinder(float diameter, float height) override;
    // The index is only stored here. Collide reads it for each contact to pick friction and
    // restitution from the simulator's material table.
    void SetMaterialIndex(std::int32_t index) override { m_material = index; }
    std::int32_t GetMaterialIndex() const override { return m_material; }
    PhysicsGeometryType GetType() const override { return m_type; }

    OdeBody* Body() const { return m_body; }
    dGeomID Geom() const { return m_geom; }

private:
    void Replace(dGeomID geom, PhysicsGeometryType type);
    void ApplyOffset();
    // Reports once and leaves the body without this shape for good.
    void Refuse(const char* what, const Vec3& value, int components = 3)
    {
        ReportRefused(what, value, components);
        DestroyGeom();
        m_type = PhysicsGeometryType::None;
        m_refused = true;
    }
    void DestroyGeom()
    {
        if (m_geom)
            dGeomDestroy(m_geom);
        m_geom = nullptr;
    }

    OdeBody* m_body;
    // Owned here and destroyed by DestroyGeom. The space is set not to destroy its geoms, so
    // nothing else frees this one.
    dGeomID m_geom = nullptr;
    // Box or Cylinder once a shape exists; None before that and after a refusal.
    PhysicsGeometryType m_type = PhysicsGeometryType::None;
    Vec3 m_position;
    Quaternion m_rotation;
    std::int32_t m_material = 0;
    bool m_refused = false;
};

// --- Sensor and controller ------------------------------------------------------

class OdeSensor final : public PhysicsSensor {
public:
    explicit OdeSensor(OdeBody* body) : m_body(body) {}
    ~OdeSensor() override
    {
        if (m_ray)
            dGeomDestroy(m_ray);
    }

    // Position and line are in the body's frame, and the line's length is the sensor's reach.
    // CastSensors turns both into world space on every step.
    void SetLineSensor(const Vec3& position, const Vec3& lineVector) override
    {
        m_position = position;
        m_line = lineVector;
        if (!m_ray)
            m_ray = dCreateRay(nullptr, 1); // kept out of the space: it collides only when cast
        // Null data keeps the ray from being read as an OdeGeometry. The terrain filter lets rays
        // through by their class before it reads any data.
        dGeomSetData(m_ray, nullptr);
        // Reconfiguring clears the readings, so an old hit never describes the new line.
        ClearDetection();
    }
    // Distance from the hit to the end of the line, or 0 when nothing was hit; see CastSensors.
    float GetDetectDepth() const override { return m_depth; }
    Vec3 GetDetectNormal() const override { return m_normal; }
    Vec3 GetDetectContactPoint() const override { return m_point; }
    PhysicsBody* GetDetectRigidBody() const override { return m_rigid; }
    PhysicsBody* GetDetectAnimatedBody() const override { return m_animated; }

    // Called at the start of every cast, so a reading only ever describes the latest step in which
    // the body was active.
    void ClearDetection()
    {
        m_depth = 0;
        m_normal = Vec3();
        m_point = Vec3();
        m_rigid = m_animated = nullptr;
    }

    OdeBody* m_body;
    dGeomID m_ray = nullptr;
    Vec3 m_position, m_line;
    float m_depth = 0;
    Vec3 m_normal, m_point;
    PhysicsBody* m_rigid = nullptr;
    PhysicsBody* m_animated = nullptr;
};

// Force and torque stay set until changed. Advance adds them to the body again on every step,
// because ODE clears its force accumulators after each step.
class OdeController final : public PhysicsController {
public:
    OdeController(PhysicsBody* body, IPhysicsControllerCallback* callback) : m_body(body), m_callback(callback) {}
    PhysicsBody* GetBody() const override { return m_body; }
    void SetControllerForce(const Vec3& force) override { m_force = force; }
    void SetControllerTorque(const Vec3& torque) override { m_torque = torque; }
    Vec3 GetControllerForce() const override { return m_force; }
    Vec3 GetControllerTorque() const override { return m_torque; }

    PhysicsBody* m_body;
    IPhysicsControllerCallback* m_callback;
    Vec3 m_force, m_torque;
};

// --- Body ------------------------------------------------------------------------

class OdeBody final : public PhysicsBody {
public:
    // Each OdeBody gets its own ODE body. The pointer stored as the body's data lets an ODE handle
    // be mapped back to this object.
    OdeBody(OdeSimulator* simulator, dWorldID world, PhysicsBodyType type, bool particle)
        : m_simulator(simulator), m_type(type), m_particle(particle)
    {
        m_body = dBodyCreate(world);
        dBodySetData(m_body, this);
        // Auto-disable is off, so a resting body never falls asleep and keeps reacting to contacts
        // and forces.
        dBodySetAutoDisableFlag(m_body, 0);
        // ODE ignores damping below a velocity threshold by default; the
        // game's damping acts at every speed.
        dBodySetLinearDampingThreshold(m_body, 0);
        dBodySetAngularDampingThreshold(m_body, 0);
        // An animated body is kinematic: contacts cannot push it, but it keeps the velocity
        // MoveAnimated gives it and passes that on through contacts.
        if (type == PhysicsBodyType::Animated)
            dBodySetKinematic(m_body);
        else
            ApplyMass();
    }
    // Controllers, sensors and shapes go first, so every geom and ray is destroyed while the body
    // it is attached to still exists.
    ~OdeBody() override
    {
        m_controllers.clear();
        m_sensors.clear();
        m_geometries.clear();
        dBodyDestroy(m_body);
    }

    PhysicsBodyType GetType() const override { return m_type; }
    bool IsParticle() const override { return m_particle; }

    // The new shape is empty until it is given a size. The returned pointer stays valid until the
    // body is freed.
    PhysicsGeometry* AddGeometry() override
    {
        m_geometries.push_back(std::make_unique<OdeGeometry>(this));
        return m_geometries.back().get();
    }
    std::size_t GetGeometryCount() const override { return m_geometries.size(); }
    void UpdateBoundingInfo() override {}

    void SetCollisionID(std::int32_t id) override { m_collisionId = id; }
    std::int32_t GetCollisionID() const override { return m_collisionId; }
    void SetUserData(void* data) override { m_userData = data; }
    void* GetUserData() const override { return m_userData; }

    void SetMass(float mass) override
    {
        m_mass = mass;
        ApplyMass();
    }
    float GetMass() const override { return m_mass; }
    void SetInertiaTensor(const Vec3& diagonal) override
    {
        m_tensor = diagonal;
        m_hasTensor = true;
        ApplyMass();
    }
    void SetLinearDamping(float damping) override { dBodySetLinearDamping(m_body, damping); }
    void SetAngularDamping(float damping) override { dBodySetAngularDamping(m_body, damping); }

    // Works for both body kinds. For an animated body, the stored pose is what PlaceAnimated
    // restores after each step.
    void SetPosition(const Vec3& position) override
    {
        if (!IsInsidePhysicsWorld(position)) {
            // Once per body: a body may be placed every frame.
            if (!m_refusalReported)
                ReportRefused("a body placed at", position);
            // The flag is never cleared, so only a body's first refused position is reported.
            m_refusalReported = true;
            return;
        }
        dBodySetPosition(m_body, position.x, position.y, position.z);
        m_placedPosition = ToV3(position);
    }
    Vec3 GetPosition() const override { return ToVec3(dBodyGetPosition(m_body)); }
    void SetRotation(const Quaternion& rotation) override
    {
        // The normalised rotation is kept as the animated pose that PlaceAnimated restores and
        // MoveAnimated measures against.
        ToOdeQuaternion(rotation, m_placedRotation);
        dBodySetQuaternion(m_body, m_placedRotation);
    }
    Quaternion GetRotation() const override
    {
        const dReal* q = dBodyGetQuaternion(m_body);
        // ODE stores w first; the game's Quaternion constructor takes x, y, z, w.
        return Quaternion(float(q[1]), float(q[2]), float(q[3]), float(q[0]));
    }
    // Row-vector layout: row i of the result holds column i of ODE's rotation, the world direction
    // of local axis i, and the last row holds the position.
    Matrix4 GetTransform() const override
    {
        const dReal* r = dBodyGetRotation(m_body);
        const dReal* p = dBodyGetPosition(m_body);
        Matrix4 m;
        for (int axis = 0; axis < 3; ++axis) {
            m.m[axis][0] = float(r[axis]);
            m.m[axis][1] = float(r[4 + axis]);
            m.m[axis][2] = float(r[8 + axis]);
            m.m[axis][3] = 0;
        }
        m.m[3][0] = float(p[0]);
        m.m[3][1] = float(p[1]);
        m.m[3][2] = float(p[2]);
        m.m[3][3] = 1;
        return m;
    }

    // A non-finite velocity is dropped without any report.
    void SetVelocity(const Vec3& velocity) override
    {
        if (IsFinite(velocity))
            dBodySetLinearVel(m_body, velocity.x, velocity.y, velocity.z);
    }
    Vec3 GetVelocity() const override { return ToVec3(dBodyGetLinearVel(m_body)); }
    Vec3 GetAngularVelocity() const override { return ToVec3(dBodyGetAngularVel(m_body)); }
    // The offset is taken from the body's position in world axes, since ODE keeps angular velocity
    // in world axes; the result is v + ω × offset.
    Vec3 GetVelocityAtPoint(const Vec3& offset) const override
    {
        const V3 omega = ToV3(dBodyGetAngularVel(m_body));
        return ToVec3(Add(ToV3(dBodyGetLinearVel(m_body)), Cross(omega, ToV3(offset))));
    }
    // Solves L = I ω for ω using the world-space inertia. Non-dynamic bodies, non-finite input and
    // a singular tensor are ignored.
    void SetAngularMomentum(const Vec3& momentum) override
    {
        M3 inverse;
        if (!IsFinite(momentum) || !IsDynamic() || !Invert(WorldInertia(), inverse))
            return;
        const V3 omega = Multiply(inverse, ToV3(momentum));
        dBodySetAngularVel(m_body, omega.x, omega.y, omega.z);
    }
    // Computes L = I ω in world space.
    Vec3 GetAngularMomentum() const override
    {
        if (!IsDynamic())
            return Vec3();
        return ToVec3(Multiply(WorldInertia(), ToV3(dBodyGetAngularVel(m_body))));
    }
    void SetForce(const Vec3& force) override { dBodySetForce(m_body, force.x, force.y, force.z); }
    void SetTorque(const Vec3& torque) override { dBodySetTorque(m_body, torque.x, torque.y, torque.z); }
    // Changes velocities directly instead of adding forces: Δv = J / m and Δω = I⁻¹ (r × J), with
    // r running from the body's position to the point. E.g. m = 2 and J = (0,4,0) at r = (1,0,0),
    // with a world inertia of 2 on each axis, give Δv = (0,2,0) and Δω = (0,0,2).
    void ApplyImpulse(const Vec3& worldPoint, const Vec3& impulse) override
    {
        M3 inverse;
        if (!IsFinite(worldPoint) || !IsFinite(impulse) || !IsDynamic() || !Invert(WorldInertia(), inverse))
            return;
        const V3 j = ToV3(impulse);
        // m_mass is positive here because IsDynamic requires a usable mass.
        const V3 v = Add(ToV3(dBodyGetLinearVel(m_body)), Scale(j, 1.0 / m_mass));
        const V3 arm = Sub(ToV3(worldPoint), ToV3(dBodyGetPosition(m_body)));
        const V3 omega = Add(ToV3(dBodyGetAngularVel(m_body)), Multiply(inverse, Cross(arm, j)));
        dBodySetLinearVel(m_body, v.x, v.y, v.z);
        dBodySetAngularVel(m_body, omega.x, omega.y, omega.z);
    }

    void Active(bool active) override
    {
        // Shapes created later follow this flag, because Replace checks it.
        m_active = active;
        if (active)
            dBodyEnable(m_body);
        else
            dBodyDisable(m_body);
        // A disabled ODE body still collides through its geoms; an inactive
        // body must neither collide nor be sensed.
        for (auto& geometry : m_geometries)
            if (geometry->Geom())
                active ? dGeomEnable(geometry->Geom()) : dGeomDisable(geometry->Geom());
    }
    bool IsActive() const override { return m_active; }

    // Controllers run in the order they were added.
    PhysicsController* AddController(IPhysicsControllerCallback* callback, std::int32_t /*period*/) override
    {
        // Every period the game uses means "every step".
        m_controllers.push_back(std::make_unique<OdeController>(this, callback));
        return m_controllers.back().get();
    }
    PhysicsSensor* AddSensor() override
    {
        m_sensors.push_back(std::make_unique<OdeSensor>(this));
        return m_sensors.back().get();
    }

    // Moved by forces and contacts: a rigid body with a usable mass.
    bool IsDynamic() const { return m_type == PhysicsBodyType::Rigid && m_massUsable; }

    // These fields are public because the simulator, geometry and sensor code read and write them
    // directly.
    OdeSimulator* m_simulator;
    dBodyID m_body = nullptr;
    PhysicsBodyType m_type;
    bool m_particle;
    std::vector<std::unique_ptr<OdeGeometry>> m_geometries;
    std::vector<std::unique_ptr<OdeSensor>> m_sensors;
    std::vector<std::unique_ptr<OdeController>> m_controllers;
    std::int32_t m_collisionId = 0;
    void* m_userData = nullptr;
    float m_mass = 1;
    // Set by ApplyMass; false makes a rigid body kinematic.
    bool m_massUsable = true;
    // Diagonal of the body-frame inertia tensor. It is used only after m_hasTensor is set and when
    // all three entries are positive and finite.
    Vec3 m_tensor;
    bool m_hasTensor = false;
    bool m_active = true;
    bool m_refusalReported = false;
    // An animated body's pose as the game last placed it, and as it was at
    // the previous step: the difference is its motion, so that it carries
    // what it pushes instead of only shoving it out of the way.
    V3 m_placedPosition;
    // Stored in ODE order (w, x, y, z); the identity until SetRotation is called.
    dQuaternion m_placedRotation = {1, 0, 0, 0};
    V3 m_steppedPosition;
    dQuaternion m_steppedRotation = {1, 0, 0, 0};
    // True once PlaceAnimated has recorded a pose while the body was active. Until then
    // MoveAnimated gives the body no motion, so its first placement is not read as a jump from the
    // origin.
    bool m_stepped = false;
    // Terrain triangles this body may touch in the current step (the
    // query's own array, valid through the step).
    bool m_terrainFiltered = false;
    // Set by QueryTerrain; non-null only while m_terrainFiltered is true.
    const std::int32_t* m_terrainCandidates = nullptr;
    std::int32_t m_terrainCandidateCount = 0;

private:
    // Runs from the constructor and after every change to mass or tensor. Animated bodies stay
    // kinematic and ignore mass.
    void ApplyMass()
    {
        if (m_type == PhysicsBodyType::Animated)
            return;
        // A mass of 0 or less (or none at all) cannot move under forces:
        // such a body stays where the game puts it.
        m_massUsable = m_mass > 0 && std::isfinite(m_mass);
        if (!m_massUsable) {
            dBodySetKinematic(m_body);
            dBodySetLinearVel(m_body, 0, 0, 0);
            dBodySetAngularVel(m_body, 0, 0, 0);
            return;
        }
        dBodySetDynamic(m_body);
        // The stored tensor is used only when it is set and fully positive and finite. Otherwise
        // the body gets what BoxInertiaTensor gives for a unit box of this mass.
        Vec3 tensor = m_tensor;
        const bool tensorUsable = m_hasTensor && IsFinite(tensor) && tensor.x > 0 && tensor.y > 0 && tensor.z > 0;
        if (!tensorUsable)
            tensor = BoxInertiaTensor(Vec3(1, 1, 1), m_mass);
        dMass mass;
        // The centre of mass sits at the body origin and there are no off-diagonal products, so
        // the tensor is diagonal in body axes.
        dMassSetParameters(&mass, m_mass, 0, 0, 0, tensor.x, tensor.y, tensor.z, 0, 0, 0);
        dBodySetMass(m_body, &mass);
    }

    M3 WorldInertia() const
    {
        dMass mass;
        dBodyGetMass(m_body, &mass);
        const dReal* r = dBodyGetRotation(m_body);
        M3 body, world;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                body.m[i][j] = mass.I[i * 4 + j];
        // R * I * R^T
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                double sum = 0;
                for (int k = 0; k < 3; ++k)
                    for (int l = 0; l < 3; ++l)
                        sum += r[i * 4 + k] * body.m[k][l] * r[j * 4 + l];
                world.m[i][j] = sum;
            }
        return world;
    }
};

// --- Simulator -------------------------------------------------------------------

class OdeSimulator final : public PhysicsSimulator {
public:
    OdeSimulator(const PhysicsSizeInfo& sizeInfo, const Vec3& gravity) : m_sizeInfo(sizeInfo), m_gravity(gravity)
    {
        EnsureOde();
        // The solver shuffles its constraints with ODE's own generator, which
        // runs on from world to world: each new world starts it afresh, so
        // the same ride plays the same way in one run as in the next.
        dRandSetSeed(0);
        m_world = dWorldCreate();
        dWorldSetGravity(m_world, gravity.x, gravity.y, gravity.z);
        // ERP and CFM control how quickly joint and contact errors are corrected and how soft
        // constraints are. QuickStep does 20 solver iterations per step.
        dWorldSetERP(m_world, 0.2);
        dWorldSetCFM(m_world, 1e-5);
        dWorldSetQuickStepNumIterations(m_world, 20);
        // Bodies may sink this far into each other before being pushed apart, which keeps resting
        // contacts from flickering.
        dWorldSetContactSurfaceLayer(m_world, 0.001);
        // Sinking into the ground is undone gently, not by a pop upwards.
        dWorldSetContactMaxCorrectingVel(m_world, 0.5);
        dWorldSetAutoDisableFlag(m_world, 0);
        // One hash space holds every shape and the terrain; sensor rays stay outside it.
        m_space = dHashSpaceCreate(nullptr);
        // With cleanup off, destroying the space leaves its geoms alone. OdeGeometry and
        // DestroyTerrain destroy those geoms themselves.
        dSpaceSetCleanup(m_space, 0);
        // Holds the contact joints made during one step; Advance empties it after integration.
        m_contactGroup = dJointGroupCreate(0);
    }

    // Bodies go first, so their geoms leave the space before the space and the world are
    // destroyed.
    ~OdeSimulator() override
    {
        m_bodies.clear();
        DestroyTerrain();
        dJointGroupDestroy(m_contactGroup);
        dSpaceDestroy(m_space);
        dWorldDestroy(m_world);
    }

    // Negative indices are ignored. Growing the table fills any gaps with defaults: SetMaterial(3,
    // …) on an empty table makes four entries, with entries 0 to 2 at friction 0.5 and restitution
    // 0.
    void SetMaterial(std::int32_t index, float friction, float restitution) override
    {
        if (index < 0)
            return;
        if (std::size_t(index) >= m_materials.size())
            m_materials.resize(std::size_t(index) + 1, Material());
        m_materials[std::size_t(index)] = Material{friction, restitution};
    }
    // Returns false, leaving both outputs untouched, for a negative index or one beyond the table.
    bool GetMaterial(std::int32_t index, float& friction, float& restitution) const override
    {
        if (index < 0 || std::size_t(index) >= m_materials.size())
            return false;
        friction = m_materials[std::size_t(index)].friction;
        restitution = m_materials[std::size_t(index)].restitution;
        return true;
    }
    // The order of the two ids does not matter: through Key, (5, 2) and (2, 5) share one entry.
    void SetCollisionResponse(std::int32_t a, std::int32_t b, PhysicsResponse response) override
    {
        m_responses[Key(a, b)] = response;
    }
    PhysicsResponse GetCollisionResponse(std::int32_t a, std::int32_t b) const override
    {
        auto found = m_responses.find(Key(a, b));
        // A pair that was never set responds with plain impulses and no callback.
        return found == m_responses.end() ? PHYSICS_RESPONSE_IMPULSE : found->second;
    }
    void SetCollisionCallback(PhysicsCollisionCallback callback) override { m_collisionCallback = std::move(callback); }
    void SetTerrainQueryCallback(PhysicsTerrainQueryCallback callback) override
    {
        m_terrainQuery = std::move(callback);
    }

    void SetTerrainMesh(const Vec4* vertices, std::int32_t vertexCount, const PhysicsTerrainTriangle* triangles,
                        std::int32_t triangleCount) override;

    // Particles are rigid bodies that never collide with other particles; see Collide.
    PhysicsBody* CreateRigidBody() override { return AddBody(PhysicsBodyType::Rigid, false); }
    PhysicsBody* CreateRigidParticle() override { return AddBody(PhysicsBodyType::Rigid, true); }
    PhysicsBody* CreateAnimatedBody() override { return AddBody(PhysicsBodyType::Animated, false); }
    void FreeRigidBody(PhysicsBody* body) override { FreeBody(body); }
    void FreeAnimatedBody(PhysicsBody* body) override { FreeBody(body); }

    void Advance(float timeStep) override;

    Vec3 GetGravity() const override { return m_gravity; }

    dSpaceID Space() const { return m_space; }

private:
    struct Material {
        float friction = 0.5f;
        float restitution = 0.0f;
    };
    struct RayHit {
        OdeSensor* sensor;
        dGeomID ray;
        double nearest;
        dContactGeom contact;
        dGeomID other;
    };

    // Sorts the pair so that both argument orders give the same map key.
    static std::pair<std::int32_t, std::int32_t> Key(std::int32_t a, std::int32_t b)
    {
        return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    }

    // m_bodies owns the body; the returned raw pointer stays valid until FreeBody removes it.
    PhysicsBody* AddBody(PhysicsBodyType type, bool particle)
    {
        m_bodies.push_back(std::make_unique<OdeBody>(this, m_world, type, particle));
        return m_bodies.back().get();
    }

    // A pointer that is not owned here, or was already freed, matches nothing and changes nothing.
    // During Advance, freeing is postponed until the step ends.
    void FreeBody(PhysicsBody* body)
    {
        if (!body)
            return;
        if (m_inAdvance) {
            // Contacts of this step may still point at it.
            m_freeLater.push_back(body);
            return;
        }
        auto found = std::find_if(m_bodies.begin(), m_bodies.end(),
                                  [body](const std::unique_ptr<OdeBody>& owned) { return owned.get() == body; });
        if (found != m_bodies.end())
            m_bodies.erase(found);
    }

    // Used before the mesh is rebuilt and on destruction. The geom is destroyed before the mesh
    // data it was built from.
    void DestroyTerrain()
    {
        if (m_terrainGeom)
            dGeomDestroy(m_terrainGeom);
        if (m_terrainData)
            dGeomTriMeshDataDestroy(m_terrainData);
        m_terrainGeom = nullptr;
        m_terrainData = nullptr;
    }

    // Unknown or negative indices get the default material (friction 0.5, restitution 0), held in
    // one shared static.
    const Material& MaterialOf(std::int32_t index) const
    {
        static const Material fallback;
        if (index < 0 || std::size_t(index) >= m_materials.size())
            return fallback;
        return m_materials[std::size_t(index)];
    }

    // Returns the material id the game gave this triangle, or 0 for an index outside the mesh.
    std::int32_t TerrainMaterial(int triangle) const
    {
        if (triangle < 0 || std::size_t(triangle) >= m_triangles.size())
            return 0;
        return m_triangles[std::size_t(triangle)].materialId;
    }

    // The up-facing unit normal of a terrain triangle (its front face, as
    // the mesh was built); false for an index the mesh does not hold.
    bool TerrainFaceNormal(int triangle, V3& normal) const
    {
        // All three indices of the triangle must lie inside m_terrainIndices. A degenerate
        // triangle with near-zero area also returns false.
        if (triangle < 0 || std::size_t(triangle) * 3 + 2 >= m_terrainIndices.size())
            return false;
        const auto corner = [this](std::int32_t index) {
            const float* v = &m_terrainVertices[std::size_t(index) * 3];
            return V3{v[0], v[1], v[2]};
        };
        const std::int32_t* t = &m_terrainIndices[std::size_t(triangle) * 3];
        const V3 a = corner(t[0]);
        // SetTerrainMesh ordered the corners so that this cross product never has a negative z.
        const V3 n = Cross(Sub(corner(t[1]), a), Sub(corner(t[2]), a));
        const double length = std::sqrt(Dot(n, n));
        if (!(length > 1e-12))
            return false;
        normal = Scale(n, 1.0 / length);
        return true;
    }

    void MoveAnimated(double timeStep);
    void PlaceAnimated();
    void QueryTerrain();
    void MarkCandidates(const OdeBody* body);
    void Collide(dGeomID g1, dGeomID g2);
    void CastSensors(OdeBody& body);

    // ODE's C callbacks receive the simulator as their user-data pointer.
    static void NearCallback(void* data, dGeomID g1, dGeomID g2) { static_cast<OdeSimulator*>(data)->Collide(g1, g2); }
    static void RayCallback(void* data, dGeomID g1, dGeomID g2);
    static int TriangleFilter(dGeomID mesh, dGeomID other, int triangle);

    PhysicsSizeInfo m_sizeInfo;
    Vec3 m_gravity;
    dWorldID m_world = nullptr;
    dSpaceID m_space = nullptr;
    dJointGroupID m_contactGroup = nullptr;
    std::vector<Material> m_materials;
    // Sparse: only pairs set through SetCollisionResponse are stored.
    std::map<std::pair<std::int32_t, std::int32_t>, PhysicsResponse> m_responses;
    PhysicsCollisionCallback m_collisionCallback;
    PhysicsTerrainQueryCallback m_terrainQuery;
    std::vector<std::unique_ptr<OdeBody>> m_bodies;
    // Bodies freed during Advance wait here and are freed after the step, once no contact joint
    // can refer to them.
    std::vector<PhysicsBody*> m_freeLater;
    bool m_inAdvance = false;

    // Flat x, y, z floats, three per vertex. The ODE mesh data is built on this array, so the
    // array must not change while the mesh exists.
    std::vector<float> m_terrainVertices;
    // Three indices per triangle, reordered so that every front face points up.
    std::vector<std::int32_t> m_terrainIndices;
    // The game's triangles as given, kept for their material ids; they are indexed the same way as
    // the ODE mesh.
    std::vector<PhysicsTerrainTriangle> m_triangles;
    dTriMeshDataID m_terrainData = nullptr;
    dGeomID m_terrainGeom = nullptr;
    // Triangles offered to the body being collided with the terrain carry
    // the current mark; marking is redone only when that body changes.
    std::vector<std::uint32_t> m_triangleMarks;
    std::uint32_t m_mark = 0;
    const OdeBody* m_markedBody = nullptr;
};

// Swaps in a newly created geom. The old one is destroyed; the new one is linked back to this
// shape, attached to the body, matched to the body's active state and given the stored offset.
void OdeGeometry::Replace(dGeomID geom, PhysicsGeometryType type)
{
    DestroyGeom();
    m_geom = geom;
    m_type = type;
    dGeomSetData(m_geom, this);
    // ODE sets an offset only on a geom that has a body, so attaching must come before
    // ApplyOffset.
    dGeomSetBody(m_geom, m_body->m_body);
    if (!m_body->IsActive())
        dGeomDisable(m_geom);
    ApplyOffset();
}

// Sizes are full side lengths, taken as absolute values: e.g. (-2, 1, 0) gives a box of 2 by 1 by
// 0.0001.
void OdeGeometry::SetBoxSize(float x, float y, float z)
{
    if (m_refused)
        return;
    if (!IsInsidePhysicsWorld(Vec3(x, y, z))) {
        Refuse("a box shape of size", Vec3(x, y, z));
        return;
    }
    // ODE needs positive extents; a flat box is kept one tenth of a millimetre thick.
    const double lx = std::max(std::fabs(double(x)), 1e-4), ly = std::max(std::fabs(double(y)), 1e-4),
                 lz = std::max(std::fabs(double(z)), 1e-4);
    // A box is resized in place, keeping its geom and offset. Any other kind, or no shape yet, is
    // replaced by a new geom in the simulator's space.
    if (m_type == PhysicsGeometryType::Box) {
        dGeomBoxSetLengths(m_geom, lx, ly, lz);
        return;
    }
    Replace(dCreateBox(m_body->m_simulator->Space(), lx, ly, lz), PhysicsGeometryType::Box);
}

void OdeGeometry::SetCylinder(float diameter, float height)
{
    if (m_refused)
        return;
    if (!IsInsidePhysicsWorld(Vec3(diameter, height, 0))) {
        Refuse("a cylinder shape of diameter and height", Vec3(diameter, height, 0), 2);
        return;
    }
    const double radius = std::max(std::fabs(double(diameter)) * 0.5, 1e-4);
    const double length = std::max(std::fabs(double(height)), 1e-4);
    if (m_type == PhysicsGeometryType::Cylinder) {
        dGeomCylinderSetParams(m_geom, radius, length);
        return;
    }
    Replace(dCreateCylinder(m_body->m_simulator->Space(), radius, length), PhysicsGeometryType::Cylinder);
}

// Without a geom nothing happens; the offset stays stored for the next Replace.
void OdeGeometry::ApplyOffset()
{
    if (!m_geom)
        return;
    dGeomSetOffsetPosition(m_geom, m_position.x, m_position.y, m_position.z);
    dQuaternion q;
    ToOdeQuaternion(m_rotation, q);
    if (m_type == PhysicsGeometryType::Cylinder) {
        // ODE's cylinder runs along its local z; ours runs along y, so turn
        // it by -90 degrees about x first.
        const double h = std::sqrt(0.5);
        const dQuaternion toY = {h, -h, 0, 0};
        dQuaternion combined;
        // The product q * toY applies the axis turn first and then the shape's own rotation.
        dQMultiply0(combined, q, toY);
        dGeomSetOffsetQuaternion(m_geom, combined);
    } else {
        dGeomSetOffsetQuaternion(m_geom, q);
    }
}

// Replaces any previous terrain. Null arrays or non-positive counts leave the world without
// terrain.
void OdeSimulator::SetTerrainMesh(const Vec4* vertices, std::int32_t vertexCount,
                                  const PhysicsTerrainTriangle* triangles, std::int32_t triangleCount)
{
    // The old mesh is destroyed before the arrays it was built on are cleared.
    DestroyTerrain();
    m_terrainVertices.clear();
    m_terrainIndices.clear();
    m_triangles.clear();
    if (!vertices || !triangles || vertexCount <= 0 || triangleCount <= 0)
        return;
    // ODE aborts on ground it cannot hold: the world goes without terrain.
    for (std::int32_t i = 0; i < vertexCount; ++i)
        if (!IsInsidePhysicsWorld(Vec3(vertices[i].x, vertices[i].y, vertices[i].z))) {
            ReportRefused("a terrain mesh with a vertex at", Vec3(vertices[i].x, vertices[i].y, vertices[i].z));
            return;
        }
    // The w component of each Vec4 is dropped.
    m_terrainVertices.reserve(std::size_t(vertexCount) * 3);
    for (std::int32_t i = 0; i < vertexCount; ++i) {
        m_terrainVertices.push_back(vertices[i].x);
        m_terrainVertices.push_back(vertices[i].y);
        m_terrainVertices.push_back(vertices[i].z);
    }
    m_triangles.assign(triangles, triangles + triangleCount);
    m_terrainIndices.reserve(std::size_t(triangleCount) * 3);
    const auto corner = [this](std::int32_t index) {
        const float* v = &m_terrainVertices[std::size_t(index) * 3];
        return V3{v[0], v[1], v[2]};
    };
    for (const PhysicsTerrainTriangle& triangle : m_triangles) {
        // ODE pushes bodies out of a triangle's front face only, the side its
        // corners run counter-clockwise around. The ground is solid from
        // above whichever way a mesh winds its triangles, so each front face
        // is turned up. Bad indices collapse onto vertex 0.
        std::int32_t order[3] = {triangle.indices[0], triangle.indices[1], triangle.indices[2]};
        for (std::int32_t& index : order)
            index = index >= 0 && index < vertexCount ? index : 0;
        // E.g. corners (0,0,0), (0,1,0) and (1,0,0) give a normal with z = -1, so the last two
        // swap and the face points up. A vertical triangle has z = 0 and keeps its order.
        const V3 a = corner(order[0]);
        if (Cross(Sub(corner(order[1]), a), Sub(corner(order[2]), a)).z < 0)
            std::swap(order[1], order[2]);
        m_terrainIndices.insert(m_terrainIndices.end(), order, order + 3);
    }
    m_terrainData = dGeomTriMeshDataCreate();
    // Single-precision vertices and 32-bit indices, each with a stride of three values.
    dGeomTriMeshDataBuildSingle(m_terrainData, m_terrainVertices.data(), 3 * sizeof(float), vertexCount,
                                m_terrainIndices.data(), int(m_terrainIndices.size()), 3 * sizeof(std::int32_t));
    m_terrainGeom = dCreateTriMesh(m_space, m_terrainData, nullptr, nullptr, nullptr);
    dGeomSetData(m_terrainGeom, this);
    // One mark per triangle, all cleared. The first MarkCandidates call moves m_mark to 1, so no
    // triangle starts as a candidate.
    m_triangleMarks.assign(m_triangles.size(), 0);
    m_mark = 0;
    m_markedBody = nullptr;
    // From here on, ODE asks TriangleFilter about each triangle before making a contact with it.
    dGeomTriMeshSetCallback(m_terrainGeom, &OdeSimulator::TriangleFilter);
}

// ODE calls this for each terrain triangle a geom overlaps; returning 1 keeps the triangle and 0
// skips it. The marks must belong to the body being collided, which Collide ensures just before
// dCollide.
int OdeSimulator::TriangleFilter(dGeomID mesh, dGeomID other, int triangle)
{
    // Rays see every triangle; bodies only those their query offered.
    if (dGeomGetClass(other) == dRayClass)
        return 1;
    auto* geometry = static_cast<OdeGeometry*>(dGeomGetData(other));
    auto* simulator = static_cast<OdeSimulator*>(dGeomGetData(mesh));
    // A body with no query result, or a geom with no OdeGeometry, sees every triangle.
    if (!geometry || !simulator || !geometry->Body()->m_terrainFiltered)
        return 1;
    return std::size_t(triangle) < simulator->m_triangleMarks.size() &&
                   simulator->m_triangleMarks[std::size_t(triangle)] == simulator->m_mark
               ? 1
               : 0;
}

// Marks change only when the colliding body changes, so consecutive terrain pairs of one body
// reuse them. Raising m_mark, instead of clearing the array, unmarks every triangle of the
// previous body at once.
void OdeSimulator::MarkCandidates(const OdeBody* body)
{
    // For a body without a query result the filter passes every triangle, so its marks would never
    // be read.
    if (m_markedBody == body || !body->m_terrainFiltered)
        return;
    m_markedBody = body;
    if (++m_mark == 0) {
        // The marks wrapped: start them all afresh.
        std::fill(m_triangleMarks.begin(), m_triangleMarks.end(), 0);
        m_mark = 1;
    }
    const std::size_t count = m_triangleMarks.size();
    for (std::int32_t i = 0; i < body->m_terrainCandidateCount; ++i) {
        // Casting through uint32 turns a negative index into a huge one, e.g. -1 becomes
        // 4294967295, so the range check drops it.
        const std::size_t triangle = std::size_t(std::uint32_t(body->m_terrainCandidates[i]));
        if (triangle < count)
            m_triangleMarks[triangle] = m_mark;
    }
}

// Runs at the start of each step. For each active dynamic body, it asks the game which terrain
// triangles lie near the union of the body's shape boxes.
void OdeSimulator::QueryTerrain()
{
    for (std::size_t i = 0; i < m_bodies.size(); ++i) {
        OdeBody& body = *m_bodies[i];
        // Cleared first, so a body that is skipped below sees the whole terrain this step.
        body.m_terrainFiltered = false;
        if (!m_terrainGeom || !m_terrainQuery || !body.IsDynamic() || !body.IsActive())
            continue;
        // Min and max per axis, interleaved as in ODE's AABB (minX, maxX, minY, maxY, minZ, maxZ).
        // Starting from the extremes lets the first shape set them.
        double bounds[6] = {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
        bool any = false;
        for (auto& geometry : body.m_geometries) {
            if (!geometry->Geom())
                continue;
            dReal aabb[6];
            dGeomGetAABB(geometry->Geom(), aabb);
            for (int axis = 0; axis < 3; ++axis) {
                bounds[2 * axis] = std::min(bounds[2 * axis], double(aabb[2 * axis]));
                bounds[2 * axis + 1] = std::max(bounds[2 * axis + 1], double(aabb[2 * axis + 1]));
            }
            any = true;
        }
        // A body with no live shape has nothing to collide with the terrain.
        if (!any)
            continue;
        const std::int32_t* candidates = nullptr;
        std::int32_t count = 0;
        // The callback fills in candidates and count. The array is read during this step's
        // collisions, so it has to stay valid until they are done.
        m_terrainQuery(Vec3(float(bounds[0]), float(bounds[2]), float(bounds[4])),
                       Vec3(float(bounds[1]), float(bounds[3]), float(bounds[5])), &body, candidates, count);
        body.m_terrainCandidates = candidates;
        // A non-null array with a negative count counts as empty: the body is filtered and touches
        // no triangle.
        body.m_terrainCandidateCount = candidates ? std::max(0, count) : 0;
        body.m_terrainFiltered = candidates != nullptr;
    }
}

// ODE calls this for each pair of geoms in the space whose bounding boxes overlap. It drops pairs
// that cannot matter, makes contact joints with combined materials, and reports the deepest
// contact when the pair's response asks for it.
void OdeSimulator::Collide(dGeomID g1, dGeomID g2)
{
    if (dGeomIsSpace(g1) || dGeomIsSpace(g2))
        return;
    // The terrain's data is the simulator, not an OdeGeometry, so the terrain must be recognised
    // before the cast.
    auto* geometry1 = g1 == m_terrainGeom ? nullptr : static_cast<OdeGeometry*>(dGeomGetData(g1));
    auto* geometry2 = g2 == m_terrainGeom ? nullptr : static_cast<OdeGeometry*>(dGeomGetData(g2));
    OdeBody* body1 = geometry1 ? geometry1->Body() : nullptr;
    OdeBody* body2 = geometry2 ? geometry2->Body() : nullptr;
    if ((!body1 && g1 != m_terrainGeom) || (!body2 && g2 != m_terrainGeom))
        return;
    // Something must be able to move for a contact to matter.
    const bool dynamic1 = body1 && body1->IsDynamic() && body1->IsActive();
    const bool dynamic2 = body2 && body2->IsDynamic() && body2->IsActive();
    if (!dynamic1 && !dynamic2)
        return;
    // Two particles never touch each other; a particle still meets the terrain and non-particle
    // bodies.
    if (body1 && body2 && body1->IsParticle() && body2->IsParticle())
        return;
    const std::int32_t id1 = body1 ? body1->m_collisionId : kTerrainCollisionId;
    const std::int32_t id2 = body2 ? body2->m_collisionId : kTerrainCollisionId;
    const PhysicsResponse response = GetCollisionResponse(id1, id2);
    if (response == PHYSICS_RESPONSE_IGNORE)
        return;
    // The marks must be current before dCollide, because TriangleFilter reads them during that
    // call. When body1 is null the terrain is g1, so body2 is the body.
    if (g1 == m_terrainGeom || g2 == m_terrainGeom)
        MarkCandidates(body1 ? body1 : body2);

    dContact contacts[kMaxContactsPerPair];
    // Contacts are written into the geom part of each dContact, sizeof(dContact) bytes apart.
    const int count = dCollide(g1, g2, kMaxContactsPerPair, &contacts[0].geom, sizeof(dContact));
    if (count <= 0)
        return;

    int deepest = 0;
    std::int32_t material1 = 0, material2 = 0;
    for (int i = 0; i < count; ++i) {
        dContact& contact = contacts[i];
        // On the terrain side, the triangle index ODE gives as side1 or side2 picks the material,
        // so one body can meet several materials within a single pair.
        material1 = geometry1 ? geometry1->GetMaterialIndex() : TerrainMaterial(contact.geom.side1);
        material2 = geometry2 ? geometry2->GetMaterialIndex() : TerrainMaterial(contact.geom.side2);
        const Material& a = MaterialOf(material1);
        const Material& b = MaterialOf(material2);
        // Two materials combine by product: a frictionless surface stays
        // frictionless against anything, and a pair bounces only as much as
        // its least springy side allows.
        contact.surface.mode = dContactApprox1 | dContactSoftCFM;
        // E.g. friction 0.5 against 0.8 gives mu 0.4, and restitution 0.5 against 0 gives no
        // bounce.
        contact.surface.mu = double(a.friction) * b.friction;
        contact.surface.soft_cfm = 1e-5;
        const double bounce = double(a.restitution) * b.restitution;
        if (bounce > 0) {
            contact.surface.mode |= dContactBounce;
            // Clamped at 1, e.g. restitutions of 1.5 and 1 combine to 1.
            contact.surface.bounce = std::min(bounce, 1.0);
            contact.surface.bounce_vel = kBounceVelocity;
        }
        // The joint lives in the contact group until Advance empties it after integration. A null
        // body attaches the contact to the static world, as happens for the terrain.
        dJointID joint = dJointCreateContact(m_world, m_contactGroup, &contact);
        dJointAttach(joint, body1 ? body1->m_body : nullptr, body2 ? body2->m_body : nullptr);
        if (contact.geom.depth > contacts[deepest].geom.depth)
            deepest = i;
    }

    if (response != PHYSICS_RESPONSE_IMPULSE_CALLBACK || !m_collisionCallback)
        return;
    // One report per touching pair and step, at the deepest contact. ODE's
    // normal points from g2 into g1; the terrain is always reported as B.
    const dContactGeom& contact = contacts[deepest].geom;
    // Materials are looked up again for the deepest contact, since the loop left those of the last
    // contact.
    material1 = geometry1 ? geometry1->GetMaterialIndex() : TerrainMaterial(contact.side1);
    material2 = geometry2 ? geometry2->GetMaterialIndex() : TerrainMaterial(contact.side2);
    V3 normal = ToV3(contact.normal);
    OdeBody* a = body1;
    OdeBody* b = body2;
    // When the terrain is g1, the body moves to A and the normal is negated to match the swap.
    if (!body1) {
        std::swap(a, b);
        std::swap(material1, material2);
        normal = Scale(normal, -1);
    }
    PhysicsCollisionInfo info;
    info.bodyA = a;
    info.bodyB = b;
    info.typeA = a ? a->GetType() : PhysicsBodyType::Terrain;
    info.typeB = b ? b->GetType() : PhysicsBodyType::Terrain;
    info.materialIdA = material1;
    info.materialIdB = material2;
    // A single point serves for both sides.
    info.worldContactPointA = info.worldContactPointB = ToVec3(contact.pos);
    // The relative velocity is A's point velocity minus B's, and the terrain adds nothing: A
    // moving at (0,0,-3) into the terrain gives (0,0,-3).
    V3 velocity;
    if (a) {
        dVector3 v;
        dBodyGetPointVel(a->m_body, contact.pos[0], contact.pos[1], contact.pos[2], v);
        velocity = ToV3(v);
    }
    if (b) {
        dVector3 v;
        dBodyGetPointVel(b->m_body, contact.pos[0], contact.pos[1], contact.pos[2], v);
        velocity = Sub(velocity, ToV3(v));
    }
    info.relativeVelocity = ToVec3(velocity);
    info.collisionNormal = ToVec3(normal);
    // The callback runs inside dSpaceCollide. If it frees a body, FreeBody postpones that until
    // the step ends.
    m_collisionCallback(info);
}

// dSpaceCollide2 calls this for the ray against each geom whose bounding box it overlaps; it keeps
// only the closest hit.
void OdeSimulator::RayCallback(void* data, dGeomID g1, dGeomID g2)
{
    auto* hit = static_cast<RayHit*>(data);
    dGeomID other = g1 == hit->ray ? g2 : g1;
    // Disabled geoms belong to inactive bodies, which sensors must not see.
    if (dGeomIsSpace(other) || !dGeomIsEnabled(other))
        return;
    dBodyID owner = dGeomGetBody(other);
    // A sensor never sees the shapes of its own body. The terrain has no body, so it passes this
    // test.
    if (owner && owner == hit->sensor->m_body->m_body)
        return;
    dContactGeom contact;
    // For a ray, depth is the distance from the start of the ray to the hit.
    if (dCollide(hit->ray, other, 1, &contact, sizeof(dContactGeom)) <= 0)
        return;
    if (contact.depth < hit->nearest) {
        hit->nearest = contact.depth;
        hit->contact = contact;
        hit->other = other;
    }
}

// Casts every sensor of one body from the body's current pose, after the step's contacts and
// before the controllers run.
void OdeSimulator::CastSensors(OdeBody& body)
{
    const dReal* rotation = dBodyGetRotation(body.m_body);
    const V3 position = ToV3(dBodyGetPosition(body.m_body));
    for (auto& sensor : body.m_sensors) {
        sensor->ClearDetection();
        if (!sensor->m_ray)
            continue;
        // The sensor's position and line are in body axes: on a body turned 90 degrees about z, a
        // line of (1,0,0) points along world y.
        const V3 start = Add(position, Rotate(rotation, ToV3(sensor->m_position)));
        const V3 line = Rotate(rotation, ToV3(sensor->m_line));
        const double length = std::sqrt(Dot(line, line));
        // A line of zero, tiny or non-finite length gives no reading.
        if (!(length > 1e-9) || !std::isfinite(length))
            continue;
        const V3 direction = Scale(line, 1.0 / length);
        dGeomRaySet(sensor->m_ray, start.x, start.y, start.z, direction.x, direction.y, direction.z);
        dGeomRaySetLength(sensor->m_ray, length);
        // ODE then reports only the nearest hit of the ray against each geom.
        dGeomRaySetClosestHit(sensor->m_ray, 1);
        RayHit hit{sensor.get(), sensor->m_ray, std::numeric_limits<double>::max(), {}, nullptr};
        dSpaceCollide2(sensor->m_ray, reinterpret_cast<dGeomID>(m_space), &hit, &OdeSimulator::RayCallback);
        if (!hit.other)
            continue;
        // Depth is how far the line reaches past the hit: a line of length 2 that hits at 0.5
        // reads 1.5.
        sensor->m_depth = float(length - hit.nearest);
        V3 normal = ToV3(hit.contact.normal);
        // The normal is turned to face back along the line.
        if (Dot(normal, direction) > 0)
            normal = Scale(normal, -1);
        sensor->m_normal = ToVec3(normal);
        sensor->m_point = ToVec3(hit.contact.pos);
        // The ground is solid from above: a line that meets a terrain
        // triangle from beneath starts inside the ground and lies in it
        // whole. Read as a surface facing the line, it would pull a wheel
        // whose mount went under the road further down and hold it there.
        V3 face;
        // The ray is the first geom, so side2 holds the index of the triangle that was hit.
        if (hit.other == m_terrainGeom && TerrainFaceNormal(hit.contact.side2, face) && Dot(face, direction) > 0) {
            sensor->m_depth = float(length);
            sensor->m_normal = ToVec3(face);
            sensor->m_point = ToVec3(start);
        }
        // Terrain hits set neither body pointer. Other hits record the shape's body in the pointer
        // that matches its type.
        if (hit.other != m_terrainGeom) {
            auto* geometry = static_cast<OdeGeometry*>(dGeomGetData(hit.other));
            if (geometry) {
                OdeBody* detected = geometry->Body();
                if (detected->GetType() == PhysicsBodyType::Animated)
                    sensor->m_animated = detected;
                else
                    sensor->m_rigid = detected;
            }
        }
    }
}

// Before each step, gives every animated body the velocity and spin that carry it from its last
// stepped pose to its newly placed pose over the step, so contacts drag along what it touches.
void OdeSimulator::MoveAnimated(double timeStep)
{
    // Faster than this is a jump to a new place, not a motion.
    constexpr double kTeleportSpeed = 100.0;
    for (auto& owned : m_bodies) {
        OdeBody& body = *owned;
        if (body.GetType() != PhysicsBodyType::Animated)
            continue;
        V3 velocity, spin;
        // A body that has just been activated, or has never been stepped, gets no motion.
        if (body.IsActive() && body.m_stepped) {
            velocity = Scale(Sub(body.m_placedPosition, body.m_steppedPosition), 1.0 / timeStep);
            // The turn from the stepped to the placed rotation, the short way.
            dQuaternion inverse = {body.m_steppedRotation[0], -body.m_steppedRotation[1], -body.m_steppedRotation[2],
                                   -body.m_steppedRotation[3]};
            dQuaternion turn;
            dQMultiply0(turn, body.m_placedRotation, inverse);
            // q and -q are the same rotation; keeping w non-negative picks the turn of at most 180
            // degrees.
            if (turn[0] < 0)
                for (double& component : turn)
                    component = -component;
            const double sine = std::sqrt(turn[1] * turn[1] + turn[2] * turn[2] + turn[3] * turn[3]);
            if (sine > 1e-9) {
                // E.g. a 90-degree turn about z in 0.5 s gives turn = (0.707, 0, 0, 0.707), angle
                // = π/2 and spin = (0, 0, π), about 3.14 rad/s.
                const double angle = 2.0 * std::atan2(sine, turn[0]);
                spin = Scale(V3{turn[1], turn[2], turn[3]}, angle / sine / timeStep);
            }
            // E.g. a move from x = 1 to x = 11 in 0.02 s reads as 500 per second, above the limit,
            // so the velocity is zeroed while the spin is kept.
            if (Dot(velocity, velocity) > kTeleportSpeed * kTeleportSpeed)
                velocity = V3();
        }
        // Inactive and unstepped bodies get zero velocity and spin here.
        dBodySetLinearVel(body.m_body, velocity.x, velocity.y, velocity.z);
        dBodySetAngularVel(body.m_body, spin.x, spin.y, spin.z);
    }
}

// After integration, puts every animated body back at its placed pose and records that pose as the
// next step's starting point.
void OdeSimulator::PlaceAnimated()
{
    // The integration moved animated bodies by their motion; they stay
    // exactly where the game put them.
    for (auto& owned : m_bodies) {
        OdeBody& body = *owned;
        if (body.GetType() != PhysicsBodyType::Animated)
            continue;
        dBodySetPosition(body.m_body, body.m_placedPosition.x, body.m_placedPosition.y, body.m_placedPosition.z);
        dBodySetQuaternion(body.m_body, body.m_placedRotation);
        body.m_steppedPosition = body.m_placedPosition;
        std::copy(body.m_placedRotation, body.m_placedRotation + 4, body.m_steppedRotation);
        // Only an active body's pose counts as a starting point, so after a pause the first step
        // gives no motion.
        body.m_stepped = body.IsActive();
    }
}

// A zero, negative or non-finite time step does nothing.
void OdeSimulator::Advance(float timeStep)
{
    if (!(timeStep > 0) || !std::isfinite(timeStep))
        return;
    // While this is set, FreeBody only queues bodies.
    m_inAdvance = true;
    // Order of a step: terrain queries, contacts and their reports, sensors,
    // controllers, integration. Controllers thus see this step's contacts
    // and sensor readings.
    MoveAnimated(timeStep);
    QueryTerrain();
    // The candidate arrays are new each step, so the first terrain pair must mark afresh even if
    // its body was the one marked last step.
    m_markedBody = nullptr;
    // Collide runs here for each overlapping pair, making this step's contact joints and collision
    // reports.
    dSpaceCollide(m_space, this, &OdeSimulator::NearCallback);
    for (std::size_t i = 0; i < m_bodies.size(); ++i) {
        OdeBody& body = *m_bodies[i];
        // Inactive bodies are not cast and keep the readings of their last cast.
        if (body.IsActive() && !body.m_sensors.empty())
            CastSensors(body);
    }
    for (std::size_t i = 0; i < m_bodies.size(); ++i) {
        OdeBody& body = *m_bodies[i];
        if (!body.IsActive())
            continue;
        // The callback may change the controller's force and torque; the values left after it are
        // what this step applies.
        for (std::size_t c = 0; c < body.m_controllers.size(); ++c) {
            OdeController& controller = *body.m_controllers[c];
            if (controller.m_callback)
                controller.m_callback->OnControllerStep(&controller, timeStep);
            // Animated and massless bodies run their controllers but receive no force.
            if (body.IsDynamic()) {
                dBodyAddForce(body.m_body, controller.m_force.x, controller.m_force.y, controller.m_force.z);
                dBodyAddTorque(body.m_body, controller.m_torque.x, controller.m_torque.y, controller.m_torque.z);
            }
        }
    }
    // Integrates using the forces, contact joints and velocities set above.
    dWorldQuickStep(m_world, timeStep);
    // Contact joints last for one step only.
    dJointGroupEmpty(m_contactGroup);
    PlaceAnimated();
    m_inAdvance = false;
    // Because the list is swapped out after the step has ended, FreeBody erases each body at once
    // instead of queuing it again.
    std::vector<PhysicsBody*> freeLater;
    freeLater.swap(m_freeLater);
    for (PhysicsBody* body : freeLater)
        FreeBody(body);
}

} // namespace

// The only function in this file reachable from outside it; sizeInfo is stored as given.
std::unique_ptr<PhysicsSimulator> CreateOdeSimulator(const PhysicsSizeInfo& sizeInfo, const Vec3& gravity)
{
    return std::make_unique<OdeSimulator>(sizeInfo, gravity);
}

} // namespace Platform
