#pragma once

#include "Game/PShot.h"
#include "Render/PParticlesManager.h"

#include <cstdint>
#include <string>

// A spray of blood, oil or another fluid: streaks of shrinking particles fanned
// out around the launch direction, laid at launch; finished at once.
class CPSplatterShot : public CPShot {
public:
    using CPShot::CPShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override { return false; }
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

private:
    std::string m_particleTemplate;
    std::string m_secondName;
    std::int32_t m_streakCount = 0;
    float m_minimumSize = 0;
    float m_maximumSize = 0;
    float m_spread = 0;
    CPParticleDesc m_desc;
};

// A pulse: at launch it damages everything within its radius, more the
// nearer, and plays its model's "exp" animation; a bright light shines
// while it lives.
class CPEmpShot : public CPShot {
public:
    using CPShot::CPShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    const Platform::Light& GetLightRecord() const { return m_light; }
    float GetAge() const { return m_age; }

private:
    float m_damageFactor = 0;
    Platform::Light m_light;
    float m_age = 0;
    float m_lifetime = 0;
    float m_radius = 0;
};
