/*
 * Runs the particle manager against a headless renderer. The fixture writes the particle, spot,
 * emitter and flame tables, a shared effect and an error texture into the test folder. It then
 * starts the renderer, seeds the random generator and starts the manager, so templates, emitters
 * and flame systems are in place before each test. Tests read tables back, emit through the
 * manager or a CPParticleSystem, and age batches either with Update(seconds) or one manager Update
 * per 0.1 s frame. Fill then shows the quads a batch writes. Teardown clears the particles before
 * the manager reference is dropped and garbage is collected.
 */
#include "RenderFixture.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Game/PGameObject.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticleSystem.h"
#include "Render/PParticlesManager.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using Platform::SceneVertex;

namespace {

// Used by Angle to convert radians to degrees, and for the quarter turns in the cone and spot
// tests.
constexpr float kPi = 3.14159265358979f;

// Seven templates. Only glow carries a two-column frame grid and two comma-separated colour keys.
// a, b and c back the three staged emitters, and fire is defined again in kSpots.
const char* const kParticles = "smoke smoke.tga simple.fx 1 1 0 0 0\n"
                               "glow glow.tga simple.fx 2 1 5 1 3 1:1:1:1:2,0:1:1:1:4\n"
                               "// two spaces: every later field moves one on\n"
                               "dust  dust.tga simple.fx 2 1 0 0 1\n"
                               "fire fire.tga simple.fx 1 1 0 0 0\n"
                               "a a.tga simple.fx 1 1 0 0 0\n"
                               "b b.tga simple.fx 1 1 0 0 0\n"
                               "c c.tga simple.fx 1 1 0 0 0\n";
// The spot table is read after the particle table, so its fire record replaces the particle
// template of the same name.
const char* const kSpots = "fire scorch.tga simple.fx 1 1 0 0 1\n"
                           "mark mark.tga simple.fx 2 2 0 0 0\n";
// Going by the tests, each record gives a name, a template and a lifetime. Further on are a speed,
// a spread in degrees and a direction vector, and the last three fields are the jitter. For along,
// the speed is 2 and the direction (3, 0, 0) normalises to (1, 0, 0). nowhere has a zero direction
// and odd a 1-degree spread, so both test the degenerate paths.
const char* const kEmitters = "first a 1 0.5 0 1 0 0 0 0 1 0 0 0 0.5 0.5 0\n"
                              "second b 1 0.5 0 1 0 0 0 0 1 0 0 0 0 0 0\n"
                              "third c 1 0.5 0 1 0 0 0 0 1 0 0 0 0 0 0\n"
                              "along smoke 9 1 0 0 2 0 3 0 0 0 0 0 0 0 0\n"
                              "cone smoke 9 1 0 0 2 90 0 1 0 0 0 0 0 0 0\n"
                              "down smoke 9 1 0 0 2 0 0 0 -1 0 0 0 0 0 0\n"
                              "nowhere smoke 9 1 0 0 2 0 0 0 0 0 0 0 0 0 0\n"
                              "odd smoke 9 1 0 0 2 1 0 0 1 0 0 0 0 0 0\n";
// Each record has semicolon-separated fields: comma-separated emitter names, interval, lifetime
// and damage. The first record names one emitter that the emitter table lacks.
const char* const kFlames = "first,missing,second;0.25;0;5\n"
                            "third;0.1;3;0\n";

// Returns the angle in degrees between two vectors. The clamp keeps acos defined when rounding
// pushes the dot product of the unit vectors slightly past ±1.
float Angle(const Vec3& a, const Vec3& b)
{
    return std::acos(std::clamp(Vec3Dot(Vec3Normalize(a), Vec3Normalize(b)), -1.0f, 1.0f)) * 180.0f / kPi;
}

// Counts the damage the object takes.
struct DamageCounter : EnemyCombat {
    // Only the call count and the last amount are kept, which is enough to check one damage call
    // per emitted particle.
    void OnDamage(const Vec3&, const Vec3&, float amount, bool, bool) override
    {
        ++hits;
        last = amount;
    }
    void OnAnimationEnd() override {}
    void Update() override {}
    void SetGibOnDeath(bool) override {}
    int hits = 0;
    // Starts at -1 so that a received damage of 0 can be told apart from no call at all.
    float last = -1;
};

class Particles : public RenderTest {
protected:
    // The tables must be on disk before StartRenderer and m_manager->Start, which read them. Srand
    // runs after the renderer starts, so the jitter and cone draws repeat from test to test.
    Particles()
    {
        Write("Data/Effects/simple.fx", MakeEffect("texture tex0;"));
        Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFF00FFu));
        Write("Data/particles.dat", kParticles);
        Write("Data/spots.dat", kSpots);
        Write("Data/particlesystems.dat", kEmitters);
        Write("Data/flames.dat", kFlames);
        UseAdapter();
        EXPECT_TRUE(StartRenderer());
        Platform::Srand(11);
        // The result is stored rather than asserted, so each test decides whether it needs a fully
        // started manager.
        m_started = m_manager->Start();
    }

    // Particles are cleared before the manager reference is released, and garbage is collected
    // afterwards.
    ~Particles() override
    {
        m_manager->ClearParticles();
        m_manager.Reset();
        CollectGarbage();
    }

    // Returns null for a name with no template; several tests rely on this to check refused or
    // unknown lines.
    CPParticleRenderObject* Batch(const char* name) const { return m_manager->FindTemplate(name); }

    // Wraps the manager's Emit with a base size of 1 and no velocity, so quad sizes come from the
    // template alone.
    void Emit(const char* name, const Vec3& position, float lifetime, bool fade = false)
    {
        CPParticleDesc desc;
        desc.templateName = name;
        desc.position = position;
        desc.lifetime = lifetime;
        desc.baseSize = 1.0f;
        desc.fade = fade;
        m_manager->Emit(desc);
    }

    // The batch's quads as Fill writes them.
    std::vector<SceneVertex> Fill(CPParticleRenderObject* batch, std::vector<std::uint16_t>* indices = nullptr)
    {
        // Buffers are sized from the batch's own counts, so a batch with one particle gives four
        // vertices.
        std::vector<SceneVertex> vertices(static_cast<std::size_t>(batch->GetVertexCount()));
        std::vector<std::uint16_t> written(static_cast<std::size_t>(batch->GetIndexCount()));
        // The 8 shows up as the base of the written indices, e.g. {8, 10, 9, 8, 11, 10} for one
        // billboard. This makes an unshifted index visible.
        batch->Fill(vertices.data(), written.data(), 8, 0);
        if (indices)
            *indices = written;
        return vertices;
    }

    // Holds g_frameDelta at 0.1 while the fixture lives, so every m_manager->Update() ages
    // particles and systems by 0.1 s.
    ScopedGlobal<float> m_delta{g_frameDelta, 0.1f};
    // Starts each test without a camera; the trail and spot tests install their own.
    ScopedGlobal<CPPerspectiveCamera*> m_camera{g_currentCamera, nullptr};
    CPRefPtr<CPParticlesManager> m_manager{new CPParticlesManager};
    bool m_started = false;
};

