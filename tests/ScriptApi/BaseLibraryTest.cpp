/*
 * Lua base-library tests over a fixed object tree: root holds a, which holds b, and root also
 * holds a second b. Scripts reach objects through the text that ObjectToText gives and
 * StringToPointer reads back. They report values with Tick into s_ticks, which each test compares
 * after running the script once with Update. Null pointers print as "0", so a failed lookup and a
 * null result look the same.
 */
#include "ScriptFixture.h"

#include "Game/PGameObject.h"
#include "Render/VertexAnimationPlayer.h"
#include "support/MathExpect.h"

#include <cstdio>

namespace {

// root
//   a
//     b
//   b (a second "b", later in the gathering order)
class BaseLibrary : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        // The fixture holds references to root, a and the deep b; the second b is held only by
        // root.
        m_root = new CPGameObject("root");
        m_a = new CPGameObject("a");
        m_deepB = new CPGameObject("b");
        m_a->AttachChild(m_deepB);
        m_root->AttachChild(m_a);
        m_root->AttachChild(CPRefPtr<CPGameObject>(new CPGameObject("b")));
    }
    void TearDown() override
    {
        // References are dropped before the base teardown so the objects go while the script
        // fixture still exists.
        m_root.Reset();
        m_a.Reset();
        m_deepB.Reset();
        ScriptFixture::TearDown();
    }
    // Source that binds `root` to the tree's root first.
    std::string WithRoot(const std::string& body) const
    {
        return "local root = StringToPointer('" + ObjectToText(m_root.Get()) + "')\n" + body;
    }
    std::string Text(const CPGameObject* object) const { return ObjectToText(object); }

    CPRefPtr<CPGameObject> m_root, m_a, m_deepB;
};

TEST_F(BaseLibrary, ChildAndParentLookUps)
{
    // Expected results, in order: root matches its own name; 'b' finds the deep b under a before
    // root's own b; names are case-sensitive; a nil or table argument yields null; an extra
    // argument is ignored.
    AddScript("tree", WithRoot("Tick(PointerToString(GetChildObject(root, 'root')))\n"
                               "Tick(PointerToString(GetChildObject(root, 'b')))\n"
                               "Tick(PointerToString(GetChildObject(root, 'B')))\n"
                               "Tick(PointerToString(GetChildObject(nil, 'b')))\n"
                               "Tick(PointerToString(GetParentObject(GetChildObject(root, 'b'))))\n"
                               "Tick(PointerToString(GetParentObject(root)))\n"
                               "Tick(PointerToString(GetParentObject({})))\n"
                               "Tick(PointerToString(GetChildObject(root, 'a', 'extra')))\n"))
        ->Update();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{Text(m_root.Get()), Text(m_deepB.Get()), "0", "0", Text(m_a.Get()),
                                                 "0", "0", Text(m_a.Get())}));
}

