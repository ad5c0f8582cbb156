#pragma once

#include "DynamicSky/VertexObject.h"

#include <cstdint>
#include <string>
#include <vector>

// One weather state of the weather list.
struct WeatherRecord {
    float fadeTime = 0;
    float duration = 0;
    float spread = 0;
    std::string cloudSetName;
    std::int32_t spare1 = 0;
    std::int32_t spare2 = 0;
    float spare3 = 0;
    float spare4 = 0;
    std::int32_t spare5 = 0;
    float spare6 = 0;
    std::int32_t spare7 = 0;
    std::int32_t spare8 = 0;
    std::int32_t overcast = 0;
    float probability = 0;
    std::int32_t spare9 = 0;
};

// The weather list: a count, then fifteen one-value lines per record.
class SkyObjectList {
public:
    virtual ~SkyObjectList() = default;
    // False, with the list empty, when the file cannot be read or its count
    // does not fit in it.
    bool Load(const std::string& fileName);
    std::vector<WeatherRecord> m_records;
};

// A textured quad that orbits the sky centre about its axis and faces it.
class SkyBillboard : public VertexObject {
public:
    SkyBillboard();
    // The axis is normalised; the base rotation turns (0, 0, 1) onto it.
    void SetOrbit(const Vec3& axis, float radius, float phase);
    void SetNames(const std::string& effect0, const std::string& effect1);
    void AddTexture(const std::string& name);
    void Build(float halfSize);
    void SelectEffect(int index);
    void NextTexture();
    void SetAlpha(int alpha);
    // Places the quad on its orbit for the current angle and scale.
    void Place();
    // Places, uploads and draws it.
    virtual void Render(float frameTime);

    const Vec3& GetPosition() const { return m_position; }
    const Vec3& GetOrbitAxis() const { return m_orbitAxis; }
    const Matrix4& GetBaseRotation() const { return m_baseRotation; }
    int GetTextureIndex() const { return m_textureIndex; }
    int GetEffectIndex() const { return m_effectIndex; }
    // The matrix the last render placed the quad with.
    const Matrix4& GetPlacement() const { return m_placement; }

    float m_orbitAngle = 0;
    float m_scale = 0;

private:
    void LoadCurrentTexture();

    Vec3 m_orbitAxis{0, 0, 1};
    Vec3 m_position;
    float m_orbitRadius = 0;
    std::string m_effectNames[2];
    int m_effectIndex = 0;
    float m_orbitPhase = 0;
    std::vector<std::string> m_textureNames;
    int m_textureIndex = 0;
    Matrix4 m_baseRotation;
    Matrix4 m_placement;
};
