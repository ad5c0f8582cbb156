/*
 * Debris pieces thrown as physics bodies: a model whose physics data has a mass of 0 or more gets
 * a body, a slightly jittered impulse and a lifetime, then is torn down. CPGibShot attaches a
 * particle-system child built from a comma-separated list of system names, while CPGib1Shot emits
 * its own particles at intervals while it is above ground. Init sets up a prototype and Clone
 * copies it; PrepareClone shares the sound, copies the game object and marks the clone a rigid
 * particle. Launch resets the age and throws the piece; Update ages it and returns false once past
 * its lifetime, after Finish has deactivated it and destroyed its body.
 */
#include "Game/PGibShot.h"

#include "Core/PGlobalTimer.h"
#include "Core/PTokenizer.h"
#include "Game/LevelPhysics.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "Render/PObjectLoader.h"

namespace {
constexpr std::int32_t kDebrisMaterial = 5;
constexpr std::int32_t kDebrisCollisionId = 3;
constexpr std::int32_t kDebrisPriority = 20;
constexpr float kTwoPi = 6.28318530717959f;
// Keeps a piece launched on the ground from starting inside it.
constexpr float kGroundClearance = 0.01f;
} // namespace

// Fails when the model does not load or the physics check refuses it; the mass check is skipped
// when there is no level physics.
bool CPGibShot::LoadPiece(const std::string& name)
{
    if (!LoadModel(name))
        return false;
    LevelPhysics* physics = GetLevelPhysics();
    // Without physics data there is no body to throw; a negative mass would
    // give an animated body, which no push moves.
    if (!GetPhysicData() || (physics && physics->GetMass(*this) < 0))
        return Refuse("a debris model needs physics data with a mass of 0 or more");
    return true;
}

bool CPGibShot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 4)
        return Refuse("a \"gib\" line needs 4 parameters");
    // The parameters are the model, the emission interval, the comma-separated system names and
    // the lifetime, in that order.
    m_emissionInterval = ShotFloat(parameters[1]);
    CPTokenizer tokenizer(parameters[2], ",", true);
    std::string name;
    while (tokenizer.NextToken(name))
        m_systemNames.push_back(name);
    if (!LoadPiece(parameters[0]))
        return false;
    m_lifetime = ShotFloat(parameters[3]);
    // The particle-system child is attached only when a loader instance exists.
    if (CPObjectLoader* loader = CPObjectLoader::GetInstance())
        AttachChild(loader->CreateParticleSystemObject(m_systemNames, m_emissionInterval));
    return true;
}

void CPGibShot::PrepareClone(CPShot& clone)
{
    CopySoundTo(CPRefPtr<CPShot>(&clone));
    clone.CopyFrom(CPRefPtr<CPGameObject>(this));
    if (LevelPhysics* physics = GetLevelPhysics())
        physics->SetRigidParticle(clone, true);
}

CPRefPtr<CPShot> CPGibShot::Clone()
{
    CPRefPtr<CPGibShot> clone(new CPGibShot(m_prototypeName));
    PrepareClone(*clone);
    clone->m_lifetime = m_lifetime;
    clone->m_systemNames = m_systemNames;
    clone->m_emissionInterval = m_emissionInterval;
    return clone;
}

void CPGibShot::Throw(const Vec3& launch, const Vec3& at, const Vec3& push)
{
    SetPosition(at);
    // The setters only record the change, so the matrices are rebuilt here before the object is
    // activated and given its body.
    UpdateTransforms();
    Activate(kDebrisPriority);
    LevelPhysics* physics = GetLevelPhysics();
    Platform::PhysicsBody* body = nullptr;
    if (physics) {
        physics->CreateBody(*this, kDebrisMaterial);
        body = physics->GetBody(*this);
        if (body)
            body->SetCollisionID(kDebrisCollisionId);
        physics->ActivateObject(*this);
    }
    // Each axis gets 0.2 x draw - 0.1 of jitter; a draw of 0.75 gives 0.05.
    const float dx = 0.2f * ShotRandom() - 0.1f;
    const float dy = 0.2f * ShotRandom() - 0.1f;
    const float dz = 0.2f * ShotRandom() - 0.1f;
    // Without a body the piece is placed and activated but never pushed.
    if (body)
        body->ApplyImpulse(launch + Vec3(dx, dy, dz), push);
}

void CPGibShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                       std::int32_t extra)
{
    m_age = 0;
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    Throw(position, position, direction);
}

void CPGibShot::Finish()
{
    Deactivate();
    if (LevelPhysics* physics = GetLevelPhysics()) {
        physics->DestroyBody(*this);
        physics->DeactivateObject(*this);
    }
}

bool CPGibShot::Update()
{
    // The age is checked before it grows. With a lifetime of 0, the first update moves the age to
    // one frame delta and the second one finishes the piece.
    if (m_age > m_lifetime) {
        Finish();
        return false;
    }
    m_age += g_frameDelta;
    return true;
}

// --- Trailing piece ---

bool CPGib1Shot::Init(const std::vector<std::string>& parameters)
{
    if (parameters.size() < 8)
        return Refuse("a \"gib1\" line needs 8 parameters");
    m_keptNumber = ShotFloat(parameters[1]);
    m_particleTemplate = parameters[2];
    m_particleSize = ShotFloat(parameters[3]);
    m_particleLifetime = ShotFloat(parameters[4]);
    m_emissionInterval = ShotFloat(parameters[5]);
    m_angleCount = ShotInt(parameters[6]);
    // The angle is drawn as a remainder by this count.
    if (m_angleCount < 1)
        return Refuse("a \"gib1\" needs an angle count of 1 or more");
    if (!LoadPiece(parameters[0]))
        return false;
    m_lifetime = ShotFloat(parameters[7]);
    m_desc.templateName = m_particleTemplate;
    return true;
}

CPRefPtr<CPShot> CPGib1Shot::Clone()
{
    CPRefPtr<CPGib1Shot> clone(new CPGib1Shot(m_prototypeName));
    PrepareClone(*clone);
    clone->m_lifetime = m_lifetime;
    // The copied age is reset to 0 by Launch.
    clone->m_age = m_age;
    clone->m_keptNumber = m_keptNumber;
    clone->m_particleLifetime = m_particleLifetime;
    clone->m_particleSize = m_particleSize;
    clone->m_emissionInterval = m_emissionInterval;
    clone->m_angleCount = m_angleCount;
    clone->m_particleTemplate = m_particleTemplate;
    clone->m_desc.templateName = m_particleTemplate;
    return clone;
}

void CPGib1Shot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                        std::int32_t extra)
{
    m_age = 0;
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    Vec3 at = position;
    // Lifts a piece that would reach below z = 0. With a half height of 0.5 and z = 0.2, 0.2 - 0.5
    // < 0, so z becomes 0.51.
    const float h = GetOverallBox().halfExtents.z;
    if (at.z - h < 0)
        at.z = h + kGroundClearance;
    m_emissionTimer = 0;
    // The body starts at the lifted point, but the impulse still acts at the unlifted launch
    // position.
    Throw(position, at, direction);
}

bool CPGib1Shot::Update()
{
    if (m_age > m_lifetime) {
        Finish();
        return false;
    }
    const float dt = g_frameDelta;
    m_age += dt;
    m_emissionTimer += dt;
    if (m_emissionTimer >= m_emissionInterval) {
        m_emissionTimer = 0;
        // Both values are scaled by 1 + 0.2 x draw; a draw of 0.5 gives 1.1 times the configured
        // value.
        const float lifetime = (1 + 0.2f * ShotRandom()) * m_particleLifetime;
        const float size = (1 + 0.2f * ShotRandom()) * m_particleSize;
        // The timer has already been reset, so a piece below ground skips this interval's
        // particle.
        if (GetPosition().z >= 0) {
            // Init guarantees an angle count of 1 or more, so this remainder never divides by
            // zero. With a count of 4 and a Rand() of 10, k is 2.
            const std::int32_t k = Platform::Rand() % m_angleCount;
            const float a = kTwoPi * ShotRandom();
            m_desc.position = GetPosition();
            // The velocity field carries the index k in x and the angle a in z, not a speed.
            m_desc.velocity = Vec3(static_cast<float>(k), 0, a);
            m_desc.acceleration = Vec3();
            m_desc.baseSize = size;
            m_desc.sizeRate = 0;
            m_desc.lifetime = lifetime;
            m_desc.fade = true;
            m_desc.trail = false;
            if (CPParticlesManager* particles = CPParticlesManager::GetInstance())
                particles->Emit(m_desc);
        }
    }
    return true;
}
