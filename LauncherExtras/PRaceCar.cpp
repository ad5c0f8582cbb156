/*
 * Implements a race car as a physics controller on its owner's body. Setup finds the wheel
 * children "w0", "w1", and so on, gives each a downward line sensor, and registers the car as the
 * body's controller. It also finds the light objects. SetControls and SetBrake store the driver's
 * inputs and switch lights. Each physics step, OnControllerStep works out slide and steering, sums
 * spring, damper, grip and drive forces from every wheel's sensor, then turns and spins the
 * wheels, emits smoke, and adds drag and nitro. Once per rendered frame, OncePerFrame drains
 * nitro, sets the glow and tunes the engine pitch.
 */
#include "LauncherExtras/PRaceCar.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/PRacePhysics.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "Platform/System.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PSprite.h"
#include "Sound/NSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kMaxSteering = 0.7f;
constexpr float kDegenerateSquare = 0.000001f;
constexpr float kSlideDecay = 3.0f;
constexpr float kSteerPerSpeed = 0.025f;
constexpr float kMostSteerDamping = 0.9f;
constexpr float kRollingDrag = 0.5f;
constexpr float kNitroForce = 80.0f;
constexpr float kNitroDrain = 25.0f;
constexpr float kRandMax = 32767.0f;
constexpr float kLockedBrake = 2.0f;
constexpr float kClimbBoost = 5.0f;
constexpr float kSmokeSpeedSquare = 80.0f;
constexpr float kSmokeRise = 0.25f;
constexpr std::uint32_t kDebugLineColour = 0xFFFF00FFu;
constexpr float kGreyFadeOffset = 0.09f;
constexpr float kEngineIdle = 0.5f;
constexpr float kEnginePerSpeed = 0.05f;
constexpr float kEngineTop = 3.0f;
constexpr float kEngineRate = 5.0f;

void Show(CPGameObject* object, bool visible)
{
    if (object)
        object->SetVisible(visible);
}

float Uniform()
{
    // Rand's value divided by 32767.
    return static_cast<float>(Platform::Rand()) / kRandMax;
}

} // namespace

CPRaceCar::CPRaceCar(CPRaceVehicleObject* owner) : CPCar(owner)
{
    m_mountHeight = 0;
    // The slide factor applies while the brake is on.
    m_slide = 0.9f;
}

CPRaceVehicleObject* CPRaceCar::RaceOwner() const
{
    return static_cast<CPRaceVehicleObject*>(m_owner);
}

bool CPRaceCar::Setup(Platform::PhysicsSimulator* simulator, bool player)
{
    m_simulator = simulator;
    m_locked = false;
    ReadParams(player);
    // The per-wheel arrays hold eight wheels.
    m_wheelCount = std::max(0, std::min(m_wheelCount, kCarMaxWheels));
    m_raceLevel = GetCurrentRaceLevel();
    Platform::PhysicsBody* body = GetBody();
    if (!m_owner || !body) {
        CPLog::GetInstance()->Write(0, "Race car \"%s\" has no body\n", m_owner ? m_owner->GetName() : "");
        return false;
    }
    for (std::int32_t i = 0; i < m_wheelCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "w%d", static_cast<int>(i));
        m_wheels[i].object = m_owner->FindChild(name);
        // One missing wheel fails the setup and clears every wheel object, so no partial set
        // remains.
        if (!m_wheels[i].object) {
            CPLog::GetInstance()->Write(0, "Race car \"%s\" lacks the wheel \"%s\"\n", m_owner->GetName(), name);
            for (CarWheel& wheel : m_wheels)
                wheel.object.Reset();
            return false;
        }
    }
    for (std::int32_t i = 0; i < m_wheelCount; ++i) {
        CarWheel& wheel = m_wheels[i];
        const Vec3& at = wheel.object->GetPosition();
        // Each wheel is mounted at its object's x and y, at the car's mount height.
        m_mounts[i] = Vec3(at.x, at.y, m_mountHeight);
        const Vec3 mount = SensorMount(i);
        wheel.mountPoint = Vec4(mount.x, mount.y, mount.z, 1);
        wheel.sensors[0] = body->AddSensor();
        if (wheel.sensors[0])
            wheel.sensors[0]->SetLineSensor(mount, Vec3(0, 0, -m_sensorLength));
        wheel.visibleContact = Vec3(mount.x, mount.y, 0);
        // Starts at radius minus sensor length, the same value the fixed-neutral mode uses.
        wheel.compressionOffset = m_wheelRadius - m_sensorLength;
    }
    body->AddController(this, 0);
    if (CPPhysicData* data = PhysicDataOf(m_owner))
        data->ApplyMassProperties();
    // Any light may be absent, and Show ignores a null one. The plain lamps start shown and the
    // lit ones hidden.
    m_stopLights = m_owner->FindChild("stoplights").Get();
    m_stopLightsLit = m_owner->FindChild("stoplights2").Get();
    m_backLights = m_owner->FindChild("backlights").Get();
    m_reverseLights = m_owner->FindChild("backlights2").Get();
    Show(m_stopLights, true);
    Show(m_backLights, true);
    Show(m_stopLightsLit, false);
    Show(m_reverseLights, false);
    return true;
}

