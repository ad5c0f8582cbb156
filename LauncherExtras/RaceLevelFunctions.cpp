/*
 * Reads and writes the launcher's race saves and exposes the level and save functions to Lua.
 * WriteRaceSaveBytes builds a save from the race data. ReadRaceSaveBytes parses the bytes back
 * into a RaceSavedProgress, which ApplyRaceSavedProgress copies into the race data. ReadRaceSlot
 * ties a slot's file to that parser and sorts the slot into loaded, free or corrupt. SaveGame,
 * NewPlayer and GetSaves all probe slots through ReadRaceSlot, so a corrupt slot is treated as
 * unused wherever they look.
 */
#include "LauncherExtras/RaceLevelFunctions.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceLevel.h"
#include "Render/PParticlesManager.h"
#include "ScriptApi/ScriptArguments.h"

#include <string>

namespace LauncherExtras {

namespace {

using ScriptApi::kSaveSlotCount;
using ScriptApi::SaveDate;

enum class RaceSlot { Loaded, Free, Corrupt };

RaceSlot ReadRaceSlot(int slot, RaceSavedProgress& progress)
{
    CPFileReader reader(ScriptApi::SaveSlotPath(slot), false);
    // A file that cannot be loaded, or that is empty, counts as a free slot rather than an error.
    if (FAILED(reader.Load()) || reader.GetSize() == 0)
        return RaceSlot::Free;
    std::string error;
    // Refused bytes are logged with the parser's reason, and the slot is reported as corrupt.
    if (!ReadRaceSaveBytes(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), progress, error)) {
        CPLog::GetInstance()->Write(0, "Saves: \"%s\" is refused: %s\n", ScriptApi::SaveSlotPath(slot).c_str(),
                                    error.c_str());
        return RaceSlot::Corrupt;
    }
    return RaceSlot::Loaded;
}

bool WriteRaceSlot(int slot, CPRaceGameData& data)
{
    return ScriptApi::WriteSaveSlotBytes(slot, WriteRaceSaveBytes(data, ScriptApi::LocalSaveDate()));
}

// As the game chooses: the first free slot, else the oldest by its
// field-by-field test.
int ChooseRaceSlot()
{
    RaceSavedProgress progress;
    SaveDate candidate;
    int candidateSlot = 0;
    for (int slot = 0; slot < kSaveSlotCount; ++slot) {
        // A free or corrupt slot is taken at once, ahead of any older loaded slot.
        if (ReadRaceSlot(slot, progress) != RaceSlot::Loaded)
            return slot;
        const SaveDate& date = progress.date;
        // A later slot replaces the candidate only when its year, month, day, hour and minute are
        // each no greater than the candidate's and its seconds are strictly smaller. With all else
        // equal, seconds of 15 against 20 replace the candidate; a smaller month with a larger day
        // does not.
        if (slot == 0 ||
            (date.year <= candidate.year && date.month <= candidate.month && date.day <= candidate.day &&
             date.hour <= candidate.hour && date.minute <= candidate.minute && date.second < candidate.second)) {
            candidate = date;
            candidateSlot = slot;
        }
    }
    // When every slot is loaded and none passes the test, slot 0 is chosen.
    return candidateSlot;
}

bool ReadSample(Platform::ByteCursor& cursor, SPRaceGhostSample& sample)
{
    float values[8];
    // Eight floats make one sample, the 32 bytes of SPRaceGhostSample: position x, y, z, then
    // rotation x, y, z, w, then time. This is the order WriteRaceSaveBytes uses.
    if (!cursor.Floats(values, 8))
        return false;
    sample.position = Vec3(values[0], values[1], values[2]);
    sample.rotation = Quaternion(values[3], values[4], values[5], values[6]);
    sample.time = values[7];
    return true;
}

CPRaceGameData* RaceData()
{
    return dynamic_cast<CPRaceGameData*>(CPGameData::GetInstance());
}

} // namespace

