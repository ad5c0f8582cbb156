/*
 * Binds script functions for opponents, the two teams, the radar and enemy spawning. Most queries
 * walk the current level's vehicle list, searching only its first few entries and treating a
 * vehicle as defeated at 100 damage. The player vehicle is checked apart from that list. Enemy
 * kinds, spawn chances and bonuses come from the game data's mission checkpoints and enemy
 * sources, drawn with Platform::Rand. Names from the players panel are turned back into model
 * names before any lookup.
 */
#include "ScriptApi/EnemyFunctions.h"

#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/System.h"
#include "ScriptApi/CurrentLevel.h"
#include "ScriptApi/HudFunctions.h"
#include "ScriptApi/ScriptArguments.h"

#include <algorithm>
#include <string>

namespace ScriptApi {

namespace {

// Damage at or above this counts as out of the race for the team, death and nearest-vehicle
// queries.
constexpr float kDefeatedDamage = 100.0f;
// The team queries look at this many opponents, the wide search at more.
constexpr std::size_t kTeamSearch = 5;
constexpr std::size_t kWideSearch = 20;
// The starting best distance in PushNearest, so a vehicle farther than this from the point is
// never picked.
constexpr float kNoneNearer = 10000.0f;
// An enemy source is in play between these distances from the player.
constexpr float kSourceNearest = 25.0f;
// Both bounds are exclusive: a source at exactly 25 or exactly 40 is not near.
constexpr float kSourceFarthest = 40.0f;
// Spawn points stay this far inside the level's edges.
constexpr float kLevelMargin = 20.0f;
// GetAIPositions rotates each radar offset by the camera yaw less this quarter turn in radians.
constexpr float kQuarterTurn = 1.5707964f;

// These are the models counted as the first team's and the second team's on the radar; the
// player's side flags pick which list marks a dot as ours.
const char* const kFirstTeamModels[] = {"zil_130_", "uaz", "gaz_3110_main"};
const char* const kSecondTeamModels[] = {"audi_tt", "bmw", "volswagen_toureg"};

Vec3 Heading(const CPGameObject& vehicle)
{
    // The vehicle's local -y axis is turned by its rotation and normalised to give its heading.
    return Vec3Normalize(Vec3Rotate(Vec3(0, -1, 0), vehicle.GetRotation()));
}

// A draw below `modulus`; a modulus below 1 gives 0 and draws nothing.
int DrawBelow(int modulus)
{
    // Example: a modulus of 5 gives 0 to 4.
    return modulus >= 1 ? Platform::Rand() % modulus : 0;
}

bool IsModelOf(const char* const (&models)[3], const std::string& name)
{
    // Each const char* is compared to the std::string by value, through std::string's operator==.
    return std::find(std::begin(models), std::end(models), name) != std::end(models);
}

// Whether one of the first five opponents of the team is still in the race.
void PushTeamLeft(lua_State* state, std::int32_t team)
{
    const IPLevel* level = CurrentLevel();
    bool left = false;
    if (level) {
        // Only the first five vehicles of the list count, even if more of them belong to the team.
        const std::size_t count = std::min(level->GetVehicles().size(), kTeamSearch);
        for (std::size_t i = 0; i < count && !left; ++i) {
            const CPVehicleObject* vehicle = level->GetVehicles()[i].Get();
            // team is a bit mask tested against the vehicle's side flags; the loop stops at the
            // first opponent that passes.
            left = vehicle && (vehicle->m_sideFlags & team) && vehicle->m_damage < kDefeatedDamage;
        }
    }
    // Pushed as the number 1 or 0, not as a boolean.
    lua_pushnumber(state, left ? 1 : 0);
}

// The team's vehicle nearest to (x, y, z) among the first `searched`
// opponents, then the player; a later opponent at the same distance wins,
// the player only when strictly nearer.
int PushNearest(lua_State* state, std::int32_t team, std::size_t searched, bool testDamage)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const Vec3 point(ReadFloat(state, 1), ReadFloat(state, 2), ReadFloat(state, 3));
    // The wide search is recognised by its count alone. It also admits traffic vehicles, whatever
    // their team or damage.
    const bool wide = searched == kWideSearch;
    CPVehicleObject* best = nullptr;
    float d = kNoneNearer;
    const std::size_t count = std::min(level->GetVehicles().size(), searched);
    for (std::size_t i = 0; i < count; ++i) {
        CPVehicleObject* vehicle = level->GetVehicles()[i].Get();
        if (!vehicle)
            continue;
        // With testDamage, a defeated team vehicle is skipped; the second team's query passes
        // false, so its wrecks still count.
        const bool ofTeam = (vehicle->m_sideFlags & team) && (!testDamage || vehicle->m_damage < kDefeatedDamage);
        if (!ofTeam && !(wide && (vehicle->m_sideFlags & kSideTraffic)))
            continue;
        const float e = Vec3Length(vehicle->GetPosition() - point);
        // Using <= lets a later vehicle at the same distance replace an earlier one.
        if (e <= d) {
            best = vehicle;
            d = e;
        }
    }
    // The player's damage is never tested, and the player must be strictly nearer than the best
    // opponent.
    if (CPVehicleObject* player = level->GetPlayerVehicle(); player && (player->m_sideFlags & team)) {
        const float e = Vec3Length(player->GetPosition() - point);
        if (e < d) {
            best = player;
            d = e;
        }
    }
    if (!best)
        return 0;
    const Vec3 position = best->GetPosition();
    lua_pushnumber(state, position.x);
    lua_pushnumber(state, position.y);
    lua_pushnumber(state, position.z);
    // The results are position x, y and z, the vehicle itself, then its distance.
    PushObject(state, best);
    lua_pushnumber(state, d);
    return 5;
}

const CPVehicleObject* FindOpponent(const IPLevel& level, std::string_view model)
{
    for (const auto& vehicle : level.GetVehicles())
        if (vehicle && vehicle->m_modelName == model)
            return vehicle.Get();
    return nullptr;
}

bool IsSourceNear(const CPEnemySource& source, const Vec3& player, bool kind)
{
    if (source.kind != kind)
        return false;
    const float distance = Vec3Length(source.position - player);
    return distance > kSourceNearest && distance < kSourceFarthest;
}

// A name drawn from the list; a draw in none of its ranges gives "".
void PushDrawnName(lua_State* state, const WeightedNameList& list)
{
    const std::string* name = list.Draw(Platform::Rand() % 100);
    PushString(state, name ? std::string_view(*name) : std::string_view());
}

} // namespace

