// The ODE backend against hand-worked physics: resting heights, friction on
// a slope, line sensors, controllers, impulses and the collision table.
#include "Core/PLog.h"
#include "Platform/Physics.h"
#include "support/PhysicsTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace Platform;

namespace {

// 150 steps make one second. Run, the controller's timestep check and the per-second counts below
// all depend on this step.
constexpr float kStep = 1.0f / 150.0f;
const Vec3 kGravity(0, 0, -9.8f);

// Each test calls MakeWorld before anything else. Calling it again replaces the world, and
// assigning the unique_ptr destroys the old one.
class OdeWorld : public ::testing::Test {
protected:
    void MakeWorld(const Vec3& gravity = kGravity) { world = CreateOdeSimulator(PhysicsSizeInfo(), gravity); }

    void SetTerrain(const GridTerrain& terrain)
    {
        world->SetTerrainMesh(terrain.vertices.data(), int(terrain.vertices.size()), terrain.triangles.data(),
                              int(terrain.triangles.size()));
    }

    // A negative mass makes an animated body with no mass or inertia. A mass of 0 makes a rigid
    // body that stays wherever it is put.
    PhysicsBody* Box(const Vec3& size, float mass, const Vec3& position, int material = 0)
    {
        PhysicsBody* body = mass < 0 ? world->CreateAnimatedBody() : world->CreateRigidBody();
        PhysicsGeometry* geometry = body->AddGeometry();
        geometry->SetBoxSize(size.x, size.y, size.z);
        geometry->SetMaterialIndex(material);
        if (mass >= 0) {
            body->SetInertiaTensor(BoxInertiaTensor(size, mass));
            body->SetMass(mass);
        }
        body->SetPosition(position);
        return body;
    }

    void Run(float seconds)
    {
        // Rounding rather than truncating keeps 1 s at 150 steps even if the float quotient comes
        // out a hair under 150.
        const int steps = int(std::lround(seconds / kStep));
        for (int i = 0; i < steps; ++i)
            world->Advance(kStep);
    }

    std::unique_ptr<PhysicsSimulator> world;
};

TEST_F(OdeWorld, BoxFallsOntoTerrainAndRestsOnItsFace)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain(10, 0.25f));
    PhysicsBody* box = Box(Vec3(1, 2, 0.6f), 3, Vec3(0.3f, -0.2f, 3));
    Run(0.5f);
    EXPECT_LT(box->GetPosition().z, 2.0f) << "gravity pulls the box down";
    Run(2.5f);
    // The box's centre rests at the ground height of 0.25 plus half its 0.6 height.
    EXPECT_NEAR(box->GetPosition().z, 0.25f + 0.3f, 0.02f);
    EXPECT_NEAR(box->GetVelocity().z, 0, 0.05f);
}

TEST_F(OdeWorld, CylinderLiesAlongItsLocalYAxis)
{
    // Diameter 1, height 3: lying on its side it rests at its radius; were its
    // axis vertical it would stand at half its height.
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    PhysicsBody* body = world->CreateRigidBody();
    PhysicsGeometry* geometry = body->AddGeometry();
    geometry->SetCylinder(1, 3);
    body->SetInertiaTensor(CylinderInertiaTensor(1, 3, 2));
    body->SetMass(2);
    body->SetPosition(Vec3(0, 0, 1));
    Run(2);
    // The cylinder rests at its radius of 0.5, not at half its height of 1.5.
    EXPECT_NEAR(body->GetPosition().z, 0.5f, 0.03f);
    const Matrix4 transform = body->GetTransform();
    // Row 1 of the transform is the body's y axis. Its y component near ±1 means the axis still
    // lies along world y.
    EXPECT_NEAR(std::fabs(transform.m[1][1]), 1, 0.01f) << "the axis stays horizontal along y";
}

