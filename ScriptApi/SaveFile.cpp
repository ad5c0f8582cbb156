/*
 * Turns the player's progress into the bytes of a numbered slot file under the saves folder and
 * back. WriteSaveSlot stamps the local time, WriteSaveBytes lays out the names, the date, the
 * per-mode progress and every level record with its run frames, and WriteSaveSlotBytes makes the
 * folder and writes the file. ReadSaveSlot loads a slot, ReadSaveBytes parses it through a
 * ByteCursor into a SavedProgress, and ApplySavedProgress copies that into the game data with the
 * slot number. Writer and reader must keep one field order; a slot emptied by EmptySaveSlot reads
 * back as free.
 */
#include "ScriptApi/SaveFile.h"

#include "Core/PFileReader.h"
#include "Core/PFileWriter.h"
#include "Core/PLog.h"
#include "Platform/ByteCursor.h"
#include "Platform/System.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace ScriptApi {

namespace {

// SaveSlotPath builds slot file names under this folder; MakeSaveFolder resolves it through
// Platform::ResolvePath before creating it.
const char* const kSaveFolder = "data\\saves";
// 36 floats are 8 for the vehicle (position 3, rotation 4, time 1) and 7 for each of four parts.
constexpr std::size_t kFrameFloats = 36; // the frame's 144 bytes before its four flags

// A frame's floats in file order: the vehicle's pose and time, then each
// part's position and rotation.
void FrameFloats(const CPGhostFrame& frame, float (&out)[kFrameFloats])
{
    std::size_t i = 0;
    auto put3 = [&](const Vec3& v) {
        out[i++] = v.x;
        out[i++] = v.y;
        out[i++] = v.z;
    };
    auto put4 = [&](const Quaternion& q) {
        out[i++] = q.x;
        out[i++] = q.y;
        out[i++] = q.z;
        out[i++] = q.w;
    };
    put3(frame.position);
    put4(frame.rotation);
    out[i++] = frame.time;
    for (const GhostPartPose& part : frame.parts) {
        put3(part.position);
        put4(part.rotation);
    }
}

// Inverse of FrameFloats, reading the same order back, so the two must change together.
void FrameFromFloats(const float (&in)[kFrameFloats], CPGhostFrame& frame)
{
    std::size_t i = 0;
    auto get3 = [&](Vec3& v) {
        v.x = in[i++];
        v.y = in[i++];
        v.z = in[i++];
    };
    auto get4 = [&](Quaternion& q) {
        q.x = in[i++];
        q.y = in[i++];
        q.z = in[i++];
        q.w = in[i++];
    };
    get3(frame.position);
    get4(frame.rotation);
    frame.time = in[i++];
    for (GhostPartPose& part : frame.parts) {
        get3(part.position);
        get4(part.rotation);
    }
}

} // namespace

// Reads the eight 16-bit fields in the order WriteSaveBytes writes them; stops at the first short
// read and returns false.
bool ReadSaveDate(Platform::ByteCursor& cursor, SaveDate& date)
{
    for (std::uint16_t* field : {&date.year, &date.month, &date.dayOfWeek, &date.day, &date.hour, &date.minute,
                                 &date.second, &date.milliseconds})
        if (!cursor.U16(*field))
            return false;
    return true;
}

