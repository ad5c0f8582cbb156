/*
 * A RenderNode whose every answer comes from a public field, so a test builds a scene graph by
 * hand and the renderer reads it through the overrides. Attach links a child and its parent both
 * ways. MoveTo sets a translation and raises the changed flag that ClearWorldMatrixChanged lowers.
 * Children and levels of detail are held as raw pointers, so the nodes they point to must outlive
 * this one.
 */
#pragma once

#include "Render/IPRenderObject.h"
#include "Render/PLight.h"
#include "Render/RenderNode.h"

#include <cstdint>
#include <string>
#include <vector>

// A scene object as the renderer reads it, with public fields; children and
// levels of detail are not owned.
class FakeRenderNode : public RenderNode {
public:
    explicit FakeRenderNode(std::int32_t kind = RENDER_KIND_GROUP) : kind(kind) {}

    const Matrix4& GetWorldMatrix() const override { return world; }
    bool IsWorldMatrixChanged() const override { return worldChanged; }
    void ClearWorldMatrixChanged() override { worldChanged = false; }
    const Quaternion& GetRotation() const override { return rotation; }
    RenderNode* GetRenderParent() const override { return parent; }
    bool IsVisible() const override { return visible; }
    bool IsStaticNode() const override { return isStatic; }
    std::int32_t GetRenderKind() const override { return kind; }
    IPRenderObject* GetRenderObject() const override { return renderObject.Get(); }
    CPLight* GetLight() const override { return light.Get(); }
    int GetRenderChildCount() const override { return static_cast<int>(children.size()); }
    // The index must be below GetRenderChildCount; the vector lookup does not check it.
    RenderNode* GetRenderChild(int index) const override { return children[static_cast<std::size_t>(index)]; }
    int GetLodCount() const override { return static_cast<int>(lods.size()); }
    RenderNode* GetLod(int index) const override { return lods[static_cast<std::size_t>(index)]; }
    const char* GetNodeName() const override { return name.c_str(); }

    // Stores the child's address, so the child must stay at that address for as long as this node
    // reads it.
    void Attach(FakeRenderNode& child)
    {
        child.parent = this;
        children.push_back(&child);
    }
    // Moves the node: the world matrix becomes a translation.
    void MoveTo(const Vec3& position)
    {
        world = MatrixTranslation(position);
        worldChanged = true;
    }

    Matrix4 world;
    bool worldChanged = false;
    Quaternion rotation;
    FakeRenderNode* parent = nullptr;
    bool visible = true;
    bool isStatic = false;
    // Set only by the constructor, a group unless told otherwise.
    std::int32_t kind;
    CPRefPtr<IPRenderObject> renderObject;
    CPRefPtr<CPLight> light;
    std::vector<RenderNode*> children;
    std::vector<RenderNode*> lods;
    std::string name;
};
