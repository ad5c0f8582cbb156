// The physics task over the recording backend: how the world is built, how
// objects become bodies, the fixed step, the copy back and the graveyard.
#include "PhysicsFixture.h"

#include "Physics/PCar.h"

#include <cmath>

using namespace Platform;

namespace {

TEST_F(PhysicsFixture, TaskIsALevelTaskAndASingleton)
{
    // Constructing the task makes it the instance, and the graveyard starts at -1000.
    EXPECT_EQ(CPPhysics::GetInstance(), physics.Get());
    EXPECT_EQ(physics->GetType(), TASK_TYPE_LEVEL);
    EXPECT_EQ(physics->GetPriority(), kDefaultTaskPriority);
    EXPECT_EQ(physics->GetClassName(), "CPPhysics");
    EXPECT_EQ(physics->GetGraveyardHeight(), -1000.0f);
}

TEST_F(PhysicsFixture, WorldIsBuiltWithGravityMaterialsAndCollisionTable)
{
    // World() builds the simulator with gravity -9.8 along z, room for 500 rigid bodies and 100
    // sensors, and six materials set in order 0 to 5. It also sets seven pair responses, recorded
    // in the order they were set.
    RecordingPhysicsSimulator& world = World();
    EXPECT_EQ(world.gravity.z, -9.8f);
    EXPECT_EQ(world.sizeInfo.rigidBodiesCount, 500);
    EXPECT_EQ(world.sizeInfo.sensorsCount, 100);
    EXPECT_EQ(world.sizeInfo.terrainNodesGrowByCount, -1);
    const std::vector<std::int32_t> order = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(world.materialOrder, order);
    const float materials[6][2] = {{1, 1}, {0, 0}, {0.5f, 0.5f}, {0, 0}, {0.5f, 0.5f}, {1, 0.5f}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(world.materials[i].first, materials[i][0]) << i;
        EXPECT_EQ(world.materials[i].second, materials[i][1]) << i;
    }
    const std::int32_t table[7][3] = {{0, -1, 3}, {0, 0, 3}, {0, 1, 3}, {1, -1, 1}, {1, 2, 0}, {0, 2, 1}, {0, 3, 0}};
    ASSERT_EQ(world.responseLog.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(world.responseLog[i].a, table[i][0]) << i;
        EXPECT_EQ(world.responseLog[i].b, table[i][1]) << i;
        EXPECT_EQ(world.responseLog[i].response, table[i][2]) << i;
    }
    // Both the collision callback and the terrain query are installed along with the world.
    EXPECT_TRUE(world.collisionCallback);
    EXPECT_TRUE(world.terrainQuery);
}

TEST_F(PhysicsFixture, CreatingTheWorldAgainReplacesIt)
{
    World();
    CPGameObject* object = MakeObject("crate", 5);
    physics->AddObject(object, true, MATERIAL_LEVEL_OBJECT);
    ASSERT_NE(Data(object)->m_rigidBody, nullptr);
    // A second CreateSimulator replaces the world. Every body handle in the data is cleared, so
    // nothing points into the discarded world, and the new recorder starts with no bodies.
    physics->CreateSimulator();
    EXPECT_EQ(Data(object)->m_rigidBody, nullptr) << "the old world's body is gone with it";
    EXPECT_TRUE(recorder.Last()->Bodies().empty());
}

TEST_F(PhysicsFixture, ObjectsBecomeBodiesOfTheirKindMaterialAndMass)
{
    World();
    CPGameObject* crate = MakeObject("crate", 12, Vec3(1, 2, 3));
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    RecordingBody* rigid = Rigid(crate);
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(rigid->type, PhysicsBodyType::Rigid);
    EXPECT_FALSE(rigid->particle);
    // Rigid bodies take collision id 0, the object as user data, and fixed linear and angular
    // damping.
    EXPECT_EQ(rigid->collisionId, 0);
    EXPECT_EQ(rigid->userData, crate);
    EXPECT_EQ(rigid->mass, 12);
    EXPECT_EQ(rigid->geometries[0]->material, MATERIAL_LEVEL_OBJECT);
    EXPECT_EQ(rigid->linearDamping, 0.002f);
    EXPECT_EQ(rigid->angularDamping, 0.0025f);
    EXPECT_EQ(rigid->position.z, 3);
    // Creating the body also marks the data active.
    EXPECT_TRUE(Data(crate)->m_active);

    CPGameObject* debris = MakeObject("debris", 1);
    // m_rigidParticle, set before CreateBody, makes the rigid body a particle.
    Data(debris)->m_rigidParticle = true;
    Data(debris)->CreateBody(MATERIAL_WRECK);
    EXPECT_TRUE(Rigid(debris)->particle);

    // A negative mass gives an animated body instead: no rigid handle, kAnimatedCollisionId, the
    // animated material whatever material was asked for, and no mass set.
    CPGameObject* tunnel = MakeObject("tunnel", -1, Vec3(4, 5, 6));
    Data(tunnel)->CreateBody(MATERIAL_LEVEL_OBJECT);
    RecordingBody* animated = Animated(tunnel);
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(Data(tunnel)->m_rigidBody, nullptr);
    EXPECT_EQ(animated->type, PhysicsBodyType::Animated);
    EXPECT_EQ(animated->collisionId, kAnimatedCollisionId);
    EXPECT_EQ(animated->geometries[0]->material, MATERIAL_ANIMATED) << "animated bodies always take material 3";
    EXPECT_EQ(animated->userData, tunnel);
    EXPECT_EQ(animated->position.x, 4);
    EXPECT_FALSE(animated->massSet);
}

TEST_F(PhysicsFixture, GeometryRecordsReachTheWorldSwizzledAndConjugated)
{
    World();
    auto* object = new CPGameObject("parts");
    objects.push_back(CPRefPtr<CPGameObject>(object));
    CPRefPtr<CPPhysicData> data(new CPPhysicData(object));
    object->SetPhysicData(data);
    const Quaternion turn(0, 0, 0.6f, 0.8f);
    // The box (1, 2, 3) reaches the world as (1, 3, 2), with y and z exchanged. Its rotation (0,
    // 0, 0.6, 0.8) arrives conjugated as (0, 0, -0.6, 0.8).
    data->AddBoxGeometry(Vec3(0.5f, 0, 0), turn, 1, 2, 3, 1);
    // The cylinder's rotation (0, 0, 0, 2) has length 2, so it arrives as the identity with w = 1.
    data->AddCylinderGeometry(Vec3(0, 1, 0), Quaternion(0, 0, 0, 2), 0.7f, 0.3f, 1);
    data->m_geometries.push_back(GeometryRecord());
    // A record of unknown type 7 still yields a geometry, of type None and without a transform, so
    // records and body geometries stay aligned by index.
    data->m_geometries.back().type = 7;
    data->SetMassBox(1, 1, 1, 3);
    data->CreateBody(MATERIAL_WINDOW_OBJECT);
    RecordingBody* body = Rigid(object);
    ASSERT_EQ(body->geometries.size(), 3u);
    const RecordingGeometry& box = *body->geometries[0];
    EXPECT_EQ(box.type, PhysicsGeometryType::Box);
    EXPECT_EQ(box.boxSize.x, 1);
    EXPECT_EQ(box.boxSize.y, 3);
    EXPECT_EQ(box.boxSize.z, 2);
    EXPECT_EQ(box.position.x, 0.5f);
    EXPECT_EQ(box.rotation.z, -0.6f);
    EXPECT_EQ(box.rotation.w, 0.8f);
    const RecordingGeometry& cylinder = *body->geometries[1];
    EXPECT_EQ(cylinder.type, PhysicsGeometryType::Cylinder);
    EXPECT_EQ(cylinder.diameter, 0.7f);
    EXPECT_EQ(cylinder.height, 0.3f);
    EXPECT_EQ(cylinder.rotation.w, 1) << "normalised";
    EXPECT_EQ(body->geometries[2]->type, PhysicsGeometryType::None);
    EXPECT_FALSE(body->geometries[2]->transformSet);
    EXPECT_EQ(data->m_geometries[0].geometry, body->geometries[0].get());
}

TEST_F(PhysicsFixture, AddingAnObjectTwiceKeepsOneBody)
{
    World();
    CPGameObject* crate = MakeObject("crate", 2);
    // Repeated AddObject calls and a later CreateBody still leave one body. An object without
    // physic data adds none.
    physics->AddObject(crate, true, MATERIAL_LEVEL_OBJECT);
    physics->AddObject(crate, true, MATERIAL_LEVEL_OBJECT);
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    EXPECT_EQ(recorder.Last()->Bodies().size(), 1u);
    CPRefPtr<CPGameObject> bare(new CPGameObject("no physics"));
    physics->AddObject(bare, true, 0);
    EXPECT_EQ(recorder.Last()->Bodies().size(), 1u);
}

// Frame delta -> number of 1/150 s steps at 1.5 times the frame clock, with
// the remainder carried to the next frame.
TEST_F(PhysicsFixture, FixedStepsFollowTheFrameClockAndCarryTheRemainder)
{
    // Each delta is scaled by 1.5, added to the carry and cut into steps of 1/150 s (0.0066667).
    // 0.01 gives 0.015: two steps, 0.0016667 left. 0.004 gives 0.006: no step, all of it carried;
    // a second 0.004 makes 0.012: one step, 0.0053333 left. 1/60 gives 0.025: three steps, 0.005
    // left. 0.1 gives 0.15: 22 steps, 0.0033333 left. A negative delta steps and carries nothing,
    // and 2.0 gives exactly 450 steps.
    struct Case {
        std::vector<float> deltas;
        std::size_t steps;
        float carried;
    } cases[] = {
        {{0.0f}, 0, 0.0f},        {{0.01f}, 2, 0.0016667f}, {{0.004f}, 0, 0.006f}, {{0.004f, 0.004f}, 1, 0.0053333f},
        {{1.0f / 60}, 3, 0.005f}, {{0.1f}, 22, 0.0033333f}, {{-0.02f}, 0, 0.0f},   {{2.0f}, 450, 0.0f},
    };
    for (const Case& c : cases) {
        // The task and world are rebuilt for each case, with the old task released and collected
        // first, so no remainder leaks from one case into the next.
        physics.Reset();
        CollectGarbage();
        physics = new CPPhysics;
        physics->CreateSimulator();
        RecordingPhysicsSimulator& fresh = *recorder.Last();
        for (float delta : c.deltas)
            RunFrame(delta);
        EXPECT_EQ(fresh.steps.size(), c.steps) << c.deltas[0];
        // Every step is exactly kPhysicsStep; a remainder never produces a shorter step.
        for (float step : fresh.steps)
            EXPECT_EQ(step, kPhysicsStep);
        EXPECT_NEAR(physics->GetAccumulator(), c.carried, 1e-5f) << c.deltas[0];
    }
}

TEST_F(PhysicsFixture, ANewWorldStartsWithoutTheLastOnesRemainder)
{
    World();
    RunFrame(0.004f);
    ASSERT_NEAR(physics->GetAccumulator(), 0.006f, 1e-5f);
    // Stop clears the carried 0.006, so the new world's 1/60 frame gives the same three steps and
    // 0.005 as a fresh task.
    physics->Stop();
    EXPECT_EQ(physics->GetAccumulator(), 0);
    physics->CreateSimulator();
    RunFrame(1.0f / 60);
    EXPECT_EQ(recorder.Last()->steps.size(), 3u);
    EXPECT_NEAR(physics->GetAccumulator(), 0.005f, 1e-5f);
}

TEST_F(PhysicsFixture, UpdateWithoutAWorldDoesNothing)
{
    // Without a world, even a 0.1 s frame carries nothing.
    RunFrame(0.1f);
    EXPECT_EQ(physics->GetAccumulator(), 0);
}

TEST_F(PhysicsFixture, PositionsAndRotationsAreCopiedBackEveryUpdate)
{
    World();
    CPGameObject* crate = MakeObject("crate", 2, Vec3(0, 0, 5));
    CPRefPtr<CPGameObject> lod(new CPGameObject("crate lod"));
    // The first entry is the object itself and is never moved with it.
    crate->GetLodList() = {LodEntry{{}, 0}, LodEntry{lod, 100}};
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    physics->ActivateObject(crate);
    CPGameObject* asleep = MakeObject("asleep", 2, Vec3(0, 0, 7));
    Data(asleep)->CreateBody(MATERIAL_LEVEL_OBJECT);
    // Active without a body yet: waits without harm.
    physics->ActivateObject(MakeObject("bodiless", 1));

    // Each pass writes a pose into the crate's body and marks its world matrix valid. The checks
    // then show that Update copied the pose to the object and its LOD and recomputed the matrix.
    const float heights[] = {4.5f, 3.0f};
    const Quaternion turn(0, 0, 0.6f, 0.8f);
    for (float height : heights) {
        Rigid(crate)->position = Vec3(1, 2, height);
        Rigid(crate)->rotation = turn;
        Rigid(asleep)->position = Vec3(9, 9, 9);
        crate->m_worldValid = true;
        RunFrame(0.01f);
        EXPECT_EQ(crate->GetPosition().z, height);
        EXPECT_EQ(crate->GetRotation().z, 0.6f);
        EXPECT_EQ(lod->GetPosition().z, height);
        EXPECT_EQ(lod->GetRotation().w, 0.8f);
        EXPECT_EQ(crate->GetWorldMatrix().m[3][2], height) << "transforms recomputed";
        // The rotation (0, 0, 0.6, 0.8) turns x about z: m[0][1] = 2(xy + zw) = 2·0.6·0.8 = 0.96.
        EXPECT_NEAR(crate->GetWorldMatrix().m[0][1], 0.96f, 1e-6f) << "x axis turned by the rotation";
        EXPECT_EQ(asleep->GetPosition().z, 7) << "objects outside the active set stay put";
    }
    EXPECT_GE(Rigid(crate)->positionWrites, 3) << "the body is handed its own position again";
}

TEST_F(PhysicsFixture, ZeroFrameTimeSkipsCountdownAndCopyBack)
{
    World();
    CPGameObject* crate = MakeObject("crate", 2);
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    physics->ActivateObject(crate);
    // A zero delta with nothing carried leaves the crate at 0 even though its body is at 8. The
    // pending removal's countdown also stays at 2.
    Rigid(crate)->position = Vec3(0, 0, 8);
    CPGameObject* gone = MakeObject("gone", 2);
    Data(gone)->CreateBody(MATERIAL_LEVEL_OBJECT);
    Data(gone)->DestroyBody();
    RunFrame(0);
    EXPECT_EQ(crate->GetPosition().z, 0);
    EXPECT_EQ(physics->GetPendingRemovals()[0].countdown, 2);
}

TEST_F(PhysicsFixture, RemovedBodyIsParkedUntilTheThirdCountingUpdate)
{
    RecordingPhysicsSimulator& world = World();
    CPGameObject* crate = MakeObject("crate", 2);
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    RecordingBody* body = Rigid(crate);
    Data(crate)->DestroyBody();
    EXPECT_EQ(Data(crate)->m_rigidBody, nullptr);
    EXPECT_EQ(Data(crate)->m_geometries[0].geometry, nullptr);
    // DestroyBody parks the body at the current graveyard height, -1000, stopped and without user
    // data, then lowers the height by 500 for the next body.
    EXPECT_EQ(body->position.z, -1000);
    EXPECT_FALSE(body->active);
    EXPECT_EQ(body->userData, nullptr);
    EXPECT_EQ(physics->GetGraveyardHeight(), -1500);

    // The first frame after a start has no time and nothing carried: it
    // does not count. Each later update that steps does.
    const float deltas[] = {0, 0.01f, 0.01f, 0.01f};
    // The body is freed only at the fourth update, which is the third that counts.
    const std::size_t freedAfter[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        RunFrame(deltas[i]);
        EXPECT_EQ(world.freeLog.size(), freedAfter[i]) << "update " << i;
    }
    EXPECT_EQ(world.freeLog[0], "rigid");
    // The recorder saw no free during an Advance.
    EXPECT_FALSE(world.freedDuringAdvance);
    EXPECT_TRUE(physics->GetPendingRemovals().empty());

    CPGameObject* tunnel = MakeObject("tunnel", -1);
    // Mass -1 with material 0 still makes an animated body. It is freed three counting updates
    // after removal and logged under its own kind.
    Data(tunnel)->CreateBody(0);
    Data(tunnel)->DestroyBody();
    EXPECT_EQ(Animated(tunnel), nullptr);
    for (int i = 0; i < 3; ++i)
        RunFrame(0.01f);
    EXPECT_EQ(world.freeLog.back(), "animated");
}

TEST_F(PhysicsFixture, GraveyardSinksByFiveHundredAndWrapsBelowMinusOneHundredThousand)
{
    World();
    std::vector<float> parkedAt;
    // 200 bodies are removed in turn, and the height sinks by 500 each time. The 199th lands at
    // -1000 − 198·500 = -100000. The next step, -100500, would go below the limit, so the 200th is
    // parked at -1000 again.
    for (int i = 0; i < 200; ++i) {
        CPGameObject* object = MakeObject("debris", 1);
        Data(object)->CreateBody(MATERIAL_WRECK);
        RecordingBody* body = Rigid(object);
        Data(object)->DestroyBody();
        parkedAt.push_back(body->position.z);
    }
    EXPECT_EQ(parkedAt[0], -1000);
    EXPECT_EQ(parkedAt[1], -1500);
    EXPECT_EQ(parkedAt[198], -100000);
    EXPECT_EQ(parkedAt[199], -1000);
    // Removing data without a body only lowers the height.
    CPGameObject* object = MakeObject("twice", 1);
    Data(object)->CreateBody(MATERIAL_WRECK);
    Data(object)->DestroyBody();
    const std::size_t pending = physics->GetPendingRemovals().size();
    const float height = physics->GetGraveyardHeight();
    physics->RemoveBody(Data(object));
    EXPECT_EQ(physics->GetPendingRemovals().size(), pending);
    EXPECT_EQ(physics->GetGraveyardHeight(), height - 500);
}

TEST_F(PhysicsFixture, StoppingDestroysTheWorldAndClearsEveryHandle)
{
    World();
    CPGameObject* crate = MakeObject("crate", 2);
    Data(crate)->m_addController = true;
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    physics->ActivateObject(crate);
    ASSERT_NE(Data(crate)->m_controller, nullptr);
    CPGameObject* gone = MakeObject("gone", 2);
    Data(gone)->CreateBody(MATERIAL_LEVEL_OBJECT);
    Data(gone)->DestroyBody();
    // Stop destroys the world while a pending removal and an active controller still exist, and
    // clears every handle so the data names no freed body.
    physics->Stop();
    EXPECT_EQ(physics->GetSimulator(), nullptr);
    EXPECT_TRUE(physics->IsKilled());
    EXPECT_EQ(Data(crate)->m_rigidBody, nullptr);
    EXPECT_EQ(Data(crate)->m_controller, nullptr);
    EXPECT_EQ(Data(crate)->m_geometries[0].geometry, nullptr);
    EXPECT_TRUE(physics->GetActiveSet().empty());
    EXPECT_TRUE(physics->GetPendingRemovals().empty());
    // Moving the object afterwards touches no freed body.
    crate->SetPosition(Vec3(1, 1, 1));
    RunFrame(0.1f);
}

TEST_F(PhysicsFixture, ObjectsDyingWithBodiesLeaveNothingBehind)
{
    RecordingPhysicsSimulator& world = World();
    CPGameObject* crate = MakeObject("crate", 2);
    Data(crate)->CreateBody(MATERIAL_LEVEL_OBJECT);
    physics->ActivateObject(crate);
    RecordingBody* body = Rigid(crate);
    // Releasing the fixture's references lets the active crate be collected. Collection removes it
    // from the active set and detaches its body, which is still freed after three updates.
    objects.clear();
    CollectGarbage();
    EXPECT_TRUE(physics->GetActiveSet().empty());
    EXPECT_EQ(body->userData, nullptr);
    EXPECT_FALSE(body->active);
    for (int i = 0; i < 3; ++i)
        RunFrame(0.01f);
    EXPECT_EQ(world.freeLog.size(), 1u);
}

// The data may outlive its object when someone else holds it; its body must
// not go on naming the freed object to the world.
TEST_F(PhysicsFixture, DataHeldPastItsObjectLetsGoOfTheObjectAndTheBody)
{
    World();
    CPGameObject* crate = MakeObject("crate", 2);
    CPRefPtr<CPPhysicData> held(Data(crate));
    held->CreateBody(MATERIAL_LEVEL_OBJECT);
    physics->ActivateObject(crate);
    RecordingBody* body = Rigid(crate);
    objects.clear();
    CollectGarbage();
    // The data survives through held, but its owner is cleared and its body released, so the next
    // update has no stale body to copy.
    EXPECT_EQ(held->m_owner, nullptr);
    EXPECT_FALSE(held->HasBody());
    EXPECT_TRUE(physics->GetActiveSet().empty());
    EXPECT_EQ(body->userData, nullptr);
    RunFrame(0.1f);
}

TEST_F(PhysicsFixture, AttachedCarTakesTheTrafficOrModelSoundPrefix)
{
    World();
    struct Case {
        std::int32_t flags;
        bool player;
        const char* prefix;
    } cases[] = {{0, true, "bike"}, {4, false, "traffic"}, {5, false, "traffic"}, {8, false, "bike"}};
    for (const Case& c : cases) {
        auto* vehicle = MakeVehicle("vehicle", 10);
        vehicle->m_modelName = "bike";
        vehicle->SetCarIndex(c.flags);
        physics->AddObject(vehicle, true, MATERIAL_VEHICLE);
        physics->AttachCar(vehicle, c.player);
        auto* car = dynamic_cast<CPCar*>(vehicle->m_car.Get());
        ASSERT_NE(car, nullptr);
        EXPECT_EQ(car->m_soundPrefix, c.prefix);
        EXPECT_EQ(car->m_player, c.player);
        EXPECT_EQ(car->m_simulator, physics->GetSimulator());
        // Drive -0.5 is stored as -50, a factor of 100, while steering 0.25 is stored as given.
        physics->SetCarControls(vehicle, -0.5f, 0.25f);
        EXPECT_EQ(car->m_drive, -50);
        EXPECT_EQ(car->m_steering, 0.25f);
    }
    // A vehicle without a car ignores controls.
    auto* bare = MakeObject<CPVehicleObject>("bare", 1);
    // Without a car, the call returns without effect.
    physics->SetCarControls(bare, 1, 1);
}

} // namespace

