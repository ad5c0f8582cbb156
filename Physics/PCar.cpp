/*
 * Drives a two-wheeled vehicle's rigid body as a physics controller. Setup must run before any
 * step: it reads the description, finds the wheel children, hangs a fan of line sensors under each
 * of the two sensed wheels and registers the car as the body's controller. Each OnControllerStep
 * reads the body's transform and lets each wheel's first usable sensor add spring, damper and
 * drive forces. It then updates the wheel visuals and dust, adds pitch control and boost, and
 * hands the sum to the controller. The same step tracks flips for rewards and, once per frame
 * while the level runs, drains the boost and retunes the engine sound.
 */
#include "Physics/PCar.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Physics/PPhysics.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <tinyxml.h>

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

// This is the angle between neighbouring sensors of a fan, so sixteen steps turn the last sensor
// by pi from the first.
constexpr float kFanStep = 0.19634955f; // pi / 16
// Scales the wheel child's x when its mount is placed.
constexpr float kMountSpread = 1.1f;
constexpr std::uint32_t kDebugLineColour = 0xFFFF00FFu;
// A squared speed below this counts as standing still.
constexpr float kDegenerateSquare = 0.000001f;
// Torque per unit of mass and steering about the frame's x. Steering 1 on a body of mass 100 gives
// about -1120.
constexpr float kPitchControl = -70.0f * 0.16f;
constexpr float kBoostForce = 5000.0f;
constexpr float kFlipAngle = 5.4977875f; // 7 pi / 4
// Boost used per second of frame time. At 60 frames a second, a full reserve of 100 lasts 20
// frames.
constexpr float kBoostDrain = 300.0f;
constexpr float kIdlePitch = 1.0f;
// The engine pitch rises by 1 for every 30 units of speed.
constexpr float kPitchPerSpeed = 0.033333335f;
constexpr float kGroundPitch = 0.5f;
constexpr float kMaxPitch = 2.0f;
constexpr float kPitchRate = 5.0f;
constexpr float kDustSpeed = 1.5f;
constexpr float kLockedDustSpeed = 0.5f;
constexpr float kDustInterval = 0.1f;
constexpr float kDustRise = 0.5f;
constexpr float kDustSize = 0.5f;
constexpr float kDustLifetime = 1.0f;
// "pil2" floats and grows; any other dust falls and keeps its size.
constexpr float kPlainDustGrowth = 1.0f;
constexpr float kOtherDustFall = -2.0f;
const char kPlainDust[] = "pil2";
// A wheel on the ground turns a third of a radian per second for each unit of rolling speed.
constexpr float kRollToSpin = 0.33333334f;
constexpr float kSwingArmRest = 2.120575f;
constexpr float kRandMax = 32767.0f;
// A spring pushes at its line's mount with the depth read along a line that
// turns with the body: rolling towards upright deepens it for nothing, so a
// tumbling bike gains on every pass over its wheels. While a spring carries
// it, the bike's turning is damped four times as hard as a free body's, which
// outweighs that gain; in the air it turns as freely as any body.
constexpr float kCarriedAngularDamping = 4 * kBodyAngularDamping;

// Walks down from the node through the first child element of each name in turn. A missing link at
// any level gives null.
const TiXmlElement* Path(const TiXmlNode* from, std::initializer_list<const char*> names)
{
    const TiXmlNode* node = from;
    for (const char* name : names) {
        if (!node)
            return nullptr;
        node = node->FirstChildElement(name);
    }
    return node ? node->ToElement() : nullptr;
}

// Descriptions come both ways: the car's elements at the top level of the
// document, or wrapped in one root element. The wrapped path wins.
const TiXmlElement* Path(const TiXmlDocument& document, std::initializer_list<const char*> names)
{
    if (const TiXmlElement* wrapped = Path(document.RootElement(), names))
        return wrapped;
    return Path(static_cast<const TiXmlNode*>(&document), names);
}

// Leaves the value untouched when the element is null or lacks a numeric attribute, so the member
// keeps its default.
void ReadFloat(const TiXmlElement* element, const char* attribute, float& value)
{
    double number = 0;
    if (element && element->QueryDoubleAttribute(attribute, &number) == TIXML_SUCCESS)
        value = static_cast<float>(number);
}

