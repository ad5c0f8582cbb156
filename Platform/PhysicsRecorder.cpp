/*
 * A recording physics backend for tests, which stores each call it receives instead of simulating
 * anything. A factory that ScopedRecordingPhysics installs builds RecordingPhysicsSimulator
 * objects and adds each one to a process-wide list of live recorders. Each simulator removes
 * itself from that list when it is destroyed, so Last() only ever returns a live simulator.
 * Advance is the one place where the recorded world runs code: it runs the test's onAdvance hook
 * and then every controller callback. Bodies freed during that window are erased only after the
 * step ends.
 */
#include "Platform/PhysicsRecorder.h"

#include <algorithm>
#include <cmath>

namespace Platform {

namespace {
// Function-local static, so the list is built on first use whatever the order of static
// initialisation. It holds plain pointers and owns nothing.
std::vector<RecordingPhysicsSimulator*>& LiveRecorders()
{
    static std::vector<RecordingPhysicsSimulator*> live;
    return live;
}

Quaternion Normalised(const Quaternion& q)
{
    // A zero or NaN length fails `length > 0`, so a degenerate quaternion gives a
    // default-constructed Quaternion and no division by zero takes place.
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!(length > 0))
        return Quaternion();
    return Quaternion(q.x / length, q.y / length, q.z / length, q.w / length);
}
} // namespace

Matrix4 RecordingBody::GetTransform() const
{
    // Normalising first lets unnormalised rotations written by tests still give a pure rotation.
    // For example, (0,0,0,2) becomes (0,0,0,1), which yields the identity rows.
    const Quaternion q = Normalised(rotation);
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4 m;
    // Rows are the rotated x, y and z axes.
    m.m[0][0] = 1 - 2 * (y * y + z * z);
    // Worked example for 90° about z, with q=(0,0,√½,√½): m[0][0]=1−2·½=0 and m[0][1]=2·(½)=1, so
    // row 0 is (0,1,0) and the x axis turns into y.
    m.m[0][1] = 2 * (x * y + w * z);
    m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z);
    m.m[1][1] = 1 - 2 * (x * x + z * z);
    m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y);
    m.m[2][1] = 2 * (y * z - w * x);
    m.m[2][2] = 1 - 2 * (x * x + y * y);
    // The translation goes in row 3, which matches the rows-are-axes layout, so a point is a row
    // vector multiplied on the left.
    m.m[3][0] = position.x;
    m.m[3][1] = position.y;
    m.m[3][2] = position.z;
    return m;
}

PhysicsController* RecordingBody::AddController(IPhysicsControllerCallback* callback, std::int32_t period)
{
    // The body owns its controllers, so each returned pointer stays valid until the body itself is
    // erased.
    auto controller = std::make_unique<RecordingController>();
    controller->body = this;
    controller->callback = callback;
    controller->period = period;
    controllers.push_back(std::move(controller));
    return controllers.back().get();
}

RecordingPhysicsSimulator::~RecordingPhysicsSimulator()
{
    auto& live = LiveRecorders();
    // Without this, Last() could hand out a dangling pointer after a simulator is gone.
    // Erase-remove drops every copy of this pointer.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool RecordingPhysicsSimulator::GetMaterial(std::int32_t index, float& friction, float& restitution) const
{
    auto found = materials.find(index);
    // On a miss, `friction` and `restitution` are left unchanged.
    if (found == materials.end())
        return false;
    friction = found->second.first;
    restitution = found->second.second;
    return true;
}

PhysicsResponse RecordingPhysicsSimulator::GetCollisionResponse(std::int32_t a, std::int32_t b) const
{
    // The latest entry for the pair, either way round.
    for (auto it = responseLog.rbegin(); it != responseLog.rend(); ++it)
        if ((it->a == a && it->b == b) || (it->a == b && it->b == a))
            return it->response;
    // Pairs that were never set fall back to impulse. For example, after Set(1,2,X) and then
    // Set(2,1,Y), Get(1,2) scans from the newest entry and returns Y.
    return PHYSICS_RESPONSE_IMPULSE;
}

void RecordingPhysicsSimulator::Advance(float timeStep)
{
    // The step is logged before onAdvance runs, so the hook already sees the current step counted
    // in `steps`.
    steps.push_back(timeStep);
    // While this flag is set, Free only queues bodies. This stops the loops below from touching a
    // destroyed body.
    m_inAdvance = true;
    if (onAdvance)
        onAdvance(*this);
    // By index: callbacks may add bodies and controllers as they run.
    for (std::size_t b = 0; b < m_bodies.size(); ++b) {
        RecordingBody& body = *m_bodies[b];
        for (std::size_t c = 0; c < body.controllers.size(); ++c) {
            RecordingController& controller = *body.controllers[c];
            if (controller.callback)
                controller.callback->OnControllerStep(&controller, timeStep);
        }
    }
    m_inAdvance = false;
    // Bodies freed during the step go now that nothing of the step runs.
    std::vector<PhysicsBody*> freeLater;
    // Swapping leaves m_freeLater empty before any erasing starts. A body queued twice is erased
    // once, because the second lookup finds nothing.
    freeLater.swap(m_freeLater);
    for (PhysicsBody* body : freeLater)
        Erase(body);
}

std::vector<RecordingBody*> RecordingPhysicsSimulator::Bodies() const
{
    std::vector<RecordingBody*> bodies;
    for (auto& body : m_bodies)
        bodies.push_back(body.get());
    return bodies;
}

PhysicsBody* RecordingPhysicsSimulator::Add(PhysicsBodyType type, bool particle)
{
    m_bodies.push_back(std::make_unique<RecordingBody>(type, particle));
    return m_bodies.back().get();
}

// Every free is logged, including the deferred ones, so freeLog can record a free before the body
// has actually left m_bodies.
void RecordingPhysicsSimulator::Free(PhysicsBody* body, const char* kind)
{
    freeLog.push_back(kind);
    if (m_inAdvance) {
        freedDuringAdvance = true;
        m_freeLater.push_back(body);
        return;
    }
    Erase(body);
}

void RecordingPhysicsSimulator::Erase(PhysicsBody* body)
{
    auto found = std::find_if(m_bodies.begin(), m_bodies.end(),
                              [body](const std::unique_ptr<RecordingBody>& owned) { return owned.get() == body; });
    // A pointer this simulator does not own, or one already erased, is ignored.
    if (found != m_bodies.end())
        m_bodies.erase(found);
}

ScopedRecordingPhysics::ScopedRecordingPhysics()
{
    SetPhysicsSimulatorFactory([](const PhysicsSizeInfo& info, const Vec3& gravity) {
        auto simulator = std::make_unique<RecordingPhysicsSimulator>(info, gravity);
        // The simulator is registered before ownership passes to the caller. Its destructor
        // removes the entry again.
        LiveRecorders().push_back(simulator.get());
        return std::unique_ptr<PhysicsSimulator>(std::move(simulator));
    });
}

ScopedRecordingPhysics::~ScopedRecordingPhysics()
{
    // This resets the factory only. Simulators already created stay alive and stay listed until
    // they are destroyed.
    SetPhysicsSimulatorFactory(nullptr);
}

RecordingPhysicsSimulator* ScopedRecordingPhysics::Last() const
{
    auto& live = LiveRecorders();
    // The entry at the back is the most recently created simulator that is still alive, because
    // destroyed ones are removed from the list.
    return live.empty() ? nullptr : live.back();
}

} // namespace Platform
