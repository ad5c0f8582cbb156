/*
 * Checks parts of the launcher's race code one at a time: race objects that are released but never
 * deleted, the AI vehicle's setup, a 2D point-in-triangle test, the physics terrain grid and
 * simulator settings, the spark cap, deformation zones and dents, sprite fading, and the part-file
 * loader with its physical shapes. MeshObject builds a game object with a coloured mesh, and
 * MeshOf reaches that mesh so tests can read vertex colours, positions and normals. Tests that
 * touch global engine state run inside RunIsolated. Those that install race physics stop it and
 * reset both factories at the end.
 */
#include "MeshWriter.h"
#include "RaceHarness.h"

#include "Core/BuildProfile.h"
#include "Core/PFileReader.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/DeformZones.h"
#include "LauncherExtras/PRaceObjectLoader.h"
#include "LauncherExtras/RaceMMObject.h"
#include "Physics/PPhysicData.h"
#include "Platform/PhysicsRecorder.h"
#include "Render/PCamera.h"
#include "Render/PSprite.h"
#include "support/ScopedParticles.h"

#include <cmath>

using Platform::RecordingPhysicsSimulator;

namespace {

// A scene object with a mesh of the given vertex positions.
CPRefPtr<CPGameObject> MeshObject(const std::string& name, const std::vector<Vec3>& positions,
                                  CPGameObject* object = nullptr)
{
    // A passed-in object takes the mesh in place of a fresh CPGameObject, and the name is then
    // unused.
    CPRefPtr<CPGameObject> made(object ? object : new CPGameObject(name));
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(made.Get()));
    // Every vertex gets normal +z and a non-white diffuse, so a test can tell which vertices later
    // code recoloured to white.
    for (const Vec3& p : positions) {
        Platform::SceneVertex vertex;
        vertex.position = p;
        vertex.normal = Vec3(0, 0, 1);
        vertex.diffuse = 0xFF102030u;
        mesh->GetVertices().push_back(vertex);
    }
    made->SetRenderObject(mesh, RENDER_KIND_MESH);
    return made;
}

CPRenderObject& MeshOf(const CPRefPtr<CPGameObject>& object)
{
    // The static_cast does no check: the object must hold a CPRenderObject, as objects from
    // MeshObject and the loader's parts do.
    return *static_cast<CPRenderObject*>(object->GetRenderObjectReference().Get());
}

TEST(RaceMMObject, ReleaseNeverDeletesAndDeleteAllFindsNothing)
{
    ASSERT_TRUE(IsLauncherBuild());
    AI_RaceVehicle* controller = new AI_RaceVehicle();
    // Releasing three times brings the count to zero, yet the object stays findable by its serial,
    // so release does not delete it.
    for (int i = 0; i < 3; ++i)
        controller->Release();
    EXPECT_EQ(controller->GetRefCount(), 0);
    EXPECT_EQ(FindObjectBySerial(controller->GetSerial()), controller);
    controller->AddRef();
    EXPECT_EQ(controller->GetRefCount(), 1);
    // DeleteAll leaves the deletion list empty, and the controller is still used after it.
    IPRaceMMObject::DeleteAll();
    EXPECT_TRUE(IPRaceMMObject::DeletionList().empty());
    EXPECT_EQ(controller->GetClassName(), "AI_Vehicle");
    EXPECT_EQ(controller->GetSize(), 160);
}

