/*
 * Drives the in-race interface from the game data and the player's vehicle. Each update first
 * hides a fixed set of elements and then shows the ones that apply, so the hide must come before
 * the show. UpdateGameInterface and UpdateTime end by rebuilding the interface's buffers. Gauges
 * light a rounded share of numbered segments. The panel-names table maps six models to the names
 * shown; it serves the ranking panel and, through ModelOfPanelName, the enemy functions.
 * GetHelthBarCoord projects a vehicle's shrunk bounding box to place its health bar.
 */
#include "ScriptApi/HudFunctions.h"

#include "Core/Geometry.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Render/PCamera.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/ScriptArguments.h"
#include "UserInterface/PInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace ScriptApi {

namespace {

constexpr int kAmmunitionSegments = 17;
constexpr int kOverheatSegments = 12;

// "<prefix>1" to "<prefix>N", made once: the display redraws every frame.
template <std::size_t N> const std::array<std::string, N>& NumberedNames(const char* prefix)
{
    // The array is built on the first call for each N; the two gauges use different N, so each
    // keeps its own prefix.
    static const std::array<std::string, N> names = [prefix] {
        std::array<std::string, N> made;
        for (std::size_t i = 0; i < N; ++i)
            made[i] = prefix + std::to_string(i + 1);
        return made;
    }();
    return names;
}

const std::array<std::string, kAmmunitionSegments>& BulletNames()
{
    return NumberedNames<kAmmunitionSegments>("bullet");
}
const std::array<std::string, kOverheatSegments>& OverheatNames()
{
    return NumberedNames<kOverheatSegments>("overheat");
}

// Lights the first `lit` of the gauge's segments and darkens the rest.
template <std::size_t N> void ShowGauge(CPInterface& face, const std::array<std::string, N>& names, int lit)
{
    // Example: lit 5 of 17 shows bullet1 to bullet5 and hides bullet6 to bullet17.
    for (std::size_t i = 0; i < N; ++i)
        face.SetElementVisible(names[i], static_cast<int>(i) < lit);
}

// A number zero-padded to `width` digits.
void SetPaddedNumber(CPInterface& face, const char* name, int width, int value)
{
    char text[32];
    // %0*d takes the width from the argument, so width 3 and value 7 give "007"; a value wider
    // than the width is not cut.
    std::snprintf(text, sizeof(text), "%0*d", width, value);
    face.SetTextByName(name, text);
}

// Puts an icon where its frame is. A layout without the frame leaves the
// icon where it stands.
void MoveToFrame(CPInterface& face, const std::string& icon, const std::string& frame)
{
    float x = 0;
    float y = 0;
    // GetElementPosition reports success, and the frame's x and y are copied only then.
    if (face.GetElementPosition(frame, x, y))
        face.SetElementPosition(icon, x, y);
}

// The six vehicle models of a race with the names the players panel shows.
const std::pair<const char*, const char*> kPanelNames[] = {
    {"audi_tt", "audi_tt"},         {"uaz", "uaz_469"},  {"gaz_3110_main", "gaz_z110"},
    {"volswagen_toureg", "volk_t"}, {"bmw", "bmw_i745"}, {"zil_130_", "zil_130"},
};

} // namespace

std::string_view ModelOfPanelName(std::string_view name)
{
    // Maps a panel name back to its model; a name not in the table, including a model name itself,
    // is returned unchanged.
    for (const auto& [model, panel] : kPanelNames)
        if (name == panel)
            return model;
    return name;
}

int LitSegments(float fraction, int segments)
{
    // Halves round up for positive fractions: 0.5 of 17 gives 8.5, and the remainder test lifts a
    // whole part of 8 to 9 segments.
    const float scaled = fraction * static_cast<float>(segments);
    int lit = ScriptNumberToInt(scaled);
    if (scaled - static_cast<float>(lit) >= 0.5f)
        ++lit;
    return lit;
}

std::string CursorForWeaponKind(int kind)
{
    // Kinds 0 to 8 map to four cursor names. Any other kind gives an empty name, and the caller
    // then keeps the current cursor.
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 6:
        return "bullet";
    case 3:
    case 4:
        return "rocket";
    case 5:
    case 7:
        return "plazma";
    case 8:
        return "shotgun";
    default:
        return std::string();
    }
}

int InitGameInterface(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    const CPGameData* data = CPGameData::GetInstance();
    if (!face || !data)
        return 0;
    static const char* const kHidden[] = {
        "krest",    "steel",  "steelfibre", "titan",     "energy",   "engine1",       "engine2",      "engine3",
        "analyzer", "repair", "laser",      "bullets",   "firerate", "damage",        "regeneration", "analyzer2",
        "repair2",  "laser2", "bullets2",   "firerate2", "damage2",  "regeneration2", "noequipment1", "noequipment2"};
    // All armour, engine and equipment icons are hidden first, so icons from an earlier set-up do
    // not stay on.
    for (const char* name : kHidden)
        face->SetElementVisible(name, false);
    const CPCarSetup& setup = data->m_committedSetup;
    // With no armour the "krest" icon shows; otherwise the armour's name is used as its element
    // name.
    face->SetElementVisible(setup.armour.empty() ? "krest" : setup.armour, true);
    if (!setup.engine.empty())
        face->SetElementVisible(setup.engine, true);
    face->SetElementVisible(setup.equipment[0].empty() ? "noequipment1" : setup.equipment[0], true);
    // The second equipment slot has its own icons, named with a "2".
    face->SetElementVisible(setup.equipment[1].empty() ? "noequipment2" : setup.equipment[1] + "2", true);
    return 0;
}

