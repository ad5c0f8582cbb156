/*
 * Lua-callable functions that act on a vehicle, either the one passed as argument 1 through
 * ReadObject or the player's own through PlayerVehicle, and on the player counters held by the
 * CPGameData singleton. Each returns its Lua result count; a missing vehicle, level or singleton
 * makes it do nothing or push a neutral value. Damage flows through DamagePlayer, which lowers the
 * vehicle's armour and tells the "main" and "gamemenu" scripts through the script manager, and
 * KillPlayer then takes the vehicle out of the physics world. Weapon choice is shared state: the
 * prev/next functions move m_selectedWeapon over the committed setup's three slots, and SetShot
 * will not hold the trigger while it is -1.
 */
#include "ScriptApi/PlayerFunctions.h"

#include "Core/PScriptManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

namespace ScriptApi {

namespace {

// Weapon kind whose fresh trigger press restarts m_flameTick in SetShot.
constexpr std::int32_t kFlameThrowerKind = 8;
// Life at or below this is critical: the rider says so once on the way down.
constexpr float kCriticalLife = 20.0f;
// Damage at or above this makes IsDamageMsg report true even before the level is finished.
constexpr float kWreckDamage = 100.0f;
// The player's team flags for the next level: the player's bit and a team's.
constexpr std::int32_t kFirstTeamPlayer = kSidePlayer | kSideFirstTeam;
// SetPlayerType stores one of these two in m_currentCar: a true argument picks the second team,
// false the first.
constexpr std::int32_t kSecondTeamPlayer = kSidePlayer | kSideSecondTeam;

// Sends a command to a script by name with an empty argument; without a script manager the command
// is dropped.
void SendCommand(const char* script, const char* command)
{
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByName(script, command, "");
}

// Steps the vehicle's weapon slot by `step` to the next one that holds a
// weapon, sounds the change (or that there was none) and takes the weapon.
void CycleWeapon(lua_State* state, std::int32_t step)
{
    CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    const CPGameData* data = CPGameData::GetInstance();
    if (!vehicle || !data)
        return;
    // The committed setup holds three weapon names; an empty name is an empty slot.
    const std::string* weapons = data->m_committedSetup.weapons;
    const std::int32_t old = vehicle->m_selectedWeapon;
    std::int32_t slot = old;
    // With no weapon in any slot the search loop below would never end, so the slot becomes -1
    // (none) instead.
    if (weapons[0].empty() && weapons[1].empty() && weapons[2].empty()) {
        slot = -1;
    } else {
        // Steps with wrap-around over 0..2 until a filled slot. E.g. slots {"", "gun", ""}, old 1,
        // step 1: slot 2 is empty, it wraps to 0, empty, then back to 1, so the slot is unchanged
        // and "undo_weapon" plays. From -1 a step of -1 first gives -2, which wraps to 2.
        do {
            slot += step;
            if (slot < 0)
                slot = 2;
            else if (slot > 2)
                slot = 0;
        } while (weapons[slot].empty());
    }
    vehicle->m_selectedWeapon = slot;
    CNAudio* audio = CNAudio::GetInstance();
    // The sound is picked by whether the slot actually moved; with no audio or no such sound
    // playback is skipped, but the weapon is still taken.
    if (CPRefPtr<CNSound> sound =
            audio ? audio->GetSound(slot != old ? "change_weapon" : "undo_weapon") : CPRefPtr<CNSound>()) {
        // A sound already playing is stopped and rewound so quick repeated switches restart it
        // from the beginning.
        if (sound->IsPlaying()) {
            sound->Stop();
            sound->Rewind();
        }
        sound->Play(0, 0);
    }
    // Called after m_selectedWeapon is written so the vehicle takes the new slot, or none.
    vehicle->SelectWeapon();
}

} // namespace

// Arguments: vehicle, then two floats handed to SetDriveInput in that order.
int SetCarParams(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->SetDriveInput(ReadFloat(state, 2), ReadFloat(state, 3));
    return 0;
}

int SetBrake(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->SetBrake(ReadBool(state, 2));
    return 0;
}

int LockPlayer(lua_State* state)
{
    if (CPVehicleObject* vehicle = PlayerVehicle())
        vehicle->SetLocked(ReadBool(state, 1));
    return 0;
}

// Locks or unlocks the player's vehicle and every other vehicle of the current level with the same
// flag.
int LockPlayers(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const bool locked = ReadBool(state, 1);
    CPVehicleObject* player = level->GetPlayerVehicle();
    if (player)
        player->SetLocked(locked);
    // In rolling mode the list holds the player's vehicle too: it is locked once.
    for (const CPRefPtr<CPVehicleObject>& vehicle : level->GetVehicles())
        if (vehicle && vehicle.Get() != player)
            vehicle->SetLocked(locked);
    return 0;
}

int GetPlayerSpeed(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    lua_pushnumber(state, level ? level->GetPlayerSpeed() : 0.0f);
    return 1;
}

int GetNitro(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    // Only a CPCar body has boost; any other body, or no player vehicle, returns no value.
    const auto* car = vehicle ? dynamic_cast<const CPCar*>(vehicle->m_car.Get()) : nullptr;
    if (!car)
        return 0;
    lua_pushnumber(state, car->GetBoostLeft());
    return 1;
}

int Spawn(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->Respawn(true);
    return 0;
}

// The trigger stays held only while requested, a weapon is selected and ammunition remains; each
// call re-checks all three, so a release or running dry clears it.
int SetShot(lua_State* state)
{
    CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    if (!vehicle)
        return 0;
    const bool wasFiring = vehicle->m_triggerHeld;
    vehicle->m_triggerHeld = ReadBool(state, 2) && vehicle->m_selectedWeapon >= 0 && !vehicle->m_outOfAmmunition;
    // A flame thrower pulled anew strikes at its next step; held on, it
    // keeps its own pace.
    if (vehicle->m_triggerHeld && !wasFiring && vehicle->m_weaponKind == kFlameThrowerKind)
        vehicle->m_flameTick = 0;
    return 0;
}

// Same rule as SetShot for mines: held only while requested, a mine is available and mines are not
// used up.
int SetMineShot(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->m_mineTrigger = ReadBool(state, 2) && vehicle->m_mineAvailable && !vehicle->m_minesEmpty;
    return 0;
}

// Three floats give the aim point and argument 4 the object aimed at, if any; without a level
// nothing is read.
int SetWeaponPos(lua_State* state)
{
    if (CPLevel* level = CPLevel::GetInstance()) {
        const Vec3 aim(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3));
        level->SetPlayerWeaponPos(aim, CPRefPtr<CPGameObject>(ReadObject<CPGameObject>(state, 4)));
    }
    return 0;
}

