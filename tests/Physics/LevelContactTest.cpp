// The contacts of the real world on the sample game's level1, with the hooks
// the running game gives the physics: a bike on its back ends the run, and a
// bike striking one of the level's objects blows it up once.
#include "Core/PApplication.h"
#include "Core/PGlobalTimer.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Game/VehicleModel.h"
#include "Platform/Physics.h"
#include "support/SampleLevelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr float kHalfTurn = 3.14159265f;

class LevelContact : public SampleLevelFixture {
protected:
    void SetUp() override
    {
        SampleLevelFixture::SetUp();
        if (!Ready())
            return;
        StartShotServices();
        InstallGameLevelHooks();
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string&) {
            commands.push_back(script + ":" + command);
        });
        level = new CPLevel;
        ASSERT_TRUE(level->Load("level1")) << log.Text();
        // The start hands the physics the running game's hooks.
        ASSERT_TRUE(level->Start()) << log.Text();
        levelPhysics = GetLevelPhysics();
        ASSERT_NE(levelPhysics, nullptr);
        body = levelPhysics->GetBody(*level->m_playerVehicle);
        ASSERT_NE(body, nullptr);
        commands.clear();
    }

    void TearDown() override
    {
        SetGameCommandSink(nullptr);
        if (CPLevel* current = CPLevel::GetInstance()) {
            current->Stop();
            StopShotServices();
            delete current;
        }
        RemoveGameLevelHooks();
        SampleLevelFixture::TearDown();
    }

    // The bike put down at `position` turned by `turn`, still.
    void PutBike(const Vec3& position, const Matrix4& turn, const Vec3& velocity = Vec3())
    {
        body->SetPosition(position);
        body->SetRotation(QuaternionRotationMatrix(turn));
        body->SetVelocity(velocity);
        body->SetAngularMomentum(Vec3());
    }

    void Run(int frames)
    {
        g_frameDelta = 1.0f / 60;
        for (int frame = 0; frame < frames; ++frame)
            physics->Update();
    }

    CPLevel* level = nullptr;
    LevelPhysics* levelPhysics = nullptr;
    Platform::PhysicsBody* body = nullptr;
    std::vector<std::string> commands;
};

// The bike faces +x after a quarter turn about its upright.
Matrix4 AlongTheRoad()
{
    return MatrixRotationZ(kHalfTurn / 2);
}

TEST_F(LevelContact, ABikeOnItsBackEndsTheRunOnce)
{
    if (!Ready())
        return;
    const struct {
        const char* what;
        Matrix4 turn;
        bool ends;
    } cases[] = {
        {"on its wheels", AlongTheRoad(), false},
        {"on its back", AlongTheRoad() * MatrixRotationX(kHalfTurn), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        commands.clear();
        PutBike(Vec3(70, 0, 1.2f), c.turn);
        Run(60);
        EXPECT_EQ(level->m_playerVehicle->m_dead, c.ends);
        const std::vector<std::string> expected =
            c.ends ? std::vector<std::string>{"main:player_restart", "jeep:game_over"} : std::vector<std::string>();
        EXPECT_EQ(commands, expected) << log.Text();
    }
    // Lying there on, it sends nothing more.
    Run(30);
    EXPECT_EQ(commands.size(), 2u);
}

// The shots "rocket_exp4" the weapons system holds.
std::vector<Vec3> Explosions(const CPWeaponsSystem& weapons)
{
    std::vector<Vec3> found;
    for (const CPRefPtr<CPShot>& shot : weapons.GetLiveShots())
        if (shot->GetPrototypeName() == "rocket_exp4")
            found.push_back(shot->GetPosition());
    return found;
}

// level1's barrel wakes with a body of the level objects' material once the
// bike comes near; the bike ridden into it blows it up and jolts the camera,
// and touching it again blows up nothing more.
TEST_F(LevelContact, ABikeStrikingTheBarrelBlowsItUpOnce)
{
    if (!Ready())
        return;
    CPRefPtr<CPGameObject> barrel;
    for (const CPRefPtr<CPGameObject>& object : level->m_dormantDynamic)
        if (std::string(object->GetName()) == "barrel")
            barrel = object;
    ASSERT_NE(barrel, nullptr);
    const Vec3 at = barrel->GetPosition();
    PutBike(at - Vec3(4, 0, 0) + Vec3(0, 0, 1.2f), AlongTheRoad());
    // The level wakes the objects near the bike every few frames.
    for (int frame = 0; frame < 6; ++frame) {
        Run(1);
        clock.AdvanceMilliseconds(16);
        level->Update();
    }
    Platform::PhysicsBody* barrelBody = levelPhysics->GetBody(*barrel);
    ASSERT_NE(barrelBody, nullptr);
    EXPECT_FALSE(barrel->m_crashed);
    EXPECT_TRUE(Explosions(*weapons).empty());

    // Driven into it along the road.
    PutBike(at - Vec3(3, 0, 0) + Vec3(0, 0, 1.2f), AlongTheRoad(), Vec3(8, 0, 0));
    level->m_camera->SetJolt(0);
    float jolt = 0;
    for (int frame = 0; frame < 60 && Explosions(*weapons).empty(); ++frame) {
        Run(1);
        jolt = level->m_camera->GetJolt();
    }
    const std::vector<Vec3> first = Explosions(*weapons);
    ASSERT_EQ(first.size(), 1u) << log.Text();
    EXPECT_NEAR(first[0].x, barrel->GetPosition().x, 1.0f);
    EXPECT_NEAR(first[0].y, barrel->GetPosition().y, 1.0f);
    EXPECT_FLOAT_EQ(jolt, 1.0f);
    EXPECT_TRUE(barrel->m_crashed);

    // Driven into it once more.
    level->m_camera->SetJolt(0);
    PutBike(barrel->GetPosition() - Vec3(3, 0, 0) + Vec3(0, 0, 1.2f), AlongTheRoad(), Vec3(8, 0, 0));
    Run(60);
    EXPECT_EQ(Explosions(*weapons).size(), 1u);
    EXPECT_FLOAT_EQ(level->m_camera->GetJolt(), 0.0f);
}

} // namespace
