/*
 * Game objects form a tree of parent and children. Each object holds a render object of one kind,
 * collision boxes, named part animations, an optional script and physics data, and it hands work
 * to the kernel and messages to the script manager. Position and rotation changes only mark the
 * transform dirty; UpdateTransforms then recomputes local and world matrices top-down, passing
 * each world matrix to the children as their parent transform and merging their boxes back up.
 * Activate and Deactivate walk the tree, starting and stopping animations, particle tasks and
 * scripts. CopyFrom deep-copies a prototype's tree and makes this object the owner of every copied
 * render object, animation and body.
 */
#include "Game/PGameObject.h"

#include "Core/PKernel.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Core/ScriptBindings.h"
#include "Core/XmlDocument.h"
#include "Platform/System.h"
#include "Render/PAnimation.h"
#include "Render/PLight.h"
#include "Render/PMaterial.h"
#include "Render/PPartAnimation.h"
#include "Render/PParticleSystem.h"
#include "Render/PParticlesManager.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"

#include <cstdio>

namespace {

// Does nothing when there is no script or no script manager instance; the command and its text
// parameters are passed on unchanged.
void SendToScript(CPLuaScript* script, const char* command, const std::string& params)
{
    if (!script)
        return;
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByObject(script, command, params);
}

// The priority is set before the hand-over, so with no kernel instance the task still gets its
// priority but is not queued.
void AddToKernel(IPTask* task, std::int32_t priority)
{
    task->SetPriority(priority);
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->AddTask(CPRefPtr<IPTask>(task));
}

} // namespace

CPGameObject::CPGameObject(const std::string& name) : m_name(name)
{
}

CPGameObject::~CPGameObject()
{
    // Deactivation runs first, while children and the script are still linked, so children are
    // deactivated and the script is told before the back-pointers below are cleared.
    Deactivate();
    // Stopped here as well because Deactivate returns early for an object that was already
    // inactive, which would leave a running particle task alone.
    if (m_renderKind == RENDER_KIND_PARTICLES)
        if (auto* task = dynamic_cast<IPTask*>(m_renderObject.Get()))
            task->Stop();
    // Children may outlive their parent through other references; they must
    // not keep pointing at it.
    for (auto& child : m_children)
        if (child && child->m_parent == this)
            child->m_parent = nullptr;
    // The same for whatever this object drove and that someone else may
    // still hold: its drawable, its animations and its physics data.
    if (m_mesh && m_mesh->GetOwner() == this)
        m_mesh->SetOwner(nullptr);
    if (m_light && m_light->GetOwner() == this)
        m_light->SetOwner(nullptr);
    if (auto* sprite = dynamic_cast<CPSprite*>(m_renderObject.Get()); sprite && sprite->GetOwner() == this)
        sprite->SetOwner(nullptr);
    // Only animations still aimed at this object are stopped and detached; one that was given
    // another target keeps running.
    m_animations.ForEach([this](const std::string&, const CPRefPtr<CPPartAnimation>& animation) {
        if (animation && animation->GetTarget() == this) {
            animation->Stop();
            animation->SetTarget(nullptr);
        }
    });
    // Its body would keep naming this object to the world.
    if (m_physicData)
        m_physicData->ReleaseOwner(this);
}

// Pre-order: this object first, then each child's subtree depth first. The caller's vector is
// appended to, not cleared.
void CPGameObject::GatherObjects(std::vector<CPRefPtr<CPGameObject>>& objects)
{
    objects.emplace_back(this);
    for (auto& child : m_children)
        child->GatherObjects(objects);
}

// A null child is ignored. A second child with an indexed name replaces the index entry while both
// stay in m_children, and the child is not removed from any earlier parent's list.
void CPGameObject::AttachChild(const CPRefPtr<CPGameObject>& child)
{
    if (!child)
        return;
    child->m_parent = this;
    m_children.push_back(child);
    m_childIndex[child->m_name] = child;
}

// This object's own index is checked before any subtree, so a direct child wins over a deeper one
// of the same name; the search then goes child by child, depth first, and gives an empty pointer
// when nothing matches.
CPRefPtr<CPGameObject> CPGameObject::FindChild(const std::string& name) const
{
    if (const CPRefPtr<CPGameObject>* found = m_childIndex.Find(name))
        return *found;
    for (const auto& child : m_children)
        if (CPRefPtr<CPGameObject> answer = child->FindChild(name))
            return answer;
    return {};
}

