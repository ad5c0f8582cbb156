/*
 * Helpers the level loaders share: prefix and trailing-digit tests on names, recursive walks over
 * an object tree that set shadow casting or bake a matrix into mesh vertices, loading through the
 * object loader, finding camera elements in XML, remaking land.rdf as a ground quad, and reading a
 * heading from a rotation. The tree walks visit an object, its level-of-detail entries from index
 * 1 on and its children, skipping any entry that is null or points back at the object. No state is
 * kept between calls.
 */
#include "Game/LevelObjects.h"

#include "Core/PLog.h"
#include "Game/PGameObject.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRenderObject.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace LevelObjects {

bool StartsWith(const std::string& text, const char* prefix)
{
    // The compare counts strlen(prefix) characters, so a text shorter than the prefix is unequal
    // and gives false, and an empty prefix matches any text.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string WithoutTrailingDigits(const std::string& name)
{
    // A name made only of digits comes back empty.
    std::size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])))
        --end;
    return name.substr(0, end);
}

void SetCastsShadowTree(CPGameObject& object, bool casts)
{
    object.SetCastsShadow(casts);
    for (const auto& child : object.GetChildren())
        SetCastsShadowTree(*child, casts);
    std::vector<LodEntry>& lods = object.GetLodList();
    // An entry naming the object itself is skipped, so the recursion cannot come back to the
    // object it is already on.
    for (std::size_t i = 1; i < lods.size(); ++i)
        if (lods[i].object && lods[i].object.Get() != &object)
            SetCastsShadowTree(*lods[i].object, casts);
}

CPRenderObject* MeshOf(const CPGameObject& object)
{
    if (object.GetRenderKind() != RENDER_KIND_MESH)
        return nullptr;
    // The dynamic_cast gives null when the reference holds something other than a render object,
    // even if the kind says mesh.
    return dynamic_cast<CPRenderObject*>(object.GetRenderObjectReference().Get());
}

void BakeTransform(CPGameObject& object, const Matrix4& matrix)
{
    if (CPRenderObject* mesh = MeshOf(object))
        mesh->TransformVertices(matrix);
    std::vector<LodEntry>& lods = object.GetLodList();
    // Unlike SetCastsShadowTree, only a level of detail's own mesh is transformed here; its
    // children are not walked.
    for (std::size_t i = 1; i < lods.size(); ++i)
        if (lods[i].object && lods[i].object.Get() != &object)
            if (auto* mesh = dynamic_cast<CPRenderObject*>(lods[i].object->GetRenderObjectReference().Get()))
                mesh->TransformVertices(matrix);
    for (const auto& child : object.GetChildren())
        BakeTransform(*child, matrix);
}

CPGameObject* FirstMeshObject(CPGameObject& object)
{
    // Pre-order: the object's own mesh wins over any child's, and an earlier child's subtree wins
    // over later ones.
    if (MeshOf(object))
        return &object;
    for (const auto& child : object.GetChildren())
        if (CPGameObject* found = FirstMeshObject(*child))
            return found;
    return nullptr;
}

CPRefPtr<CPGameObject> LoadObject(const std::string& name, std::int32_t layer)
{
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    // Callers must test the result: with no loader instance it is an empty pointer.
    return loader ? loader->LoadObject(name, layer) : CPRefPtr<CPGameObject>();
}

const TiXmlElement* CameraElement(TiXmlDocument& document, const char* name)
{
    if (const TiXmlElement* root = document.RootElement())
        if (const TiXmlElement* element = root->FirstChildElement(name))
            return element;
    // Falls back to the document's top level when there is no root or the root lacks the element.
    return document.FirstChildElement(name);
}

CPRefPtr<CPGameObject> LoadGroundQuad(const std::string& name, std::int32_t layer, float width, float depth,
                                      float height, float detailRepeat, const char* report)
{
    CPRefPtr<CPGameObject> land = LoadObject("land.rdf", layer);
    if (!land)
        return land;
    CPRenderObject* mesh = MeshOf(*land);
    if (!mesh) {
        CPLog::GetInstance()->Write(0, "%s", report);
        return {};
    }
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        mesh->SetMaterial(library->GetMaterial(layer, "terrain2.fx", {name + "\\color.dds", name + "\\detail1.dds"}));
    land->SetVisible(true);
    land->SetStatic(true);
    // Drawn from its vertices each frame: the device buffers made for
    // land.rdf's own mesh would go on drawing that mesh instead of this quad.
    mesh->SetStatic(false);

    const float w = width, h = depth;
    // Corners are centred on the origin and run counter-clockwise seen from +z: width 100 and
    // depth 50 give x from -50 to 50 and y from -25 to 25.
    const float corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    const float first[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // The detail coordinates grow with size: width 100 with detailRepeat 0.25 runs u to 25, one
    // repeat every 4 units.
    const float second[4][2] = {
        {0, 0}, {detailRepeat * w, 0}, {detailRepeat * w, detailRepeat * h}, {0, detailRepeat * h}};
    std::vector<Platform::SceneVertex>& vertices = mesh->GetVertices();
    vertices.assign(4, Platform::SceneVertex());
    for (std::size_t i = 0; i < 4; ++i) {
        Platform::SceneVertex& v = vertices[i];
        v.position = Vec3(corners[i][0], corners[i][1], height);
        v.normal = Vec3(0, 0, 1);
        v.diffuse = 0xFFFFFFFFu;
        v.specular = 0;
        v.uv0 = Vec2(first[i][0], first[i][1]);
        v.uv1 = Vec2(second[i][0], second[i][1]);
    }
    // The world copy is replaced too, or it would keep land.rdf's own vertices while the indices
    // below describe four.
    mesh->GetWorldVertices() = vertices;
    // Two triangles, 0-1-2 and 0-2-3, cover the quad with the same winding.
    mesh->GetIndices() = {0, 1, 2, 0, 2, 3};
    return land;
}

float HeadingOf(const Quaternion& rotation)
{
    const Vec3 v = Vec3TransformNormal(Vec3(0, -1, 0), MatrixRotationQuaternion(rotation));
    // The clamp keeps rounding from pushing x past 1 in size, where acos gives NaN; acos alone
    // yields 0..pi, and y's sign picks the side. Identity: v is (0, -1, 0), acos(0) is pi/2, y <
    // 0, so -pi/2.
    float heading = std::acos(std::max(-1.0f, std::min(1.0f, v.x)));
    if (v.y < 0)
        heading = -heading;
    return heading;
}

} // namespace LevelObjects