int ActivateAbilitiesAI(lua_State* state)
{
    const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    if (!vehicle)
        return 0;
    // Returns the count kept in m_abilityCount, which SetAbilitiesCountAI writes.
    lua_pushnumber(state, vehicle->m_abilityCount);
    return 1;
}

int SetAbilitiesCountAI(lua_State* state)
{
    if (CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1))
        vehicle->m_abilityCount = ReadInt(state, 2);
    return 0;
}

int GetPlayerSpeedAI(lua_State* state)
{
    const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    // With no vehicle or no car model, the script gets no result.
    const VehicleModel* car = vehicle ? vehicle->GetCar() : nullptr;
    if (!car)
        return 0;
    lua_pushnumber(state, car->GetSpeed());
    return 1;
}

int GetPlayerDirectionAI(lua_State* state)
{
    const CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    if (!vehicle)
        return 0;
    const Vec3 heading = Heading(*vehicle);
    lua_pushnumber(state, heading.x);
    lua_pushnumber(state, heading.y);
    lua_pushnumber(state, heading.z);
    return 3;
}

int PlayerNitroAI(lua_State* state)
{
    CPVehicleObject* vehicle = ReadObject<CPVehicleObject>(state, 1);
    if (!vehicle)
        return 0;
    // With one argument the nitro goes through Nitro(0); with more, NitroUp takes the second and
    // third arguments.
    if (lua_gettop(state) < 2)
        vehicle->Nitro(0);
    else
        vehicle->NitroUp(ReadFloat(state, 2), ReadFloat(state, 3));
    return 0;
}

