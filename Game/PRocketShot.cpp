/*
 * Implements the rocket base and its two kinds. The base parses a weapons line by position, casts
 * rays with the level hit test that fits the rocket's side, drops still, fading trail particles,
 * reports a struck object to its script and spawns the impact shot by name. The ballistic kind
 * computes each position from a closed-form arc and ray-tests the segment between two frames'
 * points; the homing kind steers toward a target every frame and advances by speed times frame
 * time. Each Update returns false once the rocket has burst.
 */
#include "Game/PRocketShot.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PScriptManager.h"
#include "Core/ScriptBindings.h"
#include "Game/PLevel.h"
#include "Game/PTrasserShot.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
// The coefficient of t squared in the height that ArcPoint computes.
constexpr float kGravityHalf = 4.9f;
// The wedge reaches 45 degrees to each side of the heading, a quarter turn in all.
constexpr float kWedgeHalfAngle = 3.14159265358979f / 4;
// The comparison uses squared distances, so a candidate farther than about 316 units (the square
// root of 100000) is never chosen.
constexpr float kStartingBest = 100000.0f;
const Vec3 kNudge(0, 0, 2.0f);

// The line through `p` along the horizontal `u` as (a0, a1, a2): positive
// where the cross product u x (q - p) points down.
Vec3 WedgeLine(const Vec3& u, const Vec3& p)
{
    // With u = (1,0) and p = (0,0) the line is (0,-1,0), whose value -y is 2 at q = (0,-2), the
    // point to the right of u.
    return Vec3(u.y, -u.x, u.x * p.y - u.y * p.x);
}
} // namespace

// The parameters, by position: 0 model, 1 side ("enemy", anything else is the player's), 2 speed,
// 3 damage, 4 impact shot, 5 trail particle, 6 size, 7 lifetime, 8 interval, 9 extra ray length.
// CPShot::Init reads the sound from the last one. Text that does not parse reads as 0.
bool RocketShotBase::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 11)
        return Refuse("a rocket line needs 11 parameters");
    m_speed = ShotFloat(parameters[2]);
    m_tableDamage = m_damage = ShotFloat(parameters[3]);
    m_impactName = parameters[4];
    m_player = parameters[1] != "enemy";
    m_trailParticle = parameters[5];
    m_trailSize = ShotFloat(parameters[6]);
    m_trailLifetime = ShotFloat(parameters[7]);
    m_trailInterval = ShotFloat(parameters[8]);
    m_extraLength = ShotFloat(parameters[9]);
    // The trail loop would never end.
    if (!(m_trailInterval > 0))
        return Refuse("a rocket's trail interval must be above 0");
    // The checks run first, so a refused line loads no model.
    if (!LoadModel(parameters[0]))
        return false;
    m_trail.templateName = m_trailParticle;
    return CPShot::Init(parameters);
}

// Flight state is left out because each Launch resets it; the trail template is set again because
// the clone's m_trail starts empty.
void RocketShotBase::CopyTo(RocketShotBase& clone)
{
    CopySoundTo(CPRefPtr<CPShot>(&clone));
    clone.CopyFrom(CPRefPtr<CPGameObject>(this));
    clone.m_speed = m_speed;
    clone.m_damage = m_damage;
    clone.m_tableDamage = m_tableDamage;
    clone.m_impactName = m_impactName;
    clone.m_player = m_player;
    clone.m_extraLength = m_extraLength;
    clone.m_trailParticle = m_trailParticle;
    clone.m_trailSize = m_trailSize;
    clone.m_trailLifetime = m_trailLifetime;
    clone.m_trailInterval = m_trailInterval;
    clone.m_trail.templateName = m_trailParticle;
}

// Player rockets test with HitTestRay and enemy rockets with HitTestInterfaceRay; with no level
// there is never a hit. After a true return, callers read the hit from the query's fields.
bool RocketShotBase::CastRay(RayQuery& query) const
{
    CPLevel* level = CPLevel::GetInstance();
    if (!level)
        return false;
    return m_player ? level->HitTestRay(query) : level->HitTestInterfaceRay(query);
}

// m_trail is reused for every particle, so the template name set in Init or CopyTo carries over.
// Each particle stays still and keeps its size while it fades.
void RocketShotBase::EmitTrail(const Vec3& position)
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles)
        return;
    m_trail.position = position;
    m_trail.velocity = Vec3();
    m_trail.acceleration = Vec3();
    m_trail.baseSize = m_trailSize;
    m_trail.sizeRate = 0;
    m_trail.lifetime = m_trailLifetime;
    m_trail.fade = true;
    m_trail.trail = false;
    particles->Emit(m_trail);
}