TEST_F(Particles, TablesBuildOneBatchPerTemplate)
{
    ASSERT_TRUE(m_started);
    CPParticleRenderObject* smoke = Batch("smoke");
    CPParticleRenderObject* glow = Batch("glow");
    CPParticleRenderObject* dust = Batch("dust");
    ASSERT_TRUE(smoke && glow && dust);

    EXPECT_FALSE(smoke->HasGrid());
    EXPECT_TRUE(smoke->GetColorKeys().empty());
    // Material identity is checked through the library cache, which returns the same object for
    // the same layer, effect and texture list.
    EXPECT_EQ(smoke->GetMaterial(), m_library->GetMaterial(22, "simple.fx", {"smoke.tga"}));

    ASSERT_TRUE(glow->HasGrid());
    ASSERT_EQ(glow->GetFrameCount(), 2);
    EXPECT_EQ(glow->GetFrameOffset(0), Vec2(0, 0));
    // With two columns and one row, frame 1 starts halfway across the texture.
    EXPECT_EQ(glow->GetFrameOffset(1), Vec2(0.5f, 0));
    EXPECT_EQ(glow->GetMaterial(), m_library->GetMaterial(25, "simple.fx", {"glow.tga"}));
    ASSERT_EQ(glow->GetColorKeys().size(), 2u);
    EXPECT_EQ(glow->GetColorKeys()[1].alpha, 0.0f);
    EXPECT_EQ(glow->GetColorKeys()[1].size, 4.0f);

    // "dust  dust.tga simple.fx 2 1 0 0 1": an empty texture, the effect
    // "dust.tga", columns from "simple.fx" (0, read as 1), rows 2, layer 22 + 0
    // and one key "1".
    EXPECT_EQ(dust->GetMaterial(), m_library->GetMaterial(22, "dust.tga", {""}));
    ASSERT_EQ(dust->GetFrameCount(), 2);
    EXPECT_EQ(dust->GetFrameOffset(1), Vec2(0, 0.5f));
    ASSERT_EQ(dust->GetColorKeys().size(), 1u);

    CPParticleRenderObject* fire = Batch("fire");
    // A spot template is a CPSpotRenderObject, so the dynamic_cast tells which fire record
    // survived.
    EXPECT_TRUE(dynamic_cast<CPSpotRenderObject*>(fire)) << "the spot read later wins";
    EXPECT_EQ(fire->GetMaterial(), m_library->GetMaterial(21, "simple.fx", {"scorch.tga"}));

    const CPEmitterDesc* cone = m_manager->FindEmitter("cone");
    ASSERT_TRUE(cone);
    EXPECT_EQ(cone->templateName, "smoke");
    EXPECT_EQ(cone->lifetime, 9.0f);
    EXPECT_EQ(cone->spread, 90);
    EXPECT_EQ(cone->direction, Vec3(0, 1, 0));
    EXPECT_FALSE(cone->fade);
    // jitter is the last three fields of the first record.
    EXPECT_EQ(m_manager->FindEmitter("first")->jitter, Vec3(0.5f, 0.5f, 0));

    ASSERT_EQ(m_manager->GetFlames().size(), 2u);
    const CPParticleSystem& flame = *m_manager->GetFlames()[0];
    EXPECT_EQ(flame.GetNames(), (std::vector<std::string>{"first", "missing", "second"}));
    // GetNames keeps all three names as written, while GetEmitters holds only the two that
    // resolve.
    ASSERT_EQ(flame.GetEmitters().size(), 2u) << "a name without a record is skipped";
    EXPECT_EQ(flame.GetInterval(), 0.25f);
    EXPECT_EQ(flame.GetLifetime(), 0.0f) << "a fire that never stops by itself";
    EXPECT_EQ(flame.GetDamage(), 5.0f);

    // Index 1 is the second flame record, whose lifetime is 3. The clone must be a distinct
    // object, and any index outside 0..1 gives null.
    CPRefPtr<CPParticleSystem> clone = m_manager->CloneFlame(1);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone.Get(), m_manager->GetFlames()[1].Get());
    EXPECT_EQ(clone->GetLifetime(), 3.0f);
    EXPECT_FALSE(m_manager->CloneFlame(2)) << "past the list";
    EXPECT_FALSE(m_manager->CloneFlame(-1));
}

