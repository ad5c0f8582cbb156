/*
 * Tests the AI task and its vehicle controllers by driving fake cars along track lines built from
 * straight runs of points. The fixture sets the global clocks and the two character timers, fills
 * every line slot of a bare level with one ring, creates an AI_Task, and registers three Lua
 * scripts with a script manager. Each test binds a controller to a new car with Driver, moves the
 * running time on with Step, and then compares throttle, steering and brake with a table. Actions
 * and wake-ups show up as commands queued on the scripts, read back through Drain, and FakeCar
 * logs every brake call.
 */
#include "AIFixture.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Game/AI_Task.h"
#include "Game/AI_Vehicle.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Heading for the reversed cases, where the car points back along the line's -x.
constexpr float kPi = 3.14159265f;

// A car model that records the brake.
class FakeCar final : public CPCarBase, public VehicleModel {
public:
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "FakeCar"; }
    void SetControls(float, float) override {}
    void SetBrake(bool on) override
    {
        brake = on;
        brakeCalls.push_back(on);
    }
    void SetLocked(bool) override {}
    Vec4 GetVelocity() const override { return Vec4(); }
    float GetSpeed() const override { return 0; }
    // Returns the member by reference so the caller can write the push timer through it.
    float& PushTime() override { return pushTime; }
    float GetPushStrength() const override { return 0; }
    void SetPushStrength(float) override {}
    const std::string& GetShadowTextureName() const override { return shadow; }
    void ApplyImpulseAt(const Vec3&, const Vec3&) override {}
    Platform::PhysicsBody* GetBody() const override { return nullptr; }
    ShadowTerrain GetShadowTerrain() const override { return ShadowTerrain(); }

    bool brake = false;
    std::vector<bool> brakeCalls;
    float pushTime = 0;
    std::string shadow;
};

// Every command the script holds, oldest first, as "name:params".
std::vector<std::string> Drain(CPLuaScript& script)
{
    // Loops until SetNextCommand reports no more, which empties the queue. Each call therefore
    // returns only what was queued since the last one: a command "start" with one parameter "42"
    // comes back as "start:42".
    std::vector<std::string> commands;
    while (script.SetNextCommand()) {
        const ScriptCommand* command = script.GetCurrentCommand();
        std::string text = command->name;
        for (const std::string& param : command->params)
            text += ":" + param;
        commands.push_back(text);
    }
    return commands;
}

// Records on which frames each controller ran.
class CountingController : public AIController {
public:
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CountingController"; }
    // g_frameCounter is the global the test loop sets before each task update.
    void Update() override { frames.push_back(g_frameCounter); }
    std::vector<std::int32_t> frames;
};

// Factory for SetAIControllerFactory, so that every controller the task creates is a
// CountingController.
CPRefPtr<AIController> MakeCounting()
{
    return CPRefPtr<AIController>(new CountingController);
}

