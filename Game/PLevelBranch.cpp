/*
 * Builds and queries a bounding-volume tree over a level's objects. AddObjects fills the root
 * node, creates the objects' physics bodies (recording tunnel bodies) and registers static
 * geometry; Build then splits each node in two along the axis whose halves need the fewest
 * distinct materials. VisitVisible walks the tree against the camera frustum and hands leaves to
 * the render block, picking each static object's level of detail by distance; TestRay and
 * CollectInRadius prune by node box the same way. Each node keeps its own object list and box, so
 * Build only works on objects already added.
 */
#include "Game/PLevelBranch.h"

#include "Core/PSettingsManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameObject.h"
#include "Render/IPRenderObject.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::int32_t kActivatePriority = 200;

// Flattens each object's own GatherObjects result into one list; null entries are skipped.
std::vector<CPRefPtr<CPGameObject>> Gather(const std::vector<CPRefPtr<CPGameObject>>& objects)
{
    std::vector<CPRefPtr<CPGameObject>> gathered;
    for (const auto& object : objects)
        if (object)
            object->GatherObjects(gathered);
    return gathered;
}

// Every corner of the box on the inner side of every plane: the whole
// subtree is visible and needs no further test.
bool InsideFrustum(const CPPerspectiveCamera& camera, const Vec3& min, const Vec3& max)
{
    for (const Plane& plane : camera.planes) {
        // The corner lying farthest towards the plane's outer side decides.
        const Vec3 lowest(plane.a >= 0 ? min.x : max.x, plane.b >= 0 ? min.y : max.y, plane.c >= 0 ? min.z : max.z);
        // A plane passes only if even this corner lies strictly on its positive side, so a corner
        // touching a plane counts as not fully inside.
        if (!(PlaneDotCoord(plane, lowest) > 0))
            return false;
    }
    return true;
}

} // namespace

void TunnelBodies::Add(const Platform::PhysicsBody* body)
{
    // Null and already-listed bodies are ignored, so repeated adds keep each body once.
    if (body && !Contains(body))
        m_bodies.push_back(body);
}

bool TunnelBodies::Contains(const Platform::PhysicsBody* body) const
{
    return body && std::find(m_bodies.begin(), m_bodies.end(), body) != m_bodies.end();
}

CPLevelBranch::~CPLevelBranch() = default;

namespace {
std::function<CPLevelBranch*()>& BranchFactory()
{
    static std::function<CPLevelBranch*()> factory;
    return factory;
}
} // namespace

CPRefPtr<CPLevelBranch> CPLevelBranch::Create()
{
    // A factory, when one is set, decides the branch's concrete type for the root and for every
    // child Build creates; otherwise a plain branch is made.
    if (BranchFactory())
        return CPRefPtr<CPLevelBranch>(BranchFactory()());
    return CPRefPtr<CPLevelBranch>(new CPLevelBranch);
}

void CPLevelBranch::SetFactory(std::function<CPLevelBranch*()> factory)
{
    BranchFactory() = std::move(factory);
}

void CPLevelBranch::AddObjects(const std::vector<CPRefPtr<CPGameObject>>& objects, TunnelBodies* tunnels)
{
    // Fill has already appended, boxed and sorted the objects; an empty node returns here before
    // touching physics or the renderer.
    Fill(objects);
    if (m_objects.empty())
        return;
    // Physics works on the gathered objects, while the static block below takes only the top-level
    // trees, so a static child is not registered twice.
    AddObjectsToWorld(Gather(objects), tunnels);
    CPRefPtr<CPRenderBlock> staticBlock;
    if (g_static != 0)
        if (CPRender* render = CPRender::GetInstance())
            staticBlock = render->GetStaticBlock();
    if (staticBlock)
        for (const auto& object : objects)
            if (object && object->IsStatic())
                staticBlock->AddStaticObjectTree(object.Get());
}