TEST_F(Particles, AMissingTableFailsTheStartAndKeepsWhatWasRead)
{
    // Each pass restores both tables and then deletes one. particles.dat stays, so the template is
    // always read.
    for (const char* missing : {"Data/spots.dat", "Data/flames.dat"}) {
        Write("Data/spots.dat", kSpots);
        Write("Data/flames.dat", kFlames);
        std::remove((m_folder.Path() + "/" + missing).c_str());
        CPRefPtr<CPParticlesManager> manager(new CPParticlesManager);
        EXPECT_FALSE(manager->Start()) << missing;
        EXPECT_TRUE(manager->FindTemplate("smoke")) << missing;
        // Emitters are expected only when flames.dat is the missing table. The emitter table is
        // read after the spots and before the flames, so a missing spot table stops Start before
        // it.
        EXPECT_EQ(manager->FindEmitter("first") != nullptr, std::string(missing) == "Data/flames.dat") << missing;
        // Nothing would ever update or draw them.
        CPParticleDesc desc;
        desc.templateName = "smoke";
        desc.lifetime = 1;
        manager->Emit(desc);
        // After a failed Start, Emit adds no particle even though the template exists.
        EXPECT_EQ(manager->FindTemplate("smoke")->GetParticleCount(), 0u) << missing;
    }
}

