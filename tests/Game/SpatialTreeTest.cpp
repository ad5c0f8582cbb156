/*
 * Exercises two spatial structures that hold game objects. The first is a quadtree of
 * CPQuadTreeNode that files objects into quadrants and collects the ones a camera can see. The
 * second is a binary CPLevelBranch tree that splits objects by centre, answers ray tests and picks
 * each static object's detail by eye distance. Later tests go through CPLevel for ray, wedge and
 * radius queries that also reach the player and dynamic objects. Small helpers build boxed objects
 * and cameras and read back the sorted names filed into a render block. Tests set the globals
 * g_quadlevels and g_distance, and both fixtures set them back to zero in their destructors.
 */
#include "Game/LevelFixture.h"

#include "Core/PLog.h"
#include "Game/PGameObject.h"
#include "Game/PQuadTreeNode.h"
#include "Game/PVehicleObject.h"
#include "Render/PCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/MathExpect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A unit-ish box object with a mesh (for drawing), a hit box (for rays) and
// no shadow, placed at `position`.
CPRefPtr<CPGameObject> Box(const std::string& name, const Vec3& position, const CPRefPtr<CPMaterial>& material = {},
                           float half = 0.5f)
{
    // Each call makes a fresh object; the same box of half-size `half` is both set as the object's
    // boxes and appended to its box list, so the drawn extent and the ray target agree.
    CPRefPtr<CPGameObject> object(new CPGameObject(name));
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(object.Get()));
    mesh->SetMaterial(material);
    object->SetRenderObject(mesh, RENDER_KIND_MESH);
    object->SetBoxes(CPBBox(Vec3(), Vec3(half, half, half)));
    object->GetBoxList().push_back(CPBBox(Vec3(), Vec3(half, half, half)));
    object->SetCastsShadow(false);
    object->SetPosition(position);
    // Transforms are refreshed after the position is set, so the returned object's world state
    // matches `position`.
    object->UpdateTransforms();
    return object;
}

// The names of the objects filed into the block, sorted.
std::vector<std::string> Filed(const CPRenderBlock& block)
{
    std::vector<std::string> names;
    // Walks every batch of the frame and keeps only entries that are CPRenderObject meshes, naming
    // each by its owner's node name; sorting afterwards makes comparisons independent of the order
    // the tree filed them in.
    for (const auto& batch : block.FrameBlocks())
        for (const auto& object : batch->objects)
            if (auto* mesh = dynamic_cast<CPRenderObject*>(object.Get()))
                names.push_back(mesh->GetOwner()->GetNodeName());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a perspective camera at `eye` facing `target` with z up, near 1 and far 1000; both dirty
// flags are raised so Update at 640 by 480 recomputes view and projection before any frustum use.
CPRefPtr<CPPerspectiveCamera> Camera(const Vec3& eye, const Vec3& target)
{
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera);
    camera->eye = eye;
    camera->target = target;
    camera->up = Vec3(0, 0, 1);
    camera->fieldOfView = 1.0f;
    camera->nearDistance = 1.0f;
    camera->farDistance = 1000.0f;
    camera->viewDirty = camera->projectionDirty = true;
    camera->Update(640, 480);
    return camera;
}

// Settings the trees read, restored afterwards.
class TreeSettings : public ::testing::Test {
protected:
    ~TreeSettings() override
    {
        // Zero both tree globals so a later test starts with no levels and no draw distance, then
        // run CollectGarbage before the next test.
        g_quadlevels = 0;
        g_distance = 0;
        CollectGarbage();
    }
};

} // namespace

using QuadTree = TreeSettings;

