/*
 * Tests the object loader both directly, calling its static description parser and block lookup,
 * and end to end, loading objects from files the fixture writes into the test folder. LoadObject
 * reads an .rdf description, loads the mesh it names, builds a tree of game objects from the mesh
 * parts and the description's element lines (sprites, lights, particle systems, levels of detail),
 * and picks each part's materials and behaviour from the block matching its name. The fixture
 * captures the log and scopes physics so that failures can be checked by their reports and physics
 * data read back from the loaded objects.
 */
#include "MeshWriter.h"
#include "RenderFixture.h"

#include "Core/PScriptManager.h"
#include "Physics/PPhysicData.h"
#include "Render/PLight.h"
#include "Render/PObjectLoader.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"
#include "Render/PVertexEffects.h"
#include "support/ScopedObjectPhysics.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// One cuboid part of the given centre and half size; the cuboid also sets the part's main box,
// which tests read back.
MeshPart Part(const std::string& name, const Vec3& centre = Vec3(), float half = 0.5f)
{
    MeshPart part;
    part.name = name;
    AddCuboid(part, centre, Vec3(half, half, half));
    return part;
}

// A box record (type 0) with a fixed mass of 5; the cylinder record in
// MeshDescriptionBuildsItsTree uses type 1.
GeometryData BoxGeometry(float a, float b, float c, const Vec3& position, const Quaternion& rotation)
{
    GeometryData g;
    g.type = 0;
    g.a = a;
    g.b = b;
    g.c = c;
    g.position = position;
    g.rotation = rotation;
    g.mass = 5;
    return g;
}

class ObjectLoader : public RenderTest {
protected:
    // Writes each effect the loader may choose, including the holey, shadow and error variants,
    // all declaring two textures.
    ObjectLoader()
    {
        for (const char* effect : {"simple.fx", "holey.fx", "holey_shadow.fx", "shad2.fx", "error.fx"})
            Write(std::string("Data/Effects/") + effect, MakeEffect("texture tex0;\ntexture tex1;"));
        Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFF00FFu));
        Write("Data/Textures/metal.tga", MakeTga(2, 2, 0xFF808080u));
        UseAdapter();
        EXPECT_TRUE(StartRenderer());
    }

    // MeshKindOfName picks the binary layout from the name, so "bike.p3d" is written as P3d and
    // ".x" names as plain files.
    void WriteMesh(const std::string& name, const MeshFileData& file)
    {
        Write("Data/Meshes/" + name, WriteMeshFile(file, MeshKindOfName(name)));
    }

    // The library shares equal materials, so comparing a loaded material with this result by
    // pointer checks that the loader chose the same layer, effect and textures.
    CPRefPtr<CPMaterial> Material(std::int32_t layer, const std::string& effect,
                                  const std::vector<std::string>& textures)
    {
        return m_library->GetMaterial(layer, effect, textures);
    }

    // Null when the object's render object is not a mesh, such as a sprite.
    static CPRenderObject* Mesh(const CPRefPtr<CPGameObject>& object)
    {
        return dynamic_cast<CPRenderObject*>(object->GetRenderObject());
    }

    // Members are built in declaration order, so the loader is made after the log capture and
    // physics scope and destroyed before them.
    LogCapture m_log;
    ScopedObjectPhysics m_physics;
    CPObjectLoader m_loader;
};

