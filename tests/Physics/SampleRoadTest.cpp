// Boxes of the sample game dropped onto the first level's road, in the real
// physics world: crates, debris and mines land and come to rest on it, on
// its long flat triangles as on its ramps; the motorbike rides along it.
#include "Core/PGlobalTimer.h"
#include "Game/LevelPhysics.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Physics/PCar.h"
#include "Physics/PPhysicData.h"
#include "Platform/Physics.h"
#include "Render/PParticlesManager.h"
#include "Render/PRenderObject.h"
#include "support/SampleLevelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr float kDegree = 3.14159265f / 180;
constexpr float kQuarterTurn = 90 * kDegree;

class SampleRoad : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (!Ready())
            return;
        StartShotServices();
        level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        levelPhysics = GetLevelPhysics();
        ASSERT_NE(levelPhysics, nullptr);
    }

    void TearDown() override
    {
        StopShotServices();
        delete CPLevel::GetInstance();
        SampleLevelFixture::TearDown();
    }

    // One of the level's crates, brought into the world at `position` as the
    // activation window brings crates in.
    void DropCrate(const Vec3& position, const Quaternion& rotation)
    {
        ASSERT_FALSE(level->m_dormantDynamic.empty());
        CPRefPtr<CPGameObject> crate = level->m_dormantDynamic.front();
        level->m_dormantDynamic.pop_front();
        crate->SetPosition(position);
        crate->SetRotation(rotation);
        crate->UpdateTransforms();
        levelPhysics->CreateBody(*crate, 4);
        levelPhysics->ActivateObject(*crate);
        level->m_activeDynamic.push_back(crate);
        dropped.push_back({crate, "crate"});
    }

    void Throw(const char* shot, const Vec3& position, const Vec3& direction)
    {
        weapons->Spawn(shot, position, direction, -1.0f, {}, 0);
        dropped.push_back({weapons->GetLiveShots().back(), shot});
    }

    // The lowest corner of the object's boxes as its body holds them now.
    Vec3 LowestCorner(const CPGameObject& object) const
    {
        Platform::PhysicsBody* body = levelPhysics->GetBody(object);
        const CPPhysicData* data = PhysicDataOf(&object);
        Vec3 lowest(0, 0, std::numeric_limits<float>::max());
        if (!body || !data)
            return lowest;
        const Matrix4 transform = body->GetTransform();
        for (const GeometryRecord& record : data->m_geometries) {
            // The body's box is the record's with its second and third extents exchanged.
            const Vec3 half(record.size.x * 0.5f, record.size.z * 0.5f, record.size.y * 0.5f);
            for (int corner = 0; corner < 8; ++corner) {
                const Vec3 local(record.position.x + (corner & 1 ? half.x : -half.x),
                                 record.position.y + (corner & 2 ? half.y : -half.y),
                                 record.position.z + (corner & 4 ? half.z : -half.z));
                const Vec3 world = Vec3TransformCoord(local, transform);
                if (world.z < lowest.z)
                    lowest = world;
            }
        }
        return lowest;
    }

    void Run(int frames)
    {
        g_frameDelta = 1.0f / 60;
        for (int frame = 0; frame < frames; ++frame) {
            weapons->Update();
            physics->Update();
        }
    }

    CPLevel* level = nullptr;
    LevelPhysics* levelPhysics = nullptr;
    struct Dropped {
        CPRefPtr<CPGameObject> object;
        std::string what;
    };
    std::vector<Dropped> dropped;
};

// The height of the sample road at `x`: flat at 0 with two ramps.
float RoadHeight(float x)
{
    static const float profile[][2] = {{-20, 0}, {40, 0},  {50, 2},  {54, 2},  {55, 0},
                                       {120, 0}, {130, 3}, {134, 3}, {135, 0}, {300, 0}};
    for (std::size_t i = 1; i < std::size(profile); ++i)
        if (x <= profile[i][0]) {
            const float t = (x - profile[i - 1][0]) / (profile[i][0] - profile[i - 1][0]);
            return profile[i - 1][1] + t * (profile[i][1] - profile[i - 1][1]);
        }
    return 0;
}

