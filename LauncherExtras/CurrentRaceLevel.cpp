/*
 * Holds the current race level as one unowned pointer, null until set.
 */
#include "LauncherExtras/CurrentRaceLevel.h"

namespace {
CurrentRaceLevel* g_currentRaceLevel = nullptr;
}

CurrentRaceLevel* GetCurrentRaceLevel()
{
    return g_currentRaceLevel;
}

void SetCurrentRaceLevel(CurrentRaceLevel* level)
{
    g_currentRaceLevel = level;
}