TEST_F(OdeWorld, BoxOnSlopeSticksOrSlidesByTheProductOfFrictions)
{
    // A 20 degree slope needs a friction coefficient above tan(20) = 0.364.
    const float angle = 20.0f * 3.14159265f / 180.0f;
    struct Case {
        float boxFriction, terrainFriction;
        bool slides;
    } cases[] = {
        {0.5f, 1.0f, false}, // 0.5: sticks
        {0.2f, 1.0f, true},  // 0.2: slides
        {1.0f, 0.3f, true},  // the terrain's side counts as much
        {0.0f, 1.0f, true},  // vehicles' frictionless material
    };
    for (const Case& c : cases) {
        MakeWorld();
        // The ground rises with x at tan(20°). The box is tilted to lie flat on it, and its centre
        // is raised 0.5/cos(angle) plus 0.01 over the slope at x = 0.
        SetTerrain(MakeGridTerrain(8, 4, 2.5f, Vec2(-10, -5), [angle](float x, float) { return x * std::tan(angle); }));
        world->SetMaterial(0, c.terrainFriction, 0);
        world->SetMaterial(1, c.boxFriction, 0);
        const float lift = 0.5f / std::cos(angle) + 0.01f;
        PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0, 0, lift), 1);
        box->SetRotation(Quaternion(0, std::sin(-angle / 2), 0, std::cos(-angle / 2)));
        // The first 0.3 s let the box land. Sliding is measured over the next second, downhill
        // toward -x.
        Run(0.3f);
        const float settled = box->GetPosition().x;
        Run(1);
        const float moved = box->GetPosition().x - settled;
        if (c.slides)
            EXPECT_LT(moved, -0.3f) << "friction " << c.boxFriction << " x " << c.terrainFriction;
        else
            EXPECT_NEAR(moved, 0, 0.02f) << "friction " << c.boxFriction << " x " << c.terrainFriction;
    }
}

TEST_F(OdeWorld, LineSensorReportsDepthNormalPointAndBody)
{
    struct Case {
        const char* name;
        Vec3 line;
        bool animatedBlock; // an animated 1-unit box on the ground under the sensor
        bool rigidBlock;    // a resting rigid box instead
        float depth;
        bool hitsSomething;
    } cases[] = {
        {"hit on flat ground", Vec3(0, 0, -3), false, false, 1.0f, true},
        {"miss: line too short", Vec3(0, 0, -1.5f), false, false, 0.0f, false},
        {"animated body on the way", Vec3(0, 0, -3), true, false, 2.0f, true},
        {"rigid body on the way", Vec3(0, 0, -3), false, true, 2.0f, true},
    };
    for (const Case& c : cases) {
        MakeWorld();
        SetTerrain(MakeFlatTerrain());
        // The sensor's own body surrounds the sensor's start: it must not see it.
        PhysicsBody* carrier = Box(Vec3(1, 1, 1), 0, Vec3(1, 2, 2));
        PhysicsSensor* sensor = carrier->AddSensor();
        sensor->SetLineSensor(Vec3(0, 0, 0), c.line);
        PhysicsBody* block = nullptr;
        if (c.animatedBlock)
            block = Box(Vec3(1, 1, 1), -1, Vec3(1, 2, 0.5f));
        if (c.rigidBlock)
            block = Box(Vec3(1, 1, 1), 0, Vec3(1, 2, 0.5f));
        world->Advance(kStep);
        EXPECT_NEAR(sensor->GetDetectDepth(), c.depth, 1e-3f) << c.name;
        if (!c.hitsSomething)
            continue;
        EXPECT_NEAR(sensor->GetDetectNormal().z, 1, 1e-3f) << c.name;
        EXPECT_NEAR(sensor->GetDetectContactPoint().x, 1, 1e-3f) << c.name;
        // Depth is the part of the line past the hit, so the hit lies 3 - depth down from the
        // start.
        EXPECT_NEAR(sensor->GetDetectContactPoint().z, 2 - (3 - c.depth), 1e-3f) << c.name;
        // An animated hit fills only the animated slot and a rigid hit only the rigid slot. A
        // ground hit leaves both null.
        EXPECT_EQ(sensor->GetDetectAnimatedBody(), c.animatedBlock ? block : nullptr) << c.name;
        EXPECT_EQ(sensor->GetDetectRigidBody(), c.rigidBlock ? block : nullptr) << c.name;
    }
}

// The ground is solid from above: a line whose start went under it meets it
// from beneath and lies in it whole, pressed up, never pulled down.
TEST_F(OdeWorld, ALineStartingBeneathTheGroundLiesInItWhole)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    PhysicsBody* carrier = Box(Vec3(0.2f, 0.2f, 0.2f), 0, Vec3(1, 2, -0.5f));
    PhysicsSensor* sensor = carrier->AddSensor();
    // The line starts 0.5 under the ground and points up and along y for length 2. All of it
    // counts as depth, and the contact stays at the start point.
    sensor->SetLineSensor(Vec3(), Vec3(0, 0.6f, 0.8f) * 2.0f);
    world->Advance(kStep);
    EXPECT_NEAR(sensor->GetDetectDepth(), 2, 1e-3f);
    EXPECT_NEAR(sensor->GetDetectNormal().z, 1, 1e-3f) << "the ground's own up";
    EXPECT_NEAR(sensor->GetDetectContactPoint().z, -0.5f, 1e-3f) << "at the line's start";
    EXPECT_NEAR(sensor->GetDetectContactPoint().y, 2, 1e-3f);
}

