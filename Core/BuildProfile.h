#pragma once

// Which program the engine runs in. The entry point sets it once, before the
// first engine object exists; a few behaviour switches read it.
enum class EngineProfile { Game, Launcher };

// Fails loudly (report and abort) when called a second time or after the
// first engine object was made.
void SetEngineProfile(EngineProfile profile);
EngineProfile GetEngineProfile();
bool IsLauncherBuild();

namespace EngineProfileInternal {
// Marks that engine objects exist, so the profile can no longer change.
void Freeze();
// Tests that run the other profile in their own process may start from scratch.
void ResetForTesting(EngineProfile profile);
} // namespace EngineProfileInternal
