#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <string>

class CPGameObject;
class CPRenderObject;
class TiXmlDocument;
class TiXmlElement;

// What the level loaders share of reading level objects and their trees.
namespace LevelObjects {

bool StartsWith(const std::string& text, const char* prefix);
// "checkpoint12" -> "checkpoint".
std::string WithoutTrailingDigits(const std::string& name);
// The object, its children and its levels of detail from the second on.
void SetCastsShadowTree(CPGameObject& object, bool casts);
// The object's mesh part; null for other kinds.
CPRenderObject* MeshOf(const CPGameObject& object);
// Bakes the matrix into the vertices of the object's meshes: its own, its
// levels of detail from the second on and its children's.
void BakeTransform(CPGameObject& object, const Matrix4& matrix);
// The first mesh of the tree, depth first, with its owner.
CPGameObject* FirstMeshObject(CPGameObject& object);
// Through the object loader; empty without one.
CPRefPtr<CPGameObject> LoadObject(const std::string& name, std::int32_t layer);
// The element "name" below the document's root element, else at the top of
// the document.
const TiXmlElement* CameraElement(TiXmlDocument& document, const char* name);
// "land.rdf" on `layer`, remade as the level-wide ground: a quad of `width`
// x `depth` at `height`, in the folder `name`'s colour map once and its
// detail map every 1 / `detailRepeat` units, drawn from its vertices.
// Null, with `report` written, when land.rdf is not one mesh.
CPRefPtr<CPGameObject> LoadGroundQuad(const std::string& name, std::int32_t layer, float width, float depth,
                                      float height, float detailRepeat, const char* report);
// The heading of a rotation: (0, -1, 0) turned by it, as an angle about z.
float HeadingOf(const Quaternion& rotation);

} // namespace LevelObjects
