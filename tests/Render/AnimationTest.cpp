/*
 * Tests animation playback and loading against a headless renderer. Small helpers build triangle
 * frames in memory, load them into CPAnimation objects and play them through CPAnimatedObject,
 * whose Fill writes the due frame's vertices and indices. Each test sets the global running time
 * and frame delta by hand and then calls Fill. Only after that does it check the held frame, the
 * script commands, the owner's combat calls or the effect colours. Loader tests write .anm and
 * .rdf files into the fixture's data folder and check that animations are shared through the
 * resource registry until the last holder is collected.
 */
#include "MeshWriter.h"
#include "RenderFixture.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Game/PGameObject.h"
#include "Render/PAnimation.h"
#include "Render/PObjectLoader.h"
#include "Render/PVertexEffects.h"

#include <memory>
#include <string>
#include <vector>

using Platform::SceneVertex;

namespace {

// Frame i of a triangle that moves along x by i.
AnimationFrame Frame(int i, int vertexCount = 3)
{
    AnimationFrame frame;
    frame.number = i;
    for (int v = 0; v < vertexCount; ++v) {
        SceneVertex vertex;
        // Vertex 0 sits at (i,0,0), vertex 1 at (i+1,0,0) and vertex 2 at (i,1,0), so vertex 0's x
        // names the frame. With vertexCount above 3 the extra vertices also land on (i,0,0), and
        // the indices still name only the first three.
        vertex.position = Vec3(static_cast<float>(i + (v == 1)), static_cast<float>(v == 2), 0);
        vertex.normal = Vec3(0, 0, 1);
        frame.vertices.push_back(vertex);
    }
    frame.indices = {0, 1, 2};
    return frame;
}

// Holds frames 0 to frames-1 with one stored frame time. The first test shows that a stored 80
// loads as 1/30 s, so the 240 used elsewhere gives 0.1 s per frame.
FrameChunk Chunk(int frames, float storedTime)
{
    FrameChunk chunk;
    chunk.storedFrameTime = storedTime;
    for (int i = 0; i < frames; ++i)
        chunk.frames.push_back(Frame(i));
    return chunk;
}

AnimatedPart Part(const std::string& name, int frames)
{
    AnimatedPart part;
    part.name = name;
    part.chunk = Chunk(frames, 240);
    return part;
}

// Counts the end-of-animation and update calls that an animated object makes on its owner's combat
// handler; the other hooks do nothing.
struct CombatSpy : EnemyCombat {
    void OnDamage(const Vec3&, const Vec3&, float, bool, bool) override {}
    void OnAnimationEnd() override { ++ends; }
    void Update() override { ++updates; }
    void SetGibOnDeath(bool) override {}
    int ends = 0;
    int updates = 0;
};

// Each test starts the renderer on a headless adapter with a simple effect and the error texture
// written to disk.
class Animation : public RenderTest {
protected:
    Animation()
    {
        Write("Data/Effects/simple.fx", MakeEffect("texture tex0;"));
        Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFF00FFu));
        UseAdapter();
        EXPECT_TRUE(StartRenderer());
    }

    ~Animation() override
    {
        // The script manager is released first, so that what it still holds has already been let
        // go when CollectGarbage runs.
        m_scripts.reset();
        CollectGarbage();
    }

    // An animated object owned by `owner`, playing `frames` frames of 0.1 s.
    CPRefPtr<CPAnimatedObject> Animated(CPGameObject* owner, int frames, const char* name = "run")
    {
        CPRefPtr<CPAnimatedObject> animated(new CPAnimatedObject());
        // The animation's id is the name plus "&test", and each of its frames lasts 0.1 s.
        CPRefPtr<CPAnimation> animation(new CPAnimation(std::string(name) + "&test"));
        animation->Load(Chunk(frames, 240));
        animated->AddAnimation(name, animation);
        animated->SetOwner(owner);
        return animated;
    }

    std::vector<SceneVertex> Fill(CPAnimatedObject& animated, std::vector<std::uint16_t>* indices = nullptr,
                                  std::uint16_t base = 0)
    {
        // Both buffers are sized from the object's own counts. Fill adds base to every index it
        // writes, as the winding test shows with 65535.
        std::vector<SceneVertex> vertices(static_cast<std::size_t>(animated.GetVertexCount()));
        std::vector<std::uint16_t> written(static_cast<std::size_t>(animated.GetIndexCount()));
        animated.Fill(vertices.data(), written.data(), base, 0);
        if (indices)
            *indices = written;
        return vertices;
    }

    std::vector<std::string> Drain(CPLuaScript* script)
    {
        std::vector<std::string> commands;
        // Pops every queued command and writes each one as its name followed by ":param" for each
        // parameter.
        while (script->SetNextCommand()) {
            const ScriptCommand* command = script->GetCurrentCommand();
            std::string text = command->name;
            for (const std::string& param : command->params)
                text += ":" + param;
            commands.push_back(text);
        }
        return commands;
    }

    CPResourceRegistry m_registry;
    std::unique_ptr<CPScriptManager> m_scripts = std::make_unique<CPScriptManager>();
    // Every test starts with running time at 10 s and frame delta at 0, and tests change both
    // freely.
    ScopedGlobal<double> m_time{g_runningTime, 10.0};
    ScopedGlobal<float> m_delta{g_frameDelta, 0.0f};
    CPObjectLoader m_loader;
    LogCapture m_log;
};

