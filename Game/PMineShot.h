#pragma once

#include "Game/PGameData.h"
#include "Game/PShot.h"
#include "Game/PTrasserShot.h"

#include <cstdint>
#include <string>

// A thrown physics body that lies until an object with a fighting state
// comes within its trigger radius, or its fuse runs out; then it spawns its
// explosion (on a fuse, only a timer mine does) and goes.
class CPMineShot : public CPShot {
public:
    using CPShot::CPShot;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    float GetTriggerRadius() const { return m_record.TriggerRadius(); }

private:
    void GoOff(const Vec3& direction, bool explode);

    ItemRecord m_record;
    // Kept between frames so the search allocates nothing once warm.
    std::vector<CPRefPtr<CPGameObject>> m_found;
    std::string m_explosionName;
    float m_fuse = 0;
    float m_age = 0;
    bool m_timer = false;
};

// A screen flash: a quad over the whole screen brightens to white within
// 0.2 s, holds until 1 s and fades to black by 2 s.
class CPSuperShot : public CPShot {
public:
    explicit CPSuperShot(const std::string& prototypeName);
    ~CPSuperShot() override;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    std::int32_t GetState() const { return m_state; }
    float GetLevel() const { return m_level; }
    const CPRefPtr<CPRenderObject>& GetQuad() const { return m_quad; }

private:
    void Paint(std::uint32_t color);

    float m_time = 0;
    std::int32_t m_state = 0;
    float m_level = 0;
    std::string m_soundName;
    CPRefPtr<CPRenderObject> m_quad;
};

// A script's lightning bolt: a streak whose tail stays at the launch point
// while its head runs on, stopped by vehicles only. Never pooled.
class CPLightningShot : public CPTrasserShot {
public:
    explicit CPLightningShot(const std::string& name);
    ~CPLightningShot() override;

    CPRefPtr<CPShot> Clone() override { return {}; }
    bool Update() override;
    // One step: -1 once the bolt has run out, 0 when it struck something
    // (`struck` then holds it), 1 while it runs on.
    std::int32_t Step(CPRefPtr<CPGameObject>& struck);

    static constexpr float kReach = 20.0f;

protected:
    // The set-up "StartLighting" gives has 9 parameters, the sound last.
    std::size_t MinimumParameters() const override { return 9; }
};