TEST_F(Particles, AHugeFrameGridRefusesItsLineWithAReport)
{
    // 65536 x 65536 wraps to 0 frames, 46341 x 46341 goes negative and
    // 10000 x 10000 asks for 800 MB of frame offsets.
    Write("Data/particles.dat", std::string(kParticles) + "wrap w.tga simple.fx 65536 65536 0 0 0\n"
                                                          "negative n.tga simple.fx 46341 46341 0 0 0\n"
                                                          "large l.tga simple.fx 10000 10000 0 0 0\n"
                                                          "edge e.tga simple.fx 256 256 0 0 0\n");
    LogCapture log;
    CPRefPtr<CPParticlesManager> manager(new CPParticlesManager);
    EXPECT_TRUE(manager->Start());
    // Each oversized grid is dropped with a report naming the template. The other lines of the
    // table still load, and Start still succeeds.
    for (const char* refused : {"wrap", "negative", "large"}) {
        EXPECT_FALSE(manager->FindTemplate(refused)) << refused;
        EXPECT_NE(log.Text().find(std::string("\"") + refused + "\" is larger than 256 x 256"), std::string::npos)
            << log.Text();
    }
    ASSERT_TRUE(manager->FindTemplate("edge"));
    // 256 x 256 is the largest grid accepted, giving 65536 frames.
    EXPECT_EQ(manager->FindTemplate("edge")->GetFrameCount(), 256 * 256);
    EXPECT_TRUE(manager->FindTemplate("smoke"));
    manager->ClearParticles();
}

TEST_F(Particles, EmitFilesTheBatchOnceAndUpdateDropsItWhenEmpty)
{
    // An unknown template is ignored and activates no batch.
    Emit("nothing", Vec3(), 1);
    EXPECT_TRUE(m_manager->GetActiveBatches().empty());

    Emit("glow", Vec3(), 0.15f);
    Emit("smoke", Vec3(), 1);
    Emit("glow", Vec3(), 1);
    // Active batches are listed in order of their first emit. glow is listed once though it was
    // emitted twice.
    ASSERT_EQ(m_manager->GetActiveBatches(), (std::vector<CPParticleRenderObject*>{Batch("glow"), Batch("smoke")}));
    EXPECT_EQ(Batch("glow")->GetParticleCount(), 2u);

    // One Update files each active batch into the frame's render block, in the active order.
    m_manager->Update();
    const auto& filed = m_render->GetRenderBlock()->FrameBlocks();
    ASSERT_EQ(filed.size(), 2u);
    EXPECT_EQ(filed[0]->objects.front().Get(), Batch("glow"));

    // Together with the first Update, this makes 1.2 s, past both the 0.15 s and the 1 s
    // lifetimes. An emptied batch leaves the active list.
    for (int frame = 0; frame < 11; ++frame)
        m_manager->Update();
    EXPECT_EQ(Batch("glow")->GetParticleCount(), 0u);
    EXPECT_TRUE(m_manager->GetActiveBatches().empty());

    Emit("smoke", Vec3(), 1);
    // ClearParticles empties both the batches and the active list, even with live particles.
    m_manager->ClearParticles();
    EXPECT_TRUE(m_manager->GetActiveBatches().empty());
    EXPECT_EQ(Batch("smoke")->GetParticleCount(), 0u);
}