CPRefPtr<CPGameObject> CPGameObject::FindDirectChild(const std::string& name) const
{
    const CPRefPtr<CPGameObject>* found = m_childIndex.Find(name);
    return found ? *found : CPRefPtr<CPGameObject>();
}

// Climbs to the nearest object that has a script, this one included; with no scripted ancestor it
// returns the root of the tree, so the result is never null.
CPRefPtr<CPGameObject> CPGameObject::GetScriptOwner()
{
    CPGameObject* object = this;
    while (!object->m_script && object->m_parent)
        object = object->m_parent;
    return CPRefPtr<CPGameObject>(object);
}

// LOD entries from index 1 on follow this object; entry 0 is not touched. The world matrix waits
// for UpdateTransforms, but the physics body is moved at once.
void CPGameObject::SetPosition(const Vec3& position)
{
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object)
            m_lods[i].object->SetPosition(position);
    m_position = position;
    m_worldValid = false;
    m_transformDirty = true;
    if (m_physicData)
        m_physicData->SetBodyPosition(position);
}

void CPGameObject::SetRotation(const Quaternion& rotation)
{
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object)
            m_lods[i].object->SetRotation(rotation);
    m_rotation = rotation;
    m_worldValid = false;
    m_transformDirty = true;
    if (m_physicData)
        m_physicData->SetBodyRotation(rotation);
}

// A clean object returns at once. Matrices compose left to right: a point is rotated, then
// translated, then placed by the parent transform.
void CPGameObject::UpdateTransforms()
{
    if (!m_transformDirty)
        return;
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object)
            m_lods[i].object->UpdateTransforms();

    // Once an animation has supplied a local matrix it replaces position and rotation from then
    // on, since nothing here clears m_hasAnimatedLocal.
    m_local =
        m_hasAnimatedLocal ? m_animatedLocal : MatrixRotationQuaternion(m_rotation) * MatrixTranslation(m_position);
    m_world = m_local * m_parentTransform;

    for (CPBBox& box : m_boxes) {
        box.worldMatrix = box.localMatrix * m_world;
        box.Update();
    }
    m_mainBox.worldMatrix = m_mainBox.localMatrix * m_world;
    m_mainBox.Update();
    m_renderBox.SetFromBBox(m_mainBox);
    m_overallBox.SetFromBoxes(m_boxes);

    // Each child is forced dirty and recomputed under this world matrix, then its boxes are merged
    // in, so the overall and render boxes cover the whole subtree.
    for (auto& child : m_children) {
        child->m_worldValid = false;
        child->m_parentTransform = m_world;
        child->m_transformDirty = true;
        child->UpdateTransforms();
        m_overallBox.Merge(child->m_overallBox);
        m_renderBox.Union(child->m_renderBox);
    }
    // Applied after the children are merged, so the shadow extension covers the combined box.
    if (m_castsShadow)
        m_renderBox.ExtendByShadow();
    m_renderBox.UpdateCentre();

    m_worldValid = true;
    m_transformDirty = false;
    m_worldMatrixChanged = true;
    if (m_renderKind == RENDER_KIND_MESH && m_mesh)
        m_mesh->SetWorldMatrix(m_world);
}

// The animated matrix sticks, and the object and its whole subtree are recomputed straight away.
void CPGameObject::ApplyAnimationTransform(const Matrix4& local)
{
    m_animatedLocal = local;
    m_hasAnimatedLocal = true;
    m_worldValid = false;
    m_transformDirty = true;
    UpdateTransforms();
}

// Only the main and render boxes change; the collision boxes and the world placement of the main
// box wait for the next UpdateTransforms.
void CPGameObject::SetBoxes(const CPBBox& box)
{
    m_mainBox = box;
    m_renderBox.SetFromBBox(m_mainBox);
}

// A second call does nothing. Order: the current animation, a visible particle system that is not
// yet running, every child, then the script.
void CPGameObject::Activate(std::int32_t priority)
{
    if (m_active)
        return;
    m_active = true;
    if (m_currentAnimation)
        AddToKernel(m_currentAnimation.Get(), priority);
    if (m_renderKind == RENDER_KIND_PARTICLES && m_visible)
        if (auto* task = dynamic_cast<IPTask*>(m_renderObject.Get()); task && !task->IsRunning())
            AddToKernel(task, priority);
    for (auto& child : m_children)
        child->Activate(priority);
    if (m_script) {
        // The kernel refuses a script that already runs; that is fine.
        AddToKernel(m_script, priority);
        // The self reference keeps the object alive while its script may still address it;
        // m_holdsSelf ensures it is taken only once per activation.
        if (!m_holdsSelf) {
            AddRef();
            m_holdsSelf = true;
        }
        SendToScript(m_script, "add_object", ObjectToText(this));
    }
}