TEST_F(OdeWorld, LineSensorFollowsItsBodysRotation)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    PhysicsBody* carrier = Box(Vec3(0.2f, 0.2f, 0.2f), 0, Vec3(0, 0, 2));
    // Pointing along local +y; the body turned -90 degrees about x makes it point down.
    carrier->SetRotation(Quaternion(-std::sin(0.785398f), 0, 0, std::cos(0.785398f)));
    PhysicsSensor* sensor = carrier->AddSensor();
    sensor->SetLineSensor(Vec3(0, 0.5f, 0), Vec3(0, 1, 0));
    world->Advance(kStep);
    // It starts at z = 1.5: a line of 1 misses the ground...
    EXPECT_EQ(sensor->GetDetectDepth(), 0);
    // ...and a line of 2 reaches it half a unit deep.
    sensor->SetLineSensor(Vec3(0, 0.5f, 0), Vec3(0, 2, 0));
    world->Advance(kStep);
    EXPECT_NEAR(sensor->GetDetectDepth(), 0.5f, 1e-3f);
}

TEST_F(OdeWorld, InactiveBodyNeitherFallsCollidesNorIsSensed)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    // The parked 2×2 slab covers both the falling box and the sensor's line, yet must stop
    // neither. The line runs from z = 3 to z = -1 and so reaches 1 into the ground.
    PhysicsBody* parked = Box(Vec3(2, 2, 0.2f), 1, Vec3(0, 0, 1));
    parked->Active(false);
    PhysicsBody* falling = Box(Vec3(0.5f, 0.5f, 0.5f), 1, Vec3(0, 0, 2));
    PhysicsBody* carrier = Box(Vec3(0.2f, 0.2f, 0.2f), 0, Vec3(0.8f, 0.8f, 3));
    PhysicsSensor* sensor = carrier->AddSensor();
    sensor->SetLineSensor(Vec3(), Vec3(0, 0, -4));
    Run(2);
    EXPECT_FALSE(parked->IsActive());
    EXPECT_NEAR(parked->GetPosition().z, 1, 1e-6f);
    EXPECT_NEAR(falling->GetPosition().z, 0.25f, 0.02f) << "fell through the parked body onto the ground";
    EXPECT_NEAR(sensor->GetDetectDepth(), 1, 1e-3f) << "the sensor sees the ground, not the parked body";
    // Reactivated, the slab falls again under gravity.
    parked->Active(true);
    Run(0.2f);
    EXPECT_LT(parked->GetPosition().z, 1);
}

class CountingController : public IPhysicsControllerCallback {
public:
    // The upward 9.8·mass cancels gravity, and the extra 4 along x gives a mass of 2 an
    // acceleration of 2, so 2 units a second after 1 s.
    void OnControllerStep(PhysicsController* controller, float timeStep) override
    {
        ++calls;
        EXPECT_FLOAT_EQ(timeStep, kStep);
        const float mass = controller->GetBody()->GetMass();
        controller->SetControllerForce(Vec3(4, 0, 9.8f * mass));
    }
    int calls = 0;
};

TEST_F(OdeWorld, ControllerForceActsEveryStep)
{
    MakeWorld();
    PhysicsBody* body = Box(Vec3(1, 1, 1), 2, Vec3(0, 0, 5));
    CountingController controller;
    PhysicsController* handle = body->AddController(&controller, 1);
    EXPECT_EQ(handle->GetBody(), body);
    Run(1);
    // The controller is called once per Advance, so 150 times in 1 s.
    EXPECT_EQ(controller.calls, 150);
    EXPECT_NEAR(body->GetVelocity().x, 4.0f / 2.0f * 1.0f, 0.01f);
    EXPECT_NEAR(body->GetPosition().z, 5, 0.01f) << "the upward force cancels gravity";
}

TEST_F(OdeWorld, ImpulseAtOffCentrePointSpinsTheBody)
{
    MakeWorld(Vec3());
    // Mass 1, unit cube: inertia 1/6 about every axis.
    PhysicsBody* body = Box(Vec3(1, 1, 1), 1, Vec3(3, 0, 0));
    // The arguments are a world point and then an impulse. The point is 1 unit along x from the
    // centre at (3,0,0). The impulse (0,1,0) gives v.y = 1 and angular momentum (1,0,0)×(0,1,0) =
    // (0,0,1), so ω = 1 ÷ 1/6 = 6.
    body->ApplyImpulse(Vec3(4, 0, 0), Vec3(0, 1, 0));
    EXPECT_NEAR(body->GetVelocity().y, 1, 1e-5f);
    EXPECT_NEAR(body->GetAngularVelocity().z, 6, 1e-4f);
    EXPECT_NEAR(body->GetAngularMomentum().z, 1, 1e-5f);
    Run(0.5f);
    // With gravity off, 1 unit a second for 0.5 s moves y by 0.5.
    EXPECT_NEAR(body->GetPosition().y, 0.5f, 1e-3f);
    // A quarter turn a second at 6 rad/s... the body has turned by 3 rad.
    const Matrix4 transform = body->GetTransform();
    // The angle of the body's x axis, row 0, after 6 rad/s for 0.5 s.
    EXPECT_NEAR(std::atan2(transform.m[0][1], transform.m[0][0]), 3.0f, 0.01f);
}

