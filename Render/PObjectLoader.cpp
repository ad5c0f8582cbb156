/*
 * Builds game-object trees from text descriptions. LoadObject reads a description, whose first
 * line names the mesh spec and whose sections hold per-part settings, then dispatches on the
 * spec's first field to the animated-mesh, empty or mesh-file loader. Mesh files are parsed with
 * ParseMeshFile and built part by part into objects with render objects, boxes and optional
 * physics, each part's matching section applied last. The sprites, lights, levels of detail and
 * particle systems listed in the description are then attached under their named parents. A stack
 * of names being loaded guards nested level-of-detail loads against cycles, and an unreadable
 * description falls back to the wrong.rdf placeholder.
 */
#include "Render/PObjectLoader.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Core/StringHelpers.h"
#include "Platform/Numbers.h"
#include "Render/IPVertexEffect.h"
#include "Render/PAnimation.h"
#include "Render/PLight.h"
#include "Render/PParticleSystem.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The constructor sets this and the destructor clears it only if it still points at that loader,
// so the last loader made is the instance.
CPObjectLoader* g_objectLoader = nullptr;
// When set, Create builds loaders through this instead of constructing the base class.
CPObjectLoader::Factory g_objectLoaderFactory = nullptr;

// Geometry record types of a mesh file; other values are ignored.
constexpr std::int32_t kMeshGeometryBox = 0;
constexpr std::int32_t kMeshGeometryCylinder = 1;

// Nested descriptions (levels of detail) go no deeper than this.
constexpr std::size_t kMaxNesting = 16;

std::vector<std::string> SplitAll(const std::string& text, const char* separator)
{
    std::vector<std::string> fields;
    CPTokenizer tokenizer(text, separator, true);
    std::string field;
    while (tokenizer.NextToken(field))
        fields.push_back(field);
    return fields;
}