// Lower-cases byte by byte. The unsigned cast keeps tolower defined for bytes above 127.
std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Stopping before the rewind makes a sound that is already playing start over from its beginning.
void PlayFromStart(CNSound* sound, std::uint32_t flags)
{
    if (!sound)
        return;
    if (sound->IsPlaying())
        sound->Stop();
    sound->Rewind();
    sound->Play(0, flags);
}

} // namespace

Quaternion MakeWheelRotation(float spinAngle, float yaw)
{
    Matrix4 rotation = MatrixRotationX(spinAngle);
    if (yaw != 0)
        rotation = rotation * MatrixRotationZ(yaw);
    return QuaternionRotationMatrix(rotation);
}

CPCar::CPCar(CPVehicleObject* owner) : m_owner(owner)
{
}

// Stops every sound the car holds, so none keeps playing after the car is gone.
CPCar::~CPCar()
{
    for (CPRefPtr<CNSound>* sound : {&m_boostSound, &m_cheerSound, &m_engineSound})
        if (*sound)
            (*sound)->Stop();
    for (CPRefPtr<CNSound>& sound : m_otherSounds)
        if (sound)
            sound->Stop();
}

Platform::PhysicsBody* CPCar::GetBody() const
{
    const CPPhysicData* data = PhysicDataOf(m_owner);
    return data ? data->m_rigidBody : nullptr;
}

ShadowTerrain CPCar::GetShadowTerrain() const
{
    ShadowTerrain terrain;
    // Without a physics task the terrain stays empty, and without physic data there are no
    // candidates.
    if (CPPhysics* physics = CPPhysics::GetInstance()) {
        terrain.vertices = physics->GetTerrainVertices().data();
        terrain.vertexCount = physics->GetTerrainVertices().size();
        terrain.triangles = physics->GetTerrainTriangles().data();
        terrain.triangleCount = physics->GetTerrainTriangles().size();
    }
    if (const CPPhysicData* data = PhysicDataOf(m_owner)) {
        terrain.candidates = data->m_candidates.data();
        // The candidate count is clamped to the vector's size, so a larger stored count never
        // reaches past the data.
        terrain.candidateCount = std::min(data->m_candidateCount, static_cast<std::int32_t>(data->m_candidates.size()));
    }
    return terrain;
}

bool CPCar::Setup(Platform::PhysicsSimulator* simulator, bool player)
{
    m_simulator = simulator;
    // Parameters are read before the checks, so even a failed set-up has applied them and sent the
    // player's game commands.
    ReadParams(player);
    m_level = CPLevel::GetInstance();
    if (!m_owner)
        return false;
    // Wheel slot 1 takes the child "w2". These two slots are the only wheels that get sensors.
    m_wheels[0].object = m_owner->FindDirectChild("w0");
    m_wheels[1].object = m_owner->FindDirectChild("w2");
    Platform::PhysicsBody* body = GetBody();
    if (!m_wheels[0].object || !m_wheels[1].object || !body) {
        CPLog::GetInstance()->Write(0, "Vehicle \"%s\" has no body or lacks the wheel \"w0\" or \"w2\"\n",
                                    m_owner->GetName());
        return false;
    }
    for (std::int32_t i = 0; i < kCarSensedWheels; ++i) {
        CarWheel& wheel = m_wheels[i];
        const Vec3& at = wheel.object->GetPosition();
        // The mount lies in the body frame: x is spread by 1.1 and shifted by the description's x,
        // and the height comes from the description. A wheel child at x 0.5 with an offset of 0.1
        // mounts at 0.45.
        const Vec3 mount(kMountSpread * at.x - m_mountOffsetX, at.y, m_mountHeight);
        wheel.mountPoint = Vec4(mount.x, mount.y, mount.z, 1);
        Vec3 direction(0, -1, 0);
        const Matrix4 turn = MatrixRotationX(kFanStep);
        // Sensor 0 points straight down along -y, and each later sensor turns another pi/16 about
        // x, so sensor s is turned by s times that angle.
        for (std::int32_t s = 0; s < kCarSensorsPerWheel; ++s) {
            if (s > 0)
                direction = Vec3TransformNormal(direction, turn);
            Platform::PhysicsSensor* sensor = body->AddSensor();
            // A sensor the body could not add stays null in its slot, and the suspension skips
            // null slots.
            if (sensor)
                sensor->SetLineSensor(mount, Vec3(0, direction.y * m_sensorLength, direction.z * m_sensorLength));
            wheel.sensors[s] = sensor;
        }
        // Until the first contact, the drawn contact hangs a full sensor length below the mount.
        wheel.visibleContact = Vec3(mount.x, mount.y - m_sensorLength, 0);
    }
    // Registering the car as the controller makes OnControllerStep run on each physics step.
    body->AddController(this, 0);
    if (CPPhysicData* data = PhysicDataOf(m_owner))
        data->ApplyMassProperties();
    m_front = m_owner->FindChild("front");
    m_back = m_owner->FindChild("back");
    m_flare = m_owner->FindChild("flare");
    // The fork's rest position is kept so that UpdateSuspension can offset the fork from it on
    // each step.
    if (m_front)
        m_frontRest = m_front->GetPosition();
    return true;
}

