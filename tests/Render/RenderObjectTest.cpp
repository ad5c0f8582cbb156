/*
 * Tests how render objects fill shared vertex and index destinations: rebasing indices by a base
 * vertex, recomputing world vertices only after the owner moves, moving part boxes, chaining
 * vertex effects, and skipping static or empty objects. Copying, baked static buffers and their
 * release are tested against a started renderer on a headless device. Sprites are checked against
 * a global camera for facing, dimming and quad layout, and lights for how they take their owner's
 * position. ShiftU counts its own runs, so a test can tell a cloned effect from the original.
 * Destination pre-fills memory with markers, so slots a fill left alone stay visible.
 */
#include "RenderFixture.h"

#include "Render/PAnimation.h"
#include "Render/PCamera.h"
#include "Render/PLight.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "support/DrawnMesh.h"
#include "support/FakeRenderNode.h"
#include "support/MathExpect.h"

#include <cmath>
#include <cstring>

using namespace Platform;

namespace {

// Used for quarter turns, both in rotation matrices and in a sprite's roll.
constexpr float kPi = 3.14159265f;

// u := u * scale + shift on every vertex; counts how often it ran.
class ShiftU : public IPVertexEffect {
public:
    ShiftU(float scale, float shift) : m_scale(scale), m_shift(shift) {}
    void Update(float) override {}
    // Each vertex is copied from source before u changes, so one effect's output can feed the
    // next. With (1, 1) then (2, 0), u = 0.25 becomes 1.25 and then 2.5.
    void Apply(SceneVertex* destination, const SceneVertex* source, int count) override
    {
        ++applied;
        for (int i = 0; i < count; ++i) {
            destination[i] = source[i];
            destination[i].uv0.x = destination[i].uv0.x * m_scale + m_shift;
        }
    }
    // The clone copies the counter as well, so a clone made before any Fill starts at zero.
    std::unique_ptr<IPVertexEffect> Clone() const override { return std::make_unique<ShiftU>(*this); }
    // Public so that a test can read how often this particular instance ran.
    int applied = 0;

private:
    float m_scale;
    float m_shift;
};

// Swaps to ExpectNear's (expected, actual) order, with a 1e-4 tolerance that absorbs float error
// from kPi rotations.
void ExpectVecNear(const Vec3& actual, const Vec3& expected)
{
    ExpectNear(expected, actual, 1e-4f);
}

// The normal and diffuse are fixed, so tests can check that Fill carries them through unchanged;
// only u varies per vertex.
SceneVertex Vertex(float x, float y, float z, float u = 0)
{
    SceneVertex v;
    v.position = Vec3(x, y, z);
    v.normal = Vec3(0, 0, 1);
    v.diffuse = 0xFF112233u;
    v.uv0 = Vec2(u, 0);
    return v;
}

// A triangle whose world copy matches its model vertices.
CPRefPtr<CPRenderObject> Triangle(RenderNode* owner = nullptr)
{
    // The owner may be null, in which case no world transform is ever applied.
    CPRefPtr<CPRenderObject> object = new CPRenderObject(owner);
    object->GetVertices() = {Vertex(0, 0, 0, 0.25f), Vertex(1, 0, 0, 0.5f), Vertex(0, 1, 0, 0.75f)};
    // Without this copy the object has no world vertices and Fill writes nothing, as the
    // reserve-nothing cases show.
    object->GetWorldVertices() = object->GetVertices();
    object->GetIndices() = {0, 1, 2};
    return object;
}

// Destinations filled with a marker, to see what a fill left untouched.
struct Destination {
    Destination()
    {
        // Every byte is set to 0xAB so that VerticesUntouched can compare byte by byte.
        std::memset(static_cast<void*>(vertices), 0xAB, sizeof vertices);
        // Index slots start at 0xEEEE, a value no test expects a fill to write.
        std::fill(std::begin(indices), std::end(indices), 0xEEEE);
    }
    bool VerticesUntouched() const
    {
        // True only when no byte of any of the eight vertices changed.
        const auto* bytes = reinterpret_cast<const unsigned char*>(vertices);
        return std::all_of(bytes, bytes + sizeof vertices, [](unsigned char b) { return b == 0xAB; });
    }
    // Eight slots are more than a triangle (3) or a quad (4) needs, so any write past the expected
    // count shows up.
    SceneVertex vertices[8];
    std::uint16_t indices[8];
};

} // namespace