TEST_F(OdeWorld, AngularMomentumUsesTheInertiaOfTheTurnedBody)
{
    MakeWorld(Vec3());
    // Long along x: small inertia about x (0.5 * (1 + 1)/12), large about y and z.
    PhysicsBody* body = Box(Vec3(4, 1, 1), 6, Vec3());
    // Turned 90 degrees about z: its long axis lies along world y.
    body->SetRotation(Quaternion(0, 0, std::sin(0.785398f), std::cos(0.785398f)));
    // After the turn, world y is the long axis with inertia 1 and world x a cross axis with
    // inertia 8.5. This is only true if the inertia is turned with the body.
    body->SetAngularMomentum(Vec3(0, 1, 0));
    EXPECT_NEAR(body->GetAngularVelocity().y, 1.0f, 1e-4f) << "about its long axis: inertia 6 * 2 / 12 = 1";
    body->SetAngularMomentum(Vec3(1, 0, 0));
    EXPECT_NEAR(body->GetAngularVelocity().x, 1.0f / 8.5f, 1e-4f) << "across it: 6 * 17 / 12 = 8.5";
    EXPECT_NEAR(body->GetAngularMomentum().x, 1, 1e-4f);
}

TEST_F(OdeWorld, TransformRowsAreTheBodyAxesThenThePosition)
{
    MakeWorld(Vec3());
    PhysicsBody* body = Box(Vec3(1, 1, 1), 1, Vec3(1, 2, 3));
    body->SetRotation(Quaternion(0, 0, std::sin(0.785398f), std::cos(0.785398f))); // 90 degrees about z
    const Matrix4 m = body->GetTransform();
    // A quarter turn about z takes body x to world +y and body y to world -x. The position sits in
    // row 3.
    const float expected[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_NEAR(m.m[row][column], expected[row][column], 1e-5f) << row << "," << column;
    const Quaternion q = body->GetRotation();
    EXPECT_NEAR(q.z, std::sin(0.785398f), 1e-5f);
    EXPECT_NEAR(q.w, std::cos(0.785398f), 1e-5f);
}

TEST_F(OdeWorld, AnimatedBodyPushesRigidBodiesAndIsNotPushed)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0, 0, 0.5f));
    // The wall has a negative mass, so it is animated. It starts at x = -2, 1.5 from the box's
    // centre, with its faces at x = -2.25 and -1.75.
    PhysicsBody* wall = Box(Vec3(0.5f, 3, 2), -1, Vec3(-2, 0, 1));
    EXPECT_EQ(wall->GetType(), PhysicsBodyType::Animated);
    Run(0.2f);
    // The wall sweeps along +x, 1 unit per second, for 2 seconds.
    for (int i = 0; i < 300; ++i) {
        // Each step moves the wall 1/150, so after 300 steps it reaches x = 0. The wall's face at
        // 0.25 plus the box's half width puts the box near 0.75.
        wall->SetPosition(Vec3(-2 + (i + 1) / 150.0f, 0, 1));
        world->Advance(kStep);
    }
    EXPECT_NEAR(wall->GetPosition().x, 0, 1e-5f);
    EXPECT_NEAR(box->GetPosition().x, 0.75f, 0.1f) << "the box travels ahead of the wall";
    // The wall is moved only by SetPosition, so its velocity comes from how far it moved each
    // step.
    EXPECT_NEAR(wall->GetVelocity().x, 1, 1e-3f) << "the wall's motion is its velocity";
    EXPECT_NEAR(wall->GetPosition().z, 1, 1e-6f) << "gravity leaves animated bodies alone";
}

TEST_F(OdeWorld, MasslessRigidBodyStaysWhereItIsPut)
{
    MakeWorld();
    // A zero-mass rigid body neither falls nor responds to an impulse.
    PhysicsBody* body = Box(Vec3(1, 1, 1), 0, Vec3(0, 0, 4));
    Run(1);
    EXPECT_EQ(body->GetPosition().z, 4);
    body->ApplyImpulse(Vec3(0, 0, 4), Vec3(1, 0, 0));
    EXPECT_EQ(body->GetVelocity().x, 0);
}