TEST_F(QuadTree, ObjectsGoToTheirQuadrantOnALineToTheLowerOneAndOutsideStayAtTheNode)
{
    // One level under a root of half-size 100 gives four children, and a distance of 1000 keeps
    // every object within drawing range of the camera below.
    g_quadlevels = 1;
    g_distance = 1000;
    const std::vector<CPRefPtr<CPGameObject>> objects = {
        Box("a", Vec3(-50, -10, 0)),        Box("b", Vec3(50, 10, 0)), Box("c", Vec3(50, -10, 0)),
        Box("d", Vec3(-50, 10, 0)),         Box("e", Vec3(30, 0, 0)), // on y = 0: the lower y
        Box("f", Vec3(0, 10, 0), {}, 0.4f),                           // on x = 0: the lower x
        Box("g", Vec3(500, 0, 0)),                                    // outside the root
    };
    CPQuadTreeNode root;
    root.SetBox(Vec3(0, 0, 0), Vec3(100, 100, 100));
    root.Build(objects, 0);

    // Child order read off the lists: 0 holds x<0,y<0, 1 holds x>0,y>0, 2 holds x>0,y<0 and 3
    // holds x<0,y>0; e at y = 0 joins c in child 2 and f at x = 0 joins d in child 3.
    const std::vector<std::vector<std::string>> expected = {{"a"}, {"b"}, {"c", "e"}, {"d", "f"}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(root.GetChild(i), nullptr);
        std::vector<std::string> names;
        for (const auto& object : root.GetChild(i)->GetObjects())
            names.push_back(object->GetName());
        EXPECT_EQ(names, expected[static_cast<std::size_t>(i)]) << "child " << i;
    }
    ASSERT_EQ(root.GetObjects().size(), 1u);
    EXPECT_STREQ(root.GetObjects()[0]->GetName(), "g");
    // A leaf's box is the union of its objects' boxes.
    ExpectNear(Vec3(40, -5, 0), root.GetChild(2)->GetBox()->centre);
    // c spans x 49.5..50.5 and y -10.5..-9.5, e spans x 29.5..30.5 and y -0.5..0.5; the union runs
    // x 29.5..50.5 and y -10.5..0.5, giving centre (40, -5, 0) and half-extents (10.5, 5.5, 0.5).
    ExpectNear(Vec3(10.5f, 5.5f, 0.5f), root.GetChild(2)->GetBox()->halfExtents);

    // Looking along +x from the origin: the two western leaves are behind the
    // near plane; the node's own object is drawn from the node.
    CPRefPtr<CPPerspectiveCamera> camera = Camera(Vec3(0, 0, 0), Vec3(100, 0, 0));
    CPRenderBlock block;
    root.CollectVisible(*camera, block);
    // f's half-size of 0.4 ends child 3's box at x = 0.4, short of the near plane at x = 1, so d
    // and f drop out along with a; g is filed although it sits at the root, because a node draws
    // its own objects.
    EXPECT_EQ(Filed(block), (std::vector<std::string>{"b", "c", "e", "g"}));
}