TEST(RenderObject, IndicesAreRebasedWithSixteenBitWrapAround)
{
    CPRefPtr<CPRenderObject> object = Triangle();
    object->GetIndices() = {0, 600, 2};
    EXPECT_EQ(object->GetVertexCount(), 3);
    EXPECT_EQ(object->GetIndexCount(), 3);
    Destination out;
    // The base vertex is 65000, so each written index is its own value plus 65000, truncated to 16
    // bits. For example, 600 + 65000 = 65600 wraps to 65600 - 65536 = 64.
    object->Fill(out.vertices, out.indices, 65000, 0);
    EXPECT_EQ(out.indices[0], 65000);
    EXPECT_EQ(out.indices[1], 64);
    EXPECT_EQ(out.indices[2], 65002);
    // Only GetIndexCount indices are written, so the fourth slot keeps its marker.
    EXPECT_EQ(out.indices[3], 0xEEEE);
    EXPECT_EQ(out.vertices[1].position, Vec3(1, 0, 0));
    EXPECT_EQ(out.vertices[2].diffuse, 0xFF112233u);
    CollectGarbage();
}

TEST(RenderObject, ObjectsThatWouldWriteNothingReserveNothing)
{
    struct Case {
        const char* what;
        bool noVertices;
        bool noWorldVertices;
        bool isStatic;
        int vertexCount; // what the object reports
        int indexCount;
    };
    const Case cases[] = {
        // Reporting its indices would reserve room that is never written.
        {"no vertices, indices kept", true, true, false, 0, 0},
        {"geometry without its world copy", false, true, false, 0, 0},
        // A static object draws from its own buffers: counted, never written.
        {"static", false, false, true, 3, 3},
    };
    // Each case starts from a fresh triangle and removes only what its flags name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPRefPtr<CPRenderObject> object = Triangle();
        if (c.noVertices)
            object->GetVertices().clear();
        if (c.noWorldVertices)
            object->GetWorldVertices().clear();
        object->SetStatic(c.isStatic);
        EXPECT_EQ(object->GetVertexCount(), c.vertexCount);
        EXPECT_EQ(object->GetIndexCount(), c.indexCount);
        Destination out;
        // In every case neither the vertex bytes nor the first index slot may change.
        object->Fill(out.vertices, out.indices, 0, 0);
        EXPECT_TRUE(out.VerticesUntouched());
        EXPECT_EQ(out.indices[0], 0xEEEE);
    }
    CollectGarbage();
}