// Undoes Activate: particles and the animation stop, the children deactivate, then the script
// receives delete_object.
void CPGameObject::Deactivate()
{
    if (!m_active)
        return;
    if (m_renderKind == RENDER_KIND_PARTICLES)
        if (auto* task = dynamic_cast<IPTask*>(m_renderObject.Get()))
            task->Stop();
    m_active = false;
    if (m_currentAnimation)
        m_currentAnimation->Stop();
    for (auto& child : m_children)
        child->Deactivate();
    if (m_script)
        SendToScript(m_script, "delete_object", ObjectToText(this));
    // Last: giving the reference back may queue this object for deletion.
    if (m_holdsSelf) {
        m_holdsSelf = false;
        Release();
    }
}

void CPGameObject::OnAnimationEnd()
{
    SendToScript(m_script, "animation_end", ObjectToText(this));
}

// Any added animation marks the object animated and not static. Re-adding the same pointer leaves
// it running. The name "idle" also becomes the current animation, looped, which Activate starts.
void CPGameObject::AddAnimation(const std::string& name, const CPRefPtr<CPPartAnimation>& animation)
{
    m_animated = true;
    m_static = false;
    CPRefPtr<CPPartAnimation>& slot = m_animations[name];
    // The replaced animation is no longer this object's: left running, the
    // kernel would go on driving this object through it, even after it is gone.
    if (slot && slot != animation && slot->GetTarget() == this) {
        slot->Stop();
        slot->SetTarget(nullptr);
    }
    slot = animation;
    if (name == "idle") {
        m_currentAnimation = animation;
        if (animation)
            animation->SetLoop(true);
    }
}

// Only objects with an animated render object play; the request is still forwarded to the whole
// subtree, whatever this object's own kind.
void CPGameObject::StartAnimation(const AnimationPlayRequest& request, bool restart)
{
    if (m_renderKind == RENDER_KIND_ANIMATED && m_player)
        m_player->StartPlay(request, restart);
    for (auto& child : m_children)
        child->StartAnimation(request, restart);
}

CPRefPtr<CPPartAnimation> CPGameObject::GetAnimation(const std::string& name) const
{
    const CPRefPtr<CPPartAnimation>* found = m_animations.Find(name);
    return found ? *found : CPRefPtr<CPPartAnimation>();
}

// A null script is ignored; otherwise the object, its LODs from index 1 and all its children stop
// being static.
void CPGameObject::SetScript(const CPRefPtr<CPLuaScript>& script)
{
    if (!script)
        return;
    m_script = script.Get();
    SetStatic(false);
}

void CPGameObject::SetStatic(bool isStatic)
{
    m_static = isStatic;
    for (std::size_t i = 1; i < m_lods.size(); ++i)
        if (m_lods[i].object)
            m_lods[i].object->SetStatic(isStatic);
    for (auto& child : m_children)
        child->SetStatic(isStatic);
}

// The script receives the amount with two decimals, e.g. 7.5 becomes "7.50". Silent damage skips
// the script but still reaches the enemy combat handler.
void CPGameObject::Damage(const Vec3& point, const Vec3& direction, float amount, bool first, bool silent)
{
    if (!silent && m_script) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f", amount);
        SendToScript(m_script, "damage", text);
    }
    if (m_enemyCombat)
        m_enemyCombat->OnDamage(point, direction, amount, first, silent);
}

void CPGameObject::OnCharacterAnimationEnd()
{
    if (m_enemyCombat)
        m_enemyCombat->OnAnimationEnd();
}

void CPGameObject::UpdateCharacter()
{
    if (m_enemyCombat)
        m_enemyCombat->Update();
}

// The flag is passed on only when the random low bit is set, about half the calls; otherwise the
// previous setting stays.
void CPGameObject::FlagForGibs(bool gib)
{
    if (m_enemyCombat && (Platform::Rand() & 1))
        m_enemyCombat->SetGibOnDeath(gib);
}

