#pragma once

#include "Core/PGlobalTimer.h"
#include "Game/LevelFixture.h"
#include "Game/PGameObject.h"
#include "Game/PShot.h"
#include "Game/PWeaponsSystem.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "Render/PRenderObject.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// What a struck object's fighting state hears.
struct DamageLog : EnemyCombat {
    struct Hit {
        Vec3 point;
        Vec3 direction;
        float amount;
        bool silent;
    };
    void OnDamage(const Vec3& point, const Vec3& direction, float amount, bool, bool silent) override
    {
        hits.push_back({point, direction, amount, silent});
    }
    void OnAnimationEnd() override {}
    void Update() override {}
    void SetGibOnDeath(bool gib) override { gibs.push_back(gib); }
    std::vector<Hit> hits;
    std::vector<bool> gibs;
};

// A box with hit boxes of half size `half` at `position`, as a level's target.
inline CPRefPtr<CPGameObject> TargetBox(const std::string& name, const Vec3& position, float half = 0.5f)
{
    CPRefPtr<CPGameObject> object(new CPGameObject(name));
    object->SetBoxes(CPBBox(Vec3(), Vec3(half, half, half)));
    object->GetBoxList().push_back(CPBBox(Vec3(), Vec3(half, half, half)));
    object->SetCastsShadow(false);
    object->SetPosition(position);
    object->UpdateTransforms();
    return object;
}

// A loaded level whose player stands off the x axis, a running particles
// manager with the templates "spark" and "trail", and a weapons system fed
// from text. dt is 0.1 s unless a test changes it.
class ShotTest : public LevelTest {
protected:
    ShotTest()
    {
        Write("Data/particles.dat", "spark error.tga simple.fx 1 1 0 0 0\ntrail error.tga simple.fx 1 1 0 0 0\n"
                                    "gib1 error.tga simple.fx 1 1 0 0 0\n");
        for (const char* table : {"Data/spots.dat", "Data/particlesystems.dat", "Data/flames.dat"})
            Write(table, "\n");
        Write("Data/Meshes/shell.rdf", "mesh = box.mesh\n[box]\neffectfile = simple.fx\n");
        EXPECT_TRUE(m_particles->Start());
    }

    ~ShotTest() override
    {
        m_weapons->ClearShots();
        m_weapons.Reset();
        m_particles->ClearParticles();
        m_particles.Reset();
        CollectGarbage();
    }

    void Table(const std::string& text)
    {
        m_weapons->ReadTable(reinterpret_cast<const std::uint8_t*>(text.data()),
                             static_cast<std::int32_t>(text.size()));
    }

    // A level with the player 10 units to the side of the x axis.
    CPLevel* PlainLevel()
    {
        CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n");
        if (level->m_playerVehicle) {
            level->m_playerVehicle->SetPosition(Vec3(20, 10, 0));
            level->m_playerVehicle->UpdateTransforms();
        }
        return level;
    }

    const std::vector<Particle>& Particles(const char* name) const
    {
        static const std::vector<Particle> none;
        CPParticleRenderObject* batch = m_particles->FindTemplate(name);
        return batch ? batch->GetParticles() : none;
    }

    // The C runtime's generator after srand(seed), as fractions r = rand() / 32767.
    static std::vector<float> Draws(unsigned seed, int count)
    {
        std::vector<float> r;
        for (int i = 0; i < count; ++i) {
            seed = seed * 214013u + 2531011u;
            r.push_back(static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f);
        }
        return r;
    }

    // The live shot launched last.
    CPShot* Last() const
    {
        return m_weapons->GetLiveShots().empty() ? nullptr : m_weapons->GetLiveShots().back().Get();
    }

    std::size_t PoolSize(const std::string& name) const
    {
        const CPWeaponsSystem::ShotList* pool = m_weapons->FindPool(name);
        return pool ? pool->size() : 0;
    }

    CPRefPtr<CPParticlesManager> m_particles{new CPParticlesManager};
    CPRefPtr<CPWeaponsSystem> m_weapons{new CPWeaponsSystem};
    ScopedGlobal<float> m_delta{g_frameDelta, 0.1f};
};