int UpdateGameInterface(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    CPVehicleObject* vehicle = PlayerVehicle();
    const CPGameData* data = CPGameData::GetInstance();
    if (!face || !vehicle || !data)
        return 0;
    // Built once: each of the twelve weapons in its on and "_off" forms, then the contact, mine,
    // slot and super icons.
    static const std::vector<std::string> kHidden = [] {
        static const char* const kWeapons[] = {"lgun",        "lgun2x", "gauss",       "shotgun",
                                               "mgun",        "mgun2x", "hmgun",       "rlauncher",
                                               "ssrlauncher", "plasma", "firethrower", "autoshotgun"};
        std::vector<std::string> names(std::begin(kWeapons), std::end(kWeapons));
        for (const char* weapon : kWeapons)
            names.push_back(std::string(weapon) + "_off");
        for (const char* other :
             {"contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette", "no_mina", "mines", "slot1",
              "slot2", "slot3", "nosuper1", "nosuper2", "nosuper3", "super1", "super2", "super3"})
            names.push_back(other);
        return names;
    }();
    static const std::string kSlots[3] = {"slot1", "slot2", "slot3"};
    static const std::string kSuper[3] = {"super1", "super2", "super3"};
    static const std::string kNoSuper[3] = {"nosuper1", "nosuper2", "nosuper3"};

    for (const std::string& name : kHidden)
        face->SetElementVisible(name, false);
    const CPCarSetup& setup = data->m_committedSetup;
    // The first superWeaponCount super icons are lit, and the rest show their empty form; for
    // example, 2 shows super1, super2 and nosuper3.
    for (int i = 0; i < 3; ++i)
        face->SetElementVisible(i < setup.superWeaponCount ? kSuper[i] : kNoSuper[i], true);
    // Armour is shown as three digits.
    SetPaddedNumber(*face, "life", 3, ScriptNumberToInt(vehicle->m_armour));

    for (int slot = 0; slot < 3; ++slot) {
        const std::string& weapon = setup.weapons[slot];
        // An empty slot shows its frame, while a filled slot shows the weapon icon moved onto that
        // frame, with the frame left hidden.
        if (weapon.empty()) {
            face->SetElementVisible(kSlots[slot], true);
            continue;
        }
        // The selected slot shows the plain icon, and the other slots show the "_off" form.
        const std::string icon = vehicle->m_selectedWeapon == slot ? weapon : weapon + "_off";
        MoveToFrame(*face, icon, kSlots[slot]);
        face->SetElementVisible(icon, true);
    }

    // Nothing equips mines yet, and the vehicle keeps no count of them: an
    // equipped vehicle shows the set-up's mine icon with an empty count.
    if (vehicle->m_mineAvailable) {
        face->SetElementVisible("mines", true);
        face->SetTextByName("mines", "00");
        if (!setup.mine.empty()) {
            MoveToFrame(*face, setup.mine, "no_mina");
            face->SetElementVisible(setup.mine, true);
        }
    } else {
        face->SetElementVisible("no_mina", true);
        face->SetTextByName("mines", "00");
    }

    const int slot = vehicle->m_selectedWeapon;
    // m_ammunition holds a fraction for each slot; a selection outside 0 to 2 shows an empty
    // gauge.
    const float fraction = slot >= 0 && slot < 3 ? vehicle->m_ammunition[slot] : 0.0f;
    ShowGauge(*face, BulletNames(), LitSegments(fraction, kAmmunitionSegments));
    const std::string cursor = CursorForWeaponKind(vehicle->m_weaponKind);
    if (!cursor.empty())
        face->SetCursor(cursor);
    face->RebuildBuffers();
    return 0;
}

int UpdateTime(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    const IPLevel* level = CurrentLevel();
    if (!face || !level)
        return 0;
    const float time = level->GetLevelTime();
    // 0.016666668 is 1/60. Example: 135.5 seconds gives 2 minutes and 15 seconds when the
    // fractions are dropped.
    const int minutes = ScriptNumberToInt(time * 0.016666668f);
    const int seconds = ScriptNumberToInt(time - 60.0f * static_cast<float>(minutes));
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d", minutes, seconds);
    face->SetTextByName("time", text);
    const CPVehicleObject* vehicle = level->GetPlayerVehicle();
    // Engine temperature is taken as a fraction of the twelve segments; with no player vehicle,
    // none are lit.
    ShowGauge(*face, OverheatNames(), LitSegments(vehicle ? vehicle->m_engineTemperature : 0.0f, kOverheatSegments));
    if (const CPGameData* data = CPGameData::GetInstance())
        SetPaddedNumber(*face, "kills", 5, data->m_score);
    face->RebuildBuffers();
    return 0;
}