TEST(RdfParser, SectionsKeysAndElementLines)
{
    const std::string text = "Mesh = Bike.P3D\n"
                             "dropped = before any section\n"
                             "[Wheel]\n"
                             "EffectFile = Simple.FX\n"
                             "type = 1\n"
                             "type = 2\n"
                             "sprite = \"S1\",1,2,3\n"
                             "novalue\n"
                             "[body]\n"
                             "param = a\n"
                             "[wheel]\n"
                             "shadow = 0\n"
                             "linecolor = FF00FF00\n"
                             "linecolor = ff112233\n";
    RdfDescription description;
    // The parser takes a pointer and a length, so the text needs no terminator.
    CPObjectLoader::ParseDescription(text.data(), static_cast<std::int32_t>(text.size()), description);

    // The mesh value keeps its case, unlike section keys and values.
    EXPECT_EQ(description.meshSpec, "Bike.P3D");
    const SPDescriptionBlock* wheel = description.sections.Find("wheel");
    ASSERT_NE(wheel, nullptr);
    struct Case {
        const char* key;
        const char* value; // null: absent
    } cases[] = {
        {"effectfile", "simple.fx"}, // key and value lower-cased
        {"type", "2"},               // a repeated key replaces
        {"shadow", "0"},             // a repeated header continues the section
        {"novalue", ""},             // a line without "=" has an empty value
        {"sprite", nullptr},         // element keys are collected, not stored
        {"linecolor", nullptr},
    };
    for (const Case& c : cases) {
        const std::string* value = wheel->Find(c.key);
        if (c.value) {
            ASSERT_NE(value, nullptr) << c.key;
            EXPECT_EQ(*value, c.value) << c.key;
        } else {
            EXPECT_EQ(value, nullptr) << c.key;
        }
    }
    // Lines before the first header other than the mesh line make no section of their own.
    EXPECT_EQ(description.sections.Find("dropped"), nullptr);
    ASSERT_EQ(description.sprites.size(), 1u);
    // Sprite lines are split at commas, unquoted and lower-cased, and collected for the whole file
    // whatever section they sit in.
    EXPECT_EQ(description.sprites[0], (std::vector<std::string>{"s1", "1", "2", "3"}));
    // A later linecolor replaces the earlier one and is lower-cased.
    EXPECT_EQ(description.lineColor, "ff112233");
}

