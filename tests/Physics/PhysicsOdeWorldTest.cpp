// The physics task over the real world: objects fall onto the level's
// terrain through the grid's queries and their scene objects follow.
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "support/PhysicsTerrain.h"

#include "support/VehicleWheels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// A vertex handed to the terrain grid: a position followed by nine floats the tests leave zero.
struct MeshVertex {
    float position[3];
    float rest[9];
};

class OdePhysicsWorld : public ::testing::Test {
protected:
    // The terrain grid is built before the simulator exists; BuildTerrain is called again later
    // over the live world.
    OdePhysicsWorld() : physics(new CPPhysics)
    {
        // Hills along x, 40 x 40 units around the origin, ground at z = 2 in the middle.
        BuildTerrain(MakeGridTerrain(20, 20, 2, Vec2(-20, -20), [](float x, float) {
            // The ground is flat at 2 where |x| ≤ 6, with hills beyond: x = 10 gives 2 + 0.5·sin 3
            // ≈ 2.07. A unit box dropped near the middle rests with its centre at 2.5.
            return 2.0f + 0.5f * std::sin(x * 0.3f) * (std::fabs(x) > 6 ? 1.0f : 0.0f);
        }));
        physics->CreateSimulator();
    }

    // Replaces the terrain, in the world too once it exists.
    void BuildTerrain(const GridTerrain& terrain)
    {
        // The mesh only points into these member vectors, which live as long as the fixture. Each
        // call replaces their contents.
        vertices.clear();
        for (const Vec4& v : terrain.vertices)
            vertices.push_back(MeshVertex{{v.x, v.y, v.z}, {}});
        indices = terrain.indices;
        TerrainMesh mesh;
        mesh.vertices = vertices.data();
        mesh.vertexCount = std::int32_t(vertices.size());
        mesh.indices = indices.data();
        mesh.indexCount = std::int32_t(indices.size());
        physics->BuildTerrainGrid(mesh);
    }
    ~OdePhysicsWorld() override
    {
        g_frameDelta = 0;
        objects.clear();
        physics.Reset();
        CollectGarbage();
    }

    template <typename Object = CPGameObject>
    Object* Drop(const std::string& name, const Vec3& position, const Quaternion& rotation, std::int32_t material)
    {
        auto* object = new Object(name);
        objects.push_back(CPRefPtr<CPGameObject>(object));
        CPRefPtr<CPPhysicData> data(new CPPhysicData(object));
        // Each dropped object is a unit box of mass 4. Mass properties are applied after AddObject
        // has made the body. Activation puts the object in the set whose poses Update copies back.
        data->SetMassBox(1, 1, 1, 4);
        data->AddBoxGeometry(Vec3(), Quaternion(), 1, 1, 1, 4);
        object->SetPhysicData(data);
        object->SetPosition(position);
        object->SetRotation(rotation);
        physics->AddObject(object, true, material);
        data->ApplyMassProperties();
        physics->ActivateObject(object);
        return object;
    }

    void RunFrames(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            // The frame delta is set every frame, since Update takes its time from the global
            // g_frameDelta.
            g_frameDelta = 1.0f / 60.0f;
            physics->Update();
        }
    }

    CPRefPtr<CPPhysics> physics;
    std::vector<MeshVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<CPRefPtr<CPGameObject>> objects;
};

TEST_F(OdePhysicsWorld, DroppedBoxRestsOnTheTerrainAndItsObjectFollows)
{
    CPGameObject* crate = Drop("crate", Vec3(1, 1, 6), Quaternion(), MATERIAL_LEVEL_OBJECT);
    RunFrames(20);
    EXPECT_LT(crate->GetPosition().z, 5.5f) << "the object follows its falling body";
    RunFrames(160);
    EXPECT_NEAR(crate->GetPosition().z, 2.5f, 0.03f);
    // The world matrix's translation follows as well, not just the stored position.
    EXPECT_NEAR(crate->GetWorldMatrix().m[3][2], 2.5f, 0.03f);
    // A positive candidate count shows that the body gathered terrain triangles through the grid's
    // queries.
    EXPECT_GT(static_cast<CPPhysicData*>(crate->GetPhysicData())->m_candidateCount, 0);
}

