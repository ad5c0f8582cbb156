/*
 * Tests scene objects: child lookup, script ownership, activation that starts scripts and part
 * animations in the kernel, damage forwarding, transform composition, bounding boxes, deep copies
 * with their render objects, ray tests, description loading, and the rule that a drawable or
 * animation forgets an object once it is freed. The fixture owns a kernel and a script manager.
 * Objects queue commands on their scripts, and Drain reads them back as "name:param;" text.
 * Animations read the global frame delta, so tests set it before an update and put it back to 0
 * afterwards.
 */
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/ScriptBindings.h"
#include "Game/PGameObject.h"
#include "Physics/PPhysicData.h"
#include "Render/PLight.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "support/MathExpect.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Wraps a new object in a counted reference, so objects are released when the test's references
// and their parents let go.
CPRefPtr<CPGameObject> Make(const std::string& name)
{
    return CPRefPtr<CPGameObject>(new CPGameObject(name));
}

// Attaches the new child under the parent and returns it, so a tree can be built one line per
// node.
CPRefPtr<CPGameObject> Attach(const CPRefPtr<CPGameObject>& parent, const std::string& name)
{
    CPRefPtr<CPGameObject> child = Make(name);
    parent->AttachChild(child);
    return child;
}

// Every command the script holds, oldest first, as "name:params".
std::vector<std::string> Drain(CPLuaScript* script)
{
    std::vector<std::string> commands;
    // Each call moves to the next command and returns false once none is left, so draining empties
    // the queue and the next Drain sees only newer commands.
    while (script->SetNextCommand()) {
        const ScriptCommand* command = script->GetCurrentCommand();
        std::string text = command->name + ":";
        for (const std::string& param : command->params)
            text += param + ";";
        commands.push_back(text);
    }
    return commands;
}

class GameObject : public ::testing::Test {
protected:
    ~GameObject() override
    {
        // Tasks are killed before the manager and kernel are freed, and garbage is collected last,
        // so what the test released is freed before the next test.
        m_kernel->KillAllTasks();
        m_scripts.reset();
        m_kernel.reset();
        CollectGarbage();
    }

    CPRefPtr<CPLuaScript> Script(const std::string& name)
    {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        // The script has empty source; only its name matters for these tests.
        script->LoadSource(name, "", 0);
        m_scripts->RegisterScript(script, {});
        return script;
    }

    LogCapture m_log;
    // The kernel is declared first, so it is built before the script manager and outlives it
    // unless the destructor frees it earlier, which it does in reverse order.
    std::unique_ptr<CPKernel> m_kernel = std::make_unique<CPKernel>();
    std::unique_ptr<CPScriptManager> m_scripts = std::make_unique<CPScriptManager>();
};

TEST_F(GameObject, FindChildLooksAtEachLevelBeforeDescending)
{
    // root
    //   a          (first "twin")
    //     shared   (grandchild sharing a child's name)
    //     deep
    //   twin
    //   shared
    //   twin       (attached last)
    CPRefPtr<CPGameObject> root = Make("root");
    CPRefPtr<CPGameObject> a = Attach(root, "a");
    CPRefPtr<CPGameObject> grandShared = Attach(a, "shared");
    CPRefPtr<CPGameObject> deep = Attach(a, "deep");
    CPRefPtr<CPGameObject> firstTwin = Attach(root, "twin");
    CPRefPtr<CPGameObject> shared = Attach(root, "shared");
    CPRefPtr<CPGameObject> lastTwin = Attach(root, "twin");

    struct Case {
        const char* name;
        CPGameObject* expected;
    } cases[] = {
        {"shared", shared.Get()},                    // the child wins over the earlier grandchild
        {"twin", lastTwin.Get()},                    // a later child of one name replaces the earlier in the index
        {"deep", deep.Get()},                        // found by descending
        {"Deep", nullptr},                           // names are compared exactly
        {"missing", nullptr},     {"root", nullptr}, // an object is not its own child
    };
    for (const Case& c : cases)
        EXPECT_EQ(root->FindChild(c.name).Get(), c.expected) << c.name;
    // Both twins stay children even though lookup finds only the later one.
    EXPECT_EQ(root->GetChildren().size(), 4u) << "both twins stay children";
    EXPECT_EQ(lastTwin->GetParent().Get(), root.Get());
}