void CPCar::ReadParams(bool player)
{
    if (!m_owner)
        return;
    const TiXmlDocument& description = m_owner->GetDescription();

    if (const TiXmlElement* wheels = Path(description, {"physics", "geometry", "wheels"})) {
        // The count is read as a float seeded with the current count, so a missing attribute keeps
        // it; it is then turned into an integer.
        float count = static_cast<float>(m_wheelCount);
        ReadFloat(wheels, "count", count);
        m_wheelCount = Platform::ClampedInt(count);
        ReadFloat(wheels, "x", m_mountOffsetX);
        ReadFloat(wheels, "y", m_mountHeight);
        ReadFloat(wheels, "length", m_sensorLength);
        ReadFloat(wheels, "radius", m_wheelRadius);
        ReadFloat(wheels, "front_min_radius", m_frontBound);
        ReadFloat(wheels, "back_min_radius", m_rearBound);
        ReadFloat(wheels, "width", m_wheelWidth);
        // Case does not matter: "min" pins the wheels at the bound, "max" pins them at the neutral
        // travel, and any other value clears both.
        if (const char* fixed = wheels->Attribute("fixed")) {
            const std::string text = Lowered(fixed);
            m_fixedAtBound = text == "min";
            m_fixedAtNeutral = text == "max";
        }
    }
    if (const TiXmlElement* physics = Path(description, {"physics"})) {
        const char* debug = physics->Attribute("debug");
        // Only the exact text "true" turns debug lines on, and nothing here turns them off.
        if (debug && std::string(debug) == "true")
            m_debug = true;
    }
    if (const TiXmlElement* springs = Path(description, {"physics", "params", "wheels"})) {
        ReadFloat(springs, "spring1", m_frontSpring);
        ReadFloat(springs, "spring2", m_rearSpring);
        ReadFloat(springs, "damping", m_damping);
    }
    // These two elements may be missing, in which case ReadFloat keeps the defaults. The player
    // check below treats a missing speed element as having no angle.
    const TiXmlElement* speed = Path(description, {"physics", "params", "speed"});
    ReadFloat(speed, "max_front_speed", m_maxForwardSpeed);
    ReadFloat(speed, "max_rear_speed", m_maxReverseSpeed);
    const TiXmlElement* acceleration = Path(description, {"physics", "params", "acceleration"});
    ReadFloat(acceleration, "front", m_forwardThrottleFactor);
    ReadFloat(acceleration, "back", m_backwardThrottleFactor);
    ReadFloat(acceleration, "brake", m_brakeFactor);
    if (const TiXmlElement* friction = Path(description, {"physics", "params", "friction"})) {
        ReadFloat(friction, "front", m_frontFriction);
        ReadFloat(friction, "back", m_rearFriction);
        ReadFloat(friction, "slide", m_slide);
    }
    if (const TiXmlElement* inertion = Path(description, {"physics", "params", "inertion"})) {
        ReadFloat(inertion, "yaw", m_contactTorqueFactor);
        ReadFloat(inertion, "pitch", m_driveTorqueFactor);
    }
    if (const TiXmlElement* shadow = Path(description, {"render", "shadow"}))
        if (const char* name = shadow->Attribute("name"))
            m_shadowName = name;

    double angle = 0;
    // Only a player's description that has a speed angle sends the camera and acceleration
    // parameters to the "jeep" script.
    if (!player || !speed || speed->QueryDoubleAttribute("angle", &angle) != TIXML_SUCCESS)
        return;
    // Values the description leaves out are sent as 0.
    float fovDiv = 0, accelFront = 0, accelBack = 0, speedFront = 0, speedBack = 0;
    ReadFloat(Path(description, {"camera"}), "fov_div", fovDiv);
    ReadFloat(acceleration, "accel_front", accelFront);
    ReadFloat(acceleration, "accel_back", accelBack);
    ReadFloat(acceleration, "speed_front", speedFront);
    ReadFloat(acceleration, "speed_back", speedBack);
    char text[256];
    // Each value is sent with two decimals, so an angle of 30 with nothing else gives
    // "30.00,0.00,0.00,0.00".
    std::snprintf(text, sizeof(text), "%.2f,%.2f,%.2f,%.2f", static_cast<float>(angle), fovDiv, accelFront, accelBack);
    SendGameCommand("jeep", "set_car_params", text);
    std::snprintf(text, sizeof(text), "%.2f,%.2f", speedFront, speedBack);
    SendGameCommand("jeep", "set_car_params2", text);
}