TEST_F(Particles, FadeAndKeysColourAndSizeTheQuad)
{
    // The keyless smoke takes its RGB from the ambient colour 0x406080. The glow and dust keys set
    // their own colour.
    m_render->SetAmbient(0x00406080u, 0.25f, 0.375f, 0.5f);
    const struct {
        const char* batch;
        float age;
        std::uint32_t color;
        float halfSize;
    } cases[] = {
        {"smoke", 0.25f, 0xFF406080u, 1.0f}, {"smoke", 0.3f, 0xB3406080u, 1.0f}, // 256 x 0.7 = 179
        {"smoke", 0.9f, 0x19406080u, 1.0f},  {"glow", 0.5f, 0x7FFFFFFFu, 3.0f},  // halfway between the two keys
        {"glow", 1.2f, 0x00FFFFFFu, 4.0f},   {"dust", 0.5f, 0xFF000000u, 0.0f},  // one key holds throughout
    };
    for (const auto& c : cases) {
        // Each case starts from empty batches, so the batch holds exactly one quad of four
        // vertices.
        m_manager->ClearParticles();
        Emit(c.batch, Vec3(5, 0, 0), 1.0f, true);
        Batch(c.batch)->Update(c.age);
        std::vector<std::uint16_t> indices;
        const std::vector<SceneVertex> quad = Fill(Batch(c.batch), &indices);
        ASSERT_EQ(quad.size(), 4u);
        EXPECT_EQ(quad[0].diffuse, c.color) << c.batch << " at " << c.age;
        // The emit position is x = 5, so the x of corner 2 minus 5 is the half size. For example,
        // glow at age 0.5 sits halfway between sizes 2 and 4, giving 3.
        EXPECT_FLOAT_EQ(quad[2].position.x - 5, c.halfSize) << c.batch << " at " << c.age;
        EXPECT_FLOAT_EQ(quad[2].position.y, c.halfSize);
        // Indices start at the base 8 passed by Fill, and each billboard uses this winding.
        EXPECT_EQ(indices, (std::vector<std::uint16_t>{8, 10, 9, 8, 11, 10}));
    }

    // Drawn as the end of life, without a division by the lifetime.
    m_manager->ClearParticles();
    // A zero lifetime must not divide by zero. It is drawn fully faded on the grid's last frame,
    // whose offset is (0.5, 0).
    Emit("glow", Vec3(), 0.0f, true);
    EXPECT_EQ(Fill(Batch("glow"))[0].diffuse, 0x00FFFFFFu);
    EXPECT_EQ(Fill(Batch("glow"))[0].uv0, Vec2(0.5f, 0)) << "the grid's last frame";
}

TEST_F(Particles, TrailsStreakBehindTheMotion)
{
    // The eye at (0, -10, 0) looks along +y, so the trail's width lies across the view in x and z.
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera);
    camera->eye = Vec3(0, -10, 0);
    g_currentCamera = camera.Get();
    CPParticleDesc desc;
    desc.templateName = "smoke";
    desc.lifetime = 5;
    desc.baseSize = 0.5f;
    desc.velocity = Vec3(2, 0, 0);
    desc.trail = true;
    m_manager->Emit(desc);
    // Right after emission the particle has not moved. Building the trail from a zero displacement
    // must not produce NaN corners.
    for (const SceneVertex& v : Fill(Batch("smoke")))
        EXPECT_FALSE(std::isnan(v.position.x + v.position.y + v.position.z)) << "no motion yet";

    Batch("smoke")->Update(0.5f); // from (0, 0, 0) to (1, 0, 0)
    const std::vector<SceneVertex> quad = Fill(Batch("smoke"));
    // Length 3 x h x speed back along the motion, width 2h across the view.
    EXPECT_NEAR(quad[0].position.x, 1.0f, 1e-5f);
    // 1 - 3 × 0.5 × 2 = -2: the streak reaches 3 units back from x = 1.
    EXPECT_NEAR(quad[2].position.x, 1.0f - 3 * 0.5f * 2, 1e-5f);
    // With the view along y, the width shows up as a z gap of 2 × 0.5 = 1.
    EXPECT_NEAR(std::fabs(quad[1].position.z - quad[0].position.z), 1.0f, 1e-5f);
}