TEST(AITask, EachListRunsOneControllerPerFrameInTurn)
{
    // The factory is in place only while the task is built, then cleared, so only the controllers
    // made in the constructor are counting ones.
    SetAIControllerFactory(MakeCounting);
    CPRefPtr<AI_Task> task(new AI_Task);
    SetAIControllerFactory(nullptr);
    EXPECT_EQ(AI_Task::GetInstance(), task.Get());
    EXPECT_EQ(task->GetPriority(), 5000);
    // The counting controller is not an AI_Vehicle, so the lookup yields null.
    EXPECT_EQ(task->GetVehicle(0), nullptr) << "a controller of another kind";
    auto counting = [](const std::vector<CPRefPtr<AIController>>& list) {
        std::vector<CPRefPtr<CountingController>> controllers;
        for (const CPRefPtr<AIController>& controller : list)
            controllers.emplace_back(dynamic_cast<CountingController*>(controller.Get()));
        return controllers;
    };
    std::vector<CPRefPtr<CountingController>> first = counting(task->GetFirstList());
    std::vector<CPRefPtr<CountingController>> second = counting(task->GetSecondList());
    ASSERT_EQ(first.size(), 5u);
    ASSERT_EQ(second.size(), 5u);

    // Round robin inside each list of five: first[0] runs on 1, 6 and 11, and first[4] on 5 and
    // 10.
    for (g_frameCounter = 1; g_frameCounter <= 11; ++g_frameCounter)
        task->Update();
    EXPECT_EQ(first[0]->frames, (std::vector<std::int32_t>{1, 6, 11}));
    EXPECT_EQ(first[4]->frames, (std::vector<std::int32_t>{5, 10}));
    EXPECT_TRUE(second[0]->frames.empty()) << "the second list waits for the vehicle restore";

    // From frame 12 the second list starts at its first controller. The first list keeps its own
    // turn, so first[0] comes round again at 16.
    task->EnableSecondList();
    task->SetVehicleLine(10, 0, nullptr); // beyond the lists: nothing
    for (; g_frameCounter <= 16; ++g_frameCounter)
        task->Update();
    EXPECT_EQ(first[0]->frames, (std::vector<std::int32_t>{1, 6, 11, 16}));
    EXPECT_EQ(second[0]->frames, (std::vector<std::int32_t>{12}));
    EXPECT_EQ(second[4]->frames, (std::vector<std::int32_t>{16}));

    // The level stop empties both lists for good.
    task->Stop();
    // After Stop no controller of either list runs from 17 to 30.
    for (; g_frameCounter <= 30; ++g_frameCounter)
        task->Update();
    EXPECT_EQ(first[0]->frames, (std::vector<std::int32_t>{1, 6, 11, 16}));
    EXPECT_EQ(second[0]->frames, (std::vector<std::int32_t>{12}));
    // Resets the shared frame counter and drops every reference before CollectGarbage, so the
    // singleton pointer reads null once the task is gone.
    g_frameCounter = 0;
    task.Reset();
    first.clear();
    second.clear();
    CollectGarbage();
    EXPECT_EQ(AI_Task::GetInstance(), nullptr);
}

// A bare level whose three line slots hold one ring out along +x at y = 0
// and back at y = 60, the AI task, and the scripts the controllers talk to.
class AIDriving : public ::testing::Test {
protected:
    // Running time starts at 100 and each frame is 0.1 s. Both character timers start at zero for
    // every test.
    AIDriving()
    {
        g_runningTime = 100;
        g_frameDelta = 0.1f;
        g_firstCharacterTimer = 0;
        g_secondCharacterTimer = 0;
        level = new CPLevel;
        // Out from x = -100 to 300 at y = 0 and back at y = 60, in points 10 apart. The same ring
        // object sits in all three line slots.
        ring = TrackLine::FromPoints(StraightRingPoints(-100, 300));
        for (CPRefPtr<TrackLine>& slot : level->m_trackLines)
            slot = ring;
        task = new AI_Task;
        for (const char* name : {"talbon", "morvane"})
            scripts[name] = Script(name, {});
        scripts["listener"] = Script("listener", {"action_listener"});
    }

    ~AIDriving() override
    {
        // The level is deleted first. Then the task, ring and scripts are released and collected,
        // and the globals go back to zero so the next test starts clean.
        delete level;
        task.Reset();
        ring.Reset();
        scriptManager.reset();
        scripts.clear();
        CollectGarbage();
        g_runningTime = 0;
        g_frameDelta = 0;
        g_firstCharacterTimer = 0;
        g_secondCharacterTimer = 0;
    }

    CPRefPtr<CPLuaScript> Script(const std::string& name, const std::vector<std::string>& categories)
    {
        // Each script runs an empty source. It exists only to collect the commands that
        // controllers send it.
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource(name, "", 0);
        script->Start();
        scriptManager->RegisterScript(script, categories);
        return script;
    }

    std::vector<std::string> Commands(const std::string& script) { return Drain(*scripts[script]); }