TEST_F(OdeWorld, PositionsOutsideTheWorldAreRefusedWithOneReportAndTheWorldSteps)
{
    // Far-off coordinates overflow the collision space's cells and abort the
    // world on its next step; they must never reach it.
    const float inf = std::numeric_limits<float>::infinity();
    // Each position is past the 100000 bound (2e5 among them) or is not finite.
    const Vec3 refused[] = {Vec3(0, 0, 1e10f), Vec3(1e12f, 0, 0), Vec3(0, -2e5f, 0), Vec3(inf, 0, 0),
                            Vec3(0, std::nanf(""), 0)};
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    LogCapture log;
    for (const Vec3& position : refused) {
        SCOPED_TRACE(testing::Message() << position.x << " " << position.y << " " << position.z);
        log.Clear();
        // The box is first placed at (3,4,5). A refused SetPosition must leave it there.
        PhysicsBody* body = Box(Vec3(1, 1, 1), 2, Vec3(3, 4, 5));
        body->SetPosition(position);
        body->SetPosition(position); // a body placed every frame reports once
        EXPECT_EQ(body->GetPosition().x, 3);
        EXPECT_EQ(body->GetPosition().z, 5);
        ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains("Physics: a body placed at")) << log.Text();
        EXPECT_TRUE(log.Contains("world bound of 100000")) << log.Text();
    }
    log.Clear();
    // A position one inside kPhysicsWorldBound is accepted, and stepping with it logs nothing.
    PhysicsBody* edge = Box(Vec3(1, 1, 1), 2, Vec3(kPhysicsWorldBound - 1, 0, 5));
    EXPECT_EQ(edge->GetPosition().x, kPhysicsWorldBound - 1) << "the bound itself is inside";
    Run(0.1f);
    EXPECT_TRUE(log.Reports().empty()) << log.Text();
}

// A terrain vertex of no finite place, or beyond the world bound, would abort
// the world: the mesh is refused with one report and the world steps on
// without terrain, so a box falls through where the ground would be.
TEST_F(OdeWorld, TerrainMeshesWithAVertexOutsideTheWorldAreRefusedWithOneReport)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        Vec4 vertex;
        const char* report;
    } cases[] = {
        {Vec4(inf, 0, 0, 0), "a terrain mesh with a vertex at (inf, 0, 0) is refused"},
        {Vec4(0, std::nanf(""), 0, 0), "a terrain mesh with a vertex at (0, nan, 0) is refused"},
        {Vec4(0, 0, -1e10f, 0), "a terrain mesh with a vertex at (0, 0, -1e+10) is refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.report);
        MakeWorld();
        GridTerrain terrain = MakeFlatTerrain();
        // Only vertex 7 is spoiled, and that alone refuses the whole mesh.
        terrain.vertices[7] = c.vertex;
        LogCapture log;
        SetTerrain(terrain);
        ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains(c.report)) << log.Text();
        EXPECT_TRUE(log.Contains("world bound of 100000")) << log.Text();
        PhysicsBody* box = Box(Vec3(1, 1, 1), 2, Vec3(0, 0, 3));
        Run(1.0f);
        // The mesh was refused, so the box falls past where the ground would be.
        EXPECT_LT(box->GetPosition().z, -1.0f);
    }
}

// A shape of no finite size, or placed far off its body, would abort the
// world (at once, or on its next step). It is refused with one report and
// the body keeps its other shapes: here it rests on its good unit box.
TEST_F(OdeWorld, ShapesOfNoFiniteSizeOrFarOffTheirBodyAreRefusedWithOneReport)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        bool cylinder;
        Vec3 size;   // box extents, or diameter and height
        Vec3 offset; // in the body's frame
        const char* report;
    } cases[] = {
        {"a NaN box", false, Vec3(nan, 1, 1), Vec3(), "a box shape of size (nan, 1, 1) is refused"},
        {"a box larger than the world", false, Vec3(1, 1e10f, 1), Vec3(), "a box shape of size (1, 1e+10, 1)"},
        {"a NaN cylinder", true, Vec3(1, nan, 0), Vec3(), "a cylinder shape of diameter and height 1 and nan"},
        {"a far box", false, Vec3(1, 1, 1), Vec3(0, 0, 1e10f), "a shape placed on its body at (0, 0, 1e+10)"},
        {"a far cylinder", true, Vec3(1, 1, 0), Vec3(-1e10f, 0, 0), "a shape placed on its body at (-1e+10, 0, 0)"},
        {"a box placed at NaN", false, Vec3(1, 1, 1), Vec3(nan, 0, 0), "a shape placed on its body at (nan, 0, 0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeWorld();
        SetTerrain(MakeFlatTerrain());
        LogCapture log;
        PhysicsBody* body = world->CreateRigidBody();
        PhysicsGeometry* bad = body->AddGeometry();
        // The bad shape is then placed twice, so a report for each attempt would show up as two.
        c.cylinder ? bad->SetCylinder(c.size.x, c.size.y) : bad->SetBoxSize(c.size.x, c.size.y, c.size.z);
        bad->SetTransform(c.offset, Quaternion());
        bad->SetTransform(c.offset, Quaternion());
        // A good unit box on the same body keeps it solid enough to rest on the ground.
        body->AddGeometry()->SetBoxSize(1, 1, 1);
        body->SetInertiaTensor(BoxInertiaTensor(Vec3(1, 1, 1), 2));
        body->SetMass(2);
        body->SetPosition(Vec3(0, 0, 2));
        // A refused shape is left with no type.
        EXPECT_EQ(bad->GetType(), PhysicsGeometryType::None);
        Run(2);
        EXPECT_NEAR(body->GetPosition().z, 0.5f, 0.02f);
        ASSERT_EQ(log.Reports().size(), 1u) << log.Text();
        EXPECT_TRUE(log.Contains(std::string("Physics: ") + c.report)) << log.Text();
    }
}

