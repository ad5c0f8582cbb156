/*
 * Spawns weapon prototypes through the weapons system, fires the super weapon, raises the player's
 * fire request and runs a lightning bolt that the script owns. Most calls read their arguments
 * from the Lua stack and return nothing when the weapons system, the level or a needed argument is
 * missing. StartLighting gives the script a bolt, and the script then passes that bolt to
 * UpdateTrasser on each step.
 */
#include "ScriptApi/ShotFunctions.h"

#include "Core/PScriptManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PMineShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"

#include <string>

namespace ScriptApi {

namespace {

// Argument 1 is the prototype name and arguments 2 to 4 are the world position; without a weapons
// system or a plain string nothing spawns.
void SpawnFromScript(lua_State* state, const Vec3& direction)
{
    std::string_view name;
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    if (!weapons || !ReadPlainString(state, 1, name))
        return;
    const Vec3 position(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4));
    weapons->Spawn(std::string(name), position, direction, -1.0f, {}, 0);
}

} // namespace

int Shot(lua_State* state)
{
    const std::string prototype(ReadStrictString(state, 1));
    const CPGameObject* object = ReadObject<CPGameObject>(state, 2);
    const IPLevel* level = CurrentLevel();
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    if (!object || !level || !level->IsShootingAllowed() || !weapons)
        return 0;
    const Vec3 local(ReadFloat(state, 3), ReadFloat(state, 4), ReadFloat(state, 5));
    // The offset in arguments 3 to 5 is in the object's own frame, and the object's world matrix
    // turns it into a world point, so (0, 0, 0) is the object's origin.
    weapons->Spawn(prototype, Vec3TransformCoord(local, object->GetWorldMatrix()), Vec3(), -1.0f, {}, 0);
    return 0;
}

int Explosion(lua_State* state)
{
    SpawnFromScript(state, Vec3());
    return 0;
}

int DirectionalExplosion(lua_State* state)
{
    SpawnFromScript(state, Vec3(ReadFloat(state, 5), ReadFloat(state, 6), ReadFloat(state, 7)));
    return 0;
}

int SmartBomb(lua_State*)
{
    CPGameData* data = CPGameData::GetInstance();
    // With no super weapon left in the committed set-up the call does nothing, so the decrement
    // below never takes the count under 0.
    if (!data || data->m_committedSetup.superWeaponCount <= 0)
        return 0;
    // The super weapon fills the screen wherever it starts: at the player
    // when there is one.
    const CPVehicleObject* player = PlayerVehicle();
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn("super", player ? player->GetPosition() : Vec3(), Vec3(), -1.0f, {}, 0);
    --data->m_committedSetup.superWeaponCount;
    // The gamemenu script is asked to run update_game_interface only after the count has dropped.
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByName("gamemenu", "update_game_interface", "");
    return 0;
}

int PlayerShot(lua_State*)
{
    if (CPLevel* level = CPLevel::GetInstance())
        level->m_fireRequest = true;
    return 0;
}

int StartLighting(lua_State* state)
{
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return 0;
    CPRefPtr<CPLightningShot> bolt(new CPLightningShot(std::string(name)));
    bolt->Init({"enemy", "10", "1.5", "1.5", "razlom.dds", "light_nofog.fx", "103", "sparks", "morvane.wav,3d"});
    const Vec3 from(ReadFloat(state, 2), ReadFloat(state, 3), ReadFloat(state, 4));
    const Vec3 direction(ReadFloat(state, 5), ReadFloat(state, 6), ReadFloat(state, 7));
    // Arguments 2 to 4 give the start and arguments 5 to 7 the direction; the bolt is launched
    // before the script receives it.
    bolt->Launch(from, direction, 10.0f, {}, 0);
    // The script holds the bolt until it gives it back with Release.
    PushOwnedObject(state, bolt.Get());
    return 1;
}

int UpdateTrasser(lua_State* state)
{
    CPLightningShot* bolt = ReadObject<CPLightningShot>(state, 1);
    // A missing first argument, or one that is not a bolt, gives the script the status -1 and
    // nothing else.
    if (!bolt) {
        lua_pushnumber(state, -1);
        return 1;
    }
    CPRefPtr<CPGameObject> struck;
    const std::int32_t status = bolt->Step(struck);
    // Status 1 adds the bolt to the current render block's object tree; the script receives every
    // status as it is.
    if (status == 1)
        if (CPRender* render = CPRender::GetInstance())
            if (CPRefPtr<CPRenderBlock> block = render->GetRenderBlock())
                block->AddObjectTree(bolt);
    lua_pushnumber(state, status);
    // When Step reports a struck object, it comes back as a second value.
    if (!struck)
        return 1;
    PushObject(state, struck.Get());
    return 2;
}

} // namespace ScriptApi
