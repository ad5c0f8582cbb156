/*
 * Builds and plays one explosion from a parameter line. Init reads the sizes, sheet, colour and
 * particle names, then attaches a stack of sheet sprites plus a glow sprite as the shot's last
 * children. Clone copies a prototype's settings into a fresh shot. Launch places the shot, emits
 * two particle bursts and a flash, throws debris through the weapons system, and burns, pushes and
 * damages everything within 1.5 × size. Each Update fades the glow and light over kFadeTime, turns
 * the shot toward the eye and steps every sheet sprite to the frame that the elapsed time reaches,
 * returning false once past the last frame. The debris variant attaches models before the base
 * Init and, while the shot lasts, trails particles along one straight random path per entry.
 */
#include "Game/PExplosionShot.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Game/LevelPhysics.h"
#include "Game/PLevel.h"
#include "Game/PTrasserShot.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Numbers.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PSprite.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kTwoPi = 6.28318530717959f;
constexpr std::int32_t kSpriteLayer = 133;
constexpr std::int32_t kGlowLayer = 134;
// The glow sprite sits this far up the shot's Z axis, above the sheet stack.
constexpr float kGlowHeight = 10.0f;
constexpr float kDebrisThrow = 2500.0f;

// Each value of a random yaw, pitch and roll, drawn in that order.
Matrix4 RandomTurn()
{
    const float yaw = ShotRandom() * kTwoPi;
    const float pitch = ShotRandom() * kTwoPi;
    const float roll = ShotRandom() * kTwoPi;
    return MatrixRotationYawPitchRoll(yaw, pitch, roll);
}

// Splits at commas and drops empty pieces, so "a,,b" gives a and b, and an empty text gives no
// names.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> names;
    CPTokenizer tokenizer(text, ",", true);
    std::string name;
    while (tokenizer.NextToken(name))
        if (!name.empty())
            names.push_back(name);
    return names;
}
} // namespace

CPSExplosionShot::CPSExplosionShot(const std::string& prototypeName, bool noFire)
    : CPShot(prototypeName), m_noFire(noFire)
{
}

CPSExplosionShot::~CPSExplosionShot() = default;

