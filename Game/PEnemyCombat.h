#pragma once

#include "Core/Geometry.h"
#include "Game/PGameObject.h"
#include "Platform/Math.h"
#include "Render/VertexAnimationPlayer.h"

#include <cstdint>
#include <string>
#include <unordered_map>

// The fighting state of an animated character: melee swings and fire from
// its animations' report points, the next animation at each animation's
// end, and splatter, health, reward, gibs and the death announcement when it
// is damaged. Nothing in the game creates one; whoever does fills its fields.
class CPEnemyCombat : public EnemyCombat {
public:
    // Keys of the action table.
    static constexpr std::int32_t kActionAfterFiring = 1;
    static constexpr std::int32_t kActionDeath = 4;

    struct MeleeVariant {
        // The frame of the swing that strikes.
        std::int32_t startValue = -1;
        // Model space: from the character to the strike point, and the
        // direction of the knock.
        Vec3 reach;
        Vec3 push;
        float force = 0;
        float damage = 0;
    };

    // Attaches itself to `owner`, which holds it by a plain pointer until
    // this state goes (unless another state was attached since).
    explicit CPEnemyCombat(const CPRefPtr<CPGameObject>& owner);
    ~CPEnemyCombat() override;
    CPEnemyCombat(const CPEnemyCombat&) = delete;
    CPEnemyCombat& operator=(const CPEnemyCombat&) = delete;

    // One attack step at the current animation's report point.
    void Update() override;
    void OnAnimationEnd() override;
    void OnDamage(const Vec3& point, const Vec3& direction, float amount, bool noSplatter,
                  bool mechanicalOnly) override;
    void SetGibOnDeath(bool gib) override { m_gibsOnDeath = gib; }
    // Nothing when `name` already plays and `force` is off. A looping play
    // runs once and reports at `startValue`.
    void PlayAnimation(const std::string& name, bool loop, bool force, std::int32_t startValue);

    const CPRefPtr<CPGameObject>& GetOwner() const { return m_owner; }
    // The action table's entry; 0 for a missing key.
    std::int32_t ActionFor(std::int32_t key) const;

    std::int32_t m_action = 0;
    std::int32_t m_actionStep = 0;
    std::unordered_map<std::int32_t, std::int32_t> m_actionTable;
    // The character's facing (its Y axis) and position (its origin).
    CPCoordFrame m_frame;
    Vec3 m_modelForward{0, 1, 0};
    float m_health = 0;
    std::string m_weaponKind;
    std::int32_t m_meleeCount = 1;
    float m_gibHeight = 0;
    AnimationPlayRequest m_animation;
    std::string m_splatter;
    bool m_hit = false;
    std::string m_meleeName;
    MeleeVariant m_melee[2];
    Vec3 m_muzzle;
    std::int32_t m_fireStartValue = -1;
    std::int32_t m_firing = 0;
    bool m_animationRunning = false;
    // Never set here: a dead character keeps taking blows (see OnDamage).
    bool m_dead = false;
    bool m_gibsOnDeath = false;
    std::string m_name;
    // "hit1" and "hit2": the named sounds of the two melee hits.
    std::unordered_map<std::string, std::string> m_sounds;
    std::int32_t m_killReward = 0;
    std::int32_t m_rocketCounter = 0;
    bool m_rewardPaid = false;
    bool m_deathEventMuted = false;
    bool m_deathEventSent = false;

private:
    void Strike(int variant, const Vec3& position, const Matrix4& facing, const Vec3& aim);
    void Fire(const Vec3& position, const Matrix4& facing);
    void SendDeathEvent();
    void SetAction(std::int32_t key);

    CPRefPtr<CPGameObject> m_owner;
};