TEST(RdfParser, BlocksFallBackByTrailingDigitsThenUnderscores)
{
    SPSectionTable sections(100);
    sections["wheel_12"]["k"] = "exact";
    sections["wheel_"]["k"] = "digits";
    sections["wheel"]["k"] = "underscores";
    sections["a1b"]["k"] = "a1b";
    // FindBlock tries the exact name, then the name without trailing digits, then that without
    // trailing underscores: "wheel_7" finds "wheel_", and "a1b2" loses only its final digit to
    // find "a1b".
    struct Case {
        const char* name;
        const char* block;
    } cases[] = {
        {"wheel_12", "exact"}, {"wheel_7", "digits"}, {"wheel", "underscores"}, {"a1b2", "a1b"}, {"frame", nullptr}};
    for (const Case& c : cases) {
        const SPDescriptionBlock* block = CPObjectLoader::FindBlock(sections, c.name);
        if (!c.block) {
            EXPECT_EQ(block, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(block, nullptr) << c.name;
        EXPECT_EQ(*block->Find("k"), c.block) << c.name;
    }
    // With "wheel_" gone, "wheel_7" falls through to "wheel".
    sections.Erase("wheel_");
    EXPECT_EQ(*CPObjectLoader::FindBlock(sections, "wheel_7")->Find("k"), "underscores");
}

TEST_F(ObjectLoader, MeshDescriptionBuildsItsTree)
{
    MeshFileData file;
    MeshPart body = Part("Body", Vec3(0, 0, 1));
    body.position = Vec3(1, 2, 3);
    body.rotation = Quaternion(0, 0, 0.6f, 0.8f);
    body.physical = BoxGeometry(2, 1, 1, Vec3(), Quaternion());
    body.physical.mass = 40;
    body.geometries = {BoxGeometry(1, 2, 3, Vec3(0, 0, 0), Quaternion(0, 0, 0.6f, 0.8f))};
    GeometryData cylinder;
    cylinder.type = 1;
    cylinder.diameter = 0.5f;
    cylinder.b = 0.2f;
    cylinder.rotation = Quaternion(0.6f, 0, 0, 0.8f);
    body.geometries.push_back(cylinder);
    body.children = {Part("wheel_1"), Part("wheel_2")};
    file.parts = {body};
    WriteMesh("bike.p3d", file);
    WriteMesh("far.p3d", MeshFileData{2, 1, {Part("far")}, {}, {}});
    Write("Data/Meshes/far.rdf", "mesh=far.p3d\n");
    // [wheel] serves both wheel parts through FindBlock; the sprite, light, line and lod lines
    // under it apply to the whole file.
    Write("Data/Meshes/bike.rdf", "mesh=bike.p3d\n"
                                  "[body]\n"
                                  "effectfile=Simple.fx\ntexturefile1=metal.tga\ntype=2\nparam=Rider\n"
                                  "[wheel]\n"
                                  "effectfile=holey.fx\ntexturefile1=metal.tga\nvisible=0\n"
                                  "sprite=lamp,1,2,3,0.5,,0,1,0,0.8\n"
                                  "sprite=tail,0,0,0,0.25,wheel_2,0,0,1,\n"
                                  "light=headlight,body,x,4,5,6,1,0.5,0.25,0.1,30\n"
                                  "light=lost,,x,0,0,0,1,1,1,1,1\n"
                                  "linekeypoint=1,2,3\n"
                                  "linecolor=ff102030\n"
                                  "lod=null,50\n"
                                  "lod=far.rdf,200\n");

    // Loaded at layer 20: the body's type=2 puts its material on layer 22, while the wheel block
    // has no type and stays on 20.
    CPRefPtr<CPGameObject> root = m_loader.LoadObject("bike.rdf", 20);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetName(), "body") << "a file of one part has that part as its root";
    EXPECT_EQ(root->m_sourceName, "bike.rdf");
    EXPECT_EQ(root->GetRenderKind(), RENDER_KIND_MESH);
    ASSERT_NE(Mesh(root), nullptr);
    EXPECT_EQ(Mesh(root)->GetMaterial(), Material(22, "simple.fx", {"metal.tga"}));
    // The body's simple.fx gets the renderer's shadow material, while the wheel's holey.fx gets
    // holey_shadow.fx on layer 16.
    EXPECT_EQ(root->GetShadowMaterial(), m_render->GetShadowMaterial());
    // The param value is lower-cased.
    EXPECT_EQ(root->m_param, "rider");
    EXPECT_EQ(root->GetPosition(), Vec3(1, 2, 3));
    EXPECT_EQ(root->GetRotation().z, -0.6f) << "placements are applied conjugated";
    EXPECT_EQ(root->GetMainBox().centre, Vec3(0, 0, 1));
    EXPECT_EQ(root->GetMainBox().halfExtents, Vec3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(Mesh(root)->IsStatic()) << "a part without vertex effects draws from cached buffers";
    // The mesh name joins file name and part name with nothing between.
    EXPECT_EQ(Mesh(root)->GetMeshName(), "bike.p3dbody");

    // The box geometry stands on its position and turns like the placement.
    ASSERT_EQ(root->GetBoxList().size(), 1u) << "cylinders add no hit box";
    const CPBBox& hit = root->GetBoxList()[0];
    // The geometry's a, b, c = 1, 2, 3 give half extents a/2, c/2, b/2 = 0.5, 1.5, 1.0.
    EXPECT_EQ(hit.halfExtents, Vec3(0.5f, 1.5f, 1.0f));
    // The stored geometry position is zero, yet the box and the physics record both sit at (0, 0,
    // 1), which is also the body cuboid's centre.
    EXPECT_EQ(hit.localMatrix.m[3][2], 1.0f);
    // The stored quaternion is conjugated (z 0.6 becomes -0.6) and applied before the translation.
    EXPECT_EQ(hit.localMatrix, MatrixRotationQuaternion(Quaternion(0, 0, -0.6f, 0.8f)) * MatrixTranslation(0, 0, 1));
    auto* data = static_cast<CPPhysicData*>(root->GetPhysicData());
    ASSERT_NE(data, nullptr);
    // Both geometries reach the physics data, though only the box makes a hit box.
    ASSERT_EQ(data->m_geometries.size(), 2u);
    EXPECT_EQ(data->m_geometries[0].position, Vec3(0, 0, 1));
    // The physics applies every record's rotation conjugated: both kinds pass
    // it as stored so the kit's shapes turn like their hit boxes.
    EXPECT_EQ(data->m_geometries[0].rotation.z, 0.6f);
    EXPECT_EQ(data->m_geometries[1].rotation.x, 0.6f);
    // The mass comes from the part's physical record, not from the geometries' own mass of 5.
    EXPECT_EQ(data->m_mass, 40);

    // Children take the block of their name without digits and underscores.
    CPRefPtr<CPGameObject> wheel = root->FindChild("wheel_1");
    ASSERT_TRUE(wheel);
    // wheel_1 has no block of its own and takes [wheel], so it is also hidden.
    EXPECT_EQ(Mesh(wheel)->GetMaterial(), Material(20, "holey.fx", {"metal.tga"}));
    EXPECT_EQ(wheel->GetShadowMaterial(), Material(16, "holey_shadow.fx", {"metal.tga"}));
    EXPECT_FALSE(wheel->IsVisible());

    // lamp's parent field is empty, so it hangs under the root; its fields give position 1, 2, 3,
    // half size 0.5, facing axis 0, 1, 0 and view-angle limit 0.8.
    CPRefPtr<CPGameObject> lamp = root->FindChild("lamp");
    ASSERT_TRUE(lamp);
    EXPECT_EQ(lamp->GetParent().Get(), root.Get());
    EXPECT_EQ(lamp->GetRenderKind(), RENDER_KIND_SPRITE);
    auto* sprite = dynamic_cast<CPSprite*>(lamp->GetRenderObject());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->GetHalfSize(), 0.5f);
    EXPECT_EQ(sprite->m_facingAxis, Vec3(0, 1, 0));
    EXPECT_FLOAT_EQ(sprite->m_viewAngleLimit, 0.8f);
    EXPECT_EQ(lamp->GetPosition(), Vec3(1, 2, 3));
    EXPECT_FALSE(lamp->IsStatic());
    // Sprites are not static and cast no shadow.
    EXPECT_FALSE(lamp->CastsShadow());
    CPRefPtr<CPGameObject> tail = root->FindChild("tail");
    ASSERT_TRUE(tail);
    // tail names wheel_2 as its parent and hangs under that part.
    EXPECT_STREQ(tail->GetParent()->GetName(), "wheel_2");
    EXPECT_EQ(dynamic_cast<CPSprite*>(tail->GetRenderObject())->m_viewAngleLimit, 0.0f)
        << "an empty tenth field leaves the sprite as made";

    // After name and parent the fields give a third value, position 4, 5, 6, diffuse values (g =
    // 0.5), attenuation 0.1 and range 30.
    CPRefPtr<CPGameObject> headlight = root->FindChild("headlight");
    ASSERT_TRUE(headlight);
    ASSERT_NE(headlight->GetLight(), nullptr);
    const Platform::Light& light = headlight->GetLight()->Record();
    EXPECT_EQ(light.type, Platform::LightType::Point);
    EXPECT_EQ(light.range, 30);
    EXPECT_FLOAT_EQ(light.attenuation1, 0.1f);
    EXPECT_FLOAT_EQ(light.diffuse.g, 0.5f);
    EXPECT_EQ(headlight->GetPosition(), Vec3(4, 5, 6));
    EXPECT_FALSE(root->FindChild("lost")) << "a light whose parent names nobody is dropped";

    // linekeypoint gives one point, (1, 2, 3), and linecolor is read as hex.
    ASSERT_EQ(root->m_lineKeyPoints.size(), 1u);
    EXPECT_EQ(root->m_lineKeyPoints[0], Vec3(1, 2, 3));
    EXPECT_EQ(root->m_lineColor, 0xff102030u);
    // lod=null keeps an entry with no object at distance 50; far.rdf loads as its own object at
    // 200.
    ASSERT_EQ(root->GetLodList().size(), 2u);
    EXPECT_FALSE(root->GetLodList()[0].object);
    EXPECT_EQ(root->GetLodList()[0].distance, 50);
    ASSERT_TRUE(root->GetLodList()[1].object);
    EXPECT_STREQ(root->GetLodList()[1].object->GetName(), "far");
    EXPECT_EQ(root->GetLodList()[1].distance, 200);
}

// Three parts make a grouping root named after the description file, and psystem lines attach by
// parent name.
TEST_F(ObjectLoader, SeveralPartsHangUnderAGroupingRoot)
{
    MeshFileData file;
    file.partCount = 3;
    file.parts = {Part("a"), Part("b"), Part("c")};
    file.parts[1].boxes = {BoxData{Vec3(1, 0, 0), Vec3(2, 3, 4)}};
    WriteMesh("props.x", file);
    // smoke hangs under part a; snow needs weather; orphan names no object and is dropped.
    Write("Data/Meshes/props.rdf", "m=props.x\n"
                                   "psystem=smoke,a,0,0,1,0.5,fire\n"
                                   "psystem=snow,props.rdf,0,0,1,0.5,flakes\n"
                                   "psystem=orphan,nobody,0,0,1,0.5,fire\n");
    // The weather is global and set to 0 so the snow system is skipped.
    g_weather = 0;

    CPRefPtr<CPGameObject> root = m_loader.LoadObject("props.rdf", 0);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetName(), "props.rdf");
    EXPECT_EQ(root->GetRenderKind(), RENDER_KIND_GROUP);
    ASSERT_EQ(root->GetChildren().size(), 3u);
    CPRefPtr<CPGameObject> b = root->FindChild("b");
    // Box records in a plain file become the part's hit boxes.
    ASSERT_EQ(b->GetBoxList().size(), 1u) << "plain parts keep their box records";
    EXPECT_EQ(b->GetBoxList()[0].halfExtents, Vec3(2, 3, 4));
    // Plain parts carry no placement, so the position stays zero.
    EXPECT_EQ(b->GetPosition(), Vec3());
    CPRefPtr<CPGameObject> smoke = root->FindChild("smoke");
    ASSERT_TRUE(smoke);
    EXPECT_STREQ(smoke->GetParent()->GetName(), "a");
    EXPECT_FALSE(root->FindChild("snow")) << "no snow without weather";
    EXPECT_FALSE(root->FindChild("orphan"));
}