TEST_F(Animation, FrameDueFollowsTimeSpeedAndOffsetAndWraps)
{
    CPAnimation animation("due&test");
    animation.Load(Chunk(10, 80));
    // The frame time comes from the stored value, and the total is the frame count times the frame
    // time: 10 × 1/30 = 1/3 s.
    EXPECT_FLOAT_EQ(animation.GetFrameTime(), 1.0f / 30);
    EXPECT_FLOAT_EQ(animation.GetTotalDuration(), 1.0f / 3);

    // 10 frames of 0.1 s, played at speed 2 from 0.5 s before running time 10.
    const struct {
        double time;
        std::int32_t frame;
    } cases[] = {{9.0, 0}, {9.5, 0}, {9.7, 4}, {10.0, 9}, {10.125, 2}, {11.32, 6}};
    for (const auto& c : cases) {
        // Each case gets a new object played at running time 10, so every case measures from the
        // same start.
        CPRefPtr<CPAnimatedObject> animated = Animated(nullptr, 10);
        g_runningTime = 10.0;
        animated->Play({"run", 2.0f, 0, {}, -1, -0.5f}, true);
        g_runningTime = c.time;
        const std::vector<SceneVertex> written = Fill(*animated);
        EXPECT_EQ(animated->GetHeldFrame(), c.frame) << c.time;
        ASSERT_EQ(written.size(), 3u);
        // With no owner nothing moves the vertices, so vertex 0's x equals the frame number.
        EXPECT_EQ(written[0].position.x, static_cast<float>(c.frame)) << c.time;
    }
}