    // Controller `number` driving a new car of that scene-object name and
    // model at `position`, on the ring from its segment at (0, 0), past
    // its warm-up.
    AI_Vehicle& Driver(int number, const std::string& name, const std::string& model, const Vec3& position,
                       float heading = 0)
    {
        // Every car gets the recording model and a unit box. Its name decides its side and its
        // model decides its checks.
        CPRefPtr<CPVehicleObject> car(new CPVehicleObject(name));
        car->SetModelName(model);
        car->m_car = CPRefPtr<IPMMObject>(new FakeCar);
        car->GetBoxList().emplace_back(Vec3(), Vec3(1, 1, 1));
        car->SetPosition(position);
        car->UpdateTransforms();
        // The controller is reused: calling Driver again with the same number rebinds it to a
        // fresh car, and the table-driven tests rely on that.
        AI_Vehicle* driver = task->GetVehicle(number);
        EXPECT_NE(driver, nullptr);
        driver->SetCar(car);
        TrackLineSegment* start = SegmentAt(*ring, 0, 0);
        for (int slot = 0; slot < 3; ++slot)
            driver->SetLine(slot, start);
        driver->m_position = position;
        // Heading is measured in the x-y plane, so 0 points along +x, the way the ring's first
        // half runs.
        driver->m_forward = Vec3(std::cos(heading), std::sin(heading), 0);
        // 6 lies beyond the five-second warm-up, so steering applies at once.
        driver->m_warmUpTime = 6;
        driver->m_stuckTimer = 0;
        // The stuck check measures movement from here, with its clock at zero.
        driver->m_stuckCheckPosition = position;
        return *driver;
    }

    // Moves the running time on by dt and updates the controller.
    void Step(AI_Vehicle& driver, float dt)
    {
        // Only the running time moves on. g_frameDelta keeps whatever value the fixture or the
        // test set.
        g_runningTime += dt;
        driver.Update();
    }

    static FakeCar& Model(AI_Vehicle& driver) { return *dynamic_cast<FakeCar*>(driver.GetCar()->m_car.Get()); }

    LogCapture log;
    std::unique_ptr<CPScriptManager> scriptManager = std::make_unique<CPScriptManager>();
    std::map<std::string, CPRefPtr<CPLuaScript>> scripts;
    CPLevel* level = nullptr;
    CPRefPtr<TrackLine> ring;
    CPRefPtr<AI_Task> task;
};

TEST_F(AIDriving, HeadingErrorOffsetAndSpeedGiveThrottleSteeringAndBrake)
{
    // Steering is the squared heading error over 0.7, with its sign: 0.3 gives 0.09 / 0.7 ≈ 0.129,
    // and 0.65 gives about 0.604. Full throttle applies with no steering, 1/3 while steering, and
    // -1/3 with the brake. Passive controllers ignore errors up to a smaller threshold and cap
    // full throttle at 0.2.
    const float steer65 = 0.65f * 0.65f / 0.7f;
    struct Case {
        const char* what;
        float heading; // of the car against the line's +x
        float y;       // offset from the line
        float speed;
        float gain;
        bool passive;
        float throttle;
        float steering;
        bool brake;
        bool reversed = false;
    } cases[] = {
        {"aligned on the line", 0, 0, 20, 0, false, 1, 0, false},
        {"aligned beside the line: the correction scales with the error", 0, 2, 20, 0, false, 1, 0, false},
        {"small error: no steering", 0.15f, 0, 20, 0, false, 1, 0, false},
        {"turn to the left", 0.3f, 0, 20, 0, false, 1.0f / 3, 0.3f * 0.3f / 0.7f, false},
        {"turn to the right", -0.3f, 0, 20, 0, false, 1.0f / 3, -0.3f * 0.3f / 0.7f, false},
        {"left of the line, the pull turns the error down", 0.3f, 2, 20, 0, false, 1.0f / 3, 0.25f * 0.25f / 0.7f,
         false},
        {"right of the line, no pull without the side gain", 0.3f, -2, 20, 0, false, 1.0f / 3, 0.3f * 0.3f / 0.7f,
         false},
        {"left of the line, the side gain cancels the pull", 0.3f, 2, 20, 1, false, 1.0f / 3, 0.3f * 0.3f / 0.7f,
         false},
        {"0.65 at speed 6 brakes", 0.65f, 0, 6, 0, false, -1.0f / 3, steer65, true},
        {"0.65 at speed 5 does not", 0.65f, 0, 5, 0, false, 1.0f / 3, steer65, false},
        {"exactly 0.7", 0.7f, 0, 6, 0, false, -1.0f / 3, 0.7f, true},
        {"beyond the limit steers as 0.7", 1.2f, 0, 6, 0, false, -1.0f / 3, 0.7f, true},
        {"beyond 1.5 backs off", -1.6f, 0, 6, 0, false, -1.0f / 3, -0.7f, true},
        {"passive: softer threshold", 0.15f, 0, 4, 0, true, 1.0f / 3, 0.15f * 0.15f / 0.7f, false},
        {"passive: reduced full throttle", 0, 0, 20, 0, true, 0.2f, 0, false},
        {"reversed: driving back along the line", kPi, 0, 20, 0, false, 1, 0, false, true},
        {"reversed: turned left of backwards", kPi + 0.3f, 0, 20, 0, false, 1.0f / 3, 0.3f * 0.3f / 0.7f, false, true},
    };
    for (const Case& c : cases) {
        // The car stands at x = 5 on the ring's segment from 0, offset sideways by y.
        AI_Vehicle& driver = Driver(0, "car", "motorbike", Vec3(5, c.y, 0), c.heading);
        driver.m_speed = c.speed;
        driver.m_sideLineGain = c.gain;
        driver.m_passive = c.passive;
        driver.m_reversed = c.reversed;
        Step(driver, 0.5f);
        CPVehicleObject& car = *driver.GetCar();
        EXPECT_NEAR(car.m_throttle, c.throttle, 1e-5f) << c.what;
        EXPECT_NEAR(car.m_steering, c.steering, 1e-5f) << c.what;
        EXPECT_EQ(Model(driver).brake, c.brake) << c.what;
        // These are controller fields, not car fields, so they are reset by hand before the next
        // case rebinds the same controller.
        driver.m_passive = false;
        driver.m_reversed = false;
        driver.m_sideLineGain = 0;
        driver.m_throttle = 1;
    }
}