Vec3 CPRaceCar::SensorMount(std::int32_t wheel) const
{
    const Vec3& mount = m_mounts[wheel];
    // Even wheels shift by -m_mountOffsetX and odd wheels by +m_mountOffsetX: with x 0.8 and
    // offset 0.1, wheel 0 sits at 0.7 and wheel 1 at 0.9.
    const float x = wheel % 2 == 0 ? mount.x - m_mountOffsetX : mount.x + m_mountOffsetX;
    return Vec3(x, mount.y, mount.z);
}

void CPRaceCar::SetControls(float throttle, float steering)
{
    const Vec3 velocity(m_velocity.x, m_velocity.y, m_velocity.z);
    // The velocity in the car's own frame; positive y is backward motion, since nitro pushes along
    // -Y.
    const float backwards = Vec3TransformNormal(velocity, m_inverseTransform).y;
    if (throttle >= 0) {
        m_drive = throttle * m_forwardThrottleFactor;
        Show(m_backLights, true);
        Show(m_reverseLights, false);
    } else {
        m_drive = throttle * m_backwardThrottleFactor;
        if (backwards > 0) {
            Show(m_backLights, false);
            Show(m_reverseLights, true);
        }
    }
    // Steering is clamped to ±0.7, and an input of exactly 0 stays 0.
    m_steering = steering == 0 ? 0.0f : std::max(-kMaxSteering, std::min(steering, kMaxSteering));
}

void CPRaceCar::SetBrake(bool on)
{
    // The lights switch only when the brake state changes.
    if (on && !m_brakeOn) {
        Show(m_stopLights, false);
        Show(m_stopLightsLit, true);
    } else if (!on && m_brakeOn) {
        Show(m_stopLights, true);
        Show(m_stopLightsLit, false);
    }
    m_brakeOn = on;
}