bool CPSExplosionShot::Init(const std::vector<std::string>& parameters)
{
    // Indices 0 to 18 are read here, and the whole list is handed on to CPShot::Init at the end.
    if (parameters.size() < 20)
        return Refuse("an explosion line needs 20 parameters");
    const std::string& sheet = parameters[0];
    m_debrisNames = SplitList(parameters[1]);
    m_keptName = parameters[2];
    m_debrisSpeed = ShotFloat(parameters[3]);
    m_impulseFactor = ShotFloat(parameters[4]);
    m_damageFactor = ShotFloat(parameters[5]);
    const std::int32_t columns = ShotInt(parameters[6]);
    const std::int32_t rows = ShotInt(parameters[7]);
    m_frameRate = ShotFloat(parameters[8]);
    m_size = ShotFloat(parameters[9]);
    const std::int32_t spriteCount = ShotInt(parameters[10]);
    // A negative count is treated as 0, which leaves only the glow child; ShotSheetFits still
    // receives the count as written.
    m_spriteCount = std::max(0, spriteCount);
    const float sizeStep = ShotFloat(parameters[11]);
    const float spacing = ShotFloat(parameters[12]);
    const std::vector<std::string> colour = SplitList(parameters[13]);
    m_burstAName = parameters[14];
    m_burstACount = ShotInt(parameters[15]);
    m_burstBName = parameters[16];
    m_burstBCount = ShotInt(parameters[17]);
    m_flashName = parameters[18];
    // A sheet or size of nothing would never finish or would divide by 0.
    if (!(m_size > 0) || columns <= 0 || rows <= 0 || !(m_frameRate > 0))
        return Refuse("an explosion needs a size, a sheet and a frame rate above 0");
    if (!ShotSheetFits(columns, rows, spriteCount))
        return Refuse(kShotSheetTooLarge);
    // For example, a 4 × 4 sheet gives 16 frames, and Update ends the shot once the frame index
    // reaches 16.
    m_frameCount = columns * rows;
    m_frames = MakeSheetFrames(columns, rows);

    // Missing colour components read as 0, so "1,0.5" gives red 1, green 0.5, blue 0, with alpha
    // always 1.
    m_baseColor = ColorValue(colour.size() > 0 ? ShotFloat(colour[0]) : 0, colour.size() > 1 ? ShotFloat(colour[1]) : 0,
                             colour.size() > 2 ? ShotFloat(colour[2]) : 0, 1.0f);
    m_light = Platform::Light();
    m_light.type = Platform::LightType::Point;
    m_light.diffuse = m_baseColor;
    m_light.specular = m_baseColor;
    // With size 10, the light reaches 30 units and its first attenuation term is 1/30.
    m_light.range = 3 * m_size;
    m_light.attenuation1 = 1 / (3 * m_size);

    // The shot itself draws nothing as a group; its sprite children do the drawing.
    SetRenderObject({}, RENDER_KIND_GROUP);
    CPMaterialLibrary* library = CPMaterialLibrary::GetInstance();
    // One material is shared by every sheet sprite. Without a material library it is null and the
    // sprites are still built.
    CPRefPtr<CPMaterial> sheetMaterial =
        library ? library->GetMaterial(kSpriteLayer, "light_nofog.fx", {sheet}) : nullptr;
    // The loop runs spriteCount + 1 times, and the last pass makes the glow. Sprite i has size
    // m_size − i × sizeStep and sits at height i × spacing. For example, size 10, step 2 and 3
    // sprites give sheet sprites of 10, 8 and 6, and a glow of 4.
    for (std::int32_t i = 0; i <= m_spriteCount; ++i) {
        const bool glow = i == m_spriteCount;
        CPRefPtr<CPGameObject> child(new CPGameObject("explosion"));
        CPRefPtr<CPSprite> sprite(new CPSprite(m_size - static_cast<float>(i) * sizeStep));
        sprite->SetOwner(child.Get());
        if (glow) {
            if (library)
                sprite->SetMaterial(library->GetMaterial(kGlowLayer, "particle_light.fx", {"glow_shot.tga"}));
            child->SetPosition(Vec3(0, 0, kGlowHeight));
        } else {
            sprite->SetMaterial(sheetMaterial);
            sprite->m_roll = ShotRandom() * kTwoPi;
            // The first frame exists because columns and rows were checked above 0.
            const SheetFrame& first = m_frames.front();
            sprite->m_uMin = first.uMin;
            sprite->m_vMin = first.vMin;
            sprite->m_uMax = first.uMax;
            sprite->m_vMax = first.vMax;
            child->SetPosition(Vec3(0, 0, static_cast<float>(i) * spacing));
        }
        child->SetRenderObject(sprite, RENDER_KIND_SPRITE);
        AttachChild(child);
    }
    // FindSprites has to run after the children are attached, because it reads them back from the
    // child list.
    FindSprites();
    UpdateTransforms();
    return CPShot::Init(parameters);
}

void CPSExplosionShot::FindSprites()
{
    m_sprites.clear();
    m_glow.Reset();
    const auto& children = GetChildren();
    // Only the last spriteCount + 1 children are this shot's sprites. Anything attached earlier,
    // such as a debris explosion's models, sits in front of them and is passed over.
    const std::size_t own = static_cast<std::size_t>(m_spriteCount) + 1;
    if (children.size() < own)
        return;
    for (std::size_t i = children.size() - own; i < children.size(); ++i) {
        // A child whose render object is not a sprite gives a null entry.
        CPRefPtr<CPSprite> sprite(dynamic_cast<CPSprite*>(children[i]->GetRenderObjectReference().Get()));
        if (i + 1 == children.size())
            m_glow = sprite;
        else
            m_sprites.push_back(sprite);
    }
}

void CPSExplosionShot::CopyTo(CPSExplosionShot& clone)
{
    CopySoundTo(CPRefPtr<CPShot>(&clone));
    clone.CopyFrom(CPRefPtr<CPGameObject>(this));
    clone.m_debrisNames = m_debrisNames;
    clone.m_keptName = m_keptName;
    clone.m_debrisSpeed = m_debrisSpeed;
    clone.m_impulseFactor = m_impulseFactor;
    clone.m_damageFactor = m_damageFactor;
    clone.m_baseColor = m_baseColor;
    clone.m_light = m_light;
    clone.m_frameCount = m_frameCount;
    clone.m_frameRate = m_frameRate;
    // A clone always starts at the first sheet frame, whatever frame the prototype reached.
    clone.m_frame = 0;
    clone.m_spriteCount = m_spriteCount;
    clone.m_frames = m_frames;
    clone.m_size = m_size;
    clone.m_flashName = m_flashName;
    clone.m_burstBName = m_burstBName;
    clone.m_burstBCount = m_burstBCount;
    clone.m_burstAName = m_burstAName;
    clone.m_burstACount = m_burstACount;
    // Runs last so that the clone's sprite array and glow come from the clone's own children
    // rather than from this shot.
    clone.FindSprites();
}