// A missing field reads as empty text.
const std::string& Field(const std::vector<std::string>& fields, std::size_t index)
{
    // A static lets an out-of-range index return a reference that stays valid.
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

float FloatField(const std::vector<std::string>& fields, std::size_t index)
{
    // atof yields 0 for empty or non-numeric text, so missing numeric fields read as 0.
    return static_cast<float>(std::atof(Field(fields, index).c_str()));
}

Vec3 VecField(const std::vector<std::string>& fields, std::size_t first)
{
    return Vec3(FloatField(fields, first), FloatField(fields, first + 1), FloatField(fields, first + 2));
}

Quaternion Conjugate(const Quaternion& q)
{
    // For a unit quaternion this is the inverse rotation. Stored rotations are turned into
    // placement rotations with it.
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

// A geometry record's box, its centre lifted by half its height: the hit
// box and the physics box stand on the record's position.
CPBBox GeometryBox(const GeometryData& g)
{
    // The record's a, c and b extents lie along x, y and z, so the half extents are (a/2, c/2,
    // b/2). For example, b = 2 at z = 0 puts the centre at z = 1, so the box stands on the
    // position.
    CPBBox box(Vec3(0, 0, 0), Vec3(g.a / 2, g.c / 2, g.b / 2));
    box.localMatrix = MatrixRotationQuaternion(Conjugate(g.rotation)) *
                      MatrixTranslation(g.position.x, g.position.y, g.position.z + g.b / 2);
    return box;
}

void AddGeometries(CPGameObject& object, const std::vector<GeometryData>& geometries)
{
    // Without physics, box records still add hit boxes, but cylinder records add nothing.
    ObjectPhysics* data = object.GetPhysicData();
    for (const GeometryData& g : geometries) {
        if (g.type == kMeshGeometryBox) {
            // Both kinds hand the physics the rotation as stored; it applies
            // the placement convention (the conjugate) to every geometry.
            if (data)
                data->AddBoxGeometry(Vec3(g.position.x, g.position.y, g.position.z + g.b / 2), g.rotation, g.a, g.b,
                                     g.c, g.mass);
            object.GetBoxList().push_back(GeometryBox(g));
        } else if (g.type == kMeshGeometryCylinder) {
            if (data)
                data->AddCylinderGeometry(g.position, g.rotation, g.diameter, g.b, g.mass);
        }
    }
}

void AttachOrDrop(const CPRefPtr<CPGameObject>& parent, const CPRefPtr<CPGameObject>& child)
{
    // A child whose parent was not found is not attached anywhere and is released with its last
    // reference.
    if (parent)
        parent->AttachChild(child);
}

} // namespace

CPObjectLoader::CPObjectLoader()
{
    g_objectLoader = this;
}

CPObjectLoader::~CPObjectLoader()
{
    if (g_objectLoader == this)
        g_objectLoader = nullptr;
}

CPObjectLoader* CPObjectLoader::GetInstance()
{
    return g_objectLoader;
}

std::unique_ptr<CPObjectLoader> CPObjectLoader::Create()
{
    return g_objectLoaderFactory ? g_objectLoaderFactory() : std::make_unique<CPObjectLoader>();
}

void CPObjectLoader::SetFactory(Factory factory)
{
    g_objectLoaderFactory = factory;
}

void CPObjectLoader::ParseDescription(const char* text, std::int32_t size, RdfDescription& description)
{
    CPLineReader lines(text, size);
    std::string line;
    // This returns only when no first line came back at all; a line filled in while ReadLine
    // reports false is still used as the mesh spec.
    if (!lines.ReadLine(line) && line.empty())
        return;
    {
        CPTokenizer tokenizer(line, "=", true);
        std::string field;
        tokenizer.NextToken(field);
        // The first line is taken as key=value, and only its value, the mesh spec, is kept.
        tokenizer.NextToken(description.meshSpec);
    }
    SPDescriptionBlock* section = nullptr;
    while (lines.ReadLine(line)) {
        if (lines.IsValueLine() == 0) {
            // The reader has taken the brackets off.
            std::string name = line;
            ToLower(name);
            // A repeated section header reopens the same block, so its later keys overwrite
            // earlier ones.
            section = &description.sections[name];
            continue;
        }
        std::string key, value;
        CPTokenizer tokenizer(line, "=", true);
        tokenizer.NextToken(key);
        tokenizer.NextToken(value);
        ToLower(key);
        // Values are lowered too, so part, parent and file names in them compare with the lowered
        // part names.
        ToLower(value);
        // The listed keys go to the description wherever they appear. Other keys go to the current
        // section, and any before the first section are dropped.
        if (key == "sprite")
            description.sprites.push_back(SplitAll(value, ","));
        else if (key == "lod")
            description.lods.push_back(SplitAll(value, ","));
        else if (key == "light")
            description.lights.push_back(SplitAll(value, ","));
        else if (key == "linekeypoint")
            description.lineKeyPoints.push_back(SplitAll(value, ","));
        else if (key == "psystem")
            description.psystems.push_back(SplitAll(value, ","));
        else if (key == "linecolor")
            description.lineColor = value;
        else if (key == "description")
            description.description = value;
        else if (key == "shadowtextures")
            description.shadowTextures = value;
        else if (section)
            (*section)[key] = value;
    }
}

const SPDescriptionBlock* CPObjectLoader::FindBlock(const SPSectionTable& sections, const std::string& name)
{
    // This tries the exact name, then the name with trailing digits removed, then with trailing
    // digits and underscores removed. For "wheel_12" the lookups are "wheel_12", "wheel_" and
    // "wheel".
    if (const SPDescriptionBlock* block = sections.Find(name))
        return block;
    std::string shorter = name;
    while (!shorter.empty() && shorter.back() >= '0' && shorter.back() <= '9')
        shorter.pop_back();
    if (const SPDescriptionBlock* block = sections.Find(shorter))
        return block;
    while (!shorter.empty() && ((shorter.back() >= '0' && shorter.back() <= '9') || shorter.back() == '_'))
        shorter.pop_back();
    return sections.Find(shorter);
}

void CPObjectLoader::ApplyBlockOf(const CPRefPtr<CPGameObject>& object, const SPSectionTable& sections,
                                  std::int32_t base)
{
    // When no section matches, ReadDescription still runs, with this shared default block.
    static const SPDescriptionBlock empty{1};
    const SPDescriptionBlock* block = FindPartBlock(sections, object->GetName());
    ReadDescription({object, block ? block : &empty, base});
}

void CPObjectLoader::ReportUnreadable(const std::string& path)
{
    // insert reports false for a path already seen, so each unreadable path is logged once per
    // loader.
    if (m_unreadable.insert(path).second)
        CPLog::GetInstance()->Write(0, "Object loader: \"%s\" cannot be read\n", path.c_str());
}

CPRefPtr<CPGameObject> CPObjectLoader::LoadObject(const std::string& name, std::int32_t layerBase)
{
    std::string key = name;
    ToLower(key);
    // The name is checked before the file is read. A name already on the loading stack, or a stack
    // 16 deep, ends the load with an empty object.
    if (std::find(m_loading.begin(), m_loading.end(), key) != m_loading.end() || m_loading.size() >= kMaxNesting) {
        CPLog::GetInstance()->Write(0, "Object loader: %s names itself through its levels of detail\n", name.c_str());
        return {};
    }

    CPFileReader reader("Data\\Meshes\\" + name, false);
    if (FAILED(reader.Load())) {
        m_shadowTextures = false;
        // The placeholder's own failure ends the fallback instead of recursing on it.
        if (key == "wrong.rdf") {
            CPLog::GetInstance()->Write(0, "Object loader: neither %s nor the placeholder wrong.rdf can be read\n",
                                        name.c_str());
            return {};
        }
        ReportUnreadable("Data\\Meshes\\" + name);
        // The fallback runs before this name is pushed, so wrong.rdf is checked against the stack
        // on its own.
        return LoadObject("wrong.rdf", layerBase);
    }

    // Every path after this push reaches the matching pop_back, because no return comes in
    // between.
    m_loading.push_back(key);
    RdfDescription description;
    ParseDescription(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize(), description);

    if (!description.shadowTextures.empty()) {
        const std::vector<std::string> fields = SplitAll(description.shadowTextures, ",");
        // The three comma fields are the shadow folder, the texture suffix and the effect suffix.
        // The flag stays set until this load ends.
        m_shadowFolder = Field(fields, 0);
        m_shadowTextureSuffix = Field(fields, 1);
        m_shadowEffectSuffix = Field(fields, 2);
        m_shadowTextures = true;
    }

    // The spec's first ';' field picks the kind: "anim", "empty", or else a mesh file name.
    std::vector<std::string> meshFields = SplitAll(description.meshSpec, ";");
    const std::string kind = Field(meshFields, 0);
    CPRefPtr<CPGameObject> root;
    if (kind == "anim") {
        root = LoadAnimKind(name, meshFields, description, layerBase);
    } else if (kind == "empty") {
        root = LoadEmptyKind(description, layerBase);
    } else {
        root = LoadMeshKind(name, kind, description, layerBase);
    }

    // The description file is loaded only when the whole tree has been built.
    if (root && !description.description.empty()) {
        root->m_descriptionFile = description.description;
        root->LoadDescription();
    }
    m_shadowTextures = false;
    m_loading.pop_back();
    return root;
}

CPRefPtr<CPGameObject> CPObjectLoader::LoadAnimKind(const std::string& rdfName,
                                                    const std::vector<std::string>& meshFields,
                                                    const RdfDescription& description, std::int32_t base)
{
    CPRefPtr<CPGameObject> root;
    // Each field after the first is an "animation,meshfile" pair. The first readable file builds
    // the tree, and later files only add frames to parts with matching names.
    for (std::size_t i = 1; i < meshFields.size(); ++i) {
        const std::vector<std::string> pair = SplitAll(meshFields[i], ",");
        const std::string& animationName = Field(pair, 0);
        m_currentAnimatedMeshName = Field(pair, 1);
        CPFileReader reader("Data\\Meshes\\" + m_currentAnimatedMeshName, false);
        if (FAILED(reader.Load())) {
            ReportUnreadable("Data\\Meshes\\" + m_currentAnimatedMeshName);
            // An unreadable file is skipped, but a corrupt one abandons the whole object.
            continue;
        }
        AnimatedMeshFile file;
        std::string error;
        if (!ParseAnimatedMeshFile(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), m_vertexColor, file,
                                   error)) {
            CPLog::GetInstance()->Write(0, "Object loader: animated mesh file %s is corrupt: %s\n",
                                        m_currentAnimatedMeshName.c_str(), error.c_str());
            return {};
        }
        if (!root) {
            root = ReadAnimatedPart(file.root, description.sections, base, animationName);
            root->m_sourceName = rdfName;
        } else {
            AddAnimationFrames(root, file.root, animationName);
        }
        root->UpdateTransforms();
    }
    // If no file could be read, the object is empty and no extras are added.
    if (!root)
        return root;
    AddLods(root, description, base);
    for (const auto& fields : description.sprites) {
        const std::string& name = Field(fields, 0);
        const float size = FloatField(fields, 4);
        CPRefPtr<CPGameObject> object(new CPGameObject(name));
        object->SetStatic(false);
        CPRefPtr<CPSprite> sprite(new CPSprite(size));
        sprite->SetOwner(object.Get());
        object->SetRenderObject(sprite, RENDER_KIND_SPRITE);
        object->SetCastsShadow(false);
        object->SetBoxes(CPBBox(Vec3(0, 0, 0), Vec3(size, size, size)));
        object->SetPosition(VecField(fields, 1));
        ApplyNamedBlock(object, description.sections, base);
        const std::string& parent = Field(fields, 5);
        // Sprite fields: 0 name, 1 to 3 position, 4 size, 5 parent. An empty parent or the root's
        // own name selects the root; an unknown parent drops the sprite.
        AttachOrDrop(parent.empty() || parent == root->GetName() ? root : root->FindChild(parent), object);
    }
    return root;
}

