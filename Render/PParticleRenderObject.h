#pragma once

#include "Render/PMaterial.h"
#include "Render/PParticlesManager.h"
#include "Render/PRenderObject.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// One live particle, as its batch keeps it.
struct Particle {
    Vec3 position;
    Vec3 previousPosition;
    Vec3 velocity;
    Vec3 lastVelocity; // the last velocity without a zero component (trails)
    Vec3 acceleration;
    float sizeRate = 0;
    float baseSize = 0;
    float age = 0;
    float lifetime = 0;
    bool fade = false;
    float frameRate = 0; // frames of the grid per second
    bool trail = false;
    std::unique_ptr<CPParticleDesc> chained;
    ParticleCallback callback = nullptr;
    ParticleEndCallback ended = nullptr;
    CPRefPtr<IPMMObject> user;
};

// A colour key of a template: alpha, red, green, blue (0..1) and half size.
struct ColorKey {
    float alpha = 0;
    float red = 0;
    float green = 0;
    float blue = 0;
    float size = 0;
};

// Every live particle of one template, drawn as camera-facing quads with the
// template's material in one batch.
class CPParticleRenderObject : public CPRenderObject {
public:
    CPParticleRenderObject();

    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    std::int32_t GetVertexCount() override;
    std::int32_t GetIndexCount() override;
    void Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override;
    void CopyIndices(std::uint16_t*, int, int&, int&) override {}
    // The quads follow the particles' ages and face the camera: what Fill
    // writes changes every frame.
    std::uint64_t GetContentStamp() override { return kAlwaysRewrite; }

    // Moves, grows and ages the particles by the frame time, fires chains at
    // half-life and drops the dead.
    virtual void Update();
    virtual void Update(float dt);
    // Takes over the record and sets its previous position and frame rate.
    virtual void AddParticle(Particle&& particle);
    virtual void Clear();

    // Columns and rows below 1 read 1; 1 x 1 has no grid.
    void SetFrameGrid(int columns, int rows);
    void SetTableValues(std::int32_t value, bool flag);
    void AddColorKey(const ColorKey& key);
    // The ARGB colour and half size at life fraction t. Needs a key.
    void EvaluateKeys(float t, std::uint32_t& color, float& size) const;

    bool IsActive() const { return m_active; }
    bool HasGrid() const { return m_grid; }
    int GetFrameCount() const { return m_frameCount; }
    Vec2 GetFrameOffset(int frame) const;
    const std::vector<ColorKey>& GetColorKeys() const { return m_keys; }
    const std::vector<Particle>& GetParticles() const { return m_particles; }
    std::size_t GetParticleCount() const { return m_particles.size(); }

protected:
    // The grid frame a particle of that age shows.
    int FrameAt(const Particle& particle) const;
    // Texture coordinates of the quad corners of a frame (or the whole texture).
    std::array<Vec2, 4> CornerCoordinates(int frame) const;
    // Called while the particle is taken over, before it is appended.
    virtual void OnAdd(Particle&) {}

    std::vector<ColorKey> m_keys;
    bool m_active = false;
    std::vector<Particle> m_particles; // oldest first
    bool m_grid = false;
    std::int32_t m_rows = 1;
    std::int32_t m_columns = 1;
    std::int32_t m_tableValue = 1;
    std::vector<float> m_offsetU;
    std::vector<float> m_offsetV;
    std::int32_t m_frameCount = 1;
    float m_cellWidth = 1.0f;
    float m_cellHeight = 1.0f;
    bool m_tableFlag = false;
    bool m_hasKeys = false;
};

// Flat quads fixed in the world that fade, and vanish when far from the
// camera's target.
class CPSpotRenderObject : public CPParticleRenderObject {
public:
    using Quad = std::array<Platform::SceneVertex, 4>;

    void Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override;
    using CPParticleRenderObject::Update;
    void Update(float dt) override;
    void Clear() override;

    const std::vector<Quad>& GetQuads() const { return m_quads; }

protected:
    void OnAdd(Particle& particle) override;

private:
    void RemoveAt(std::size_t index);

    std::vector<Quad> m_quads; // quad i belongs to particle i
};