int UpdateScore(lua_State* state)
{
    if (CPInterface* face = ReadObject<CPInterface>(state, 1))
        SetPaddedNumber(*face, "score", 5, ReadInt(state, 2));
    return 0;
}

int EngineState(lua_State* state)
{
    CPInterface* face = ReadObject<CPInterface>(state, 1);
    const CPGameData* data = CPGameData::GetInstance();
    // Shows or hides the committed engine's icon according to the second argument; with no engine,
    // nothing changes.
    if (face && data && !data->m_committedSetup.engine.empty())
        face->SetElementVisible(data->m_committedSetup.engine, ReadBool(state, 2));
    return 0;
}

int SetPlayersPanel(lua_State* state)
{
    // Uses CPLevel directly rather than the current level, and reads its player vehicle field.
    const CPLevel* level = CPLevel::GetInstance();
    const CPGameData* data = CPGameData::GetInstance();
    if (!level || !data)
        return 0;
    const std::string& playerModel = level->m_playerVehicle ? level->m_playerVehicle->m_modelName : std::string();
    // Ranks are integers: the round values are cut toward zero, and their
    // product is taken wide enough not to overflow.
    std::vector<std::pair<std::int64_t, const char*>> ranked;
    for (const auto& [model, panel] : kPanelNames) {
        std::int64_t rank = 0;
        if (playerModel == model) {
            // The player's rank is points per round times the round index. Opponents take the
            // product of their record's first and fifth values, and a model with neither stays at
            // 0.
            rank = static_cast<std::int64_t>(data->m_pointsPerRound) * data->m_roundIndex;
        } else if (const std::array<float, 5>* record = data->m_playerRoundTable.Find(model)) {
            rank = static_cast<std::int64_t>(ScriptNumberToInt((*record)[0])) * ScriptNumberToInt((*record)[4]);
        }
        ranked.emplace_back(rank, panel);
    }
    // Sorted ascending by rank, so the lowest rank comes first; the sort is stable, so equal ranks
    // keep the table's order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Returns one table of the six panel names, indexed 1 to 6.
    lua_createtable(state, static_cast<int>(ranked.size()), 0);
    int index = 0;
    for (const auto& entry : ranked) {
        lua_pushstring(state, entry.second);
        lua_rawseti(state, -2, ++index);
    }
    return 1;
}

int GetHelthBarCoord(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    const CPPerspectiveCamera* view = level->GetViewCamera();
    // The script gets -100, -100 with length 0 when the vehicle or camera is missing, or the
    // vehicle is off screen.
    lua_Number x = -100;
    lua_Number y = -100;
    lua_Number length = 0;
    if (vehicle && view) {
        const Vec3 forward = Vec3Normalize(view->target - view->eye);
        const Vec3 toVehicle = Vec3Normalize(vehicle->GetPosition() - view->eye);
        // The two factors cancel, so the field of view is used as stored and compared with the
        // angle that SafeAcos gives between the view direction and the vehicle.
        const float fov = static_cast<float>(view->fieldOfView * 57.295776 * 0.017453292);
        bool inView = SafeAcos(Vec3Dot(forward, toVehicle)) <= fov;
        float left = 0;
        float top = 0;
        bool projected = false;
        // The box shrunk to half its size about its own centre: halving the
        // corners' world coordinates would move the bar towards the world's
        // origin, or behind the eye.
        const Vec3* corners = vehicle->GetMainBox().corners;
        Vec3 centre;
        for (int i = 0; i < 8; ++i)
            centre = centre + corners[i] * 0.125f;
        for (int i = 0; i < 8; ++i) {
            const Vec4 clip = Vec3Transform(centre + (corners[i] - centre) * 0.5f, view->viewProjection);
            // A corner behind the eye has no place on the screen.
            if (!(clip.w > 0))
                continue;
            const float sx = clip.x / clip.w;
            const float sy = -clip.y / clip.w;
            // The bar anchors at the smallest projected x and y among the corners: the box's left
            // edge and, with y flipped for the screen, its top.
            left = projected ? std::min(left, sx) : sx;
            top = projected ? std::min(top, sy) : sy;
            projected = true;
        }
        inView = inView && projected;
        if (inView) {
            // Maps -1 to 1 onto pixels; for example, left = -0.5 on a 1024-wide screen gives x =
            // 256.
            x = (left + 1.0f) * static_cast<float>(g_screenWidth) * 0.5f;
            y = (top + 1.0f) * static_cast<float>(g_screenHeight) * 0.5f;
            // A wreck beyond full damage draws no bar rather than a negative one.
            length = std::max(0.0f, (100.0f - vehicle->m_damage) * 0.47001317f);
        }
    }
    // The results are the bar's x and y on screen, then its length; damage 50 gives a length of
    // about 23.5.
    lua_pushnumber(state, x);
    lua_pushnumber(state, y);
    lua_pushnumber(state, length);
    return 3;
}

} // namespace ScriptApi