TEST_F(Animation, PlayLimitStopsOnTheSecondLastFrameAndReportsOncePerCycle)
{
    CPRefPtr<CPGameObject> owner(new CPGameObject("dancer"));
    CombatSpy combat;
    owner->SetEnemyCombat(&combat);
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    script->LoadSource("dancer", "", 0);
    m_scripts->RegisterScript(script, {});
    script->Start();
    CPRefPtr<CPAnimatedObject> animated = Animated(owner.Get(), 8);
    // Plays eight 0.1 s frames at speed 1, limited to two cycles, with the script to notify. The
    // start is the fixture's 10 s.
    animated->Play({"run", 1.0f, 2, script, 5, 0.0f}, true);

    for (int step = 0; step < 60; ++step) {
        // Samples every 0.05 s, shifted by 0.01 so that no sample lands on a 0.1 s frame boundary.
        // The 60 steps reach 12.96 s, well past the 11.6 s at which two cycles end.
        g_runningTime = 10.0 + 0.05 * step + 0.01;
        Fill(*animated);
    }
    const std::string serial = std::to_string(script->GetSerial());
    // Each cycle posts one report and the limit posts one stop, and all of them carry the script's
    // serial.
    EXPECT_EQ(Drain(script.Get()), (std::vector<std::string>{"animation_report:" + serial, "animation_report:" + serial,
                                                             "animation_stopped:" + serial}));
    // The animation stops on frame 6, the second-last of 0–7, and clears the current name. The
    // owner's combat handler sees one end and two updates.
    EXPECT_TRUE(animated->IsStopped());
    EXPECT_EQ(animated->GetHeldFrame(), 6);
    EXPECT_EQ(animated->GetCurrentName(), "");
    EXPECT_EQ(combat.ends, 1);
    EXPECT_EQ(combat.updates, 2);
    // The spy is declared after the owner, so it is destroyed first; clearing the pointer here
    // also keeps the next object's stop from reaching it.
    owner->SetEnemyCombat(nullptr);

    // A play limit of 1 stops at the first wrap; of two frames the second-last is the first.
    CPRefPtr<CPAnimatedObject> single = Animated(owner.Get(), 2, "blink");
    // Its start is the running time the loop left behind, 12.96 s. The first sample at 20.01 s is
    // therefore many 0.2 s cycles past, and the object still stops on frame 0.
    single->Play({"blink", 1.0f, 1, {}, -1, 0.0f}, true);
    for (int step = 0; step < 6; ++step) {
        g_runningTime = 20.0 + 0.05 * step + 0.01;
        Fill(*single);
    }
    EXPECT_TRUE(single->IsStopped());
    EXPECT_EQ(single->GetHeldFrame(), 0);
}

TEST_F(Animation, FillPlacesTheFrameAndWindsByTheOwnersDeterminant)
{
    // Indices rebased from 65535 wrap around; a normal owner exchanges the
    // last two of each triangle, a mirroring one keeps file order.
    const struct {
        Matrix4 parent;
        std::vector<std::uint16_t> indices;
        Vec3 corner; // where (1, 0, 0) of the frame lands
    } cases[] = {
        {Matrix4(), {65535, 1, 0}, Vec3(11, 2, 0)},
        {MatrixScaling(-1, 1, 1), {65535, 0, 1}, Vec3(-11, 2, 0)},
    };
    // Base 65535 turns file indices 0, 1, 2 into 65535, 0, 1. The identity parent swaps the last
    // two to give 65535, 1, 0. Vertex 1 of frame 0 is (1,0,0): the position (10,2,0) takes it to
    // (11,2,0), and the mirror parent, applied after the position, takes it to (−11,2,0).
    for (const auto& c : cases) {
        CPRefPtr<CPGameObject> owner(new CPGameObject("mover"));
        CPRefPtr<CPAnimatedObject> animated = Animated(owner.Get(), 1);
        owner->SetRenderObject(animated, RENDER_KIND_ANIMATED);
        owner->m_parentTransform = c.parent;
        owner->SetPosition(Vec3(10, 2, 0));
        // Parent and position are set first, so the transform Fill places vertices with is built
        // from both.
        owner->UpdateTransforms();
        std::vector<std::uint16_t> indices;
        const std::vector<SceneVertex> written = Fill(*animated, &indices, 65535);
        ASSERT_EQ(written.size(), 3u);
        EXPECT_EQ(indices, c.indices);
        EXPECT_EQ(written[1].position, c.corner);
        EXPECT_EQ(written[1].normal, Vec3(0, 0, 1)) << "normals are not moved";
    }
}

