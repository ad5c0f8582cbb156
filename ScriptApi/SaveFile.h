#pragma once

#include "Game/PGameData.h"
#include "Platform/ByteCursor.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

// The saved-game file: six slots "data\saves\save0.sav" to "save5.sav",
// each the player's progress, little-endian field by field with no header.
namespace ScriptApi {

constexpr int kSaveSlotCount = 6;

// The local time of saving in the eight 16-bit fields of the file.
struct SaveDate {
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t dayOfWeek = 0;
    std::uint16_t day = 0;
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;
    std::uint16_t milliseconds = 0;
};

SaveDate LocalSaveDate();
// The date's eight fields as a file holds them.
bool ReadSaveDate(Platform::ByteCursor& cursor, SaveDate& date);

// Appends little-endian values to a file's bytes.
class SaveByteWriter {
public:
    explicit SaveByteWriter(std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

    void U16(std::uint16_t value)
    {
        m_bytes.push_back(static_cast<std::uint8_t>(value));
        m_bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void Int(std::int32_t value)
    {
        const auto bits = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            m_bytes.push_back(static_cast<std::uint8_t>(bits >> shift));
    }
    void Float(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Int(static_cast<std::int32_t>(bits));
    }
    void String(const std::string& text)
    {
        Int(static_cast<std::int32_t>(text.size()));
        m_bytes.insert(m_bytes.end(), text.begin(), text.end());
    }

private:
    std::vector<std::uint8_t>& m_bytes;
};

// One level record as a file holds it; without a run the file keeps
// neither name nor frames, and loading leaves the store's as they are.
struct SavedLevelRecord {
    float time = 0;
    std::int32_t medal = 4;
    bool hasRun = false;
    std::string name;
    std::vector<CPGhostFrame> frames;
};

struct SavedProgress {
    std::string profileName;
    std::string playerName;
    SaveDate date;
    std::array<std::int32_t, CPGameData::GAME_MODE_COUNT> racesPassed{};
    std::int32_t savedGameMode = 0;
    std::array<std::int32_t, CPGameData::GAME_MODE_COUNT> savedLevel{};
    std::array<std::int32_t, CPGameData::GAME_MODE_COUNT> savedLevelOffset{};
    std::array<std::int32_t, CPGameData::GAME_MODE_COUNT> savedBike{};
    std::array<SavedLevelRecord, CPGameData::LEVEL_RECORD_COUNT> records;
};

// The file's bytes for the store's progress, dated `date`.
std::vector<std::uint8_t> WriteSaveBytes(const CPGameData& data, const SaveDate& date);
// Reads a whole file. Every length and count is checked against the bytes
// left and the file must end right after the last record: false, with the
// reason in `error`, for anything short, corrupt or over-long.
bool ReadSaveBytes(const std::uint8_t* bytes, std::size_t size, SavedProgress& progress, std::string& error);
// Puts a whole read file into the store as the game loads a slot: the
// profile name first (a new one resets the progress), then the slot and
// every saved field.
void ApplySavedProgress(CPGameData& data, const SavedProgress& progress, int slot);

// "data\saves\save<slot>.sav".
std::string SaveSlotPath(int slot);
// The slot a script's file name names: "save0.sav" to "save5.sav" in any
// case; -1 for anything else.
int SaveSlotFromName(std::string_view name);

enum class SlotState { Loaded, Free, Corrupt };
// Reads a slot. Free: no file or an empty one. Corrupt: refused, with the
// reason in `error`; it counts as free when a slot is chosen.
SlotState ReadSaveSlot(int slot, SavedProgress& progress, std::string& error);
// Writes the store's progress to a slot, dated now: the folder is made when
// missing and the file replaced whole. False, reported, when it fails.
bool WriteSaveSlot(int slot, const CPGameData& data);
// Writes a slot's bytes whole (the folder is made when missing). False,
// reported, when it fails.
bool WriteSaveSlotBytes(int slot, const std::vector<std::uint8_t>& bytes);
// Empties a slot (an empty file), which frees it. False, reported, on failure.
bool EmptySaveSlot(int slot);

} // namespace ScriptApi