TEST_F(ObjectLoader, EmptyDescriptionGroupsItsSprites)
{
    Write("Data/Meshes/glow.rdf", "mesh=empty\n"
                                  "sprite=flare,0,0,2,1.5,nobody\n"
                                  "[flare]\neffectfile=simple.fx\ntexturefile1=metal.tga\ntype=3\n");
    // mesh=empty loads no mesh file; the root is a group named "empty".
    CPRefPtr<CPGameObject> root = m_loader.LoadObject("glow.rdf", 17);
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetName(), "empty");
    EXPECT_EQ(root->GetRenderKind(), RENDER_KIND_GROUP);
    // Unlike lights and particle systems, a sprite with an unknown parent is kept under the root.
    ASSERT_EQ(root->GetChildren().size(), 1u) << "an unknown parent falls back to the root";
    CPRefPtr<CPGameObject> flare = root->GetChildren()[0];
    // The sprite's half size 1.5 becomes its main box's half extents.
    EXPECT_EQ(flare->GetMainBox().halfExtents, Vec3(1.5f, 1.5f, 1.5f));
    // Loaded at layer 17 with type=3, so the material is on layer 20.
    EXPECT_EQ(dynamic_cast<CPSprite*>(flare->GetRenderObject())->GetMaterial(),
              Material(20, "simple.fx", {"metal.tga"}));
}