TEST_F(GameObject, ScriptOwnerIsTheNearestScriptedAncestorOrTheRoot)
{
    CPRefPtr<CPGameObject> root = Make("root");
    CPRefPtr<CPGameObject> middle = Attach(root, "middle");
    CPRefPtr<CPGameObject> leaf = Attach(middle, "leaf");
    // Without any script, the owner is the topmost ancestor.
    EXPECT_EQ(leaf->GetScriptOwner().Get(), root.Get());

    middle->SetScript(Script("crate"));
    EXPECT_EQ(leaf->GetScriptOwner().Get(), middle.Get());
    EXPECT_FALSE(leaf->IsStatic()) << "a script makes the subtree dynamic";
    // Only the scripted object's subtree becomes dynamic; its unscripted parent stays static.
    EXPECT_TRUE(root->IsStatic());
}

// A second Activate or Deactivate sends nothing more. While active, the scripted object holds one
// extra reference to itself, released on deactivation. The crate's script receives its serial,
// while the lid's script receives ObjectToText of the lid.
TEST_F(GameObject, ActivationAndDeactivationSendTheirCommandsOnceAndKeepNoReference)
{
    CPRefPtr<CPLuaScript> script = Script("crate");
    CPRefPtr<CPGameObject> crate = Make("crate");
    CPRefPtr<CPGameObject> lid = Attach(crate, "lid");
    CPRefPtr<CPLuaScript> lidScript = Script("lid");
    lid->SetScript(lidScript);
    crate->SetScript(script);
    const std::int32_t serial = crate->GetSerial();
    const std::int32_t references = crate->GetRefCount();

    crate->Activate(200);
    crate->Activate(200);
    EXPECT_TRUE(lid->IsActive());
    // The priority given to Activate passes to the object's script.
    EXPECT_EQ(script->GetPriority(), 200);
    EXPECT_TRUE(m_kernel->IsRunning(script.Get()));
    EXPECT_EQ(crate->GetRefCount(), references + 1) << "an active scripted object holds itself";
    EXPECT_EQ(Drain(script.Get()), std::vector<std::string>{"add_object:" + std::to_string(serial) + ";"});
    EXPECT_EQ(Drain(lidScript.Get()), std::vector<std::string>{"add_object:" + ObjectToText(lid.Get()) + ";"});

    crate->Deactivate();
    crate->Deactivate();
    EXPECT_FALSE(lid->IsActive());
    EXPECT_EQ(Drain(script.Get()), std::vector<std::string>{"delete_object:" + std::to_string(serial) + ";"});
    EXPECT_EQ(crate->GetRefCount(), references);
    EXPECT_TRUE(m_kernel->IsRunning(script.Get())) << "the script keeps running";

    // Nothing holds the object any more once its last owner lets go.
    lid.Reset();
    crate.Reset();
    CollectGarbage();
    EXPECT_EQ(FindObjectBySerial(serial), nullptr);
}

// An animation added as "idle" loops and makes its object dynamic. Activating an ancestor adds it
// to the kernel at the activation priority, and deactivating stops it.
TEST_F(GameObject, ObjectWithoutScriptActivatesItsAnimationAndChildren)
{
    CPRefPtr<CPGameObject> door = Make("door");
    CPRefPtr<CPGameObject> hinge = Attach(door, "hinge");
    CPRefPtr<CPPartAnimation> idle(new CPPartAnimation());
    hinge->AddAnimation("idle", idle);
    EXPECT_TRUE(idle->GetLoop());
    EXPECT_FALSE(hinge->IsStatic());

    door->Activate(300);
    EXPECT_TRUE(m_kernel->IsRunning(idle.Get()));
    EXPECT_EQ(idle->GetPriority(), 300);
    door->Deactivate();
    EXPECT_FALSE(idle->IsRunning());
}