TEST_F(AIDriving, WarmUpResendsFullThrottleStraightForFiveSeconds)
{
    // Setting the warm-up time to 0 restarts the warm-up. While it lasts, each update overwrites
    // the drive input the test sets with full throttle and no steering.
    AI_Vehicle& driver = Driver(0, "car", "motorbike", Vec3(5, 0, 0), 0.65f);
    driver.m_warmUpTime = 0;
    driver.m_speed = 20;
    CPVehicleObject& car = *driver.GetCar();
    for (int second = 1; second <= 5; ++second) {
        car.SetDriveInput(0, 0.5f);
        Step(driver, 1.0f);
        EXPECT_EQ(car.m_throttle, 1.0f) << second;
        EXPECT_EQ(car.m_steering, 0.0f) << second;
    }
    // At 105.5 s the warm-up has run its five seconds, so the 0.65 heading error is steered.
    Step(driver, 0.5f);
    EXPECT_NEAR(car.m_steering, 0.65f * 0.65f / 0.7f, 1e-5f) << "steers once warmed up";
}

TEST_F(AIDriving, ACarThatHardlyMovedForOneAndAHalfSecondsBacksOutMirroredThenDrivesOn)
{
    AI_Vehicle& driver = Driver(0, "car", "motorbike", Vec3(5, 0, 0), 0.3f);
    CPVehicleObject& car = *driver.GetCar();
    // One check every fourth 0.5 s update. The first four moves add up to 0.9, which counts as
    // stuck. Backing out starts at throttle -1 with the steering mirrored, continues at -1/3, and
    // stops at the next check.
    const float steering = 0.3f * 0.3f / 0.7f;
    // The check runs when its clock passes 1.5 s: every fourth update.
    struct Frame {
        float moveX; // since the last update
        float throttle;
        float steering;
    } frames[] = {
        {0, 1.0f / 3, steering},    {0, 1.0f / 3, steering},
        {0.5f, 1.0f / 3, steering}, {0.4f, -1, -steering}, // 0.9 in 2 s: stuck, backs out mirrored at full throttle
        {-1, -1.0f / 3, -steering},                        // and goes on backing out until the next check
        {-1, -1.0f / 3, -steering}, {-1, -1.0f / 3, -steering},
        {0, 1.0f / 3, steering}, // the next check ends it whatever the car did
        {0, 1.0f / 3, steering},    {0, 1.0f / 3, steering},
        {0, 1.0f / 3, steering},    {0, -1, -steering}, // stuck again
    };
    int index = 0;
    for (const Frame& f : frames) {
        // The test moves the controller's own position, which is what the stuck check compares,
        // and leaves the car where it was.
        driver.m_position.x += f.moveX;
        Step(driver, 0.5f);
        EXPECT_NEAR(car.m_throttle, f.throttle, 1e-5f) << "frame " << index;
        EXPECT_NEAR(car.m_steering, f.steering, 1e-5f) << "frame " << index;
        ++index;
    }
}