// Collision table: two boxes dropped on a fixed block, their identifiers set
// per case. Pairs not in the table collide.
TEST_F(OdeWorld, CollisionTableDecidesContactAndCallback)
{
    struct Case {
        const char* name;
        bool setEntry;
        PhysicsResponse response;
        bool resting;
        bool reported;
    } cases[] = {
        {"missing pair collides", false, PHYSICS_RESPONSE_IGNORE, true, false},
        {"ignore passes through", true, PHYSICS_RESPONSE_IGNORE, false, false},
        {"impulse collides quietly", true, PHYSICS_RESPONSE_IMPULSE, true, false},
        {"impulse and callback", true, PHYSICS_RESPONSE_IMPULSE_CALLBACK, true, true},
    };
    for (const Case& c : cases) {
        MakeWorld();
        // There is no terrain here. The fixed block is the only thing to land on, and a box that
        // passes through it falls past -2.
        world->SetMaterial(4, 0.5f, 0);
        world->SetMaterial(7, 0.5f, 0);
        // IDs 2 and 5 are the box and the block. The pair is only in the table when setEntry is
        // true.
        if (c.setEntry)
            world->SetCollisionResponse(2, 5, c.response);
        std::vector<PhysicsCollisionInfo> reports;
        world->SetCollisionCallback([&](const PhysicsCollisionInfo& info) { reports.push_back(info); });
        // The block is 1 thick at z = 0, so its top is at 0.5 and a resting unit box sits at 1.0.
        PhysicsBody* block = Box(Vec3(4, 4, 1), 0, Vec3(0, 0, 0), 4);
        block->SetCollisionID(5);
        PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0, 0, 2), 7);
        box->SetCollisionID(2);
        Run(1.5f);
        if (c.resting)
            EXPECT_NEAR(box->GetPosition().z, 1.0f, 0.02f) << c.name;
        else
            EXPECT_LT(box->GetPosition().z, -2.0f) << c.name;
        EXPECT_EQ(!reports.empty(), c.reported) << c.name;
        for (const PhysicsCollisionInfo& info : reports) {
            // Either body may come first in a report, so each check picks its side from bodyA.
            const bool boxIsA = info.bodyA == box;
            EXPECT_EQ(boxIsA ? info.bodyB : info.bodyA, block) << c.name;
            EXPECT_EQ(boxIsA ? info.materialIdA : info.materialIdB, 7) << c.name;
            EXPECT_EQ(boxIsA ? info.materialIdB : info.materialIdA, 4) << c.name;
            // The normal points from B into A.
            EXPECT_NEAR(info.collisionNormal.z, boxIsA ? 1 : -1, 1e-3f) << c.name;
        }
    }
}