void CPCar::LoadSounds(const std::string& prefix, bool player)
{
    // The flag and the prefix are stored even when there is no audio.
    m_player = player;
    m_soundPrefix = prefix;
    CNAudio* audio = CNAudio::GetInstance();
    if (!audio)
        return;
    if (player) {
        // The player gets only its three sounds, and its eight other sounds stay empty.
        m_engineSound = audio->LoadSound("main.wav", false, false);
        m_cheerSound = audio->LoadSound("cheer.wav", false, false);
        m_boostSound = audio->LoadSound("nitro.wav", false, false);
        return;
    }
    // Eight positional sounds for other vehicles, five of them named from the prefix, each heard
    // out to a distance of 200.
    const std::string files[8] = {"main.wav",      prefix + "_c.wav", prefix + "_d.wav",    prefix + "_d_unlimited.wav",
                                  "car_brake.wav", "vizg.wav",        prefix + "_over.wav", prefix + "_zadniy.wav"};
    for (int i = 0; i < 8; ++i) {
        m_otherSounds[i] = audio->LoadSound(files[i], true, true);
        SetSound3DDistances(m_otherSounds[i], 0, 200);
    }
}

void CPCar::SetControls(float throttle, float steering)
{
    // A negative throttle uses the backward factor, so a throttle of -0.5 with a factor of 100
    // gives a drive of -50.
    m_drive = throttle * (throttle < 0 ? m_backwardThrottleFactor : m_forwardThrottleFactor);
    m_steering = steering;
    m_controlsChanged = true;
}

void CPCar::SetBrake(bool on)
{
    // Turning it on starts a full boost only while the reserve has some left. Turning it off
    // changes nothing, because the boost ends only when the reserve runs dry.
    if (on && m_boostMeter > 0)
        m_boostLevel = 1.0f;
}

void CPCar::AddBoost(float amount)
{
    // The reserve is capped at 100, so 80 plus 30 leaves 100.
    m_boostMeter = std::min(m_boostMeter + amount, kFullBoost);
    CNAudio* audio = CNAudio::GetInstance();
    CPRefPtr<CNSound> sound = audio ? audio->GetSound("bonus_fast") : CPRefPtr<CNSound>();
    if (!sound)
        return;
    if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
    }
    sound->Play(0, 0);
}

void CPCar::ApplyImpulseAt(const Vec3& point, const Vec3& impulse)
{
    if (CPPhysicData* data = PhysicDataOf(m_owner))
        data->ApplyImpulse(point, impulse);
}

