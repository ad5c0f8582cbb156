#pragma once

#include "Platform/Math.h"

#include <cstdint>

class CPLight;
class IPRenderObject;

// Render kinds of a scene object.
enum : std::int32_t {
    RENDER_KIND_MESH = 0,
    RENDER_KIND_ANIMATED = 1,
    RENDER_KIND_LIGHT = 2,
    RENDER_KIND_SPRITE = 3,
    RENDER_KIND_PARTICLES = 4,
    RENDER_KIND_GROUP = 5,
};

// The scene object as the renderer sees it. The scene graph lives in a later
// subsystem and implements this; render objects place themselves through it
// and the render block walks trees of it. The renderer never owns a node.
class RenderNode {
public:
    virtual ~RenderNode() = default;

    // Placement.
    virtual const Matrix4& GetWorldMatrix() const = 0;
    // Set whenever the node recomputes its transforms; a render object that
    // refreshes its world vertices clears it.
    virtual bool IsWorldMatrixChanged() const = 0;
    virtual void ClearWorldMatrixChanged() = 0;
    virtual const Quaternion& GetRotation() const = 0;
    virtual RenderNode* GetRenderParent() const = 0;

    // What the render block files.
    virtual bool IsVisible() const = 0;
    virtual bool IsStaticNode() const = 0;
    virtual std::int32_t GetRenderKind() const = 0;
    // The drawable of kinds 0, 1 and 3; null for the others or when absent.
    virtual IPRenderObject* GetRenderObject() const = 0;
    // The light of kind 2; null for the others or when absent.
    virtual CPLight* GetLight() const = 0;
    virtual int GetRenderChildCount() const = 0;
    virtual RenderNode* GetRenderChild(int index) const = 0;
    // The level-of-detail list; entry 0 is the node's own level.
    virtual int GetLodCount() const = 0;
    virtual RenderNode* GetLod(int index) const = 0;
    // The node's name as the model gives it (compared exactly).
    virtual const char* GetNodeName() const { return ""; }

    // What the renderer's own animations and particle systems tell the
    // object that carries them.
    // An animated part's play came to its end.
    virtual void OnVertexAnimationEnd() {}
    // An animated part showed a new frame.
    virtual void OnVertexAnimationFrame() {}
    // A damaging particle system hit the object whose script owns it.
    virtual void DamageScriptOwner(float /*amount*/) {}
    // A particle system's fire look changes: the script owner shows it again.
    virtual void ReapplyScriptOwnerMaterial() {}
};
