#include "ScriptFixture.h"

#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"

namespace {

// Stands in for the vehicle's car model: records what the vehicle hands it.
class RecordingModel : public IPMMObject, public VehicleModel {
public:
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "RecordingModel"; }
    void SetControls(float, float) override {}
    void SetBrake(bool on) override { calls.push_back(on ? "brake on" : "brake off"); }
    void SetLocked(bool locked) override { calls.push_back(locked ? "locked" : "unlocked"); }
    Vec4 GetVelocity() const override { return Vec4(); }
    float GetSpeed() const override { return 0; }
    float& PushTime() override { return m_pushTime; }
    float GetPushStrength() const override { return 0; }
    void SetPushStrength(float) override {}
    const std::string& GetShadowTextureName() const override { return m_shadow; }
    Platform::PhysicsBody* GetBody() const override { return nullptr; }
    void ApplyImpulseAt(const Vec3&, const Vec3&) override {}
    ShadowTerrain GetShadowTerrain() const override { return {}; }

    std::vector<std::string> calls;

private:
    float m_pushTime = 0;
    std::string m_shadow;
};

// A bare level whose player rides a vehicle with a recording model.
class PlayerFunctions : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        m_level = new CPLevel();
        m_vehicle = new CPVehicleObject();
        m_model = new RecordingModel();
        m_vehicle->m_car = m_model;
        m_level->m_playerVehicle = m_vehicle;
    }
    void TearDown() override
    {
        delete CPLevel::GetInstance();
        m_vehicle.Reset();
        m_model.Reset();
        ScriptFixture::TearDown();
    }
    void Run(const std::string& body)
    {
        AddScript("player", "local v = StringToPointer('" + ObjectToText(m_vehicle.Get()) + "')\n" + body)->Update();
    }

    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_vehicle;
    CPRefPtr<RecordingModel> m_model;
};

TEST_F(PlayerFunctions, DriveBrakeAndLock)
{
    Run("SetCarParams(v, 0.5, '-0.25') SetBrake(v, 0)\n");
    EXPECT_FLOAT_EQ(m_vehicle->m_throttle, 0.5f);
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, -0.25f);

    m_vehicle->SetNoThrottle(true);
    Run("SetCarParams(v, 0.75, 0.5)\n");
    EXPECT_FLOAT_EQ(m_vehicle->m_throttle, 0) << "the drive is blocked, the steering is not";
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, 0.5f);
    m_vehicle->SetNoThrottle(false);

    Run("LockPlayer(1) SetCarParams(v, 1, 1) SetBrake(v, false) LockPlayer(nil) SetBrake(v)\n");
    EXPECT_FLOAT_EQ(m_vehicle->m_throttle, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, 0.5f) << "a locked vehicle keeps its inputs";
    EXPECT_FALSE(m_vehicle->m_locked);
    EXPECT_EQ(m_model->calls, (std::vector<std::string>{"brake on", "locked", "unlocked", "brake off"}));

    // Anything but a vehicle does nothing.
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    AddScript("crate", "local c = StringToPointer('" + ObjectToText(crate.Get()) +
                           "')\nSetCarParams(c, 1, 1) SetBrake(c, true) Spawn(c) SetCarParams(nil, 1, 1)\n")
        ->Update();
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, 0.5f);
    EXPECT_EQ(m_model->calls.size(), 4u);
}