// Every typed pointer is cleared before the casts, so a kind that does not match the object's real
// type leaves them null rather than stale. Meshes, animated objects and sprites count as
// drawables; particles and lights do not.
void CPGameObject::SetRenderObject(const CPRefPtr<IPMMObject>& object, std::int32_t kind)
{
    m_renderObject = object;
    m_renderKind = kind;
    m_drawable = nullptr;
    m_mesh = nullptr;
    m_light = nullptr;
    m_player = nullptr;
    if (kind == RENDER_KIND_MESH || kind == RENDER_KIND_ANIMATED || kind == RENDER_KIND_SPRITE)
        m_drawable = dynamic_cast<IPRenderObject*>(object.Get());
    if (kind == RENDER_KIND_MESH)
        m_mesh = dynamic_cast<CPRenderObject*>(object.Get());
    else if (kind == RENDER_KIND_ANIMATED)
        m_player = dynamic_cast<VertexAnimationPlayer*>(object.Get());
    else if (kind == RENDER_KIND_LIGHT)
        m_light = dynamic_cast<CPLight*>(object.Get());
}

// Rejected early for no collision, for the ignored object, or when the segment misses the overall
// box, which includes the children. Every box is tested without stopping at the first hit. A child
// that hits overwrites hitObject and hitOwner, so the query ends naming the last hitting object in
// depth-first order.
bool CPGameObject::TestRay(RayQuery& query)
{
    if (!m_collision || this == query.ignore)
        return false;
    if (!m_overallBox.IntersectSegment(query.start, query.direction, query.distance))
        return false;
    bool hit = false;
    for (const CPBBox& box : m_boxes)
        if (box.IntersectRay(query.start, query.direction, query.distance, query.hitPlane))
            hit = true;
    if (hit) {
        query.hitObject = this;
        CPRefPtr<CPGameObject> owner = GetScriptOwner();
        query.hitOwner = owner.Get();
    }
    for (auto& child : m_children)
        if (child->TestRay(query))
            hit = true;
    return hit;
}

// Without a fire material this object keeps its look, but the children are still visited and apply
// their own.
void CPGameObject::ApplyMaterial()
{
    if (m_fireMaterial && m_renderKind == RENDER_KIND_MESH && m_mesh)
        m_mesh->SetMaterial(m_fireMaterial);
    if (m_fireMaterial && m_renderKind == RENDER_KIND_ANIMATED)
        if (auto* animated = dynamic_cast<CPAnimatedObject*>(m_renderObject.Get()))
            animated->SetMaterial(m_fireMaterial);
    for (auto& child : m_children)
        child->ApplyMaterial();
}

// The flame type is reset to -1 afterwards, so each object gets at most one flame and later calls
// only reach the children.
void CPGameObject::AttachFlame(float strength)
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (m_flameType >= 0 && particles) {
        if (CPRefPtr<CPParticleSystem> flame = particles->CloneFlame(m_flameType)) {
            CPRefPtr<CPGameObject> holder(new CPGameObject("flame"));
            flame->SetOwner(holder.Get());
            holder->SetRenderObject(flame, RENDER_KIND_PARTICLES);
            AttachChild(holder);
            AddToKernel(flame.Get(), kFlamePriority);
        }
        // Re-setting the same position just marks the transform dirty, so the following update
        // places the new flame child.
        SetPosition(m_position);
        UpdateTransforms();
        m_flameType = -1;
    }
    for (auto& child : m_children)
        child->AttachFlame(strength);
}

void CPGameObject::SetShadowMaterial(const CPRefPtr<CPMaterial>& material)
{
    m_shadowMaterial = material;
}

void CPGameObject::SetFireMaterial(const CPRefPtr<CPMaterial>& material)
{
    m_fireMaterial = material;
}

// The file name is looked up under the Descriptions folder, and whether the load succeeded is
// returned.
bool CPGameObject::LoadDescription()
{
    return LoadXmlDocument(m_description, "Data\\Descriptions\\" + m_descriptionFile);
}