TEST_F(OdeWorld, TerrainContactIsReportedAsBodyBWithAnUpwardNormal)
{
    MakeWorld();
    GridTerrain terrain = MakeFlatTerrain();
    for (auto& triangle : terrain.triangles)
        triangle.materialId = 6;
    SetTerrain(terrain);
    world->SetMaterial(6, 1, 0);
    // The box keeps its unset collision ID. This entry pairs ID 0 with the terrain, asking for
    // callbacks.
    world->SetCollisionResponse(0, kTerrainCollisionId, PHYSICS_RESPONSE_IMPULSE_CALLBACK);
    std::vector<PhysicsCollisionInfo> reports;
    world->SetCollisionCallback([&](const PhysicsCollisionInfo& info) { reports.push_back(info); });
    // The box has material 2 and falls 1 before touching the ground.
    PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0, 0, 1.5f), 2);
    Run(1);
    ASSERT_FALSE(reports.empty());
    const PhysicsCollisionInfo& last = reports.back();
    EXPECT_EQ(last.bodyA, box);
    EXPECT_EQ(last.bodyB, nullptr);
    EXPECT_EQ(last.typeA, PhysicsBodyType::Rigid);
    EXPECT_EQ(last.typeB, PhysicsBodyType::Terrain);
    EXPECT_EQ(last.materialIdA, 2);
    EXPECT_EQ(last.materialIdB, 6);
    EXPECT_NEAR(last.collisionNormal.z, 1, 1e-3f);
    // The contact is at ground level, z = 0.
    EXPECT_NEAR(last.worldContactPointA.z, 0, 0.02f);
    // The first report catches the box still falling.
    EXPECT_LT(reports.front().relativeVelocity.z, -1);
}

TEST_F(OdeWorld, TerrainCollidesOnlyThroughTheQueriedTriangles)
{
    for (bool answerTriangles : {true, false}) {
        MakeWorld();
        const GridTerrain terrain = MakeFlatTerrain();
        SetTerrain(terrain);
        std::vector<std::int32_t> all;
        for (std::size_t i = 0; i < terrain.triangles.size(); ++i)
            all.push_back(std::int32_t(i));
        PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0.5f, 0.5f, 1));
        int queries = 0;
        // The callback gets the body's bounds, which span x from 0 to 1 for a unit box centred at
        // 0.5. It answers through its last two parameters. A count of 0 offers no triangles even
        // though the pointer is set.
        world->SetTerrainQueryCallback([&](const Vec3& minimum, const Vec3& maximum, PhysicsBody* body,
                                           const std::int32_t*& candidates, std::int32_t& count) {
            ++queries;
            EXPECT_EQ(body, box);
            EXPECT_LE(minimum.x, 0.01f);
            EXPECT_GE(maximum.x, 0.99f);
            candidates = all.data();
            count = answerTriangles ? std::int32_t(all.size()) : 0;
        });
        Run(1);
        // With a single body, the callback runs once per step: 150 in 1 s.
        EXPECT_EQ(queries, 150);
        if (answerTriangles)
            EXPECT_NEAR(box->GetPosition().z, 0.5f, 0.02f);
        else
            EXPECT_LT(box->GetPosition().z, -1) << "no triangles offered: nothing to land on";
    }
}

TEST_F(OdeWorld, FreedBodiesLeaveTheWorld)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    // The box is freed with a sensor and a controller attached. No later step may call the
    // controller.
    PhysicsBody* block = Box(Vec3(4, 4, 1), 0, Vec3(0, 0, 1));
    PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0, 0, 3));
    box->AddSensor()->SetLineSensor(Vec3(), Vec3(0, 0, -1));
    CountingController controller;
    box->AddController(&controller, 0);
    world->FreeRigidBody(block);
    world->FreeRigidBody(box);
    PhysicsBody* animated = Box(Vec3(1, 1, 1), -1, Vec3());
    world->FreeAnimatedBody(animated);
    Run(0.1f);
    EXPECT_EQ(controller.calls, 0);
}

} // namespace

namespace {

TEST_F(OdeWorld, RigidParticlesPassThroughEachOtherButNotThroughBodies)
{
    MakeWorld();
    SetTerrain(MakeFlatTerrain());
    // The particles get a mass but no inertia tensor.
    auto particle = [this](const Vec3& position) {
        PhysicsBody* body = world->CreateRigidParticle();
        body->AddGeometry()->SetBoxSize(1, 1, 1);
        body->SetMass(1);
        body->SetPosition(position);
        return body;
    };
    PhysicsBody* lower = particle(Vec3(0, 0, 1));
    PhysicsBody* upper = particle(Vec3(0, 0, 3));
    PhysicsBody* block = Box(Vec3(2, 2, 1), 0, Vec3(5, 0, 0.5f));
    PhysicsBody* onBlock = particle(Vec3(5, 0, 3));
    EXPECT_TRUE(lower->IsParticle());
    EXPECT_FALSE(block->IsParticle());
    // The upper particle falls through the lower one to the ground. The particle on the block
    // stops on its top at 1, centred at 1.5.
    Run(2);
    EXPECT_NEAR(lower->GetPosition().z, 0.5f, 0.02f);
    EXPECT_NEAR(upper->GetPosition().z, 0.5f, 0.02f) << "fell through the other particle";
    EXPECT_NEAR(onBlock->GetPosition().z, 1.5f, 0.02f) << "rests on the rigid block";
}

} // namespace