TEST_F(PlayerFunctions, SpeedBoostAndRespawn)
{
    m_level->m_playerSpeed = 12.5f;
    Run("Tick(GetPlayerSpeed()) Tick(select('#', GetNitro()))\n");
    CPRefPtr<CPCar> car(new CPCar(m_vehicle.Get()));
    car->m_boostMeter = 40;
    m_vehicle->m_car = car;
    Run("Tick(GetNitro())\n");

    m_level->m_startPosition = Vec3(3, 4, 1);
    m_vehicle->SetPosition(Vec3(50, 60, 2));
    m_vehicle->SetRotation(QuaternionRotationMatrix(MatrixRotationX(3.1415927f)));
    Run("Spawn(v)\n");
    const Vec3 position = m_vehicle->GetPosition();
    EXPECT_FLOAT_EQ(position.x, 3);
    EXPECT_FLOAT_EQ(position.y, 4);
    EXPECT_GT(position.z, 1) << "dropped in above the start";
    const Vec3 up = Vec3Rotate(Vec3(0, 0, 1), m_vehicle->GetRotation());
    EXPECT_NEAR(up.z, 1, 1e-5f) << "upright again";
    m_vehicle->m_car = m_model;

    delete m_level;
    Run("Tick(GetPlayerSpeed()) Tick(select('#', GetNitro())) LockPlayer(true)\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"12.5", "0", "40", "0", "0"}));
    EXPECT_FALSE(m_vehicle->m_locked);
}

TEST_F(PlayerFunctions, CameraModesCycleAndTakeTheirKeys)
{
    m_level->m_cameraDistance = 6;
    m_level->m_camera2Distance = 9;
    Run("Tick(ChangeGameCamera()) Tick(ChangeGameCamera()) Tick(ChangeGameCamera()) Tick(GetCameraPlayer())\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"1", "2", "0", "0"}));
    EXPECT_FLOAT_EQ(m_level->m_currentDistance, 6);

    Run("SetCameraPlayer(0) Tick(GetCameraPlayer())\n");
    EXPECT_FLOAT_EQ(m_level->m_currentDistance, 9) << "the second chase view's keys";
    Run("Tick(select('#', SetCameraPlayer(nil))) Tick(GetCameraPlayer())\n");
    EXPECT_FLOAT_EQ(m_level->m_currentDistance, 6);

    m_level->m_cameraViewMode = 7;
    Run("Tick(ChangeGameCamera())\n");
    delete m_level;
    Run("Tick(ChangeGameCamera()) Tick(select('#', GetCameraPlayer())) SetCameraPlayer(true)\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"1", "2", "0", "0", "1", "0", "0", "0", "-1", "0"}));
}

TEST_F(PlayerFunctions, TriggerNeedsAWeaponWithAmmunition)
{
    const struct {
        const char* call;
        std::int32_t slot;
        bool outOfAmmunition;
        std::int32_t kind;
        bool heldBefore;
        bool held;
        float flameTick;
    } cases[] = {
        {"SetShot(v, true)", 0, false, 0, false, true, 0.15f},
        {"SetShot(v, 0)", -1, false, 0, false, false, 0.15f},
        {"SetShot(v, true)", 1, true, 0, true, false, 0.15f},
        {"SetShot(v, nil)", 2, false, 0, true, false, 0.15f},
        // The flame thrower pulled anew strikes at once; held on, it keeps its pace.
        {"SetShot(v, true)", 2, false, 8, false, true, 0},
        {"SetShot(v, true)", 2, false, 8, true, true, 0.15f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        m_vehicle->m_selectedWeapon = c.slot;
        m_vehicle->m_outOfAmmunition = c.outOfAmmunition;
        m_vehicle->m_weaponKind = c.kind;
        m_vehicle->m_triggerHeld = c.heldBefore;
        m_vehicle->m_flameTick = 0.15f;
        Run(std::string(c.call) + "\n");
        EXPECT_EQ(m_vehicle->m_triggerHeld, c.held);
        EXPECT_FLOAT_EQ(m_vehicle->m_flameTick, c.flameTick);
    }

    CPGameData data;
    Run("SetPlayerType(0)\n");
    EXPECT_EQ(data.GetCurrentCar(), 10) << "the player and the second team";
    Run("SetPlayerType(false)\n");
    EXPECT_EQ(data.GetCurrentCar(), 9) << "the player and the first team";
}

} // namespace