void CPRaceCar::OnControllerStep(Platform::PhysicsController* controller, float dt)
{
    Platform::PhysicsBody* body = controller ? controller->GetBody() : nullptr;
    if (!body)
        return;
    // The brake sets the slide factor to m_slide. On release it decays at 3 per second, so 0.9
    // reaches 0 in 0.3 s.
    m_slideFactor = m_brakeOn ? m_slide : std::max(m_slideFactor - dt * kSlideDecay, 0.0f);

    m_transform = body->GetTransform();
    // A singular transform falls back to the identity.
    if (!MatrixInverse(m_inverseTransform, m_transform))
        m_inverseTransform = MatrixIdentity();
    const Vec3 X = MatrixRow(m_transform, 0), Y = MatrixRow(m_transform, 1);

    for (std::int32_t i = 0; i < m_wheelCount; ++i)
        m_wheels[i].contact = false;
    Vec3 force, torque;

    const Vec3 velocity = body->GetVelocity();
    m_velocity = Vec4(velocity.x, velocity.y, velocity.z, 0);
    const float square = Vec3LengthSq(velocity);
    m_speed = std::fabs(square) < kDegenerateSquare ? 0.0f : std::sqrt(square);

    // Speed damps the steering unless the car slides: speed 20 gives k = 0.5, and speed 36 or more
    // gives 0.1.
    const float k = m_slideFactor != 0 ? 1.0f : 1.0f - std::min(m_speed * kSteerPerSpeed, kMostSteerDamping);
    const float angle = k * m_steering;
    Vec3 steer = X * std::sin(angle) + Y * std::cos(angle);
    steer.z = 0;
    m_steerDirection = NormalisedOrZero(steer);

    // Suspension runs for every wheel first, because the visuals read the contact and rolling
    // speed it sets.
    for (std::int32_t i = 0; i < m_wheelCount; ++i)
        UpdateSuspension(i, force, torque);
    for (std::int32_t i = 0; i < m_wheelCount; ++i)
        UpdateWheelVisuals(i, dt, velocity);

    force += Y * (-kRollingDrag * Vec3Dot(velocity, Y));
    // The nitro pushes along the car's forward (-Y) and scales with dt. Its sound restarts only
    // when it is not already playing.
    const Vec3 nitro = NormalisedOrZero(-Y) * (kNitroForce * m_forwardThrottleFactor * m_nitroDrive * dt);
    if (m_nitroDrive > 0 && m_player && m_nitroSound && !m_nitroSound->IsPlaying()) {
        m_nitroSound->Rewind();
        m_nitroSound->Play(0, 0);
    }
    controller->SetControllerForce(force + nitro);
    controller->SetControllerTorque(torque);

    const CPGameData* data = CPGameData::GetInstance();
    // The frame stamp makes several physics steps in one frame run OncePerFrame only once.
    if (m_frameStamp != g_frameCounter && data && data->m_levelStarted)
        OncePerFrame();
}

// Each rendered frame runs this once, after the level has started: nitro drain, glass glow and
// engine sound.
void CPRaceCar::OncePerFrame()
{
    if (m_nitroDrive > 0) {
        // The reserve drains at 25 per second, and an empty reserve turns the nitro off.
        m_nitroReserve = std::max(m_nitroReserve - g_frameDelta * kNitroDrain, 0.0f);
        if (m_nitroReserve == 0)
            m_nitroDrive = 0;
    }
    Glow();
    if (m_player && m_engineSound) {
        if (!m_engineSound->IsPlaying())
            m_engineSound->Play(0, Platform::SOUND_PLAY_LOOPING);
        // Pitch goal: 0.5 plus 0.05 per unit of speed, capped at 3; speed 20 gives 1.5.
        const float target = std::min(m_speed * kEnginePerSpeed + kEngineIdle, kEngineTop);
        // A long frame reaches the target instead of swinging past it.
        m_enginePitch += (target - m_enginePitch) * std::min(g_frameDelta * kEngineRate, 1.0f);
        m_engineSound->SetFrequency(m_enginePitch);
    }
    m_frameStamp = g_frameCounter;
}

void CPRaceCar::Glow()
{
    const float u = Uniform();
    float g;
    if (m_nitroReserve > 0 && m_nitroDrive > 0)
        g = (m_nitroReserve * 0.01f * u + 1.0f) * 0.455f;
    else if (m_nitroReserve > 0)
        g = m_nitroReserve * 0.01f * 0.728f;
    else
        g = u * 0.364f + 0.364f;
    const CPRefPtr<CPGameObject> glass = m_owner->FindChild("glass");
    if (!glass)
        return;
    // Only sprites glow; other children of the glass are left alone.
    for (const CPRefPtr<CPGameObject>& child : glass->GetChildren()) {
        if (child->GetRenderKind() != RENDER_KIND_SPRITE)
            continue;
        auto* sprite = dynamic_cast<CPSprite*>(child->GetRenderObjectReference().Get());
        if (!sprite)
            continue;
        sprite->m_facingAxis = Vec3(0, 0, 0);
        sprite->m_viewAngleLimit = -(g * m_nitroDrive) - kGreyFadeOffset;
    }
}