void CPCar::UpdateSuspension(std::int32_t index, Vec3& force, Vec3& torque, float)
{
    CarWheel& wheel = m_wheels[index];
    Platform::PhysicsBody* body = GetBody();
    if (!body)
        return;
    const float spring = index == 0 ? m_frontSpring : m_rearSpring;
    const CPLevel* level = CPLevel::GetInstance();

    Platform::PhysicsSensor* taken = nullptr;
    // The first sensor in fan order that reads a depth within the sensor length, and not on a
    // tunnel body, carries the wheel. Each sensor passed over marks the wheel as skipped.
    for (Platform::PhysicsSensor* sensor : wheel.sensors) {
        if (!sensor)
            continue;
        const float depth = sensor->GetDetectDepth();
        const bool tunnel = level && level->IsTunnelBody(sensor->GetDetectAnimatedBody());
        if (depth > 0 && !tunnel && depth <= m_sensorLength) {
            taken = sensor;
            break;
        }
        wheel.sensorSkipped = true;
    }
    // With no usable sensor the wheel keeps no contact and adds no force, and its skipped mark
    // stays for the next step.
    if (!taken)
        return;

    const Vec3 contact = taken->GetDetectContactPoint();
    const Vec3 normal = taken->GetDetectNormal();
    const float depth = taken->GetDetectDepth();
    const Vec3 X = MatrixRow(m_transform, 0), Y = MatrixRow(m_transform, 1), Z = MatrixRow(m_transform, 2);
    const Vec3 P = MatrixRow(m_transform, 3);
    // The mount goes from the body frame to the world, using the transform's rows as the axes and
    // the translation.
    const Vec3 mount = X * wheel.mountPoint.x + Y * wheel.mountPoint.y + Z * wheel.mountPoint.z + P;
    if (m_debug)
        if (CPRender* render = CPRender::GetInstance())
            render->AddDebugLine(kDebugLineColour, mount, contact);

    wheel.contact = true;
    wheel.lastContact = contact;
    // When a lower sensor was passed over, the drawn contact jumps to this sensor's x and y.
    if (wheel.sensorSkipped)
        wheel.visibleContact = Vec3(contact.x, contact.y, 0);
    wheel.sensorSkipped = false;

    // Sensor 9 sets the travel whichever sensor carried the wheel.
    const Platform::PhysicsSensor* nineSensor = wheel.sensors[9];
    const float nine = nineSensor ? nineSensor->GetDetectDepth() : 0.0f;
    // With radius 0.5, length 1.5 and a sensor 9 depth of 1.2, the offset is 0.2. A null sensor 9
    // counts as depth 0 and gives -1.0.
    float offset = m_wheelRadius - (m_sensorLength - nine);
    const float bound = index == 0 ? m_frontBound : m_rearBound;
    offset = LiftOffGround(wheel, offset, contact, normal, bound);
    // The carrying line may have met the side of something lying about
    // while sensor 9 reads the ground below: the wheel clears that too.
    if (nine > 0 && nineSensor != taken)
        offset =
            LiftOffGround(wheel, offset, nineSensor->GetDetectContactPoint(), nineSensor->GetDetectNormal(), bound);

    // s grows as the offset falls. With the offset of 0.2 above it is 1.8, and it sets the fork's
    // shift and the swing arm's angle.
    const float s = m_wheelRadius - offset + m_sensorLength;
    if (index == 0) {
        if (m_front) {
            m_front->SetPosition(m_frontRest + Vec3(0, 3 * 0.1335f - 3 * 0.089f * s, 3 * 0.279f - 3 * 0.186f * s));
            m_front->UpdateTransforms();
        }
    } else if (m_back) {
        m_back->SetRotation(QuaternionRotationAxis(Vec3(1, 0, 0), kSwingArmRest - 1.5f * s));
        m_back->UpdateTransforms();
    }

    // These clamps change only the travel stored for drawing; the forces below use the sensor's
    // own depth.
    if (m_fixedAtNeutral)
        offset = m_wheelRadius - m_sensorLength;
    else if (m_fixedAtBound || offset > bound)
        offset = bound;
    wheel.compressionOffset = offset;

    // The lever arm runs from the body origin to the world mount and serves for the torques and
    // the mount's velocity.
    const Vec3 r = mount - P;
    const Vec3 springForce = normal * (spring * depth);
    force += springForce;
    torque += Vec3Cross(r, springForce);

    const Vec3 v = body->GetVelocityAtPoint(r);
    // The damper resists only the part of the mount's velocity along the contact normal.
    const Vec3 damperForce = normal * (-m_damping * Vec3Dot(v, normal));
    force += damperForce;
    torque += Vec3Cross(r, damperForce);

    const Vec3 rc = contact - P;
    const Vec3 vc = body->GetVelocityAtPoint(rc);
    // The rolling speed is positive when the contact point moves along the frame's -y, which is
    // the direction the bike drives.
    wheel.rollingSpeed = -Vec3Dot(vc, Y);

    const Vec3 contactTorque = Vec3Cross(rc, damperForce);
    // The yaw factor from the description scales the damper's torque about the first two world
    // axes, and the third passes through unscaled.
    torque += Vec3(m_contactTorqueFactor * contactTorque.x, m_contactTorqueFactor * contactTorque.y, contactTorque.z);

    // The drive's and the brake's reaction turns the bike about its axle
    // only. The contact lies ahead of the mount, so about the upright the
    // reaction of a push along the road would swing a bike that faces a
    // little off the road further off it, ever faster.
    if (!m_locked) {
        const Vec3 forward = NormalisedOrZero(Vec3(-Y.x, 0, -Y.z));
        const Vec3 level2d = NormalisedOrZero(Vec3(forward.x, forward.y, 0));
        // On a climb, forward tilts above its horizontal x part, and the drive gains twice that
        // angle in radians. A flat road with drive 100 pushes 50, and a climb of 0.3 rad pushes
        // 80.
        const float climb = forward.z > 0 ? 2 * std::fabs(ClampedAcos(Vec3Dot(forward, level2d))) : 0.0f;
        const float drive = (1 + climb) * m_drive * 0.5f;
        force += forward * drive;
        torque += X * Vec3Dot(Vec3Cross(rc, forward * (-m_driveTorqueFactor * drive)), X);
    } else {
        // A locked bike gets a brake that opposes the contact's speed along the frame's y, scaled
        // by the brake factor.
        const Vec3 brake = Y * (-Vec3Dot(vc, Y) * m_brakeFactor);
        force += brake;
        torque += X * Vec3Dot(Vec3Cross(rc, brake * m_driveTorqueFactor), X);
    }
}