TEST_F(GameObject, DamageReachesTheScriptUnlessSilent)
{
    // Records each amount reaching the combat handler, negated when the hit is silent, so one list
    // shows both amount and silence.
    struct Combat : EnemyCombat {
        void OnDamage(const Vec3&, const Vec3&, float amount, bool, bool silent) override
        {
            amounts.push_back(silent ? -amount : amount);
        }
        void OnAnimationEnd() override {}
        void Update() override {}
        void SetGibOnDeath(bool) override {}
        std::vector<float> amounts;
    } combat;
    CPRefPtr<CPLuaScript> script = Script("barrel");
    script->Start();
    CPRefPtr<CPGameObject> barrel = Make("barrel");
    barrel->SetScript(script);
    barrel->SetEnemyCombat(&combat);

    barrel->Damage(Vec3(), Vec3(1, 0, 0), 12.5f, true, false);
    barrel->Damage(Vec3(), Vec3(1, 0, 0), 3.0f, false, true);
    // Only the loud hit reaches the script, written with two decimals; the silent one still
    // reaches the combat handler.
    EXPECT_EQ(Drain(script.Get()), std::vector<std::string>{"damage:12.50;"});
    EXPECT_EQ(combat.amounts, (std::vector<float>{12.5f, -3.0f}));
}

// The quaternion is (x, y, z, w) = (0, 0, sin 45°, cos 45°), a quarter turn about z. The arm's
// local (1, 0, 0) turns to (0, 1, 0) and adds to the root's (10, 0, 0), giving (10, 1, 0) in row
// 3. Entries after the first in the LOD list follow the root's position; the first stays where it
// is.
TEST_F(GameObject, TransformsComposeDownTheTreeAndMoveOnlyLaterLodEntries)
{
    CPRefPtr<CPGameObject> root = Make("root");
    CPRefPtr<CPGameObject> arm = Attach(root, "arm");
    CPRefPtr<CPGameObject> near = Make("near");
    CPRefPtr<CPGameObject> far = Make("far");
    root->GetLodList() = {LodEntry{near, 50}, LodEntry{far, 200}};

    // A quarter turn about z: x goes to y.
    const Quaternion quarter(0, 0, 0.70710678f, 0.70710678f);
    root->SetRotation(quarter);
    root->SetPosition(Vec3(10, 0, 0));
    arm->SetPosition(Vec3(1, 0, 0));
    root->UpdateTransforms();

    const Matrix4& world = arm->GetWorldMatrix();
    EXPECT_NEAR(world.m[3][0], 10, 1e-5f);
    EXPECT_NEAR(world.m[3][1], 1, 1e-5f);
    EXPECT_NEAR(world.m[0][1], 1, 1e-5f) << "the arm's x axis is turned with its parent";
    EXPECT_TRUE(arm->m_worldValid);
    EXPECT_EQ(far->GetPosition(), Vec3(10, 0, 0));
    EXPECT_EQ(near->GetPosition(), Vec3()) << "the first entry is never moved";
    EXPECT_NEAR(far->GetWorldMatrix().m[3][0], 10, 1e-5f);
}

// Boxes are a centre and half size. The root's covers -1 to 1 in x, and the child's, moved to 5,
// covers 4 to 6, so the overall box spans -1 to 6.
TEST_F(GameObject, OverallBoxCoversTheSubtreesCollisionBoxes)
{
    CPRefPtr<CPGameObject> root = Make("root");
    CPRefPtr<CPGameObject> child = Attach(root, "child");
    root->GetBoxList().emplace_back(Vec3(), Vec3(1, 1, 1));
    child->GetBoxList().emplace_back(Vec3(), Vec3(1, 1, 1));
    child->SetPosition(Vec3(5, 0, 0));
    root->UpdateTransforms();
    EXPECT_NEAR(root->GetOverallBox().minimum.x, -1, 1e-5f);
    EXPECT_NEAR(root->GetOverallBox().maximum.x, 6, 1e-5f);
}