void CPLevelBranch::Fill(const std::vector<CPRefPtr<CPGameObject>>& objects)
{
    m_objects.insert(m_objects.end(), objects.begin(), objects.end());
    if (m_objects.empty())
        return;
    // The node box is the union of all objects' render boxes, starting from the first so no empty
    // box needs to be merged in.
    m_box = m_objects.front()->GetRenderBox();
    for (std::size_t i = 1; i < m_objects.size(); ++i)
        m_box.Merge(m_objects[i]->GetRenderBox());
    CollectMaterials(Gather(objects));
    // False here keeps Fill from touching the static block; AddObjects fills it once, for the root
    // only.
    SortObjects(objects, false);
}

void CPLevelBranch::AddObjectsToWorld(const std::vector<CPRefPtr<CPGameObject>>& objects, TunnelBodies* tunnels)
{
    LevelPhysics* physics = GetLevelPhysics();
    for (const auto& object : objects) {
        if (!object || object->GetRenderKind() == RENDER_KIND_GROUP)
            continue;
        if (object->m_collision && object->GetPhysicData() && physics) {
            // Tunnels get their own material and their bodies are recorded, which is how
            // IsTunnelBody can later recognise them.
            if (std::strcmp(object->GetName(), "tunnel") == 0) {
                physics->CreateBody(*object, kTunnelMaterial);
                if (tunnels)
                    tunnels->Add(physics->GetBody(*object));
            } else {
                physics->CreateBody(*object, kLevelObjectMaterial);
            }
        }
        // Every gathered object except groups is activated, including those without collision or
        // physic data.
        object->Activate(kActivatePriority);
    }
    CollectMaterials(objects);
}

void CPLevelBranch::CollectMaterials(const std::vector<CPRefPtr<CPGameObject>>& gathered)
{
    for (const auto& object : gathered) {
        if (!object || !object->IsStatic() || object->GetRenderKind() != RENDER_KIND_MESH)
            continue;
        if (IPRenderObject* drawable = object->GetRenderObject())
            if (CPRefPtr<CPMaterial> material = drawable->GetMaterial())
                m_materials.insert(material.Get());
        // A shadow caster's shadow material counts too, since it also changes the material count
        // Build minimises.
        if (object->CastsShadow() && object->GetShadowMaterial())
            m_materials.insert(object->GetShadowMaterial().Get());
    }
}

void CPLevelBranch::SortObjects(const std::vector<CPRefPtr<CPGameObject>>& objects, bool fillStaticBlock)
{
    CPRefPtr<CPRenderBlock> staticBlock;
    if (fillStaticBlock && g_static != 0)
        if (CPRender* render = CPRender::GetInstance())
            staticBlock = render->GetStaticBlock();
    for (const auto& object : objects) {
        if (!object)
            continue;
        if (object->IsStatic()) {
            if (staticBlock)
                staticBlock->AddStaticObjectTree(object.Get());
            m_static.push_back(object);
        } else {
            m_drawn.push_back(object);
        }
    }
}

void CPLevelBranch::Build(std::int32_t depth)
{
    // Nodes without objects or at the depth limit stay leaves.
    if (m_objects.empty() || depth >= kMaxBranchDepth)
        return;
    Vec3 low = m_objects.front()->GetRenderBox().centre, high = low;
    for (const auto& object : m_objects) {
        low = Vec3Minimize(low, object->GetRenderBox().centre);
        high = Vec3Maximize(high, object->GetRenderBox().centre);
    }
    // The split point is the middle of the centres' extent, not of the boxes: centres at x 0 and
    // 10 give 5, so the object at 10 goes to above.
    const Vec3 c = (low + high) / 2;
    const float Vec3::*axes[3] = {&Vec3::x, &Vec3::y, &Vec3::z};
    for (const auto axis : axes) {
        std::vector<CPRefPtr<CPGameObject>> above, rest;
        for (const auto& object : m_objects)
            (object->GetRenderBox().centre.*axis > c.*axis ? above : rest).push_back(object);
        // An axis where every centre falls on one side gives no split; if all three fail the node
        // stays a leaf.
        if (above.empty() || rest.empty())
            continue;
        CPRefPtr<CPLevelBranch> first = Create(), second = Create();
        first->Fill(above);
        second->Fill(rest);
        const std::size_t cost = first->GetMaterialCount() + second->GetMaterialCount();
        // The first workable axis is taken, and a later one only replaces it when strictly
        // cheaper, so ties favour x, then y.
        if (!m_first || cost < m_first->GetMaterialCount() + m_second->GetMaterialCount()) {
            m_first = first;
            m_second = second;
        }
    }
    if (m_first) {
        m_first->Build(depth + 1);
        m_second->Build(depth + 1);
    }
}

