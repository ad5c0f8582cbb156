#pragma once

#include "Core/Geometry.h"
#include "Core/IPMMObject.h"
#include "Core/PHashTable.h"
#include "Game/ObjectPhysics.h"
#include "Platform/Math.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PPartAnimation.h"
#include "Render/RenderNode.h"
#include "Render/VertexAnimationPlayer.h"

#include <tinyxml.h>

#include <cstdint>
#include <string>
#include <vector>

class CPLuaScript;
class CPRenderObject;

// An object's fighting behaviour; attached from outside, never owned here.
class EnemyCombat {
public:
    virtual ~EnemyCombat() = default;
    virtual void OnDamage(const Vec3& point, const Vec3& direction, float amount, bool first, bool silent) = 0;
    virtual void OnAnimationEnd() = 0;
    virtual void Update() = 0;
    virtual void SetGibOnDeath(bool gib) = 0;
};

class CPGameObject;

// A segment query against scene objects: the segment and what it hit.
struct RayQuery {
    CPGameObject* ignore = nullptr;
    CPGameObject* hitObject = nullptr;
    CPGameObject* hitOwner = nullptr; // the hit object's script owner
    Vec3 endPoint;                    // written by the level's queries: start + direction x distance
    float distance = 0;               // in: the segment's length; out: the nearest hit
    Plane hitPlane;
    Vec3 start;
    Vec3 direction; // unit length
};

// A distance variant of an object; `object` is empty for "draw nothing".
struct LodEntry {
    CPRefPtr<CPGameObject> object;
    std::int32_t distance = 0;
};

// The node of the scene graph: a named transform with children, boxes, an
// optional render object, physics data, script and part animations.
class CPGameObject : public IPMMObject, public RenderNode, public PartAnimationTarget {
public:
    explicit CPGameObject(const std::string& name);
    ~CPGameObject() override;

    // Every derived class reports the base's size, as scripts and the
    // collector's report expect, and the base's name except interfaces.
    int GetSize() const final { return static_cast<int>(sizeof(CPGameObject)); }
    std::string GetClassName() const override { return "CPGameObject - " + m_name; }

    // Appends this object, then its subtree depth first, parents first.
    virtual void GatherObjects(std::vector<CPRefPtr<CPGameObject>>& objects);
    virtual void Activate(std::int32_t priority);
    virtual void Deactivate();
    // Makes this object a copy of `source` (see the .cpp for what is shared).
    virtual void CopyFrom(const CPRefPtr<CPGameObject>& source);
    // Sends "animation_end" to the script; the part animations call it.
    void OnAnimationEnd() override;

    // --- Identity and hierarchy ---
    const char* GetName() const { return m_name.c_str(); }
    // For objects that take their name from what they load; a parent's
    // index keeps the name the object was attached under.
    void SetName(const std::string& name) { m_name = name; }
    CPRefPtr<CPGameObject> GetParent() const { return CPRefPtr<CPGameObject>(m_parent); }
    CPRefPtr<IPMMObject> GetCar() const { return m_controller; }
    void SetCar(const CPRefPtr<IPMMObject>& controller) { m_controller = controller; }

    void AttachChild(const CPRefPtr<CPGameObject>& child);
    // The direct child of that name (the last attached), else the first
    // answer of the children in order; empty when nobody has it.
    CPRefPtr<CPGameObject> FindChild(const std::string& name) const;
    // The nearest object with a script up the parent chain, this one first;
    // the root when nobody has one.
    CPRefPtr<CPGameObject> GetScriptOwner();
    // The direct child of that name in the index, without descending.
    CPRefPtr<CPGameObject> FindDirectChild(const std::string& name) const;
    const std::vector<CPRefPtr<CPGameObject>>& GetChildren() const { return m_children; }

    // --- Transform ---
    // Setters only record the change (and move the body); UpdateTransforms
    // rebuilds the matrices of a dirty object and its subtree.
    void SetPosition(const Vec3& position);
    void SetRotation(const Quaternion& rotation);
    const Vec3& GetPosition() const { return m_position; }
    void UpdateTransforms();
    const Matrix4& GetLocalMatrix() const { return m_local; }
    // A part animation's pose replaces the local transform that position and
    // rotation give, from its first update on.
    void ApplyAnimationTransform(const Matrix4& local) override;
    const Matrix4& GetParentMatrix() const { return m_parentTransform; }

