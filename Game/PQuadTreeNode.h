#pragma once

#include "Core/Geometry.h"
#include "Core/IPMMObject.h"

#include <cstdint>
#include <memory>
#include <vector>

class CPGameObject;
class CPPerspectiveCamera;
class CPRenderBlock;

// Deeper trees than this would take memory by the gigabyte (4^n leaves).
constexpr std::int32_t kMaxQuadLevels = 8;

// A node of the level's quadtree over x and y: four children or none, the
// objects of a leaf (and those that fit no child, kept where they stopped),
// and the node's box.
class CPQuadTreeNode {
public:
    CPQuadTreeNode();
    virtual ~CPQuadTreeNode();
    CPQuadTreeNode(const CPQuadTreeNode&) = delete;
    CPQuadTreeNode& operator=(const CPQuadTreeNode&) = delete;

    void SetBox(const Vec3& centre, const Vec3& halfExtents);
    // Takes ownership, deleting the node that was in the slot.
    void SetChild(int index, CPQuadTreeNode* node);
    void AddObject(const CPRefPtr<CPGameObject>& object);
    // Builds the subtree to the depth of the setting `quadlevels` (at most
    // kMaxQuadLevels). An object on a dividing line goes to the lower child.
    void Build(const std::vector<CPRefPtr<CPGameObject>>& objects, std::int32_t depth);
    // Files the objects of the leaves that the camera may see and that lie
    // nearer than the setting `distance` into `block`.
    void CollectVisible(const CPPerspectiveCamera& camera, CPRenderBlock& block) const;

    CPQuadTreeNode* GetChild(int index) const { return m_children[index].get(); }
    const std::vector<CPRefPtr<CPGameObject>>& GetObjects() const { return m_objects; }
    // Null until SetBox.
    const CPAABB* GetBox() const { return m_box.get(); }

    // The depth trees are built to: the setting, capped (reported once).
    static std::int32_t BuildLevels();

private:
    // The child that takes a point: the first that holds it strictly, else
    // the one below or on each dividing line; -1 outside the node.
    int ChildFor(const Vec3& position) const;

    std::unique_ptr<CPQuadTreeNode> m_children[4];
    std::vector<CPRefPtr<CPGameObject>> m_objects;
    std::unique_ptr<CPAABB> m_box;
};
