/*
 * Two shot kinds built from a line of text parameters. Each Init checks the parameter count, reads
 * its fields from fixed positions and then passes the same list on to CPShot::Init. Each Clone
 * makes a new shot under the prototype's name, copies its sound and copies its own fields across.
 * The sparks shot does all its work in Launch: it emits a burst of particles whose directions are
 * made around +z and turned onto the shot's direction by SparksRotation.
 */
#include "Game/PSimpleShot.h"

#include "Core/Geometry.h"
#include "Platform/System.h"

#include <cmath>

namespace {
constexpr float kDegrees = 3.14159265358979f / 180.0f;
constexpr float kSparksGravity = -9.0f;
} // namespace

bool CPSimpleShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 6)
        return Refuse("a \"simple\" line needs 6 parameters");
    if (!LoadModel(parameters[0]))
        return false;
    // Any side but the exact word "enemy" counts as the player's.
    m_player = parameters[1] != "enemy";
    m_firstNumber = ShotFloat(parameters[2]);
    m_secondNumber = ShotFloat(parameters[3]);
    m_name = parameters[4];
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPSimpleShot::Clone()
{
    CPRefPtr<CPSimpleShot> clone(new CPSimpleShot(m_prototypeName));
    CopySoundTo(clone);
    // The base game-object state comes over through CopyFrom; only the four fields below belong to
    // this kind.
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_firstNumber = m_firstNumber;
    clone->m_secondNumber = m_secondNumber;
    clone->m_name = m_name;
    clone->m_player = m_player;
    return clone;
}

bool CPSparksShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 8)
        return Refuse("a \"sparks\" line needs 8 parameters");
    m_particleType = parameters[0];
    m_count = ShotInt(parameters[1]);
    m_size = ShotFloat(parameters[2]);
    m_speed = ShotFloat(parameters[3]);
    m_coneAngle = ShotFloat(parameters[4]);
    // Any nonzero integer turns fading on.
    m_fade = ShotInt(parameters[5]) != 0;
    m_lifetime = ShotFloat(parameters[6]);
    m_desc.templateName = m_particleType;
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPSparksShot::Clone()
{
    CPRefPtr<CPSparksShot> clone(new CPSparksShot(m_prototypeName));
    CopySoundTo(clone);
    clone->m_particleType = m_particleType;
    clone->m_count = m_count;
    clone->m_size = m_size;
    clone->m_speed = m_speed;
    clone->m_coneAngle = m_coneAngle;
    clone->m_fade = m_fade;
    clone->m_lifetime = m_lifetime;
    clone->m_desc.templateName = m_particleType;
    return clone;
}

Matrix4 SparksRotation(const Vec3& n)
{
    // z × n is the axis perpendicular to both +z and n, about which acos(n.z) turns one onto the
    // other; it vanishes when n is parallel to z.
    const Vec3 axis(-n.y, n.x, 0);
    if (Vec3Length(axis) < 1e-6f)
        return n.z < 0 ? MatrixRotationX(3.14159265358979f) : MatrixIdentity();
    return MatrixRotationAxis(axis, static_cast<float>(SafeAcos(n.z)));
}

void CPSparksShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                          std::int32_t extra)
{
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    // SparksRotation relies on a unit vector for its acos.
    m_shotDirection = Vec3Normalize(m_shotDirection);
    const Matrix4 turn = SparksRotation(m_shotDirection);
    CPParticlesManager* particles = CPParticlesManager::GetInstance();

    m_desc.position = position;
    m_desc.acceleration = Vec3(0, 0, kSparksGravity);
    m_desc.baseSize = m_size;
    m_desc.sizeRate = 0;
    m_desc.fade = m_fade;
    m_desc.trail = false;
    for (std::int32_t i = 0; i < m_count; ++i) {
        // Whole degrees from 0 to 359 around the cone's axis, converted to radians.
        const float yaw = static_cast<float>(Platform::Rand() % 360) * kDegrees;
        const float pitch = ShotRandom() * m_coneAngle * kDegrees;
        // Speed and lifetime each vary per particle: a ShotRandom of 0.5 gives 1.2 times the set
        // value.
        const float speed = (1.0f + 0.4f * ShotRandom()) * m_speed;
        const Vec3 v(std::cos(yaw) * std::sin(pitch), std::sin(yaw) * std::sin(pitch), std::cos(pitch));
        m_desc.velocity = Vec3TransformNormal(v * speed, turn);
        m_desc.lifetime = (1.0f + 0.4f * ShotRandom()) * m_lifetime;
        // Without a particles manager the loop still runs, but nothing is emitted.
        if (particles)
            particles->Emit(m_desc);
    }
}
