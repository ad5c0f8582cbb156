#pragma once

#include "Render/IPVertexEffect.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Animates the first texture pair through a grid of frames.
// The most columns or rows a texture's frame grid may have: a grid's frame
// offsets are tables of columns x rows entries, built when a table is read.
constexpr int kLargestFrameGridSide = 256;

class CPAnimVertexEffect : public IPVertexEffect {
public:
    // Columns and rows at least 1, speed at least 0 (the factory checks).
    CPAnimVertexEffect(int columns, int rows, float speed);

    void Update(float dt) override;
    void Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

    int GetFrame() const { return m_frame; }

private:
    int m_columns;
    int m_rows;
    float m_speed;
    float m_clock = 0;
    int m_frame = 0;
    int m_frameCount;
    float m_cellWidth;
    float m_cellHeight;
    std::vector<float> m_offsetU;
    std::vector<float> m_offsetV;
};

// Flickers the alpha between two levels.
class CPFlickVertexEffect : public IPVertexEffect {
public:
    CPFlickVertexEffect(float speed, std::uint8_t minimum, std::uint8_t maximum);

    void Update(float dt) override;
    void Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

    int GetLevel() const { return m_level; }

private:
    float m_speed;
    std::uint8_t m_min;
    std::uint8_t m_max;
    float m_amplitude;
    std::uint8_t m_middle;
    float m_phase;
    int m_level = 0;
};

// Scrolls the first texture pair.
class CPMovingTexVertexEffect : public IPVertexEffect {
public:
    CPMovingTexVertexEffect(float speedU, float speedV);

    void Update(float dt) override;
    void Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

    float GetOffsetU() const { return m_offsetU; }
    float GetOffsetV() const { return m_offsetV; }

private:
    float m_speedU;
    float m_speedV;
    float m_offsetU;
    float m_offsetV;
};

// Fades the alpha out until it is reset.
class CPFadeVertexEffect : public IPVertexEffect {
public:
    explicit CPFadeVertexEffect(float rate) : m_rate(rate) {}

    void Update(float dt) override;
    void Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;
    void Reset() override { m_alpha = 255.0f; }

private:
    float m_rate;
    float m_alpha = 255.0f;
};

// Derives the second texture pair from position and normal.
class CPEnvironmentVertexEffect : public IPVertexEffect {
public:
    // Scale is not 0 (the factory checks).
    explicit CPEnvironmentVertexEffect(float scale) : m_scale(scale) {}

    void Update(float) override {}
    void Apply(Platform::SceneVertex* destination, const Platform::SceneVertex* source, int count) override;
    std::unique_ptr<IPVertexEffect> Clone() const override;

private:
    float m_scale;
};

// The effect a description names ("anim", "flick", "movingtex", "fade",
// "environment", any case), or null for an unknown kind, a wrong number of
// parameters, a parameter that is not a number or values the kind cannot use.
std::unique_ptr<IPVertexEffect> CreateVertexEffect(const std::string& kind, const std::vector<std::string>& params);
