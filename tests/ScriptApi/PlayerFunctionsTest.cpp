/*
 * Tests the script functions that drive the player's vehicle. Each test builds a level whose
 * player vehicle carries a RecordingModel, then runs a Lua snippet through AddScript and Update.
 * It then checks the vehicle's fields, the model's recorded calls and the values the snippet
 * passed to Tick, which are collected in s_ticks. WeaponCycling adds weapon children, item records
 * and two sound files, so that sound starts can be counted. PlayerDamage adds "main" and
 * "gamemenu" scripts and traces the commands sent to them. Tests that delete the level check how
 * each function behaves without one.
 */
#include "ScriptFixture.h"

#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Platform/AudioHeadless.h"
#include "Sound/NAudio.h"

#include "SoundSynth.h"

#include <numeric>

namespace {

// Stands in for the vehicle's car model: records what the vehicle hands it.
class RecordingModel : public IPMMObject, public VehicleModel {
public:
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "RecordingModel"; }
    void SetControls(float, float) override {}
    // Each brake and lock call is appended in call order, so a test can compare the whole sequence
    // against one expected vector.
    void SetBrake(bool on) override { calls.push_back(on ? "brake on" : "brake off"); }
    void SetLocked(bool locked) override { calls.push_back(locked ? "locked" : "unlocked"); }
    Vec4 GetVelocity() const override { return Vec4(); }
    float GetSpeed() const override { return 0; }
    // Returns a reference to a member, so callers can both read and write the push time.
    float& PushTime() override { return m_pushTime; }
    float GetPushStrength() const override { return 0; }
    void SetPushStrength(float) override {}
    const std::string& GetShadowTextureName() const override { return m_shadow; }
    Platform::PhysicsBody* GetBody() const override { return nullptr; }
    void ApplyImpulseAt(const Vec3&, const Vec3&) override {}
    ShadowTerrain GetShadowTerrain() const override { return {}; }

    // Only SetBrake and SetLocked fill this; the other overrides return fixed values and record
    // nothing.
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
        // The level is created first. The vehicle then gets the recording model as its car and
        // becomes the level's player vehicle, so both vehicle-targeted and player-wide script
        // functions reach it.
        ScriptFixture::SetUp();
        m_level = new CPLevel();
        m_vehicle = new CPVehicleObject();
        m_model = new RecordingModel();
        m_vehicle->m_car = m_model;
        m_level->m_playerVehicle = m_vehicle;
    }
    void TearDown() override
    {
        // Deletes whatever CPLevel::GetInstance() returns rather than m_level, because several
        // tests delete m_level themselves before teardown.
        delete CPLevel::GetInstance();
        m_vehicle.Reset();
        m_model.Reset();
        ScriptFixture::TearDown();
    }
    void Run(const std::string& body)
    {
        // ObjectToText turns the vehicle into text and StringToPointer turns it back, so each
        // snippet can name it as the local v; the checks that follow rely on Update having run the
        // script.
        AddScript("player", "local v = StringToPointer('" + ObjectToText(m_vehicle.Get()) + "')\n" + body)->Update();
    }

    // Raw pointer: tests that remove the level delete it through this.
    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_vehicle;
    CPRefPtr<RecordingModel> m_model;
};

TEST_F(PlayerFunctions, DriveBrakeAndLock)
{
    // SetCarParams takes throttle, then steering, and accepts the string '-0.25' as a number.
    // SetBrake(v, 0) records "brake on", since 0 is true in Lua.
    Run("SetCarParams(v, 0.5, '-0.25') SetBrake(v, 0)\n");
    EXPECT_FLOAT_EQ(m_vehicle->m_throttle, 0.5f);
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, -0.25f);

    m_vehicle->SetNoThrottle(true);
    Run("SetCarParams(v, 0.75, 0.5)\n");
    EXPECT_FLOAT_EQ(m_vehicle->m_throttle, 0) << "the drive is blocked, the steering is not";
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, 0.5f);
    m_vehicle->SetNoThrottle(false);

    // LockPlayer(1) records "locked". While locked, SetCarParams and SetBrake(v, false) leave the
    // inputs and the model untouched. LockPlayer(nil) records "unlocked", and SetBrake(v) with no
    // flag records "brake off", which gives the four calls checked below.
    Run("LockPlayer(1) SetCarParams(v, 1, 1) SetBrake(v, false) LockPlayer(nil) SetBrake(v)\n");
    EXPECT_FLOAT_EQ(m_vehicle->m_throttle, 0);
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, 0.5f) << "a locked vehicle keeps its inputs";
    EXPECT_FALSE(m_vehicle->m_locked);
    EXPECT_EQ(m_model->calls, (std::vector<std::string>{"brake on", "locked", "unlocked", "brake off"}));

    // Anything but a vehicle does nothing.
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    // A plain CPGameObject stands where a vehicle is expected, and nil as well; the steering and
    // the four recorded calls must stay as they were.
    AddScript("crate", "local c = StringToPointer('" + ObjectToText(crate.Get()) +
                           "')\nSetCarParams(c, 1, 1) SetBrake(c, true) Spawn(c) SetCarParams(nil, 1, 1)\n")
        ->Update();
    EXPECT_FLOAT_EQ(m_vehicle->m_steering, 0.5f);
    EXPECT_EQ(m_model->calls.size(), 4u);
}