TEST_F(BaseLibrary, FlagsFollowLuaTruth)
{
    const struct {
        const char* flag;
        bool expected;
    } cases[] = {{"0", true}, {"''", true}, {"false", false}, {"nil", false}, {"", false}, {"{}", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        const std::string comma = c.flag[0] ? ", " : "";
        // Both flags are preset to the opposite of the expected value so a call that did nothing
        // would fail.
        m_root->SetVisible(!c.expected);
        m_root->m_collision = !c.expected;
        AddScript("flags", WithRoot(std::string("SetVisible(root") + comma + c.flag + ")\nSetCollision(root" + comma +
                                    c.flag + ")\n"))
            ->Update();
        EXPECT_EQ(m_root->IsVisible(), c.expected);
        EXPECT_EQ(m_root->m_collision, c.expected);
    }
}

TEST_F(BaseLibrary, ConversionsAndCheckString)
{
    // ToInt truncates toward zero, converts a numeric string, gives 0 for a table and clamps 1e20
    // to 2147483647. CheckString(5) returns the string "5". Zero, negative and plain-number
    // pointers all give "0", and DeactivateObject(nil) returns no values.
    AddScript("conv", "Tick(ToInt(2.9)) Tick(ToInt(-2.9)) Tick(ToInt('7.5')) Tick(ToInt({})) Tick(ToInt(1e20))\n"
                      "Tick(CheckString(5)) Tick(type(CheckString(5)))\n"
                      "Tick(CheckString('a', 'b', 'top'))\n"
                      "Tick(PointerToString(StringToPointer('0'))) Tick(PointerToString(12))\n"
                      "Tick(PointerToString(StringToPointer('-3')))\n"
                      "Tick(select('#', DeactivateObject(nil)))\n")
        ->Update();
    EXPECT_EQ(s_ticks,
              (std::vector<std::string>{"2", "-2", "7", "0", "2147483647", "5", "string", "top", "0", "0", "0", "0"}));
}

TEST_F(BaseLibrary, ParentTransformationMovesTheSubtreeButNotTheObject)
{
    m_a->SetPosition(Vec3(1, 0, 0));
    m_a->UpdateTransforms();
    AddScript("move", "SetPTransformation(StringToPointer('" + Text(m_a.Get()) + "'), 10, 20, 30, 0, 0, 0)\n")
        ->Update();
    // The object's own position stays at x = 1; the parent transformation is applied on top,
    // giving a world translation of 1 + 10, 20, 30.
    ExpectNear(Vec3(1, 0, 0), m_a->GetPosition(), 1e-6f);
    const Matrix4& world = m_a->GetWorldMatrix();
    ExpectNear(Vec3(11, 20, 30), Vec3(world(3, 0), world(3, 1), world(3, 2)), 1e-5f);
    const Matrix4& child = m_deepB->GetWorldMatrix();
    // The deep b has no offset of its own, so it lands where a does.
    ExpectNear(Vec3(11, 20, 30), Vec3(child(3, 0), child(3, 1), child(3, 2)), 1e-5f);

    // A quarter turn of yaw about y carries the object's x offset onto -z.
    AddScript("turn", "SetPTransformation(StringToPointer('" + Text(m_a.Get()) + "'), 0, 0, 0, math.pi / 2, 0, 0)\n")
        ->Update();
    // The second call replaces the first rather than adding to it: with no translation, (1, 0, 0)
    // turned a quarter about y gives (0, 0, -1), not an offset from (11, 20, 30). `world` is a
    // reference, so it reads the updated matrix.
    ExpectNear(Vec3(0, 0, -1), Vec3(world(3, 0), world(3, 1), world(3, 2)), 1e-5f);
}

using SceneObjects = BaseLibrary;

TEST_F(SceneObjects, FoundAndClonedObjectsCarryTheScriptsReference)
{
    const int before = m_a->GetRefCount();
    // Built by hand rather than through AddScript so the test can drop the script and watch its
    // references go.
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    const std::string source = WithRoot("local b = FindObject(root, 'a')\n"
                                        "Tick(PointerToString(b))\n"
                                        "Release(b)\n"
                                        "local keep = FindObject(root, 'a')\n"
                                        "Tick(PointerToString(FindObject(nil, 'a')))\n"
                                        "local copy = Clone(StringToPointer('" +
                                        Text(m_deepB.Get()) +
                                        "'))\n"
                                        "Tick(GetChildObject(copy, 'b') == copy and 'same name' or 'other')\n"
                                        "Tick(select('#', Clone(nil)))\n");
    script->LoadSource("find", source.data(), source.size());
    script->Start();
    script->Update();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{Text(m_a.Get()), "0", "same name", "0"}));
    // FindObject takes a reference for the script: the first is given back by Release, the second
    // stays with `keep`.
    EXPECT_EQ(m_a->GetRefCount(), before + 1) << "one given back, one kept";
    script.Reset();
    // The kept reference is released only once the script is gone and Lua has collected it.
    CollectGarbage();
    EXPECT_EQ(m_a->GetRefCount(), before);
}

