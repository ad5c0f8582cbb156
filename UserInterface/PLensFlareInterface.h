#pragma once

#include "Platform/Math.h"
#include "UserInterface/PInterface.h"

#include <cstdint>
#include <string>
#include <vector>

// The level's lens flare: sprites strung along the line from the sun's
// screen position through the screen centre, fading in while the sun is
// visible and out while it is hidden.
class CPLensFlareInterface : public CPInterface {
public:
    // The longest fade step: a stall does not jump the flare to full or none.
    static constexpr std::uint32_t kMaxFadeStepMs = 100;
    static constexpr float kFadePerMs = 0.05f;

    struct Flare {
        std::string texture;
        std::int32_t axis = 0;
        float scaleX = 0;
        float scaleY = 0;
        std::uint32_t color = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t halfWidth = 0;
        std::int32_t halfHeight = 0;
        std::int32_t textureX = 0;
        std::int32_t textureY = 0;
    };

    CPLensFlareInterface();
    ~CPLensFlareInterface() override;

    // Reads "Data\Interface\<name>.int", one flare a line.
    void Load(const std::string& name, std::int32_t layer) override;
    void Draw() override;

    // Sets the sun fields from the renderer's sky and the game camera's view:
    // visible when the sun projects onto the screen above the horizon and
    // lies ahead of the view. Without a sky or a view the sun is hidden.
    void FollowSun();
    // The same from a sun position, its screen projection and the view
    // direction. Off screen the sun is hidden and keeps its last x and y.
    void PlaceSun(const Vec3& sun, const Vec3& screen, const Vec3& viewDirection);

    const std::vector<Flare>& GetFlares() const { return m_flares; }
    float GetFade() const { return m_fade; }

    // Written by the level every frame.
    bool m_sunVisible = false;
    std::int32_t m_sunX = 0;
    std::int32_t m_sunY = 0;

private:
    std::vector<Flare> m_flares;
    float m_fade = 0;
    bool m_drawn = false;
    std::uint32_t m_lastDrawTime = 0;
};