TEST_F(PlayerFunctions, SpeedBoostAndRespawn)
{
    m_level->m_playerSpeed = 12.5f;
    // 12.5 becomes the first tick. With the recording model as car, GetNitro returns no values, so
    // select('#') gives "0".
    Run("Tick(GetPlayerSpeed()) Tick(select('#', GetNitro()))\n");
    // Swapping in a CPCar as the car lets GetNitro read its boost meter, giving the tick "40".
    CPRefPtr<CPCar> car(new CPCar(m_vehicle.Get()));
    car->m_boostMeter = 40;
    m_vehicle->m_car = car;
    Run("Tick(GetNitro())\n");

    m_level->m_startPosition = Vec3(3, 4, 1);
    m_vehicle->SetPosition(Vec3(50, 60, 2));
    // A rotation of pi about X turns the vehicle upside down, so an up axis with z near 1
    // afterwards shows that Spawn reset the rotation.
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
    // With the level gone, GetPlayerSpeed gives 0, GetNitro returns nothing and LockPlayer(true)
    // leaves the vehicle unlocked; these make the last two ticks.
    Run("Tick(GetPlayerSpeed()) Tick(select('#', GetNitro())) LockPlayer(true)\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"12.5", "0", "40", "0", "0"}));
    EXPECT_FALSE(m_vehicle->m_locked);
}

TEST_F(PlayerFunctions, CameraModesCycleAndTakeTheirKeys)
{
    m_level->m_cameraDistance = 6;
    m_level->m_camera2Distance = 9;
    // ChangeGameCamera steps the view from 0 to 1 to 2 and wraps back to 0, returning the new mode
    // each time. Back at mode 0, the current distance takes m_cameraDistance, 6.
    Run("Tick(ChangeGameCamera()) Tick(ChangeGameCamera()) Tick(ChangeGameCamera()) Tick(GetCameraPlayer())\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"1", "2", "0", "0"}));
    EXPECT_FLOAT_EQ(m_level->m_currentDistance, 6);

    // SetCameraPlayer(0) switches to the second chase view, since 0 is true in Lua.
    // GetCameraPlayer then ticks "1" and the distance becomes m_camera2Distance, 9.
    Run("SetCameraPlayer(0) Tick(GetCameraPlayer())\n");
    EXPECT_FLOAT_EQ(m_level->m_currentDistance, 9) << "the second chase view's keys";
    // SetCameraPlayer(nil) returns nothing and switches back, giving the ticks "0" and "0" and a
    // distance of 6 again.
    Run("Tick(select('#', SetCameraPlayer(nil))) Tick(GetCameraPlayer())\n");
    EXPECT_FLOAT_EQ(m_level->m_currentDistance, 6);

    m_level->m_cameraViewMode = 7;
    // After the out-of-range mode 7 the next mode is 0, ticked as "0".
    Run("Tick(ChangeGameCamera())\n");
    delete m_level;
    // Without a level, ChangeGameCamera returns -1 and GetCameraPlayer returns no values, giving
    // the last ticks "-1" and "0".
    Run("Tick(ChangeGameCamera()) Tick(select('#', GetCameraPlayer())) SetCameraPlayer(true)\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"1", "2", "0", "0", "1", "0", "0", "0", "-1", "0"}));
}

TEST_F(PlayerFunctions, TriggerNeedsAWeaponWithAmmunition)
{
    // In these cases the trigger ends up held only in the rows calling SetShot(v, true) with a
    // selected slot and ammunition left; nil releases it.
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
        // The flame tick is reset to 0.15 before each case, so a 0 afterwards shows that SetShot
        // restarted it.
        m_vehicle->m_flameTick = 0.15f;
        Run(std::string(c.call) + "\n");
        EXPECT_EQ(m_vehicle->m_triggerHeld, c.held);
        EXPECT_FLOAT_EQ(m_vehicle->m_flameTick, c.flameTick);
    }

    CPGameData data;
    // The local CPGameData reads the result: SetPlayerType(0) selects car 10 and false selects car
    // 9.
    Run("SetPlayerType(0)\n");
    EXPECT_EQ(data.GetCurrentCar(), 10) << "the player and the second team";
    Run("SetPlayerType(false)\n");
    EXPECT_EQ(data.GetCurrentCar(), 9) << "the player and the first team";
}

TEST_F(PlayerFunctions, MinesAreLaidOnlyFromAnEquippedVehicleWithMinesLeft)
{
    // In these cases the trigger goes on only when mines are equipped and not empty, and the
    // argument is true in Lua, where 0 counts as true.
    const struct {
        bool equipped, empty;
        const char* on;
        bool laying;
    } cases[] = {
        // As built, nothing equips mines: the switch stays off.
        {false, false, "true", false}, {true, false, "0", true},      {true, true, "true", false},
        {true, false, "nil", false},   {true, false, "false", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.on);
        m_vehicle->m_mineAvailable = c.equipped;
        m_vehicle->m_minesEmpty = c.empty;
        // Presetting the opposite of the expected value makes a pass show that SetMineShot
        // actually wrote the trigger.
        m_vehicle->m_mineTrigger = !c.laying;
        Run(std::string("SetMineShot(v, ") + c.on + ")\n");
        EXPECT_EQ(m_vehicle->m_mineTrigger, c.laying);
    }
}

TEST_F(PlayerFunctions, TheCurrentWeaponIsTheNamedDescendantAndNothingElseChanges)
{
    CPRefPtr<CPGameObject> mount(new CPGameObject("mount"));
    CPRefPtr<CPGameObject> gun(new CPGameObject("hmgun"));
    // The gun is a grandchild of the vehicle, under "mount", so SetCurrentWeapon must search below
    // the direct children.
    mount->AttachChild(gun);
    m_vehicle->AttachChild(mount);
    m_vehicle->m_selectedWeapon = 1;
    m_vehicle->m_weaponKind = 4;
    gun->SetVisible(false);

    Run("SetCurrentWeapon(v, 'hmgun')\n");
    EXPECT_EQ(m_vehicle->m_weaponObject.Get(), gun.Get());
    EXPECT_FALSE(gun->IsVisible());
    EXPECT_EQ(m_vehicle->m_selectedWeapon, 1);
    EXPECT_EQ(m_vehicle->m_weaponKind, 4);
    // No descendant is named 'none', so the weapon object is cleared.
    Run("SetCurrentWeapon(v, 'none')\n");
    EXPECT_FALSE(m_vehicle->m_weaponObject);

    // A name of the wrong kind stops the script, with or without a vehicle.
    Run("Tick('before') SetCurrentWeapon(nil, {}) Tick('after')\n");
    EXPECT_EQ(s_ticks, std::vector<std::string>{"before"});
    EXPECT_TRUE(m_log.Contains("string expected, got table")) << m_log.Text();
    m_vehicle->Deactivate();
}

// The player's vehicle with three weapon children, the set-up's weapons as
// records, and the two cycling sounds, each told apart by its samples.
class WeaponCycling : public PlayerFunctions {
protected:
    void SetUp() override
    {
        PlayerFunctions::SetUp();
        // Both sounds use one 8-bit mono format and differ only in their samples, kChange and
        // kUndo, which is how Starts tells them apart.
        SoundSynth::WaveSpec format;
        format.channels = 1;
        format.bits = 8;
        format.rate = 22050;
        m_game.Write("Data/Sounds/change.wav", SoundSynth::Wave(format, kChange));
        m_game.Write("Data/Sounds/undo.wav", SoundSynth::Wave(format, kUndo));
        // Sounds.dat maps the names change_weapon and undo_weapon to the two files, one
        // CRLF-terminated entry per line.
        m_game.Write("Data/Sounds/Sounds.dat", "change_weapon;change.wav;2d\r\nundo_weapon;undo.wav;2d\r\n");
        m_audioManager = std::make_unique<CNAudio>();
        ASSERT_EQ(m_audioManager->Init(&m_window), S_OK);
        // Each weapon name gets both a record in the weapon item table and a vehicle child of the
        // same name; the cycling tests expect the selected child to become m_weaponObject.
        for (const char* name : {"mgun", "rlauncher", "firethrower"}) {
            ItemRecord record;
            record.name = name;
            m_data.GetItemTable(ItemKind::Weapon).Add(name, record);
            m_vehicle->AttachChild(CPRefPtr<CPGameObject>(new CPGameObject(name)));
        }
    }
    void TearDown() override
    {
        m_vehicle->m_weaponObject.Reset();
        m_vehicle->Deactivate();
        m_audioManager.reset();
        PlayerFunctions::TearDown();
    }

    // How many times the sound of these samples started.
    int Starts(const std::string& samples) const
    {
        // Sums the start counts of every headless buffer whose bytes equal the given samples;
        // buffers holding other data add 0.
        return std::accumulate(m_audio.buffers.begin(), m_audio.buffers.end(), 0, [&](int sum, const auto& buffer) {
            const bool same = std::string(buffer->data.begin(), buffer->data.end()) == samples;
            return sum + (same ? buffer->starts : 0);
        });
    }

    static constexpr const char* kChange = "abcdefgh";
    static constexpr const char* kUndo = "zyxwvuts";
    ScopedDefaultSettings m_settings;
    ScopedGameFolder m_game;
    Platform::HeadlessAudio m_audio;
    // Declared after m_audio, so it is built after the object it points to and destroyed before
    // it.
    ScopedAudioBackend m_backend{&m_audio};
    int m_window = 0;
    std::unique_ptr<CNAudio> m_audioManager;
    CPGameData m_data;
};

TEST_F(WeaponCycling, StepsOverEmptySlotsWrapsAroundAndSoundsWhetherTheSlotChanged)
{
    // For example, "over the empty middle slot" starts at 0; next skips the empty slot 1 and lands
    // on 2, rlauncher, kind 4. "previous from none" starts at -1 and takes the last filled slot,
    // 1.
    const struct {
        const char* what;
        const char* call;
        const char* weapons[3];
        std::int32_t from, to;
        bool changed;
        std::int32_t kind;
    } cases[] = {
        {"over the empty middle slot", "SetNextWeapon", {"mgun", "", "rlauncher"}, 0, 2, true, 4},
        {"next wraps to the first", "SetNextWeapon", {"mgun", "", "rlauncher"}, 2, 0, true, 0},
        {"previous from the first wraps to the last",
         "SetPrevWeapon",
         {"mgun", "rlauncher", "firethrower"},
         0,
         2,
         true,
         8},
        {"previous over the empty middle slot", "SetPrevWeapon", {"mgun", "", "rlauncher"}, 2, 0, true, 0},
        {"previous from none", "SetPrevWeapon", {"mgun", "rlauncher", ""}, -1, 1, true, 4},
        {"one weapon only", "SetNextWeapon", {"", "rlauncher", ""}, 1, 1, false, 4},
        {"no weapon, one was chosen", "SetNextWeapon", {"", "", ""}, 2, -1, true, -1},
        {"no weapon, none was chosen", "SetPrevWeapon", {"", "", ""}, -1, -1, false, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The committed set-up decides which slots hold a weapon, and an empty name is an empty
        // slot.
        for (int slot = 0; slot < 3; ++slot)
            m_data.m_committedSetup.weapons[slot] = c.weapons[slot];
        m_vehicle->m_selectedWeapon = c.from;
        // Reset to -1 so the kind afterwards shows the weapon taken: in these cases mgun gives 0,
        // rlauncher 4, firethrower 8, and no weapon leaves -1.
        m_vehicle->m_weaponKind = -1;
        // Start counts accumulate across cases, so each call is measured from a baseline: one
        // change start when the slot moved, one undo start when it stayed.
        const int changes = Starts(kChange), undos = Starts(kUndo);
        Run(std::string(c.call) + "(v)\n");
        EXPECT_EQ(m_vehicle->m_selectedWeapon, c.to);
        EXPECT_EQ(Starts(kChange) - changes, c.changed ? 1 : 0);
        EXPECT_EQ(Starts(kUndo) - undos, c.changed ? 0 : 1);
        EXPECT_EQ(m_vehicle->m_weaponKind, c.kind) << "the weapon taken";
        // A weapon object is checked only when a slot was chosen; it must be the child named by
        // that slot and be visible.
        if (c.to >= 0) {
            ASSERT_TRUE(m_vehicle->m_weaponObject);
            EXPECT_EQ(m_vehicle->m_weaponObject->GetName(), std::string(c.weapons[c.to]));
            EXPECT_TRUE(m_vehicle->m_weaponObject->IsVisible());
        }
    }
}

TEST_F(WeaponCycling, ASoundStillPlayingStartsAgainAndAnExhaustedSlotCannotFire)
{
    for (int slot = 0; slot < 3; ++slot)
        m_data.m_committedSetup.weapons[slot] = "mgun";
    // The negative ammunition in slot 1 makes the move onto it set m_outOfAmmunition.
    m_vehicle->m_ammunition[1] = -0.5f;
    m_vehicle->m_selectedWeapon = 0;
    Run("SetNextWeapon(v)\n");
    EXPECT_EQ(m_vehicle->m_selectedWeapon, 1);
    EXPECT_TRUE(m_vehicle->m_outOfAmmunition);
    // The nil call moves nothing, so the two change starts come from the moves 0 to 1 and 1 to 2.
    Run("SetNextWeapon(v) SetNextWeapon(nil)\n");
    EXPECT_EQ(Starts(kChange), 2) << "stopped, rewound and played again";
    EXPECT_EQ(m_vehicle->m_selectedWeapon, 2);
}

// The player's life, its notifications and its counters, with "main" and
// "gamemenu" listening.
class PlayerDamage : public PlayerFunctions {
protected:
    void SetUp() override
    {
        PlayerFunctions::SetUp();
        // Both scripts have empty bodies; they stand as the receivers of the commands that the
        // damage functions send.
        AddScript("main", "", {"main"});
        AddScript("gamemenu", "");
        // Records every command as "script:command" in order, so the cases can compare the exact
        // notifications.
        CPLuaScript::SetCommandTrace([this](const CPLuaScript& script, const ScriptCommand& command) {
            m_commands.push_back(script.GetName() + ":" + command.name);
        });
    }
    void TearDown() override
    {
        // The trace lambda captures this, so it is cleared before the fixture goes away.
        CPLuaScript::SetCommandTrace(nullptr);
        PlayerFunctions::TearDown();
    }

    CPGameData m_data;
    std::vector<std::string> m_commands;
};

TEST_F(PlayerDamage, LifeFallsByTheScaledAmountWarnsOnceAndEndsInOneDeathNotice)
{
    // Life falls by amount times coefficient, e.g. 100 - 10 x 2 = 80. In these cases say_critical
    // comes only when life starts above 20 and ends at 20 or less: 25 to 15 and 30 to 20, but not
    // 15 to 5. The call returns false only when the damage exceeds the life left, which then stays
    // at 0; 5 - 5 = 0 still returns true.
    const struct {
        float coefficient, life, amount;
        const char* result;
        float lifeAfter;
        std::vector<std::string> commands;
    } cases[] = {
        {1, 25, 10, "true", 15, {"main:say_critical", "gamemenu:update_game_interface"}},
        {1, 15, 10, "true", 5, {"gamemenu:update_game_interface"}},
        {1, 20, 0, "true", 20, {"gamemenu:update_game_interface"}},
        {2, 100, 10, "true", 80, {"gamemenu:update_game_interface"}},
        {2, 30, 5, "true", 20, {"main:say_critical", "gamemenu:update_game_interface"}},
        {1, 5, 5, "true", 0, {"gamemenu:update_game_interface"}},
        {1, 5, 10, "false", 0, {"gamemenu:update_game_interface", "main:player_dead"}},
        // Told once per vehicle.
        {1, 0, 10, "false", 0, {"gamemenu:update_game_interface"}},
        // Kept: a negative amount heals without a ceiling.
        {1, 5, -200, "true", 205, {"gamemenu:update_game_interface"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.life << " - " << c.amount << " x " << c.coefficient);
        m_data.m_coefficientC = c.coefficient;
        // The commands and ticks are cleared for each case, but the same vehicle carries over, so
        // the earlier death still counts.
        m_vehicle->m_armour = c.life;
        m_commands.clear();
        s_ticks.clear();
        // std::to_string writes the amount with six decimals, e.g. "10.000000", which Lua reads as
        // the same number.
        Run("Tick(tostring(DamagePlayer(v, " + std::to_string(c.amount) + ")))\n");
        EXPECT_EQ(s_ticks, std::vector<std::string>{c.result});
        EXPECT_FLOAT_EQ(m_vehicle->m_armour, c.lifeAfter);
        EXPECT_EQ(m_commands, c.commands);
    }
    m_commands.clear();
    s_ticks.clear();
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    // Both nil and a non-vehicle object return true and send no command.
    Run("Tick(tostring(DamagePlayer(nil, 50))) Tick(tostring(DamagePlayer(StringToPointer('" +
        ObjectToText(crate.Get()) + "'), 50)))\n");
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"true", "true"})) << "no vehicle is never hurt";
    EXPECT_TRUE(m_commands.empty());
}

TEST_F(PlayerDamage, StateQueriesFollowTheVehicleAndTheLevel)
{
    auto query = [this](const std::string& calls) {
        s_ticks.clear();
        Run(calls);
        return s_ticks;
    };
    // GetPlayerDamage is called twice: once counted by select('#'), once joined, where or '' keeps
    // the join working when it returns nothing.
    const std::string all = "Tick(tostring(IsDead())) Tick(tostring(IsInGloom(v))) Tick(tostring(IsDamageMsg())) "
                            "Tick(select('#', GetPlayerDamage()) .. ':' .. (GetPlayerDamage() or ''))\n";
    EXPECT_EQ(query(all), (std::vector<std::string>{"false", "false", "false", "1:0"}));
    m_vehicle->m_dead = true;
    m_vehicle->m_inGloom = true;
    m_vehicle->m_damage = 100;
    EXPECT_EQ(query(all), (std::vector<std::string>{"true", "true", "true", "1:100"}));
    m_vehicle->m_damage = 99.5f;
    m_level->m_finished = true;
    EXPECT_EQ(query(all), (std::vector<std::string>{"true", "true", "true", "1:99.5"})) << "the finish";
    EXPECT_EQ(query("Tick(tostring(IsInGloom(nil)))\n"), std::vector<std::string>{"false"});

    // Without a level, IsDead and IsInGloom still give true, IsDamageMsg gives false and
    // GetPlayerDamage returns nothing, hence "0:".
    delete m_level;
    m_level = nullptr;
    EXPECT_EQ(query(all), (std::vector<std::string>{"true", "true", "false", "0:"})) << "without a level";
}

TEST_F(PlayerDamage, CountersAndLocksReachTheStoreThePlayerAndEveryRider)
{
    CPRefPtr<CPVehicleObject> rival(new CPVehicleObject("rival"));
    m_level->m_vehicles = {m_vehicle, rival};
    m_data.m_maxAbilityCount = 2;
    s_ticks.clear();
    // SetKills(7.9) stores a score of 7, and '12' sets the mana. ActivateAbilities returns the
    // count and the maximum: 3 and 2, then 3 and -4, since SetMaxAbilityCount accepts a negative
    // value. LockPlayers(0) locks every vehicle in m_vehicles, 0 being true in Lua.
    Run("SetKills(7.9) SetAbilitiesCount(3) SetPlayerMana('12') Tick(table.concat({ActivateAbilities()}, ',')) "
        "SetMaxAbilityCount(-4) Tick(table.concat({ActivateAbilities()}, ',')) Tick(GetPlayerMana()) "
        "LockPlayers(0)\n");
    EXPECT_EQ(m_data.m_score, 7) << "the kill counter";
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"3,2", "3,-4", "12"}));
    EXPECT_TRUE(m_vehicle->m_locked);
    EXPECT_TRUE(rival->m_locked);
    // Only the player's vehicle carries the recording model, so a single "locked" entry shows it
    // was locked once.
    EXPECT_EQ(m_model->calls, std::vector<std::string>{"locked"}) << "the player once";
    Run("LockPlayers(false)\n");
    EXPECT_FALSE(m_vehicle->m_locked);
    EXPECT_FALSE(rival->m_locked);

    delete m_level;
    m_level = nullptr;
    s_ticks.clear();
    // Without a level, SetAbilitiesCount leaves the vehicle's count at 3, LockPlayers does nothing
    // and ActivateAbilities returns no values, while SetKills still writes the score.
    Run("SetAbilitiesCount(9) LockPlayers(true) Tick(select('#', ActivateAbilities())) SetKills(1)\n");
    EXPECT_EQ(m_vehicle->m_abilityCount, 3);
    EXPECT_FALSE(rival->m_locked);
    EXPECT_EQ(s_ticks, std::vector<std::string>{"0"});
    EXPECT_EQ(m_data.m_score, 1) << "the store outlives levels";
}

} // namespace