CPRefPtr<CPShot> CPSExplosionShot::Clone()
{
    // The clone keeps this shot's no-fire setting, which is fixed at construction.
    CPRefPtr<CPSExplosionShot> clone(new CPSExplosionShot(m_prototypeName, m_noFire));
    CopyTo(*clone);
    return clone;
}

void CPSExplosionShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject>,
                              std::int32_t)
{
    const Vec3& p = position;
    SetPosition(p);
    // Resetting the time and frame lets a reused shot replay from the start of the sheet.
    m_time = 0;
    m_frame = 0;
    // The light sits half a direction length back from the blast point.
    m_light.position = p - direction * 0.5f;
    m_light.diffuse = m_baseColor;
    // The glow child is shown again, because Update hides it once the fade ends.
    if (!GetChildren().empty())
        GetChildren().back()->SetVisible(true);

    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    // Burst A puts each particle 0.9 × size from the centre in a random direction. For a draw r,
    // the velocity's x is 0.4r − 0.2 and its z is 0.5 + 2.5r, so draws from 0 to 1 give a mostly
    // upward drift.
    for (std::int32_t i = 0; i < m_burstACount; ++i) {
        m_desc.templateName = m_burstAName;
        m_desc.position = p + Vec3TransformCoord(Vec3(0, 0, 0.9f * m_size), RandomTurn());
        const float vx = 0.4f * ShotRandom() - 0.2f;
        const float vy = 0.4f * ShotRandom() - 0.2f;
        const float vz = 0.5f + 2.5f * ShotRandom();
        m_desc.velocity = Vec3(vx, vy, vz);
        m_desc.acceleration = Vec3();
        m_desc.baseSize = 0.1f;
        m_desc.sizeRate = 2.4f + 0.8f * ShotRandom();
        m_desc.lifetime = 0.5f + 0.4f * ShotRandom();
        m_desc.fade = false;
        m_desc.trail = false;
        if (particles)
            particles->Emit(m_desc);
    }
    // Burst B scatters particles within ±0.25 × size of the centre on each axis. They rise at 4.5
    // to 5 and are pulled down by −2 on Z.
    for (std::int32_t i = 0; i < m_burstBCount; ++i) {
        m_desc.templateName = m_burstBName;
        const float px = ShotRandom() * m_size * 0.5f - m_size * 0.25f;
        const float py = ShotRandom() * m_size * 0.5f - m_size * 0.25f;
        const float pz = ShotRandom() * m_size * 0.5f - m_size * 0.25f;
        m_desc.position = p + Vec3(px, py, pz);
        const float vx = 0.8f * ShotRandom() - 0.4f;
        const float vy = 0.8f * ShotRandom() - 0.4f;
        const float vz = 4.5f + 0.5f * ShotRandom();
        m_desc.velocity = Vec3(vx, vy, vz);
        m_desc.acceleration = Vec3(0, 0, -2.0f);
        m_desc.baseSize = 2.7f;
        m_desc.sizeRate = 0.4f + 1.8f * ShotRandom();
        m_desc.lifetime = 2.2f + 2 * ShotRandom();
        m_desc.fade = false;
        m_desc.trail = false;
        if (particles)
            particles->Emit(m_desc);
    }
    // Each debris name spawns one piece 0.5 above the point, thrown in a random direction. With
    // debris speed 1 the push is (0.8 to 1.2) × 2500, that is 2000 to 3000 for draws from 0 to 1.
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        for (const std::string& name : m_debrisNames) {
            const float strength = (0.8f + 0.4f * ShotRandom()) * m_debrisSpeed * kDebrisThrow;
            const Vec3 push = Vec3TransformCoord(Vec3(0, 0, strength), RandomTurn());
            weapons->Spawn(name, p + Vec3(0, 0, 0.5f), push, -1.0f, {}, 0);
        }
    Blast(p);

    // The same description is reused for every emission, so each emit sets every field again and
    // no value carries over from an earlier burst.
    m_desc.templateName = m_flashName;
    m_desc.position = GetPosition();
    m_desc.velocity = Vec3(0, 0, kTwoPi * ShotRandom());
    m_desc.acceleration = Vec3();
    m_desc.baseSize = 2 * m_size;
    m_desc.sizeRate = 0.4f + 1.8f * ShotRandom();
    m_desc.lifetime = 30.0f;
    m_desc.fade = true;
    m_desc.trail = false;
    if (particles)
        particles->Emit(m_desc);

    CPShot::Launch(position, direction, value, {}, 0);
}

