/*
 * Builds the race's players panel order as a Lua array of slot keys, each ranked from the game
 * data's round table.
 */
#include "LauncherExtras/RaceLevelFrameFunctions.h"

#include "Game/PGameData.h"
#include "LauncherExtras/CurrentRaceLevel.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace LauncherExtras {

int SetPlayersPanel(lua_State* state)
{
    const CPGameData* data = CPGameData::GetInstance();
    if (!GetCurrentRaceLevel() || !data)
        return 0;
    static const char* const kOpponents[] = {"0", "1", "2", "3", "4"};
    static const char kPlayer[] = "10";
    // Ranks are integers: the record values are cut toward zero, and their
    // product is taken wide enough not to overflow.
    std::vector<std::pair<std::int64_t, const char*>> ranked;
    for (const char* key : kOpponents) {
        std::int64_t rank = 0;
        if (const std::array<float, 5>* record = data->m_playerRoundTable.Find(key))
            rank = static_cast<std::int64_t>(ScriptNumberToInt((*record)[0])) * ScriptNumberToInt((*record)[4]);
        ranked.emplace_back(rank, key);
    }
    // The player's rank is the points per round times the round index.
    ranked.emplace_back(static_cast<std::int64_t>(data->m_pointsPerRound) * data->m_roundIndex, kPlayer);
    // The sort is ascending and stable, so equal ranks keep their insertion order: keys "0" to "4"
    // first, then the player.
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    lua_createtable(state, static_cast<int>(ranked.size()), 0);
    int index = 0;
    for (const auto& entry : ranked) {
        lua_pushstring(state, entry.second);
        lua_rawseti(state, -2, ++index);
    }
    return 1;
}

} // namespace LauncherExtras
