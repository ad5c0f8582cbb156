/*
 * Runs a vehicle game object each frame. The input setters store throttle and steering, which
 * Update passes to the car model unless the vehicle is locked. Update also handles wreck smoke,
 * the defeat messages, respawn timers, the gloom effect and its screen, slowing, engine
 * temperature, a timed lock, push impulses and righting an overturned car. Draw culls against the
 * camera, blinks after a respawn and renders the shadow decal that SetupShadow prepares. Game
 * commands reach scripts through a replaceable sink, and Respawn puts a fallen or overturned car
 * back at the level's start.
 */
#include "Game/PVehicleObject.h"

#include "Core/BuildProfile.h"
#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Platform/Numbers.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr std::int32_t kShadowLayer = 120;
constexpr float kWreckDamage = 100.0f;
constexpr float kSmokeInterval = 0.5f;
constexpr float kDefeatDelay = 3.0f;
// Past the window, so "defeat" goes out once.
constexpr float kDefeatSent = 666.0f;
constexpr float kGloomDuration = 15.0f;
constexpr float kSlowedDuration = 4.0f;
constexpr float kSlowedMinimumSpeed = 10.0f;
constexpr float kEngineHot = 0.8f;
constexpr float kTemporaryLockDuration = 4.0f;
constexpr float kUpsideDownTilt = 2.35619f; // 135 degrees
constexpr float kUpsideDownDelay = 3.0f;
constexpr float kRollMomentum = -8.0f;
constexpr float kUprightTilt = 0.261799f; // 15 degrees
constexpr float kRespawnBlink = 1.0f;
constexpr float kRespawnDrop = 5.0f;
constexpr float kRespawnHeading = 1.5708f;
constexpr float kRandMax = 32767.0f;
// The wreck's smoke.
constexpr float kSmokeRise = 3.0f;
constexpr float kSmokeRiseSpread = 0.4f;
constexpr float kSmokeDrift = 1.7f;
constexpr float kSmokeSink = -1.0f;
constexpr float kSmokeSize = 1000.0f;
constexpr float kSmokeGrowth = 1.0f;
constexpr float kSmokeLifetime = 2.5f;
// The gloom's sparks: 60 a frame at the default particle setting of 25.
constexpr float kSparksPerFrame = 60.0f;
constexpr float kDefaultParticleSetting = 25.0f;
// A hundred times the default setting's: a setting near 2^31 must not spend
// the frame, or the memory, on sparks.
constexpr int kMostSparksPerFrame = 6000;
constexpr float kSparkSize = 0.2f;
constexpr float kSparkGrowth = 0.5f;
constexpr float kSparkLifetime = 0.1f;
constexpr float kSparkLifetimeSpread = 0.5f;
constexpr int kGloomScreenAlpha = 255;

// A function-local static, so the sink exists on first use whatever the order of static set-up.
GameCommandSink& CommandSink()
{
    static GameCommandSink sink;
    return sink;
}

// A fresh random fraction in [0, 1].
float Random()
{
    return static_cast<float>(Platform::Rand()) / kRandMax;
}

} // namespace

void SendGameCommand(const std::string& script, const std::string& command, const std::string& parameters)
{
    // An installed sink takes every command in place of the script manager; with neither one, the
    // command is dropped.
    if (CommandSink()) {
        CommandSink()(script, command, parameters);
        return;
    }
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName(script, command, parameters);
}

void SetGameCommandSink(GameCommandSink sink)
{
    // Installing an empty sink sends commands back to the script manager.
    CommandSink() = std::move(sink);
}

void CPVehicleObject::SetDriveInput(float throttle, float steering)
{
    if (m_locked)
        return;
    // No-throttle zeroes the throttle but keeps the steering.
    m_throttle = m_noThrottle ? 0.0f : throttle;
    m_steering = steering;
}

void CPVehicleObject::SetBrake(bool on)
{
    if (m_locked)
        return;
    if (VehicleModel* car = GetCar())
        car->SetBrake(on);
}

void CPVehicleObject::SetLocked(bool locked)
{
    m_locked = locked;
    VehicleModel* car = GetCar();
    if (!car)
        return;
    // The launcher's build keeps the steering while the throttle goes.
    if (locked)
        car->SetControls(0, IsLauncherBuild() ? m_steering : 0.0f);
    car->SetLocked(locked);
}

void CPVehicleObject::SetNoThrottle(bool on)
{
    m_noThrottle = on;
    // While locked, the stored throttle is kept for after the lock; turning the flag off restores
    // nothing, and the next SetDriveInput sets the throttle again.
    if (on && !m_locked)
        m_throttle = 0;
}

