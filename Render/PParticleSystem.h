#pragma once

#include "Core/IPTask.h"
#include "Render/PParticlesManager.h"

#include <string>
#include <vector>

class RenderNode;

// Emits, at a fixed interval, a chain of particles built from emitter records:
// the first stage at once, each later one at its predecessor's half-life.
class CPParticleSystem : public IPTask {
public:
    // `owner` (may be null) places and turns the emission and takes the
    // damage; it holds the system and stops it before it goes.
    CPParticleSystem(RenderNode* owner, const std::vector<std::string>& names);

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPParticleSystem"; }
    bool Start() override;
    void Update() override;
    void Update(float dt);
    std::int32_t GetType() const override { return 1; }
    CPRefPtr<IPTask> Clone() override;

    void Emit();
    CPParticleDesc MakeDesc(const CPEmitterDesc& emitter, bool first) const;

    // An interval of 0 or less emits at most once per frame.
    void SetInterval(float interval) { m_interval = interval; }
    // 0 or less runs until stopped.
    void SetLifetime(float lifetime) { m_lifetime = lifetime; }
    void SetDamage(float damage) { m_damage = damage; }
    float GetInterval() const { return m_interval; }
    float GetLifetime() const { return m_lifetime; }
    float GetDamage() const { return m_damage; }
    float GetElapsed() const { return m_elapsed; }
    RenderNode* GetOwner() const { return m_owner; }
    void SetOwner(RenderNode* owner) { m_owner = owner; }
    const std::vector<CPEmitterDesc>& GetEmitters() const { return m_emitters; }
    const std::vector<std::string>& GetNames() const { return m_names; }

private:
    std::vector<CPEmitterDesc> m_emitters;
    std::vector<std::string> m_names;
    float m_accumulator = 0;
    float m_interval = 0.1f;
    float m_lifetime = -1.0f;
    float m_elapsed = 0;
    float m_damage = 0;
    RenderNode* m_owner;
};