// Each loose object's physics box is the box it is drawn as: placed on the
// road, neither part of it sinks in nor hangs above it.
TEST_F(SampleRoad, TheLooseObjectsCollideWhereTheyAreDrawn)
{
    if (!Ready())
        return;
    for (const char* file : {"crate.rdf", "barrel.rdf", "debris.rdf", "mine1.rdf"}) {
        CPRefPtr<CPGameObject> object = loader->LoadObject(file, 20);
        ASSERT_TRUE(object) << file;
        const CPPhysicData* data = PhysicDataOf(object.Get());
        ASSERT_TRUE(data && data->m_geometries.size() == 1) << file;
        const GeometryRecord& record = data->m_geometries.front();
        // The body's box is the record's with its second and third extents exchanged.
        const Vec3 half(record.size.x * 0.5f, record.size.z * 0.5f, record.size.y * 0.5f);
        auto* drawn = dynamic_cast<CPRenderObject*>(object->GetRenderObjectReference().Get());
        ASSERT_TRUE(drawn && !drawn->GetVertices().empty()) << file;
        Vec3 low(std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                 std::numeric_limits<float>::max());
        Vec3 high = -low;
        for (const Platform::SceneVertex& vertex : drawn->GetVertices()) {
            low = Vec3(std::min(low.x, vertex.position.x), std::min(low.y, vertex.position.y),
                       std::min(low.z, vertex.position.z));
            high = Vec3(std::max(high.x, vertex.position.x), std::max(high.y, vertex.position.y),
                        std::max(high.z, vertex.position.z));
        }
        EXPECT_NEAR(record.position.z - half.z, low.z, 0.01f) << file << ": bottom";
        EXPECT_NEAR(record.position.z + half.z, high.z, 0.01f) << file << ": top";
        EXPECT_NEAR(record.position.x - half.x, low.x, 0.01f) << file;
        EXPECT_NEAR(record.position.x + half.x, high.x, 0.01f) << file;
        EXPECT_NEAR(record.position.y - half.y, low.y, 0.01f) << file;
        EXPECT_NEAR(record.position.y + half.y, high.y, 0.01f) << file;
    }
}

TEST_F(SampleRoad, CratesDebrisAndMinesComeToRestOnTheRoad)
{
    if (!Ready())
        return;
    for (const GeometryRecord& record : PhysicDataOf(level->m_dormantDynamic.front().Get())->m_geometries)
        ASSERT_NEAR(record.rotation.w, 1.0f, 1e-6f) << "the corners above take the boxes unturned";

    // Along the road: over its three pairs of long flat triangles (60, 65 and
    // 165 units long), a ramp's slope and its flat top.
    const float flat[] = {-10, 25, 80, 200, 260};
    const float ramp[] = {45, 52};
    const Quaternion tilted = QuaternionNormalize(Quaternion(0.17f, 0.09f, 0.05f, 0.98f));
    for (float x : {flat[0], flat[2], flat[3]})
        DropCrate(Vec3(x, 3, RoadHeight(x) + 1.5f), tilted);
    for (float x : flat) {
        Throw("gib1", Vec3(x, -3, 1), Vec3(0.5f, 0, 4));
        Throw("gib2", Vec3(x, -1, 1), Vec3(0, 0.5f, 3));
        Throw("mine1", Vec3(x, 1, 1), Vec3(0, 0, 2));
    }
    for (float x : ramp)
        Throw("gib1", Vec3(x, -3, RoadHeight(x) + 1), Vec3(0.5f, 0, 4));
    const std::size_t count = dropped.size();

    // Two and a half seconds, within the debris's lifetime and the mines' fuse.
    Run(150);
    ASSERT_EQ(dropped.size(), count);
    for (const auto& [object, what] : dropped) {
        Platform::PhysicsBody* body = levelPhysics->GetBody(*object);
        ASSERT_NE(body, nullptr) << what;
        const Vec3 corner = LowestCorner(*object);
        EXPECT_NEAR(corner.z, RoadHeight(corner.x), 0.03f) << what << " rests on the road at x " << corner.x;
        EXPECT_LT(Vec3Length(body->GetVelocity()), 0.05f) << what << " at x " << corner.x << " comes to rest";
        EXPECT_LT(std::fabs(corner.y), 6.0f) << what << " stays on the road";
    }
}

// Flat out along the road between the ramps, the bike put down facing a
// little off the road's line: the drive carries it along the road and does
// not swing it round about its upright.
TEST_F(SampleRoad, TheMotorbikeFlatOutKeepsFacingAlongTheRoad)
{
    if (!Ready())
        return;
    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& bike = *level->m_playerVehicle;
    auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
    ASSERT_NE(car, nullptr) << log.Text();
    Platform::PhysicsBody* body = levelPhysics->GetBody(bike);
    ASSERT_NE(body, nullptr);
    // The bike's mesh faces -y; a quarter turn faces it along the road (+x).
    constexpr float kOffTheLine = 3 * kDegree;
    body->SetPosition(Vec3(57, 0, 0.6f));
    body->SetRotation(QuaternionRotationMatrix(MatrixRotationZ(kQuarterTurn + kOffTheLine)));
    const auto turn = [body] {
        const Vec3 ahead = Vec3Rotate(Vec3(0, -1, 0), body->GetRotation());
        return std::fabs(std::atan2(ahead.y, ahead.x));
    };
    g_frameDelta = 1.0f / 60;
    float widest = 0;
    for (int frame = 0; frame < 400 && body->GetPosition().x < 118; ++frame) {
        car->SetControls(1, 0);
        physics->Update();
        widest = std::max(widest, turn());
    }
    EXPECT_GT(body->GetPosition().x, 118) << "the ride reaches the second ramp";
    EXPECT_GT(car->GetSpeed(), 15) << "at speed";
    EXPECT_LT(widest, 2 * kOffTheLine) << "degrees: " << widest / kDegree;
    EXPECT_LT(std::fabs(body->GetPosition().y), 2.0f) << "on the road";
}

} // namespace