Vec4 CPVehicleObject::GetVelocity() const
{
    const VehicleModel* car = GetCar();
    return car ? car->GetVelocity() : Vec4();
}

bool CPVehicleObject::SetupShadow()
{
    // Both death flags are cleared here, so this call belongs to each vehicle's set-up.
    m_dead = false;
    m_deadReported = false;
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    m_shadowObject = loader ? loader->LoadObject("shadow.rdf", kShadowLayer) : CPRefPtr<CPGameObject>();
    // A missing loader or shadow model still counts as success; Draw then skips the shadow.
    if (!m_shadowObject)
        return true;
    auto* mesh = dynamic_cast<CPRenderObject*>(m_shadowObject->GetRenderObjectReference().Get());
    if (mesh) {
        if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance()) {
            std::vector<std::string> textures;
            const VehicleModel* car = GetCar();
            // The texture list stays empty when the car names no shadow texture.
            if (car && !car->GetShadowTextureName().empty())
                textures.push_back(car->GetShadowTextureName());
            mesh->SetMaterial(library->GetMaterial(kShadowLayer, "shadow.fx", textures));
        }
    }
    m_shadowObject->SetVisible(true);
    m_shadowObject->SetStatic(true);
    // The decal's footprint is the overall box, which only this computes.
    m_shadowObject->UpdateTransforms();
    // The decal is rebuilt every frame.
    if (mesh)
        mesh->SetStatic(false);
    return true;
}

