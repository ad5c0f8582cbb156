#pragma once

#include "Core/ScriptBindings.h"

namespace LauncherExtras {
// The race's players panel: the five AI slots under "0" to "4" and the
// player under "10", ranked as the game ranks its panel, in a table; nothing
// without a current race level.
int SetPlayersPanel(lua_State* state);
} // namespace LauncherExtras
