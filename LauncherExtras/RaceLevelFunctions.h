#pragma once

#include "LauncherExtras/RaceGhostSample.h"
#include "ScriptApi/SaveFile.h"

#include <lua.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CPRaceGameData;

// The launcher build's forms of the level and save bindings: the race level
// in place of the game's level, and the race store's save layout.
namespace LauncherExtras {

// (name, single race, [time attack]): a new race level loaded with them;
// true when it loaded.
int InitLevel(lua_State* state);
int StartLevel(lua_State* state);
// Clears the particles and stops the race level (shots are left alone).
int StopLevel(lua_State* state);

// The launcher build's save file: after the two names and the date, the
// races passed and the current race, then the records of race levels 1 to
// 10, each its best time, its medal and its ghost track's length, and with
// a track the car model and the 32-byte samples.
constexpr int kRaceSaveRecords = 10;

struct RaceSavedRecord {
    float time = 0;
    std::int32_t medal = 4;
    bool hasRun = false;
    std::string model;
    std::vector<SPRaceGhostSample> track;
};

struct RaceSavedProgress {
    std::string profileName;
    std::string playerName;
    ScriptApi::SaveDate date;
    std::int32_t racesPassed = 0;
    std::int32_t currentRace = 0;
    std::array<RaceSavedRecord, kRaceSaveRecords> records;
};

std::vector<std::uint8_t> WriteRaceSaveBytes(CPRaceGameData& data, const ScriptApi::SaveDate& date);
// Every length and count checked against the bytes left, and the file must
// end after the last record: false, with the reason, otherwise.
bool ReadRaceSaveBytes(const std::uint8_t* bytes, std::size_t size, RaceSavedProgress& progress, std::string& error);
// The profile name first (a new one resets the progress), then the slot and
// every saved field; a record without a track keeps its model and track.
void ApplyRaceSavedProgress(CPRaceGameData& data, const RaceSavedProgress& progress, int slot);

// The save functions over the launcher build's layout; slots, names and
// the choice of a slot as the game's.
int SaveGame(lua_State* state);
int LoadGame(lua_State* state);
int GetSaves(lua_State* state);
int NewPlayer(lua_State* state);

} // namespace LauncherExtras