TEST_F(ObjectLoader, FailuresEndWithAReportOrThePlaceholder)
{
    // wrong.rdf describes the placeholder that a missing description falls back to.
    WriteMesh("wrong.x", MeshFileData{2, 1, {Part("placeholder")}, {}, {}});
    Write("Data/Meshes/wrong.rdf", "mesh=wrong.x\n");
    MeshFileData one{2, 1, {Part("body")}, {}, {}};
    std::string corrupt = WriteMeshFile(one, MeshFileKind::Plain);
    // Half of a plain file cannot be parsed.
    corrupt.resize(corrupt.size() / 2);
    Write("Data/Meshes/corrupt.x", corrupt);
    Write("Data/Meshes/corrupt.rdf", "mesh=corrupt.x\n");
    // Two stray bytes after the parts: the file loads and the tail is reported.
    Write("Data/Meshes/tail.x", WriteMeshFile(one, MeshFileKind::Plain) + "\x01\x02");
    Write("Data/Meshes/tail.rdf", "mesh=tail.x\n");
    // The named mesh does not exist, and the sprite line does not keep the object alive.
    Write("Data/Meshes/nomesh.rdf", "mesh=absent.x\nsprite=s,0,0,0,1\n");
    WriteMesh("loop.x", one);
    // The second lod names this file in upper case, so the self-check ignores case.
    Write("Data/Meshes/loop.rdf", "mesh=loop.x\nlod=null,10\nlod=LOOP.rdf,100\n");

    // missing.rdf yields the placeholder and a read report; corrupt.rdf yields nothing; tail.rdf
    // keeps its body; nomesh.rdf yields nothing despite its sprite.
    struct Case {
        const char* file;
        const char* rootName; // null: no root
        const char* report;   // expected in the log, or null
    } cases[] = {
        {"missing.rdf", "placeholder", "Object loader: \"Data\\Meshes\\missing.rdf\" cannot be read"},
        {"corrupt.rdf", nullptr, "corrupt.x is corrupt"},
        {"tail.rdf", "body", "tail.x: the bytes after its parts are ignored"},
        {"nomesh.rdf", nullptr, "Object loader: \"Data\\Meshes\\absent.x\" cannot be read"},
    };
    for (const Case& c : cases) {
        // Clearing the log per case keeps reports of earlier loads out of each check.
        m_log.Clear();
        CPRefPtr<CPGameObject> root = m_loader.LoadObject(c.file, 0);
        if (c.rootName) {
            ASSERT_TRUE(root) << c.file;
            EXPECT_STREQ(root->GetName(), c.rootName) << c.file;
        } else {
            EXPECT_FALSE(root) << c.file;
        }
        if (c.report) {
            EXPECT_NE(m_log.Text().find(c.report), std::string::npos) << c.file << ": " << m_log.Text();
        }
    }

    // A level of detail that names its own description ends with a report.
    m_log.Clear();
    CPRefPtr<CPGameObject> loop = m_loader.LoadObject("loop.rdf", 0);
    ASSERT_TRUE(loop);
    ASSERT_EQ(loop->GetLodList().size(), 2u);
    // The self-naming level keeps its slot with no object, so the list still has two entries.
    EXPECT_FALSE(loop->GetLodList()[1].object);
    EXPECT_NE(m_log.Text().find("names itself"), std::string::npos) << m_log.Text();

    // Without the placeholder the fallback ends instead of recursing.
    std::remove((m_folder.Path() + "/Data/Meshes/wrong.rdf").c_str());
    m_log.Clear();
    // With wrong.rdf gone the fallback fails too, and its report names wrong.rdf.
    EXPECT_FALSE(m_loader.LoadObject("missing.rdf", 0));
    EXPECT_NE(m_log.Text().find("wrong.rdf"), std::string::npos) << m_log.Text();
}