TEST(RaceAIVehicle, SetupLevelsTheHeadingAndKeepsReversedOnceSet)
{
    StandInRaceLevel level;
    SetCurrentRaceLevel(&level);
    CPRefPtr<CPGameObject> car(new CPGameObject("car"));
    car->SetPosition(Vec3(1, 2, 3));
    CPRefPtr<AI_RaceVehicle> ai(new AI_RaceVehicle());
    level.reversed = true;
    // The direction (3, 4, 5) is flattened to the ground and normalised: (3, 4) / 5 gives heading
    // (0.6, 0.8, 0). The speed -12 is kept as 12, and the position comes from the car, not the
    // direction.
    ai->Setup(car, Vec3(3, 4, 5), -12.0f, car, 2, 7);
    EXPECT_EQ(ai->m_heading, Vec3(0.6f, 0.8f, 0));
    EXPECT_EQ(ai->m_speed, 12.0f);
    EXPECT_EQ(ai->m_position, Vec3(1, 2, 3));
    EXPECT_EQ(ai->m_target, car);
    EXPECT_EQ(ai->m_lowerLimit, 2);
    EXPECT_EQ(ai->m_upperLimit, 7);
    EXPECT_TRUE(ai->m_reversed);
    level.reversed = false;
    // The straight-up direction has no ground part, so the heading is zero; the level is no longer
    // reversed, but the flag set before stays.
    ai->Setup(car, Vec3(0, 0, 1), 1.0f, CPRefPtr<CPGameObject>(), 0, 0);
    EXPECT_TRUE(ai->m_reversed) << "never cleared";
    EXPECT_EQ(ai->m_heading, Vec3()) << "a vertical heading has no level direction";
    EXPECT_FALSE(ai->m_target);
    SetCurrentRaceLevel(nullptr);
}

TEST(RaceGeometry, PointInTriangleTakesEitherWinding)
{
    const Vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    struct Case {
        Vec3 p;
        bool inside;
    } cases[] = {
        {Vec3(0.25f, 0.25f, 0), true}, {Vec3(0.5f, 0, 0), true}, {Vec3(1, 1, 0), false}, {Vec3(-0.1f, 0.5f, 0), false}};
    // Each point is tried with both windings; (0.5, 0) lies on edge a–b and counts as inside.
    for (const Case& k : cases) {
        EXPECT_EQ(RacePointInTriangle2D(k.p, a, b, c), k.inside) << k.p.x << "," << k.p.y;
        EXPECT_EQ(RacePointInTriangle2D(k.p, a, c, b), k.inside) << k.p.x << "," << k.p.y;
    }
}

