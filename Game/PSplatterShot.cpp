/*
 * Two effects that do their work at launch. The splatter shot keeps one particle description whose
 * template is fixed at Init, then lays fanned streaks of shrinking particles when launched and
 * ends at its first update. The EMP shot loads a model and builds a point light from a colour
 * list. At launch it damages everything within its radius and plays its animation, then hands its
 * light to the renderer on each update until its lifetime runs out. Both Clone methods copy
 * settings into a fresh shot of the prototype's name.
 */
#include "Game/PSplatterShot.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Game/PLevel.h"
#include "Platform/System.h"
#include "Render/PRender.h"

#include <algorithm>

namespace {
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kEmpLightScale = 20.0f;
constexpr float kEmpRangeScale = 30.0f;
} // namespace

// --- Splatter ---

bool CPSplatterShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 6)
        return Refuse("a splatter line needs 6 parameters");
    m_particleTemplate = parameters[0];
    m_secondName = parameters[1];
    m_streakCount = ShotInt(parameters[2]);
    m_minimumSize = ShotFloat(parameters[3]);
    m_maximumSize = ShotFloat(parameters[4]);
    m_spread = ShotFloat(parameters[5]);
    // A streak's steps would never cover its length.
    if (!(m_maximumSize > 0))
        return Refuse("a splatter's maximum size must be above 0");
    // Only the template is fixed here; Launch sets every other field of the description for each
    // streak.
    m_desc.templateName = m_particleTemplate;
    return true;
}

CPRefPtr<CPShot> CPSplatterShot::Clone()
{
    CPRefPtr<CPSplatterShot> clone(new CPSplatterShot(m_prototypeName));
    CopySoundTo(clone);
    clone->m_particleTemplate = m_particleTemplate;
    clone->m_secondName = m_secondName;
    clone->m_streakCount = m_streakCount;
    clone->m_minimumSize = m_minimumSize;
    clone->m_maximumSize = m_maximumSize;
    clone->m_spread = m_spread;
    clone->m_desc.templateName = m_particleTemplate;
    return clone;
}

void CPSplatterShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                            std::int32_t extra)
{
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    // The fan is made by turning this unit direction about the vertical axis.
    const Vec3 n = Vec3Normalize(direction);
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    for (std::int32_t streak = 0; streak < m_streakCount; ++streak) {
        // Each streak restarts from the launch point with the shared fields reset, because the
        // inner loop moves the position and overwrites the velocity.
        m_desc.position = position;
        m_desc.velocity = Vec3();
        m_desc.acceleration = Vec3(0, 0, -9);
        m_desc.sizeRate = 0;
        m_desc.lifetime = 20 + 5 * ShotRandom();
        m_desc.fade = true;
        m_desc.trail = false;
        const float s0 = m_minimumSize + ShotRandom() * (m_maximumSize - m_minimumSize);
        // The angle is spread about the direction across m_spread degrees: with a spread of 60 and
        // a ShotRandom of 0.25, 15 − 30 gives −15 degrees.
        const float angle = (ShotRandom() * m_spread - m_spread / 2) * kDegreesToRadians;
        const Vec3 d = Vec3TransformCoord(n, MatrixRotationZ(angle));
        const float length = 5 * ShotRandom();
        // A zero length is skipped because the size below divides by it.
        if (!(length > 0))
            continue;
        float covered = 0;
        // The position advances before each emit, so the first particle lies one step out from the
        // launch point, and every streak that passes the length check lays at least one particle.
        do {
            const float step = ShotRandom() * m_maximumSize;
            m_desc.position += d * step;
            const float spin = static_cast<float>(Platform::Rand() % 4);
            m_desc.velocity = Vec3(spin, 0, kTwoPi * ShotRandom());
            // Sizes shrink linearly along the streak: with a length of 4 and s0 of 2, a particle
            // laid when 3 is covered gets (4 − 3) × 2 / 4 = 0.5.
            m_desc.baseSize = (length - covered) * s0 / length;
            if (particles)
                particles->Emit(m_desc);
            covered += step;
        } while (covered < length);
    }
}

// --- EMP ---

bool CPEmpShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 6)
        return Refuse("an \"emp\" line needs 6 parameters");
    if (!LoadModel(parameters[0] + ".rdf"))
        return false;
    m_damageFactor = ShotFloat(parameters[1]);
    m_radius = ShotFloat(parameters[3]);
    m_lifetime = ShotFloat(parameters[4]);
    float colour[3] = {0, 0, 0};
    CPTokenizer tokenizer(parameters[2], ",", true);
    std::string token;
    // Up to three comma-separated components are read; a missing one stays 0 and each given one is
    // scaled by 20, so "0.5,0.2" gives (10, 4, 0).
    for (float& c : colour)
        if (tokenizer.NextToken(token))
            c = ShotFloat(token) * kEmpLightScale;
    m_light = Platform::Light();
    m_light.type = Platform::LightType::Point;
    m_light.diffuse = m_light.specular = ColorValue(colour[0], colour[1], colour[2], 1.0f);
    m_light.ambient = ColorValue();
    m_light.attenuation1 = 0.5f;
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPEmpShot::Clone()
{
    CPRefPtr<CPEmpShot> clone(new CPEmpShot(m_prototypeName));
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_damageFactor = m_damageFactor;
    clone->m_light = m_light;
    clone->m_radius = m_radius;
    clone->m_lifetime = m_lifetime;
    return clone;
}

void CPEmpShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                       std::int32_t extra)
{
    m_age = 0;
    SetPosition(position);
    UpdateTransforms();
    // The light reaches 30 times the damage radius, so a pulse of radius 4 lights 120 units.
    m_light.range = m_radius * kEmpRangeScale;
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    if (CPLevel* level = CPLevel::GetInstance()) {
        std::vector<CPRefPtr<CPGameObject>> found;
        level->CollectInRadius(position, m_radius, found);
        for (const CPRefPtr<CPGameObject>& object : found) {
            const Vec3 v = object->GetPosition() - position;
            const float dist = Vec3Length(v);
            Vec3 h = Vec3Normalize(v);
            // Only the horizontal part of the offset is kept; the damage direction −h points from
            // the object back toward the centre.
            h = Vec3Normalize(Vec3(h.x, h.y, 0));
            // Damage falls linearly to zero at the edge: radius 10, distance 4 and factor 2 give
            // (10 − 4) × 2 = 12.
            const float amount = std::max(0.0f, (m_radius - dist) * m_damageFactor);
            object->Damage(object->GetPosition(), -h, amount, false, false);
        }
    }
    // The light sits half the launch direction vector in front of the centre.
    m_light.position = position + direction * 0.5f;
    AnimationPlayRequest request;
    request.name = "exp";
    request.speed = 1.5f;
    request.playLimit = 1;
    // The model's "exp" animation plays once at 1.5 times normal speed.
    StartAnimation(request, true);
}

bool CPEmpShot::Update()
{
    if (CPRender* render = CPRender::GetInstance())
        render->AddLight(m_light);
    m_age += g_frameDelta;
    // The pulse stays alive while its age is at most the lifetime; the update that carries it past
    // the lifetime ends the shot.
    return m_age <= m_lifetime;
}