// The copy takes the prototype's name and gets new children parented to itself. Each child gets
// its own animation aimed at that child, and the copy gets its own physic data owned by the copy,
// with the geometry but no body. Its transform is computed from the prototype's position. A second
// copy appends boxes and children rather than replacing them.
TEST_F(GameObject, CopyFromRebuildsTheTreeAndAppendsOnEveryCopy)
{
    CPRefPtr<CPGameObject> prototype = Make("rocket");
    CPRefPtr<CPGameObject> fin = Attach(prototype, "fin");
    prototype->GetBoxList().emplace_back(Vec3(0, 0, 1), Vec3(1, 2, 3));
    CPRefPtr<CPPartAnimation> spin(new CPPartAnimation());
    spin->SetKeys({Matrix4(), Matrix4(), Matrix4()}, {1, 1, 1});
    fin->AddAnimation("idle", spin);
    CPRefPtr<CPPhysicData> data(new CPPhysicData(prototype.Get()));
    data->SetMassBox(1, 2, 3, 4);
    data->AddBoxGeometry(Vec3(), Quaternion(), 1, 2, 3, 4);
    prototype->SetPhysicData(data);
    prototype->SetPosition(Vec3(3, 0, 0));

    CPRefPtr<CPGameObject> copy = Make("shot");
    copy->CopyFrom(prototype);
    EXPECT_STREQ(copy->GetName(), "rocket");
    CPRefPtr<CPGameObject> copiedFin = copy->FindChild("fin");
    ASSERT_TRUE(copiedFin);
    EXPECT_NE(copiedFin.Get(), fin.Get());
    EXPECT_EQ(copiedFin->GetParent().Get(), copy.Get());
    ASSERT_TRUE(copiedFin->GetCurrentAnimation());
    EXPECT_NE(copiedFin->GetCurrentAnimation().Get(), spin.Get()) << "each copy gets its own animation";
    EXPECT_EQ(copiedFin->GetCurrentAnimation()->GetTarget(), copiedFin.Get());
    EXPECT_EQ(copiedFin->GetCurrentAnimation()->GetKeyDurations().size(), 3u);
    auto* copiedData = static_cast<CPPhysicData*>(copy->GetPhysicData());
    ASSERT_NE(copiedData, nullptr);
    EXPECT_NE(copiedData, data.Get());
    EXPECT_EQ(copiedData->m_owner, copy.Get());
    EXPECT_EQ(copiedData->m_geometries.size(), 1u);
    EXPECT_FALSE(copiedData->HasBody());
    EXPECT_NEAR(copy->GetWorldMatrix().m[3][0], 3, 1e-6f);

    copy->CopyFrom(prototype);
    EXPECT_EQ(copy->GetBoxList().size(), 2u);
    EXPECT_EQ(copy->GetChildren().size(), 2u);
}

// The name is given as "Bike.xml" but the file on disk is "bike.xml". A failed load also clears
// the description loaded before.
TEST_F(GameObject, DescriptionLoadsFromTheDescriptionsFolder)
{
    TempFolder folder;
    ScopedWorkingFolder working(folder.Path());
    folder.WriteFile("Data/Descriptions/bike.xml", "<vehicle><camera0 angle=\"30\"/></vehicle>");
    CPRefPtr<CPGameObject> bike = Make("bike");
    bike->m_descriptionFile = "Bike.xml";
    ASSERT_TRUE(bike->LoadDescription());
    ASSERT_NE(bike->GetDescription().FirstChildElement("vehicle"), nullptr);

    bike->m_descriptionFile = "none.xml";
    EXPECT_FALSE(bike->LoadDescription());
    EXPECT_EQ(bike->GetDescription().FirstChildElement("vehicle"), nullptr);
}

} // namespace

namespace {

TEST_F(GameObject, RayTestsFindTheNearestBoxOfTheSubtree)
{
    // Unit boxes along +x at 2 (the root), 5 (a scripted child) and 8 (its
    // child); the ray runs from the origin along +x.
    CPRefPtr<CPGameObject> root = Make("root");
    CPRefPtr<CPGameObject> near = Attach(root, "near");
    CPRefPtr<CPGameObject> far = Attach(near, "far");
    near->SetScript(Script("near"));
    // Each pair holds its own copy of the reference, so the loop changes the same objects the test
    // holds.
    for (auto [object, x] : {std::pair{root, 2.0f}, {near, 3.0f}, {far, 3.0f}}) {
        object->GetBoxList().emplace_back(Vec3(), Vec3(0.5f, 0.5f, 0.5f));
        object->SetPosition(Vec3(x, 0, 0));
    }
    root->UpdateTransforms();

    struct Case {
        const char* what;
        float startX;
        CPGameObject* ignore;
        bool collision;
        CPGameObject* hit;
        CPGameObject* owner;
        float distance;
    } cases[] = {
        {"the nearest box wins", 0, nullptr, true, root.Get(), root.Get(), 1.5f},
        {"an ignored object prunes its subtree", 0, root.Get(), true, nullptr, nullptr, 20},
        {"no collision prunes the subtree", 0, nullptr, false, nullptr, nullptr, 20},
        {"past the root the child is nearest", 4, nullptr, true, near.Get(), near.Get(), 0.5f},
        {"a grandchild's hit names its scripted ancestor", 6.6f, nullptr, true, far.Get(), near.Get(), 0.9f},
    };
    for (const Case& c : cases) {
        RayQuery query;
        query.start = Vec3(c.startX, 0, 0);
        query.direction = Vec3(1, 0, 0);
        query.distance = 20;
        query.ignore = c.ignore;
        root->m_collision = c.collision;
        EXPECT_EQ(root->TestRay(query), c.hit != nullptr) << c.what;
        EXPECT_EQ(query.hitObject, c.hit) << c.what;
        EXPECT_EQ(query.hitOwner, c.owner) << c.what;
        EXPECT_NEAR(query.distance, c.distance, 1e-5f) << c.what;
    }
}

} // namespace