// The owner falls back to the struck part. The script receives "part,owner,damage" with damage to
// two decimals, so 12.5 becomes "12.50". The gib flag is set even when no script is told.
void RocketShotBase::TellStruck(const RayQuery& query) const
{
    CPGameObject* part = query.hitObject;
    CPGameObject* owner = query.hitOwner ? query.hitOwner : part;
    if (owner && owner->GetScript())
        if (CPScriptManager* manager = CPScriptManager::GetInstance()) {
            char damage[32];
            std::snprintf(damage, sizeof(damage), "%.2f", m_damage);
            manager->SendCommandByObject(owner->GetScript(), "shot",
                                         ObjectToText(part) + "," + ObjectToText(owner) + "," + damage);
        }
    if (part)
        part->FlagForGibs(true);
}

// The impact gets this rocket's launch value, no owner and an extra of 0.
void RocketShotBase::SpawnImpact(const Vec3& position, const Vec3& direction) const
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(m_impactName, position, direction, m_launchValue, {}, 0);
}

// --- Ballistic ---

CPRefPtr<CPShot> CPRocketShot::Clone()
{
    CPRefPtr<CPRocketShot> clone(new CPRocketShot(m_prototypeName));
    CopyTo(*clone);
    return clone;
}

// direction.z is used as the elevation angle in radians: a speed of 20 at z = 0.5 gives a
// horizontal speed of 17.55 and a vertical speed of 9.59. The base stores only the horizontal unit
// heading, which ArcPoint uses.
void CPRocketShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                          std::int32_t /*extra*/)
{
    const float elevation = direction.z;
    m_flightTime = 0;
    m_horizontalSpeed = std::cos(elevation) * m_speed;
    m_verticalSpeed = std::sin(elevation) * m_speed;
    m_lastTrailTime = 0;
    TakeDamage(value);
    CPShot::Launch(position, Vec3Normalize(Vec3(direction.x, direction.y, 0)), value, std::move(owner), 0);
}

// Height starts at 0 whatever the launch z. With a vertical speed of 9.59, z is 4.69 at t = 1 and
// returns to 0 near t = 1.96.
Vec3 CPRocketShot::ArcPoint(float t) const
{
    const Vec3& a = m_shotPosition;
    const Vec3& h = m_shotDirection;
    return Vec3(a.x + h.x * m_horizontalSpeed * t, a.y + h.y * m_horizontalSpeed * t,
                m_verticalSpeed * t - kGravityHalf * t * t);
}

// Each frame ray-tests the chord from the previous arc point to the next, plus the extra length.
// For trail spacing, with an interval of 0.1 and flight time moving from 0 to 0.25, particles go
// at the arc points for 0, 0.1 and 0.2, and 0.3 is left for the next frame.
bool CPRocketShot::Update()
{
    const float dt = g_frameDelta;
    const float t0 = m_flightTime;
    m_flightTime += 2 * dt;
    const Vec3 q0 = ArcPoint(t0);
    Vec3 q1 = ArcPoint(m_flightTime);
    const float z1 = q1.z;
    // Clamped so that the ray stops at the ground; z1 keeps the unclamped height for the burst
    // test below.
    if (q1.z < 0)
        q1.z = 0;

    RayQuery query;
    query.start = q0;
    query.direction = Vec3Normalize(q1 - q0);
    query.distance = Vec3Length(q1 - q0) + m_extraLength;
    if (CastRay(query)) {
        TellStruck(query);
        // The impact is aimed along the horizontal heading, not along the ray.
        SpawnImpact(query.start + query.direction * query.distance, m_shotDirection);
        return false;
    }
    FaceDirection(query.direction);
    while (m_flightTime - m_lastTrailTime >= m_trailInterval) {
        EmitTrail(ArcPoint(m_lastTrailTime));
        m_lastTrailTime += m_trailInterval;
    }
    SetPosition(q1);
    UpdateTransforms();
    // At an elevation of 0 or less, z1 is already below 0 on the first frame with time passing, so
    // the rocket bursts at once.
    if (z1 <= 0) {
        SpawnImpact(q1, m_shotDirection);
        return false;
    }
    return true;
}

// --- Homing ---

CPRefPtr<CPShot> CPSRocketShot::Clone()
{
    CPRefPtr<CPSRocketShot> clone(new CPSRocketShot(m_prototypeName));
    CopyTo(*clone);
    return clone;
}

// Enemy rockets lock onto the player vehicle for the whole flight; player rockets start with no
// target and search each frame.
void CPSRocketShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                           std::int32_t /*extra*/)
{
    m_flownDistance = 0;
    m_flightTime = 0;
    m_lastTrailTime = 0;
    TakeDamage(value);
    m_target.Reset();
    if (!m_player)
        if (CPLevel* level = CPLevel::GetInstance())
            m_target = CPRefPtr<CPGameObject>(level->m_playerVehicle.Get());
    CPShot::Launch(position, direction, value, std::move(owner), 0);
    // The first frame's trail runs from here, not from where the last
    // flight of this instance ended.
    SetPosition(position);
    UpdateTransforms();
}

