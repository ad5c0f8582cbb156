/*
 * Calls every function in the three binding tables with arguments of every wrong kind and checks
 * that no call brings the engine down. The sweep runs first around plain game objects, then inside
 * a level whose player rides a car, and finally for the enemy, camera and effect functions with a
 * renderer, mission data and opponents present. Two narrower tests follow. A crate passed where a
 * vehicle belongs must read as no vehicle. A strict argument error must kill only the script that
 * raised it. Each sweep script ends with a Tick of its function's name, so the tick count together
 * with IsFinished shows that every script reached its end.
 */
#include "ScriptFixture.h"

#include "Core/PGlobalTimer.h"

#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Render/PRender.h"

namespace {

// The sweep sets the frame timer's globals to whatever it passes; they go
// back afterwards so that later tests in the process see a sane clock.
class BindingSweep : public ScriptFixture {
protected:
    ScopedGlobal<float> m_timeScale{g_timeScale};
    ScopedGlobal<float> m_frameDelta{g_frameDelta};
};

// Every registered function, called with values of every wrong kind in every
// place (and behind a live object, so the later arguments are read too),
// either does nothing or raises a script error; none brings the engine down.
TEST_F(BindingSweep, WrongArgumentsNeverCrash)
{
    // Functions that write files (saves, scores, key bindings) write here.
    ScopedGameFolder game;
    // A game data object exists for the whole sweep.
    CPGameData data;
    CPRefPtr<CPGameObject> live(new CPGameObject("live"));
    // The named child lets the calls of the form (live, 'child', ...) find a real child and go on
    // to read their later arguments.
    live->AttachChild(CPRefPtr<CPGameObject>(new CPGameObject("child")));
    // As in the reader test, this is the serial of a destroyed and collected object, used as a
    // handle that finds nothing.
    std::int32_t staleSerial = 0;
    {
        CPRefPtr<CPGameObject> gone(new CPGameObject("gone"));
        staleSerial = gone->GetSerial();
    }
    CollectGarbage();
    // The values are a table, a function, a userdata, false, a stale handle, globalObject, the
    // live object, a huge negative number and a string. sweep calls f with no arguments, with
    // three nils, with each value in every slot, and with the live object, or the live object and
    // 'child', in front. pcall absorbs the script errors, so one failing call does not end the
    // loop.
    const std::string prelude = "local live = StringToPointer('" + ObjectToText(live.Get()) +
                                "')\n"
                                "local values = {{}, function() end, io.stdout, false, StringToPointer('" +
                                std::to_string(staleSerial) +
                                "'), globalObject, live, -1e300, 'text'}\n"
                                "local function sweep(f)\n"
                                "  pcall(f)\n"
                                "  pcall(f, nil, nil, nil)\n"
                                "  for _, v in ipairs(values) do\n"
                                "    pcall(f, v, v, v, v, v, v, v)\n"
                                "    pcall(f, live, v, v, v, v, v, v)\n"
                                "    pcall(f, live, 'child', v, v, v, v, v)\n"
                                "  end\n"
                                "end\n";
    std::vector<CPLuaScript*> scripts;
    // One script per function, named after it, so a failure names the binding that caused it.
    for (const ScriptFunction* table : {g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions})
        for (const ScriptFunction* entry = table; entry->name; ++entry) {
            const std::string source = prelude + "sweep(" + entry->name + ")\nTick('" + entry->name + "')\n";
            scripts.push_back(AddScript(entry->name, source));
        }
    // All the scripts run within a single frame.
    RunFrame(scripts);
    for (CPLuaScript* script : scripts)
        EXPECT_TRUE(script->IsFinished()) << script->GetName();
    // One tick per script means every sweep ran past all of its calls.
    EXPECT_EQ(s_ticks.size(), scripts.size());
    live->Deactivate();
    // Deletes whatever level a binding may have created; if there is none, GetInstance gives null
    // and the delete does nothing.
    delete CPLevel::GetInstance();
}

// The same sweep inside a level whose player rides a car, with the player's
// vehicle as the live object; a binding that replaced or deleted the level
// leaves the next one a fresh level.
TEST_F(BindingSweep, WrongArgumentsNeverCrashInALevel)
{
    CPGameData data;
    CPRefPtr<CPVehicleObject> vehicle;
    CPLevel* level = nullptr;
    for (const ScriptFunction* table : {g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions})
        for (const ScriptFunction* entry = table; entry->name; ++entry) {
            // A new level is built on the first pass, and again whenever the previous binding
            // replaced or deleted the level. The old pointer is only compared, never used.
            if (!level || CPLevel::GetInstance() != level) {
                level = new CPLevel();
                level->m_camera = new CPCamera();
                // Reassigning the ref pointer releases the previous vehicle along with its car.
                vehicle = new CPVehicleObject();
                vehicle->m_car = new CPCar(vehicle.Get());
                level->m_playerVehicle = vehicle;
            }
            // This list adds NaN (0/0) and leaves out the stale handle. Each script runs at once,
            // against the level built for it.
            const std::string source =
                "local live = StringToPointer('" + ObjectToText(vehicle.Get()) +
                "')\n"
                "local values = {{}, function() end, io.stdout, false, globalObject, live, -1e300, 0/0, 'text'}\n"
                "for _, v in ipairs(values) do\n"
                "  pcall(" +
                std::string(entry->name) +
                ", v, v, v, v, v, v, v)\n"
                "  pcall(" +
                std::string(entry->name) +
                ", live, v, v, v, v, v, v)\n"
                "end\n"
                "Tick('" +
                std::string(entry->name) + "')\n";
            CPLuaScript* script = AddScript(entry->name, source);
            script->Update();
            EXPECT_TRUE(script->IsFinished()) << entry->name;
        }
    vehicle->Deactivate();
    delete CPLevel::GetInstance();
}

// A scene object handed where a vehicle belongs reads as no vehicle: the
// functions give their results for none and leave the object as it was.
TEST_F(BindingSweep, ACratePassedForAVehicleIsNoVehicle)
{
    CPGameData data;
    auto* level = new CPLevel();
    // The player's vehicle is a different object from the crate, so any change to the crate would
    // come from a call that took it for a vehicle.
    level->m_playerVehicle = new CPVehicleObject();
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    crate->AttachChild(CPRefPtr<CPGameObject>(new CPGameObject("mgun")));
    crate->SetPosition(Vec3(1, 2, 3));
    // Each call's results are packed into a table, and the tick records how many there were and
    // the first one.
    const std::string source = "local c = StringToPointer('" + ObjectToText(crate.Get()) +
                               "')\n"
                               "local calls = {\n"
                               "  {SetCarParams, c, 1, 1}, {SetBrake, c, true}, {SetShot, c, true},\n"
                               "  {SetMineShot, c, true}, {SetCurrentWeapon, c, 'mgun'}, {SetPrevWeapon, c},\n"
                               "  {SetNextWeapon, c}, {KillPlayer, c}, {ApplyImpulse, c, 1, 2, 3},\n"
                               "  {ThrowPlayer, c}, {Jump, c, 0, 0, 1}, {Spawn, c}, {DamagePlayer, c, 5},\n"
                               "  {IsInGloom, c}}\n"
                               "for _, call in ipairs(calls) do\n"
                               "  local results = {call[1](unpack(call, 2))}\n"
                               "  Tick(table.getn(results) .. ':' .. tostring(results[1]))\n"
                               "end\n";
    AddScript("crate", source)->Update();
    // The first twelve calls return nothing. DamagePlayer returns a single true and IsInGloom a
    // single false.
    std::vector<std::string> expected(12, "0:nil");
    expected.push_back("1:true");
    expected.push_back("1:false");
    EXPECT_EQ(s_ticks, expected);
    // The crate stays visible, keeps its collision and stays where it was, and its weapon-named
    // child stays visible, so KillPlayer, ThrowPlayer, ApplyImpulse and SetCurrentWeapon left it
    // alone.
    EXPECT_TRUE(crate->IsVisible());
    EXPECT_TRUE(crate->m_collision);
    EXPECT_EQ(crate->GetPosition(), Vec3(1, 2, 3));
    EXPECT_TRUE(crate->FindChild("mgun")->IsVisible());
    crate->Deactivate();
    delete level;
}

// The enemy, camera and effect functions once more with everything they can
// reach present: a renderer, opponents, mission records and sources, and a
// crate passed wherever a vehicle is expected.
TEST_F(BindingSweep, EnemyCameraAndEffectFunctionsWithEverythingPresent)
{
    CPGameData data;
    CPMissionCheckpoint mission;
    // A mission checkpoint with enemy and bonus kinds and a bonus chance of 100, so the enemy and
    // bonus functions have records to read.
    mission.enemyKinds = WeightedNameList::Parse("a,50");
    mission.bonusKinds = WeightedNameList::Parse("none,100");
    mission.bonusChance = 100;
    data.m_checkpoints = {mission};
    CPEnemySource source;
    source.position = Vec3(30, 0, 0);
    source.enemyKinds = mission.enemyKinds;
    // An enemy source at (30, 0, 0) filed under the key "1", and an AI position under "uaz".
    data.m_enemySources["1"] = {source};
    data.m_aiPositions["uaz"] = Vec2(3, 4);
    CPRefPtr<CPRender> render(new CPRender());
    CPRefPtr<CPGameObject> crate(new CPGameObject("crate"));
    CPLevel* level = new CPLevel();
    level->m_camera = new CPCamera();
    CPRefPtr<CPVehicleObject> vehicle(new CPVehicleObject());
    vehicle->m_car = new CPCar(vehicle.Get());
    // The vehicle carries the player flag and both team flags, and it appears twice in the level's
    // vehicle list, so the opponent queries find entries to walk.
    vehicle->m_sideFlags = kSidePlayer | kSideFirstTeam | kSideSecondTeam;
    level->m_playerVehicle = vehicle;
    level->m_playerSpeed = 5;
    level->m_vehicles = {vehicle, vehicle};
    const char* const names[] = {"ActivateAbilitiesAI",
                                 "SetAbilitiesCountAI",
                                 "GetPlayerSpeedAI",
                                 "GetPlayerDirectionAI",
                                 "PlayerNitroAI",
                                 "IsLightLeft",
                                 "IsDarkLeft",
                                 "GetNearestLuxfieldPlayer",
                                 "GetNearestNoxfieldPlayer",
                                 "GetAIDamage",
                                 "IsPlayerDead",
                                 "GetAIPositions",
                                 "GetAICount",
                                 "AddEnemy",
                                 "GetEnemyData",
                                 "GetEnemyType",
                                 "IsEnemySourceNear",
                                 "GetPositionForEnemy",
                                 "SetBonus",
                                 "SetDefaultCamera",
                                 "SetCameraPos",
                                 "SetCameraZAngle",
                                 "GetCameraZAngle",
                                 "GetCameraPositions",
                                 "SetFOV",
                                 "GetFov1",
                                 "GetFov2",
                                 "SetCamera",
                                 "ChangeGameCamera",
                                 "SetCameraPlayer",
                                 "GetCameraPlayer",
                                 "SetMotionBlur",
                                 "SetRadialBlur",
                                 "SetLightCoeff",
                                 "GetLight",
                                 "SetLight",
                                 "IsWeather",
                                 "SetLensFlare",
                                 "CreateArrow",
                                 "DrawLine",
                                 "Pup",
                                 "Pdown",
                                 "Pleft",
                                 "Pright"};
    for (const char* name : names) {
        // The thirteen values are crossed pairwise, which gives 169 pairs and two calls for each.
        // The values include ±0.5, 2^31 (just past the int range) and the numeric string '1'.
        // Every outer value is also followed by 20 Pdown and 20 Pleft calls, which push the tuning
        // selection and values toward their ends.
        const std::string source =
            "local live = StringToPointer('" + ObjectToText(vehicle.Get()) +
            "')\n"
            "local crate = StringToPointer('" +
            ObjectToText(crate.Get()) +
            "')\n"
            "local values = {{}, io.stdout, false, crate, live, -1e300, 1e300, 0/0, -0.5, 0.5, 2^31, 'text', '1'}\n"
            "for _, v in ipairs(values) do\n"
            "  for _, w in ipairs(values) do\n"
            "    pcall(" +
            std::string(name) +
            ", v, w, v, w, v, w, v)\n"
            "    pcall(" +
            std::string(name) +
            ", crate, v, 'text', w, v, w, v)\n"
            "  end\n"
            "  for i = 1, 20 do pcall(Pdown) pcall(Pleft) end\n"
            "end\n"
            "Tick('" +
            std::string(name) + "')\n";
        CPLuaScript* script = AddScript(name, source);
        script->Update();
        EXPECT_TRUE(script->IsFinished()) << name;
    }
    EXPECT_EQ(s_ticks.size(), std::size(names));
    // No binding in this group replaced or deleted the level.
    EXPECT_EQ(CPLevel::GetInstance(), level);
    delete level;
    // The car's reference is dropped from the vehicle before the vehicle itself, and only then
    // does collection run.
    vehicle->m_car.Reset();
    vehicle.Reset();
    render.Reset();
    CollectGarbage();
}

TEST_F(BindingSweep, AStrictArgumentErrorStopsOnlyItsScript)
{
    // CheckString(5) returns a value that ticks as "5". CheckString({}) raises a script error, so
    // 'after' never ticks.
    CPLuaScript* failing = AddScript("failing", "Tick(CheckString(5))\nCheckString({})\nTick('after')\n");
    // Update() yields, so this script ticks only in the second frame. That is why two frames are
    // run.
    CPLuaScript* other = AddScript("other", "Update()\nTick('other')\n");
    RunFrame({failing, other});
    RunFrame({failing, other});
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"5", "other"}));
    EXPECT_TRUE(m_log.Contains("string expected, got table")) << m_log.Text();
    EXPECT_TRUE(failing->IsKilled());
    EXPECT_FALSE(other->IsKilled());
}

} // namespace
