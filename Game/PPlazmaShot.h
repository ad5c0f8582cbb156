#pragma once

#include "Game/PShot.h"

#include <cstdint>
#include <string>
#include <vector>

class CPMaterial;
class CPSprite;

// A swarm of animated sprites gathering on the object that fired it; when
// the charge time is over it fires its prototype from that object's place
// along that object's heading. Position and direction are in the owner's frame.
class CPPlazmaShot : public CPShot {
public:
    using CPShot::CPShot;
    ~CPPlazmaShot() override;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    float GetTime() const { return m_time; }
    const CPRefPtr<CPGameObject>& GetOwner() const { return m_owner; }
    const std::vector<CPSprite*>& GetSprites() const { return m_sprites; }
    const std::vector<SheetFrame>& GetFrames() const { return m_frames; }

private:
    Vec3 RandomOffset() const;
    void ShowFrame(const SheetFrame& frame, std::uint32_t color);
    void FindSprites();

    std::string m_firedName;
    float m_time = 0;
    float m_chargeTime = 0;
    float m_radius = 0;
    std::int32_t m_spriteCount = 0;
    std::int32_t m_columns = 0;
    std::int32_t m_rows = 0;
    float m_frameTime = 0;
    std::int32_t m_frameCount = 0;
    std::vector<SheetFrame> m_frames;
    // The render objects of this shot's own children, which it holds.
    std::vector<CPSprite*> m_sprites;
    CPRefPtr<CPGameObject> m_owner;
};

// A camera-facing ball of light that flies straight, ray-tested every
// frame; on a hit it pushes and damages what it struck.
class CPSPlazmaShot : public CPShot {
public:
    using CPShot::CPShot;
    ~CPSPlazmaShot() override;

    CPRefPtr<CPShot> Clone() override;
    bool Update() override;
    bool Init(const std::vector<std::string>& parameters) override;
    void Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                std::int32_t extra) override;

    static constexpr float kRange = 150.0f;
    static constexpr float kPush = 50.0f;
    const CPRefPtr<CPGameObject>& GetLightChild() const { return m_light; }
    float GetFlownDistance() const { return m_flownDistance; }

private:
    void BuildQuad();

    float m_halfSize = 0;
    float m_speed = 0;
    float m_flownDistance = 0;
    bool m_player = true;
    float m_damage = 0;
    std::string m_texture;
    std::string m_effect;
    std::int32_t m_layer = 0;
    std::string m_impactName;
    CPRefPtr<CPGameObject> m_light;
};