TEST_F(ObjectLoader, DescriptionBlocksChooseLooksAndBehaviour)
{
    Write("Data/Textures/grass_fire.tga", MakeTga(2, 2, 0xFF000000u));
    // metal_fire.tga exists only inside the mounted archive, grass_fire.tga on disk.
    MountArchive({{"Textures/metal_fire.tga", MakeTga(2, 2, 0xFF000000u)}});
    AnimationPart spin;
    spin.name = "Fan";
    spin.durations = {1, 1, 1};
    spin.matrices = {Matrix4(), Matrix4(), Matrix4()};
    Write("Data/Animations/spin.anm", WriteAnimationFile({spin}));

    MeshFileData file;
    file.partCount = 5;
    file.parts = {Part("road"), Part("road1"), Part("lamp"), Part("sign"), Part("hub")};
    file.parts[4].children = {Part("fan")};
    WriteMesh("street.x", file);
    // road and road1 each have an exact block; the vertexeffect list separates effects by ';' and
    // the animation list pairs name and file the same way.
    Write("Data/Meshes/street.rdf", "mesh=street.x\n"
                                    "[road]\ntexturefile1=grass.dds\n"
                                    "[road1]\ntexturefile1=metal.tga\n"
                                    "[lamp]\nvertexeffect=Flick 1,100,200 dropped;unknown 3;fade 1,2\n"
                                    "[sign]\nvertexeffect=unknown 1\nshadow=0\ncollision=0\nflametype=2\n"
                                    "[hub]\nanimation=idle,spin.anm;turn,missing.anm\n");

    CPRefPtr<CPGameObject> root = m_loader.LoadObject("street.rdf", 0);
    ASSERT_TRUE(root);
    CPRefPtr<CPGameObject> road = root->FindChild("road");
    CPRefPtr<CPGameObject> road1 = root->FindChild("road1");
    CPRefPtr<CPGameObject> lamp = root->FindChild("lamp");
    CPRefPtr<CPGameObject> sign = root->FindChild("sign");
    CPRefPtr<CPGameObject> fan = root->FindChild("fan");

    EXPECT_FALSE(Mesh(road)->IsStatic()) << "the road stays dynamic";
    EXPECT_TRUE(Mesh(road1)->IsStatic());
    // grass.dds leads to grass_fire.tga on disk, which becomes a fire material with holey.fx on
    // layer 20 although the load layer is 0.
    EXPECT_EQ(road->GetFireMaterial(), Material(20, "holey.fx", {"grass_fire.tga"}));
    EXPECT_FALSE(road1->GetFireMaterial()) << "a fire texture only inside an archive is not looked for";
    // With no effectfile the material has an empty effect name and only the block's texture.
    EXPECT_EQ(Mesh(road)->GetMaterial(), Material(0, "", {"grass.dds"}));

    EXPECT_FALSE(Mesh(lamp)->IsStatic());
    // Of "Flick 1,100,200 dropped", "unknown 3" and "fade 1,2", only the flicker is kept.
    ASSERT_EQ(Mesh(lamp)->GetVertexEffects().size(), 1u) << "only the flicker has the right parameters";
    EXPECT_TRUE(dynamic_cast<CPFlickVertexEffect*>(Mesh(lamp)->GetVertexEffects()[0].get()));
    EXPECT_FALSE(lamp->IsStatic());
    EXPECT_FALSE(Mesh(sign)->IsStatic()) << "an unknown effect still keeps the part dynamic";
    EXPECT_TRUE(Mesh(sign)->GetVertexEffects().empty());
    EXPECT_FALSE(sign->CastsShadow());
    EXPECT_EQ(sign->GetShadowMaterial(), m_render->GetShadowMaterial()) << "chosen before the flag changed";
    EXPECT_FALSE(sign->m_collision);
    EXPECT_EQ(sign->m_flameType, 2);

    // idle binds spin.anm's "Fan" to the fan part below the hub; turn's file is missing, so no
    // turn animation is added.
    ASSERT_TRUE(fan->GetCurrentAnimation()) << "the hub's block binds its subtree's parts by name";
    EXPECT_EQ(fan->GetCurrentAnimation()->GetTarget(), fan.Get());
    EXPECT_TRUE(fan->GetCurrentAnimation()->GetLoop());
    EXPECT_FALSE(fan->GetAnimation("turn"));
}

