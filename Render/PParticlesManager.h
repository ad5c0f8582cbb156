#pragma once

#include "Core/IPTask.h"
#include "Platform/Math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPParticleRenderObject;
class CPParticleSystem;

// One emitter of "Data\particlesystems.dat": a cone of particles of one template.
struct CPEmitterDesc {
    float lifetime = 0;
    float sizeRate = 0;
    Vec3 direction{0, 0, 1};
    float speed = 0;
    Vec3 acceleration;
    float baseSize = 1.0f;
    bool fade = true;
    std::string templateName;
    std::int32_t spread = 0; // degrees, the cone's full opening
    Vec3 jitter;             // half extents of the start box
};

using ParticleCallback = void (*)(IPMMObject* user, Vec3* position);
// Told once when the particle is gone: dead of age or cleared away.
using ParticleEndCallback = void (*)(IPMMObject* user);

// The request for one particle. A copy takes a deep copy of the chain but
// neither the callback nor the user object: only the first description of
// a chain calls back.
struct CPParticleDesc {
    CPParticleDesc() = default;
    CPParticleDesc(const CPParticleDesc& other);
    CPParticleDesc& operator=(const CPParticleDesc& other);
    CPParticleDesc(CPParticleDesc&&) = default;
    CPParticleDesc& operator=(CPParticleDesc&&) = default;
    ~CPParticleDesc() = default;

    std::string templateName;
    Vec3 position;
    // For spot templates: angles in radians about x, y and z.
    Vec3 velocity;
    Vec3 acceleration;
    float baseSize = 0;
    float sizeRate = 0;
    float lifetime = 0;
    bool fade = false;
    bool trail = false;
    // Spawned at half the particle's life, placed relative to it.
    std::unique_ptr<CPParticleDesc> chained;
    ParticleCallback callback = nullptr;
    ParticleEndCallback ended = nullptr;
    CPRefPtr<IPMMObject> user;
};

// The engine's one source of particles: reads the particle, spot, emitter and
// flame tables, spawns particles into one batch per template and files the
// batches that hold particles into the frame every pass.
class CPParticlesManager : public IPTask {
public:
    static constexpr std::int32_t kPriority = 9000;
    static constexpr std::int32_t kParticleLayer = 22;
    static constexpr std::int32_t kSpotLayer = 20;

    CPParticlesManager();
    ~CPParticlesManager() override;

    static CPParticlesManager* GetInstance();

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPParticlesManager"; }
    // Reads the four tables; false as soon as one cannot be read.
    bool Start() override;
    void Update() override;
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }

    // Spawns one particle; an unknown template, or a manager that is not
    // running (nothing would ever update it), drops it.
    // True when a particle was made (the manager runs and knows the template).
    bool Emit(const CPParticleDesc& desc);
    // As above, taking over the description's chain instead of copying it.
    bool Emit(CPParticleDesc&& desc);
    // Drops every live particle (a level stop).
    void ClearParticles();
    // A copy of the fire effect of that type; empty for a type not in the list.
    CPRefPtr<CPParticleSystem> CloneFlame(std::int32_t type);

    // Null for a name not in the table.
    const CPEmitterDesc* FindEmitter(const std::string& name) const;
    CPParticleRenderObject* FindTemplate(const std::string& name) const;
    const std::vector<CPRefPtr<CPParticleSystem>>& GetFlames() const { return m_flames; }
    // The batches that hold particles, in the order they became active.
    const std::vector<CPParticleRenderObject*>& GetActiveBatches() const { return m_active; }

private:
    bool ReadTemplates(const char* path, bool spots);
    bool ReadEmitters();
    bool ReadFlames();

    std::vector<CPRefPtr<CPParticleSystem>> m_flames;
    std::unordered_map<std::string, CPRefPtr<CPParticleRenderObject>> m_templates;
    // Batches are held by the template map; a slot emptied during the walk
    // is null until the walk ends.
    std::vector<CPParticleRenderObject*> m_active;
    std::unordered_map<std::string, CPEmitterDesc> m_emitters;
    bool m_walking = false;
};