void CPObjectLoader::ApplyNamedBlock(const CPRefPtr<CPGameObject>& object, const SPSectionTable& sections,
                                     std::int32_t base)
{
    static const SPDescriptionBlock empty{1};
    // Only an exact name is looked up here, with no removal of digits or underscores.
    const SPDescriptionBlock* block = sections.Find(object->GetName());
    ReadDescription({object, block ? block : &empty, base});
}

CPRefPtr<CPGameObject> CPObjectLoader::ReadAnimatedPart(const AnimatedPart& part, const SPSectionTable& sections,
                                                        std::int32_t base, const std::string& animationName)
{
    CPRefPtr<CPGameObject> object(new CPGameObject(part.name));
    ObjectPhysics* data = nullptr;
    // Physics is made only for parts with a positive physical mass, and only when
    // MakeObjectPhysics returns one.
    if (part.physical.mass > 0) {
        if (CPRefPtr<ObjectPhysics> physic = MakeObjectPhysics(object.Get())) {
            physic->SetMassBox(part.physical.a, part.physical.b, part.physical.c, part.physical.mass);
            object->SetPhysicData(physic);
            data = physic.Get();
        }
    }
    CPRefPtr<CPAnimatedObject> animated(new CPAnimatedObject());
    animated->SetOwner(object.Get());
    object->SetRenderObject(animated, RENDER_KIND_ANIMATED);
    // The key joins the part name and the mesh file name, so equal part names in different files
    // get separate animations.
    CPRefPtr<CPAnimation> animation = CPAnimation::Get(part.name + "&" + m_currentAnimatedMeshName, part.chunk);
    animated->AddAnimation(animationName, animation);
    // A positive bounding mass selects the file's bounding record; otherwise the animation's own
    // box is used.
    if (part.bounding.mass > 0) {
        CPBBox box = GeometryBox(part.bounding);
        object->SetBoxes(box);
    } else {
        object->SetBoxes(animation->GetBoundingBox());
    }
    // Geometry needs the physical description; a part without one gets none.
    if (data)
        AddGeometries(*object, part.geometries);
    for (const AnimatedPart& child : part.children)
        object->AttachChild(ReadAnimatedPart(child, sections, base, animationName));
    // Children are built first, so sections are applied from the leaves upward.
    ApplyBlockOf(object, sections, base);
    return object;
}