void CPLevelBranch::VisitVisible(const CPPerspectiveCamera& camera, CPRenderBlock& block, const Vec3& eye)
{
    if (!camera.IsBoxVisible(m_box.minimum, m_box.maximum))
        return;
    // A box wholly inside the frustum is drawn without testing its children; a partly visible leaf
    // is drawn whole.
    if (InsideFrustum(camera, m_box.minimum, m_box.maximum))
        DrawSubtree(block, eye);
    else if (m_first) {
        m_first->VisitVisible(camera, block, eye);
        m_second->VisitVisible(camera, block, eye);
    } else {
        DrawLeaf(block, eye);
    }
}

void CPLevelBranch::DrawSubtree(CPRenderBlock& block, const Vec3& eye)
{
    if (m_first) {
        m_first->DrawSubtree(block, eye);
        m_second->DrawSubtree(block, eye);
    } else {
        DrawLeaf(block, eye);
    }
}

void CPLevelBranch::DrawLeaf(CPRenderBlock& block, const Vec3& eye)
{
    // Non-static objects are always drawn, with no distance or detail choice.
    for (const auto& object : m_drawn)
        block.AddObjectTree(object.Get());
    // In float: the setting squared overflows an int above 46340.
    const float far = static_cast<float>(ViewDistance());
    const float farSquared = far * far;
    for (const auto& object : m_static) {
        std::vector<LodEntry>& lods = object->GetLodList();
        // Objects with fewer than two detail entries are drawn as they are, even beyond the view
        // distance.
        if (lods.size() < 2) {
            block.AddObjectTree(object.Get());
            continue;
        }
        const float q = Vec3LengthSq(object->GetPosition() - eye);
        if (q > farSquared)
            continue;
        float bound = farSquared;
        const LodEntry* chosen = nullptr;
        // Walking from the farthest entry down, entry i is taken when q falls in (d_i squared,
        // bound], bound being the next farther entry's square. With distances 0, 50, 200: 100
        // units away picks entry 1, 300 picks entry 2, 30 picks none and the object itself is
        // drawn.
        for (std::size_t i = lods.size() - 1; i >= 1; --i) {
            const float d = static_cast<float>(lods[i].distance);
            if (d * d < q && q <= bound) {
                chosen = &lods[i];
                break;
            }
            bound = d * d;
        }
        // A chosen entry with no object draws nothing at that distance.
        if (!chosen)
            block.AddObjectTree(object.Get());
        else if (chosen->object)
            block.AddObjectTree(chosen->object.Get());
    }
}

bool CPLevelBranch::TestRay(RayQuery& query)
{
    if (m_objects.empty() || !m_box.IntersectSegment(query.start, query.direction, query.distance))
        return false;
    if (m_first) {
        // Both children are evaluated before combining, so a hit in the first never skips the test
        // of the second.
        const bool first = m_first->TestRay(query);
        const bool second = m_second->TestRay(query);
        return first || second;
    }
    bool hit = false;
    for (const auto& object : m_objects)
        if (object->TestRay(query))
            hit = true;
    return hit;
}

void CPLevelBranch::CollectInRadius(const Vec3& centre, float radius, std::vector<CPRefPtr<CPGameObject>>& found)
{
    if (m_objects.empty() || !m_box.IntersectSphere(centre, radius))
        return;
    if (m_first) {
        m_first->CollectInRadius(centre, radius, found);
        m_second->CollectInRadius(centre, radius, found);
        return;
    }
    for (const auto& object : m_objects)
        if (object->GetOverallBox().IntersectSphere(centre, radius))
            found.push_back(object);
}

void CPLevelBranch::DeactivateObjects()
{
    for (const auto& object : m_drawn)
        object->Deactivate();
    // Static ones too: an object with a script holds itself while active,
    // and only its deactivation lets it go with the level.
    for (const auto& object : m_static)
        object->Deactivate();
}
