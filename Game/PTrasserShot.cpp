/*
 * Moves a tracer or gauss streak frame by frame. Launch resets the distances and state; Update
 * calls Fly while flying and Fade afterwards. Fly ray-casts the frame's step and either advances
 * the head and tail or calls Strike; BuildStreak then rewrites the quad's world corners to face
 * the level camera. The head and tail distances track how far each end has gone. The tail moves at
 * m_tailFraction of the head's speed, so the streak lengthens in flight and shortens in Fade until
 * the tail meets the head. Init builds the quad mesh once, and Clone finds it again on the copy.
 */
#include "Game/PTrasserShot.h"

#include "Core/PGlobalTimer.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Physics.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"

#include <cmath>

namespace {
// The tail moves at this fraction of the head's speed, so a tracer's streak grows by 0.8 of each
// step and a gauss slug's by 0.95.
constexpr float kTracerTail = 0.2f;
constexpr float kGaussTail = 0.05f;
// A slug that struck a surface goes on from just beyond it.
constexpr float kGaussStepPast = 0.01f;
const Vec3 kUp(0, 0, 1);

// The horizontal part of a surface normal, as a damage direction.
Vec3 DamageDirection(const Vec3& normal)
{
    return Vec3Normalize(Vec3(normal.x, normal.y, 0));
}
} // namespace

Vec3 LevelEyePosition()
{
    CPLevel* level = CPLevel::GetInstance();
    if (!level || !level->m_camera || !level->m_camera->GetViewCamera())
        return Vec3();
    return level->m_camera->GetViewCamera()->eye;
}

void PushObject(CPGameObject* object, const Vec3& point, const Vec3& impulse)
{
    LevelPhysics* physics = GetLevelPhysics();
    // Only rigid bodies of objects with physics data are pushed; anything else takes no impulse.
    if (!object || !physics || !object->GetPhysicData())
        return;
    Platform::PhysicsBody* body = physics->GetBody(*object);
    if (body && body->GetType() == Platform::PhysicsBodyType::Rigid)
        body->ApplyImpulse(point, impulse);
}

void WriteStreakQuad(CPRenderObject& streak, const Vec3& tail, const Vec3& head, float w, const Vec3& eye)
{
    const Vec3 a = head - tail;
    // The side is perpendicular to both the streak and the line to the eye, so the quad's face
    // turns toward the camera.
    Vec3 side = Vec3Normalize(Vec3Cross(a, eye - tail));
    // Seen along its own line the streak has no side; any perpendicular does.
    if (Vec3LengthSq(side) == 0)
        side = Vec3Normalize(Vec3Cross(a, std::fabs(a.z) < 0.9f * Vec3Length(a) ? kUp : Vec3(1, 0, 0)));
    std::vector<Platform::SceneVertex>& vertices = streak.GetWorldVertices();
    // A mesh without exactly four world vertices is left as it is.
    if (vertices.size() != 4)
        return;
    vertices[0].position = tail + side * w;
    vertices[1].position = head + side * w;
    vertices[2].position = head - side * w;
    vertices[3].position = tail - side * w;
}

CPTrasserShot::CPTrasserShot(const std::string& prototypeName, bool gauss)
    : CPShot(prototypeName), m_gauss(gauss), m_tailFraction(gauss ? kGaussTail : kTracerTail)
{
}

CPTrasserShot::~CPTrasserShot() = default;

bool CPTrasserShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < MinimumParameters())
        return Refuse(m_gauss ? "a \"gauss\" line needs 9 parameters" : "a \"trasser\" line needs 10 parameters");
    m_player = parameters[0] != "enemy";
    m_speed = ShotFloat(parameters[1]);
    m_tableDamage = m_damage = ShotFloat(parameters[2]);
    m_halfWidth = ShotFloat(parameters[3]);
    m_texture = parameters[4];
    m_effect = parameters[5];
    m_layer = ShotInt(parameters[6]);
    m_impactName = parameters[7];
    // A bolt's set-up has its sound where a tracer's impulse stands: it reads as 0.
    if (!m_gauss)
        m_impulse = ShotFloat(parameters[8]);

    m_streak = new CPRenderObject(this);
    SetRenderObject(m_streak, RENDER_KIND_MESH);
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        m_streak->SetMaterial(library->GetMaterial(m_layer, m_effect, {m_texture}));
    // Two triangles, 0-1-2 and 0-2-3, over the corner order that WriteStreakQuad writes.
    m_streak->GetIndices() = {0, 1, 2, 0, 2, 3};
    std::vector<Platform::SceneVertex>& vertices = m_streak->GetVertices();
    vertices.assign(4, Platform::SceneVertex());
    const Vec2 uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        vertices[i].diffuse = 0xFFFFFFFFu;
        vertices[i].uv0 = uv[i];
    }
    // The world vertices start as a copy of the local ones; BuildStreak only rewrites their
    // positions.
    m_streak->GetWorldVertices() = vertices;
    return CPShot::Init(parameters);
}

CPRefPtr<CPTrasserShot> CPTrasserShot::MakeEmpty() const
{
    return CPRefPtr<CPTrasserShot>(new CPTrasserShot(m_prototypeName));
}

CPRefPtr<CPTrasserShot> CPGaussShot::MakeEmpty() const
{
    return CPRefPtr<CPTrasserShot>(new CPGaussShot(m_prototypeName));
}