TEST_F(Animation, RequestsForTheCurrentAnimationNeedRestartAndResetEffects)
{
    CPRefPtr<CPAnimatedObject> animated = Animated(nullptr, 10);
    animated->AddVertexEffect(CreateVertexEffect("fade", {"255"}));
    animated->Play({"run", 1.0f, 0, {}, -1, 0.0f}, true);
    g_runningTime = 10.35;
    g_frameDelta = 0.5f;
    // At 10.35 s, which is 0.35 s into 0.1 s frames, frame 3 is held. One Fill with a 0.5 s delta
    // has taken the fade's alpha to 0x7F.
    EXPECT_EQ(Fill(*animated)[0].diffuse, 0x7FFFFFFFu);
    EXPECT_EQ(animated->GetHeldFrame(), 3);

    // Replaying the current animation without the restart flag, and asking for an unknown one with
    // it, both leave frame and fade untouched. Delta 0 keeps the fade from moving on its own
    // meanwhile.
    animated->Play({"run", 1.0f, 0, {}, -1, 0.0f}, false);
    animated->Play({"missing", 1.0f, 0, {}, -1, 0.0f}, true);
    g_frameDelta = 0;
    EXPECT_EQ(Fill(*animated)[0].diffuse, 0x7FFFFFFFu) << "untouched";
    EXPECT_EQ(animated->GetHeldFrame(), 3);

    // A restart of the current animation begins at the running time, 10.35 s, so frame 0 is held,
    // and it resets the fade to full alpha.
    animated->Play({"run", 1.0f, 0, {}, -1, 0.0f}, true);
    EXPECT_EQ(Fill(*animated)[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(animated->GetHeldFrame(), 0);
}

TEST_F(Animation, AnimDescriptionsShareFramesAcrossLoadsAndFiles)
{
    AnimatedMeshFile idle;
    idle.root = Part("flag", 3);
    idle.root.children = {Part("cloth", 3)};
    // Cloth has 3 frames in idle and 2 in wave. The expected 2 frames must come from the direct
    // child cloth, not from the 4-frame cloth under ghost, which idle lacks.
    AnimatedMeshFile wave;
    wave.root = Part("whatever", 2);
    // A part the first file lacks, before one it has.
    wave.root.children = {Part("ghost", 2), Part("cloth", 2)};
    wave.root.children[0].children = {Part("cloth", 4)};
    Write("Data/Meshes/flag_idle.anm", WriteAnimatedMeshFile(idle));
    Write("Data/Meshes/flag_wave.anm", WriteAnimatedMeshFile(wave));
    // Lists three animations, the third file absent, and two sprites: one on cloth, one on a part
    // that does not exist. The cloth section gives the material and the fade.
    Write("Data/Meshes/flag.rdf", "mesh=anim;idle,flag_idle.anm;wave,flag_wave.anm;gone,missing.anm\n"
                                  "sprite=tip,0,0,3,0.5,cloth\n"
                                  "sprite=lost,0,0,3,0.5,nobody\n"
                                  "[cloth]\neffectfile=simple.fx\ntexturefile1=cloth.tga\nvertexeffect=fade 1\n");

    // Loads twice so that the second load can be checked for reusing the first load's animations.
    // The missing file fails neither load.
    CPRefPtr<CPGameObject> first = m_loader.LoadObject("flag.rdf", 0);
    CPRefPtr<CPGameObject> second = m_loader.LoadObject("flag.rdf", 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetRenderKind(), RENDER_KIND_ANIMATED);
    EXPECT_FALSE(first->GetPhysicData()) << "no physics without a mass";
    CPRefPtr<CPGameObject> cloth = first->FindDirectChild("cloth");
    ASSERT_TRUE(cloth);
    auto* animated = dynamic_cast<CPAnimatedObject*>(cloth->GetRenderObjectReference().Get());
    ASSERT_TRUE(animated);
    ASSERT_TRUE(animated->GetAnimation("idle"));
    ASSERT_TRUE(animated->GetAnimation("wave")) << "the dropped part kept its sibling aligned";
    EXPECT_EQ(animated->GetAnimation("wave")->GetFrameCount(), 2);
    // The first listed animation, idle, is current after loading.
    EXPECT_EQ(animated->GetCurrentAnimation(), animated->GetAnimation("idle"));
    EXPECT_EQ(animated->GetMaterial(), m_library->GetMaterial(0, "simple.fx", {"cloth.tga"}));
    EXPECT_EQ(animated->GetVertexEffects().size(), 1u);
    EXPECT_FALSE(cloth->IsStatic());
    // Idle's cloth frames span x 0 to 3 and y 0 to 1, which gives half extents 1.5 and 0.5.
    EXPECT_EQ(cloth->GetMainBox().halfExtents.x, 1.5f) << "the frames' box";
    EXPECT_EQ(cloth->GetMainBox().halfExtents.y, 0.5f);
    EXPECT_TRUE(cloth->FindDirectChild("tip")) << "a sprite under its parent";
    EXPECT_FALSE(first->FindChild("lost")) << "a sprite without its parent is dropped";

    auto* other = dynamic_cast<CPAnimatedObject*>(second->FindDirectChild("cloth")->GetRenderObjectReference().Get());
    EXPECT_EQ(other->GetAnimation("idle").Get(), animated->GetAnimation("idle").Get());
    // Animations are registered under the part name and file name joined by "&".
    EXPECT_EQ(m_registry.FindAnimation("cloth&flag_wave.anm"), animated->GetAnimation("wave").Get());

    // A copy shares the frames and places them by itself.
    CPRefPtr<CPGameObject> copy(new CPGameObject("copy"));
    copy->CopyFrom(cloth);
    auto* copied = dynamic_cast<CPAnimatedObject*>(copy->GetRenderObjectReference().Get());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->GetOwner(), copy.Get());
    EXPECT_EQ(copied->GetAnimation("wave").Get(), animated->GetAnimation("wave").Get());

    // Every object holding the idle animation is released before collection, after which the
    // registry no longer finds it.
    first.Reset();
    second.Reset();
    cloth.Reset();
    copy.Reset();
    CollectGarbage();
    EXPECT_FALSE(m_registry.FindAnimation("cloth&flag_idle.anm")) << "the last holder took it out";
}

TEST_F(Animation, CorruptFrameChunksFailTheLoadWithAReport)
{
    // Builds a valid two-frame file and lets each case change its chunk before the file is
    // written.
    const auto corrupt = [](auto change) {
        AnimatedMeshFile file;
        file.root = Part("flag", 2);
        change(file.root.chunk);
        return WriteAnimatedMeshFile(file);
    };
    std::string whole = corrupt([](FrameChunk&) {});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no frames", corrupt([](FrameChunk& c) { c.frames.clear(); })},
        {"frame time 0", corrupt([](FrameChunk& c) { c.storedFrameTime = 0; })},
        {"negative frame time", corrupt([](FrameChunk& c) { c.storedFrameTime = -5; })},
        {"unequal counts", corrupt([](FrameChunk& c) { c.frames[1] = Frame(1, 4); })},
        {"index past its frame", corrupt([](FrameChunk& c) { c.frames[1].indices[2] = 3; })},
        {"cut short", whole.substr(0, whole.size() - 9)},
    };
    // Frame 1 with 4 vertices against frame 0's 3 makes the counts unequal. Index 3 points past a
    // 3-vertex frame. The whole file minus 9 bytes is the truncated case.
    for (const auto& c : cases) {
        Write("Data/Meshes/bad.anm", c.bytes);
        Write("Data/Meshes/bad.rdf", "mesh=anim;idle,bad.anm\n");
        // Every case rewrites the same two files; clearing the log makes the report found belong
        // to this case alone.
        m_log.Clear();
        EXPECT_FALSE(m_loader.LoadObject("bad.rdf", 0)) << c.what;
        EXPECT_NE(m_log.Text().find("bad.anm is corrupt"), std::string::npos) << c.what << ": " << m_log.Text();
    }
}

} // namespace