float CPCar::LiftOffGround(const CarWheel& wheel, float offset, const Vec3& contact, const Vec3& normal,
                           float bound) const
{
    // Sensor 9 measures the travel under a level frame, where the wheel's
    // centre comes to rest the radius less the mount's height above the
    // ground. Pitched far up or down, another sensor carries the wheel and
    // that travel would draw the wheel deep in the road: lift it along the
    // frame's up until it clears the ground again, no further than the bound.
    if (offset >= bound)
        return offset;
    const Vec3 X = MatrixRow(m_transform, 0), Y = MatrixRow(m_transform, 1), Z = MatrixRow(m_transform, 2);
    const Vec3 centre = X * wheel.mountPoint.x + Y * wheel.mountPoint.y + Z * offset + MatrixRow(m_transform, 3);
    const float clearance = m_wheelRadius - wheel.mountPoint.z;
    const float height = Vec3Dot(centre - contact, normal);
    const float rise = Vec3Dot(Z, normal);
    // The offset stays as it is when the centre already clears the ground, or when the frame's up
    // does not point along the normal, since lifting along Z would then gain no height.
    if (height >= clearance || rise <= 0)
        return offset;
    // A clearance of 0.3, a height of 0.1 and a rise of 0.5 lift the offset by 0.4, up to the
    // bound.
    return std::min(offset + (clearance - height) / rise, bound);
}

void CPCar::UpdateWheelVisuals(std::int32_t index, float timeStep)
{
    CarWheel& wheel = m_wheels[index];
    // The drawn contact follows the last real contact on each step.
    wheel.visibleContact = wheel.lastContact;
    if (!m_locked) {
        // An airborne wheel spins with the drive and a wheel on the ground spins with its rolling
        // speed, while a locked wheel keeps its angle.
        if (!wheel.contact)
            wheel.spinAngle += timeStep * m_drive;
        else
            wheel.spinAngle += timeStep * wheel.rollingSpeed * kRollToSpin;
    }
    // A locked wheel throws dust once its rolling speed passes 0.5, a free one only above 1.5.
    const bool fast =
        m_locked ? std::fabs(wheel.rollingSpeed) > kLockedDustSpeed : std::fabs(wheel.rollingSpeed) > kDustSpeed;
    // An unlocked vehicle that carries the traffic side flag throws no dust.
    const bool traffic = !m_locked && m_owner && (m_owner->m_sideFlags & kSideTraffic);
    if (wheel.contact && fast && !traffic && g_dust != 0 && !InDustFreeZone(wheel.lastContact) &&
        wheel.dustTimer > kDustInterval) {
        wheel.dustTimer = 0;
        EmitDust(wheel.lastContact);
    }
    if (wheel.object) {
        wheel.object->SetRotation(MakeWheelRotation(wheel.spinAngle, 0));
        // The wheel is drawn at its mount, moved along the frame's z by the stored travel.
        wheel.object->SetPosition(Vec3(wheel.mountPoint.x, wheel.mountPoint.y, wheel.compressionOffset));
    }
}