namespace {

// Reads time, medal and frame count; only a positive count is followed by the name and the frames,
// matching WriteSaveBytes, which writes them only for a non-empty run.
bool ReadRecord(Platform::ByteCursor& cursor, SavedLevelRecord& record)
{
    std::int32_t count = 0;
    if (!cursor.Float(record.time) || !cursor.Int(record.medal) ||
        !cursor.Count(count, sizeof(CPGhostFrame), "record entry count"))
        return false;
    record.hasRun = count > 0;
    if (!record.hasRun)
        return true;
    if (!cursor.String(record.name))
        return false;
    // Checks the whole run's size up front, so a damaged count fails before the vector is resized.
    if (!cursor.Require(static_cast<std::size_t>(count) * sizeof(CPGhostFrame), "record entries cut short"))
        return false;
    record.frames.resize(static_cast<std::size_t>(count));
    for (CPGhostFrame& frame : record.frames) {
        float floats[kFrameFloats];
        if (!cursor.Floats(floats, kFrameFloats))
            return false;
        FrameFromFloats(floats, frame);
        // After the 36 floats come the frame's visibility flags, one integer each.
        for (std::int32_t& flag : frame.visible)
            if (!cursor.Int(flag))
                return false;
    }
    return true;
}

// Creates the folder and any parents; an existing folder is no error. The folder cache is dropped
// either way so later lookups see the disk.
bool MakeSaveFolder()
{
    const std::string folder = Platform::ResolvePath(kSaveFolder);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    Platform::ForgetCachedFolders();
    if (!error)
        return true;
    CPLog::GetInstance()->Write(0, "Saves: the folder \"%s\" cannot be made: %s\n", folder.c_str(),
                                error.message().c_str());
    return false;
}

} // namespace

// Fails without writing when the folder cannot be made; a failed save is logged with its path.
bool WriteSaveSlotBytes(int slot, const std::vector<std::uint8_t>& bytes)
{
    const std::string path = SaveSlotPath(slot);
    if (!MakeSaveFolder())
        return false;
    CPFileWriter writer(path, false);
    writer.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (FAILED(writer.Save())) {
        CPLog::GetInstance()->Write(0, "Saves: \"%s\" cannot be written\n", path.c_str());
        return false;
    }
    // Dropped again so later lookups see the new file.
    Platform::ForgetCachedFolders();
    return true;
}

// Milliseconds come from the epoch count modulo 1000; month is 1..12, year is the full year, and
// dayOfWeek is 0 for Sunday as in tm_wday.
SaveDate LocalSaveDate()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    SaveDate date;
    date.year = static_cast<std::uint16_t>(local.tm_year + 1900);
    date.month = static_cast<std::uint16_t>(local.tm_mon + 1);
    date.dayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    date.day = static_cast<std::uint16_t>(local.tm_mday);
    date.hour = static_cast<std::uint16_t>(local.tm_hour);
    date.minute = static_cast<std::uint16_t>(local.tm_min);
    date.second = static_cast<std::uint16_t>(local.tm_sec);
    date.milliseconds = static_cast<std::uint16_t>(milliseconds);
    return date;
}

// Layout: two names, the date, races passed of two modes, the saved game mode, per mode the saved
// level, offset and bike, then every level record; ReadSaveBytes reads the same order.
std::vector<std::uint8_t> WriteSaveBytes(const CPGameData& data, const SaveDate& date)
{
    std::vector<std::uint8_t> bytes;
    SaveByteWriter out(bytes);
    out.String(data.m_profileName);
    out.String(data.m_playerName);
    for (std::uint16_t field :
         {date.year, date.month, date.dayOfWeek, date.day, date.hour, date.minute, date.second, date.milliseconds})
        out.U16(field);
    out.Int(data.m_racesPassed[0]);
    out.Int(data.m_racesPassed[1]);
    out.Int(data.m_savedGameMode);
    for (int mode = 0; mode < CPGameData::GAME_MODE_COUNT; ++mode) {
        out.Int(data.m_savedLevel[mode]);
        out.Int(data.m_savedLevelOffset[mode]);
        out.Int(data.m_savedBike[mode]);
    }
    for (const CPLevelRecord& record : data.m_levelRecords) {
        out.Float(record.time);
        out.Int(record.medal);
        // The frame count is always written, the name and frames only when it is above 0.
        out.Int(static_cast<std::int32_t>(record.frames.size()));
        if (record.frames.empty())
            continue;
        out.String(record.name);
        for (const CPGhostFrame& frame : record.frames) {
            float floats[kFrameFloats];
            FrameFloats(frame, floats);
            for (float value : floats)
                out.Float(value);
            for (std::int32_t flag : frame.visible)
                out.Int(flag);
        }
    }
    return bytes;
}