namespace {

// Each copied object gets its own mesh, light or sprite, owned by the copied object and keeping
// the original's data. The mesh's world matrix carries the prototype's z of 2.
TEST_F(GameObject, CopiesGetTheirOwnRenderObjectOfEachKind)
{
    CPRefPtr<CPGameObject> prototype = Make("lamp post");
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(prototype.Get()));
    mesh->GetVertices().resize(3);
    mesh->GetWorldVertices().resize(3);
    mesh->GetIndices() = {0, 1, 2};
    prototype->SetRenderObject(mesh, RENDER_KIND_MESH);
    CPRefPtr<CPGameObject> bulb = Attach(prototype, "bulb");
    CPRefPtr<CPLight> light(new CPLight());
    light->Record().range = 12;
    light->SetOwner(bulb.Get());
    bulb->SetRenderObject(light, RENDER_KIND_LIGHT);
    CPRefPtr<CPGameObject> glow = Attach(prototype, "glow");
    CPRefPtr<CPSprite> sprite(new CPSprite(0.75f));
    sprite->m_facingAxis = Vec3(0, 0, 1);
    sprite->SetOwner(glow.Get());
    glow->SetRenderObject(sprite, RENDER_KIND_SPRITE);
    prototype->SetPosition(Vec3(0, 0, 2));

    CPRefPtr<CPGameObject> copy = Make("copy");
    copy->CopyFrom(prototype);
    auto* copiedMesh = dynamic_cast<CPRenderObject*>(copy->GetRenderObject());
    ASSERT_NE(copiedMesh, nullptr);
    EXPECT_NE(copiedMesh, mesh.Get());
    EXPECT_EQ(copiedMesh->GetOwner(), copy.Get());
    EXPECT_EQ(copiedMesh->GetIndices().size(), 3u);
    EXPECT_EQ(copiedMesh->GetWorldMatrix().m[3][2], 2) << "the copy's transform reached its mesh";

    CPLight* copiedLight = copy->FindChild("bulb")->GetLight();
    ASSERT_NE(copiedLight, nullptr);
    EXPECT_NE(copiedLight, light.Get());
    EXPECT_EQ(copiedLight->Record().range, 12);
    EXPECT_EQ(copiedLight->GetOwner(), copy->FindChild("bulb").Get());

    auto* copiedSprite = dynamic_cast<CPSprite*>(copy->FindChild("glow")->GetRenderObject());
    ASSERT_NE(copiedSprite, nullptr);
    EXPECT_NE(copiedSprite, sprite.Get());
    EXPECT_EQ(copiedSprite->GetHalfSize(), 0.75f);
    EXPECT_EQ(copiedSprite->m_facingAxis, Vec3(0, 0, 1));
    EXPECT_EQ(copiedSprite->GetOwner(), copy->FindChild("glow").Get());
}

} // namespace

