#pragma once

#include "Core/ScriptBindings.h"

// The three binding tables, registered into every script state in this
// order: the base script library, the game's functions, further game
// functions. A name in a later table overrides the same name in an earlier
// one. Each ends with a null entry.
extern const ScriptFunction g_baseScriptFunctions[];
extern const ScriptFunction g_gameScriptFunctions[];
extern const ScriptFunction g_renderScriptFunctions[];

// Makes the three tables the ones every new script state receives. Called
// once at start-up, before the script list is loaded.
void InstallScriptBindings();
