#pragma once

#include "Game/PShot.h"

#include <cstdint>
#include <string>

struct RayQuery;

// A bullet drawn as a camera-facing streak between a head, flying at the
// shot's speed and ray-tested every frame, and a tail following at a
// fraction of it. The tracer stops at its first hit and pushes and damages
// what it struck; the tail then closes on the head.
class CPTrasserShot : public CPShot {
public:
    explicit CPTrasserShot(const std::string& prototypeName) : CPTrasserShot(prototypeName, false) {}
    ~CPTrasserShot() override;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    enum State : std::int32_t { kFlying = 0, kFading = 1 };
    std::int32_t GetState() const { return m_state; }
    float GetDamage() const { return m_damage; }
    const Vec3& GetTailPosition() const { return m_tailPosition; }
    float GetHeadDistance() const { return m_headDistance; }
    float GetTailDistance() const { return m_tailDistance; }
    float GetFadeLength() const { return m_fadeLength; }
    const CPRefPtr<CPRenderObject>& GetStreak() const { return m_streak; }

    // Head flight without a hit stops here.
    static constexpr float kRange = 150.0f;

protected:
    CPTrasserShot(const std::string& prototypeName, bool gauss);
    // A new, uninitialised shot of this kind.
    virtual CPRefPtr<CPTrasserShot> MakeEmpty() const;
    // The parameters a line of the kind must give.
    virtual std::size_t MinimumParameters() const { return m_gauss ? 9 : 10; }
    void BuildStreak();

private:
    bool Fly(float dt);
    bool Fade(float dt);
    bool CastRay(RayQuery& query, float length) const;
    void Strike(RayQuery& query);

protected:
    const bool m_gauss;
    const float m_tailFraction;
    float m_speed = 0;
    float m_damage = 0;
    // The weapons table's damage; a launch value of 0 or more overrides it
    // for that flight only.
    float m_tableDamage = 0;
    float m_headDistance = 0;
    float m_tailDistance = 0;
    float m_fadeLength = 0;
    std::string m_impactName;
    std::string m_texture;
    std::string m_effect;
    bool m_player = true;
    std::int32_t m_layer = 0;
    Vec3 m_tailPosition;
    float m_halfWidth = 0;
    std::int32_t m_state = kFlying;
    float m_impulse = 0;
    CPRefPtr<CPRenderObject> m_streak;
    // A slug goes on from inside the object it just struck; a ray starting
    // inside a box strikes it again at once, so that object is passed over.
    CPRefPtr<CPGameObject> m_lastStruck;
};

// A slug that damages and leaves its impact at every surface it passes,
// flying on through it until its range is spent.
class CPGaussShot : public CPTrasserShot {
public:
    explicit CPGaussShot(const std::string& prototypeName) : CPTrasserShot(prototypeName, true) {}

protected:
    CPRefPtr<CPTrasserShot> MakeEmpty() const override;
};

// Writes a camera-facing quad between `tail` and `head` of half width `w`
// into the four world vertices (tail first side, head first side, head
// second side, tail second side), seen from `eye`.
void WriteStreakQuad(CPRenderObject& streak, const Vec3& tail, const Vec3& head, float w, const Vec3& eye);
// The eye of the level camera's view; the origin without one.
Vec3 LevelEyePosition();
// Pushes the object's rigid body, if it has one, by `impulse` at `point`.
void PushObject(CPGameObject* object, const Vec3& point, const Vec3& impulse);