bool CPCar::InDustFreeZone(const Vec3& point) const
{
    // Dust rises where no effect zone of the level holds the point.
    const CPLevel* level = CPLevel::GetInstance();
    if (!level)
        return false;
    // A zone holds the point when x lies within its span and the point is no higher than the
    // zone's height. The first such zone ends the search.
    for (const EffectZone& zone : level->m_effectZones)
        if (zone.xMin <= point.x && point.x <= zone.xMax && point.z <= zone.height)
            return true;
    return false;
}

void CPCar::EmitDust(const Vec3& point) const
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles)
        return;
    // A locked car always throws the plain dust.
    const bool plain = m_locked || m_dustName == kPlainDust;
    CPParticleDesc dust;
    dust.templateName = plain ? std::string(kPlainDust) : m_dustName;
    dust.position = point;
    dust.velocity = Vec3(0, 0, kDustRise);
    dust.acceleration = plain ? Vec3() : Vec3(0, 0, kOtherDustFall);
    dust.baseSize = kDustSize;
    dust.sizeRate = plain ? kPlainDustGrowth : 0.0f;
    dust.lifetime = kDustLifetime;
    dust.fade = true;
    particles->Emit(std::move(dust));
}

void CPCar::OnControllerStep(Platform::PhysicsController* controller, float timeStep)
{
    Platform::PhysicsBody* body = GetBody();
    if (!body)
        return;
    m_transform = body->GetTransform();
    MatrixInverse(m_inverseTransform, m_transform);
    const Vec3 Y = MatrixRow(m_transform, 1), Z = MatrixRow(m_transform, 2);

    Vec3 force, torque;
    // At most two wheels take part, however many the description counts.
    const std::int32_t wheels = LoopWheels();
    // Contact flags are cleared first, so each one reflects only this step's sensors.
    for (std::int32_t i = 0; i < wheels; ++i)
        m_wheels[i].contact = false;
    bool carried = false;
    for (std::int32_t i = 0; i < wheels; ++i) {
        UpdateSuspension(i, force, torque, 0);
        carried = carried || m_wheels[i].contact;
    }
    // On every step the angular damping is chosen by whether any wheel was carried.
    body->SetAngularDamping(carried ? kCarriedAngularDamping : kBodyAngularDamping);

    // A step is new for the frame when the stamp differs from the global frame counter. The stamp
    // is updated only inside the level-started block, so before the level starts every step counts
    // as new.
    const bool newFrame = m_frameStamp != g_frameCounter;
    if (newFrame)
        for (std::int32_t i = 0; i < wheels; ++i)
            m_wheels[i].dustTimer += timeStep * (1 + static_cast<float>(Platform::Rand()) / kRandMax);

    const Vec3 velocity = body->GetVelocity();
    m_velocity = Vec4(velocity.x, velocity.y, velocity.z, 0);
    const float square = Vec3LengthSq(velocity);
    // A speed whose square is below 1e-6 counts as 0 instead of taking the square root of noise.
    m_speed = std::fabs(square) < kDegenerateSquare ? 0.0f : std::sqrt(square);

    for (std::int32_t i = 0; i < wheels; ++i)
        UpdateWheelVisuals(i, timeStep);

    const CPPhysicData* data = PhysicDataOf(m_owner);
    const float mass = data ? data->m_mass : 0.0f;
    // Y cross Z is the frame's x, so steering turns the bike about its axle with a torque of -11.2
    // times mass times steering.
    torque += Vec3Cross(Y * (kPitchControl * mass * m_steering), Z);

    const Vec3 ahead = NormalisedOrZero(Vec3(-Y.x, 0, -Y.z));
    // The boost force is scaled by the step: with a step of 0.01, a full boost pushes 50 along the
    // heading.
    const Vec3 boost = ahead * (kBoostForce * m_boostLevel * timeStep);
    if (m_boostLevel > 0) {
        if (m_boostSound && !m_boostSound->IsPlaying()) {
            m_boostSound->Rewind();
            m_boostSound->Play(0, 0);
        }
        if (m_flare)
            m_flare->SetVisible(true);
    } else if (m_flare) {
        m_flare->SetVisible(false);
    }

    // Without a controller, the forces are computed and then dropped.
    if (controller) {
        controller->SetControllerForce(force + boost);
        controller->SetControllerTorque(torque);
    }

    TrackFlips();

    // The airborne time grows only while both wheels are off the ground and the previous step set
    // the arm. Otherwise it falls back towards 0.
    if (!m_wheels[0].contact && !m_wheels[1].contact && m_terrainContactArmed)
        m_airborneTime += timeStep;
    else
        m_airborneTime = std::max(m_airborneTime - timeStep, 0.0f);

    const CPGameData* store = CPGameData::GetInstance();
    if (newFrame && store && store->m_levelStarted) {
        if (m_boostLevel > 0) {
            // The drain scales with the frame's length, so a frame of 1/60 takes 5, and an empty
            // reserve ends the boost.
            m_boostMeter = std::max(m_boostMeter - g_frameDelta * kBoostDrain, 0.0f);
            if (m_boostMeter == 0)
                m_boostLevel = 0;
        }
        if (m_engineSound && !m_engineSound->IsPlaying())
            m_engineSound->Play(0, Platform::SOUND_PLAY_LOOPING);
        // The target pitch is 1 in the air. On the ground it is half plus the speed over 30, at
        // most 2, so a speed of 15 gives 1.0.
        const float target = (!m_wheels[0].contact && !m_wheels[1].contact)
                                 ? kIdlePitch
                                 : std::min(m_speed * kPitchPerSpeed + kGroundPitch, kMaxPitch);
        // A long frame (a slow machine, a level's loading) reaches the target
        // without passing it: past it the pitch would swing ever wider and
        // leave the range a sound can play at.
        m_enginePitch += (target - m_enginePitch) * std::min(g_frameDelta * kPitchRate, 1.0f);
        if (m_engineSound)
            m_engineSound->SetFrequency(m_enginePitch);
        m_frameStamp = g_frameCounter;
    }

    // Arming at the end makes the next step's airborne count depend on a terrain contact clearing
    // the flag in between.
    m_terrainContactArmed = true;
}

