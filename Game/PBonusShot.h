#pragma once

#include "Game/PShot.h"

#include <cstdint>
#include <string>

// A pickup that lies where it was launched until the player's vehicle comes
// within 2 units of it or its lifetime runs out; picked up, it gives money,
// armour, a super weapon or a spell of half-speed time.
class CPBonusShot : public CPShot {
public:
    using CPShot::CPShot;
    ~CPBonusShot() override;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;
    // A time spell cut short by a level stop must not leave the game slowed.
    void OnDropped() override;

    enum Kind : std::int32_t { kNone = -1, kTime = 0, kMoney = 1, kArmour = 2, kSuper = 3 };
    std::int32_t GetKind() const { return m_kind; }
    bool IsAvailable() const { return m_available; }
    float GetTimeFactor() const { return m_timeFactor; }
    std::int32_t GetTimePhase() const { return m_timePhase; }
    float GetAge() const { return m_age; }

    // Closer than this horizontally (squared) picks the bonus up.
    static constexpr float kPickupDistanceSq = 4.0f;
    static constexpr float kMoneyGain = 100.0f;
    static constexpr float kArmourGain = 50.0f;
    static constexpr std::int32_t kMaximumSuper = 3;

private:
    bool Wait(float dt);
    bool ApplyTime(float dt);
    void SpawnAtBonus(const std::string& name, const Vec3& direction) const;

    std::string m_appearShot;
    std::string m_expireShot;
    std::string m_pickupShot;
    float m_lifetime = 0;
    float m_age = 0;
    bool m_available = false;
    std::int32_t m_timePhase = 0;
    float m_timeFactor = 1.0f;
    std::int32_t m_kind = kNone;
    std::string m_kindWord;
};