// A slot takes the node given and deletes the one it held; the other slots
// keep theirs.
TEST(QuadTreeNode, SetChildReplacesAndDeletesTheSlotsNode)
{
    // Counts its own destruction through a referenced int, so the test sees exactly when SetChild
    // deletes a node it held.
    struct CountedNode : CPQuadTreeNode {
        explicit CountedNode(int& deleted) : m_deleted(deleted) {}
        ~CountedNode() override { ++m_deleted; }
        int& m_deleted;
    };
    for (int slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        // deleted is declared before root, so the counter outlives root and any nodes it still
        // holds when the iteration ends.
        int deleted = 0;
        CPQuadTreeNode root;
        CPQuadTreeNode* neighbours[4] = {};
        for (int i = 0; i < 4; ++i)
            root.SetChild(i, neighbours[i] = new CountedNode(deleted));
        EXPECT_EQ(deleted, 0);
        auto* replacement = new CountedNode(deleted);
        root.SetChild(slot, replacement);
        EXPECT_EQ(deleted, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(root.GetChild(i), i == slot ? replacement : neighbours[i]);
        // Clearing the slot with nullptr deletes the replacement as well, which is the second
        // deletion counted.
        root.SetChild(slot, nullptr);
        EXPECT_EQ(deleted, 2);
        EXPECT_EQ(root.GetChild(slot), nullptr);
    }
}

TEST_F(QuadTree, AnEmptyQuadrantKeepsItsFullBox)
{
    g_quadlevels = 1;
    CPQuadTreeNode root;
    root.SetBox(Vec3(0, 0, 0), Vec3(100, 100, 100));
    // The single object in the (+x, +y) quadrant leaves child 0 empty; its box stays the plain
    // quadrant, halved in x and y but keeping the root's full z half-extent of 100.
    root.Build({Box("b", Vec3(50, 50, 0))}, 0);
    ExpectNear(Vec3(-50, -50, 0), root.GetChild(0)->GetBox()->centre);
    ExpectNear(Vec3(50, 50, 100), root.GetChild(0)->GetBox()->halfExtents);
    EXPECT_TRUE(root.GetChild(0)->GetObjects().empty());
}

TEST_F(QuadTree, ALeafIsDrawnOnlyNearerThanTheDistance)
{
    // With no levels the root is the leaf and no frustum is asked: the
    // camera looks away, and only the distance to the box centre counts.
    g_quadlevels = 0;
    CPQuadTreeNode root;
    root.SetBox(Vec3(0, 0, 0), Vec3(100, 100, 100));
    // The box centre (60, 80, 0) is exactly 100 from the eye at the origin, since 60² + 80² =
    // 10000; a distance of 100 does not draw it while 101 does, so the comparison is strict.
    root.Build({Box("far", Vec3(60, 80, 0))}, 0);
    CPRefPtr<CPPerspectiveCamera> camera = Camera(Vec3(0, 0, 0), Vec3(-100, 0, 0));
    const struct {
        std::int32_t distance;
        std::size_t filed;
    } cases[] = {{100, 0}, {101, 1}, {100000, 1}}; // exactly 100 away; 100000 squared overflows an int
    for (const auto& c : cases) {
        g_distance = c.distance;
        CPRenderBlock block;
        root.CollectVisible(*camera, block);
        EXPECT_EQ(Filed(block).size(), c.filed) << "distance " << c.distance;
    }
}

TEST_F(QuadTree, LevelsAreCappedAndReportedOnce)
{
    LogCapture log;
    g_quadlevels = 12;
    // BuildLevels caps the requested 12 at kMaxQuadLevels on every call, not only the first.
    EXPECT_EQ(CPQuadTreeNode::BuildLevels(), kMaxQuadLevels);
    EXPECT_EQ(CPQuadTreeNode::BuildLevels(), kMaxQuadLevels);
    const std::string text = log.Text();
    const std::size_t first = text.find("quadlevels 12");
    EXPECT_NE(first, std::string::npos) << text;
    // Searching again from just past the first match shows the cap is logged once, not once per
    // call.
    EXPECT_EQ(text.find("quadlevels", first + 1), std::string::npos) << text;
}

class Branches : public LevelTest {
protected:
    // Zero the two tree globals so branch tests carry no settings into later tests.
    ~Branches() override
    {
        g_distance = 0;
        g_quadlevels = 0;
    }

    // Writes a 2 by 2 TGA under Data/Textures and asks the fixture's library for a material with
    // that texture, so objects can carry distinct materials for the split choice.
    CPRefPtr<CPMaterial> Material(const std::string& texture)
    {
        Write("Data/Textures/" + texture, MakeTga(2, 2, 0xFF808080u));
        return m_library->GetMaterial(20, "simple.fx", {texture});
    }
};

TEST_F(Branches, TheSplitWithFewerMaterialsWinsAndTiesKeepTheEarlierAxis)
{
    const CPRefPtr<CPMaterial> m1 = Material("one.tga"), m2 = Material("two.tga");
    const struct {
        const char* what;
        CPRefPtr<CPMaterial> materials[4]; // at (-1,-1), (1,-1), (-1,1), (1,1)
        Vec3 firstChildCentre;             // the half above the centre
    } cases[] = {
        {"x separates the materials", {m1, m2, m1, m2}, Vec3(1, 0, 0)},
        {"y separates the materials", {m1, m1, m2, m2}, Vec3(0, 1, 0)},
        {"a tie keeps x", {m1, m1, m1, m1}, Vec3(1, 0, 0)},
    };
    // Corners match the materials' order; an x split gives a first child of (1,-1) and (1,1) with
    // centre (1, 0, 0), and a y split gives (-1,1) and (1,1) with centre (0, 1, 0).
    const Vec3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}, {1, 1, 0}};
    for (const auto& c : cases) {
        std::vector<CPRefPtr<CPGameObject>> objects;
        for (int i = 0; i < 4; ++i)
            objects.push_back(Box("o" + std::to_string(i), corners[i], c.materials[i]));
        CPRefPtr<CPLevelBranch> root(new CPLevelBranch);
        root->AddObjects(objects);
        root->Build(0);
        ASSERT_FALSE(root->IsLeaf()) << c.what;
        ExpectNear(c.firstChildCentre, root->GetFirst()->GetBox().centre);
        EXPECT_EQ(root->GetFirst()->GetObjects().size(), 2u) << c.what;
    }
}

