#pragma once

#include "Game/PShot.h"
#include "Platform/Graphics.h"
#include "Render/PParticlesManager.h"

#include <cstdint>
#include <string>
#include <vector>

class CPSprite;

// A whole blast at a point: particle bursts, a flash, thrown debris, and fire,
// a push and damage for everything near; then a camera-facing stack of
// sprites played through a sheet while a glow and a light fade out.
class CPSExplosionShot : public CPShot {
public:
    CPSExplosionShot(const std::string& prototypeName, bool noFire);
    ~CPSExplosionShot() override;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    // The light and glow fade over this long.
    static constexpr float kFadeTime = 0.4f;
    std::int32_t GetFrame() const { return m_frame; }
    std::int32_t GetFrameCount() const { return m_frameCount; }
    const Platform::Light& GetLightRecord() const { return m_light; }
    const std::vector<CPRefPtr<CPSprite>>& GetSprites() const { return m_sprites; }
    const CPRefPtr<CPSprite>& GetGlow() const { return m_glow; }

protected:
    // Copies sound, set-up and parameters into a fresh explosion.
    void CopyTo(CPSExplosionShot& clone);

private:
    void Blast(const Vec3& p);
    // The sprite array and glow of this shot's own last children.
    void FindSprites();

    std::vector<std::string> m_debrisNames;
    std::string m_keptName;
    float m_debrisSpeed = 0;
    float m_impulseFactor = 0;
    float m_damageFactor = 0;
    ColorValue m_baseColor;
    Platform::Light m_light;
    std::int32_t m_frameCount = 0;
    float m_frameRate = 0;
    std::int32_t m_frame = 0;
    float m_time = 0;
    std::int32_t m_spriteCount = 0;
    std::vector<CPRefPtr<CPSprite>> m_sprites;
    CPRefPtr<CPSprite> m_glow;
    std::vector<SheetFrame> m_frames;
    float m_size = 0;
    std::string m_flashName;
    std::string m_burstBName;
    std::int32_t m_burstBCount = 0;
    std::string m_burstAName;
    std::int32_t m_burstACount = 0;
    const bool m_noFire;
    CPParticleDesc m_desc;
};

// An explosion that carries debris models and, while it lasts, trails
// particles out of the blast along one straight path per entry.
class CPGExplosionShot : public CPSExplosionShot {
public:
    explicit CPGExplosionShot(const std::string& prototypeName) : CPSExplosionShot(prototypeName, false) {}

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    // A frame emits once the timer is past this.
    static constexpr float kEmitInterval = 0.04f;
    std::size_t GetEntryCount() const { return m_offsets.size(); }

private:
    std::vector<Vec3> m_offsets;
    std::vector<Vec3> m_velocities;
    float m_emitTimer = 0;
    CPParticleDesc m_trail;
};