namespace {

TEST_F(OdeWorld, BounceIsTheProductOfBothRestitutions)
{
    // With no bounce at all, what remains is the ground pushing the sunk box
    // back out, at most 0.5 units a second.
    struct Case {
        float box, terrain, expectedRatio, tolerance;
    } cases[] = {{0.5f, 1.0f, 0.5f, 0.06f}, {0.8f, 0.5f, 0.4f, 0.06f}, {1.0f, 0.0f, 0.0f, 0.5f / 6.0f}};
    for (const Case& c : cases) {
        MakeWorld();
        SetTerrain(MakeFlatTerrain());
        world->SetMaterial(0, 1, c.terrain);
        world->SetMaterial(1, 1, c.box);
        PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(0, 0, 2.5f), 1);
        float impact = 0, rebound = 0;
        for (int i = 0; i < 150; ++i) {
            const float before = box->GetVelocity().z;
            world->Advance(kStep);
            const float after = box->GetVelocity().z;
            // The impact is the first step where a downward speed over 1 turns up by more than 1.
            // The speeds before and after that step are kept.
            if (impact == 0 && before < -1 && after > before + 1)
                impact = -before, rebound = after;
        }
        // A fall of 2 units hits at about √(2·9.8·2) ≈ 6.3. Anything under 5 means no impact was
        // caught.
        ASSERT_GT(impact, 5) << c.box << " x " << c.terrain;
        EXPECT_NEAR(rebound / impact, c.expectedRatio, c.tolerance) << c.box << " x " << c.terrain;
    }
}

TEST_F(OdeWorld, ForceActsForOneStepAndDampingEveryStep)
{
    MakeWorld(Vec3());
    PhysicsBody* pushed = Box(Vec3(1, 1, 1), 2, Vec3());
    // Force and torque act for one step only. v = 300/2 · 1/150 = 1, and ω = 1 ÷ (2/6) · 1/150 =
    // 0.02.
    pushed->SetForce(Vec3(300, 0, 0));
    pushed->SetTorque(Vec3(0, 0, 1));
    Run(1);
    EXPECT_NEAR(pushed->GetVelocity().x, 300.0f / 2 * kStep, 1e-4f) << "one step's worth, then gone";
    EXPECT_NEAR(pushed->GetAngularVelocity().z, 1.0f / (2.0f / 6) * kStep, 1e-4f);

    PhysicsBody* damped = Box(Vec3(1, 1, 1), 1, Vec3(10, 0, 0));
    damped->SetLinearDamping(0.002f);
    damped->SetAngularDamping(0.0025f);
    damped->SetVelocity(Vec3(0.01f, 0, 0)); // slow: no threshold spares it
    // Angular momentum 1/6 against an inertia of 1/6 starts the spin at 1 rad/s.
    damped->SetAngularMomentum(Vec3(0, 0, 1.0f / 6));
    Run(1);
    // Damping scales the speed by (1 - d) each step, so by that factor to the 150th power after 1
    // s.
    EXPECT_NEAR(damped->GetVelocity().x, 0.01f * std::pow(1 - 0.002f, 150.0f), 2e-5f);
    EXPECT_NEAR(damped->GetAngularVelocity().z, std::pow(1 - 0.0025f, 150.0f), 2e-3f);
}

} // namespace

namespace {

TEST_F(OdeWorld, TurningAnimatedPlatformCarriesWhatRestsOnIt)
{
    MakeWorld();
    world->SetMaterial(0, 1, 0);
    // The platform's top is at 0.5, so the box, 2 units from the axis, rests centred at 1.
    PhysicsBody* platform = Box(Vec3(8, 8, 0.5f), -1, Vec3(0, 0, 0.25f));
    PhysicsBody* box = Box(Vec3(1, 1, 1), 1, Vec3(2, 0, 1.0f));
    Run(0.5f);
    // Half a radian a second about z, for two seconds.
    for (int i = 1; i <= 300; ++i) {
        // i is the step count, so the angle is 0.5·i/150: one radian after 300 steps.
        const float half = 0.25f * i / 150.0f;
        platform->SetRotation(Quaternion(0, 0, std::sin(half), std::cos(half)));
        world->Advance(kStep);
    }
    EXPECT_NEAR(platform->GetAngularVelocity().z, 0.5f, 1e-3f);
    const Vec3 p = box->GetPosition();
    // Friction of 1 carries the box round with the platform, one radian at an unchanged radius of
    // 2.
    EXPECT_NEAR(std::atan2(p.y, p.x), 1.0f, 0.1f) << "carried a radian round";
    EXPECT_NEAR(std::hypot(p.x, p.y), 2.0f, 0.1f);
}

} // namespace