std::vector<std::uint8_t> WriteRaceSaveBytes(CPRaceGameData& data, const SaveDate& date)
{
    std::vector<std::uint8_t> bytes;
    ScriptApi::SaveByteWriter out(bytes);
    out.String(data.m_profileName);
    out.String(data.m_playerName);
    // The date is written as eight 16-bit fields in this order, which ReadSaveDate must match.
    for (std::uint16_t field :
         {date.year, date.month, date.dayOfWeek, date.day, date.hour, date.minute, date.second, date.milliseconds})
        out.U16(field);
    out.Int(data.GetNumRacesPassed());
    out.Int(data.GetCurrentRace());
    for (std::int32_t level = 1; level <= kRaceSaveRecords; ++level) {
        const CPLevelRecord* record = data.GetRaceRecord(level);
        const std::vector<SPRaceGhostSample>* track = data.GetRaceGhostTrack(level);
        // A level without a record writes time 0 and medal 4, the same defaults RaceSavedRecord
        // holds.
        out.Float(record ? record->time : 0.0f);
        out.Int(record ? record->medal : 4);
        const std::size_t count = track ? track->size() : 0;
        out.Int(static_cast<std::int32_t>(count));
        // With no samples, neither the model name nor any sample follows; the reader relies on the
        // count to know this.
        if (count == 0)
            continue;
        out.String(record ? record->name : std::string());
        for (const SPRaceGhostSample& sample : *track)
            for (float value : {sample.position.x, sample.position.y, sample.position.z, sample.rotation.x,
                                sample.rotation.y, sample.rotation.z, sample.rotation.w, sample.time})
                out.Float(value);
    }
    return bytes;
}

bool ReadRaceSaveBytes(const std::uint8_t* bytes, std::size_t size, RaceSavedProgress& progress, std::string& error)
{
    Platform::ByteCursor cursor(bytes, size);
    // Everything is read into a local copy and moved out only on success, so `progress` is
    // untouched on failure.
    RaceSavedProgress read;
    bool ok = cursor.String(read.profileName) && cursor.String(read.playerName) &&
              ScriptApi::ReadSaveDate(cursor, read.date) && cursor.Int(read.racesPassed) &&
              cursor.Int(read.currentRace);
    for (RaceSavedRecord& record : read.records) {
        std::int32_t count = 0;
        ok = ok && cursor.Float(record.time) && cursor.Int(record.medal) &&
             cursor.Count(count, sizeof(SPRaceGhostSample), "ghost sample count");
        if (!ok)
            break;
        record.hasRun = count > 0;
        if (!record.hasRun)
            continue;
        ok = cursor.String(record.model) &&
             cursor.Require(static_cast<std::size_t>(count) * sizeof(SPRaceGhostSample), "ghost samples cut short");
        // On failure the track is emptied, so the sample loop reads nothing.
        record.track.resize(ok ? static_cast<std::size_t>(count) : 0);
        for (SPRaceGhostSample& sample : record.track)
            ok = ok && ReadSample(cursor, sample);
    }
    // Bytes left after the tenth record make the whole file fail: 4 spare bytes, for example,
    // report "4 bytes after the last record".
    if (ok && cursor.Remaining() != 0)
        ok = cursor.Fail(std::to_string(cursor.Remaining()) + " bytes after the last record");
    if (!ok) {
        error = cursor.Error();
        return false;
    }
    progress = std::move(read);
    return true;
}

void ApplyRaceSavedProgress(CPRaceGameData& data, const RaceSavedProgress& progress, int slot)
{
    data.SetProfileName(progress.profileName);
    // The slot is stored so that a later SaveGame writes back to it.
    data.m_currentSaveSlot = slot;
    data.m_playerName = progress.playerName;
    data.SetNumRacesPassed(progress.racesPassed);
    data.SetCurrentRace(progress.currentRace);
    for (std::int32_t level = 1; level <= kRaceSaveRecords; ++level) {
        const RaceSavedRecord& saved = progress.records[static_cast<std::size_t>(level - 1)];
        CPLevelRecord* record = data.GetRaceRecord(level);
        std::vector<SPRaceGhostSample>* track = data.GetRaceGhostTrack(level);
        // Levels for which the data has no record or no track are skipped.
        if (!record || !track)
            continue;
        record->time = saved.time;
        record->medal = saved.medal;
        // Without a saved run, the level keeps its current model name and ghost track; only the
        // time and medal change.
        if (!saved.hasRun)
            continue;
        record->name = saved.model;
        *track = saved.track;
    }
}