TEST_F(ObjectLoader, ShadowTexturesApplyOnlyBeforeTheFirstLevelOfDetailEnds)
{
    for (const char* texture : {"bodys.tga", "nears.tga", "fars.tga"})
        Write(std::string("Data/Textures/shadows/") + texture, MakeTga(2, 2, 0xFF000000u));
    Write("Data/Effects/simple_s.fx", MakeEffect("texture tex0;\ntexture tex1;"));
    // Each part gets a description; body.rdf is then overwritten below.
    for (const char* name : {"body", "near", "far"}) {
        WriteMesh(std::string(name) + ".x", MeshFileData{2, 1, {Part(name)}, {}, {}});
        Write(std::string("Data/Meshes/") + name + ".rdf",
              std::string("mesh=") + name + ".x\n[" + name + "]\neffectfile=simple.fx\n");
    }
    // shadowtextures gives a folder, a texture suffix and an effect suffix: body becomes
    // shadows\bodys.tga, and simple.fx becomes simple_s.fx.
    Write("Data/Meshes/body.rdf", "mesh=body.x\nshadowtextures=shadows,s.tga,_s.fx\nlod=near.rdf,10\n"
                                  "lod=far.rdf,20\n[body]\neffectfile=simple.fx\n");
    CPRefPtr<CPGameObject> root = m_loader.LoadObject("body.rdf", 0);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->GetLodList().size(), 2u);
    // Each texture list holds an empty first entry, as no texturefile1 is given, with the shadow
    // texture second where it applies.
    struct Case {
        CPRefPtr<CPGameObject> object;
        CPRefPtr<CPMaterial> expected;
    } cases[] = {
        {root, Material(0, "simple_s.fx", {"", "shadows\\bodys.tga"})},
        // The first level of detail is built while the flag is still set...
        {root->GetLodList()[0].object, Material(0, "simple_s.fx", {"", "shadows\\nears.tga"})},
        // ...and its end clears it for everything after.
        {root->GetLodList()[1].object, Material(0, "simple.fx", {""})},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.object);
        EXPECT_EQ(Mesh(c.object)->GetMaterial(), c.expected) << c.object->GetName();
    }
    // The flag stays cleared once the load returns.
    EXPECT_FALSE(m_loader.m_shadowTextures);
}

} // namespace