TEST_F(Branches, ObjectsWithOneCentreStayInOneLeaf)
{
    CPRefPtr<CPLevelBranch> root(new CPLevelBranch);
    // Two objects sharing the centre (3, 3, 3) cannot be parted by any split, so Build leaves the
    // root a leaf holding both.
    root->AddObjects({Box("a", Vec3(3, 3, 3)), Box("b", Vec3(3, 3, 3))});
    root->Build(0);
    EXPECT_TRUE(root->IsLeaf());
    EXPECT_EQ(root->GetObjects().size(), 2u);
}

TEST_F(Branches, TheNearestHitWinsAcrossBothChildren)
{
    CPRefPtr<CPLevelBranch> root(new CPLevelBranch);
    root->AddObjects({Box("near", Vec3(5, 0, 0)), Box("far", Vec3(20, 0, 0))});
    root->Build(0);
    ASSERT_FALSE(root->IsLeaf());
    const struct {
        Vec3 start, direction;
        const char* hit;
        float distance;
    } cases[] = {
        {Vec3(-10, 0, 0), Vec3(1, 0, 0), "near", 14.5f},
        {Vec3(40, 0, 0), Vec3(-1, 0, 0), "far", 19.5f},
        {Vec3(-10, 5, 0), Vec3(1, 0, 0), nullptr, 100.0f},
    };
    // near, at x = 5 with half-size 0.5, is met at x = 4.5, 14.5 from -10; going back from x = 40,
    // far is met at 20.5, 19.5 away; at y = 5 the ray clears both boxes (y -0.5..0.5) and the
    // distance stays 100.
    for (const auto& c : cases) {
        RayQuery query;
        query.start = c.start;
        query.direction = c.direction;
        query.distance = 100;
        EXPECT_EQ(root->TestRay(query), c.hit != nullptr);
        if (c.hit) {
            ASSERT_NE(query.hitObject, nullptr);
            EXPECT_STREQ(query.hitObject->GetName(), c.hit);
        }
        EXPECT_NEAR(query.distance, c.distance, 1e-4f);
    }
}

TEST_F(Branches, StaticObjectsChooseTheirDetailByDistance)
{
    // g_distance 200 squares to 40000, the farthest squared eye distance at which any detail of s
    // is drawn.
    g_distance = 200;
    CPRefPtr<CPGameObject> s = Box("s", Vec3(0, 0, 0));
    CPRefPtr<CPGameObject> mid = Box("mid", Vec3(0, 0, 0)), low = Box("low", Vec3(0, 0, 0));
    // Entry 0 stands for the object itself and is never read.
    s->GetLodList() = {{{}, 0}, {mid, 50}, {low, 100}};
    CPRefPtr<CPGameObject> single = Box("single", Vec3(0, 0, 0));
    single->GetLodList() = {{{}, 0}};
    CPRefPtr<CPGameObject> hole = Box("hole", Vec3(0, 0, 0));
    hole->GetLodList() = {{{}, 0}, {{}, 50}};

    // Read off the cases: up to 2500 (50²) s draws itself, past that mid takes over and holds at
    // 10000 (100²), then low draws up to 40000, and beyond it nothing is filed; a list with only
    // entry 0 draws even at 1e8, and an entry with an empty object draws nothing.
    const struct {
        CPRefPtr<CPGameObject> object;
        float squared; // the squared distance of the eye
        const char* drawn;
    } cases[] = {
        {s, 40000, "low"}, {s, 40001, nullptr}, {s, 2500, "s"},           {s, 2501, "mid"},
        {s, 10000, "mid"}, {s, 0, "s"},         {single, 1e8f, "single"}, {hole, 2501, nullptr},
    };
    for (const auto& c : cases) {
        CPRefPtr<CPLevelBranch> leaf(new CPLevelBranch);
        leaf->AddObjects({c.object});
        CPRenderBlock block;
        // The object sits at the origin, so an eye on the x axis at the square root of `squared`
        // is exactly that squared distance away.
        leaf->DrawLeaf(block, Vec3(std::sqrt(c.squared), 0, 0));
        const std::vector<std::string> expected =
            c.drawn ? std::vector<std::string>{c.drawn} : std::vector<std::string>{};
        EXPECT_EQ(Filed(block), expected) << c.object->GetName() << " at " << c.squared;
    }
}