void CPSExplosionShot::Blast(const Vec3& p)
{
    CPLevel* level = CPLevel::GetInstance();
    if (!level)
        return;
    // With size 4 the radius is 6.
    const float radius = 1.5f * m_size;
    std::vector<CPRefPtr<CPGameObject>> found;
    level->CollectInRadius(p, radius, found);
    LevelPhysics* physics = GetLevelPhysics();
    for (const CPRefPtr<CPGameObject>& object : found) {
        // Fire goes to every collected object, including those without a rigid body, before the
        // rigid-body check skips them.
        if (!m_noFire)
            object->AttachFlame(0);
        Platform::PhysicsBody* body = physics && object->GetPhysicData() ? physics->GetBody(*object) : nullptr;
        if (!body || body->GetType() != Platform::PhysicsBodyType::Rigid)
            continue;
        const Vec3 o = object->GetPosition();
        const Vec3 n = Vec3Normalize(o - p);
        const float dist = Vec3Length(o - p);
        const Vec3& e = object->GetOverallBox().halfExtents;
        // The impulse lands at a random point of the box. With a half extent of 2, r × 2 − 1 spans
        // −1 to 1 for draws from 0 to 1.
        const float ox = ShotRandom() * e.x - 0.5f * e.x;
        const float oy = ShotRandom() * e.y - 0.5f * e.y;
        const float oz = ShotRandom() * e.z - 0.5f * e.z;
        // Not clamped: a body listed from beyond the radius is drawn in.
        body->ApplyImpulse(o + Vec3(ox, oy, oz), n * ((radius - dist) * m_impulseFactor));
        // Only rigid bodies take damage. For example, radius 6, distance 2 and damage factor 10
        // give 40.
        const float amount = std::max(0.0f, (radius - dist) * m_damageFactor);
        // The hit direction is the horizontal part of the outward normal, negated, so it points
        // back toward the blast.
        object->Damage(o, -Vec3Normalize(Vec3(n.x, n.y, 0)), amount, false, m_noFire);
    }
}

bool CPSExplosionShot::Update()
{
    // A frame index at or past the frame count means the sheet has finished, and the caller is
    // told the shot has ended.
    if (m_frame >= m_frameCount)
        return false;
    if (m_time <= kFadeTime) {
        // k falls from 1 at time 0 to 0 at time 0.4. At time 0.2, k is 0.5 and the glow alpha is
        // 128, giving 0xFFFFFF colour with an alpha byte of 0x80. At time 0, 256 is capped to 255.
        const float k = 1 - 2.5f * m_time;
        if (m_glow)
            m_glow->m_color =
                (static_cast<std::uint32_t>(std::min(255, Platform::ClampedInt(256 * k))) << 24) | 0x00FFFFFFu;
        // Colour channels are scaled by k, while alpha keeps its current value.
        m_light.diffuse = ColorValue(k * m_baseColor.r, k * m_baseColor.g, k * m_baseColor.b, m_light.diffuse.a);
        m_light.specular = ColorValue(k * m_baseColor.r, k * m_baseColor.g, k * m_baseColor.b, m_light.specular.a);
        if (CPRender* render = CPRender::GetInstance())
            render->AddLight(m_light);
    } else if (!GetChildren().empty()) {
        // After the fade the glow, which is the last child, is hidden, and the light is no longer
        // added.
        GetChildren().back()->SetVisible(false);
    }

    // v is the unit direction from the shot to the eye. The horizontal axis (v.y, −v.x, 0) is
    // perpendicular to v, and the turn is by the angle acos(v.z) between v and +Z. With the eye
    // straight above, the axis vanishes and a default-constructed quaternion is kept; straight
    // below takes the fixed quaternion instead.
    const Vec3 v = Vec3Normalize(LevelEyePosition() - GetPosition());
    const Vec3 axis(v.y, -v.x, 0);
    Quaternion turn;
    if (Vec3Length(axis) >= 1e-6f)
        turn = QuaternionRotationAxis(axis, -static_cast<float>(SafeAcos(v.z)));
    else if (v.z < 0)
        turn = Quaternion(1, 0, 0, 0);
    m_rotation = turn;
    m_transformDirty = true;

    // m_frame is below m_frameCount here because of the check at the top.
    const SheetFrame& frame = m_frames[static_cast<std::size_t>(m_frame)];
    for (const CPRefPtr<CPSprite>& sprite : m_sprites) {
        sprite->m_uMin = frame.uMin;
        sprite->m_vMin = frame.vMin;
        sprite->m_uMax = frame.uMax;
        sprite->m_vMax = frame.vMax;
    }
    UpdateTransforms();
    // Time advances before the next frame is computed. At 20 frames a second with 16 frames, 0.5 s
    // gives frame 10, and 0.85 s gives 17, which is capped to 16 so the next call ends the shot.
    m_time += g_frameDelta;
    // Past the last frame is the end, however far past.
    m_frame = Platform::ClampedInt(m_time * m_frameRate, 0, m_frameCount);
    return true;
}

