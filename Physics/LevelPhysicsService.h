#pragma once

// Installs the physics that levels call (Game/LevelPhysics.h), backed by the
// running CPPhysics task. Calling it again changes nothing.
void InstallLevelPhysics();
