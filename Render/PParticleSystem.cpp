/*
 * A task that, every time its accumulated time passes the interval, builds a linked chain of
 * particle descriptions from its emitter records and hands the head to the particle manager; later
 * stages are emitted by the batches once their predecessor is past half-life. Emitter records are
 * copied from the manager at construction, so the manager must already exist then. Each emission
 * also charges the owner damage; the task stops past its lifetime, and the owner reapplies its
 * material once half the lifetime has passed.
 */
#include "Render/PParticleSystem.h"

#include "Core/PGlobalTimer.h"
#include "Platform/System.h"
#include "Render/RenderNode.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kDegrees = 3.14159265358979f / 180.0f;

// Turns +z onto the unit direction d. Straight down has no turning axis
// between the two; half a turn about x does it.
Matrix4 TurnFromZ(const Vec3& d)
{
    // Cross product of +z with d; the angle between them is acos(d.z), clamped against rounding.
    const Vec3 axis(-d.y, d.x, 0.0f);
    if (Vec3LengthSq(axis) > 0.0f)
        return MatrixRotationAxis(axis, std::acos(std::clamp(d.z, -1.0f, 1.0f)));
    // Only straight down needs the half turn; straight up and a zero direction keep the identity.
    return d.z < 0.0f ? MatrixRotationX(3.14159265358979f) : Matrix4();
}

} // namespace

CPParticleSystem::CPParticleSystem(RenderNode* owner, const std::vector<std::string>& names) : m_owner(owner)
{
    m_priority = kDefaultTaskPriority;
    m_names = names;
    const CPParticlesManager* manager = CPParticlesManager::GetInstance();
    if (!manager)
        return;
    for (const std::string& name : names)
        if (const CPEmitterDesc* emitter = manager->FindEmitter(name)) {
            m_emitters.push_back(*emitter);
            // Normalised once so the speed alone sets the velocity's length.
            m_emitters.back().direction = Vec3Normalize(emitter->direction);
        }
}

bool CPParticleSystem::Start()
{
    m_accumulator = 0;
    m_elapsed = 0;
    return IPTask::Start();
}

void CPParticleSystem::Update()
{
    Update(g_frameDelta);
}

void CPParticleSystem::Update(float dt)
{
    // m_elapsed steps by intervals inside the loop only for the lifetime test; the last line sets
    // it to the real time. With interval 0.1 and dt 0.25 from zero, two emissions happen and
    // elapsed still grows by 0.25.
    const float elapsedBefore = m_elapsed;
    const bool beforeHalfLife = m_elapsed < m_lifetime * 0.5f;
    m_accumulator += dt;
    while (m_accumulator > m_interval) {
        m_accumulator -= m_interval;
        m_elapsed += m_interval;
        if (m_owner)
            m_owner->DamageScriptOwner(m_damage);
        Emit();
        if (m_lifetime > 0.0f && m_elapsed > m_lifetime) {
            Stop();
            break;
        }
        // Without a positive interval the loop would never end.
        if (!(m_interval > 0.0f)) {
            m_accumulator = 0;
            break;
        }
    }
    // Fires once, on the frame that crosses half the lifetime.
    if (beforeHalfLife && m_elapsed >= m_lifetime * 0.5f && m_owner)
        m_owner->ReapplyScriptOwnerMaterial();
    m_elapsed = elapsedBefore + dt;
}

void CPParticleSystem::Emit()
{
    CPParticlesManager* manager = CPParticlesManager::GetInstance();
    if (!manager || m_emitters.empty())
        return;
    // Only the first stage gets the owner's position; later stages are offsets from their
    // predecessor.
    CPParticleDesc first = MakeDesc(m_emitters[0], true);
    CPParticleDesc* last = &first;
    for (std::size_t k = 1; k < m_emitters.size(); ++k) {
        last->chained = std::make_unique<CPParticleDesc>(MakeDesc(m_emitters[k], false));
        last = last->chained.get();
    }
    manager->Emit(std::move(first));
}

CPParticleDesc CPParticleSystem::MakeDesc(const CPEmitterDesc& emitter, bool first) const
{
    CPParticleDesc desc;
    desc.templateName = emitter.templateName;
    desc.lifetime = emitter.lifetime;
    desc.baseSize = emitter.baseSize;
    desc.sizeRate = emitter.sizeRate;
    desc.fade = emitter.fade;
    desc.acceleration = emitter.acceleration;

    // Uniform in −1..1.
    const auto jitter = [] { return 2.0f * static_cast<float>(Platform::Rand()) / Platform::RAND_MAX_VALUE - 1.0f; };
    const float jx = jitter();
    const float jy = jitter();
    const float jz = jitter();
    desc.position = Vec3(jx * emitter.jitter.x, jy * emitter.jitter.y, jz * emitter.jitter.z);
    const Matrix4& world = m_owner ? m_owner->GetWorldMatrix() : Matrix4();
    if (first && m_owner)
        desc.position += Vec3(world(3, 0), world(3, 1), world(3, 2));

    // Whole degrees: azimuth 0..359, polar below half the spread, so a spread of 30 gives 0..14
    // degrees.
    const float azimuth = static_cast<float>(Platform::Rand() % 360) * kDegrees;
    // Half a spread of 0 leaves no range to draw from: straight along the axis.
    const int halfSpread = std::abs(emitter.spread / 2);
    const float polar = halfSpread != 0 ? static_cast<float>(Platform::Rand() % halfSpread) * kDegrees : 0.0f;
    const Vec3 cone(std::sin(polar) * std::cos(azimuth), std::sin(polar) * std::sin(azimuth), std::cos(polar));
    // The cone around +z is turned onto the emitter direction, then by the owner's world matrix, a
    // normal transform that ignores translation.
    const Vec3 turned = Vec3TransformNormal(cone * emitter.speed, TurnFromZ(emitter.direction));
    desc.velocity = m_owner ? Vec3TransformNormal(turned, world) : turned;
    return desc;
}

CPRefPtr<IPTask> CPParticleSystem::Clone()
{
    // The constructor re-reads the emitters from the manager; the copied records then replace
    // them.
    CPRefPtr<CPParticleSystem> copy(new CPParticleSystem(m_owner, m_names));
    copy->m_interval = m_interval;
    copy->m_lifetime = m_lifetime;
    copy->m_damage = m_damage;
    copy->m_names = m_names;
    copy->m_emitters = m_emitters;
    return CPRefPtr<IPTask>(copy.Get());
}
