#pragma once

#include "Game/PShot.h"
#include "Render/PParticlesManager.h"

#include <cstdint>
#include <string>

class CPLevel;
struct RayQuery;

// What both rockets share: a model that leaves trail particles at intervals
// of a flight time counted at twice the frame time, and tells what it
// strikes through the struck object's script and gib flag.
class RocketShotBase : public CPShot {
public:
    using CPShot::CPShot;

    bool Init(const std::vector<std::string>& parameters) override;

    float GetDamage() const { return m_damage; }
    float GetFlightTime() const { return m_flightTime; }
    const CPRefPtr<CPGameObject>& GetTarget() const { return m_target; }

protected:
    // Copies the set-up and parameters into a new shot of the kind.
    void CopyTo(RocketShotBase& clone);
    // Damage for this flight: a launch value of 0 or more, else the table's.
    void TakeDamage(float value) { m_damage = value >= 0 ? value : m_tableDamage; }
    bool CastRay(RayQuery& query) const;
    void EmitTrail(const Vec3& position);
    // "shot" to the struck object's script and its gib flag.
    void TellStruck(const RayQuery& query) const;
    void SpawnImpact(const Vec3& position, const Vec3& direction) const;

    float m_speed = 0;
    float m_damage = 0;
    float m_tableDamage = 0;
    float m_flownDistance = 0;
    std::string m_impactName;
    bool m_player = true;
    std::string m_trailParticle;
    float m_trailSize = 0;
    float m_trailLifetime = 0;
    float m_flightTime = 0;
    float m_extraLength = 0;
    float m_trailInterval = 0;
    float m_verticalSpeed = 0;
    float m_horizontalSpeed = 0;
    float m_lastTrailTime = 0;
    CPRefPtr<CPGameObject> m_target;
    CPParticleDesc m_trail;
};

// A rocket on a ballistic arc whose height counts from 0; it bursts on a
// hit or where the arc comes down to 0. The launch direction's z is the
// elevation angle.
class CPRocketShot : public RocketShotBase {
public:
    using RocketShotBase::RocketShotBase;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    // The arc's point at flight time t.
    Vec3 ArcPoint(float t) const;
};

// A rocket that flies straight, turns toward a target at 3.5 rad/s and
// bursts on a hit or after 100 units.
class CPSRocketShot : public RocketShotBase {
public:
    using RocketShotBase::RocketShotBase;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    static constexpr float kTurnRate = 3.5f;
    static constexpr float kRange = 100.0f;

private:
    void ChooseTarget(CPLevel& level);
    void TurnToTarget(float dt);

    // Kept between frames so the search allocates nothing once warm.
    std::vector<CPRefPtr<CPGameObject>> m_candidates;
};
