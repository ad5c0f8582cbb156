/*
 * Script functions for the shop and the car set-up: item details, the names still on offer for
 * each item kind, money, and the editable and committed set-ups held by the game data. Item
 * details are read from the kind's table through a per-kind value layout. Offers filter that table
 * by a mission limit and by what the editable set-up already fits. SetCarInfo and PushSetup share
 * one argument order, and each money change is forwarded to the game menu script as text.
 */
#include "ScriptApi/ShopFunctions.h"

#include "Core/PScriptManager.h"
#include "Game/PGameData.h"
#include "Game/PVehicleObject.h"
#include "ScriptApi/ScriptArguments.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ScriptApi {

namespace {

// Each kind's values after the price: 'i' an integer, 'f' a real.
const char* ValueLayout(ItemKind kind)
{
    // Each letter decides how values[i] at the same index i is read. Kinds without a case push one
    // real.
    switch (kind) {
    case ItemKind::Weapon:
        return "ififfiff";
    case ItemKind::Mine:
        return "iffifff";
    case ItemKind::SuperWeapon:
        return "";
    case ItemKind::Engine:
        return "fffff";
    default:
        return "f";
    }
}

int PushItemInfo(lua_State* state, ItemKind kind)
{
    std::string_view name;
    const CPGameData* data = CPGameData::GetInstance();
    if (!data || !ReadPlainString(state, 1, name))
        return 0;
    // An unknown name gives no results.
    const ItemRecord* item = data->FindItem(kind, std::string(name));
    if (!item)
        return 0;
    const char* layout = ValueLayout(kind);
    // The results are name, price, the layout's values, description and mission. A weapon's eight
    // letters make 12 results; a super weapon's empty layout makes 4.
    const int count = 4 + static_cast<int>(std::strlen(layout));
    ReserveResults(state, count);
    // Name and description are pushed as the text GetString gives for the item's stored keys.
    PushString(state, data->GetString(item->name));
    lua_pushnumber(state, item->price);
    for (std::size_t i = 0; layout[i]; ++i)
        lua_pushnumber(state, layout[i] == 'i' ? item->values[i].AsInt() : item->values[i].AsFloat());
    PushString(state, data->GetString(item->descriptionKey));
    lua_pushnumber(state, item->mission);
    return count;
}

bool IsFitted(ItemKind kind, const std::string& name, const CPCarSetup& setup)
{
    // Weapon and equipment slots are arrays, so a name fitted in any one of their slots counts.
    auto among = [&name](const std::string* first, const std::string* last) {
        return std::find(first, last, name) != last;
    };
    switch (kind) {
    case ItemKind::Weapon:
        return among(std::begin(setup.weapons), std::end(setup.weapons));
    case ItemKind::Mine:
        return name == setup.mine;
    case ItemKind::Bumper:
        return name == setup.bumper;
    case ItemKind::Engine:
        return name == setup.engine;
    case ItemKind::Armour:
        return name == setup.armour;
    case ItemKind::Equipment:
        return among(std::begin(setup.equipment), std::end(setup.equipment));
    case ItemKind::SuperWeapon:
        // Super weapons never count as fitted, so their offers are limited only by the count cap
        // in PushOffers.
        return false;
    }
    return false;
}

// The count of items on offer, then a table of their names.
int PushOffers(lua_State* state, ItemKind kind)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    constexpr std::int32_t kEasyLimit = 15;
    constexpr std::int32_t kMostSuperWeapons = 3;
    // Items whose mission is above the limit are held back. The limit is 15 when m_difficult is
    // set, else the current mission, so on mission 3 an item of mission 4 is not offered.
    const std::int32_t limit = data->m_difficult ? kEasyLimit : data->m_currentMission;
    const CPCarSetup& setup = data->m_editableSetup;
    // These are pointers to the item table's own names; nothing changes the table before they are
    // pushed.
    std::vector<const std::string*> offered;
    // With three or more super weapons held, none are offered and the count pushed is 0.
    const bool superWeaponsFull = kind == ItemKind::SuperWeapon && setup.superWeaponCount >= kMostSuperWeapons;
    if (!superWeaponsFull)
        for (const auto& [name, item] : data->GetItemTable(kind).inOrder)
            if (item.mission <= limit && !IsFitted(kind, name, setup))
                offered.push_back(&name);
    lua_pushnumber(state, static_cast<lua_Number>(offered.size()));
    lua_createtable(state, static_cast<int>(offered.size()), 0);
    const int table = lua_gettop(state);
    int n = 0;
    for (const std::string* name : offered) {
        PushString(state, *name);
        // Lua arrays start at 1, so the first offer goes to index 1.
        lua_rawseti(state, table, ++n);
    }
    return 2;
}

int PushSetup(lua_State* state, const CPCarSetup& setup)
{
    // Eleven results: the weapon and equipment names, then bumper, engine, armour, super weapon,
    // the super weapon count, and last the mine. SetCarInfo reads its arguments in the same order.
    constexpr int kFields = 11;
    ReserveResults(state, kFields);
    for (const std::string& name : setup.weapons)
        PushString(state, name);
    for (const std::string& name : setup.equipment)
        PushString(state, name);
    PushString(state, setup.bumper);
    PushString(state, setup.engine);
    PushString(state, setup.armour);
    PushString(state, setup.superWeapon);
    lua_pushnumber(state, setup.superWeaponCount);
    PushString(state, setup.mine);
    return kFields;
}