// Parses into a local SavedProgress, so on any failure progress is untouched and error holds the
// cursor's message.
bool ReadSaveBytes(const std::uint8_t* bytes, std::size_t size, SavedProgress& progress, std::string& error)
{
    Platform::ByteCursor cursor(bytes, size);
    SavedProgress read;
    bool ok = cursor.String(read.profileName) && cursor.String(read.playerName) && ReadSaveDate(cursor, read.date) &&
              cursor.Int(read.racesPassed[0]) && cursor.Int(read.racesPassed[1]) && cursor.Int(read.savedGameMode);
    for (int mode = 0; ok && mode < CPGameData::GAME_MODE_COUNT; ++mode)
        ok = cursor.Int(read.savedLevel[mode]) && cursor.Int(read.savedLevelOffset[mode]) &&
             cursor.Int(read.savedBike[mode]);
    for (std::size_t i = 0; ok && i < read.records.size(); ++i)
        ok = ReadRecord(cursor, read.records[i]);
    // Extra bytes after the last record make the whole file fail instead of being ignored.
    if (ok && cursor.Remaining() != 0)
        ok = cursor.Fail(std::to_string(cursor.Remaining()) + " bytes after the last record");
    if (!ok) {
        error = cursor.Error();
        return false;
    }
    progress = std::move(read);
    return true;
}

// Records without a run take the saved time and medal but keep the name and frames already in
// memory.
void ApplySavedProgress(CPGameData& data, const SavedProgress& progress, int slot)
{
    data.SetProfileName(progress.profileName);
    data.m_currentSaveSlot = slot;
    data.m_playerName = progress.playerName;
    data.m_racesPassed = progress.racesPassed;
    data.m_savedGameMode = progress.savedGameMode;
    data.m_savedLevel = progress.savedLevel;
    data.m_savedLevelOffset = progress.savedLevelOffset;
    data.m_savedBike = progress.savedBike;
    for (std::size_t i = 0; i < progress.records.size(); ++i) {
        const SavedLevelRecord& saved = progress.records[i];
        CPLevelRecord& record = data.m_levelRecords[i];
        record.time = saved.time;
        record.medal = saved.medal;
        if (!saved.hasRun)
            continue;
        record.name = saved.name;
        record.frames = saved.frames;
    }
}

// E.g. slot 2 gives data\saves\save2.sav.
std::string SaveSlotPath(int slot)
{
    char path[64];
    std::snprintf(path, sizeof path, "%s\\save%d.sav", kSaveFolder, slot);
    return path;
}

// Accepts only "save", one digit and ".sav", letters in any case: "SAVE3.SAV" gives 3,
// "save12.sav" fails on length, and a digit at or above kSaveSlotCount gives -1.
int SaveSlotFromName(std::string_view name)
{
    static constexpr std::string_view kPrefix = "save";
    static constexpr std::string_view kSuffix = ".sav";
    if (name.size() != kPrefix.size() + 1 + kSuffix.size())
        return -1;
    auto same = [](std::string_view text, std::string_view lower) {
        for (std::size_t i = 0; i < lower.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i])
                return false;
        return true;
    };
    const char digit = name[kPrefix.size()];
    if (!same(name.substr(0, kPrefix.size()), kPrefix) || !same(name.substr(kPrefix.size() + 1), kSuffix) ||
        digit < '0' || digit >= '0' + kSaveSlotCount)
        return -1;
    return digit - '0';
}

// A file that cannot be loaded or has zero bytes is Free; one that fails to parse is Corrupt, with
// the reason in error.
SlotState ReadSaveSlot(int slot, SavedProgress& progress, std::string& error)
{
    CPFileReader reader(SaveSlotPath(slot), false);
    if (FAILED(reader.Load()) || reader.GetSize() == 0)
        return SlotState::Free;
    if (!ReadSaveBytes(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), progress, error))
        return SlotState::Corrupt;
    return SlotState::Loaded;
}

bool WriteSaveSlot(int slot, const CPGameData& data)
{
    return WriteSaveSlotBytes(slot, WriteSaveBytes(data, LocalSaveDate()));
}

// Writes a zero-byte file, which ReadSaveSlot then reports as Free.
bool EmptySaveSlot(int slot)
{
    return WriteSaveSlotBytes(slot, {});
}

} // namespace ScriptApi