// Terrain bounds of 70 by 35 give 18 by 9 cells of 4; the grid answers the
// nearest vertex's height and 0 over a cell without triangles.
TEST(RacePhysics, FourUnitCellsAndTheNearestVertexHeight)
{
    RunIsolated([] {
        // Records every simulator created while in scope, so recording.Last() can show the
        // settings CreateSimulator chose.
        Platform::ScopedRecordingPhysics recording;
        InstallRaceAccessPoints();
        CPRefPtr<CPPhysics> owner = CPPhysics::Create();
        auto* physics = dynamic_cast<CPRacePhysics*>(owner.Get());
        ASSERT_NE(physics, nullptr);
        // One triangle near the origin corner, one far corner vertex.
        std::vector<Platform::SceneVertex> vertices(5);
        // The bounds run 0 to 70 in x and 0 to 35 in y; with cells of 4 that is 17.5 rounded up to
        // 18, and 8.75 rounded up to 9.
        const Vec3 at[5] = {Vec3(0, 0, 2), Vec3(3, 0, 5), Vec3(0, 3, 7), Vec3(70, 35, 0), Vec3(69, 35, 0)};
        for (int i = 0; i < 5; ++i)
            vertices[i].position = at[i];
        const std::uint16_t indices[6] = {0, 1, 2, 3, 4, 3};
        TerrainMesh mesh;
        mesh.vertices = vertices.data();
        mesh.vertexCount = 5;
        mesh.indices = indices;
        // Only the first triangle is indexed; the two far vertices still set the grid's extent.
        mesh.indexCount = 3;
        mesh.world = MatrixIdentity();
        physics->BuildTerrainGrid(mesh);
        EXPECT_EQ(physics->GetGridWidth(), 18);
        EXPECT_EQ(physics->GetGridHeight(), 9);
        // The cell is x / 4 rounded down: 70 gives 17.5, so cell 17, the last one; 39.9 gives
        // 9.975, so cell 9.
        EXPECT_EQ(physics->CellFromPosition(Vec3(70, 0, 0)).x, 17.0f);
        EXPECT_EQ(physics->CellFromPosition(Vec3(39.9f, 0, 0)).x, 9.0f);
        // (2.5, 0.2) is nearest vertex (3, 0, 5), so height 5; (0.1, 2.8) is nearest (0, 3, 7), so
        // height 7.
        EXPECT_EQ(physics->GetTerrainHeight(Vec3(2.5f, 0.2f, 5)), 5.0f);
        EXPECT_EQ(physics->GetTerrainHeight(Vec3(0.1f, 2.8f, 7)), 7.0f);
        EXPECT_EQ(physics->GetTerrainHeight(Vec3(60, 30, 0)), 0.0f) << "no triangle in that cell";

        // CreateSimulator reads these globals and gives the pair to both materials.
        g_friction = 0.7f;
        g_restitution = 0.25f;
        physics->CreateSimulator();
        RecordingPhysicsSimulator* world = recording.Last();
        ASSERT_NE(world, nullptr);
        EXPECT_EQ(world->sizeInfo.rigidParticleCount, 500);
        EXPECT_EQ(world->sizeInfo.geometriesCount, 5000);
        EXPECT_EQ(world->sizeInfo.sensorsCount, 1000);
        EXPECT_EQ(world->sizeInfo.constraintBufferSize, 10);
        // Material 1 is set up before material 0.
        EXPECT_EQ(world->materialOrder, (std::vector<std::int32_t>{1, 0}));
        for (std::int32_t material : {0, 1})
            EXPECT_EQ(world->materials[material], std::make_pair(0.7f, 0.25f));
        // Two collision responses are set: one against the terrain id and one against material 0.
        ASSERT_EQ(world->responseLog.size(), 2u);
        EXPECT_EQ(world->responseLog[0].b, Platform::kTerrainCollisionId);
        EXPECT_EQ(world->responseLog[1].b, 0);
        EXPECT_TRUE(world->terrainQuery);
        physics->Stop();
        // Resetting the factories keeps later tests from getting race physics or race AI
        // controllers.
        CPPhysics::SetFactory({});
        SetAIControllerFactory(nullptr);
    });
}

TEST(RaceSparks, TheCountStopsAtFortyAndFallsAsSparksGo)
{
    RunIsolated([] {
        // Registers the "iskra" template that EmitSparks spawns from and counts what it holds.
        ScopedParticles particles({"iskra"});
        CPRacePhysics::EmitSparks(Vec3(), Vec3(0, 0, 1), Vec3(1, 0, 0), 38);
        EXPECT_EQ(RaceParticleCount(), 38);
        // 38 live sparks plus 5 asked for reach the cap of 40, so only 2 are added; the next 3 add
        // none.
        CPRacePhysics::EmitSparks(Vec3(), Vec3(0, 0, 1), Vec3(1, 0, 0), 5);
        EXPECT_EQ(RaceParticleCount(), 40);
        EXPECT_EQ(particles.Count("iskra"), 40u);
        CPRacePhysics::EmitSparks(Vec3(), Vec3(0, 0, 1), Vec3(1, 0, 0), 3);
        EXPECT_EQ(particles.Count("iskra"), 40u);
        // A spark lives a second: dead once it has aged past it.
        for (int i = 0; i < 3; ++i)
            particles.Manager().FindTemplate("iskra")->Update(0.6f);
        EXPECT_EQ(RaceParticleCount(), 0);
        CPRacePhysics::EmitSparks(Vec3(), Vec3(0, 0, 1), Vec3(1, 0, 0), 4);
        EXPECT_EQ(RaceParticleCount(), 4);
        particles.Clear();
        EXPECT_EQ(RaceParticleCount(), 0) << "cleared sparks are gone too";
    });
}