void SendMoney(float money)
{
    char text[64];
    // Two decimals are kept, so 1234.5 reaches the menu as "1234.50".
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(money));
    // Sent to the script named "gamemenu" as its "change_money" command; nothing is sent when
    // there is no script manager.
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName("gamemenu", "change_money", text);
}

} // namespace

int GetWeaponInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::Weapon);
}
int GetMineInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::Mine);
}
int GetSuperWeaponInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::SuperWeapon);
}
int GetBumperInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::Bumper);
}
int GetEquipmentInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::Equipment);
}
int GetArmorInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::Armour);
}
int GetEngineInfo(lua_State* state)
{
    return PushItemInfo(state, ItemKind::Engine);
}

int GetWeaponNames(lua_State* state)
{
    return PushOffers(state, ItemKind::Weapon);
}
int GetMineNames(lua_State* state)
{
    return PushOffers(state, ItemKind::Mine);
}
int GetSuperWeaponNames(lua_State* state)
{
    return PushOffers(state, ItemKind::SuperWeapon);
}
int GetBumperNames(lua_State* state)
{
    return PushOffers(state, ItemKind::Bumper);
}
int GetEquipmentNames(lua_State* state)
{
    return PushOffers(state, ItemKind::Equipment);
}
int GetArmorNames(lua_State* state)
{
    return PushOffers(state, ItemKind::Armour);
}
int GetEngineNames(lua_State* state)
{
    return PushOffers(state, ItemKind::Engine);
}

int IsValidGameDataName(lua_State* state)
{
    std::string_view text;
    const CPGameData* data = CPGameData::GetInstance();
    if (!data || !ReadPlainString(state, 1, text))
        return 0;
    const std::string name(text);
    bool found = false;
    // Every kind is searched, stopping at the first one that knows the name.
    for (std::size_t kind = 0; kind < ITEM_KIND_COUNT && !found; ++kind)
        found = data->FindItem(static_cast<ItemKind>(kind), name) != nullptr;
    lua_pushboolean(state, found);
    return 1;
}

int SetMoney(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    // A missing or non-number argument sets the money to 0; the menu is then told the new value.
    data->m_money = ReadFloat(state, 1);
    SendMoney(data->m_money);
    return 0;
}

int GetMoney(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    lua_pushnumber(state, data->m_money);
    return 1;
}

int GetCarInfo(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    // This is the editable set-up, which SetCarInfo and AutoSetting change; GetRealCarInfo gives
    // the committed one.
    return data ? PushSetup(state, data->m_editableSetup) : 0;
}

int GetRealCarInfo(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    return data ? PushSetup(state, data->m_committedSetup) : 0;
}

int SetCarInfo(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    // Empty places are "": a missing field leaves the set-up as it was.
    std::string* names[10];
    // Names are written into a fresh set-up, which is handed to the data only after all ten have
    // been read.
    CPCarSetup setup;
    int n = 0;
    for (std::string& name : setup.weapons)
        names[n++] = &name;
    for (std::string& name : setup.equipment)
        names[n++] = &name;
    names[n++] = &setup.bumper;
    names[n++] = &setup.engine;
    names[n++] = &setup.armour;
    names[n++] = &setup.superWeapon;
    names[n++] = &setup.mine;
    for (int i = 0; i < n; ++i) {
        // The mine name stands after the super weapon count.
        const int argument = i < 9 ? i + 1 : 11;
        std::string_view text;
        if (!ReadPlainString(state, argument, text))
            return 0;
        names[i]->assign(text);
    }
    setup.superWeaponCount = ReadInt(state, 10);
    data->SetCarSetup(setup);
    return 0;
}

int CommitCarSettings(lua_State*)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->CommitCarSetup();
    return 0;
}

int AutoSetting(lua_State*)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data || data->m_prebuiltSetups.empty())
        return 0;
    // The budget counts the price of the current editable set-up as money in hand, as if it were
    // sold back.
    const float budget = data->m_money + data->GetSetupPrice(data->m_editableSetup);
    // A mission beyond the presets starts from the last one there is.
    const std::int64_t last = static_cast<std::int64_t>(data->m_prebuiltSetups.size()) - 1;
    // The start index is 3 × mission − 1, capped at the last preset: mission 2 starts at preset 5,
    // and mission 0 gives −1 so nothing is chosen. The 64-bit arithmetic keeps 3 × mission from
    // overflowing.
    const std::int64_t first = std::min<std::int64_t>(3 * std::int64_t{data->m_currentMission} - 1, last);
    // Walks down to preset 0 and takes the first one the budget covers, leaving money at the
    // budget minus its price. When none is affordable, nothing changes.
    for (std::int64_t i = first; i >= 0; --i) {
        const CPCarSetup preset = data->m_prebuiltSetups[static_cast<std::size_t>(i)];
        const float price = data->GetSetupPrice(preset);
        if (price > budget)
            continue;
        data->SetCarSetup(preset);
        data->m_money = budget - price;
        SendMoney(data->m_money);
        return 0;
    }
    return 0;
}

int GetActiveCar(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    static const std::pair<const char*, const char*> kDisplayKeys[] = {
        {"audi_tt", "audi_tt"},         {"bmw", "bmw_i745"}, {"gaz_3110_main", "gaz_z110"},
        {"volswagen_toureg", "volk_t"}, {"uaz", "uaz_469"},  {"zil_130_", "zil_130"},
    };
    const char* key = "";
    // The player name is matched against six keys and the paired display key is pushed; an
    // unmatched name pushes an empty string.
    for (const auto& [player, display] : kDisplayKeys)
        if (data->GetPlayerName() == player)
            key = display;
    lua_pushstring(state, key);
    return 1;
}

} // namespace ScriptApi
