/*
 * Tests how a render object splits a vehicle body's vertices into part boxes. BuildPartBoxes
 * gathers vertices from the owner's mesh and from some child meshes. It groups close vertices into
 * clusters, groups clusters into boxes, and stores the result for GetPartBoxes. Body wires a fake
 * node to its mesh and attaches named children. Its destructor drops every mesh reference before
 * collecting garbage. The cases fix the exact cut-off distances, the minimum box, which children
 * count, and how cluster entries address vertices.
 */
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "support/FakeRenderNode.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

CPRefPtr<CPRenderObject> Mesh(RenderNode* owner, const std::vector<Vec3>& points)
{
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(owner));
    for (const Vec3& p : points) {
        Platform::SceneVertex vertex;
        vertex.position = p;
        // Only the position is set, and the other vertex fields keep their defaults.
        mesh->GetVertices().push_back(vertex);
    }
    return mesh;
}

// A vehicle body: the owner with its own vertices and named children, each
// of a render kind and with vertices of its own.
struct Body {
    struct Child {
        std::string name;
        std::int32_t kind;
        std::vector<Vec3> points;
    };

    Body(const std::vector<Vec3>& points, const std::vector<Child>& children) : owner(RENDER_KIND_MESH)
    {
        mesh = Mesh(&owner, points);
        // Each node holds its mesh through renderObject, which is how the children's vertices are
        // expected to be reached.
        owner.renderObject = mesh;
        for (const Child& c : children) {
            auto node = std::make_unique<FakeRenderNode>(c.kind);
            node->name = c.name;
            node->renderObject = Mesh(node.get(), c.points);
            owner.Attach(*node);
            // The vector owns each child node, and the owner is given only a reference.
            nodes.push_back(std::move(node));
        }
    }
    ~Body()
    {
        // Every renderObject and the local mesh reference are cleared before CollectGarbage, so no
        // leftover reference keeps a mesh alive through the collection.
        owner.renderObject.Reset();
        for (auto& node : nodes)
            node->renderObject.Reset();
        mesh.Reset();
        CollectGarbage();
    }

    FakeRenderNode owner;
    CPRefPtr<CPRenderObject> mesh;
    std::vector<std::unique_ptr<FakeRenderNode>> nodes;
};

} // namespace

TEST(PartBoxes, VerticesClusterAndGroupAtStrictDistances)
{
    const float far = 10.0f; // beyond every grouping distance
    struct Case {
        const char* what;
        std::vector<Vec3> points;
        std::vector<std::size_t> clustersPerBox;
        std::vector<Vec3> centres;
        std::vector<Vec3> halves;
    } cases[] = {
        {"0.099 apart: one cluster", {{0, 0, 0}, {0.099f, 0, 0}}, {1}, {{0, 0, 0}}, {{0.3f, 0.3f, 0.3f}}},
        {"0.1 apart: two clusters of one group, a cube on the minimum",
         {{0, 0, 0}, {0.1f, 0, 0}},
         {2},
         {{0, 0, 0}},
         {{0.3f, 0.3f, 0.3f}}},
        {"a diagonal of 0.39 still gets the cube at its minimum corner",
         {{0.1f, 0, 0}, {0.34f, 0.09f, 0}, {-0.03f, -0.05f, 0}},
         {3},
         {{-0.03f, -0.05f, 0}},
         {{0.3f, 0.3f, 0.3f}}},
        {"a span of 0.5 gets its own extent",
         {{0, 0, 0}, {0.25f, 0, 0}, {-0.25f, 0, 0}},
         {3},
         {{0, 0, 0}},
         {{0.25f, 0, 0}}},
        {"far groups get boxes of their own, in order",
         {{far, 0, 0}, {0, 0, 0}},
         {1, 1},
         {{far, 0, 0}, {0, 0, 0}},
         {{0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}}},
        {"a group joins at 0.29 from the lead, not at 0.3",
         {{0, 0, 0}, {0.29f, 0, 0}, {0, 0.3f, 0}},
         {2, 1},
         {{0, 0, 0}, {0, 0.3f, 0}},
         {{0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}}},
    };
    // Points 0.099 apart share a cluster, and 0.1 apart do not. A group joins a box at 0.29 from
    // its lead, but not at 0.3. A small group gets halves of 0.3 centred on its minimum corner,
    // for example (-0.03, -0.05, 0) in the third case. A 0.5 span keeps its own half extent of
    // 0.25.
    for (const Case& c : cases) {
        Body body(c.points, {});
        body.mesh->BuildPartBoxes();
        std::vector<PartBox>& boxes = body.mesh->GetPartBoxes();
        ASSERT_EQ(boxes.size(), c.clustersPerBox.size()) << c.what;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].clusters.size(), c.clustersPerBox[i]) << c.what;
            ExpectNear(c.centres[i], boxes[i].box.centre);
            ExpectNear(c.halves[i], boxes[i].box.halfExtents);
            // Every new box starts with a state of zero.
            EXPECT_EQ(boxes[i].state, 0.0f);
        }
    }
}

TEST(PartBoxes, OnlyBodyMeshesAmongTheChildrenContribute)
{
    const Vec3 apart(5, 0, 0);
    // "wheel", "rezina" and "halo_blend" are left out by name, and the sprite "door" by kind. That
    // leaves the body, "Wheel" and the mesh "door", which become parts 0, 1 and 2.
    Body body({{0, 0, 0}}, {
                               {"wheel", RENDER_KIND_MESH, {apart}},
                               {"rezina", RENDER_KIND_MESH, {apart * 2}},
                               {"halo_blend", RENDER_KIND_MESH, {apart * 3}},
                               {"door", RENDER_KIND_SPRITE, {apart * 4}},
                               {"Wheel", RENDER_KIND_MESH, {apart * 5}}, // names compare exactly
                               {"door", RENDER_KIND_MESH, {apart * 6, apart * 6}},
                           });
    body.mesh->BuildPartBoxes();
    std::vector<PartBox>& boxes = body.mesh->GetPartBoxes();
    ASSERT_EQ(boxes.size(), 3u);
    ExpectNear(Vec3(0, 0, 0), boxes[0].box.centre);
    ExpectNear(apart * 5, boxes[1].box.centre);
    ExpectNear(apart * 6, boxes[2].box.centre);
    // Clusters name their vertices by part (the body is 0, then body meshes
    // in child order) and index, so a resized vector cannot leave them dangling.
    ASSERT_EQ(boxes[2].clusters.size(), 1u);
    ASSERT_EQ(boxes[2].clusters[0].size(), 2u);
    // Part 2 is the mesh "door". Its two points share a position, so they fall into one cluster,
    // and index 1 is its second vertex.
    EXPECT_EQ(boxes[2].clusters[0][1].part, 2);
    EXPECT_EQ(boxes[2].clusters[0][1].vertex, 1);
}

TEST(PartBoxes, AnEmptyBodySetsTheFlagAndAddsNothing)
{
    Body body({}, {});
    body.mesh->BuildPartBoxes();
    // HasPartBoxes reports that the build ran even though no vertex produced a box.
    EXPECT_TRUE(body.mesh->HasPartBoxes());
    EXPECT_TRUE(body.mesh->GetPartBoxes().empty());
}