int SaveGame(lua_State* state)
{
    CPRaceGameData* data = RaceData();
    if (!data)
        return 0;
    // An unset or out-of-range slot is chosen once and stored, so later saves reuse it.
    if (data->m_currentSaveSlot < 0 || data->m_currentSaveSlot >= kSaveSlotCount)
        data->m_currentSaveSlot = ChooseRaceSlot();
    // Pushes whether the write succeeded.
    lua_pushboolean(state, WriteRaceSlot(data->m_currentSaveSlot, *data));
    return 1;
}

int LoadGame(lua_State* state)
{
    CPRaceGameData* data = RaceData();
    std::string_view name;
    if (!data || !ScriptApi::ReadPlainString(state, 1, name))
        return 0;
    const int slot = ScriptApi::SaveSlotFromName(name);
    RaceSavedProgress progress;
    // A name that is not a slot is logged. A free or corrupt slot leaves the data unchanged
    // without a log. No value is returned in any case.
    if (slot < 0) {
        CPLog::GetInstance()->Write(0, "LoadGame: \"%s\" is not a save slot (save0.sav to save5.sav)\n",
                                    std::string(name).c_str());
    } else if (ReadRaceSlot(slot, progress) == RaceSlot::Loaded) {
        ApplyRaceSavedProgress(*data, progress, slot);
    }
    return 0;
}

int GetSaves(lua_State* state)
{
    // Returns two results: the slot count, then a table indexed 1 to that count holding each
    // slot's profile name, which is empty for a free or corrupt slot.
    lua_pushnumber(state, kSaveSlotCount);
    lua_createtable(state, kSaveSlotCount, 0);
    const int table = lua_gettop(state);
    for (int slot = 0; slot < kSaveSlotCount; ++slot) {
        RaceSavedProgress progress;
        const bool used = ReadRaceSlot(slot, progress) == RaceSlot::Loaded;
        ScriptApi::PushString(state, used ? progress.profileName : std::string());
        lua_rawseti(state, table, slot + 1);
    }
    return 2;
}

int NewPlayer(lua_State* state)
{
    CPRaceGameData* data = RaceData();
    std::string_view name;
    if (!data || !ScriptApi::ReadPlainString(state, 1, name))
        return 0;
    data->SetPlayerName(std::string(name));
    // Slot 0 when it is free or already this profile's; else the first free
    // one, so a new player never overwrites another profile's save.
    RaceSavedProgress progress;
    if (ReadRaceSlot(0, progress) != RaceSlot::Loaded || progress.profileName == data->m_profileName) {
        WriteRaceSlot(0, *data);
        return 0;
    }
    // Slot 0 was already tested above, so the search starts at 1.
    for (int slot = 1; slot < kSaveSlotCount; ++slot)
        if (ReadRaceSlot(slot, progress) != RaceSlot::Loaded) {
            WriteRaceSlot(slot, *data);
            return 0;
        }
    CPLog::GetInstance()->Write(0, "NewPlayer: every save slot holds a profile; nothing is written\n");
    return 0;
}

int InitLevel(lua_State* state)
{
    std::string_view name;
    if (!ScriptApi::ReadPlainString(state, 1, name))
        return 0;
    const bool single = ScriptApi::ReadBool(state, 2);
    // The third argument is optional and reads as false when absent.
    const bool timeAttack = lua_gettop(state) >= 3 && ScriptApi::ReadBool(state, 3);
    // The constructor stops and deletes a level that still exists.
    auto* level = new CPRaceLevel();
    // Pushes what Load returns for the given name and modes.
    lua_pushboolean(state, level->Load(std::string(name), single, timeAttack));
    return 1;
}

int StartLevel(lua_State*)
{
    if (CPRaceLevel* level = CPRaceLevel::GetInstance())
        level->Start();
    return 0;
}

int StopLevel(lua_State*)
{
    // Particles are cleared before the level stops.
    if (CPParticlesManager* particles = CPParticlesManager::GetInstance())
        particles->ClearParticles();
    if (CPRaceLevel* level = CPRaceLevel::GetInstance())
        level->Stop();
    return 0;
}

} // namespace LauncherExtras