TEST_F(AIDriving, SideChecksSendTheModelsActionForACarOfTheOtherSideInReach)
{
    struct Case {
        const char* model;
        // The other car's scene-object name decides its side, and its model "any" plays no part.
        // The reach differs by model: audi_tt acts at 19.5 but not at 20.5 behind, bmw at 14.5
        // behind but not 15.5 ahead, and the Touareg within 10. The uaz probes ahead only and the
        // gaz behind only.
        const char* other; // scene-object name of the other controller's car
        float dx;          // where it stands ahead (+) or behind (-)
        const char* action;
    } cases[] = {
        {"audi_tt", "uaz", 19.5f, "audi_action"},
        {"audi_tt", "uaz", -20.5f, nullptr},
        {"bmw", "zil_130_", -14.5f, "bmw_action"},
        {"bmw", "gaz_3110_main", 15.5f, nullptr},
        {"volswagen_toureg", "uaz", 9.5f, "volk_action"},
        {"volswagen_toureg", "uaz", 10.5f, nullptr},
        {"volswagen_toureg", "audi_tt", 1, nullptr}, // the same side
        {"uaz", "bmw", 18, "uaz_action"},            // the probe ahead hits it
        {"uaz", "bmw", 22, nullptr},
        {"uaz", "bmw", -5, nullptr},
        {"gaz_3110_main", "audi_tt", -28, "gaz_action"}, // the probe behind
        {"gaz_3110_main", "audi_tt", 10, nullptr},
        {"zil_130_", "bmw", 2, nullptr}, // only wakes its character
        {"uaz", "uaz", 10, nullptr},
    };
    for (const Case& c : cases) {
        AI_Vehicle& driver = Driver(0, "car", c.model, Vec3(5, 0, 0));
        // Controller 1 supplies the opponent. Each case replaces its car and controller 0's car
        // together.
        Driver(1, c.other, "any", Vec3(5 + c.dx, 0, 0));
        Step(driver, 0.1f);
        const std::vector<std::string> expected =
            c.action ? std::vector<std::string>{c.action} : std::vector<std::string>{};
        // Draining the listener after each case keeps one case's action out of the next.
        EXPECT_EQ(Commands("listener"), expected) << c.model << " with " << c.other << " at " << c.dx;
    }
    // Detaching the other car leaves the player as the only possible opponent.
    task->GetVehicle(1)->SetCar(CPRefPtr<CPVehicleObject>());

    // The player's car is recognised by its model, not its object name.
    CPRefPtr<CPVehicleObject> player(new CPVehicleObject("PLAYER"));
    player->SetModelName("uaz");
    player->SetPosition(Vec3(10, 0, 0));
    level->m_playerVehicle = player;
    // The player's model uaz puts it on the side the audi acts against, even though its name is
    // PLAYER.
    AI_Vehicle& driver = Driver(0, "car", "audi_tt", Vec3(5, 0, 0));
    Step(driver, 0.1f);
    EXPECT_EQ(Commands("listener"), std::vector<std::string>{"audi_action"});
    // With the name uaz but the model bmw the player counts as the audi's own side, so no action
    // is sent.
    player->SetName("uaz");
    player->SetModelName("bmw");
    Step(driver, 0.1f);
    EXPECT_TRUE(Commands("listener").empty());
    level->m_playerVehicle.Reset();
}

