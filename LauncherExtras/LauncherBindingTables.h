#pragma once

#include "Core/ScriptBindings.h"

// The launcher build's script tables: the game's base table; the game table
// without the game's medal, star and saved-progress functions, with the
// race-only functions after the rest and the launcher forms of the functions
// that act on the race; the render table with the movie functions and the
// race's camera mode.
const ScriptFunction* LauncherGameScriptFunctions();
const ScriptFunction* LauncherFullRenderScriptFunctions();

// Installs the launcher build's tables as the ones every new script state
// receives, and the interface behaviour they rely on (texts keep what was
// laid out on them, so they can be moved).
void InstallLauncherScriptBindings();