namespace {

TEST_F(PhysicsFixture, CarBoostsAndPushesTheVehicleBody)
{
    World();
    auto* vehicle = MakeVehicle("bike", 10, Vec3(1, 2, 3));
    physics->AddObject(vehicle, true, MATERIAL_VEHICLE);
    physics->AttachCar(vehicle, true);
    auto* car = dynamic_cast<CPCar*>(vehicle->m_car.Get());
    // Boost is capped: 60 + 60 would be 120, but the meter stops at 100.
    car->AddBoost(60);
    car->AddBoost(60);
    EXPECT_EQ(car->m_boostMeter, 100);
    // The car's impulse reaches the vehicle's rigid body unchanged.
    car->ApplyImpulseAt(Vec3(1, 2, 3), Vec3(0, 0, 20));
    ASSERT_EQ(Rigid(vehicle)->impulses.size(), 1u);
    EXPECT_EQ(Rigid(vehicle)->impulses[0].second.z, 20);
}

TEST_F(PhysicsFixture, TerrainBuiltAfterTheWorldStillReachesIt)
{
    RecordingPhysicsSimulator& world = World();
    CPRefPtr<CPGameObject> plane(new CPGameObject("land"));
    physics->AddGroundMesh(plane);
    EXPECT_EQ(physics->GetGroundMeshes().size(), 1u);
    // Each vertex takes twelve floats, a position then nine zeros, which is the MeshVertex layout.
    // Four corners and six indices make two triangles, built after the world already exists.
    const float corners[4][12] = {{0, 0, 0}, {0, 7, 0}, {7, 7, 0}, {7, 0, 0}};
    const std::uint16_t indices[] = {0, 1, 2, 0, 2, 3};
    TerrainMesh mesh;
    mesh.vertices = corners;
    mesh.vertexCount = 4;
    mesh.indices = indices;
    mesh.indexCount = 6;
    physics->BuildTerrainGrid(mesh);
    EXPECT_EQ(world.terrainTriangles.size(), 2u);
    EXPECT_EQ(physics->GetGroundMeshes().size(), 1u) << "the ground plane is handed over before the grid";
    physics->Stop();
    EXPECT_TRUE(physics->GetGroundMeshes().empty()) << "and leaves with the level";
}

} // namespace