int IsLightLeft(lua_State* state)
{
    PushTeamLeft(state, kSideFirstTeam);
    return 1;
}

int IsDarkLeft(lua_State* state)
{
    PushTeamLeft(state, kSideSecondTeam);
    return 1;
}

int GetNearestLuxfieldPlayer(lua_State* state)
{
    // A true fourth argument widens the search to twenty vehicles and admits traffic; the second
    // team's query never does.
    return PushNearest(state, kSideFirstTeam, ReadBool(state, 4) ? kWideSearch : kTeamSearch, true);
}

int GetNearestNoxfieldPlayer(lua_State* state)
{
    return PushNearest(state, kSideSecondTeam, kTeamSearch, false);
}

int GetAIDamage(lua_State* state)
{
    std::string_view name;
    const IPLevel* level = CurrentLevel();
    if (!level || !ReadPlainString(state, 1, name))
        return 0;
    // The panel name is mapped to its model, and an unknown name is looked up as given. Only
    // opponents in the vehicle list are searched, and one that is not found reports damage 0.
    const CPVehicleObject* opponent = FindOpponent(*level, ModelOfPanelName(name));
    lua_pushnumber(state, opponent ? opponent->m_damage : 0.0f);
    return 1;
}

int IsPlayerDead(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    if (!level)
        return 0;
    const CPVehicleObject* player = level->GetPlayerVehicle();
    // With no first argument the question is about the player. With a name, the opponents are
    // searched first and the player only if none matches.
    if (lua_isnoneornil(state, 1)) {
        if (!player)
            return 0;
        lua_pushboolean(state, player->m_damage >= kDefeatedDamage);
        return 1;
    }
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return 0;
    const std::string_view model = ModelOfPanelName(name);
    const CPVehicleObject* vehicle = FindOpponent(*level, model);
    if (!vehicle && player && player->m_modelName == model)
        vehicle = player;
    // An unknown name reports false rather than no result.
    lua_pushboolean(state, vehicle && vehicle->m_damage >= kDefeatedDamage);
    return 1;
}

int GetAIPositions(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    const CPGameData* data = CPGameData::GetInstance();
    if (!level || !data)
        return 0;
    const Vec2 size = level->GetLevelSize();
    // s scales level coordinates by the larger side, so any level fits the same radar size; for
    // example, a 1000 by 800 level gives s = 0.001, or 0.5 pixels per unit.
    const float s = 1.0f / std::max(size.x, size.y);
    const float c = level->GetCameraYaw();
    const Matrix4 turn = MatrixRotationZ(c - kQuarterTurn);
    const CPVehicleObject* player = level->GetPlayerVehicle();
    const Vec3 p = player ? player->GetPosition() : Vec3();
    const std::int32_t flags = player ? player->m_sideFlags : 0;
    const auto width = static_cast<float>(g_screenWidth);

    // The first result is the table's length: three entries for each recorded position.
    lua_pushnumber(state, static_cast<lua_Number>(3 * data->m_aiPositions.Size()));
    lua_newtable(state);
    int k = 1;
    data->m_aiPositions.ForEach([&](const std::string& model, const Vec2& position) {
        // Each position is made relative to the player, with y flipped, then rotated by the camera
        // yaw less a quarter turn.
        const Vec3 v = Vec3TransformCoord(Vec3(position.x - p.x, -(position.y - p.y), 0), turn);
        // The radar centre sits 109 pixels left of the screen's right edge and 100 below its top.
        // Example: s = 0.001 and v.x = 100 give X = width - 109 + 50.
        float X = width - 109 + 500 * s * v.x;
        const float Y = 100 + 500 * s * v.y;
        // A dot left of width - 205, or with Y above 200, is moved to width + 50, off the right of
        // the screen, rather than dropped, so every position keeps its three entries.
        if (X < width - 205 || Y > 200)
            X = width + 50;
        // A dot is marked as ours when its model belongs to a team the player's flags include.
        const bool ours = ((flags & kSideFirstTeam) && IsModelOf(kFirstTeamModels, model)) ||
                          ((flags & kSideSecondTeam) && IsModelOf(kSecondTeamModels, model));
        lua_pushnumber(state, X);
        // Each position fills three consecutive slots k, k + 1 and k + 2 with X, Y and then the
        // ours flag.
        lua_rawseti(state, -2, k);
        lua_pushnumber(state, Y);
        lua_rawseti(state, -2, k + 1);
        lua_pushboolean(state, ours);
        lua_rawseti(state, -2, k + 2);
        k += 3;
    });
    return 2;
}