TEST_F(AIDriving, ACharacterWakesOnceItsSidesTimerHasRunOutAndAnOpponentIsNear)
{
    AI_Vehicle& audi = Driver(0, "car", "audi_tt", Vec3(5, 0, 0));
    AI_Vehicle& bmw = Driver(1, "car", "bmw", Vec3(5, 20, 0));
    // 50 from the audi and 30 from the bmw: out of the audi's action reach yet near enough to wake
    // a character.
    Driver(2, "uaz", "any", Vec3(5, 50, 0)); // 50 from the audi: no action, in range
    const std::string audiStart = "start:" + std::to_string(audi.GetCar()->GetSerial());
    const std::string bmwStart = "start:" + std::to_string(bmw.GetCar()->GetSerial());
    // Each update adds 30 s to a side's timer, so the audi's third update reaches 90 s, past 80,
    // and wakes morvane with its car's serial.
    g_frameDelta = 30;
    struct Update {
        AI_Vehicle* driver;
        std::vector<std::string> morvane;
    } updates[] = {
        {&audi, {}},                              // 30 s
        {&audi, {}},                              // 60 s
        {&audi, {audiStart}},                     // 90 s: past 80
        {&bmw, {}},                               // 30 s: the side's timer was reset
        {&audi, {}},          {&bmw, {bmwStart}}, // whichever controller of the side finds the opponent next
        {&audi, {}},
    };
    for (const Update& u : updates) {
        Step(*u.driver, 0.1f);
        EXPECT_EQ(Commands("morvane"), u.morvane);
    }
    EXPECT_TRUE(Commands("talbon").empty()) << "the first side's character";
    // Seven updates at 30 s left the first side's timer at 210 while talbon stayed silent.
    EXPECT_FLOAT_EQ(g_firstCharacterTimer, 7 * 30);

    // Out of range: the timer runs on but nobody wakes.
    task->GetVehicle(2)->GetCar()->SetPosition(Vec3(5, 120, 0));
    for (int i = 0; i < 4; ++i)
        Step(audi, 0.1f);
    EXPECT_TRUE(Commands("morvane").empty());

    // The first side's zil wakes its character at 40 s.
    g_firstCharacterTimer = 0;
    AI_Vehicle& zil = Driver(3, "car", "zil_130_", Vec3(5, 0, 0));
    Driver(2, "bmw", "any", Vec3(5, 50, 0));
    // 30 s is short of the zil's 40 s. The second update reaches 60 s and wakes talbon. The zil
    // sends no listener action here.
    Step(zil, 0.1f);
    EXPECT_TRUE(Commands("talbon").empty());
    Step(zil, 0.1f);
    EXPECT_EQ(Commands("talbon"), std::vector<std::string>{"start:" + std::to_string(zil.GetCar()->GetSerial())});
    EXPECT_TRUE(Commands("listener").empty());

    // Passive controllers keep no timers.
    zil.m_passive = true;
    Step(zil, 0.1f);
    EXPECT_FLOAT_EQ(g_firstCharacterTimer, 0);
}

TEST_F(AIDriving, AtSpeedABendSevenToTenSegmentsAheadBrakesAndAZilAnnouncesTheStraight)
{
    // The ring turns at x = 300; segments are 10 long.
    struct Case {
        float x;
        float speed;
        const char* model;
        std::vector<bool> brakeCalls;
        bool zilAction;
    } cases[] = {
        {225, 20, "motorbike", {true, false}, false}, // the bend is 8 ahead
        {205, 20, "motorbike", {true, false}, false}, // 10 ahead
        {195, 20, "motorbike", {false}, false},       // 11 ahead: past the look-ahead
        {225, 10, "motorbike", {false}, false},       // not above 10
        {195, 20, "zil_130_", {false}, true},         {225, 20, "zil_130_", {true, false}, false},
    };
    for (const Case& c : cases) {
        AI_Vehicle& driver = Driver(0, "car", c.model, Vec3(c.x, 0, 0));
        driver.m_speed = c.speed;
        Step(driver, 0.1f);
        EXPECT_EQ(Model(driver).brakeCalls, c.brakeCalls) << c.x << " " << c.model;
        EXPECT_EQ(Commands("listener"),
                  c.zilAction ? std::vector<std::string>{"zil_action"} : std::vector<std::string>{})
            << c.x << " " << c.model;
    }
}

TEST_F(AIDriving, PacingBrakesOrEasesOffAgainstThePlayersSegment)
{
    struct Case {
        // With near pace 2 and far pace 5, a player 0–2 segments behind leaves full throttle. 3–5
        // behind or 1 ahead eases off to 0.4. 6–100 behind brakes. 2 or more ahead, or more than
        // 100 behind, changes nothing.
        int behind; // segments the player is behind (negative: ahead)
        float throttle;
        bool brake;
    } cases[] = {
        {0, 1, false},     {2, 1, false},  {3, 0.4f, false}, {5, 0.4f, false},
        {6, 1, true},      {100, 1, true}, {101, 1, false}, // not found within 100 back, nor ahead
        {-1, 0.4f, false}, {-2, 1, false}, {-50, 1, false},  {-51, 1, false},
    };
    // A long closed ring so that 100 back and 51 ahead are distinct segments.
    ring = TrackLine::FromPoints(StraightRingPoints(-1200, 1200));
    // Driver looks up its start segment on the new ring, so every slot must hold the new ring too.
    for (CPRefPtr<TrackLine>& slot : level->m_trackLines)
        slot = ring;
    for (const Case& c : cases) {
        AI_Vehicle& driver = Driver(0, "car", "motorbike", Vec3(5, 0, 0));
        driver.m_nearPace = 2;
        driver.m_farPace = 5;
        // The player's segment starts at x = -10 × behind on the ring's outward run: behind 3
        // gives the segment at -30, and behind -1 the one at +10.
        level->m_playerLineHint = SegmentAt(*ring, -10.0f * c.behind, 0);
        ASSERT_NE(level->m_playerLineHint, nullptr);
        Step(driver, 0.1f);
        EXPECT_NEAR(driver.GetCar()->m_throttle, c.throttle, 1e-6f) << c.behind;
        EXPECT_EQ(Model(driver).brake, c.brake) << c.behind;
    }
    // Clears the hint before the fixture releases the ring it points into.
    level->m_playerLineHint = nullptr;
}