void CPCar::TrackFlips()
{
    if (!m_owner)
        return;
    // The body's up vector is flattened onto the x–z plane, so only turning about y counts.
    Vec3 up = Vec3Rotate(Vec3(0, 0, 1), m_owner->GetRotation());
    up.y = 0;
    // Lying on its side the flattened up vector has no direction.
    const float length = Vec3Length(up);
    if (!(length > 1e-6f))
        return;
    up = up / length;
    // The step is the angle between the previous up and the current one, with a sign given by
    // which way it turned.
    float step = std::fabs(ClampedAcos(Vec3Dot(up, m_previousUp)));
    if (up.x * m_previousUp.z - up.z * m_previousUp.x < 0)
        step = -step;
    // Turns add up across steps, so a flip spread over many steps still counts. The previous up
    // advances only when no reward is given, because Reward resets it.
    m_flipAngle += step;
    if (m_flipAngle > kFlipAngle)
        Reward("flip!", true);
    else if (m_flipAngle < -kFlipAngle)
        Reward("backflip!", false);
    else
        m_previousUp = up;
}

void CPCar::Reward(const char* message, bool cheer)
{
    // Resetting the angle and the up vector starts the count for the next flip from upright.
    m_flipAngle = 0;
    m_previousUp = Vec3(0, 0, 1);
    // Only a forward flip cheers. Both kinds show their message, raise the reserve by 100 capped
    // at full, and play "bonus_fast" from its start.
    if (cheer && m_cheerSound)
        m_cheerSound->Play(0, 0);
    SendGameCommand("game_interface", "show_message", message);
    m_boostMeter = std::min(m_boostMeter + kFullBoost, kFullBoost);
    if (CNAudio* audio = CNAudio::GetInstance())
        if (CPRefPtr<CNSound> bonus = audio->GetSound("bonus_fast"))
            PlayFromStart(bonus.Get(), 0);
}
