#pragma once

#include "Game/PShot.h"
#include "Render/PParticlesManager.h"

#include <cstdint>
#include <string>
#include <vector>

// A simulated piece of debris thrown by its launch push and removed after
// its lifetime; it carries a particle system that follows it.
class CPGibShot : public CPShot {
public:
    using CPShot::CPShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    float GetAge() const { return m_age; }

protected:
    // The model's set-up, refused without physics data for a rigid body.
    bool LoadPiece(const std::string& name);
    // Places the piece at `at`, makes its body and throws it by `push` at
    // `launch` plus a small random offset.
    void Throw(const Vec3& launch, const Vec3& at, const Vec3& push);
    // Gives the body back and leaves the simulation.
    void Finish();
    // The copies' bodies are rigid particles.
    void PrepareClone(CPShot& clone);

    float m_lifetime = 0;
    float m_age = 0;

private:
    std::vector<std::string> m_systemNames;
    float m_emissionInterval = 0;
};

// A simulated piece that leaves a trail of particles emitted at an interval
// while it is not below height 0.
class CPGib1Shot : public CPGibShot {
public:
    using CPGibShot::CPGibShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

private:
    float m_keptNumber = 0;
    float m_particleLifetime = 0;
    float m_particleSize = 0;
    float m_emissionInterval = 0;
    std::int32_t m_angleCount = 1;
    std::string m_particleTemplate;
    float m_emissionTimer = 0;
    CPParticleDesc m_desc;
};