float CPRaceCar::UpdateSuspension(std::int32_t i, Vec3& force, Vec3& torque)
{
    CarWheel& wheel = m_wheels[i];
    Platform::PhysicsSensor* sensor = wheel.sensors[0];
    Platform::PhysicsBody* body = GetBody();
    if (!sensor || !body)
        return 0;
    // Wheels 0 and 1 are the front wheels; they steer and take the front spring, bound and
    // friction.
    const bool front = i < 2;
    const float k = front ? m_frontSpring : m_rearSpring;
    const float c = m_damping;
    const float depth = sensor->GetDetectDepth();
    // Without a positive detect depth there is no contact, so the wheel adds no force and returns
    // 0.
    if (!(depth > 0))
        return 0;
    const Vec3 contact = sensor->GetDetectContactPoint();
    const Vec3 mount = Vec3TransformCoord(SensorMount(i), m_transform);
    if (m_debug)
        if (CPRender* render = CPRender::GetInstance())
            render->AddDebugLine(kDebugLineColour, mount, contact);
    wheel.contact = true;
    wheel.lastContact = contact;

    const float bound = front ? m_frontBound : m_rearBound;
    // The compression offset normally comes from the hit depth, is capped at the bound, and is
    // replaced outright by the neutral or bound value in the fixed modes.
    float offset = m_wheelRadius - (m_sensorLength - depth);
    if (m_fixedAtNeutral)
        offset = m_wheelRadius - m_sensorLength;
    else if (m_fixedAtBound || offset > bound)
        offset = bound;
    wheel.compressionOffset = offset;

    Vec3 n = sensor->GetDetectNormal();
    // The normal is flipped to point upward, so the spring always pushes the car up.
    if (n.z < 0)
        n = -n;
    const Vec3 X = MatrixRow(m_transform, 0), Y = MatrixRow(m_transform, 1), Z = MatrixRow(m_transform, 2);
    const Vec3 P = MatrixRow(m_transform, 3);
    const Vec3 t = Z * -m_sensorLength;
    const Vec3 r = mount - P;

    const Vec3 spring = n * (k * depth);
    force += spring;
    torque += Vec3Cross(r, spring);
    const Vec3 v = body->GetVelocityAtPoint(r);
    // The damper acts along the sensor axis, against the body's velocity along it at the mount.
    const Vec3 damper = t * (-c * Vec3Dot(v, t));
    force += damper;
    torque += Vec3Cross(r, damper);

    const Vec3 rc = contact - P;
    const Vec3 vc = body->GetVelocityAtPoint(rc);
    // The rolling speed is the contact point's velocity along the car's forward (-Y).
    wheel.rollingSpeed = -Vec3Dot(vc, Y);

    const Vec3& S = m_steerDirection;
    const Vec3 vp = vc - n * Vec3Dot(vc, n);
    // Slip is the contact velocity in the ground plane minus its part along the wheel's rolling
    // direction (steer direction for the front, Y for the rear). Grip opposes the slip with a
    // fixed magnitude, and the rear keeps only (1 - slide), so a slide of 0.9 leaves 10%.
    const Vec3 vl = front ? vp - S * Vec3Dot(vp, S) : vp - Y * Vec3Dot(vp, Y);
    const Vec3 l = NormalisedOrZero(vl);
    const Vec3 grip = front ? l * -m_frontFriction : l * (-m_rearFriction * (1.0f - m_slideFactor));
    force.x += grip.x;
    force.y += grip.y;
    torque += Vec3Cross(rc, Vec3(grip.x, grip.y, 0));

    // A locked car brakes against its forward motion and skips the drive, returning 0.
    if (m_locked) {
        const Vec3 D = front ? -S : -Y;
        const Vec3 brake = D * (kLockedBrake * Vec3Dot(vc, Y));
        force += brake;
        torque += Vec3Cross(rc, brake) * m_driveTorqueFactor;
        return 0;
    }

    const Vec3 e = front ? NormalisedOrZero(-S) : Vec3Cross(X, n) + X * Vec3Dot(X, n);
    const Vec3 unit = NormalisedOrZero(e);
    const Vec3 level = NormalisedOrZero(Vec3(unit.x, unit.y, 0));
    // climb is the angle between the drive direction and its level projection. It boosts the drive
    // by 1 + 5 x climb, so 0.1 rad gives 1.5 times.
    const float climb = std::fabs(ClampedAcos(unit.x * level.x + unit.y * level.y));
    if (m_drive != 0) {
        const float sign = m_drive > 0 ? 1.0f : -1.0f;
        const float factor = m_drive > 0 ? m_forwardThrottleFactor : m_backwardThrottleFactor;
        // Only the sign of m_drive is used here; the magnitude comes from the throttle factor.
        const Vec3 drive = e * (sign * factor * (1.0f + kClimbBoost * climb));
        force += drive;
        torque += Vec3Cross(rc, drive);
    }
    return 1;
}

