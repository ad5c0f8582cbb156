/*
 * Builds the launcher's script tables from the engine's. Assemble walks a null-terminated table,
 * drops the game-only names, swaps in launcher entries of the same name, appends extra entries and
 * terminates the result. Each table is built once into a function-local static vector whose data
 * pointer is handed out. InstallLauncherScriptBindings passes these on with the base table.
 */
#include "LauncherExtras/LauncherBindingTables.h"

#include "LauncherExtras/RaceFunctions.h"
#include "LauncherExtras/RaceLevelFrameFunctions.h"
#include "LauncherExtras/RaceLevelFunctions.h"
#include "LauncherExtras/VideoFunctions.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/ScriptArguments.h"
#include "UserInterface/PInterface.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// The game's functions the launcher build does not have.
const char* const kGameOnly[] = {
    "GetTime2",
    "SetMedalTimes",
    "GetMedalTime",
    "GetFormattedTime",
    "SetLevelMedalTime",
    "GetMedalsCount",
    "GetLevelMedalTime",
    "GetStarsCollected",
    "GetStarsCount",
    "SetCurrentGameMode",
    "GetCurrentGameMode",
    "GetSavedGameMode",
    "SetSavedGameMode",
    "SetSavedLevel",
    "GetSavedLevel",
    "SetSavedLevelOffset",
    "GetSavedLevelOffset",
    "SetSavedBike",
    "GetSavedBike",
    "SetStarTimes",
    "GetStarTime",
    "GetMedalsCount2",
};

// These are appended as they stand after the filtered game table, without the game-only or form
// lookups.
const ScriptFunction kRaceOnly[] = {
    {"GetPlayerSlide", LauncherExtras::GetPlayerSlide},
    {"IsNitro", LauncherExtras::IsNitro},
    {"SetReversed", LauncherExtras::SetReversed},
    {"IsLevelStarted", LauncherExtras::IsLevelStarted},
    {"SetPlaceToFinish", LauncherExtras::SetPlaceToFinish},
    {"GetTimeBest", LauncherExtras::GetTimeBest},
    {"GetCheckpointTime", LauncherExtras::GetCheckpointTime},
    {"GetPoints", LauncherExtras::GetPoints},
    {"SetPoints", LauncherExtras::SetPoints},
    {"GetTextPosition", LauncherExtras::GetTextPosition},
    {"SetTextPosition", LauncherExtras::SetTextPosition},
    {"IsSingleMode", LauncherExtras::IsSingleMode},
    {"IsTimeMode", LauncherExtras::IsTimeMode},
    {"GetBestTimeAttack", LauncherExtras::GetBestTimeAttack},
    {"GetTimeAttack", LauncherExtras::GetTimeAttack},
    {"GoURLlink", LauncherExtras::GoURLlink},
};

// Each replaces the game table's entry of the same name, in its place; one whose name the table
// lacks is never added. CreateArrow becomes the empty function.
const ScriptFunction kLauncherGameForms[] = {
    {"SetCarParams", LauncherExtras::SetCarParams},
    {"PlayerNitro", LauncherExtras::PlayerNitro},
    {"SetFOV", LauncherExtras::SetFOV},
    {"ChangeGameCamera", LauncherExtras::ChangeGameCamera},
    {"EditBoxProcessKey", LauncherExtras::EditBoxProcessKey},
    {"CreateArrow", ScriptApi::EmptyFunction},
    {"SetPlayersPanel", LauncherExtras::SetPlayersPanel},
    {"InitLevel", LauncherExtras::InitLevel},
    {"StartLevel", LauncherExtras::StartLevel},
    {"StopLevel", LauncherExtras::StopLevel},
    {"SaveGame", LauncherExtras::SaveGame},
    {"LoadGame", LauncherExtras::LoadGame},
    {"GetSaves", LauncherExtras::GetSaves},
    {"NewPlayer", LauncherExtras::NewPlayer},
};

const ScriptFunction kLauncherRenderForms[] = {
    {"SetCameraPlayer", LauncherExtras::SetCameraPlayer},
};

// A run of entries, for the pieces a launcher table is assembled from.
struct Entries {
    const ScriptFunction* begin;
    const ScriptFunction* end;

    // N comes from the array's type, so the run covers exactly its entries.
    template <std::size_t N> Entries(const ScriptFunction (&entries)[N]) : begin(entries), end(entries + N) {}
    // An empty run: Find gives null and nothing is inserted.
    Entries() : begin(nullptr), end(nullptr) {}

    const ScriptFunction* Find(const char* name) const
    {
        // A linear search by strcmp; the first entry of a name wins.
        const ScriptFunction* found = std::find_if(
            begin, end, [name](const ScriptFunction& entry) { return std::strcmp(entry.name, name) == 0; });
        return found == end ? nullptr : found;
    }
};

bool IsGameOnly(const char* name)
{
    return std::any_of(std::begin(kGameOnly), std::end(kGameOnly),
                       [name](const char* gameOnly) { return std::strcmp(gameOnly, name) == 0; });
}

// `table` without the game-only names, with the launcher `forms` bound in
// place, then `added`; null-terminated.
std::vector<ScriptFunction> Assemble(const ScriptFunction* table, Entries forms, Entries added)
{
    std::vector<ScriptFunction> entries;
    // The source table must end in an entry with a null name; the walk stops there.
    for (; table->name; ++table) {
        if (IsGameOnly(table->name))
            continue;
        const ScriptFunction* form = forms.Find(table->name);
        // Example: a table of A, GetTime2, SetFOV and the terminator becomes A, the launcher's
        // SetFOV, the 16 race-only entries and a new terminator.
        entries.push_back(form ? *form : *table);
    }
    entries.insert(entries.end(), added.begin, added.end);
    entries.push_back({nullptr, nullptr});
    return entries;
}

} // namespace

const ScriptFunction* LauncherGameScriptFunctions()
{
    // The table is built on the first call from the source tables as they are then. The const
    // vector never changes afterwards, so the returned pointer stays valid until static
    // destruction.
    static const std::vector<ScriptFunction> table = Assemble(g_gameScriptFunctions, kLauncherGameForms, kRaceOnly);
    return table.data();
}

const ScriptFunction* LauncherFullRenderScriptFunctions()
{
    static const std::vector<ScriptFunction> table =
        Assemble(LauncherRenderScriptFunctions(), kLauncherRenderForms, Entries());
    return table.data();
}

void InstallLauncherScriptBindings()
{
    // The base table goes in unchanged, ahead of the launcher's game and render tables.
    SetScriptBindingTables({g_baseScriptFunctions, LauncherGameScriptFunctions(), LauncherFullRenderScriptFunctions()});
    CPInterface::KeepLaidOutTexts(true);
}