void CPVehicleObject::Update()
{
    const float dt = g_frameDelta;
    VehicleModel* car = GetCar();
    CPLevel* level = CPLevel::GetInstance();

    // A wreck is a locked car with damage of 100 or more.
    if (m_damage >= kWreckDamage && m_locked) {
        if (CPRefPtr<CPGameObject> flare = FindChild("lflarerear"))
            flare->SetVisible(false);
        if (CPRefPtr<CPGameObject> flare = FindChild("rflarerear"))
            flare->SetVisible(false);
        SetVisible(true);
        if (!(m_sideFlags & kSideTraffic)) {
            m_smokeTime += dt;
            // Smoke goes out every 0.5 s and the timer drops any overshoot: with 0.3 s frames it
            // reaches 0.6, emits, and starts again from 0.
            if (m_smokeTime >= kSmokeInterval) {
                EmitWreckSmoke();
                m_smokeTime = 0;
            }
        }
        m_dead = true;
    }

    if (m_damage >= kWreckDamage && (m_sideFlags & kSidePlayer)) {
        // The loss messages go out only once, since m_defeated is never cleared here.
        if (!m_defeated) {
            SendGameCommand("game_interface", "show_message", "proigrish!");
            SendGameCommand("jeep", "game_over", "");
            m_defeated = true;
        }
        m_defeatTime += dt;
        // Once, in the first frame at 3 s, even when a long frame passed 3 s
        // and the window's end together.
        if (m_defeatTime >= kDefeatDelay && m_defeatTime < kDefeatSent) {
            SendGameCommand("main", "defeat", "");
            m_defeatTime = kDefeatSent;
        }
    }

    // These timers count down past zero; Respawn and Draw only test for a positive or non-positive
    // value.
    if (m_respawnHold > 0)
        m_respawnHold -= dt;
    if (m_respawnBlink > 0)
        m_respawnBlink -= dt;

    if (m_gloomScreenActive) {
        m_gloomScreenTime += dt;
        // After 15 s the screen effect is switched off, its alpha is restored to full and the
        // level restores its vehicles.
        if (m_gloomScreenTime >= kGloomDuration) {
            m_gloomScreenActive = false;
            if (CPRender* render = CPRender::GetInstance()) {
                render->SetScreenEffect(0);
                render->SetScreenEffectAlpha(kGloomScreenAlpha);
            }
            if (level)
                level->RestoreVehicles();
        }
    }

    if (m_inGloom) {
        const CPVehicleObject* followed = level ? level->m_followedVehicle : nullptr;
        if (followed && followed->m_inGloom) {
            SetVisible(true);
            // The followed car shows its own sparks only in camera view mode 0; other cars in the
            // gloom always show theirs.
            if (followed != this || level->m_cameraViewMode == 0)
                EmitGloomSparks();
        } else {
            SetVisible(false); // a car in the gloom is invisible to a player outside it
        }
        m_gloomTime += dt;
        if (m_gloomTime >= kGloomDuration) {
            m_inGloom = false;
            // A player's car keeps whatever visibility the gloom branch last gave it.
            if (!(m_sideFlags & kSidePlayer))
                SetVisible(true);
        }
    }

    if (m_slowed) {
        m_slowedTime += dt;
        const float speed = car ? car->GetSpeed() : 0.0f;
        // Without a car the speed reads 0, so slowing ends in the first update.
        if (m_slowedTime >= kSlowedDuration || speed < kSlowedMinimumSpeed)
            m_slowed = false;
    }

    const float oldTemperature = m_engineTemperature;
    // The temperature stays between 0 and 1; with a heat rate of 0.5 and 0.1 s frames it climbs
    // 0.05 a frame.
    if (std::fabs(m_throttle) > 0)
        m_engineTemperature = std::min(m_engineTemperature + dt * m_engineHeatRate, 1.0f);
    else
        m_engineTemperature = std::max(m_engineTemperature - dt * m_engineCoolRate, 0.0f);
    // A message goes out only when the temperature crosses 0.8: a step from 0.75 to 0.8 sends "1",
    // and staying above sends nothing more.
    if (oldTemperature < kEngineHot && kEngineHot <= m_engineTemperature)
        SendGameCommand("gamemenu", "engine_temp", "1");
    else if (oldTemperature >= kEngineHot && kEngineHot > m_engineTemperature)
        SendGameCommand("gamemenu", "engine_temp", "0");

    // A lock keeps the inputs given before it, but they do not reach the car
    // through it: a lean held as the countdown locks the rider would spin the
    // bike on the spot. The light's lock and the launcher's build keep the
    // steering, as the lock itself gave it.
    if (car) {
        if (!m_locked)
            car->SetControls(m_throttle, m_steering);
        else
            car->SetControls(0, m_temporaryLock || IsLauncherBuild() ? m_steering : 0.0f);
    }

    TouchReactions();

    if (m_temporaryLock) {
        m_temporaryLockTime += dt;
        // After more than 4 s both the lock and no-throttle are lifted; SetLocked also unlocks the
        // car model.
        if (m_temporaryLockTime > kTemporaryLockDuration) {
            SetLocked(false);
            SetNoThrottle(false);
            m_temporaryLockTime = 0;
            m_temporaryLock = false;
        }
    }

    Platform::PhysicsBody* body = car ? car->GetBody() : nullptr;
    if (car && car->PushTime() > 0) {
        const Vec3 forward = Vec3Normalize(Vec3Rotate(Vec3(0, -1, 0), GetRotation()));
        car->PushTime() -= dt;
        if (body)
            body->ApplyImpulse(GetPosition(), forward * (car->GetPushStrength() * car->PushTime()));
    } else {
        // Outside a push no-throttle is cleared every frame, so a no-throttle set at any other
        // time lasts only until the next Update.
        SetNoThrottle(false);
    }

    const Vec3 down = Vec3Normalize(Vec3Rotate(Vec3(0, 0, -1), GetRotation()));
    // This is the angle between the car's down and the world's down: 0 when upright and about 3.14
    // when upside down.
    const float tilt = ClampedAcos(-down.z);
    if (std::fabs(tilt) > kUpsideDownTilt) {
        m_upsideDownTime += dt;
        // After 3 s beyond 135 degrees, the body is set rolling about the first axis of its
        // transform, scaled by its mass, and again every frame until it comes back under 135
        // degrees.
        if (m_upsideDownTime >= kUpsideDownDelay && body) {
            const Matrix4 transform = body->GetTransform();
            const Vec3 side(transform.m[0][0], transform.m[0][1], transform.m[0][2]);
            body->SetAngularMomentum(side * (kRollMomentum * body->GetMass()));
        }
    } else {
        m_upsideDownTime = 0;
    }
}

void CPVehicleObject::EmitWreckSmoke()
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles)
        return;
    CPParticleDesc smoke;
    smoke.templateName = "smoke3car";
    smoke.position = GetPosition();
    // The smoke rises at 3 to 3.4 units a second and drifts 0 to 1.7 in x and y, never negative.
    smoke.velocity.z = kSmokeRise + kSmokeRiseSpread * Random();
    smoke.velocity.y = kSmokeDrift * Random();
    smoke.velocity.x = kSmokeDrift * Random();
    smoke.acceleration = Vec3(0, 0, kSmokeSink);
    smoke.baseSize = kSmokeSize;
    smoke.sizeRate = kSmokeGrowth;
    smoke.lifetime = kSmokeLifetime;
    smoke.fade = true;
    particles->Emit(std::move(smoke));
}