void CPRaceCar::UpdateWheelVisuals(std::int32_t i, float dt, const Vec3& velocity)
{
    CarWheel& wheel = m_wheels[i];
    // The handbrake holds the rear wheels; a wheel without a radius spins nothing.
    if (!(i >= 2 && m_brakeOn) && m_wheelRadius != 0) {
        if (wheel.contact)
            wheel.spinAngle += dt * wheel.rollingSpeed / (0.5f * m_wheelRadius);
        else
            wheel.spinAngle -= dt * m_drive;
    }

    // Smoke needs contact, a squared speed above 80 (about 8.9), the dust setting, and a slide.
    if (wheel.contact && Vec3LengthSq(velocity) > kSmokeSpeedSquare && g_dust != 0 && m_slideFactor > 0) {
        const Vec3 at = wheel.lastContact + Vec3(0, 0, kSmokeRise);
        CPParticleDesc puff;
        puff.templateName = "pil_";
        puff.position = at;
        puff.velocity = Vec3(0, 0, 0.5f);
        puff.acceleration = Vec3(0, 0, 0);
        puff.baseSize = 0.4f + 0.2f * Uniform();
        puff.sizeRate = 0.5f;
        puff.lifetime = 1.0f;
        puff.fade = true;
        if (RaceParticleCount() < kRaceParticleLimit) {
            const float m = m_player ? 1.0f : 5.0f;
            const float u = Uniform();
            const float z = puff.baseSize;
            // A puff is emitted only when it lies far enough from the last one: with size 0.5, a
            // player car and u = 0, the squared gap must reach 0.125, and other cars need five
            // times that.
            if (z * z * 0.5f * m * (1.0f + u) <= Vec3LengthSq(at - wheel.visibleContact)) {
                // The last visible puff position moves only when a puff is actually emitted.
                if (EmitRaceParticle(puff))
                    wheel.visibleContact = at;
            }
        }
        if (m_player && m_skidSound && !m_skidSound->IsPlaying())
            m_skidSound->Play(0, 0);
    }

    if (!wheel.object)
        return;
    // The front wheels turn opposite to the steering value; the rear wheels never turn.
    const float yaw = i < 2 ? -m_steering : 0.0f;
    const Quaternion rotation = MakeWheelRotation(wheel.spinAngle, yaw);
    const Vec3 position(m_mounts[i].x, m_mounts[i].y, wheel.compressionOffset + m_mountHeight);
    // The object's setters also turn its levels of detail and its body.
    wheel.object->SetRotation(rotation);
    wheel.object->SetPosition(position);
}
