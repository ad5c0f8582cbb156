#pragma once

#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

// A running particles manager whose tables hold just the named templates
// (read from a temporary folder, so no other file is needed), for checking
// what game code emits.
class ScopedParticles {
public:
    explicit ScopedParticles(std::initializer_list<const char*> templates)
    {
        std::string table;
        for (const char* name : templates)
            table += std::string(name) + " " + name + ".tga particle.fx 1 1 0 0 0\n";
        m_folder.WriteFile("Data/particles.dat", table);
        for (const char* empty : {"Data/spots.dat", "Data/particlesystems.dat", "Data/flames.dat"})
            m_folder.WriteFile(empty, "");
        {
            ScopedWorkingFolder working(m_folder.Path());
            m_started = m_manager->Start();
        }
        EXPECT_TRUE(m_started);
    }
    // Stopped and gone at once, so no later emit reaches it.
    ~ScopedParticles()
    {
        m_manager->ClearParticles();
        m_manager->Stop();
        m_manager.Reset();
        CollectGarbage();
    }
    ScopedParticles(const ScopedParticles&) = delete;
    ScopedParticles& operator=(const ScopedParticles&) = delete;

    // The live particles of a template; empty for one the tables lack.
    const std::vector<Particle>& Of(const char* name) const
    {
        static const std::vector<Particle> none;
        const CPParticleRenderObject* batch = m_manager->FindTemplate(name);
        return batch ? batch->GetParticles() : none;
    }
    std::size_t Count(const char* name) const { return Of(name).size(); }
    void Clear() { m_manager->ClearParticles(); }
    CPParticlesManager& Manager() { return *m_manager; }

private:
    TempFolder m_folder;
    CPRefPtr<CPParticlesManager> m_manager{new CPParticlesManager};
    bool m_started = false;
};