TEST(DeformZones, WeldingClusteringAndTheSmallZoneBox)
{
    // Vertices closer than 0.1 weld into one group. A group farther off can still share the zone.
    // The far pair, about 0.32 apart, lands in separate zones.
    CPRefPtr<CPGameObject> car = MeshObject("car", {Vec3(0, 0, 0), Vec3(0.05f, 0, 0),     // one group
                                                    Vec3(0.2f, 0, 0),                     // its own group, same zone
                                                    Vec3(0.5f, 0, 0), Vec3(0.6f, 0, 0),   // 0.1 apart: two groups
                                                    Vec3(5, 0, 0), Vec3(5.3f, 0.1f, 0)}); // far: other zones
    // A child named like a wheel is left out of the body; the door child is body and gets zones of
    // its own.
    car->AttachChild(MeshObject("w0", {Vec3(9, 9, 9)}));
    car->AttachChild(MeshObject("door", {Vec3(-3, 0, 0), Vec3(-3, 2, 1)}));
    car->UpdateTransforms();
    DeformZones zones;
    // Besides the zones, this turns every body vertex white. The six zones are: the near three
    // vertices, the pair at 0.5 and 0.6, the two far vertices, and the door's two vertices.
    BuildDeformZones(*car, zones);
    EXPECT_TRUE(zones.deformable);
    ASSERT_EQ(zones.zones.size(), 6u);
    EXPECT_EQ(zones.zones[0].groups.size(), 2u);
    EXPECT_EQ(zones.zones[0].groups[0].size(), 2u);
    // A zone of 0.2 x 0 x 0 is boxed 0.3 about its min corner.
    EXPECT_EQ(zones.zones[0].box.centre, Vec3(0, 0, 0));
    EXPECT_EQ(zones.zones[0].box.halfExtents, Vec3(0.3f, 0.3f, 0.3f));
    EXPECT_EQ(zones.zones[1].groups.size(), 2u) << "0.1 apart is not closer than 0.1";
    // The door's two vertices are 2.2 apart: each its own zone.
    EXPECT_EQ(zones.zones[4].box.centre, Vec3(-3, 0, 0));
    EXPECT_EQ(MeshOf(car).GetVertices()[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(MeshOf(car->FindChild("w0")).GetVertices()[0].diffuse, 0xFF102030u) << "wheels are not body";
    EXPECT_EQ(MeshOf(car->FindChild("door")).GetVertices()[0].diffuse, 0xFFFFFFFFu);
}

// A car moved and turned in the world dents in its own frame: the hit on
// its nose reaches the nose's zone only, wherever the car stands.
TEST(DeformZones, ADentLandsInTheZoneTheWorldHitReaches)
{
    // The two vertices are 4 apart, so each is its own zone: zone 0 holds the nose at y = -2.
    CPRefPtr<CPGameObject> car = MeshObject("car", {Vec3(0, -2, 0), Vec3(0, 2, 0)});
    car->UpdateTransforms();
    DeformZones zones;
    BuildDeformZones(*car, zones);
    ASSERT_EQ(zones.zones.size(), 2u);
    car->SetPosition(Vec3(100, 50, 3));
    car->SetRotation(QuaternionRotationAxis(Vec3(0, 0, 1), 1.5707964f));
    car->UpdateTransforms();
    // The nose (0, -2, 0) now lies at (102, 50, 3); hit it from beyond.
    const Vec3 nose = Vec3TransformCoord(Vec3(0, -2, 0), car->GetWorldMatrix());
    // The hit starts 0.4 beyond the nose on the line from the car's centre, at (102.8, 50, 3), and
    // points back at the centre.
    const Vec3 from = nose + (nose - car->GetPosition()) * 0.4f;
    ApplyDent(*car, zones, from, Vec3Normalize(car->GetPosition() - from), 0.005f);
    EXPECT_EQ(zones.zones[0].deformation, 0.0f) << "0.01 and less dents nothing";
    ApplyDent(*car, zones, from, Vec3Normalize(car->GetPosition() - from), 0.08f);
    // The dent lands in zone 0 only, because the world hit is taken into the car's frame first.
    EXPECT_FLOAT_EQ(zones.zones[0].deformation, 0.08f);
    EXPECT_EQ(zones.zones[1].deformation, 0.0f);
    const std::vector<Platform::SceneVertex>& vertices = MeshOf(car).GetVertices();
    // The dented vertex keeps white colour channels but gets a lower alpha; its position stays,
    // and its normal is tilted and kept at unit length.
    EXPECT_EQ(vertices[0].diffuse, 0x96FFFFFFu);
    EXPECT_EQ(vertices[0].position, Vec3(0, -2, 0)) << "positions stay";
    EXPECT_NEAR(Vec3Length(vertices[0].normal), 1.0f, 1e-5f);
    EXPECT_LT(Vec3Dot(vertices[0].normal, Vec3(0, 0, 1)), 1.0f) << "the normal is turned";
    EXPECT_GT(Vec3Dot(vertices[0].normal, Vec3(0, 0, 1)), 0.99f) << "by 0.05 at most about each axis";
    EXPECT_EQ(vertices[1].diffuse, 0xFFFFFFFFu);
}

TEST(RaceSprite, ANegativeFadeIsAGreyLevelOrHidden)
{
    CPRefPtr<CPGameObject> owner(new CPGameObject("glow"));
    CPRefPtr<CPSprite> sprite(new CPSprite(0.5f));
    sprite->SetOwner(owner.Get());
    CPPerspectiveCamera camera;
    // TestView reads the global current camera, so it is swapped for a local one and restored at
    // the end.
    CPPerspectiveCamera* previous = g_currentCamera;
    g_currentCamera = &camera;
    // A negative fade gives a grey level of |fade| × 255, cut to a whole number, in all four
    // bytes: 0.5 gives 127 (0x7F) and 0.1 gives 25 (0x19). At -1 or beyond it stays 255, and -0.05
    // hides the sprite.
    struct Case {
        float fade;
        bool shown;
        std::uint32_t colour;
    } cases[] = {{-0.5f, true, 0x7F7F7F7Fu},
                 {-1.0f, true, 0xFFFFFFFFu},
                 {-0.1f, true, 0x19191919u},
                 {-0.05f, false, 0},
                 {-1.5f, true, 0xFFFFFFFFu}};
    for (const Case& c : cases) {
        sprite->m_viewAngleLimit = c.fade;
        EXPECT_EQ(sprite->TestView(), c.shown) << c.fade;
        if (c.shown) {
            EXPECT_EQ(sprite->m_color, c.colour) << c.fade;
        }
    }
    g_currentCamera = previous;
}

// The launcher's part records through the race readers: one part is the
// object, two hang under a grouping object; upper-case "P3D" takes the
// physical reader; a cut file fails with a report.
TEST(RaceObjectLoader, PartFilesOfEitherKindAndCutOnes)
{
    TempFolder folder;
    // The loader finds "Data/Meshes/..." relative to the working folder, so the temporary folder
    // becomes it for the test.
    ScopedWorkingFolder working(folder.Path());
    ScopedObjectPhysics objectPhysics;
    MeshFileData file;
    MeshPart part;
    part.name = "body";
    AddCuboid(part, Vec3(0, 0, 1), Vec3(1, 2, 0.5f));
    part.physical.a = 2;
    part.physical.b = 1;
    part.physical.c = 4;
    part.physical.mass = 40;
    GeometryData box;
    box.type = 0;
    box.a = 2;
    box.b = 2;
    box.c = 4;
    box.position = Vec3(0, 0, 1);
    // A geometry of kind 2 is written along with the box, to show the reader skips it.
    GeometryData odd = box;
    odd.type = 2;
    part.geometries = {box, odd};
    part.boxes = {BoxData{Vec3(0, 0, 1), Vec3(1, 2, 0.5f)}};
    file.parts = {part};
    file.partCount = 1;
    // The upper-case ".P3D" name with the P3d layout goes through the physical reader. The
    // two-part plain file goes through the other reader.
    folder.WriteFile("Data/Meshes/one.P3D", WriteMeshFile(file, MeshFileKind::P3d));
    file.parts = {part, part};
    file.parts[1].name = "cab";
    file.partCount = 2;
    const std::string two = WriteMeshFile(file, MeshFileKind::Plain);
    folder.WriteFile("Data/Meshes/two.mesh", two);
    // Cutting the last 30 bytes leaves a file the reader must reject.
    folder.WriteFile("Data/Meshes/cut.mesh", two.substr(0, two.size() - 30));

    LogCapture log;
    CPRaceObjectLoader loader;
    // Every vertex read gets this colour, as the loop over one's vertices checks.
    loader.m_vertexColor = 0xFFFFFFFFu;
    const SPSectionTable sections(10);
    CPRefPtr<CPGameObject> one = loader.ReadParts("one.P3D", "one", sections, 100);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->GetName(), std::string("body"));
    CPPhysicData* data = PhysicDataOf(one.Get());
    ASSERT_NE(data, nullptr) << "the physical reader made its physics";
    ASSERT_EQ(data->m_geometries.size(), 1u) << "kind 2 adds nothing";
    // The stored position (0, 0, 1) comes back as (0, 0, 2), and the box's z half-extent 0.5 as 1;
    // these values are pinned here.
    EXPECT_EQ(data->m_geometries[0].position, Vec3(0, 0, 2));
    ASSERT_EQ(one->GetBoxList().size(), 1u);
    EXPECT_EQ(one->GetBoxList()[0].halfExtents, Vec3(1, 2, 1));
    for (const Platform::SceneVertex& v : MeshOf(one).GetVertices())
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);

    CPRefPtr<CPGameObject> group = loader.ReadParts("two.mesh", "two", sections, 100);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->GetName(), std::string("two"));
    // Two parts come back under a group object named after the part set, not after either part.
    EXPECT_EQ(group->GetRenderKind(), RENDER_KIND_GROUP);
    ASSERT_EQ(group->GetChildren().size(), 2u);
    EXPECT_EQ(PhysicDataOf(group->GetChildren()[0].Get()), nullptr) << "plain parts have no physics";
    EXPECT_EQ(group->GetChildren()[1]->GetBoxList().size(), 1u);

    // The cut file yields a null object and a log line containing "corrupt".
    EXPECT_FALSE(loader.ReadParts("cut.mesh", "cut", sections, 100));
    EXPECT_NE(log.Text().find("corrupt"), std::string::npos) << log.Text();
}