TEST_F(Branches, LevelQueriesReachDynamicObjectsOnlyNearThePlayer)
{
    // The level's only object line is named player and supplies m_playerVehicle, which is then
    // placed at the origin.
    CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n");
    ASSERT_TRUE(level->m_playerVehicle);
    level->m_playerVehicle->SetPosition(Vec3(0, 0, 0));
    level->m_playerVehicle->UpdateTransforms();
    CPRefPtr<CPGameObject> crate = Box("crate", Vec3(100, 0, 0));
    // The crate is pushed straight into the active dynamic list rather than built into any tree.
    level->m_activeDynamic.push_back(crate);

    // A segment along y at x = 100, passing the player at 29 and at 31 units
    // when shifted; the crate stands on both.
    const struct {
        float playerX;
        bool hit;
    } cases[] = {{71, true}, {69, false}};
    for (const auto& c : cases) {
        level->m_playerVehicle->SetPosition(Vec3(c.playerX, 0, 0));
        RayQuery query;
        query.start = Vec3(100, -10, 0);
        query.direction = Vec3(0, 1, 0);
        query.distance = 20;
        EXPECT_EQ(level->HitTestRay(query), c.hit) << "player at x " << c.playerX;
        // A hit ends on the crate's near face at y = -0.5; a miss leaves the end point at the
        // start plus the full 20 units, (100, 10, 0).
        ExpectNear(Vec3(100, c.hit ? -0.5f : 10.0f, 0), query.endPoint);
    }

    // The interface test also strikes the player.
    level->m_playerVehicle->SetPosition(Vec3(0, 0, 0));
    level->m_playerVehicle->UpdateTransforms();
    RayQuery query;
    // At height 0.3 the ray from x = -10 runs through the player's box at the origin, which
    // HitTestRay passes over and HitTestInterfaceRay reports.
    query.start = Vec3(-10, 0, 0.3f);
    query.direction = Vec3(1, 0, 0);
    query.distance = 50;
    EXPECT_FALSE(level->HitTestRay(query));
    query.distance = 50;
    EXPECT_TRUE(level->HitTestInterfaceRay(query));
    EXPECT_EQ(query.hitObject, level->m_playerVehicle.Get());
}

TEST_F(Branches, WedgeAndRadiusSearchesKeepTheirSigns)
{
    CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n");
    for (const auto& [name, x] : {std::pair<const char*, float>{"west", -5}, {"middle", 0}, {"east", 5}})
        level->m_targets.push_back(Box(name, Vec3(x, 0, 0)));
    // x > -2 and x < 2, both strict: an object on a line is outside.
    std::vector<CPRefPtr<CPGameObject>> found;
    level->CollectInWedge(Vec3(1, 0, 2), Vec3(1, 0, -2), found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0]->GetName(), "middle");
    found.clear();
    level->CollectInWedge(Vec3(1, 0, 0), Vec3(1, 0, -10), found); // 0 < x < 10
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0]->GetName(), "east");

    found.clear();
    // A radius of 1 around (5, 0, 0) reaches only east; middle is 5 away.
    level->CollectInRadius(Vec3(5, 0, 0), 1.0f, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0]->GetName(), "east");
}

