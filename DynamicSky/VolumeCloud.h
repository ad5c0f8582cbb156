#pragma once

#include "DynamicSky/VertexObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class Cloud;

// The four corner vertices of one particle, queued under its view depth.
struct CloudQuad {
    float depth = 0;
    std::array<SkyVertex, 4> corners;
};

struct CloudParticle {
    Vec3 centre;
    std::int32_t column = 0;
    std::int32_t row = 0;
    float roll = 0;
    Vec3 outwardNormal;
    float halfWidth = 0;
    float halfHeight = 0;
    Cloud* owner = nullptr;
    std::uint32_t cornerColours[4] = {};
};

// The batch every visible cloud particle of the frame is queued into and
// drawn from, nearest first, in one call.
class VolumeCloud : public VertexObject {
public:
    // The buffers hold four vertices for each of this many quads.
    static constexpr std::size_t kMaxQuads = static_cast<std::size_t>(kMaxVertices) / 4;

    VolumeCloud();
    void ClearQueue() { m_queueSize = 0; }
    CloudQuad& AddQuad();
    std::size_t GetQueueSize() const { return m_queueSize; }
    void Render(float skyStep);

private:
    std::vector<CloudQuad> m_queue;
    std::size_t m_queueSize = 0;
    std::vector<SkyVertex> m_vertices;
    std::vector<std::uint16_t> m_quadIndices;
    bool m_overflowReported = false;
};

class Cloud {
public:
    Cloud() = default;
    virtual ~Cloud() = default;
    Cloud(const Cloud&) = delete;
    Cloud& operator=(const Cloud&) = delete;

    // Reads "Data\Clouds\<name>"; false (the cloud left empty or partly
    // read) when it cannot be read or a count does not fit in it.
    bool Load(const std::string& fileName, float scale, float spin);
    void Update(float skyStep, VolumeCloud& batch);
    void BuildQuads(VolumeCloud& batch);
    std::uint32_t ShadeCorner(const Vec3& corner, const Vec3& direction) const;

    std::vector<CloudParticle> m_particles;
    float m_fadeA = 0;
    float m_fadeB = 255;
    bool m_fadeOutMode = false;
    bool m_fadeInMode = false;
    float m_fadeATime = 20.0f;
    float m_fadeBTime = 20.0f;
    float m_brightness = 128.0f;
    float m_heightLevels[5] = {128, 128, 128, 128, 128};
    float m_halfHeight = 0;
    float m_radius = 0;
    Vec3 m_position;
    bool m_fading = false;
    float m_scale = 1.0f;
    float m_spin = 0;
    Vec3 m_relativePosition;
    bool m_setFade = false;
    bool m_shadingDue = false;
};

class CloudSet {
public:
    CloudSet() = default;
    virtual ~CloudSet() = default;
    CloudSet(const CloudSet&) = delete;
    CloudSet& operator=(const CloudSet&) = delete;

    bool Load(const std::string& fileName);
    void Update(float skyStep, VolumeCloud& batch);
    void StartFade(bool fadeIn, bool reset);
    // Every cloud back at its place in the set plus the set's offset.
    void ResetPositions();

    // The clouds, each with the spare value its group carries.
    std::vector<std::pair<std::unique_ptr<Cloud>, float>> m_members;
    Vec3 m_offset;
    float m_driftFactor = 0;
    std::int32_t m_wrap = 0;
    Vec3 m_areaCentre;
    float m_areaHalfSize = 0;
    bool m_fadingIn = false;
    bool m_fadingOut = false;
    bool m_finished = false;
};