void CPVehicleObject::EmitGloomSparks()
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    // The spark count scales with the particle setting: a setting of 50 gives 60 / (25 / 50) = 120
    // sparks a frame, and a setting of zero or less emits none.
    if (!particles || g_psystems <= 0)
        return;
    // In float: the integer quotient 25 / 50 would be 0 and divide by zero.
    const int count = Platform::ClampedInt(kSparksPerFrame / (kDefaultParticleSetting / static_cast<float>(g_psystems)),
                                           0, kMostSparksPerFrame);
    const CPBBox& box = GetMainBox();
    const Vec3 origin = box.corners[0];
    const Vec3 alongX = box.corners[1] - origin, alongY = box.corners[3] - origin, alongZ = box.corners[4] - origin;
    CPParticleDesc spark;
    spark.templateName = "iskra3blue";
    spark.baseSize = kSparkSize;
    spark.sizeRate = kSparkGrowth;
    spark.fade = true;
    for (int i = 0; i < count; ++i) {
        const float x = Random(), y = Random(), z = Random();
        // Each spark lands at a random point throughout the box spanned from corner 0 by the edges
        // to corners 1, 3 and 4.
        spark.position = origin + alongX * x + alongY * y + alongZ * z;
        spark.lifetime = kSparkLifetime + kSparkLifetimeSpread * Random();
        particles->Emit(spark);
    }
}

void CPVehicleObject::Draw(const CPRefPtr<CPCamera>& camera, CPRenderBlock& block)
{
    const CPPerspectiveCamera* view = camera ? camera->GetViewCamera().Get() : nullptr;
    const CPAABB& box = GetRenderBox();
    // With no camera or view camera, nothing is culled.
    if (view && !view->IsBoxVisible(box.minimum, box.maximum))
        return;
    // For the second after a respawn, one frame in four is skipped, so the car blinks.
    if (m_respawnBlink > 0 && g_frameCounter % 4 == 0)
        return;
    block.AddObjectTree(this);
    if (!m_shadowObject)
        return;
    const VehicleModel* car = GetCar();
    auto* mesh = dynamic_cast<CPRenderObject*>(m_shadowObject->GetRenderObjectReference().Get());
    // The decal is rebuilt each frame from the car's world matrix and the terrain the car model
    // reports.
    if (car && mesh)
        CPRender::BuildShadowDecal(mesh, m_shadowObject->GetOverallBox().halfExtents, GetWorldMatrix(),
                                   car->GetShadowTerrain());
    block.AddObjectTree(m_shadowObject.Get());
}

void CPVehicleObject::ReturnFromGloom()
{
    m_collision = true;
    SetVisible(true);
    if (VehicleModel* car = GetCar())
        if (Platform::PhysicsBody* body = car->GetBody()) {
            body->SetVelocity(Vec3());
            body->SetAngularMomentum(Vec3());
        }
    const Vec3 p = GetPosition();
    // The car is stopped and put back at height 3 over where it stood.
    SetPosition(Vec3(p.x, p.y, 3.0f));
    UpdateTransforms();
}

void CPVehicleObject::Respawn(bool force)
{
    const float height = GetPosition().z;
    // A respawn is due when forced, when the car is below the ground, or when it is unlocked,
    // lower than half its box height and past any respawn hold.
    const bool due = force || height < 0 || (!m_locked && height < GetRenderBox().halfExtents.z && m_respawnHold <= 0);
    if (!due)
        return;
    const Vec3 down = Vec3Normalize(Vec3Rotate(Vec3(0, 0, -1), GetRotation()));
    // A down vector lying nearly horizontal counts as a tilt of 0.
    const float tilt = std::fabs(down.z) < 0.0001f ? 0.0f : ClampedAcos(-down.z);
    // An upright car above ground is left where it is unless the respawn is forced.
    if (std::fabs(tilt) <= kUprightTilt && height >= 0 && !force)
        return;

    m_respawnBlink = kRespawnBlink;
    CPLevel* level = CPLevel::GetInstance();
    const bool followed = level && level->m_followedVehicle == this && level->m_camera;
    if (followed)
        level->m_camera->SetYaw(0);

    if (VehicleModel* car = GetCar()) {
        if (Platform::PhysicsBody* body = car->GetBody()) {
            // Force, torque, spin and speed are all cleared so the car does not carry its old
            // motion to the start.
            body->SetForce(Vec3());
            body->SetTorque(Vec3());
            body->SetAngularMomentum(Vec3());
            body->SetVelocity(Vec3());
        }
    }
    // The level's start: (0, 5, -20) lies under the ground and would respawn
    // the car again every frame.
    const Vec3 start = level ? level->m_startPosition : Vec3();
    SetPosition(start + Vec3(0, 0, kRespawnDrop));
    if (followed)
        level->m_camera->SetYaw(0);
    // The car is turned 90 degrees about z, whatever heading it had before.
    SetRotation(QuaternionRotationMatrix(MatrixRotationZ(kRespawnHeading)));
    UpdateTransforms();
}
