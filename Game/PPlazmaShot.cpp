/*
 * Implements two plasma shots. CPPlazmaShot is a charge: sprite children scattered on a sphere
 * around the firer shrink towards the centre and fade in over the charge time while playing a
 * sprite-sheet animation, then the shot spawns its fired shot from its world position and ends.
 * CPSPlazmaShot is a ball: a quad turned towards the eye and a point light child move along a ray
 * each frame, damage and push what they hit, and spawn an impact at the hit or at the end of their
 * range. Both follow Init, Clone, Launch, Update, and Clone points the cached sprite, quad and
 * light references at the clone's own copies.
 */
#include "Game/PPlazmaShot.h"

#include "Core/PGlobalTimer.h"
#include "Game/PLevel.h"
#include "Game/PTrasserShot.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Numbers.h"
#include "Render/PLight.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "Render/PSprite.h"

#include <climits>
#include <cmath>

namespace {
constexpr float kTwoPi = 6.28318530717959f;
// Added to the layer offset from the line with a clamped sum.
constexpr std::int32_t kChargeLayerBase = 20;
const Vec3 kUp(0, 0, 1);

// Only the low 8 bits of alpha are used, so 128 gives 0x80FFFFFF and 256 would wrap to 0.
std::uint32_t WhiteWithAlpha(std::int32_t alpha)
{
    return (static_cast<std::uint32_t>(alpha & 0xFF) << 24) | 0x00FFFFFFu;
}
} // namespace

// --- Charge ---

CPPlazmaShot::~CPPlazmaShot() = default;

bool CPPlazmaShot::Init(const std::vector<std::string>& parameters)
{
    // Read here: [0] charge time, [1] radius, [2] sprite count, [3] layer offset, [4] texture, [5]
    // effect, [6] sprite half size, [7] columns, [8] rows, [9] frame time, [10] the shot to fire.
    if (parameters.size() < 12)
        return Refuse("a \"plazma\" line needs 12 parameters");
    // No render object of its own; the charge is drawn through its children.
    SetRenderObject({}, RENDER_KIND_GROUP);
    m_chargeTime = ShotFloat(parameters[0]);
    m_radius = ShotFloat(parameters[1]);
    m_spriteCount = ShotInt(parameters[2]);
    const std::int32_t layerOffset = ShotInt(parameters[3]);
    const std::string& texture = parameters[4];
    const std::string& effect = parameters[5];
    const float halfSize = ShotFloat(parameters[6]);
    m_columns = ShotInt(parameters[7]);
    m_rows = ShotInt(parameters[8]);
    m_frameTime = ShotFloat(parameters[9]);
    m_firedName = parameters[10];
    // The frame and fade formulas divide by these.
    if (!(m_chargeTime > 0) || !(m_frameTime > 0) || m_columns <= 0 || m_rows <= 0)
        return Refuse("a charge needs a charge time, a frame time and a sheet above 0");
    // Checked before the frames or any sprite are made.
    if (!ShotSheetFits(m_columns, m_rows, m_spriteCount))
        return Refuse(kShotSheetTooLarge);
    // For example, 4 columns and 2 rows give 8 frames.
    m_frameCount = m_columns * m_rows;
    m_frames = MakeSheetFrames(m_columns, m_rows);

    CPRefPtr<CPMaterial> material;
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        material = library->GetMaterial(Platform::ClampedSum(kChargeLayerBase, layerOffset), effect, {texture});
    for (std::int32_t i = 0; i < m_spriteCount; ++i) {
        CPRefPtr<CPGameObject> child(new CPGameObject("plazma"));
        CPRefPtr<CPSprite> sprite(new CPSprite(halfSize));
        sprite->SetOwner(child.Get());
        sprite->SetMaterial(material);
        child->SetRenderObject(sprite, RENDER_KIND_SPRITE);
        child->SetPosition(RandomOffset());
        AttachChild(child);
    }
    // The cache is built only after every child is attached.
    FindSprites();
    // The charge starts fully transparent on the sheet's first frame.
    ShowFrame(m_frames.front(), WhiteWithAlpha(0));
    return CPShot::Init(parameters);
}