namespace {

// The keys are one second apart, and a cycle ends on reaching the third key, 2 s in. In the first
// case 0.5 + 1 + 1 = 2.5 s ends one cycle. A single 4.5 s step passes 2 s and 4 s, ending two.
// Without looping, 2.5 s ends the cycle and stops the task, so the next step is skipped.
TEST_F(GameObject, PartAnimationsReportEveryCycleAndStopUnlessLooping)
{
    CPRefPtr<CPLuaScript> script = Script("door");
    script->Start();
    CPRefPtr<CPGameObject> door = Make("door");
    door->SetScript(script);
    // Four keys of one second: a cycle ends on reaching the third key.
    const std::vector<Matrix4> keys{MatrixTranslation(0, 0, 0), MatrixTranslation(2, 0, 0), MatrixTranslation(4, 0, 0),
                                    MatrixTranslation(6, 0, 0)};
    struct Case {
        bool loop;
        std::vector<float> deltas;
        std::size_t ends;
        bool running;
    } cases[] = {
        {true, {0.5f, 1.0f, 1.0f}, 1, true},
        {true, {4.5f}, 2, true}, // one large step runs through two cycles
        {false, {2.5f, 1.0f}, 1, false},
    };
    for (const Case& c : cases) {
        CPRefPtr<CPPartAnimation> animation(new CPPartAnimation());
        animation->SetKeys(keys, {1, 1, 1, 1});
        animation->SetLoop(c.loop);
        animation->SetTarget(door.Get());
        ASSERT_TRUE(m_kernel->AddTask(animation));
        for (float delta : c.deltas) {
            g_frameDelta = delta;
            // Only a running animation is updated, as the kernel would do.
            if (animation->IsRunning())
                animation->Update();
        }
        const std::string end = "animation_end:" + ObjectToText(door.Get()) + ";";
        EXPECT_EQ(Drain(script.Get()), std::vector<std::string>(c.ends, end)) << c.loop;
        EXPECT_EQ(animation->IsRunning(), c.running) << c.loop;
        // Stopping the animation keeps it from running on into the next case, which uses the same
        // door and script.
        animation->Stop();
    }
    g_frameDelta = 0;
}

} // namespace

namespace {

// A drawable, light or animation outlives the scene object that drove it
// when something else still holds it (a frame batch, a kernel entry): it must
// no longer reach the freed object.
TEST_F(GameObject, WhatAnObjectDroveForgetsItWhenTheObjectGoes)
{
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject());
    CPRefPtr<CPLight> light(new CPLight());
    CPRefPtr<CPSprite> sprite(new CPSprite(1.0f));
    CPRefPtr<CPPartAnimation> animation(new CPPartAnimation());
    animation->SetKeys({Matrix4(), Matrix4(), Matrix4()}, {1, 1, 1});
    {
        CPRefPtr<CPGameObject> body = Make("body");
        mesh->SetOwner(body.Get());
        mesh->GetVertices().resize(3);
        mesh->GetWorldVertices().resize(3);
        mesh->GetIndices() = {0, 1, 2};
        body->SetRenderObject(mesh, RENDER_KIND_MESH);
        CPRefPtr<CPGameObject> lamp = Attach(body, "lamp");
        light->SetOwner(lamp.Get());
        lamp->SetRenderObject(light, RENDER_KIND_LIGHT);
        CPRefPtr<CPGameObject> glow = Attach(body, "glow");
        sprite->SetOwner(glow.Get());
        glow->SetRenderObject(sprite, RENDER_KIND_SPRITE);
        body->AddAnimation("open", animation);
        animation->SetTarget(body.Get());
        ASSERT_TRUE(m_kernel->AddTask(animation));
    }
    CollectGarbage();

    EXPECT_EQ(mesh->GetOwner(), nullptr);
    EXPECT_EQ(light->GetOwner(), nullptr);
    EXPECT_EQ(sprite->GetOwner(), nullptr);
    EXPECT_EQ(animation->GetTarget(), nullptr);
    EXPECT_TRUE(animation->IsKilled()) << "the kernel drops the animation instead of running it";

    // What the frame and the kernel would still do with them reads no freed memory.
    std::vector<Platform::SceneVertex> vertices(3);
    // The index buffer is left unfilled; Fill gets somewhere to write three indices.
    std::uint16_t indices[3];
    // These calls run after the owners are gone; they must not touch the freed objects.
    mesh->Fill(vertices.data(), indices, 0, 0);
    light->GetLightRecord();
    g_frameDelta = 0.5f;
    animation->Update();
    g_frameDelta = 0;
}

} // namespace