TEST_F(SceneObjects, MoveTurnAndMeasure)
{
    const std::string a = "local a = StringToPointer('" + Text(m_a.Get()) + "')\n";
    AddScript("move", a + "SetPosition(a, 1, 2, '3')\n"
                          "Tick(table.concat({GetPosition(a)}, ','))\n"
                          "Tick(select('#', GetPosition(nil)))\n"
                          "Tick(select('#', GetBBoxInfo(a)))\n"
                          "Tick(select('#', GetBBoxInfo({})))\n"
                          "Tick(tostring(IsRigid(a))) Tick(GetObjectSpeed(a)) Tick(GetObjectSpeed(nil))\n"
                          "SetRotation(a, 0, 0, math.pi / 2)\n"
                          "SetObjectVisible(a, false)\n")
        ->Update();
    // SetPosition accepts '3' as a number. GetPosition(nil) and GetBBoxInfo({}) return nothing,
    // while a valid object's box comes back as nine values. An object with no body reports not
    // rigid and a speed of 0, as does nil.
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"1,2,3", "0", "9", "0", "false", "0", "0"}));
    const Matrix4& world = m_deepB->GetWorldMatrix();
    ExpectNear(Vec3(1, 2, 3), Vec3(world(3, 0), world(3, 1), world(3, 2)));
    // A quarter turn about z carries x onto y.
    const Matrix4& local = m_a->GetLocalMatrix();
    // Row 0 of the local matrix holds the object's x axis.
    ExpectNear(Vec3(0, 1, 0), Vec3(local(0, 0), local(0, 1), local(0, 2)));
    EXPECT_FALSE(m_a->IsVisible());
}

TEST_F(SceneObjects, StopScriptStopsOnlyAScript)
{
    CPLuaScript* target = AddScript("target", "while true do Update() end");
    // root has no script, so the first StopScript does nothing; only the script passed by pointer
    // is killed.
    AddScript("stopper", WithRoot("StopScript(root)\nStopScript(StringToPointer('" + ObjectToText(target) + "'))\n"))
        ->Update();
    EXPECT_TRUE(target->IsKilled());
}

// Stands in for an animated part's render object: records each request.
class RecordingPlayer : public IPMMObject, public VertexAnimationPlayer {
public:
    // Size of the recorder itself, as IPMMObject asks.
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "RecordingPlayer"; }
    // Records one line per request: name, speed, play limit, report frame, the report target's
    // serial (0 without one) and whether a restart was asked for.
    void StartPlay(const AnimationPlayRequest& request, bool restart) override
    {
        char line[160];
        std::snprintf(line, sizeof(line), "%s %g %d %d %d %s", request.name.c_str(), request.speed, request.playLimit,
                      request.reportFrame, request.reportTarget ? request.reportTarget->GetSerial() : 0,
                      restart ? "restart" : "keep");
        plays.push_back(line);
    }
    std::vector<std::string> plays;
};

TEST_F(SceneObjects, AnimationRequestsFromBothFunctions)
{
    CPRefPtr<RecordingPlayer> player(new RecordingPlayer);
    m_deepB->SetRenderObject(player, RENDER_KIND_ANIMATED);
    CPLuaScript* listener = AddScript("listener", "while true do Update() end");
    m_a->SetScript(CPRefPtr<CPLuaScript>(listener));
    const std::string a = "local a = StringToPointer('" + Text(m_a.Get()) + "')\n";
    CPLuaScript* caller =
        AddScript("caller", a + "SetAnimation(a, 'run', 2.5, 3, 4, globalObject)\n"
                                "SetAnimation(a, 'walk')\n"
                                "SetAnimation(a, 'wave', '1', 2.9, -1, a)\n"
                                "StartAnimation(a, 'jump', 2, globalObject)\n"
                                "StartAnimation(a, 'fall')\n"
                                "SetAnimation(nil, 'run') SetAnimation(a, {}) StartAnimation(a, nil)\n");
    caller->Update();
    // globalObject is the calling script, so reports addressed to it carry the caller's serial.
    const std::string own = std::to_string(caller->GetSerial());
    const std::string listens = std::to_string(listener->GetSerial());
    // Without a speed the animation holds still (speed 0), and a missing
    // report key reads 0 like any number; a scene object reports to its script.
    EXPECT_EQ(player->plays, (std::vector<std::string>{"run 2.5 3 4 " + own + " keep", "walk 0 0 0 0 keep",
                                                       "wave 1 2 -1 " + listens + " keep",
                                                       "jump 1 2 -1 " + own + " keep", "fall 1 0 -1 0 keep"}));
}

} // namespace