void CPPlazmaShot::FindSprites()
{
    // Cleared first so repeated calls do not add sprites twice; only children whose render object
    // is a sprite are kept.
    m_sprites.clear();
    for (const CPRefPtr<CPGameObject>& child : GetChildren())
        if (auto* sprite = dynamic_cast<CPSprite*>(child->GetRenderObjectReference().Get()))
            m_sprites.push_back(sprite);
}

Vec3 CPPlazmaShot::RandomOffset() const
{
    // Three random angles over a full turn rotate (0, 0, radius), so every offset lies on the
    // sphere of that radius.
    const float yaw = ShotRandom() * kTwoPi;
    const float pitch = ShotRandom() * kTwoPi;
    const float roll = ShotRandom() * kTwoPi;
    return Vec3TransformCoord(Vec3(0, 0, m_radius), MatrixRotationYawPitchRoll(yaw, pitch, roll));
}

void CPPlazmaShot::ShowFrame(const SheetFrame& frame, std::uint32_t color)
{
    // Every sprite shows the same frame and colour.
    for (CPSprite* sprite : m_sprites) {
        sprite->m_uMin = frame.uMin;
        sprite->m_vMin = frame.vMin;
        sprite->m_uMax = frame.uMax;
        sprite->m_vMax = frame.vMax;
        sprite->m_color = color;
    }
}

CPRefPtr<CPShot> CPPlazmaShot::Clone()
{
    CPRefPtr<CPPlazmaShot> clone(new CPPlazmaShot(m_prototypeName));
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_spriteCount = m_spriteCount;
    clone->m_chargeTime = m_chargeTime;
    clone->m_radius = m_radius;
    clone->m_columns = m_columns;
    clone->m_rows = m_rows;
    clone->m_frameTime = m_frameTime;
    clone->m_firedName = m_firedName;
    clone->m_frameCount = m_frameCount;
    clone->m_frames = m_frames;
    // The clone's children come from CopyFrom; this points the cache at them instead of at this
    // shot's sprites.
    clone->FindSprites();
    return clone;
}

void CPPlazmaShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                          std::int32_t /*extra*/)
{
    // The firer is kept until the shot fires; CPShot::Launch gets no owner.
    m_owner = std::move(owner);
    CPShot::Launch(position, direction, value, {}, 0);
    SetPosition(position);
    UpdateTransforms();
    m_time = 0;
    // The sprites are scattered again on each launch.
    for (const CPRefPtr<CPGameObject>& child : GetChildren()) {
        child->SetPosition(RandomOffset());
        child->UpdateTransforms();
    }
    ShowFrame(m_frames.front(), WhiteWithAlpha(0));
}