// A null or self source is ignored. Boxes, animations and children are appended to what this
// object already has, so copying into a filled object adds rather than replaces.
void CPGameObject::CopyFrom(const CPRefPtr<CPGameObject>& sourceReference)
{
    if (!sourceReference || sourceReference.Get() == this)
        return;
    const CPGameObject& source = *sourceReference;

    m_mainBox = source.m_mainBox;
    m_renderBox = source.m_renderBox;
    m_description = source.m_description;

    CopyRenderObject(source);

    // Boxes are rebuilt from centre and half extents only; their matrices are set by the final
    // UpdateTransforms.
    for (const CPBBox& box : source.m_boxes)
        m_boxes.emplace_back(box.centre, box.halfExtents);

    source.m_animations.ForEach([&](const std::string& name, const CPRefPtr<CPPartAnimation>& animation) {
        if (!animation)
            return;
        CPRefPtr<CPPartAnimation> copy(new CPPartAnimation());
        copy->CopyFrom(*animation);
        copy->SetTarget(this);
        AddAnimation(name, copy);
    });

    // The parent is set before the recursive copy, so the child's back-pointer is already correct
    // while its own subtree is copied.
    for (const auto& child : source.m_children) {
        CPRefPtr<CPGameObject> copy(new CPGameObject(child->m_name));
        copy->m_parent = this;
        copy->CopyFrom(child);
        m_children.push_back(copy);
        m_childIndex[copy->m_name] = copy;
    }

    m_shadowMaterial = source.m_shadowMaterial;
    m_fireMaterial = source.m_fireMaterial;
    m_flameType = source.m_flameType;
    m_position = source.m_position;
    m_rotation = source.m_rotation;
    m_parentTransform = source.m_parentTransform;
    m_local = source.m_local;
    m_world = source.m_world;
    m_animatedLocal = source.m_animatedLocal;
    m_hasAnimatedLocal = source.m_hasAnimatedLocal;
    // Marked dirty so the final UpdateTransforms recomputes everything from the copied position,
    // rotation and parent transform.
    m_worldValid = false;
    m_transformDirty = true;
    m_name = source.m_name;
    m_visible = source.m_visible;
    m_static = source.m_static;
    m_castsShadow = source.m_castsShadow;
    // The script is shared with the source, not copied.
    m_script = source.m_script;

    if (source.m_physicData)
        m_physicData = source.m_physicData->CopyFor(this);
    UpdateTransforms();
}

void CPGameObject::CopyRenderObject(const CPGameObject& source)
{
    CPRefPtr<IPMMObject> made;
    IPMMObject* from = source.m_renderObject.Get();
    // A kind whose cast fails, or any other kind, yields a null render object while the source's
    // kind is still recorded.
    switch (source.m_renderKind) {
    case RENDER_KIND_MESH:
        if (auto* mesh = dynamic_cast<CPRenderObject*>(from)) {
            CPRefPtr<CPRenderObject> copy(new CPRenderObject(this));
            copy->CopyFrom(CPRefPtr<CPRenderObject>(mesh));
            // The copy places itself by this object, not by the prototype.
            copy->SetOwner(this);
            made = copy;
        }
        // The shadow material is copied even when the source turns out not to be a mesh.
        m_shadowMaterial = source.m_shadowMaterial;
        break;
    case RENDER_KIND_LIGHT:
        if (auto* light = dynamic_cast<CPLight*>(from)) {
            CPRefPtr<CPLight> copy(new CPLight());
            copy->Record() = light->Record();
            copy->SetOwner(this);
            made = copy;
        }
        break;
    case RENDER_KIND_SPRITE:
        if (auto* sprite = dynamic_cast<CPSprite*>(from)) {
            CPRefPtr<CPSprite> copy(new CPSprite(sprite->GetHalfSize()));
            copy->CopyFrom(*sprite);
            copy->SetOwner(this);
            made = copy;
        }
        break;
    case RENDER_KIND_PARTICLES:
        if (auto* task = dynamic_cast<IPTask*>(from)) {
            CPRefPtr<IPTask> copy = task->Clone();
            // The copy's particles come from this object, not the prototype.
            if (auto* system = dynamic_cast<CPParticleSystem*>(copy.Get()))
                system->SetOwner(this);
            made = copy;
        }
        break;
    case RENDER_KIND_ANIMATED:
        if (auto* animated = dynamic_cast<CPAnimatedObject*>(from)) {
            CPRefPtr<CPAnimatedObject> copy(new CPAnimatedObject());
            copy->CopyFrom(*animated);
            copy->SetOwner(this);
            made = copy;
        }
        break;
    default:
        break;
    }
    SetRenderObject(made, source.m_renderKind);
}

// Reaches the script owner as a non-silent first hit with zero point and direction, so the owner's
// script hears the damage.
void CPGameObject::DamageScriptOwner(float amount)
{
    if (CPRefPtr<CPGameObject> owner = GetScriptOwner())
        owner->Damage(Vec3(0, 0, 0), Vec3(0, 0, 0), amount, true, false);
}

// Recolours the whole subtree of the script owner, not just this object.
void CPGameObject::ReapplyScriptOwnerMaterial()
{
    if (CPRefPtr<CPGameObject> owner = GetScriptOwner())
        owner->ApplyMaterial();
}
