#pragma once

#include "Core/Geometry.h"
#include "Core/IPMMObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

class CPGameObject;
class CPMaterial;
class CPPerspectiveCamera;
class CPRenderBlock;
struct RayQuery;

namespace Platform {
class PhysicsBody;
}

// The bodies of a level's "tunnel" objects, which the wheels' sensors do not
// count as ground. Each body once; emptied when the level stops, so no
// destroyed body is ever matched.
class TunnelBodies {
public:
    void Add(const Platform::PhysicsBody* body);
    bool Contains(const Platform::PhysicsBody* body) const;
    void Clear() { m_bodies.clear(); }
    std::size_t Size() const { return m_bodies.size(); }

private:
    std::vector<const Platform::PhysicsBody*> m_bodies;
};

// Material numbers of the bodies the branches create.
constexpr std::int32_t kLevelObjectMaterial = 2;
constexpr std::int32_t kTunnelMaterial = 3;
// Splits stop here: a degenerate layout cannot recurse the stack away.
constexpr std::int32_t kMaxBranchDepth = 32;

// A node of the level's binary tree over its static objects: built once at
// load, then walked every frame for drawing and by the hit queries.
class CPLevelBranch : public IPMMObject {
public:
    CPLevelBranch() = default;
    ~CPLevelBranch() override;

    // A new node of the kind the program's build uses (the engine's own
    // unless a build installs another maker).
    static CPRefPtr<CPLevelBranch> Create();
    static void SetFactory(std::function<CPLevelBranch*()> factory);

    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CPLevelBranch"; }

    // The root's fill: the objects join the node, and they and their
    // subtrees join the world (bodies, activation, tunnel bodies) and the
    // static block once.
    void AddObjects(const std::vector<CPRefPtr<CPGameObject>>& objects, TunnelBodies* tunnels = nullptr);
    // Splits the node recursively along the axis whose halves use the fewest
    // distinct materials.
    void Build(std::int32_t depth);

    virtual void AddObjectsToWorld(const std::vector<CPRefPtr<CPGameObject>>& objects, TunnelBodies* tunnels);
    void SortObjects(const std::vector<CPRefPtr<CPGameObject>>& objects, bool fillStaticBlock);

    // Files the objects of the leaves the camera may see into `block`, with
    // the static objects' level of detail chosen by the distance to `eye`.
    void VisitVisible(const CPPerspectiveCamera& camera, CPRenderBlock& block, const Vec3& eye);
    void DrawLeaf(CPRenderBlock& block, const Vec3& eye);
    // The nearest hit of both children wins; every hit shortens the query.
    bool TestRay(RayQuery& query);
    void CollectInRadius(const Vec3& centre, float radius, std::vector<CPRefPtr<CPGameObject>>& found);
    void DeactivateObjects();

    bool IsLeaf() const { return !m_first; }
    const CPAABB& GetBox() const { return m_box; }
    const CPRefPtr<CPLevelBranch>& GetFirst() const { return m_first; }
    const CPRefPtr<CPLevelBranch>& GetSecond() const { return m_second; }
    const std::vector<CPRefPtr<CPGameObject>>& GetObjects() const { return m_objects; }
    const std::vector<CPRefPtr<CPGameObject>>& GetDrawnObjects() const { return m_drawn; }
    const std::vector<CPRefPtr<CPGameObject>>& GetStaticObjects() const { return m_static; }
    std::size_t GetMaterialCount() const { return m_materials.size(); }

protected:
    // The materials of the static mesh parts (and of their shadows).
    void CollectMaterials(const std::vector<CPRefPtr<CPGameObject>>& gathered);

private:
    // A candidate half: the objects, their box, materials and sorting, but
    // not the world again.
    void Fill(const std::vector<CPRefPtr<CPGameObject>>& objects);
    // A subtree wholly inside the view: its leaves without box tests.
    void DrawSubtree(CPRenderBlock& block, const Vec3& eye);

    std::unordered_set<const CPMaterial*> m_materials;
    CPAABB m_box;
    CPRefPtr<CPLevelBranch> m_first;
    CPRefPtr<CPLevelBranch> m_second;
    std::vector<CPRefPtr<CPGameObject>> m_objects;
    std::vector<CPRefPtr<CPGameObject>> m_drawn;
    std::vector<CPRefPtr<CPGameObject>> m_static;
};