bool CPPlazmaShot::Update()
{
    // Without a firer the charge ends without firing.
    if (!m_owner)
        return false;
    // A frame time near 0 counts more frames than an int holds: the sheet then
    // shows its frame of the largest count.
    const std::int32_t frame = Platform::ClampedInt(m_time / m_frameTime, 0, INT_MAX) % m_frameCount;
    // k falls from 1 at launch to 0 at the charge time, so the sphere shrinks to its centre while
    // alpha rises from 0 to 255; halfway, k is 0.5 and alpha is about 128.
    const float k = (m_chargeTime - m_time) / m_chargeTime;
    const float r = k * m_radius;
    // A time run back by a negative time scale makes k as large as it likes.
    const std::int32_t alpha = 255 - Platform::ClampedInt(255 * k, -255, 255);

    for (const CPRefPtr<CPGameObject>& child : GetChildren())
        child->SetPosition(Vec3Normalize(child->GetPosition()) * r);
    ShowFrame(m_frames[static_cast<std::size_t>(frame)], WhiteWithAlpha(alpha));

    // The charge follows the firer's world matrix on every frame; the flags make UpdateTransforms
    // recompute this shot's matrix.
    m_parentTransform = m_owner->GetWorldMatrix();
    m_worldValid = false;
    m_transformDirty = true;
    UpdateTransforms();

    // The check comes before the time advances, so the frame with k at 0 is drawn before the
    // charge fires.
    if (m_time >= m_chargeTime) {
        // The direction is turned into world space by the firer's matrix, once, since the charge
        // ends here.
        m_shotDirection = Vec3TransformNormal(m_shotDirection, m_owner->GetWorldMatrix());
        const Matrix4& world = GetWorldMatrix();
        // The translation row of the world matrix gives the point the fired shot starts from.
        const Vec3 muzzle(world.m[3][0], world.m[3][1], world.m[3][2]);
        // A pooled charge must not keep its firer (and a level) alive.
        m_owner.Reset();
        // The fired shot gets the value -1 and no owner.
        if (CPWeaponsSystem* weapons = GetWeaponsSystem())
            weapons->Spawn(m_firedName, muzzle, m_shotDirection, -1.0f, {}, 0);
        return false;
    }
    m_time += g_frameDelta;
    // Clamped so the last frame lands exactly at the charge time and the shot fires on the next
    // frame.
    if (m_time >= m_chargeTime)
        m_time = m_chargeTime;
    return true;
}

// --- Ball ---

CPSPlazmaShot::~CPSPlazmaShot() = default;

bool CPSPlazmaShot::Init(const std::vector<std::string>& parameters)
{
    // Read here: [0] the side ("enemy" or any other word for the player), [1] speed, [2] damage,
    // [3] half size, [4] texture, [5] effect, [6] layer, [7]–[9] the light's red, green and blue,
    // [10] light range, [11] attenuation, [12] the impact to spawn.
    if (parameters.size() < 14)
        return Refuse("an \"s_plazma\" line needs 14 parameters");
    m_player = parameters[0] != "enemy";
    m_speed = ShotFloat(parameters[1]);
    m_damage = ShotFloat(parameters[2]);
    m_halfSize = ShotFloat(parameters[3]);
    m_texture = parameters[4];
    m_effect = parameters[5];
    m_layer = ShotInt(parameters[6]);
    const ColorValue color(ShotFloat(parameters[7]), ShotFloat(parameters[8]), ShotFloat(parameters[9]), 0);
    m_impactName = parameters[12];

    // The light is a child, so CopyFrom copies it and Clone finds it again as the first child.
    m_light = new CPGameObject("light");
    CPRefPtr<CPLight> light(new CPLight());
    Platform::Light& record = light->Record();
    record = Platform::Light();
    record.type = Platform::LightType::Point;
    record.diffuse = record.specular = record.ambient = color;
    record.direction = Vec3();
    record.range = ShotFloat(parameters[10]);
    record.attenuation1 = ShotFloat(parameters[11]);
    light->SetOwner(m_light.Get());
    m_light->SetRenderObject(light, RENDER_KIND_LIGHT);
    AttachChild(m_light);

    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_shotRenderObject->SetMaterial(library->GetMaterial(m_layer, m_effect, {m_texture}));
    m_shotRenderObject->GetIndices() = {0, 1, 2, 0, 2, 3};
    std::vector<Platform::SceneVertex>& vertices = m_shotRenderObject->GetVertices();
    vertices.assign(4, Platform::SceneVertex());
    // The UV corners follow the vertex order that BuildQuad places.
    const Vec2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].diffuse = 0xFFFFFFFFu;
        vertices[i].uv0 = uv[i];
    }
    // Seeds the world vertices with the four vertices that BuildQuad places on each frame.
    m_shotRenderObject->GetWorldVertices() = vertices;
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPSPlazmaShot::Clone()
{
    CPRefPtr<CPSPlazmaShot> clone(new CPSPlazmaShot(m_prototypeName));
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_speed = m_speed;
    clone->m_damage = m_damage;
    clone->m_impactName = m_impactName;
    clone->m_player = m_player;
    clone->m_halfSize = m_halfSize;
    clone->m_shotRenderObject =
        CPRefPtr<CPRenderObject>(dynamic_cast<CPRenderObject*>(clone->GetRenderObjectReference().Get()));
    // This relies on the light being the first child; with no children the clone has no light.
    clone->m_light = clone->GetChildren().empty() ? CPRefPtr<CPGameObject>() : clone->GetChildren().front();
    return clone;
}

void CPSPlazmaShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                           std::int32_t /*extra*/)
{
    // Unlike the charge, the ball passes its owner on.
    CPShot::Launch(position, direction, value, std::move(owner), 0);
    m_flownDistance = 0;
}

bool CPSPlazmaShot::Update()
{
    const float step = g_frameDelta * m_speed;
    CPLevel* level = CPLevel::GetInstance();
    RayQuery query;
    query.start = m_shotPosition;
    query.direction = Vec3Normalize(m_shotDirection);
    query.distance = step;
    // A player's ball tests with HitTestRay and an enemy's with HitTestInterfaceRay, along a ray
    // as long as this frame's step.
    const bool hit = level && (m_player ? level->HitTestRay(query) : level->HitTestInterfaceRay(query));
    CPWeaponsSystem* weapons = GetWeaponsSystem();
    if (!hit) {
        m_shotPosition += m_shotDirection * step;
        if (m_light) {
            m_light->SetPosition(m_shotPosition);
            m_light->UpdateTransforms();
        }
        BuildQuad();
        m_flownDistance += step;
        // Past its range the ball spawns its impact where it is, facing up.
        if (m_flownDistance > kRange) {
            if (weapons)
                weapons->Spawn(m_impactName, m_shotPosition, kUp, m_launchValue, {}, 0);
            return false;
        }
        return true;
    }
    // The query's distance is read as the distance to the hit.
    const Vec3 hitPoint = query.start + query.direction * query.distance;
    const Vec3 normal = Vec3Normalize(PlaneNormal(query.hitPlane));
    CPRefPtr<CPGameObject> struck(query.hitObject);
    PushObject(struck.Get(), hitPoint, m_shotDirection * kPush);
    if (struck)
        struck->Damage(hitPoint, Vec3Normalize(Vec3(normal.x, normal.y, 0)), m_damage, false, false);
    if (weapons)
        weapons->Spawn(m_impactName, hitPoint, normal, m_launchValue, {}, 0);
    return false;
}

void CPSPlazmaShot::BuildQuad()
{
    std::vector<Platform::SceneVertex>& vertices = m_shotRenderObject->GetWorldVertices();
    // Without exactly four world vertices the quad is left as it is.
    if (vertices.size() != 4)
        return;
    const Vec3& p = m_shotPosition;
    const Vec3& d = m_shotDirection;
    const Vec3 eye = LevelEyePosition();
    // The side axis is at right angles to the flight and to the line to the eye, so the quad lies
    // along its path while facing the camera.
    Vec3 side = Vec3Normalize(Vec3Cross(d, eye - p));
    if (Vec3LengthSq(side) == 0)
        side = Vec3Normalize(Vec3Cross(d, std::fabs(d.z) < 0.9f * Vec3Length(d) ? kUp : Vec3(1, 0, 0)));
    const float w = m_halfSize;
    // The flight direction is not normalized, so the quad's length along the flight is 2 · half
    // size · |d|, while its width is 2 · half size.
    vertices[0].position = p - d * w + side * w;
    vertices[1].position = p + d * w + side * w;
    vertices[2].position = p + d * w - side * w;
    vertices[3].position = p - d * w - side * w;
    // The world vertices are written directly, so the world matrix is not applied to them again.
    m_worldValid = false;
    ClearWorldMatrixChanged();
}