void CPObjectLoader::AddAnimationFrames(const CPRefPtr<CPGameObject>& object, const AnimatedPart& part,
                                        const std::string& animationName)
{
    // A part the first file lacks was read whole and is dropped here, so its
    // siblings keep their frames.
    if (!object)
        return;
    // Frames are keyed by the part name that came from the first file, joined with the current
    // file's name.
    if (auto* animated = dynamic_cast<CPAnimatedObject*>(object->GetRenderObjectReference().Get()))
        animated->AddAnimation(
            animationName,
            CPAnimation::Get(object->GetName() + std::string("&") + m_currentAnimatedMeshName, part.chunk));
    for (const AnimatedPart& child : part.children)
        AddAnimationFrames(object->FindDirectChild(child.name), child, animationName);
}

CPRefPtr<CPGameObject> CPObjectLoader::LoadEmptyKind(const RdfDescription& description, std::int32_t base)
{
    // The group root is named with the whole mesh spec text and has no render object of its own.
    CPRefPtr<CPGameObject> root(new CPGameObject(description.meshSpec));
    root->SetRenderObject({}, RENDER_KIND_GROUP);
    AddSprites(root, description, base, false);
    return root;
}

CPRefPtr<CPGameObject> CPObjectLoader::LoadMeshKind(const std::string& rdfName, const std::string& meshFile,
                                                    const RdfDescription& description, std::int32_t base)
{
    m_currentMeshName = meshFile;
    // The lowered name is kept in the loader while the file's parts are built.
    ToLower(m_currentMeshName);
    CPFileReader reader("Data\\Meshes\\" + meshFile, false);
    if (FAILED(reader.Load())) {
        ReportUnreadable("Data\\Meshes\\" + meshFile);
        return {};
    }
    MeshFileData file;
    std::string error;
    const MeshFileKind kind = MeshKindOfName(meshFile);
    if (!ParseMeshFile(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), kind, m_vertexColor, file, error,
                       MeshVertexRecords())) {
        CPLog::GetInstance()->Write(0, "Object loader: mesh file %s is corrupt: %s\n", meshFile.c_str(), error.c_str());
        return {};
    }
    // A dropped tail is only logged; the parts are still built.
    if (!file.ignoredTail.empty())
        CPLog::GetInstance()->Write(0, "Object loader: mesh file %s: the bytes after its parts are ignored: %s\n",
                                    meshFile.c_str(), file.ignoredTail.c_str());

    auto build = [&](const MeshPart& part) {
        return kind == MeshFileKind::P3d ? BuildP3dPart(part, description.sections, base)
                                         : BuildPlainPart(part, description.sections, base);
    };
    CPRefPtr<CPGameObject> root;
    // A single part in a one-part file is the root itself. Any other count gets a group root named
    // after the description, with the parts as children.
    if (file.partCount == 1 && file.parts.size() == 1) {
        root = build(file.parts[0]);
    } else {
        root = new CPGameObject(rdfName);
        root->SetRenderObject({}, RENDER_KIND_GROUP);
        for (const MeshPart& part : file.parts)
            root->AttachChild(build(part));
    }
    root->m_sourceName = rdfName;
    if (!file.namedMatrices.empty())
        root->UpdateTransforms();

    for (const auto& fields : description.lineKeyPoints)
        root->m_lineKeyPoints.push_back(VecField(fields, 0));
    if (!description.lineColor.empty()) {
        unsigned int color = 0;
        // The value is read as hex, so "ff0000" gives 0xff0000. Text that does not parse leaves
        // the colour unchanged.
        if (std::sscanf(description.lineColor.c_str(), "%x", &color) == 1)
            root->m_lineColor = color;
    }
    AddSprites(root, description, base, true);
    AddLights(root, description);
    AddLods(root, description, base);
    AddParticleSystems(root, description);
    return root;
}