int GetAICount(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    // The count covers the whole vehicle list, unlike the team searches, which stop at five or
    // twenty.
    lua_pushnumber(state, level ? static_cast<lua_Number>(level->GetVehicles().size()) : 0);
    return 1;
}

int AddEnemy(lua_State* state)
{
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return 0;
    ReadNumber(state, 2);
    ReadNumber(state, 3);
    return 0;
}

int GetEnemyData(lua_State* state)
{
    ReadStrictString(state, 1);
    // No enemy kind has a record in this game: every name gets the empty one.
    lua_pushnumber(state, 0);
    lua_pushstring(state, "");
    lua_pushnumber(state, 0);
    lua_pushstring(state, "");
    lua_pushstring(state, "");
    return 5;
}

int GetEnemyType(lua_State* state)
{
    // The first argument is a mission number and a source key at once.
    const int mission = ReadInt(state, 1);
    std::string_view key;
    const CPGameData* data = CPGameData::GetInstance();
    const CPVehicleObject* player = PlayerVehicle();
    // Without game data or a player vehicle, nothing is returned.
    if (!data || !player || !ReadPlainString(state, 1, key))
        return 0;
    const bool kind = ReadBool(state, 2);
    const Vec3 p = player->GetPosition();

    const std::vector<CPEnemySource>* sources = data->m_enemySources.Find(std::string(key));
    const auto near = [&](const CPEnemySource& source) { return IsSourceNear(source, p, kind); };
    // The near sources are counted first, so that one can be drawn uniformly among those near the
    // player and of the asked kind.
    const std::size_t candidates =
        sources ? static_cast<std::size_t>(std::count_if(sources->begin(), sources->end(), near)) : 0;
    if (candidates > 0) {
        // pick counts down across the near sources, and the one where it reaches 0 is chosen.
        // Example: three near sources and a draw of 7 give pick 1, which selects the second near
        // source.
        std::size_t pick = static_cast<std::size_t>(Platform::Rand()) % candidates;
        for (const CPEnemySource& source : *sources)
            if (near(source) && pick-- == 0) {
                PushDrawnName(state, source.enemyKinds);
                // true marks a result taken from a source, and the position returned is that
                // source's.
                lua_pushboolean(state, 1);
                lua_pushnumber(state, source.position.x);
                lua_pushnumber(state, source.position.y);
                return 4;
            }
    }
    // The mission number is 1-based into the checkpoints; a number out of range gives an empty
    // name.
    const bool known = mission >= 1 && static_cast<std::size_t>(mission) <= data->m_checkpoints.size();
    if (known)
        PushDrawnName(state, data->m_checkpoints[static_cast<std::size_t>(mission - 1)].enemyKinds);
    else
        PushString(state, "");
    // false means no source was near, and the position returned is the player's.
    lua_pushboolean(state, 0);
    lua_pushnumber(state, p.x);
    lua_pushnumber(state, p.y);
    return 4;
}

int IsEnemySourceNear(lua_State* state)
{
    std::string_view key;
    const CPGameData* data = CPGameData::GetInstance();
    const CPVehicleObject* player = PlayerVehicle();
    if (!data || !player || !ReadPlainString(state, 2, key))
        return 0;
    const bool kind = ReadBool(state, 1);
    bool near = false;
    if (const std::vector<CPEnemySource>* sources = data->m_enemySources.Find(std::string(key)))
        for (const CPEnemySource& source : *sources)
            near = near || IsSourceNear(source, player->GetPosition(), kind);
    lua_pushboolean(state, near);
    return 1;
}

