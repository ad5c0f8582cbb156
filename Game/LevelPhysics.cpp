/*
 * Holds the one installed LevelPhysics pointer; null until SetLevelPhysics installs one.
 */
#include "Game/LevelPhysics.h"

namespace {
LevelPhysics* g_levelPhysics = nullptr;
} // namespace

LevelPhysics* GetLevelPhysics()
{
    return g_levelPhysics;
}

void SetLevelPhysics(LevelPhysics* physics)
{
    g_levelPhysics = physics;
}