CPRefPtr<CPGameObject> CPObjectLoader::BuildP3dPart(const MeshPart& part, const SPSectionTable& sections,
                                                    std::int32_t base)
{
    CPRefPtr<CPGameObject> object(new CPGameObject(part.name));
    // Without the physics installed the part is built without a physical description.
    if (CPRefPtr<ObjectPhysics> data = MakeObjectPhysics(object.Get())) {
        data->SetMassBox(part.physical.a, part.physical.b, part.physical.c, part.physical.mass);
        object->SetPhysicData(data);
    }
    object->SetPosition(part.position);
    // The file stores the inverse of the placement rotation, so the conjugate is applied.
    object->SetRotation(Conjugate(part.rotation));

    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(object.Get()));
    object->SetRenderObject(mesh, RENDER_KIND_MESH);
    mesh->GetVertices() = part.vertices;
    // A part without vertices gets an empty box at its origin, not an inside-out one.
    Vec3 low, high;
    if (!part.vertices.empty())
        low = high = part.vertices.front().position;
    for (const Platform::SceneVertex& vertex : part.vertices) {
        low = Vec3Minimize(low, vertex.position);
        high = Vec3Maximize(high, vertex.position);
    }
    // The box spans the vertex extremes: vertices (0,0,0) and (2,4,0) give centre (1,2,0) and half
    // extents (1,2,0).
    object->SetBoxes(CPBBox((low + high) / 2, (high - low) / 2));
    mesh->GetWorldVertices() = part.vertices;
    mesh->GetIndices() = part.indices;

    // The geometries go in after the bounding box, so hit-box records add to that box instead of
    // replacing it.
    AddGeometries(*object, part.geometries);
    for (const MeshPart& child : part.children)
        object->AttachChild(BuildP3dPart(child, sections, base));
    ApplyBlockOf(object, sections, base);
    return object;
}