    // --- Boxes ---
    void SetBoxes(const CPBBox& box);
    const CPBBox& GetMainBox() const { return m_mainBox; }
    std::vector<CPBBox>& GetBoxList() { return m_boxes; }
    const CPAABB& GetRenderBox() const { return m_renderBox; }
    const CPAABB& GetOverallBox() const { return m_overallBox; }

    // --- Level of detail ---
    std::vector<LodEntry>& GetLodList() { return m_lods; }

    // --- Lifecycle, tasks and script ---
    bool IsActive() const { return m_active; }
    // Stores the animation under `name`; "idle" also becomes the current,
    // looping animation that runs while the object is active.
    void AddAnimation(const std::string& name, const CPRefPtr<CPPartAnimation>& animation);
    CPRefPtr<CPPartAnimation> GetAnimation(const std::string& name) const;
    const CPRefPtr<CPPartAnimation>& GetCurrentAnimation() const { return m_currentAnimation; }
    bool IsAnimated() const { return m_animated; }
    // Hands the request to this object's animated render object (render kind
    // 1), then to every child whatever its kind.
    void StartAnimation(const AnimationPlayRequest& request, bool restart);
    // A script makes the object and its subtree dynamic. An empty reference
    // changes nothing.
    void SetScript(const CPRefPtr<CPLuaScript>& script);
    CPLuaScript* GetScript() const { return m_script; }

    // "damage" to the script unless silent; the combat state sees it always.
    void Damage(const Vec3& point, const Vec3& direction, float amount, bool first, bool silent);
    void OnCharacterAnimationEnd();
    void UpdateCharacter();
    void FlagForGibs(bool gib);
    void SetEnemyCombat(EnemyCombat* combat) { m_enemyCombat = combat; }
    EnemyCombat* GetEnemyCombat() const { return m_enemyCombat; }

    // --- Ray tests ---
    // Finds the nearest box hit of this subtree along the query's segment;
    // true when this object or a descendant was hit.
    bool TestRay(RayQuery& query);

    // --- Looks ---
    // Hands the burnt look to the render objects of the subtree that have one.
    void ApplyMaterial();
    // Sets the fire of this object's flame type burning on it (once) and on
    // every descendant's; the strength is only passed on.
    void AttachFlame(float strength);
    static constexpr std::int32_t kFlamePriority = 200;
    // The kind says what the object is: an IPRenderObject for mesh parts,
    // animated objects, lights and sprites, a particle-system task for kind 4.
    void SetRenderObject(const CPRefPtr<IPMMObject>& object, std::int32_t kind);
    const CPRefPtr<IPMMObject>& GetRenderObjectReference() const { return m_renderObject; }

