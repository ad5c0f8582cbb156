/*
 * Builds a quadtree over the level's objects in x and y and walks it to file visible objects into
 * a render block. Build subdivides from a box set beforehand, hands each object to the quadrant
 * holding its position, keeps objects that lie outside every quadrant at the node, and then refits
 * each box around what lies below it. CollectVisible descends only into children the camera can
 * see.
 */
#include "Game/PQuadTreeNode.h"

#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameObject.h"
#include "Render/PCamera.h"
#include "Render/PRenderBlock.h"

#include <cmath>

namespace {

// Limits the cap message of BuildLevels to one log line per run.
bool g_levelsCapReported = false;

// Child centres relative to the node's, in quarter extents.
const float kChildSigns[4][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};

} // namespace

CPQuadTreeNode::CPQuadTreeNode() = default;
CPQuadTreeNode::~CPQuadTreeNode() = default;

// A negative setting gives 0, which makes the root a leaf; a setting of 10 gives 8 and logs once.
std::int32_t CPQuadTreeNode::BuildLevels()
{
    if (g_quadlevels > kMaxQuadLevels) {
        if (!g_levelsCapReported) {
            g_levelsCapReported = true;
            CPLog::GetInstance()->Write(0, "quadlevels %d is more than %d: the level tree is built %d deep\n",
                                        g_quadlevels, kMaxQuadLevels, kMaxQuadLevels);
        }
        return kMaxQuadLevels;
    }
    return g_quadlevels < 0 ? 0 : g_quadlevels;
}

void CPQuadTreeNode::SetBox(const Vec3& centre, const Vec3& halfExtents)
{
    if (!m_box)
        m_box = std::make_unique<CPAABB>();
    m_box->minimum = centre - halfExtents;
    m_box->maximum = centre + halfExtents;
    m_box->centre = centre;
    m_box->halfExtents = halfExtents;
}

void CPQuadTreeNode::SetChild(int index, CPQuadTreeNode* node)
{
    m_children[index].reset(node);
}

void CPQuadTreeNode::AddObject(const CPRefPtr<CPGameObject>& object)
{
    m_objects.push_back(object);
}

// Needs m_box to be set. A point that no child box contains but that lies inside the node falls
// back to the quadrant test, where an x or y equal to the centre counts as west or south: with
// centre (0,0), the point (0,5) gives 3.
int CPQuadTreeNode::ChildFor(const Vec3& p) const
{
    for (int i = 0; i < 4; ++i)
        if (m_children[i] && m_children[i]->m_box && m_children[i]->m_box->ContainsPoint(p))
            return i;
    const CPAABB& box = *m_box;
    if (std::fabs(p.x - box.centre.x) > box.halfExtents.x || std::fabs(p.y - box.centre.y) > box.halfExtents.y ||
        std::fabs(p.z - box.centre.z) > box.halfExtents.z)
        return -1;
    const bool east = p.x > box.centre.x, north = p.y > box.centre.y;
    if (!east && !north)
        return 0;
    if (east && north)
        return 1;
    return east ? 2 : 3;
}

void CPQuadTreeNode::Build(const std::vector<CPRefPtr<CPGameObject>>& objects, std::int32_t depth)
{
    // A leaf that gets no objects keeps the box its parent gave it, so that quadrant still widens
    // the parent's box.
    if (depth >= BuildLevels() || !m_box) {
        if (objects.empty())
            return;
        CPAABB bounds = objects.front()->GetRenderBox();
        for (const auto& object : objects) {
            AddObject(object);
            bounds.Union(object->GetRenderBox());
        }
        SetBox(bounds.centre, bounds.halfExtents);
        return;
    }
    // Quadrants halve x and y and keep z: centre (0,0,0) with half extents (8,8,4) gives child 0
    // the centre (-4,-4,0) and half extents (4,4,4).
    const Vec3 c = m_box->centre, h = m_box->halfExtents;
    const float qx = h.x / 2, qy = h.y / 2;
    CPQuadTreeNode* made[4];
    for (int i = 0; i < 4; ++i) {
        made[i] = new CPQuadTreeNode;
        made[i]->SetBox(Vec3(c.x + kChildSigns[i][0] * qx, c.y + kChildSigns[i][1] * qy, c.z), Vec3(qx, qy, h.z));
        // Stored at once so the distribution can test the child boxes.
        m_children[i].reset(made[i]);
    }
    std::vector<CPRefPtr<CPGameObject>> lists[4];
    for (const auto& object : objects) {
        // The position alone decides, so an object whose render box crosses a dividing line goes
        // wholly into one child's list.
        const int child = ChildFor(object->GetPosition());
        if (child < 0)
            AddObject(object);
        else
            lists[child].push_back(object);
    }
    // Seeded with child 0's quadrant before any child is built, so the refitted box always covers
    // that quadrant.
    CPAABB bounds = *made[0]->m_box;
    for (int i = 0; i < 4; ++i) {
        made[i]->Build(lists[i], depth + 1);
        bounds.Union(*made[i]->m_box);
    }
    for (const auto& object : m_objects)
        bounds.Union(object->GetRenderBox());
    SetBox(bounds.centre, bounds.halfExtents);
}

void CPQuadTreeNode::CollectVisible(const CPPerspectiveCamera& camera, CPRenderBlock& block) const
{
    // A node with any child counts as inner even when none of its children is visible; its kept
    // objects skip both the frustum test and the distance test.
    bool inner = false;
    for (const auto& child : m_children) {
        if (!child)
            continue;
        inner = true;
        if (child->m_box && camera.IsBoxVisible(child->m_box->minimum, child->m_box->maximum))
            child->CollectVisible(camera, block);
    }
    if (inner) {
        // Objects that fit no child are drawn from the node that kept them.
        for (const auto& object : m_objects)
            block.AddObjectTree(object.Get());
        return;
    }
    if (m_objects.empty() || !m_box)
        return;
    // In float: the setting squared overflows an int above 46340.
    const float far = static_cast<float>(ViewDistance());
    // Measured from the eye to the box centre, and strictly: with a distance of 300, a centre
    // 299.9 away passes and one 300 away does not; a NaN fails as well.
    if (!(Vec3LengthSq(camera.eye - m_box->centre) < far * far))
        return;
    for (const auto& object : m_objects)
        block.AddObjectTree(object.Get());
}