CPRefPtr<CPGameObject> CPObjectLoader::BuildPlainPart(const MeshPart& part, const SPSectionTable& sections,
                                                      std::int32_t base)
{
    // Plain parts get no physics and no placement; their boxes come straight from the file.
    CPRefPtr<CPGameObject> object(new CPGameObject(part.name));
    CPRefPtr<CPRenderObject> mesh(new CPRenderObject(object.Get()));
    object->SetRenderObject(mesh, RENDER_KIND_MESH);
    mesh->GetVertices() = part.vertices;
    mesh->GetWorldVertices() = part.vertices;
    mesh->GetIndices() = part.indices;
    for (const BoxData& box : part.boxes)
        object->GetBoxList().emplace_back(box.centre, box.halfExtents);
    for (const MeshPart& child : part.children)
        object->AttachChild(BuildPlainPart(child, sections, base));
    ApplyBlockOf(object, sections, base);
    return object;
}

void CPObjectLoader::AddSprites(const CPRefPtr<CPGameObject>& root, const RdfDescription& description,
                                std::int32_t base, bool meshKind)
{
    for (const auto& fields : description.sprites) {
        const std::string& name = Field(fields, 0);
        const float size = FloatField(fields, 4);
        CPRefPtr<CPGameObject> object(new CPGameObject(name));
        // Mesh-kind sprites are made non-static and get no box of their own; the others get a box
        // of their size.
        if (meshKind)
            object->SetStatic(false);
        else
            object->SetBoxes(CPBBox(Vec3(0, 0, 0), Vec3(size, size, size)));
        CPRefPtr<CPSprite> sprite(new CPSprite(size));
        sprite->SetOwner(object.Get());
        // Fields 6 to 8 (the facing axis) and 9 (the view angle limit) apply only when field 9 is
        // present.
        if (!Field(fields, 9).empty()) {
            sprite->m_facingAxis = VecField(fields, 6);
            sprite->m_viewAngleLimit = FloatField(fields, 9);
        }
        object->SetRenderObject(sprite, RENDER_KIND_SPRITE);
        object->SetCastsShadow(false);
        object->SetPosition(VecField(fields, 1));
        const SPDescriptionBlock* block = description.sections.Find(name);
        static const SPDescriptionBlock empty{1};
        ReadDescription({object, block ? block : &empty, base});

        const std::string& parent = Field(fields, 5);
        CPRefPtr<CPGameObject> target = parent.empty() ? root : root->FindChild(parent);
        // Unlike the animated kind, an unknown parent falls back to the root.
        AttachOrDrop(target ? target : root, object);
    }
}

void CPObjectLoader::AddLights(const CPRefPtr<CPGameObject>& root, const RdfDescription& description)
{
    for (const auto& fields : description.lights) {
        // Light fields: 0 name, 1 parent, 3 to 5 position, 6 to 8 colour, 9 linear attenuation, 10
        // range.
        CPRefPtr<CPGameObject> object(new CPGameObject(Field(fields, 0)));
        CPRefPtr<CPLight> light(new CPLight());
        light->SetOwner(object.Get());
        object->SetRenderObject(light, RENDER_KIND_LIGHT);
        object->SetCastsShadow(false);
        Platform::Light& record = light->Record();
        record.type = Platform::LightType::Point;
        const ColorValue colour(FloatField(fields, 6), FloatField(fields, 7), FloatField(fields, 8), 0);
        record.diffuse = colour;
        record.specular = colour;
        record.ambient = colour;
        record.range = FloatField(fields, 10);
        record.attenuation0 = 0;
        record.attenuation1 = FloatField(fields, 9);
        record.attenuation2 = 0;
        // The box reaches the range out on every side, so the light is kept wherever it can reach.
        object->SetBoxes(CPBBox(Vec3(0, 0, 0), Vec3(record.range, record.range, record.range)));
        object->SetPosition(VecField(fields, 3));
        const std::string& parent = Field(fields, 1);
        // The parent must be named: the root's name or a descendant's; otherwise the light is
        // dropped.
        AttachOrDrop(parent == root->GetName() ? root : root->FindChild(parent), object);
    }
}