CPRefPtr<CPShot> CPTrasserShot::Clone()
{
    // MakeEmpty is virtual, so cloning a gauss prototype gives a gauss shot with the gauss tail
    // fraction.
    CPRefPtr<CPTrasserShot> clone = MakeEmpty();
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_speed = m_speed;
    clone->m_damage = m_damage;
    clone->m_tableDamage = m_tableDamage;
    clone->m_impactName = m_impactName;
    clone->m_player = m_player;
    clone->m_halfWidth = m_halfWidth;
    clone->m_impulse = m_impulse;
    // The streak is whatever render object the clone holds after CopyFrom; if that is not a
    // CPRenderObject, the clone has no streak and BuildStreak does nothing for it.
    clone->m_streak = CPRefPtr<CPRenderObject>(dynamic_cast<CPRenderObject*>(clone->GetRenderObjectReference().Get()));
    if (clone->m_streak)
        clone->m_streak->GetWorldVertices() = clone->m_streak->GetVertices();
    return clone;
}

void CPTrasserShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                           std::int32_t extra)
{
    m_headDistance = 0;
    m_tailDistance = 0;
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    m_tailPosition = position;
    m_state = kFlying;
    m_lastStruck.Reset();
    // A launch value of −1 uses the table's damage, while 0 gives a shot that does no damage.
    m_damage = value >= 0 ? value : m_tableDamage;
    if (m_streak) {
        std::vector<Platform::SceneVertex>& vertices = m_streak->GetWorldVertices();
        if (vertices.size() == 4)
            vertices[1].uv0.x = vertices[2].uv0.x = 1.0f;
    }
}

bool CPTrasserShot::Update()
{
    const float dt = g_frameDelta;
    if (m_state == kFlying)
        return Fly(dt);
    if (m_state == kFading)
        return Fade(dt);
    return true;
}

bool CPTrasserShot::CastRay(RayQuery& query, float length) const
{
    CPLevel* level = CPLevel::GetInstance();
    if (!level)
        return false;
    query.start = m_shotPosition;
    query.direction = Vec3Normalize(m_shotDirection);
    query.distance = length;
    query.ignore = m_lastStruck.Get();
    return m_player ? level->HitTestRay(query) : level->HitTestInterfaceRay(query);
}

bool CPTrasserShot::Fly(float dt)
{
    // With speed 300 and a 0.02 s frame, the head moves 6 units and a tracer's tail moves 1.2.
    const float step = dt * m_speed;
    RayQuery query;
    if (!CastRay(query, step)) {
        m_headDistance += step;
        m_tailDistance += m_tailFraction * step;
        m_shotPosition += m_shotDirection * step;
        m_tailPosition += m_shotDirection * (m_tailFraction * step);
        BuildStreak();
        // Past the range the flight ends with an impact at the head facing up, and the tail then
        // closes the remaining gap.
        if (m_headDistance > kRange) {
            m_state = kFading;
            m_lastStruck.Reset();
            m_fadeLength = m_headDistance - m_tailDistance;
            if (CPWeaponsSystem* weapons = GetWeaponsSystem())
                weapons->Spawn(m_impactName, m_shotPosition, kUp, -1.0f, {}, 0);
        }
        return true;
    }
    // On a hit the head moves only as far as the hit this frame, not the whole step.
    Strike(query);
    return true;
}

void CPTrasserShot::Strike(RayQuery& query)
{
    const float length = query.distance;
    const Vec3 hitPoint = query.start + query.direction * length;
    const Vec3 normal = Vec3Normalize(PlaneNormal(query.hitPlane));
    CPRefPtr<CPGameObject> struck(query.hitObject);
    if (!m_gauss)
        PushObject(struck.Get(), hitPoint, query.direction * m_impulse);
    m_headDistance += length;
    m_tailDistance += m_tailFraction * length;
    // A slug is put just past the surface so its next ray starts beyond it; a tracer stops on the
    // surface.
    m_shotPosition += m_shotDirection * (m_gauss ? length + kGaussStepPast : length);
    m_tailPosition += m_shotDirection * (m_tailFraction * length);
    // The streak as it stands at the hit closes from here: measured before
    // the move, a tracer that hits in its first frame would vanish at once.
    if (!m_gauss)
        m_fadeLength = m_headDistance - m_tailDistance;
    BuildStreak();
    if (m_gauss)
        m_lastStruck = struck;
    else
        m_state = kFading;
    if (struck)
        struck->Damage(hitPoint, DamageDirection(normal), m_damage, false, false);
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(m_impactName, m_gauss ? hitPoint : m_shotPosition, normal, -1.0f, {}, 0);
}

bool CPTrasserShot::Fade(float dt)
{
    // The tail closes at the same pace it flew.
    const float d = dt * m_speed * m_tailFraction;
    m_tailDistance += d;
    bool alive = true;
    // A streak stopped before it had any length closes at once.
    if (m_fadeLength <= 0 || m_tailDistance >= m_headDistance) {
        m_tailDistance = m_headDistance;
        alive = false;
    }
    // r is the share of the fade length still open, so 2 open of 8 gives 0.25; the head corners' u
    // takes this value, so the texture is cut along with the streak.
    const float r = m_fadeLength > 0 ? (m_headDistance - m_tailDistance) / m_fadeLength : 0.0f;
    m_tailPosition += m_shotDirection * d;
    BuildStreak();
    if (m_streak) {
        std::vector<Platform::SceneVertex>& vertices = m_streak->GetWorldVertices();
        if (vertices.size() == 4)
            vertices[1].uv0.x = vertices[2].uv0.x = r;
    }
    return alive;
}

void CPTrasserShot::BuildStreak()
{
    if (!m_streak)
        return;
    // The quad is rebuilt from the current head and tail each time either moves, facing the
    // camera's eye as it stands now.
    WriteStreakQuad(*m_streak, m_tailPosition, m_shotPosition, m_halfWidth, LevelEyePosition());
    // The corners are world positions: the owner's matrix must not place them again.
    m_worldValid = false;
    ClearWorldMatrixChanged();
}