TEST_F(Branches, QueriesWithoutAPlayerDoNothingToIt)
{
    // Loading a missing level fails and leaves no player vehicle; the crate at x = 5 lies on the
    // ray yet is not hit, so the end point is the full length, (10, 0, 0).
    auto* level = new CPLevel;
    EXPECT_FALSE(level->Load("absent"));
    level->m_activeDynamic.push_back(Box("crate", Vec3(5, 0, 0)));
    RayQuery query;
    query.direction = Vec3(1, 0, 0);
    query.distance = 10;
    EXPECT_FALSE(level->HitTestInterfaceRay(query));
    ExpectNear(Vec3(10, 0, 0), query.endPoint);
    std::vector<CPRefPtr<CPGameObject>> found;
    level->CollectInRadius(Vec3(5, 0, 0), 2, found);
    EXPECT_TRUE(found.empty());
    EXPECT_FALSE(level->TestVehicles(query));
}

TEST_F(Branches, ADegenerateLayoutStopsSplittingAtDepth32)
{
    // Centres at 2^i: every split peels off only the farthest object, so
    // the chain would be as deep as there are objects.
    std::vector<CPRefPtr<CPGameObject>> objects;
    for (int i = 0; i < 40; ++i)
        objects.push_back(Box("o" + std::to_string(i), Vec3(std::ldexp(1.0f, i), 0, 0), {}, 0.1f));
    CPRefPtr<CPLevelBranch> root(new CPLevelBranch);
    root->AddObjects(objects);
    root->Build(0);
    int depth = 0;
    const CPLevelBranch* node = root.Get();
    // Walking down second children counts the chain; each first child holds one object, so the
    // cap, not the object count, ends the splitting and leaves the rest in the last leaf.
    while (!node->IsLeaf()) {
        EXPECT_EQ(node->GetFirst()->GetObjects().size(), 1u);
        node = node->GetSecond().Get();
        ++depth;
    }
    EXPECT_EQ(depth, kMaxBranchDepth);
    EXPECT_EQ(node->GetObjects().size(), 40u - kMaxBranchDepth);
}

TEST_F(Branches, TheFrustumWalkFilesOnlyLeavesInView)
{
    // A draw distance of 1000 keeps every object in range, so only the frustum decides: behind
    // lies at x = -10 behind the eye, and aside at y = 100 is far outside the view at x = 10.
    g_distance = 1000;
    CPRefPtr<CPLevelBranch> root(new CPLevelBranch);
    root->AddObjects({Box("ahead", Vec3(10, 0, 0)), Box("further", Vec3(20, 1, 0)), Box("behind", Vec3(-10, 0, 0)),
                      Box("aside", Vec3(10, 100, 0)), Box("edge", Vec3(30, 20, 0), {}, 1.0f)});
    root->Build(0);
    // The view's half-width at x = 30 is about 22: the box from y 19 to 21 is
    // inside, so the walk files it whole.
    CPRefPtr<CPPerspectiveCamera> camera = Camera(Vec3(0, 0, 0), Vec3(100, 0, 0));
    CPRenderBlock block;
    root->VisitVisible(*camera, block, camera->eye);
    EXPECT_EQ(Filed(block), (std::vector<std::string>{"ahead", "edge", "further"}));
}

TEST_F(Branches, WithTheQuadtreeTheLevelsRayTestSkipsStaticGeometry)
{
    // With no quad levels the ray hits the rock at x = 10 and it yields one collision box; with
    // one level the level builds a quadtree, and neither the ray test nor the collision boxes
    // reach the static rock.
    for (std::int32_t levels : {0, 1}) {
        g_quadlevels = levels;
        CPLevel* level = LoadLevel("object rock 10 0 0 0 0 0 1\n");
        EXPECT_EQ(level->GetQuadTree() != nullptr, levels != 0);
        RayQuery query;
        query.start = Vec3(0, 0, 0);
        query.direction = Vec3(1, 0, 0);
        query.distance = 50;
        EXPECT_EQ(level->HitTestRay(query), levels == 0) << "quadlevels " << levels;
        std::vector<CPBBox> boxes;
        level->CollectCollisionBoxes(boxes);
        EXPECT_EQ(boxes.size(), levels == 0 ? 1u : 0u);
    }
}