TEST_F(AIDriving, OnAnOpenLineTheLookAheadAndPacingStopAtItsEnds)
{
    // Open at both ends, x = -400 to 200 in segments 30 long: the search's
    // square around the car ends well inside it, but six segments on the
    // line has ended.
    CPRefPtr<TrackLine> line = OpenLine(StraightRingPoints(-400, 200, 30, true));
    for (CPRefPtr<TrackLine>& slot : level->m_trackLines)
        slot = line;
    AI_Vehicle& driver = Driver(0, "car", "zil_130_", Vec3(5, 0, 0));
    // -400 + 13 × 30 = -10, so a segment starts there. From it, six steps reach the last linked
    // segment at 170.
    for (int slot = 0; slot < 3; ++slot)
        driver.SetLine(slot, SegmentAt(*line, -10, 0));
    driver.m_speed = 20;
    // Pacing looks for a segment of another line and walks off both ends.
    CPRefPtr<TrackLine> other = TrackLine::FromPoints(StraightRingPoints(0, 20));
    level->m_playerLineHint = other->GetFirst();
    Step(driver, 0.1f);
    EXPECT_EQ(driver.m_mainSegment, SegmentAt(*line, -10, 0));
    EXPECT_EQ(Model(driver).brakeCalls, std::vector<bool>{false}) << "the check ends without a verdict";
    EXPECT_TRUE(Commands("listener").empty()) << "the look-ahead did not run through";
    // Throttle stays at 1: neither the dead-ended pacing nor the look-ahead changed it.
    EXPECT_EQ(driver.GetCar()->m_throttle, 1.0f);
    level->m_playerLineHint = nullptr;
}

TEST_F(AIDriving, WithoutItsLinesOrWithALockedCarAControllerOnlyRecordsTheTime)
{
    // Controller 5 has no car and no lines, so the update only records the time, 100.5.
    AI_Vehicle* driver = task->GetVehicle(5);
    ASSERT_NE(driver, nullptr);
    Step(*driver, 0.5f);
    EXPECT_FLOAT_EQ(driver->m_lastUpdateTime, 100.5f) << "no car";

    CPRefPtr<CPVehicleObject> car(new CPVehicleObject("car"));
    car->m_car = CPRefPtr<IPMMObject>(new FakeCar);
    driver->SetCar(car);
    Step(*driver, 0.5f);
    EXPECT_FLOAT_EQ(driver->m_lastUpdateTime, 101.0f) << "no lines";
    // With a car but no lines the warm-up is not started and no throttle is sent.
    EXPECT_EQ(driver->m_warmUpTime, 0);
    EXPECT_EQ(car->m_throttle, 0);

    AI_Vehicle& locked = Driver(0, "car", "audi_tt", Vec3(5, 0, 0));
    // A locked car keeps the warm-up at 6, leaves the side timer at zero and gets no brake calls.
    // The time is still recorded.
    locked.GetCar()->SetLocked(true);
    g_secondCharacterTimer = 0;
    Step(locked, 0.5f);
    EXPECT_FLOAT_EQ(locked.m_lastUpdateTime, 101.5f);
    EXPECT_EQ(locked.m_warmUpTime, 6);
    EXPECT_EQ(g_secondCharacterTimer, 0);
    EXPECT_TRUE(Model(locked).brakeCalls.empty());
}

} // namespace