// Points the vehicle's weapon object at its child of the given name; the name is read before the
// vehicle.
int SetCurrentWeapon(lua_State* state)
{
    const std::string name(ReadStrictString(state, 2));
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->m_weaponObject = vehicle->FindChild(name);
    return 0;
}

int SetPrevWeapon(lua_State* state)
{
    CycleWeapon(state, -1);
    return 0;
}

int SetNextWeapon(lua_State* state)
{
    CycleWeapon(state, 1);
    return 0;
}

int SetPlayerType(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_currentCar = ReadBool(state, 1) ? kSecondTeamPlayer : kFirstTeamPlayer;
    return 0;
}

// Returns true while the vehicle survives the hit and false once its armour falls below zero; a
// missing vehicle counts as surviving.
int DamagePlayer(lua_State* state)
{
    CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    if (!vehicle) {
        lua_pushboolean(state, true);
        return 1;
    }
    const CPGameData* data = CPGameData::GetInstance();
    // The raw damage is scaled by the game's m_coefficientC, or taken as is without game data;
    // e.g. 10 with a coefficient of 1.5 takes 15 armour.
    const float amount = ReadFloat(state, 2) * (data ? data->m_coefficientC : 1.0f);
    float& life = vehicle->m_armour;
    // Warns only on the hit that crosses the threshold: from 30 a hit of 15 leaves 15 and says it;
    // a further hit of 5 stays quiet because life is no longer above 20.
    if (life > kCriticalLife && life - amount <= kCriticalLife)
        SendCommand("main", "say_critical");
    life -= amount;
    // Exactly zero armour still counts as alive; only a negative result is a wreck.
    if (life >= 0) {
        SendCommand("gamemenu", "update_game_interface");
        lua_pushboolean(state, true);
        return 1;
    }
    // Armour is clamped to 0 before the interface update.
    life = 0;
    SendCommand("gamemenu", "update_game_interface");
    // m_deadReported lets player_dead go out once, however many hits land after the wreck; it is
    // sent by category rather than by script name.
    if (!vehicle->m_deadReported) {
        vehicle->m_deadReported = true;
        if (CPScriptManager* manager = CPScriptManager::GetInstance())
            manager->SendCommandByCategory("main", "player_dead", "");
    }
    lua_pushboolean(state, false);
    return 1;
}

int KillPlayer(lua_State* state)
{
    CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    if (!vehicle)
        return 0;
    vehicle->SetVisible(false);
    vehicle->m_collision = false;
    // The vehicle stays in the level's lists; everything that pushes or
    // weighs it finds no body from here on.
    if (LevelPhysics* physics = GetLevelPhysics()) {
        physics->DestroyBody(*vehicle);
        physics->DeactivateObject(*vehicle);
    }
    return 0;
}

// Returns no value without a player vehicle.
int GetPlayerDamage(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    if (!vehicle)
        return 0;
    lua_pushnumber(state, vehicle->m_damage);
    return 1;
}

int IsDead(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    // A missing player vehicle counts as dead.
    lua_pushboolean(state, !vehicle || vehicle->m_dead);
    return 1;
}

int IsInGloom(lua_State* state)
{
    const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    lua_pushboolean(state, vehicle && vehicle->m_inGloom);
    return 1;
}

int IsDamageMsg(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    const CPVehicleObject* vehicle = PlayerVehicle();
    // Always false with no level.
    lua_pushboolean(state, level && (level->IsFinished() || (vehicle && vehicle->m_damage >= kWreckDamage)));
    return 1;
}

// Writes the same m_score that GetScore in the profile functions reads.
int SetKills(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_score = ReadInt(state, 1);
    return 0;
}

// Returns two numbers, the player vehicle's ability count and the game's maximum, or nothing when
// either is missing.
int ActivateAbilities(lua_State* state)
{
    const CPVehicleObject* vehicle = PlayerVehicle();
    const CPGameData* data = CPGameData::GetInstance();
    if (!vehicle || !data)
        return 0;
    lua_pushnumber(state, vehicle->m_abilityCount);
    lua_pushnumber(state, data->m_maxAbilityCount);
    return 2;
}

int SetAbilitiesCount(lua_State* state)
{
    if (CPVehicleObject* vehicle = PlayerVehicle())
        vehicle->m_abilityCount = ReadInt(state, 1);
    return 0;
}

int SetMaxAbilityCount(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_maxAbilityCount = ReadInt(state, 1);
    return 0;
}

int GetPlayerMana(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_playerMana);
    return 1;
}

int SetPlayerMana(lua_State* state)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_playerMana = ReadInt(state, 1);
    return 0;
}

} // namespace ScriptApi