// LoadPartAnimations returns animations keyed by lower-cased part name, each with no target set.
TEST_F(ObjectLoader, PartAnimationFilesGiveTheirPartsByName)
{
    // Builds a part of the given key count, each key 0.5 long with translation 1, 2, 3.
    auto part = [](const char* name, int keys) {
        AnimationPart animation;
        animation.name = name;
        animation.durations.assign(static_cast<std::size_t>(keys), 0.5f);
        animation.matrices.assign(static_cast<std::size_t>(keys), MatrixTranslation(1, 2, 3));
        return animation;
    };
    // "Door" and "door" fold to one key, and the later one, with five keys, wins.
    Write("Data/Animations/twice.anm", WriteAnimationFile({part("Door", 3), part("lid", 4), part("door", 5)}));
    // A file with no parts is valid and logs nothing.
    Write("Data/Animations/none.anm", WriteAnimationFile({}));
    const std::string whole = WriteAnimationFile({part("door", 3)});
    // Dropping the last byte cuts the final key short.
    Write("Data/Animations/cut.anm", whole.substr(0, whole.size() - 1));

    struct Case {
        const char* file;
        std::vector<std::pair<std::string, std::size_t>> parts; // name, key count
        const char* report;
    } cases[] = {
        {"twice.anm", {{"door", 5}, {"lid", 4}}, nullptr}, // the later part of a name replaces the earlier
        {"none.anm", {}, nullptr},
        {"cut.anm", {}, "cut.anm is corrupt"},
        {"missing.anm", {}, "Object loader: \"Data\\Animations\\missing.anm\" cannot be read"},
    };
    for (const Case& c : cases) {
        m_log.Clear();
        HashTable<CPRefPtr<CPPartAnimation>> table = m_loader.LoadPartAnimations(c.file);
        EXPECT_EQ(table.Size(), c.parts.size()) << c.file;
        for (const auto& [name, keys] : c.parts) {
            const CPRefPtr<CPPartAnimation>* animation = table.Find(name);
            ASSERT_NE(animation, nullptr) << c.file << ": " << name;
            EXPECT_EQ((*animation)->GetKeyDurations().size(), keys) << name;
            EXPECT_EQ((*animation)->GetKeyMatrices().at(0).m[3][2], 3) << "translation in the fourth row";
            EXPECT_EQ((*animation)->GetTarget(), nullptr) << "the caller sets the target";
        }
        // Only the failing files may log, and only the expected report.
        if (c.report)
            EXPECT_TRUE(m_log.Contains(c.report)) << m_log.Text();
        else
            EXPECT_EQ(m_log.Text(), "") << c.file;
    }
}