TEST_F(Particles, StagesSpawnAtTheirPredecessorsHalfLife)
{
    // With no owner, the stages are placed relative to the origin. Emit starts only the first
    // stage.
    CPParticleSystem system(nullptr, {"first", "second", "third"});
    system.Emit();
    EXPECT_EQ(Batch("a")->GetParticleCount(), 1u);
    EXPECT_EQ(Batch("b")->GetParticleCount(), 0u);
    const Vec3 start = Batch("a")->GetParticles()[0].position;
    // first has a jitter of (0.5, 0.5, 0), so its start lies within ±0.5 of the origin in x and y.
    EXPECT_LE(std::fabs(start.x), 0.5f);
    EXPECT_LE(std::fabs(start.y), 0.5f);

    for (int frame = 0; frame < 5; ++frame)
        m_manager->Update();
    // Five frames make 0.5 s, and b has not yet appeared. Three more frames (0.8 s) must bring it.
    EXPECT_EQ(Batch("b")->GetParticleCount(), 0u);
    for (int frame = 0; frame < 3; ++frame)
        m_manager->Update();
    ASSERT_EQ(Batch("b")->GetParticleCount(), 1u);
    EXPECT_EQ(Batch("b")->GetParticles()[0].position, start) << "at the first's place, no jitter of its own";
    EXPECT_EQ(Batch("c")->GetParticleCount(), 0u);
    for (int frame = 0; frame < 7; ++frame)
        m_manager->Update();
    // After 1.5 s, c has followed b, and a, whose lifetime is 1, has died.
    EXPECT_EQ(Batch("c")->GetParticleCount(), 1u);
    EXPECT_EQ(Batch("a")->GetParticleCount(), 0u);
}

TEST_F(Particles, ASystemEmitsEachIntervalDamagesItsOwnerAndStops)
{
    CPRefPtr<CPGameObject> barrel(new CPGameObject("barrel"));
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject);
    const CPRefPtr<CPMaterial> plain = m_library->GetMaterial(0, "simple.fx", {"barrel.tga"});
    const CPRefPtr<CPMaterial> burnt = m_library->GetMaterial(20, "simple.fx", {"barrel_fire.tga"});
    mesh->SetMaterial(plain);
    barrel->SetRenderObject(mesh, RENDER_KIND_MESH);
    barrel->SetFireMaterial(burnt);
    DamageCounter damage;
    barrel->SetEnemyCombat(&damage);
    CPRefPtr<CPGameObject> holder(new CPGameObject("flame"));
    barrel->AttachChild(holder);

    // The system is owned by a child of the barrel. Damage and the fire material therefore reach
    // the barrel through its parent, not through the holder itself.
    CPParticleSystem system(holder.Get(), {"along"});
    system.SetLifetime(2);
    system.SetInterval(0.1f);
    ASSERT_TRUE(system.Start());
    int frames = 0;
    for (; frames < 50 && system.IsRunning(); ++frames) {
        system.Update(0.1f);
        // Frame 8 ends at 0.9 s and frame 11 at 1.2 s. The burnt material is applied somewhere in
        // between, once the 2 s system reaches half its life.
        if (frames == 8) {
            EXPECT_EQ(mesh->GetMaterial(), plain) << "before 1 s";
        }
        if (frames == 11) {
            EXPECT_EQ(mesh->GetMaterial(), burnt) << "the half-life re-applies the fire look";
            // Resetting to plain shows whether the material is applied again later. The final
            // check expects it not to be.
            mesh->SetMaterial(plain);
        }
    }
    const std::size_t emitted = Batch("smoke")->GetParticleCount();
    // Two seconds at one emit per 0.1 s gives about 20 particles. The bounds allow one frame
    // either way for float accumulation.
    EXPECT_GE(emitted, 19u);
    EXPECT_LE(emitted, 21u);
    // Each emission sends one damage call to the owner's combat, here 0 per call.
    EXPECT_EQ(damage.hits, static_cast<int>(emitted));
    EXPECT_EQ(damage.last, 0.0f) << "a damage of 0 is still sent";
    EXPECT_FALSE(system.IsRunning());
    EXPECT_EQ(mesh->GetMaterial(), plain) << "only once";
    barrel->SetEnemyCombat(nullptr);

    // Without a positive interval a frame emits once instead of never ending.
    m_manager->ClearParticles();
    CPParticleSystem eager(nullptr, {"along"});
    // An interval of 0 falls back to one emission per Update, as the count of 2 after two frames
    // shows.
    eager.SetInterval(0);
    ASSERT_TRUE(eager.Start());
    eager.Update(0.1f);
    eager.Update(0.1f);
    EXPECT_EQ(Batch("smoke")->GetParticleCount(), 2u);
}