// Each candidate looked at is passed to PushObject. If the current target is in the wedge, the
// search stops and keeps it. Otherwise the nearest candidate within the starting bound becomes the
// target, or there is none and turning stops.
void CPSRocketShot::ChooseTarget(CPLevel& level)
{
    const Vec3& p = m_shotPosition;
    const Vec3 left = Vec3TransformNormal(m_shotDirection, MatrixRotationZ(kWedgeHalfAngle));
    const Vec3 right = Vec3TransformNormal(m_shotDirection, MatrixRotationZ(-kWedgeHalfAngle));
    m_candidates.clear();
    level.CollectInWedge(WedgeLine(left, p), WedgeLine(right, p), m_candidates);

    CPGameObject* best = nullptr;
    float bestDistance = kStartingBest;
    for (const CPRefPtr<CPGameObject>& candidate : m_candidates) {
        if (candidate == m_target) {
            m_candidates.clear();
            return;
        }
        PushObject(candidate.Get(), candidate->GetPosition(), kNudge);
        const float distance = Vec3LengthSq(candidate->GetPosition() - p);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate.Get();
        }
    }
    m_target = CPRefPtr<CPGameObject>(best);
    // Holding them would keep objects of a stopped level alive.
    m_candidates.clear();
}

// Needs m_target to be set. The turn per frame is the smaller of the angle to the target and the
// rate times dt: at dt = 0.02 that is at most 0.07 rad. It rotates the heading about t x d toward
// t.
void CPSRocketShot::TurnToTarget(float dt)
{
    Vec3& d = m_shotDirection;
    const Vec3 t = Vec3Normalize(m_target->GetPosition() - m_shotPosition);
    const float cosine = Vec3Dot(t, d);
    const float angle = std::min(static_cast<float>(SafeAcos(cosine)), kTurnRate * dt);
    Vec3 axis = Vec3Cross(t, d);
    if (Vec3Length(axis) < 1e-6f) {
        // Straight ahead needs no turn; straight behind turns either way.
        if (cosine >= 0 || Vec3LengthSq(t) == 0)
            return;
        // Any axis perpendicular to d will do; world x replaces z when d is nearly vertical, where
        // a cross product with z would be near zero.
        axis = Vec3Cross(d, std::fabs(d.z) < 0.9f ? Vec3(0, 0, 1) : Vec3(1, 0, 0));
    }
    d = Vec3TransformCoord(d, MatrixRotationAxis(axis, -angle));
}

// The ray reaches one frame's travel plus the extra length. Without a hit the rocket moves that
// full length, so the extra length adds to its speed.
bool CPSRocketShot::Update()
{
    const float dt = g_frameDelta;
    CPLevel* level = CPLevel::GetInstance();
    if (level && m_player)
        ChooseTarget(*level);
    if (m_target)
        TurnToTarget(dt);
    FaceDirection(m_shotDirection);

    m_flightTime += 2 * dt;
    RayQuery query;
    query.start = m_shotPosition;
    query.direction = Vec3Normalize(m_shotDirection);
    query.distance = dt * m_speed + m_extraLength;
    const float length = query.distance;
    if (!CastRay(query)) {
        m_shotPosition += m_shotDirection * length;
        const Vec3 origin = GetPosition();
        const Vec3 s = m_shotPosition - origin;
        const float g = m_flightTime - m_lastTrailTime;
        while (m_flightTime - m_lastTrailTime >= m_trailInterval) {
            // Trail particles are spread from last frame's object position toward the new one in
            // proportion to the flight time left. With g = 0.25 and an interval of 0.1 the
            // fractions are 0 and 0.4. Inside the loop g is at least the interval, which Init
            // keeps above 0, so it is never 0.
            EmitTrail(origin + s * (1 - (m_flightTime - m_lastTrailTime) / g));
            m_lastTrailTime += m_trailInterval;
        }
        SetPosition(m_shotPosition);
        m_flownDistance += length;
        // At 1 unit a frame the range of 100 is passed after about 101 frames, because the test is
        // strict.
        if (m_flownDistance > kRange) {
            m_target.Reset();
            SpawnImpact(m_shotPosition, m_shotDirection);
            return false;
        }
        UpdateTransforms();
        return true;
    }

    // The hit distance that CastRay wrote into the query.
    const float hitLength = query.distance;
    m_shotPosition += m_shotDirection * hitLength;
    SetPosition(m_shotPosition);
    m_flownDistance += hitLength;
    // A hit that lies past the range bursts without telling the struck object.
    if (m_flownDistance > kRange) {
        m_target.Reset();
        SpawnImpact(m_shotPosition, m_shotDirection);
        return false;
    }
    TellStruck(query);
    SpawnImpact(query.start + query.direction * hitLength, m_shotDirection);
    m_target.Reset();
    UpdateTransforms();
    return false;
}