// A part's box and cylinder shapes, turned 30 degrees about z as the file
// stores them, lie in the ODE world where the loader's boxes put them (the
// file's turn, conjugated) and not where the turn itself would.
TEST(RaceObjectLoader, ShapesLieInTheWorldWhereTheLoaderPlacesThem)
{
    RunIsolated([] {
        TempFolder folder;
        ScopedWorkingFolder working(folder.Path());
        ScopedObjectPhysics objectPhysics;
        // 0.5235988 rad is 30 degrees about z, stored as each shape's rotation.
        const Quaternion turn = QuaternionRotationAxis(Vec3(0, 0, 1), 0.5235988f);
        MeshPart part;
        part.name = "shapes";
        AddCuboid(part, Vec3(0, 0, 0.2f), Vec3(0.1f, 0.1f, 0.1f));
        GeometryData box;
        box.type = 0;
        // The box is long along its local x and the cylinder along its local y, each 4 long and
        // 0.4 thick. A probe 1.5 along the true axis hits; 1.5 along the wrong axis is about 1.3
        // off it, so it misses.
        box.a = 4;
        box.b = 0.4f;
        box.c = 0.4f;
        box.rotation = turn;
        GeometryData cylinder;
        cylinder.type = 1;
        cylinder.b = 4;
        cylinder.diameter = 0.4f;
        cylinder.position = Vec3(0, 0, 0.2f);
        cylinder.rotation = turn;
        part.geometries = {box, cylinder};
        MeshFileData file;
        file.parts = {part};
        folder.WriteFile("Data/Meshes/shapes.P3D", WriteMeshFile(file, MeshFileKind::P3d));
        CPRaceObjectLoader loader;
        CPRefPtr<CPGameObject> shapes = loader.ReadParts("shapes.P3D", "shapes", SPSectionTable(10), 100);
        ASSERT_TRUE(shapes);
        ASSERT_EQ(shapes->GetBoxList().size(), 1u);
        // The loader's box: its long side is its local x.
        const Matrix4 placed = shapes->GetBoxList()[0].localMatrix;
        const Vec3 boxAxis = Vec3Normalize(Vec3TransformNormal(Vec3(1, 0, 0), placed));
        const Vec3 cylinderAxis = Vec3Normalize(Vec3TransformNormal(Vec3(0, 1, 0), placed));
        // The turn without the conjugation rotates the other way, giving axes 60 degrees from the
        // loader's.
        const Matrix4 unconjugated = MatrixRotationQuaternion(turn);
        const Vec3 wrongBoxAxis = Vec3TransformNormal(Vec3(1, 0, 0), unconjugated);
        const Vec3 wrongCylinderAxis = Vec3TransformNormal(Vec3(0, 1, 0), unconjugated);

        // Installing the race access points first makes CPPhysics::Create return race physics.
        InstallRaceAccessPoints();
        CPRefPtr<CPPhysics> physics = CPPhysics::Create();
        physics->CreateSimulator();
        physics->AddObject(shapes.Get(), true, CPRacePhysics::kCarMaterial);
        CPRefPtr<CPGameObject> probe(new CPGameObject("probe"));
        // An empty physic data still gets a rigid body, which carries the line sensors.
        CPRefPtr<CPPhysicData> probeData(new CPPhysicData(probe.Get()));
        probe->SetPhysicData(probeData);
        physics->AddObject(probe.Get(), true, CPRacePhysics::kCarMaterial);
        ASSERT_TRUE(PhysicDataOf(shapes.Get())->m_rigidBody && probeData->m_rigidBody);
        struct Case {
            const char* what;
            Vec3 along;
            bool hit;
        } cases[] = {{"the box", boxAxis, true},
                     {"the cylinder", cylinderAxis, true},
                     {"the box turned the other way", wrongBoxAxis, false},
                     {"the cylinder turned the other way", wrongCylinderAxis, false}};
        std::vector<Platform::PhysicsSensor*> sensors;
        for (const Case& c : cases) {
            sensors.push_back(probeData->m_rigidBody->AddSensor());
            const Vec3 at = c.along * 1.5f;
            // Each sensor starts 1.5 along its axis at height 3 and reaches 6 straight down, so it
            // crosses the ground plane, where the shapes lie, at that point.
            sensors.back()->SetLineSensor(Vec3(at.x, at.y, 3), Vec3(0, 0, -6));
        }
        // One step lets each sensor report a depth; a positive depth is a hit.
        physics->GetSimulator()->Advance(kPhysicsStep);
        for (std::size_t i = 0; i < sensors.size(); ++i)
            EXPECT_EQ(sensors[i]->GetDetectDepth() > 0, cases[i].hit) << cases[i].what;
        physics->Stop();
        CPPhysics::SetFactory({});
        SetAIControllerFactory(nullptr);
    });
}

} // namespace