namespace {

// Replacing the idle animation and then freeing the object must leave the first animation killed
// and without a target, so updating it reaches nothing.
TEST_F(GameObject, AReplacedIdleAnimationStopsDrivingItsObject)
{
    CPRefPtr<CPPartAnimation> first(new CPPartAnimation());
    first->SetKeys({Matrix4(), Matrix4(), Matrix4()}, {1, 1, 1});
    {
        CPRefPtr<CPGameObject> fan = Make("fan");
        first->SetTarget(fan.Get());
        fan->AddAnimation("idle", first);
        fan->Activate(200);
        ASSERT_TRUE(first->IsRunning());

        CPRefPtr<CPPartAnimation> second(new CPPartAnimation());
        second->SetTarget(fan.Get());
        fan->AddAnimation("idle", second);
        EXPECT_EQ(fan->GetCurrentAnimation(), second);
        fan->Deactivate();
    }
    CollectGarbage();
    EXPECT_TRUE(first->IsKilled()) << "the kernel drops it instead of running it";
    EXPECT_EQ(first->GetTarget(), nullptr);
    g_frameDelta = 0.5f;
    first->Update();
    g_frameDelta = 0;
}

} // namespace

namespace {

// Keys far shorter than a frame (a corrupt file) must not keep the update
// subtracting durations that no longer change the time left.
TEST(PartAnimation, LoopTooShortToMeasureEndsTheUpdate)
{
    // A cycle of 3e-12 s against a 0.5 s frame: subtracting it no longer changes the float time
    // left, so the update must stop. The animation stays on key 0 with the first key's matrix.
    CPRefPtr<CPPartAnimation> animation(new CPPartAnimation());
    animation->SetKeys({MatrixTranslation(0, 0, 0), MatrixTranslation(1, 0, 0), MatrixTranslation(2, 0, 0)},
                       {1e-12f, 1e-12f, 1e-12f});
    animation->SetLoop(true);
    g_frameDelta = 0.5f;
    animation->Update();
    g_frameDelta = 0;
    EXPECT_EQ(animation->GetCurrentKey(), 0);
    EXPECT_EQ(animation->GetInterpolated().m[3][0], 0.0f) << "the first key, not an extrapolation";
}

} // namespace

namespace {

// Four keys one second apart, moving along x by 2 per key.
CPRefPtr<CPPartAnimation> SlideAnimation(bool loop)
{
    // Key k is a translation of 2k along x, with one second per key.
    CPRefPtr<CPPartAnimation> animation(new CPPartAnimation());
    animation->SetKeys({MatrixTranslation(0, 0, 0), MatrixTranslation(2, 0, 0), MatrixTranslation(4, 0, 0),
                        MatrixTranslation(6, 0, 0)},
                       {1, 1, 1, 1});
    animation->SetLoop(loop);
    return animation;
}

// The delta is put back to 0 so later code does not see this frame's time.
void RunAnimation(CPPartAnimation& animation, float delta)
{
    g_frameDelta = delta;
    animation.Update();
    g_frameDelta = 0;
}

// After 0.25 s the first key has moved a quarter of the way from 0 to 2, to 0.5. The pose replaces
// the hinge's own (0, 5, 0), and the handle's (0, 0, 1) sits under it at (10.5, 0, 1).
TEST_F(GameObject, IdleAnimationMovesItsPartAndWhatHangsFromIt)
{
    CPRefPtr<CPGameObject> door = Make("door");
    CPRefPtr<CPGameObject> hinge = Attach(door, "hinge");
    CPRefPtr<CPGameObject> handle = Attach(hinge, "handle");
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(hinge.Get()));
    hinge->SetRenderObject(mesh, RENDER_KIND_MESH);
    door->SetPosition(Vec3(10, 0, 0));
    hinge->SetPosition(Vec3(0, 5, 0)); // the pose replaces it
    handle->SetPosition(Vec3(0, 0, 1));
    door->UpdateTransforms();
    CPRefPtr<CPPartAnimation> idle = SlideAnimation(true);
    idle->SetTarget(hinge.Get());
    hinge->AddAnimation("idle", idle);
    door->Activate(200);

    RunAnimation(*idle, 0.25f);
    EXPECT_EQ(hinge->GetLocalMatrix(), MatrixTranslation(0.5f, 0, 0));
    ExpectNear(MatrixTranslation(10.5f, 0, 0), hinge->GetWorldMatrix());
    ExpectNear(MatrixTranslation(10.5f, 0, 1), handle->GetWorldMatrix());
    EXPECT_EQ(mesh->GetWorldMatrix().m[3][0], 10.5f) << "the part is drawn where it moved";

