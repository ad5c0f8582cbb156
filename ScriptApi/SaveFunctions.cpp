#include "ScriptApi/SaveFunctions.h"

#include "Core/PLog.h"
#include "Game/PGameData.h"
#include "ScriptApi/SaveFile.h"
#include "ScriptApi/ScriptArguments.h"

#include <string>

namespace ScriptApi {

namespace {

void ReportRefused(int slot, const std::string& error)
{
    CPLog::GetInstance()->Write(0, "Saves: \"%s\" is refused: %s\n", SaveSlotPath(slot).c_str(), error.c_str());
}

// A slot as a choice of slot sees it: a refused file is reported and free.
SlotState ScanSlot(int slot, SavedProgress& progress)
{
    std::string error;
    const SlotState state = ReadSaveSlot(slot, progress, error);
    if (state == SlotState::Corrupt)
        ReportRefused(slot, error);
    return state;
}

// Not a full chronological test: a slot is older only when none of year,
// month, day, hour and minute is later and its second is earlier, so a
// later day of an earlier month does not count as older.
bool IsOlderFieldByField(const SaveDate& date, const SaveDate& than)
{
    return date.year <= than.year && date.month <= than.month && date.day <= than.day && date.hour <= than.hour &&
           date.minute <= than.minute && date.second < than.second;
}

// The first free slot; with none free, the oldest by the test above,
// starting from slot 0.
int ChooseSaveSlot()
{
    SavedProgress progress;
    SaveDate candidate;
    int candidateSlot = 0;
    for (int slot = 0; slot < kSaveSlotCount; ++slot) {
        if (ScanSlot(slot, progress) != SlotState::Loaded)
            return slot;
        if (slot == 0 || IsOlderFieldByField(progress.date, candidate)) {
            candidate = progress.date;
            candidateSlot = slot;
        }
    }
    return candidateSlot;
}

// The slot a script names; reported, and -1, when it names none.
int NamedSlot(lua_State* state, const char* function)
{
    std::string_view name;
    if (!ReadPlainString(state, 1, name))
        return -1;
    const int slot = SaveSlotFromName(name);
    if (slot < 0)
        CPLog::GetInstance()->Write(0, "%s: \"%s\" is not a save slot (save0.sav to save5.sav)\n", function,
                                    std::string(name).c_str());
    return slot;
}

} // namespace

int SaveGame(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    if (!data)
        return 0;
    const int current = data->m_currentSaveSlot;
    if (current < 0 || current >= kSaveSlotCount)
        data->m_currentSaveSlot = ChooseSaveSlot();
    // Whether the progress reached the file, so a game can tell the player
    // that a record was not kept.
    lua_pushboolean(state, WriteSaveSlot(data->m_currentSaveSlot, *data));
    return 1;
}

int LoadGame(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    const int slot = NamedSlot(state, "LoadGame");
    if (!data || slot < 0)
        return 0;
    SavedProgress progress;
    std::string error;
    switch (ReadSaveSlot(slot, progress, error)) {
    case SlotState::Loaded:
        ApplySavedProgress(*data, progress, slot);
        break;
    case SlotState::Free:
        ReportRefused(slot, "the slot holds no saved game");
        break;
    case SlotState::Corrupt:
        ReportRefused(slot, error);
        break;
    }
    return 0;
}

int GetSaves(lua_State* state)
{
    lua_pushnumber(state, kSaveSlotCount);
    lua_createtable(state, kSaveSlotCount, 0);
    const int table = lua_gettop(state);
    for (int slot = 0; slot < kSaveSlotCount; ++slot) {
        SavedProgress progress;
        const bool used = ScanSlot(slot, progress) == SlotState::Loaded;
        PushString(state, used ? progress.profileName : std::string());
        lua_rawseti(state, table, slot + 1);
    }
    return 2;
}

int DeleteSave(lua_State* state)
{
    const int slot = NamedSlot(state, "DeleteSave");
    if (slot >= 0)
        EmptySaveSlot(slot);
    return 0;
}

int NewPlayer(lua_State* state)
{
    CPGameData* data = CPGameData::GetInstance();
    std::string_view name;
    if (!data || !ReadPlainString(state, 1, name))
        return 0;
    data->SetPlayerName(std::string(name));
    // Slot 0 when it is free or already this profile's; else the first free
    // one, so a new player never overwrites another profile's save.
    SavedProgress progress;
    const SlotState first = ScanSlot(0, progress);
    if (first != SlotState::Loaded || progress.profileName == data->m_profileName) {
        WriteSaveSlot(0, *data);
        return 0;
    }
    for (int slot = 1; slot < kSaveSlotCount; ++slot)
        if (ScanSlot(slot, progress) != SlotState::Loaded) {
            WriteSaveSlot(slot, *data);
            return 0;
        }
    CPLog::GetInstance()->Write(0, "NewPlayer: every save slot holds a profile; nothing is written\n");
    return 0;
}

int InitPlayer(lua_State*)
{
    if (CPGameData* data = CPGameData::GetInstance())
        data->InitPlayer();
    return 0;
}

} // namespace ScriptApi