TEST_F(Particles, EmissionFollowsTheConeAroundTheDirection)
{
    CPParticleSystem system(nullptr, {"along", "cone", "down", "nowhere", "odd"});
    const auto& emitters = system.GetEmitters();
    ASSERT_EQ(emitters.size(), 5u);
    // along's direction (3, 0, 0) is stored as the unit vector.
    EXPECT_EQ(emitters[0].direction, Vec3(1, 0, 0)) << "normalised";

    float widest = 0;
    for (int draw = 0; draw < 300; ++draw) {
        const Vec3 along = system.MakeDesc(emitters[0], true).velocity;
        // A zero spread gives exactly speed × direction, 2 × (1, 0, 0).
        EXPECT_NEAR(Vec3Length(along - Vec3(2, 0, 0)), 0.0f, 1e-5f);
        const Vec3 cone = system.MakeDesc(emitters[1], true).velocity;
        EXPECT_NEAR(Vec3Length(cone), 2.0f, 1e-4f);
        const float angle = Angle(cone, Vec3(0, 1, 0));
        // A 90-degree spread keeps every draw within 45 degrees of the direction, so the speed
        // stays 2. The bound 44.01 leaves room for the rounding of the checks. The widest draw
        // over 300 tries must pass 40, showing that the cone is actually used.
        EXPECT_LE(angle, 44.01f);
        widest = std::max(widest, angle);
        const Vec3 down = system.MakeDesc(emitters[2], true).velocity;
        EXPECT_NEAR(Vec3Length(down - Vec3(0, 0, -2)), 0.0f, 1e-5f);
        // A zero direction, or a narrow cone around +z, must still give finite velocities.
        for (std::size_t k : {3u, 4u}) {
            const Vec3 v = system.MakeDesc(emitters[k], true).velocity;
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
    }
    EXPECT_GT(widest, 40.0f);

    // An owner places the first stage and turns the cone.
    CPRefPtr<CPGameObject> owner(new CPGameObject("psystem"));
    owner->SetPosition(Vec3(3, 4, 5));
    // A quarter turn about z carries along's +x velocity to +y.
    owner->SetRotation(QuaternionRotationAxis(Vec3(0, 0, 1), kPi / 2));
    owner->UpdateTransforms();
    CPParticleSystem placed(owner.Get(), {"along"});
    const CPParticleDesc first = placed.MakeDesc(placed.GetEmitters()[0], true);
    EXPECT_EQ(first.position, Vec3(3, 4, 5));
    EXPECT_NEAR(Vec3Length(first.velocity - Vec3(0, 2, 0)), 0.0f, 1e-5f);
    // With false, the owner is not used for placement and the desc starts at the origin.
    EXPECT_EQ(placed.MakeDesc(placed.GetEmitters()[0], false).position, Vec3(0, 0, 0));
}

TEST_F(Particles, SpotsLieStillFadeAndLeaveTheCameraWindow)
{
    CPRefPtr<CPPerspectiveCamera> camera(new CPPerspectiveCamera);
    // Spots are kept or dropped by their distance from the camera target (100, 0, 0).
    camera->target = Vec3(100, 0, 0);
    g_currentCamera = camera.Get();
    auto* spots = static_cast<CPSpotRenderObject*>(Batch("fire"));
    CPParticleDesc desc;
    desc.templateName = "fire";
    desc.baseSize = 1;
    desc.fade = true;
    // Distances from the target are 1, 29, 31 and 30. The first spot lives only 0.15 s.
    for (const auto& [x, lifetime] : {std::pair<float, float>{101, 0.15f}, {129, 1}, {131, 9}, {70, 9}}) {
        desc.position = Vec3(x, 0, 2);
        desc.lifetime = lifetime;
        m_manager->Emit(desc);
    }
    ASSERT_EQ(spots->GetQuads().size(), 4u);
    // The corners sit ±1 around the spot and are lifted 0.03 in z. For the spot at x = 129, corner
    // 2 is (130, 1, 2.03).
    EXPECT_EQ(spots->GetQuads()[1][2].position, Vec3(130, 1, 2.03f));

    spots->Update(0.1f);
    ASSERT_EQ(spots->GetParticleCount(), 3u) << "31 units away goes at once, young or not";
    spots->Update(0.1f);
    spots->Update(0.1f);
    // By 0.3 s the 0.15 s spot has also gone, leaving the spots at 129 and 70.
    ASSERT_EQ(spots->GetParticleCount(), 2u);
    ASSERT_EQ(spots->GetQuads().size(), 2u);
    // After removals, GetQuads still matches GetParticles index for index: quad 0 belongs to x =
    // 129.
    EXPECT_EQ(spots->GetQuads()[0][0].position, Vec3(128, -1, 2.03f)) << "quads stay with their spots";
    EXPECT_EQ(spots->GetParticles()[1].position.x, 70.0f);

    const struct {
        float age;
        std::uint32_t color;
    } fades[] = {{0.3f, 0xFFFFFFFFu}, {0.6f, 0xFFFFFFFFu}, {0.7f, 0xC0C0C0C0u}, {1.0f, 0x00000000u}};
    for (const auto& f : fades) {
        spots->Clear();
        desc.position = Vec3(100, 0, 0);
        desc.lifetime = 1;
        m_manager->Emit(desc);
        spots->Update(f.age);
        std::vector<std::uint16_t> indices;
        const std::vector<SceneVertex> quad = Fill(spots, &indices);
        EXPECT_EQ(quad[3].diffuse, f.color) << f.age;
        // Spot quads use a different winding from billboards, again starting at the base 8.
        EXPECT_EQ(indices, (std::vector<std::uint16_t>{8, 9, 10, 8, 10, 11}));
    }

    // Turned by its angles: a quarter turn about x stands the spot up.
    spots->Clear();
    // For a spot, velocity holds rotation angles. π/2 about x turns the quad's +y edge into +z.
    desc.velocity = Vec3(kPi / 2, 0, 0);
    desc.position = Vec3(100, 0, 0);
    m_manager->Emit(desc);
    const Vec3 corner = spots->GetQuads()[0][2].position;
    EXPECT_NEAR(corner.x, 101, 1e-5f);
    // The 0.03 lift now points along -y, and the corner rises one unit in z.
    EXPECT_NEAR(corner.y, -0.03f, 1e-5f);
    EXPECT_NEAR(corner.z, 1, 1e-5f);
}

} // namespace
