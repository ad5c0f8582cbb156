#pragma once

#include "Game/PShot.h"
#include "Render/PParticlesManager.h"

#include <cstdint>
#include <string>

// A model shown, turned to its launch direction, until the level stops.
class CPSimpleShot : public CPShot {
public:
    using CPShot::CPShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override { return true; }
    bool Init(const std::vector<std::string>& parameters) override;

private:
    float m_firstNumber = 0;
    float m_secondNumber = 0;
    std::string m_name;
    bool m_player = true;
};

// A burst of particles in a cone around the launch direction; finished at
// its first update, so never drawn itself.
class CPSparksShot : public CPShot {
public:
    using CPShot::CPShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override { return false; }
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

private:
    std::string m_particleType;
    std::int32_t m_count = 0;
    float m_size = 0;
    float m_speed = 0;
    float m_coneAngle = 0;
    bool m_fade = false;
    float m_lifetime = 0;
    // Filled once; each launch only changes the per-particle fields.
    CPParticleDesc m_desc;
};

// The rotation that turns +z onto the unit vector `n`: half a turn about x
// for -z, the identity for a zero vector.
Matrix4 SparksRotation(const Vec3& n);