void CPObjectLoader::AddLods(const CPRefPtr<CPGameObject>& root, const RdfDescription& description, std::int32_t base)
{
    for (const auto& fields : description.lods) {
        const std::string& name = Field(fields, 0);
        LodEntry entry;
        // "null" adds an entry with a distance but no object. Other names load through LoadObject
        // and its cycle guard.
        if (name != "null")
            entry.object = LoadObject(name, base);
        entry.distance = Platform::ClampedIntFromText(Field(fields, 1).c_str());
        root->GetLodList().push_back(entry);
    }
}

void CPObjectLoader::AddParticleSystems(const CPRefPtr<CPGameObject>& root, const RdfDescription& description)
{
    for (const auto& fields : description.psystems) {
        const std::string& name = Field(fields, 0);
        // The snow systems are skipped entirely while g_weather is 0.
        if (g_weather == 0 && (name == "snow" || name == "snow2" || name == "snow3"))
            continue;
        std::vector<std::string> names;
        // Fields from 6 on name the systems; field 5 is the interval and 2 to 4 the position.
        for (std::size_t i = 6; i < fields.size(); ++i)
            names.push_back(fields[i]);
        CPRefPtr<CPGameObject> object = MakeParticleHolder(name, names, FloatField(fields, 5));
        object->SetPosition(VecField(fields, 2));
        const std::string& parent = Field(fields, 1);
        // Unlike lights, only the root's direct children can be the parent here.
        AttachOrDrop(parent == root->GetName() ? root : root->FindDirectChild(parent), object);
    }
}

CPRefPtr<CPGameObject> CPObjectLoader::CreateParticleSystemObject(const std::vector<std::string>& names, float interval)
{
    return MakeParticleHolder("psystem", names, interval);
}

CPRefPtr<CPGameObject> CPObjectLoader::MakeParticleHolder(const std::string& name,
                                                          const std::vector<std::string>& names, float interval)
{
    CPRefPtr<CPGameObject> object(new CPGameObject(name));
    CPRefPtr<CPParticleSystem> system(new CPParticleSystem(object.Get(), names));
    system->SetInterval(interval);
    object->SetRenderObject(system, RENDER_KIND_PARTICLES);
    object->SetCastsShadow(false);
    // Particle holders all get the same fixed box with half extents of 0.5.
    object->SetBoxes(CPBBox(Vec3(0, 0, 0), Vec3(0.5f, 0.5f, 0.5f)));
    return object;
}

HashTable<CPRefPtr<CPPartAnimation>> CPObjectLoader::LoadPartAnimations(const std::string& fileName)
{
    HashTable<CPRefPtr<CPPartAnimation>> table(100);
    CPFileReader reader("Data\\Animations\\" + fileName, false);
    // A file that cannot be read or parsed yields an empty table, never a partial one.
    if (FAILED(reader.Load())) {
        ReportUnreadable("Data\\Animations\\" + fileName);
        return table;
    }
    std::vector<AnimationPart> parts;
    std::string error;
    if (!ParseAnimationFile(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), parts, error)) {
        CPLog::GetInstance()->Write(0, "Object loader: animation file %s is corrupt: %s\n", fileName.c_str(),
                                    error.c_str());
        return table;
    }
    for (const AnimationPart& part : parts) {
        CPRefPtr<CPPartAnimation> animation(new CPPartAnimation());
        animation->SetKeys(part.matrices, part.durations);
        // The parser lowers the names, and a later part with the same name replaces an earlier
        // one.
        table[part.name] = animation;
    }
    return table;
}
