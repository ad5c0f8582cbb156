/*
 * Keeps one engine profile for the process, Game by default. SetEngineProfile may change it once,
 * before Freeze is called, and the getters read it. ResetForTesting sets it again and lifts the
 * freeze.
 */
#include "Core/BuildProfile.h"

#include "Core/PLog.h"

#include <cstdlib>

namespace {
EngineProfile g_profile = EngineProfile::Game;
bool g_profileSet = false;
bool g_profileFrozen = false;
} // namespace

void SetEngineProfile(EngineProfile profile)
{
    // A second call, or any call after Freeze, reports and aborts instead of changing the profile.
    if (g_profileSet || g_profileFrozen) {
        CPLog::GetInstance()->Write(0, "The engine build profile can be set only once, before any engine object.\n");
        std::abort();
    }
    g_profile = profile;
    g_profileSet = true;
}

EngineProfile GetEngineProfile()
{
    return g_profile;
}
bool IsLauncherBuild()
{
    return g_profile == EngineProfile::Launcher;
}

namespace EngineProfileInternal {
void Freeze()
{
    g_profileFrozen = true;
}
void ResetForTesting(EngineProfile profile)
{
    g_profile = profile;
    g_profileSet = true;
    g_profileFrozen = false;
}
} // namespace EngineProfileInternal