TEST_F(OdePhysicsWorld, BoxesRestOnTheMiddleOfWideTrianglesWoundEitherWay)
{
    // Two triangles 70 units wide: far from their edges, a body's cells hold
    // them only through the corner test, and ground wound either way is
    // solid from above.
    for (bool clockwise : {true, false}) {
        GridTerrain terrain = MakeGridTerrain(1, 1, 70, Vec2(-35, -35), [](float, float) { return 0.0f; });
        // Swapping the last two indices of each triangle reverses its winding.
        if (!clockwise)
            for (std::size_t i = 0; i < terrain.indices.size(); i += 3)
                std::swap(terrain.indices[i + 1], terrain.indices[i + 2]);
        BuildTerrain(terrain);
        const std::string name = clockwise ? "on clockwise ground" : "on the other winding";
        // Both boxes start well inside a triangle, and the first one also starts slightly tilted.
        CPGameObject* first = Drop(name, Vec3(10, -15, 3), Quaternion(0.1f, 0.05f, 0, 0.99f), MATERIAL_LEVEL_OBJECT);
        CPGameObject* second = Drop(name, Vec3(-15, 10, 3), Quaternion(), MATERIAL_LEVEL_OBJECT);
        RunFrames(150);
        for (CPGameObject* crate : {first, second})
            EXPECT_NEAR(crate->GetPosition().z, 0.5f, 0.03f) << name;
        // Bodies are destroyed and objects released before the next pass, so the second winding
        // starts from an empty scene.
        for (CPRefPtr<CPGameObject>& object : objects)
            static_cast<CPPhysicData*>(object->GetPhysicData())->DestroyBody();
        objects.clear();
    }
}

TEST_F(OdePhysicsWorld, CapsizedVehicleLandingOnTheTerrainRestartsTheRunOnce)
{
    std::vector<std::string> commands;
    PhysicsGameHooks hooks;
    hooks.canEndRun = [] { return true; };
    hooks.sendCommandByName = [&](const char* script, const char* command, const char*) {
        commands.push_back(std::string(script) + ":" + command);
    };
    physics->SetGameHooks(hooks);
    // Only the capsized vehicle's car is attached with the player flag. It starts turned 180
    // degrees about x, on its roof.
    auto* upright = Drop<CPVehicleObject>("upright", Vec3(-2, 0, 4), Quaternion(), MATERIAL_VEHICLE);
    AddVehicleWheels(*upright);
    physics->AttachCar(upright, false);
    auto* capsized = Drop<CPVehicleObject>("capsized", Vec3(2, 0, 4), Quaternion(1, 0, 0, 0), MATERIAL_VEHICLE);
    AddVehicleWheels(*capsized);
    physics->AttachCar(capsized, true);
    RunFrames(120);
    EXPECT_FALSE(upright->m_dead);
    EXPECT_TRUE(capsized->m_dead);
    // Exactly one restart and game_over pair is sent, even though the capsized body keeps touching
    // the ground for many frames.
    EXPECT_EQ(commands, (std::vector<std::string>{"main:player_restart", "jeep:game_over"}));
    EXPECT_NEAR(capsized->GetPosition().z, 2.5f, 0.03f);
}

TEST_F(OdePhysicsWorld, RemovedBodyNoLongerCarriesAnything)
{
    CPGameObject* shelf = Drop("shelf", Vec3(0, 0, 3), Quaternion(), MATERIAL_LEVEL_OBJECT);
    RunFrames(60);
    CPGameObject* crate = Drop("crate", Vec3(0, 0, 5), Quaternion(), MATERIAL_LEVEL_OBJECT);
    RunFrames(60);
    // The shelf rests at 2.5, so the crate on top of it sits one unit higher.
    EXPECT_NEAR(crate->GetPosition().z, 3.5f, 0.05f) << "resting on the shelf";
    physics->DeactivateObject(shelf);
    // DestroyBody parks the body far below. If its pose were still copied back, the shelf object
    // would no longer be at 2.5.
    static_cast<CPPhysicData*>(shelf->GetPhysicData())->DestroyBody();
    // Time to settle: a cube landing a little tilted may topple onto a side.
    RunFrames(120);
    EXPECT_NEAR(crate->GetPosition().z, 2.5f, 0.05f) << "fell to the ground through the parked shelf's place";
    EXPECT_NEAR(shelf->GetPosition().z, 2.5f, 0.05f) << "the removed object is no longer copied back";
}

} // namespace
