#pragma once

#include "Core/Geometry.h"
#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"
#include "Render/IPRenderObject.h"
#include "Render/IPVertexEffect.h"
#include "Render/PMeshFile.h"
#include "Render/VertexAnimationPlayer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RenderNode;
class CPLuaScript;
class CPMaterial;

// The stored frame time is in units of 1/2400 second.
constexpr float kFrameTimeUnit = 1.0f / 2400.0f;

// One whole mesh of a vertex-frame animation.
struct AnimationFrame {
    std::vector<Platform::SceneVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::int32_t number = 0;
};

// A frame chunk as stored: checked so that it has frames, a positive frame
// time, frames of equal counts and indices inside their frame.
struct FrameChunk {
    float storedFrameTime = 0;
    std::vector<AnimationFrame> frames;
};

// An animated part record of an animated mesh file, with its children.
struct AnimatedPart {
    std::string name; // lower case
    GeometryData physical;
    GeometryData bounding;
    FrameChunk chunk;
    std::vector<GeometryData> geometries;
    std::vector<AnimatedPart> children;
};

struct AnimatedMeshFile {
    std::int32_t version = 2;
    std::int32_t count = 1;
    AnimatedPart root;
};

// One frame chunk; every vertex's diffuse colour becomes `diffuse`.
bool ReadFrameChunk(MeshCursor& cursor, std::uint32_t diffuse, FrameChunk& chunk);
// A whole animated mesh file. False with a reason on a corrupt file.
bool ParseAnimatedMeshFile(const std::uint8_t* data, std::size_t size, std::uint32_t diffuse, AnimatedMeshFile& file,
                           std::string& error);

// The frames of one part of one animated mesh file, shared by name
// ("part&file") through the resource registry.
class CPAnimation : public IPMMObject {
public:
    explicit CPAnimation(const std::string& name);
    ~CPAnimation() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPAnimation"; }

    // Takes the frames of a checked chunk.
    void Load(const FrameChunk& chunk);
    // The registered animation of that name, or a new one loaded from the
    // chunk. A registered one is not read again: objects hold its frames.
    static CPRefPtr<CPAnimation> Get(const std::string& name, const FrameChunk& chunk);

    // The frame due `t` seconds into the animation at speed 1.
    std::int32_t FrameAt(float t) const;

    const std::string& GetName() const { return m_name; }
    float GetTotalDuration() const { return m_totalDuration; }
    std::int32_t GetFrameCount() const { return m_frameCount; }
    float GetFrameTime() const { return m_frameTime; }
    const std::vector<AnimationFrame>& GetFrames() const { return m_frames; }
    const CPBBox& GetBoundingBox() const { return m_box; }

private:
    std::string m_name;
    float m_totalDuration = 0;
    std::int32_t m_frameCount = 0;
    float m_frameTime = 0;
    std::vector<AnimationFrame> m_frames;
    CPBBox m_box{Vec3(), Vec3()};
};

// The render object of an animated part: plays one of its animations and
// writes the frame due in world space.
class CPAnimatedObject : public IPRenderObject, public VertexAnimationPlayer {
public:
    CPAnimatedObject();
    ~CPAnimatedObject() override;

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPAnimatedObject"; }

    bool IsStatic() const override { return false; }
    void SetStatic(bool) override {}
    // The counts of the frame due at speed 1; all frames share them.
    std::int32_t GetVertexCount() override;
    std::int32_t GetIndexCount() override;
    void Fill(Platform::SceneVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex, int flag) override;
    void CopyIndices(std::uint16_t*, int, int&, int&) override {}
    CPRefPtr<CPMaterial> GetMaterial() override;
    virtual void CopyFrom(const CPAnimatedObject& source);

    // The first animation added becomes current and plays endlessly.
    void AddAnimation(const std::string& name, const CPRefPtr<CPAnimation>& animation);
    CPRefPtr<CPAnimation> GetAnimation(const std::string& name) const;
    void SetMaterial(const CPRefPtr<CPMaterial>& material);
    // A name the object does not have, or the current one without
    // `restart`, changes nothing.
    void Play(const AnimationPlayRequest& request, bool restart);
    void StartPlay(const AnimationPlayRequest& request, bool restart) override { Play(request, restart); }

    // The owner places the frame and hears of the end and the report; it
    // outlives its render object.
    void SetOwner(RenderNode* owner) { m_owner = owner; }
    RenderNode* GetOwner() const { return m_owner; }

    void AddVertexEffect(std::unique_ptr<IPVertexEffect> effect);
    const std::vector<std::unique_ptr<IPVertexEffect>>& GetVertexEffects() const { return m_effects; }

    const CPRefPtr<CPAnimation>& GetCurrentAnimation() const { return m_current; }
    const std::string& GetCurrentName() const { return m_currentName; }
    float GetSpeed() const { return m_speed; }
    float GetStartTime() const { return m_startTime; }
    // The frame last chosen for drawing; -1 for none.
    std::int32_t GetHeldFrame() const { return m_heldFrame; }
    bool IsStopped() const { return m_stopped; }
    std::int32_t GetPlays() const { return m_plays; }

private:
    std::int32_t FrameDue(float speed) const;
    void Report(const char* command);

    RenderNode* m_owner = nullptr;
    CPRefPtr<CPMaterial> m_material;
    HashTable<CPRefPtr<CPAnimation>> m_animations{100};
    CPRefPtr<CPAnimation> m_current;
    float m_startTime = 0;
    std::int32_t m_playLimit = 0;
    std::int32_t m_plays = 0;
    std::int32_t m_reportReached = -1;
    std::int32_t m_reportFrame = -1;
    float m_speed = 1.0f;
    CPRefPtr<CPLuaScript> m_reportTarget;
    std::int32_t m_heldFrame = -1;
    bool m_stopped = false;
    std::string m_currentName;
    bool m_hasEffects = false;
    std::vector<std::unique_ptr<IPVertexEffect>> m_effects;
};