// A mesh part with its world copy hands over its indices as they stand, with
// the first and the last; without a world copy, and for the kinds that build
// their geometry each frame, nothing is written.
TEST(RenderObject, CopyIndicesCopiesAMeshPartsIndicesOnly)
{
    CPRefPtr<CPRenderObject> part = Triangle();
    part->GetIndices() = {2, 600, 1, 0};
    CPRefPtr<CPRenderObject> unplaced = Triangle();
    unplaced->GetWorldVertices().clear();
    CPRefPtr<IPRenderObject> animated(new CPAnimatedObject);
    CPRefPtr<IPRenderObject> sprite(new CPSprite(1.0f));
    CPRefPtr<IPRenderObject> particles(new CPParticleRenderObject);
    struct Case {
        const char* what;
        IPRenderObject* object;
        std::vector<std::uint16_t> written;
        int first;
        int last;
    };
    // first and last are the first and last entries of the list (2 and 0), not its minimum and
    // maximum. -7 means the call left the outputs alone.
    const Case cases[] = {
        {"mesh part", part.Get(), {2, 600, 1, 0}, 2, 0},
        {"mesh part without world vertices", unplaced.Get(), {}, -7, -7},
        {"animated object", animated.Get(), {}, -7, -7},
        {"sprite", sprite.Get(), {}, -7, -7},
        {"particle batch", particles.Get(), {}, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Destination out;
        int first = -7;
        int last = -7;
        c.object->CopyIndices(out.indices, 0, first, last);
        // Checks every slot: the expected prefix first, then untouched markers.
        for (std::size_t i = 0; i < std::size(out.indices); ++i)
            EXPECT_EQ(out.indices[i], i < c.written.size() ? c.written[i] : 0xEEEE) << i;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
    // Drops every reference before CollectGarbage runs.
    part.Reset();
    unplaced.Reset();
    animated.Reset();
    sprite.Reset();
    particles.Reset();
    CollectGarbage();
}

TEST(RenderObject, WorldVerticesAreRecomputedOnlyWhenTheOwnerMoved)
{
    FakeRenderNode owner(RENDER_KIND_MESH);
    CPRefPtr<CPRenderObject> object = Triangle(&owner);
    // A quarter turn about z, then a move to (10, 0, 5).
    owner.world = MatrixRotationZ(kPi / 2) * MatrixTranslation(10, 0, 5);
    // Flags the move; the first Fill consumes the flag and recomputes the world vertices.
    owner.worldChanged = true;

    Destination out;
    object->Fill(out.vertices, out.indices, 0, 0);
    EXPECT_FALSE(owner.worldChanged);
    // With the rotation applied before the move, (1,0,0) turns to (0,1,0) and then lands at
    // (10,1,5). Likewise (0,1,0) turns to (-1,0,0) and lands at (9,0,5).
    ExpectVecNear(out.vertices[1].position, Vec3(10, 1, 5));
    ExpectVecNear(out.vertices[2].position, Vec3(9, 0, 5));
    // Normals turn but do not move.
    ExpectVecNear(out.vertices[1].normal, Vec3(0, 0, 1));
    EXPECT_EQ(out.vertices[1].diffuse, 0xFF112233u);
    ExpectVecNear(object->GetWorldVertices()[1].position, Vec3(10, 1, 5));

    // Unmoved: the previous world vertices are copied as they are.
    owner.world = MatrixTranslation(100, 100, 100);
    Destination again;
    object->Fill(again.vertices, again.indices, 0, 0);
    // worldChanged is still false, so the new world matrix is ignored and the stored (10,1,5) is
    // copied.
    ExpectVecNear(again.vertices[1].position, Vec3(10, 1, 5));
    CollectGarbage();
}

TEST(RenderObject, PartBoxesBelowStateOneMoveWithTheBody)
{
    FakeRenderNode owner(RENDER_KIND_MESH);
    CPRefPtr<CPRenderObject> object = Triangle(&owner);
    object->GetPartBoxes().resize(2);
    for (PartBox& part : object->GetPartBoxes()) {
        part.box = CPBBox(Vec3(0, 0, 0), Vec3(1, 1, 1));
        part.box.Update();
    }
    // A state of 1 is not below one, so this box must stay where it is.
    object->GetPartBoxes()[1].state = 1.0f;
    object->SetHasPartBoxes(true);

    owner.MoveTo(Vec3(5, 0, 0));
    Destination out;
    object->Fill(out.vertices, out.indices, 0, 0);
    // After Update the minimum is (-1,-1,-1), as the unmoved box shows. Part 0 is shifted by the
    // owner's (5,0,0) to (4,-1,-1).
    ExpectVecNear(object->GetPartBoxes()[0].box.minimum, Vec3(4, -1, -1));
    ExpectVecNear(object->GetPartBoxes()[1].box.minimum, Vec3(-1, -1, -1));
    CollectGarbage();
}

TEST(RenderObject, EffectsChainFromTheWorldVerticesWithoutAccumulating)
{
    CPRefPtr<CPRenderObject> object = Triangle();
    object->AddVertexEffect(std::make_unique<ShiftU>(1.0f, 1.0f)); // u + 1
    object->AddVertexEffect(std::make_unique<ShiftU>(2.0f, 0.0f)); // then x 2
    ASSERT_TRUE(object->HasEffects());
    // Running two frames shows that the effects start from the world vertices each time. Vertex 2
    // gives 0.75 + 1 = 1.75, then 1.75 × 2 = 3.5, in both frames.
    for (int frame = 0; frame < 2; ++frame) {
        Destination out;
        object->Fill(out.vertices, out.indices, 0, 0);
        EXPECT_FLOAT_EQ(out.vertices[0].uv0.x, 2.5f);
        EXPECT_FLOAT_EQ(out.vertices[2].uv0.x, 3.5f);
    }
    EXPECT_FLOAT_EQ(object->GetWorldVertices()[0].uv0.x, 0.25f);
    CollectGarbage();
}

TEST_F(RenderTest, CopiedMeshPartSharesStaticBuffersAndClonesItsEffects)
{
    // A started renderer and material library are needed for GetMaterial and GetMeshBuffers.
    ASSERT_TRUE(StartRenderer());
    CPRefPtr<CPMaterial> material = m_library->GetMaterial(20, "simple.fx", {});
    FakeRenderNode owner(RENDER_KIND_MESH);
    CPRefPtr<CPRenderObject> source = Triangle(&owner);
    source->SetMaterial(material);
    source->SetStatic(true);
    // Registers the triangle's 3 vertices and 3 indices under the name "Wheel".
    const MeshBuffers* buffers =
        m_render->GetMeshBuffers("Wheel", source->GetVertices().data(), source->GetIndices().data(), 3, 3);
    ASSERT_NE(buffers, nullptr);
    source->SetMeshBuffers("Wheel", buffers);
    source->AddVertexEffect(std::make_unique<ShiftU>(1.0f, 1.0f));
    source->GetPartBoxes().resize(1);
    source->SetHasPartBoxes(true);

    CPRefPtr<CPRenderObject> copy = new CPRenderObject;
    // CopyFrom shares the owner, material, static flag, name, buffer pointer and vertices. The
    // part boxes are not carried over, and the effects are cloned into new instances.
    copy->CopyFrom(source);
    EXPECT_EQ(copy->GetOwner(), &owner);
    EXPECT_EQ(copy->GetMaterial(), material);
    EXPECT_TRUE(copy->IsStatic());
    EXPECT_EQ(copy->GetMeshName(), "Wheel");
    EXPECT_EQ(copy->GetMeshBuffers(), buffers);
    EXPECT_EQ(copy->GetVertices().size(), 3u);
    EXPECT_TRUE(copy->GetPartBoxes().empty());
    ASSERT_EQ(copy->GetVertexEffects().size(), 1u);
    EXPECT_NE(copy->GetVertexEffects()[0].get(), source->GetVertexEffects()[0].get());

    // The copy's effects run on their own.
    copy->SetStatic(false);
    Destination out;
    copy->Fill(out.vertices, out.indices, 0, 0);
    EXPECT_EQ(static_cast<ShiftU*>(copy->GetVertexEffects()[0].get())->applied, 1);
    EXPECT_EQ(static_cast<ShiftU*>(source->GetVertexEffects()[0].get())->applied, 0);
}

// A static part whose vertices a placement changes draws from buffers of
// its own, as the named ones keep the mesh as modelled; so does a copy of
// it. Each record goes with its part, or with the renderer's release. When
// the device makes none, the part is placed and written each frame.
TEST_F(RenderTest, ABakedStaticPartDrawsFromBuffersOfItsOwn)
{
    ASSERT_TRUE(StartRenderer());
    FakeRenderNode owner(RENDER_KIND_MESH);
    owner.MoveTo(Vec3(10, 0, 0));
    // Each call makes a static triangle, bound to the shared "Rock" buffers, whose owner sits at
    // (10,0,0).
    auto part = [&] {
        CPRefPtr<CPRenderObject> made = Triangle(&owner);
        made->SetMeshBuffers(
            "Rock", m_render->GetMeshBuffers("Rock", made->GetVertices().data(), made->GetIndices().data(), 3, 3));
        made->SetStatic(true);
        return made;
    };
    // Counts the device's live managed vertex buffers.
    auto live = [this] { return Device()->LiveResources(ResourceType::VertexBuffer, ResourcePool::Managed); };
    CPRefPtr<CPRenderObject> plain = part();
    const MeshBuffers* named = plain->GetMeshBuffers();
    ASSERT_NE(named, nullptr);
    // Taken after the named record exists, so later counts measure only per-part buffers.
    const int before = live();
    // An identity placement keeps the part on the named buffers; no buffer of its own is made.
    plain->TransformVertices(MatrixIdentity());
    EXPECT_EQ(plain->GetMeshBuffers(), named);

    CPRefPtr<CPRenderObject> scaled = part();
    scaled->TransformVertices(MatrixScaling(2, 3, 1));
    CPRefPtr<CPRenderObject> copy = new CPRenderObject;
    copy->CopyFrom(scaled);
    // The scaled part and its copy each add one buffer.
    EXPECT_EQ(live(), before + 2);
    const struct {
        const char* what;
        CPRenderObject* part;
        Vec3 half;
    } cases[] = {{"unscaled", plain.Get(), Vec3(0.5f, 0.5f, 0)},
                 {"scaled", scaled.Get(), Vec3(1, 1.5f, 0)},
                 {"its copy", copy.Get(), Vec3(1, 1.5f, 0)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vec3 half;
        // Half sizes are checked only when DrawnHalfSizes reports them.
        if (DrawnHalfSizes(*c.part, half))
            ExpectVecNear(half, c.half);
    }
    EXPECT_NE(copy->GetMeshBuffers(), scaled->GetMeshBuffers());
    scaled.Reset();
    copy.Reset();
    CollectGarbage();
    // Releasing both parts and collecting returns the count to its earlier value.
    EXPECT_EQ(live(), before);

    CPRefPtr<CPRenderObject> released = part();
    released->TransformVertices(MatrixScaling(2, 2, 2));
    // Releases the named record as well as this part's own buffer.
    m_render->ReleaseMeshBuffers();
    EXPECT_EQ(released->GetMeshBuffers(), nullptr);
    EXPECT_EQ(live(), before - 1) << "the named record and the part's own are gone";

    CPRefPtr<CPRenderObject> unbuffered = part();
    // The next creation fails, so the part gets no buffer of its own and stops being static.
    Device()->FailNextCreations(1);
    unbuffered->TransformVertices(MatrixScaling(2, 2, 2));
    EXPECT_FALSE(unbuffered->IsStatic());
    Destination out;
    unbuffered->Fill(out.vertices, out.indices, 0, 0);
    // (1,0,0) is scaled to (2,0,0), then placed by the owner at (12,0,0) during Fill.
    ExpectVecNear(out.vertices[1].position, Vec3(12, 0, 0));
    CollectGarbage();
}

class SpriteTest : public ::testing::Test {
protected:
    // The camera sits at (0,10,0), looking at the origin with z up. It is published through the
    // global g_currentCamera, which sprites read.
    SpriteTest()
    {
        m_camera = new CPPerspectiveCamera;
        LookFrom(Vec3(0, 10, 0));
        g_currentCamera = m_camera.Get();
        m_sprite = new CPSprite(2.0f);
        m_sprite->SetOwner(&m_owner);
        m_owner.kind = RENDER_KIND_SPRITE;
    }
    ~SpriteTest() override
    {
        // The global is cleared before the camera is released, so it never points at a freed
        // camera.
        g_currentCamera = nullptr;
        m_camera.Reset();
        m_sprite.Reset();
        CollectGarbage();
    }

    void LookFrom(const Vec3& eye, const Vec3& up = Vec3(0, 0, 1))
    {
        m_camera->eye = eye;
        m_camera->target = Vec3(0, 0, 0);
        m_camera->up = up;
        m_camera->fieldOfView = 1.0f;
        m_camera->nearDistance = 0.5f;
        m_camera->farDistance = 100.0f;
        // Forces Update to rebuild both the view and the projection.
        m_camera->viewDirty = true;
        m_camera->projectionDirty = true;
        m_camera->Update(64, 64);
    }

    CPRefPtr<CPPerspectiveCamera> m_camera;
    FakeRenderNode m_owner;
    CPRefPtr<CPSprite> m_sprite;
};

TEST_F(SpriteTest, ViewAngleLimitShowsAndDimsBySide)
{
    // acos(0) is a right angle, the angle between axis (1,0,0) and the direction to a camera on
    // +y.
    const float rightAngle = std::acos(0.0f);
    struct Case {
        const char* what;
        Vec3 axis;
        float limit;
        bool rootTurned; // the parent turned half round about z
        Vec3 eye;
        int vertices;
        std::uint32_t color;
    };
    const Case cases[] = {
        {"no limit keeps the stored colour", Vec3(1, 0, 0), 0.0f, false, Vec3(0, 10, 0), 4, 0x80FF0000u},
        {"facing the camera", Vec3(0, 1, 0), 1.0f, false, Vec3(0, 10, 0), 4, 0xFFFFFFFFu},
        {"at the limit", Vec3(1, 0, 0), rightAngle, false, Vec3(0, 10, 0), 4, 0x4C4C4C4Cu},
        {"just past the limit", Vec3(1, 0, 0), rightAngle - 1e-3f, false, Vec3(0, 10, 0), 0, 0x80FF0000u},
        // Only the topmost object's rotation turns the axis.
        {"facing away", Vec3(0, -1, 0), 1.0f, false, Vec3(0, 10, 0), 0, 0x80FF0000u},
        {"axis turned by the root", Vec3(0, -1, 0), 1.0f, true, Vec3(0, 10, 0), 4, 0xFFFFFFFFu},
        // Straight above there is no side to measure: it faces the camera.
        {"camera straight above", Vec3(1, 0, 0), 0.5f, false, Vec3(0, 0.0f, 10), 4, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRenderNode root;
        m_owner.parent = nullptr;
        if (c.rootTurned) {
            // A half turn about z, which turns axis (0,-1,0) into (0,1,0), toward the camera.
            root.rotation = Quaternion(0, 0, 1, 0);
            m_owner.parent = &root;
        }
        // With the camera above, up becomes +y, since z up would be parallel to the view
        // direction.
        LookFrom(c.eye, c.eye.z > 0 ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
        m_sprite->m_facingAxis = c.axis;
        m_sprite->m_viewAngleLimit = c.limit;
        // The colour is reset for each case, and only the counts are taken before it is checked.
        m_sprite->m_color = 0x80FF0000u;
        EXPECT_EQ(m_sprite->GetVertexCount(), c.vertices);
        EXPECT_EQ(m_sprite->GetIndexCount(), c.vertices == 4 ? 6 : 0);
        EXPECT_EQ(m_sprite->m_color, c.color);
        Destination out;
        m_sprite->Fill(out.vertices, out.indices, 0, 0);
        // Fill writes vertices only when the sprite reported four.
        EXPECT_EQ(out.VerticesUntouched(), c.vertices == 0);
    }
    // root was local to the loop, so the parent pointer must not outlive it.
    m_owner.parent = nullptr;
}

TEST_F(SpriteTest, QuadSpansTheCameraAxesAroundItsOwner)
{
    m_owner.MoveTo(Vec3(3, 0, 1));
    m_sprite->m_uMin = 0.25f;
    m_sprite->m_vMax = 0.5f;
    m_sprite->m_roll = kPi / 2;
    ASSERT_EQ(m_sprite->GetVertexCount(), 4);
    Destination out;
    // Base vertex 7 offsets the quad's indices.
    m_sprite->Fill(out.vertices, out.indices, 7, 0);
    // Looking along -y with z up, the camera's right is +x and its up +z. A
    // quarter roll turns the first corner (-h, -h) to (h, -h) in those axes.
    ExpectVecNear(out.vertices[0].position, Vec3(3 + 2, 0, 1 - 2));
    ExpectVecNear(out.vertices[1].position, Vec3(3 + 2, 0, 1 + 2));
    ExpectVecNear(out.vertices[2].position, Vec3(3 - 2, 0, 1 + 2));
    // Corner 0 takes uMin and corner 2 takes vMax, while the other bounds keep 0 and 1.
    EXPECT_EQ(out.vertices[0].uv0, Vec2(0.25f, 0));
    EXPECT_EQ(out.vertices[2].uv0, Vec2(1, 0.5f));
    EXPECT_EQ(out.vertices[3].diffuse, 0xFFFFFFFFu);
    // Two triangles, (0,2,1) and (0,3,2), each offset by 7.
    const std::uint16_t expected[] = {7, 9, 8, 7, 10, 9};
    EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), out.indices));

    // A copy draws the same quad with effects of its own.
    m_sprite->AddVertexEffect(std::make_unique<ShiftU>(1.0f, 1.0f));
    // It is built with 0.5, but after CopyFrom it draws the same quad as the size-2 sprite.
    CPRefPtr<CPSprite> copy = new CPSprite(0.5f);
    copy->SetOwner(&m_owner);
    copy->CopyFrom(*m_sprite);
    Destination copied;
    copy->Fill(copied.vertices, copied.indices, 7, 0);
    ExpectVecNear(copied.vertices[0].position, Vec3(3 + 2, 0, 1 - 2));
    // The cloned effect adds 1 to the 0.25 of corner 0.
    EXPECT_EQ(copied.vertices[0].uv0, Vec2(1.25f, 0));
    EXPECT_EQ(static_cast<ShiftU*>(copy->GetVertexEffects()[0].get())->applied, 1);
    EXPECT_EQ(static_cast<ShiftU*>(m_sprite->GetVertexEffects()[0].get())->applied, 0);

    // Without a camera there is nothing to face: nothing is reserved or written.
    g_currentCamera = nullptr;
    EXPECT_EQ(m_sprite->GetVertexCount(), 0);
    Destination none;
    m_sprite->Fill(none.vertices, none.indices, 0, 0);
    EXPECT_TRUE(none.VerticesUntouched());
}

TEST(Light, RecordTakesTheOwnersPosition)
{
    FakeRenderNode owner(RENDER_KIND_LIGHT);
    owner.world = MatrixRotationZ(1.0f) * MatrixTranslation(4, 5, 6);
    CPRefPtr<CPLight> light = new CPLight;
    // Before an owner is set, the record's type is 0.
    EXPECT_EQ(static_cast<int>(light->GetLightRecord()->type), 0);
    light->SetOwner(&owner);
    light->Record().type = LightType::Point;
    const Light* record = light->GetLightRecord();
    EXPECT_EQ(record, light->GetLightRecord());
    // Only the translation (4,5,6) is taken; the rotation does not affect the position.
    EXPECT_EQ(record->position, Vec3(4, 5, 6));
    EXPECT_EQ(record->type, LightType::Point);
    light.Reset();
    CollectGarbage();
}
