#pragma once

namespace Platform {
class IBrowserBackend;
}

// The launcher program's engine, after its entry set the launcher profile:
// the race classes behind the game's access points (game data, physics and
// AI, level branches, sounds, the object loader), the launcher build's
// script tables, `browser` as the views of its pages (not owned; it
// outlives the run), and the installation folder as the working folder.
void SetUpLauncher(Platform::IBrowserBackend& browser);
