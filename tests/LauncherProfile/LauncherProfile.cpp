#include "Core/BuildProfile.h"

// Every test of this executable runs the engine as the launcher's build, set
// before any engine object exists, as the launcher's entry point does.
namespace {
const bool g_launcherProfile = (SetEngineProfile(EngineProfile::Launcher), true);
} // namespace
