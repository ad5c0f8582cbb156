// A body freed from inside a step, against every backend: the step that is
// running must not run on freed memory, and the body is gone once it ends.
#include "Platform/Physics.h"
#include "Platform/PhysicsRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Platform;

namespace {

// Frees the body it steps, and makes another one, on its first call.
class SelfFreeing : public IPhysicsControllerCallback {
public:
    SelfFreeing(PhysicsSimulator& world, PhysicsBody*& body) : m_world(world), m_body(body) {}
    void OnControllerStep(PhysicsController*, float) override
    {
        ++calls;
        if (!m_body)
            return;
        m_world.FreeRigidBody(m_body);
        m_body = nullptr;
        for (int i = 0; i < 16; ++i)
            m_world.CreateRigidBody();
    }
    int calls = 0;

private:
    PhysicsSimulator& m_world;
    PhysicsBody*& m_body;
};

} // namespace

TEST(PhysicsFreeDuringStep, BodyFreedByItsOwnControllerGoesAfterTheStep)
{
    struct Backend {
        const char* name;
        std::function<std::unique_ptr<PhysicsSimulator>()> make;
    };
    const Backend backends[] = {
        {"ode", [] { return CreateOdeSimulator(PhysicsSizeInfo(), Vec3(0, 0, -9.8f)); }},
        {"recorder", [] { return std::make_unique<RecordingPhysicsSimulator>(PhysicsSizeInfo(), Vec3(0, 0, -9.8f)); }},
    };
    for (const Backend& backend : backends) {
        SCOPED_TRACE(backend.name);
        std::unique_ptr<PhysicsSimulator> world = backend.make();
        PhysicsBody* doomed = world->CreateRigidBody();
        PhysicsBody* other = world->CreateRigidBody();
        SelfFreeing freeing(*world, doomed);
        doomed->AddController(&freeing, 1);
        PhysicsBody* none = nullptr;
        SelfFreeing idle(*world, none);
        other->AddController(&idle, 1);

        world->Advance(0.01f);
        EXPECT_EQ(doomed, nullptr);
        EXPECT_EQ(freeing.calls, 1);
        world->Advance(0.01f);
        EXPECT_EQ(freeing.calls, 1) << "the freed body's controller still runs";
        EXPECT_EQ(idle.calls, 2);
    }
    RecordingPhysicsSimulator recorder(PhysicsSizeInfo(), Vec3(0, 0, -9.8f));
    PhysicsBody* body = recorder.CreateRigidBody();
    SelfFreeing freeing(recorder, body);
    body->AddController(&freeing, 1);
    recorder.Advance(0.01f);
    EXPECT_TRUE(recorder.freedDuringAdvance);
    EXPECT_EQ(recorder.Bodies().size(), 16u);
}
