#include "Game/PWeaponsSystem.h"

namespace {
CPWeaponsSystem* g_weaponsSystem = nullptr;
} // namespace

CPWeaponsSystem::CPWeaponsSystem()
{
    m_priority = kPriority;
    g_weaponsSystem = this;
}

CPWeaponsSystem::~CPWeaponsSystem()
{
    if (g_weaponsSystem == this)
        g_weaponsSystem = nullptr;
}

CPWeaponsSystem* CPWeaponsSystem::GetInstance()
{
    return g_weaponsSystem;
}