// --- Debris explosion ---

bool CPGExplosionShot::Init(const std::vector<std::string>& parameters)
{
    // The first parameter is a comma list of debris model names; the other 20 are those of the
    // plain explosion.
    if (parameters.size() < 21)
        return Refuse("a \"g_explosion\" line needs 21 parameters");
    // Models are attached before the base Init adds the sprites, so FindSprites' "last children"
    // are still the sprites. A name that fails to load is skipped.
    if (CPObjectLoader* loader = CPObjectLoader::GetInstance())
        for (const std::string& name : SplitList(parameters[0]))
            if (CPRefPtr<CPGameObject> model = loader->LoadObject(name + ".rdf", 20))
                AttachChild(model);
    // At this point the children are only the loaded models, so the prototype has one entry per
    // model.
    m_offsets.resize(GetChildren().size());
    m_velocities.resize(GetChildren().size());
    m_trail.templateName = "gib1";
    // The base receives the parameters without the model list, starting from the sheet name.
    return CPSExplosionShot::Init(std::vector<std::string>(parameters.begin() + 1, parameters.end()));
}

CPRefPtr<CPShot> CPGExplosionShot::Clone()
{
    CPRefPtr<CPGExplosionShot> clone(new CPGExplosionShot(m_prototypeName));
    CopyTo(*clone);
    // One entry per child of this prototype, the explosion's own included.
    clone->m_offsets.resize(GetChildren().size());
    clone->m_velocities.resize(GetChildren().size());
    clone->m_trail.templateName = "gib1";
    return clone;
}

void CPGExplosionShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject>,
                              std::int32_t)
{
    CPSExplosionShot::Launch(position, direction, value, {}, 0);
    // The trails start from the world matrix: a pooled shot still holds the
    // one of its last launch.
    UpdateTransforms();
    // A relaunched shot restarts both its emit timer and every path from the centre.
    m_emitTimer = 0;
    const auto& children = GetChildren();
    for (std::size_t i = 0; i < m_offsets.size(); ++i) {
        m_offsets[i] = Vec3();
        // Each path moves at 2.5 to 5.5 units a second in a random direction, so speed 4 puts it 2
        // units out after 0.5 s.
        const float speed = 3.0f * ShotRandom() + 2.5f;
        const float roll = kTwoPi * ShotRandom();
        const float pitch = kTwoPi * ShotRandom();
        const float yaw = kTwoPi * ShotRandom();
        m_velocities[i] = Vec3TransformCoord(Vec3(speed, 0, 0), MatrixRotationYawPitchRoll(yaw, pitch, roll));
        // Entries past the child count get a path but no transform update.
        if (i < children.size())
            children[i]->UpdateTransforms();
    }
}

bool CPGExplosionShot::Update()
{
    const float dt = g_frameDelta;
    m_emitTimer += dt;
    // The leftover time is dropped when the timer resets. At about 0.0167 s a frame, the timer
    // passes 0.04 on every third frame.
    const bool emit = m_emitTimer > kEmitInterval;
    if (emit)
        m_emitTimer = 0;
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    for (std::size_t i = 0; i < m_offsets.size(); ++i) {
        // Paths advance every frame, even on frames that emit nothing.
        m_offsets[i] += m_velocities[i] * dt;
        if (!emit || !particles)
            continue;
        // Offsets are in the shot's local space and are carried into the world by the current
        // world matrix.
        m_trail.position = Vec3TransformCoord(m_offsets[i], GetWorldMatrix());
        m_trail.velocity = Vec3();
        m_trail.acceleration = Vec3();
        m_trail.baseSize = 0.15f;
        m_trail.sizeRate = 0;
        m_trail.lifetime = 0.3f;
        m_trail.fade = true;
        m_trail.trail = false;
        particles->Emit(m_trail);
    }
    // The base Update alone decides when the shot ends.
    return CPSExplosionShot::Update();
}