    // --- What the renderer reads ---
    const Matrix4& GetWorldMatrix() const override { return m_world; }
    bool IsWorldMatrixChanged() const override { return m_worldMatrixChanged; }
    void ClearWorldMatrixChanged() override { m_worldMatrixChanged = false; }
    const Quaternion& GetRotation() const override { return m_rotation; }
    RenderNode* GetRenderParent() const override { return m_parent; }
    bool IsVisible() const override { return m_visible; }
    bool IsStaticNode() const override { return m_static; }
    std::int32_t GetRenderKind() const override { return m_renderKind; }
    IPRenderObject* GetRenderObject() const override { return m_drawable; }
    CPLight* GetLight() const override { return m_light; }
    int GetRenderChildCount() const override { return static_cast<int>(m_children.size()); }
    RenderNode* GetRenderChild(int index) const override { return m_children[static_cast<std::size_t>(index)].Get(); }
    const char* GetNodeName() const override { return m_name.c_str(); }
    void OnVertexAnimationEnd() override { OnCharacterAnimationEnd(); }
    void OnVertexAnimationFrame() override { UpdateCharacter(); }
    void DamageScriptOwner(float amount) override;
    void ReapplyScriptOwnerMaterial() override;
    int GetLodCount() const override { return static_cast<int>(m_lods.size()); }
    RenderNode* GetLod(int index) const override { return m_lods[static_cast<std::size_t>(index)].object.Get(); }
    void SetShadowMaterial(const CPRefPtr<CPMaterial>& material);
    void SetFireMaterial(const CPRefPtr<CPMaterial>& material);
    const CPRefPtr<CPMaterial>& GetShadowMaterial() const { return m_shadowMaterial; }
    const CPRefPtr<CPMaterial>& GetFireMaterial() const { return m_fireMaterial; }
    void SetVisible(bool visible) { m_visible = visible; }
    // Also on the LOD entries from the second on and the whole subtree.
    void SetStatic(bool isStatic);
    // This object's flag alone.
    void SetStaticFlag(bool isStatic) { m_static = isStatic; }
    bool IsStatic() const { return m_static; }
    void SetCastsShadow(bool casts) { m_castsShadow = casts; }
    bool CastsShadow() const { return m_castsShadow; }

    // --- Description ---
    // Reads "Data\Descriptions\<description file>" into the document.
    bool LoadDescription();
    TiXmlDocument& GetDescription() { return m_description; }

    // --- Physics ---
    ObjectPhysics* GetPhysicData() const { return m_physicData.Get(); }
    void SetPhysicData(const CPRefPtr<ObjectPhysics>& data) { m_physicData = data; }

    // Fields other subsystems read and write directly.
    std::int32_t m_flameType = -1;
    bool m_collision = true;
    std::string m_param;
    std::string m_descriptionFile;
    std::string m_sourceName;
    std::vector<Vec3> m_lineKeyPoints;
    std::uint32_t m_lineColor = 0xff4e4e4e;
    // Set by the physics when a vehicle struck the object.
    bool m_crashed = false;

    Vec3 m_position;
    Quaternion m_rotation;
    Matrix4 m_parentTransform;
    bool m_transformDirty = true;
    bool m_worldValid = true;

private:
    void CopyRenderObject(const CPGameObject& source);

    std::vector<LodEntry> m_lods;
    TiXmlDocument m_description;
    bool m_active = false;
    bool m_animated = false;
    HashTable<CPRefPtr<CPPartAnimation>> m_animations{100};
    CPRefPtr<CPPartAnimation> m_currentAnimation;
    CPAABB m_overallBox;
    CPAABB m_renderBox;
    CPBBox m_mainBox{Vec3(), Vec3()};
    std::vector<CPBBox> m_boxes;
    Matrix4 m_local;
    Matrix4 m_world;
    Matrix4 m_animatedLocal;
    bool m_hasAnimatedLocal = false;
    bool m_worldMatrixChanged = true;
    std::vector<CPRefPtr<CPGameObject>> m_children;
    HashTable<CPRefPtr<CPGameObject>> m_childIndex{100};
    CPGameObject* m_parent = nullptr;
    std::string m_name;
    bool m_visible = true;
    bool m_static = true;
    CPLuaScript* m_script = nullptr;
    // The reference an activated scripted object holds on itself, given
    // back by Deactivate so the object can go once nothing else holds it.
    bool m_holdsSelf = false;
    EnemyCombat* m_enemyCombat = nullptr;
    CPRefPtr<CPMaterial> m_shadowMaterial;
    CPRefPtr<CPMaterial> m_fireMaterial;
    bool m_castsShadow = true;
    CPRefPtr<IPMMObject> m_renderObject;
    // The same object as the renderer asks for it, found once when it is set.
    IPRenderObject* m_drawable = nullptr;
    CPRenderObject* m_mesh = nullptr;
    CPLight* m_light = nullptr;
    VertexAnimationPlayer* m_player = nullptr;
    // Grouping until someone gives the object a render object.
    std::int32_t m_renderKind = RENDER_KIND_GROUP;
    CPRefPtr<ObjectPhysics> m_physicData;
    CPRefPtr<IPMMObject> m_controller;
};