int GetPositionForEnemy(lua_State* state)
{
    const IPLevel* level = CurrentLevel();
    const CPVehicleObject* player = PlayerVehicle();
    if (!level || !player)
        return 0;
    // A string third argument switches to a fixed result: r becomes 2, and the point is the fourth
    // and fifth arguments each plus 2, whatever offset is drawn.
    const bool given = lua_isstring(state, 3) != 0;
    const float r = given ? 2.0f : ReadFloat(state, 2);
    const Vec2 point(ReadFloat(state, 4), ReadFloat(state, 5));
    const Vec2 size = level->GetLevelSize();
    // Valid points lie within plus or minus hx and hy, so the check treats the level as centred on
    // the origin.
    const float hx = size.x / 2 - kLevelMargin;
    const float hy = size.y / 2 - kLevelMargin;
    const Vec3 p = player->GetPosition();

    bool valid = false;
    float x = 0;
    float y = 0;
    // There are two tries at most; if both land outside, the last point is returned with valid
    // false.
    for (int attempt = 0; attempt < 2 && !valid; ++attempt) {
        Vec3 offset;
        // Faster than speed 2, four draws in five place the point in front along the vehicle's -y
        // axis, spread sideways, at distance r / 2. Example: r = 40 gives a sideways part of -5 to
        // 4 before normalising.
        if (level->GetPlayerSpeed() > 2 && Platform::Rand() % 5 != 0) {
            const auto g = static_cast<float>(DrawBelow(ScriptNumberToInt(r / 4)));
            offset = Vec3Normalize(Vec3Rotate(Vec3(g - r / 8, -r / 2, 0), player->GetRotation())) * (r / 2);
        } else {
            // A point on the square's border: an even first draw puts it on
            // a side at x = +-r / 2, an odd one on a side at y = +-r / 2.
            const bool onSideOfX = Platform::Rand() % 2 == 0;
            // Example: r = 40 gives along between -20 and 19.
            const float along = static_cast<float>(DrawBelow(ScriptNumberToInt(r))) - r / 2;
            const float side = Platform::Rand() % 2 == 0 ? r / 2 : -r / 2;
            offset = onSideOfX ? Vec3(side, along, 0) : Vec3(along, side, 0);
        }
        x = given ? point.x + 2 : p.x + offset.x;
        y = given ? point.y + 2 : p.y + offset.y;
        valid = -hx <= x && x <= hx && -hy <= y && y <= hy;
    }
    lua_pushboolean(state, valid);
    lua_pushnumber(state, x);
    lua_pushnumber(state, y);
    return 3;
}

int SetBonus(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    // Here the mission is a 0-based index, unlike the 1-based number in GetEnemyType.
    const int mission = ReadInt(state, 3);
    if (!data || mission < 0 || static_cast<std::size_t>(mission) >= data->m_checkpoints.size())
        return 0;
    const CPMissionCheckpoint& record = data->m_checkpoints[static_cast<std::size_t>(mission)];
    // The record's chance in percent, scaled by coefficient B; for example, 30 with a coefficient
    // of 1.5 gives 45.
    const int chance = ScriptNumberToInt(static_cast<float>(record.bonusChance) * data->m_coefficientB);
    // Reseeds from the system time on every call, so the draws below follow from the time of the
    // call.
    Platform::Srand(Platform::TimeGetTime());
    // A draw of 0 to 99 above the chance skips the bonus. A chance of 45 passes draws 0 to 45,
    // which is 46 in 100, and a chance of 100 or more always passes.
    if (Platform::Rand() % 100 > chance)
        return 0;
    const std::string* name = record.bonusKinds.Draw(Platform::Rand() % 100);
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    if (!name || !weapons)
        return 0;
    const Vec3 at(ReadFloat(state, 1), ReadFloat(state, 2), 0);
    // Spawned at (x, y, 0) from arguments 1 and 2, with that point used for both positions the
    // call takes.
    weapons->Spawn(*name, at, at, -1.0f, {}, 0);
    return 0;
}

} // namespace ScriptApi
