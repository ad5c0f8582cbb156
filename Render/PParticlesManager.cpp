#include "Render/PParticlesManager.h"

namespace {
CPParticlesManager* g_particlesManager = nullptr;
} // namespace

CPParticlesManager::CPParticlesManager()
{
    m_priority = kPriority;
    g_particlesManager = this;
}

CPParticlesManager::~CPParticlesManager()
{
    if (g_particlesManager == this)
        g_particlesManager = nullptr;
}

CPParticlesManager* CPParticlesManager::GetInstance()
{
    return g_particlesManager;
}