    // Moving the whole door keeps the pose under it.
    door->SetPosition(Vec3(20, 0, 0));
    door->UpdateTransforms();
    EXPECT_NEAR(hinge->GetWorldMatrix().m[3][0], 20.5f, 1e-5f);
    door->Deactivate();
}

// The non-looping animation ends its cycle at 2.5 s and stops. Added again, it starts a new cycle:
// 1.5 s is halfway from key 1 at 2 to key 2 at 4, giving 3. The looping one is stopped at 1.25 s,
// and after reactivation goes on to 1.75 s: key 1 plus 0.75 of 2, giving 3.5.
TEST_F(GameObject, AnimationStartedAfterItsEndBeginsANewCycleWhileAStoppedOneResumes)
{
    CPRefPtr<CPGameObject> lid = Make("lid");

    // Ended: the cycle ends on reaching the third key and the task stops.
    CPRefPtr<CPPartAnimation> once = SlideAnimation(false);
    once->SetTarget(lid.Get());
    ASSERT_TRUE(m_kernel->AddTask(once));
    RunAnimation(*once, 2.5f);
    ASSERT_FALSE(once->IsRunning());
    ASSERT_TRUE(m_kernel->AddTask(once));
    RunAnimation(*once, 1.5f);
    EXPECT_EQ(once->GetCurrentKey(), 1);
    EXPECT_EQ(lid->GetLocalMatrix(), MatrixTranslation(3, 0, 0)) << "half way from the second key to the third";
    once->Stop();

    // Stopped midway by a deactivation: it goes on from where it was.
    CPRefPtr<CPPartAnimation> idle = SlideAnimation(true);
    idle->SetTarget(lid.Get());
    lid->AddAnimation("idle", idle);
    lid->Activate(200);
    RunAnimation(*idle, 1.25f);
    lid->Deactivate();
    lid->Activate(200);
    RunAnimation(*idle, 0.5f);
    EXPECT_EQ(idle->GetCurrentKey(), 1);
    EXPECT_EQ(lid->GetLocalMatrix(), MatrixTranslation(3.5f, 0, 0));
    lid->Deactivate();
}

// Stands in for an animated part's render object: records the plays it is asked for.
class RecordingPlayer : public IPMMObject, public VertexAnimationPlayer {
public:
    // Records each requested name, with " restart" added when a restart is asked for.
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "RecordingPlayer"; }
    void StartPlay(const AnimationPlayRequest& request, bool restart) override
    {
        plays.push_back(request.name + (restart ? " restart" : ""));
    }
    std::vector<std::string> plays;
};

// StartAnimation walks the whole subtree below the object it is called on, passing through
// grouping and mesh parts. Only parts registered as animated are asked to play, so the sprite's
// player hears nothing. Started from body, only rider is reached.
TEST_F(GameObject, StartAnimationReachesEveryAnimatedPartUnderAnyKind)
{
    // root (grouping)
    //   body (mesh)
    //     rider (animated)
    //   flag (animated)
    //   sign (a sprite whose render object could play: not asked)
    CPRefPtr<CPGameObject> root = Make("root");
    CPRefPtr<CPGameObject> body = Attach(root, "body");
    body->SetRenderObject(CPRefPtr<IPMMObject>(new CPRenderObject(body.Get())), RENDER_KIND_MESH);
    CPRefPtr<CPGameObject> rider = Attach(body, "rider");
    CPRefPtr<CPGameObject> flag = Attach(root, "flag");
    CPRefPtr<CPGameObject> sign = Attach(root, "sign");
    CPRefPtr<RecordingPlayer> riderPlayer(new RecordingPlayer), flagPlayer(new RecordingPlayer),
        signPlayer(new RecordingPlayer);
    rider->SetRenderObject(riderPlayer, RENDER_KIND_ANIMATED);
    flag->SetRenderObject(flagPlayer, RENDER_KIND_ANIMATED);
    sign->SetRenderObject(signPlayer, RENDER_KIND_SPRITE);

    AnimationPlayRequest request;
    request.name = "wave";
    root->StartAnimation(request, false);
    request.name = "jump";
    body->StartAnimation(request, true);

    EXPECT_EQ(riderPlayer->plays, (std::vector<std::string>{"wave", "jump restart"}));
    EXPECT_EQ(flagPlayer->plays, std::vector<std::string>{"wave"});
    EXPECT_TRUE(signPlayer->plays.empty());
}

} // namespace
