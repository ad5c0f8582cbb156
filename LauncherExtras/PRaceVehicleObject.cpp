/*
 * Runs a race vehicle's game logic on top of its race car: pickups and hazards, timed effects,
 * wrecking and defeat, gloom, hints and drift scoring, return to the track, and the player's
 * respawn fade. Update drives the frame. It handles damage, hints and respawn, counts down the
 * clocks, ticks gloom, slowdown and engine heat, hands the controls to the physics owner, then
 * runs TouchReactions. TouchReactions tests the car's box against each level bonus and passes the
 * touched ones to React. React's handlers share state with Update through flags and clocks such as
 * m_boosted, m_slowed, m_inGloom and m_timedEffect. CollectForDrawing draws the car and runs the
 * fade that Respawn starts.
 */
#include "LauncherExtras/PRaceVehicleObject.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Game/PWeaponsSystem.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/NRaceSound.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PSpline.h"
#include "Physics/PPhysicData.h"
#include "Physics/PPhysics.h"
#include "Platform/Numbers.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
// Dividing Rand by this gives 0..1, as long as Rand returns 0..32767.
constexpr float kRandMax = 32767.0f;

// Touch test.
constexpr float kTouchDivisor = 3.3f;
constexpr float kSpinnerTouchDivisor = 0.8f;
constexpr float kFakeTouchDivisor = 1.0f;
constexpr float kLightTouchDivisor = 2.0f;
constexpr float kWallTouchDivisor = 1.0f;
constexpr float kBumperHalfExtent = 3.5f;
// The halo's box is shrunk to a third of its width and depth before the touch test.
constexpr float kWallNarrowing = 0.33333334f;

// Reactions.
constexpr float kRepair = 20.0f;
constexpr float kBoostEffectStart = 2.0f;
// As long as the speed-up pickup's boost.
constexpr float kNitroUpDuration = 2.0f;
constexpr float kSoundMaximumDistance = 200.0f;
constexpr float kBounceWindow = 1.0f;
constexpr std::int32_t kMaximumBounces = 10;
constexpr float kBounceSpeedFactor = 2.4f;
constexpr float kBounceMassFactor = 0.1f;
// Cap on the horizontal bounce impulse scale.
constexpr float kMaximumBounce = 300.0f;
constexpr float kBounceLift = 2.0f;
constexpr float kStun = 4.0f;
constexpr float kSpinInterval = 3.0f;
constexpr float kSpinnerLift = 1.5f;
constexpr float kSpinnerSpin = 30.0f;
constexpr float kWallInterval = 0.2f;
constexpr float kWallPush = 100.0f;
constexpr float kMaximumWallPush = 400.0f;
constexpr float kGloomScreenAmount = 0.3f;
constexpr int kGloomScreenAlpha = 150;
constexpr int kScreenAlphaOff = 255;

// Per frame.
constexpr float kWreckDamage = 100.0f;
constexpr float kSmokeInterval = 0.5f;
constexpr float kDefeatDelay = 3.0f;
constexpr float kDefeatWindowEnd = 20.0f;
// Past the window, so "defeat" goes out once.
constexpr float kDefeatSent = 666.0f;
constexpr float kHintAngle = 0.5235988f;
constexpr std::int32_t kHintLookAhead = 4;
constexpr float kDriftMinimum = 0.5f;
constexpr float kGloomDuration = 15.0f;
constexpr float kAuraPerFrame = 60.0f;
constexpr float kDefaultParticleSetting = 25.0f;
// A hundred times the default setting's: a setting near 2^31 must not spend
// the frame, or the memory, on sparks.
constexpr int kMostAuraPerFrame = 6000;
constexpr float kSlowDuration = 4.0f;
constexpr float kSlowMinimumSpeed = 10.0f;
constexpr float kEngineHot = 0.8f;
constexpr float kEffectDuration = 4.0f;
constexpr float kSlamInterval = 0.5f;

// Return to the track.
constexpr float kFallRatio = 1.5f;
// A car falls when its vertical speed is below -5 and its squared vertical speed exceeds 1.5 times
// its squared horizontal speed.
constexpr float kFallSpeed = -5.0f;
constexpr float kUprightEpsilon = 0.0001f;
// About 1.22 radians (70 degrees): a car tilted further from upright is returned to the track.
constexpr float kMaximumTilt = 1.2217305f;
constexpr float kRespawnCooldown = 1.0f;
constexpr float kSearchRadius = 20.0f;
constexpr float kLandingClearance = 5.0f;
constexpr float kLandingDrop = 2.0f;

// Drawing.
constexpr float kShadowDistanceSquare = 10000.0f;
// Fade-in climbs from 0 at 2.5 per second and ends at 0.4 seconds; fade-out falls from 1 at 10 per
// second and ends at 0.1 seconds.
constexpr float kFadeInRate = 2.5f;
constexpr float kFadeInEnd = 0.4f;
constexpr float kFadeOutEnd = 0.1f;
constexpr float kFadeOutRate = 10.0f;

float Random()
{
    return static_cast<float>(Platform::Rand()) / kRandMax;
}

// A missing child counts as hidden.
bool IsHidden(const CPRefPtr<CPGameObject>& object)
{
    return !object || !object->IsVisible();
}

void Show(const CPRefPtr<CPGameObject>& object, bool visible)
{
    if (object)
        object->SetVisible(visible);
}

// Spawns the named weapons-system shot at the position, pointing up; does nothing without a
// weapons system.
void Sparks(const char* shot, const Vec3& position)
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(shot, position, Vec3(0, 0, 1), -1.0f, CPRefPtr<CPGameObject>(), 0);
}

void UpdateBonusList(const char* kind)
{
    SendGameCommand("main", "update_bonus_list", kind);
}

Quaternion RotationAboutZ(float angle)
{
    return QuaternionRotationAxis(Vec3(0, 0, 1), angle);
}

// Unit vector in the xy plane at the given heading, used to compare path headings.
Vec3 TurnedX(float angle)
{
    return Vec3(std::cos(angle), std::sin(angle), 0);
}

} // namespace

// Zero when the vehicle has no car model; the fourth component is dropped.
Vec3 CPRaceVehicleObject::GetCarVelocity() const
{
    const VehicleModel* car = CPVehicleObject::GetCar();
    if (!car)
        return Vec3();
    const Vec4 velocity = car->GetVelocity();
    return Vec3(velocity.x, velocity.y, velocity.z);
}

// Null when m_car is empty or is not a race car.
CPRaceCar* CPRaceVehicleObject::GetRaceCar() const
{
    return dynamic_cast<CPRaceCar*>(m_car.Get());
}

float CPRaceVehicleObject::BodyMass() const
{
    const CPPhysicData* data = PhysicDataOf(this);
    return data ? data->m_mass : 0.0f;
}

// Only sounds that are race sounds take the volume; other sounds and empty slots are skipped.
void CPRaceVehicleObject::SetSoundVolume(float v)
{
    CPRaceCar* car = GetRaceCar();
    if (!car)
        return;
    for (CNSound* sound : {car->m_engineSound.Get(), car->m_skidSound.Get(), car->m_nitroSound.Get()})
        if (auto* race = dynamic_cast<CNRaceSound*>(sound))
            race->SetVolume(v);
}

// A locked car ignores braking. While slowed, the brake only shows or hides the rear flares,
// because Update keeps the car's brake on itself for the whole slowdown.
void CPRaceVehicleObject::SetBrake(bool on)
{
    if (m_locked)
        return;
    if (m_slowed) {
        Show(FindChild("lflarerear"), on);
        Show(FindChild("rflarerear"), on);
        return;
    }
    if (CPRaceCar* car = GetRaceCar())
        car->SetBrake(on);
}

// Locking sets the car's throttle to 0 but keeps the last steering; unlocking passes through to
// the car without touching the controls.
void CPRaceVehicleObject::SetLocked(bool on)
{
    m_locked = on;
    CPRaceCar* car = GetRaceCar();
    if (!car)
        return;
    if (on)
        car->SetControls(0, m_steering);
    car->SetLocked(on);
}

// Ignored while locked. While boosted the stored throttle is held at 0 until the boost ends.
void CPRaceVehicleObject::SetDriveInput(float throttle, float steering)
{
    if (m_locked)
        return;
    m_steering = steering;
    m_throttle = m_boosted ? 0.0f : throttle;
}

// The drive is 0 when the car is locked or has no nitro reserve left; a zero drive also stops the
// nitro sound.
void CPRaceVehicleObject::Nitro(float value)
{
    CPRaceCar* car = GetRaceCar();
    if (!car)
        return;
    car->m_nitroDrive = m_locked ? 0.0f : value;
    if (car->m_nitroReserve == 0)
        car->m_nitroDrive = 0;
    if (car->m_nitroDrive == 0 && car->m_nitroSound)
        car->m_nitroSound->Stop();
}

// Both arguments are ignored: the boost always lasts kNitroUpDuration seconds.
void CPRaceVehicleObject::NitroUp(float, float)
{
    m_boosted = true;
    m_boostLeft = kNitroUpDuration;
    if (!m_locked)
        m_throttle = 0;
}

// Runs only while a race is running. The car's own box is the overall box for "uaz" and the render
// box for every other model. Each bonus's box and divisor are adjusted by kind before the touch
// test: an "empty" object with a "v_bii" child uses that child's box with divisor 0.8, a "sphera"
// child widens the box to 3.5 on x and y, and "halo" narrows it.
void CPRaceVehicleObject::TouchReactions()
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    CPGameData* data = CPGameData::GetInstance();
    if (!level || !level->IsRaceRunning() || !data)
        return;
    std::list<LevelBonus>& bonuses = data->m_levelBonuses;
    const CPAABB& own = m_modelName == "uaz" ? GetOverallBox() : GetRenderBox();
    for (auto entry = bonuses.begin(); entry != bonuses.end();) {
        // Held: a reaction may take the entry out of the list.
        const CPRefPtr<CPGameObject> object = entry->object;
        if (!object) {
            ++entry;
            continue;
        }
        CPAABB box = object->GetRenderBox();
        float divisor = kTouchDivisor;
        const std::string_view name = object->GetName();
        if (name == "empty") {
            if (const CPRefPtr<CPGameObject> blades = object->FindChild("v_bii")) {
                box = blades->GetRenderBox();
                divisor = kSpinnerTouchDivisor;
            }
        }
        if (object->FindChild("sphera")) {
            box.halfExtents.x = kBumperHalfExtent;
            box.halfExtents.y = kBumperHalfExtent;
            box.UpdateCorners();
        }
        if (name == "fake") {
            divisor = kFakeTouchDivisor;
        } else if (name == "light") {
            divisor = kLightTouchDivisor;
        } else if (name == "halo") {
            divisor = kWallTouchDivisor;
            box.halfExtents.x *= kWallNarrowing;
            box.halfExtents.y *= kWallNarrowing;
            box.UpdateCorners();
        }
        // The iterator moves here only when nothing touched or React left the entry in place;
        // React returns true only after erasing the entry and moving `entry` to the next element.
        if (!own.Touches(box, divisor) || !React(*object, box, bonuses, entry))
            ++entry;
    }
}

// Order matters: pickups, which only non-traffic cars take, are tested first, then hazards. A
// hazard returns false, so its entry stays and reacts again on every touching frame, within the
// handlers' own time gates.
bool CPRaceVehicleObject::React(CPGameObject& object, const CPAABB& box, std::list<LevelBonus>& list,
                                std::list<LevelBonus>::iterator& entry)
{
    const std::string_view name = object.GetName();
    const bool takesBonuses = (m_sideFlags & kSideTraffic) == 0;
    const bool player = (m_sideFlags & kSidePlayer) != 0;
    const Vec3 at = object.GetPosition();
    const auto message = [player](const char* text) {
        if (player)
            SendGameCommand("game_interface", "show_message", text);
    };
    // Every consumed pickup updates the bonus list and is erased, whether or not its sound played.
    const auto consume = [&](const char* kind) {
        UpdateBonusList(kind);
        entry = list.erase(entry);
        return true;
    };

    if (takesBonuses && name == "bonus_remont") {
        Sparks("sparks4_remont", at);
        // The effect applies only when the sound call succeeds, but the pickup is consumed either
        // way. Repair takes off 20 damage with a floor of 0, so damage 15 becomes 0.
        if (PlaySoundAt("chik", at, kSoundMaximumDistance))
            m_damage = std::max(m_damage - kRepair, 0.0f);
        message("remont!");
        return consume("repair");
    }
    if (takesBonuses && object.FindChild("glow3")) {
        Sparks("sparks4", at);
        // m_boosted is set first so that SetDriveInput stores throttle 0. The timed effect starts
        // at 2 and Update ends it past 4, so it lasts about 2 seconds.
        if (PlaySoundAt("bonus_fast", at, kSoundMaximumDistance)) {
            m_boosted = true;
            SetDriveInput(0, m_steering);
            m_timedEffect = true;
            m_effectClock = kBoostEffectStart;
        }
        message("uskorenie!");
        return consume("axel");
    }
    if (takesBonuses && object.FindChild("glow2")) {
        Sparks("sparks4red", at);
        // Brakes the car and hides both rear flares only when the left flare was already hidden.
        // Update keeps braking until 4 seconds pass or the speed drops below 10.
        if (PlaySoundAt("bonus_slow", at, kSoundMaximumDistance)) {
            const CPRefPtr<CPGameObject> left = FindChild("lflarerear");
            const bool hidden = IsHidden(left);
            if (CPRaceCar* car = GetRaceCar())
                car->SetBrake(true);
            if (hidden) {
                Show(left, false);
                Show(FindChild("rflarerear"), false);
            }
            message("zamedlenie!");
            m_slowed = true;
            m_slowedTime = 0;
        }
        return consume("brake");
    }
    if (takesBonuses && object.FindChild("glow6")) {
        Sparks("sparks4red", at);
        PlaySoundAt("bonus_minus", at, kSoundMaximumDistance);
        // The ability count stays at 0 or above here, and below the game data's maximum when it
        // grows; the interface redraws only when the count changes.
        if (m_abilityCount > 0) {
            --m_abilityCount;
            SendGameCommand("game_interface", "redraw_abilities", "");
        }
        message("sposobnost-1!");
        return consume("minus");
    }
    if (takesBonuses && object.FindChild("glow4")) {
        Sparks("sparks4", at);
        PlaySoundAt("bonus_plus", at, kSoundMaximumDistance);
        const CPGameData* data = CPGameData::GetInstance();
        if (data && m_abilityCount < data->m_maxAbilityCount) {
            ++m_abilityCount;
            SendGameCommand("game_interface", "redraw_abilities", "");
        }
        message("sposobnost+1!");
        return consume("plus");
    }
    if (object.FindChild("sphera")) {
        // Bumpers affect only second-team and traffic cars.
        if (m_sideFlags & (kSideSecondTeam | kSideTraffic))
            Bounce(object);
        return false;
    }
    // The gloom portal is consumed without a sound gate, unlike the pickups above.
    if (takesBonuses && object.FindChild("portal_a")) {
        EnterGloom(object);
        entry = list.erase(entry);
        UpdateBonusList("gloom");
        return true;
    }
    if (object.FindChild("v_bii")) {
        if (m_sideFlags & (kSideFirstTeam | kSideTraffic))
            Spin();
        return false;
    }
    // A light locks second-team and traffic cars for a timed effect starting at 0; Update ends it
    // after 4 seconds by unlocking and clearing the boost.
    if (name == "light") {
        if (m_sideFlags & (kSideSecondTeam | kSideTraffic)) {
            SetLocked(true);
            if (CPRaceCar* car = GetRaceCar())
                car->SetControls(0, m_steering);
            m_timedEffect = true;
            m_effectClock = 0;
        }
        return false;
    }
    if (name == "halo" && (m_sideFlags & (kSideFirstTeam | kSideTraffic)))
        PushByWall(object, box);
    return false;
}

// Allows up to 10 bounces in a series; the series restarts once a second has passed since the last
// bounce. The first bounce of a series fixes the direction from the sphere to the car on x and y.
// The direction is not normalised, so the push grows with the distance between the centres. Speed
// 10 and mass 100 give a scale of 10 * 2.4 * 100 * 0.1 = 240, under the cap of 300.
void CPRaceVehicleObject::Bounce(const CPGameObject& object)
{
    const double now = g_runningTime;
    if (now - m_lastBounceTime >= kBounceWindow)
        m_sphereBounceCount = 0;
    if (m_sphereBounceCount >= kMaximumBounces)
        return;
    CPRaceCar* car = GetRaceCar();
    const float mass = BodyMass();
    const float speed = car ? car->GetSpeed() : 0.0f;
    const float s = std::min(speed * kBounceSpeedFactor * mass * kBounceMassFactor, kMaximumBounce);
    const Vec3 position = GetPosition();
    if (m_sphereBounceCount == 0)
        m_bounceDirection = Vec3(position.x - object.GetPosition().x, position.y - object.GetPosition().y, position.z);
    if (car)
        car->ApplyImpulseAt(position, Vec3(s * m_bounceDirection.x, s * m_bounceDirection.y, kBounceLift * mass));
    m_stunClock = kStun;
    ++m_sphereBounceCount;
    m_lastBounceTime = now;
}

// For the level's player car this starts the screen effect and its 15-second timer and clears the
// level's gloom flag. Any other car without the player flag is hidden; Update shows it again while
// the player is also in gloom.
void CPRaceVehicleObject::EnterGloom(const CPGameObject& object)
{
    const Vec3 at = object.GetPosition();
    Sparks("sparks4_gloom", at);
    PlaySoundAt("enter_sumrak", at, kSoundMaximumDistance);
    m_inGloom = true;
    m_gloomTime = 0;
    if (m_sideFlags & kSidePlayer)
        SendGameCommand("game_interface", "show_message", "uron_x2!");
    CurrentRaceLevel* level = GetCurrentRaceLevel();
    if (level && level->GetPlayerCar() == this) {
        if (CPRender* render = CPRender::GetInstance()) {
            render->SetScreenEffect(kGloomScreenAmount);
            render->SetScreenEffectAlpha(kGloomScreenAlpha);
        }
        m_gloomScreenActive = true;
        m_gloomScreenTime = 0;
        level->ClearGloomFlag();
    } else if (!(m_sideFlags & kSidePlayer)) {
        SetVisible(false);
    }
}

void CPRaceVehicleObject::Spin()
{
    // The gate keeps the time only: every touching frame spins the car.
    const double now = g_runningTime;
    if (now - m_lastSpinTime >= kSpinInterval)
        m_lastSpinTime = now;
    const float mass = BodyMass();
    if (CPRaceCar* car = GetRaceCar()) {
        // Angular momentum is set, not added, so every touching frame holds the same spin.
        car->ApplyImpulseAt(GetPosition(), Vec3(0, 0, kSpinnerLift * mass));
        if (Platform::PhysicsBody* body = car->GetBody())
            body->SetAngularMomentum(Vec3(0, 0, kSpinnerSpin * mass));
    }
    m_stunClock = kStun;
}

// Acts at most once every 0.2 seconds. The angle from -y to the wall direction, turned a further
// quarter turn, gives the wall particle's drift. The impulse pushes away from the box centre at
// 100 per unit of distance, capped at 400: 5 units away gives 500, cut to 400.
void CPRaceVehicleObject::PushByWall(const CPGameObject& object, const CPAABB& box)
{
    const double now = g_runningTime;
    if (now - m_lastHaloTime < kWallInterval)
        return;
    const Vec3 position = GetPosition();
    // Coincident positions have no direction: the wall then faces along -y.
    const Vec3 d = NormalisedOrZero(object.GetPosition() - position);
    const float a = ClampedAcos(Vec3Dot(d, Vec3(0, -1, 0)));
    if (CPParticlesManager* particles = CPParticlesManager::GetInstance()) {
        CPParticleDesc wall;
        wall.templateName = "wall";
        wall.position = position + d;
        wall.velocity = Vec3TransformNormal(Vec3(0, -1, 0), MatrixRotationZ(a + kHalfPi));
        wall.velocity.z = 0;
        wall.acceleration = Vec3(0, 0, 0);
        wall.baseSize = 4.0f;
        wall.sizeRate = 0.4f + 1.8f * Random();
        wall.lifetime = 0.5f;
        wall.fade = true;
        particles->Emit(std::move(wall));
    }
    Vec3 push = (position - box.centre) * kWallPush;
    const float square = Vec3LengthSq(push);
    // The squared length is compared so a root is taken only when the cap applies.
    if (square > kMaximumWallPush * kMaximumWallPush)
        push = push * (kMaximumWallPush / std::sqrt(square));
    ApplyImpulse(position, push);
    m_stunClock = kStun;
    m_lastHaloTime = now;
}

// Order matters: wreck and defeat handling run even for a wrecked car. While m_wrecked is set,
// everything after it, including controls and pickups, is skipped.
void CPRaceVehicleObject::Update(float dt)
{
    CPRaceCar* car = GetRaceCar();
    CurrentRaceLevel* level = GetCurrentRaceLevel();

    // A car counts as wrecked at 100 damage only once it is also locked. It then brakes and hides
    // its flares, and a non-traffic car smokes every half second.
    if (m_damage >= kWreckDamage && m_locked) {
        if (car)
            car->SetBrake(true);
        Show(FindChild("lflarerear"), false);
        Show(FindChild("rflarerear"), false);
        SetVisible(true);
        if (!(m_sideFlags & kSideTraffic)) {
            m_smokeTime += dt;
            if (m_smokeTime >= kSmokeInterval) {
                if (CPParticlesManager* particles = CPParticlesManager::GetInstance()) {
                    const float r1 = Random(), r2 = Random(), r3 = Random();
                    CPParticleDesc smoke;
                    smoke.templateName = "smoke3car";
                    smoke.position = GetPosition();
                    smoke.velocity = Vec3(1.7f * r3, 1.7f * r2, 3.0f + 0.4f * r1);
                    smoke.acceleration = Vec3(0, 0, -1.0f);
                    smoke.baseSize = 1000.0f;
                    smoke.sizeRate = 1.0f;
                    smoke.lifetime = 2.5f;
                    smoke.fade = true;
                    particles->Emit(std::move(smoke));
                }
                m_smokeTime = 0;
            }
        }
        m_wrecked = true;
    }

    // A player-flagged car at 100 damage sends the loss messages once. It sends "defeat" once,
    // when its timer is between 3 and 20 seconds.
    if (m_damage >= kWreckDamage && (m_sideFlags & kSidePlayer)) {
        if (!m_defeated) {
            SendGameCommand("game_interface", "show_message", "proigrish!");
            SendGameCommand("jeep", "game_over", "");
            m_defeated = true;
        }
        m_defeatTime += dt;
        if (m_defeatTime >= kDefeatDelay && m_defeatTime <= kDefeatWindowEnd) {
            SendGameCommand("main", "defeat", "");
            m_defeatTime = kDefeatSent;
        }
    }

    if (m_wrecked)
        return;

    if (m_playerFlag)
        UpdateHints();

    // Checks every frame whether the car must go back to the track; Respawn returns early when it
    // need not.
    Respawn(false);

    if (m_stunClock > 0)
        m_stunClock -= dt;
    if (m_respawnCooldown > 0)
        m_respawnCooldown -= dt;

    // After 15 seconds the gloom screen effect is switched off and the level's dynamic objects are
    // restored.
    if (m_gloomScreenActive) {
        m_gloomScreenTime += dt;
        if (m_gloomScreenTime >= kGloomDuration) {
            m_gloomScreenActive = false;
            if (CPRender* render = CPRender::GetInstance()) {
                render->SetScreenEffect(0);
                render->SetScreenEffectAlpha(kScreenAlphaOff);
            }
            if (level)
                level->RestoreDynamicObjects();
        }
    }

    // A car in gloom is visible only while the player's car is also in gloom. It then emits its
    // aura, except for the player's own car in a camera mode other than 0.
    if (m_inGloom) {
        const CPVehicleObject* player = level ? level->GetPlayerCar() : nullptr;
        if (player && player->m_inGloom) {
            SetVisible(true);
            if (!(player == this && level->GetCameraMode() != 0))
                EmitAura();
        } else {
            SetVisible(false);
        }
        m_gloomTime += dt;
        if (m_gloomTime >= kGloomDuration) {
            m_inGloom = false;
            if (!(m_sideFlags & kSidePlayer))
                SetVisible(true);
        }
    }

    // Braking is reapplied on every slowed frame. The slowdown ends after 4 seconds or below speed
    // 10, and the brake is released then only when the left flare is hidden.
    if (m_slowed) {
        const CPRefPtr<CPGameObject> left = FindChild("lflarerear");
        if (car)
            car->SetBrake(true);
        if (IsHidden(left)) {
            Show(left, false);
            Show(FindChild("rflarerear"), false);
        }
        m_slowedTime += dt;
        const float speed = car ? car->GetSpeed() : 0.0f;
        if (!(m_slowedTime < kSlowDuration && speed >= kSlowMinimumSpeed)) {
            m_slowed = false;
            if (IsHidden(left) && car)
                car->SetBrake(false);
        }
    }

    // Engine heat rises while any throttle is set and falls otherwise, kept within 0..1. Crossing
    // 0.8 either way sends one engine_temp message, so the menu hears only changes.
    const float oldTemperature = m_engineTemperature;
    if (m_throttle != 0)
        m_engineTemperature = std::min(m_engineTemperature + dt * m_engineHeatRate, 1.0f);
    else
        m_engineTemperature = std::max(m_engineTemperature - dt * m_engineCoolRate, 0.0f);
    if (oldTemperature < kEngineHot && m_engineTemperature >= kEngineHot)
        SendGameCommand("gamemenu", "engine_temp", "1");
    else if (oldTemperature >= kEngineHot && m_engineTemperature < kEngineHot)
        SendGameCommand("gamemenu", "engine_temp", "0");

    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->SetCarControls(this, m_throttle, m_steering);

    // Reactions run after the controls are handed over, so a pickup's throttle change reaches the
    // physics owner on the next frame.
    TouchReactions();

    // Ends a timed effect once its clock passes 4: the car is unlocked, the boost is cleared, and
    // the brake is set on then off so it ends released.
    if (m_timedEffect) {
        m_effectClock += dt;
        if (m_effectClock > kEffectDuration) {
            SetLocked(false);
            m_boosted = false;
            m_effectClock = 0;
            m_timedEffect = false;
            if (car) {
                car->SetBrake(true);
                car->SetBrake(false);
            }
        }
    }

    if (m_boostLeft > 0) {
        m_boostLeft -= dt;
        // A running timed effect ends the boost itself, with its lock.
        if (m_boostLeft <= 0) {
            m_boostLeft = 0;
            if (!m_timedEffect)
                m_boosted = false;
        }
    }

    // m_collided, which the physics contact callback sets, is cleared here each frame.
    m_slamClock += dt;
    m_collided = false;
    // Every half second the player's slam sound is stopped and rewound, so the contact callback's
    // play-if-idle check can start it again.
    if (m_playerFlag && m_slamClock > kSlamInterval) {
        CNAudio* audio = CNAudio::GetInstance();
        if (CPRefPtr<CNSound> slam = audio ? audio->GetSound("slam") : CPRefPtr<CNSound>()) {
            slam->Stop();
            slam->Rewind();
        }
        m_slamClock = 0;
    }
}

// Compares the player path heading with the node four steps ahead, following m_next on reversed
// tracks and m_previous otherwise. Beyond 30 degrees the hint is 1 when the 2D cross product a x b
// is positive and -1 otherwise; it stays 0 without a level or a node.
void CPRaceVehicleObject::UpdateHints()
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    const CPRaceCar* car = GetRaceCar();
    std::int32_t hint = 0;
    if (level) {
        const Vec3 a = TurnedX(level->GetPlayerPathHeading());
        const CPLine* node = level->GetPlayerPathNode();
        for (std::int32_t i = 0; i < kHintLookAhead && node; ++i)
            node = level->IsReversed() ? node->m_next : node->m_previous;
        if (node) {
            const Vec3 b = TurnedX(node->m_heading);
            if (std::fabs(ClampedAcos(Vec3Dot(a, b))) > kHintAngle)
                hint = a.x * b.y - b.x * a.y > 0 ? 1 : -1;
        }
    }
    // Drift time builds up while the car both slides and steers. When either stops, a drift longer
    // than 0.5 seconds is scored as a whole count of tenths of a second.
    if (car && car->GetSlideFactor() > 0 && car->GetSteering() != 0) {
        m_driftClock += g_frameDelta;
    } else {
        if (m_driftClock > kDriftMinimum) {
            const CPGameData* data = CPGameData::GetInstance();
            const std::string text = data ? data->GetString("drift_time") : std::string();
            // A script's time scale can run the clock past any int.
            const float tenths = static_cast<float>(Platform::ClampedInt(m_driftClock * 10.0f)) * 0.1f;
            char parameters[160];
            std::snprintf(parameters, sizeof(parameters), "time,%s,%f", text.c_str(), static_cast<double>(tenths));
            SendGameCommand("game_interface", "bonus_points2", parameters);
        }
        // m_lastArrow takes the hint only on frames with no drift running.
        m_lastArrow = hint;
        m_driftClock = 0;
    }
    // The arrow goes out on every frame, drifting or not.
    char arrow[16];
    std::snprintf(arrow, sizeof(arrow), "%d", static_cast<int>(hint));
    SendGameCommand("game_interface", "update_arrows", arrow);
}

// The spark count scales with the particle setting: 60 per frame at the default 25, so a setting
// of 50 gives 120, capped at 6000. These sparks go straight to the particle manager, outside the
// race particle count.
void CPRaceVehicleObject::EmitAura()
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles || g_psystems <= 0)
        return;
    // In floating point: the integer quotient 25 / p is 0 for p above 25.
    const int count = Platform::ClampedInt(kAuraPerFrame * static_cast<float>(g_psystems) / kDefaultParticleSetting, 0,
                                           kMostAuraPerFrame);
    // Corners by the signs of their local x, y and z.
    const Vec3* corner = GetMainBox().corners;
    const Vec3& ppp = corner[6];
    const Vec3& ppm = corner[2];
    const Vec3& mpp = corner[7];
    const Vec3& mpm = corner[3];
    const Vec3& mmm = corner[0];
    CPParticleDesc spark;
    spark.templateName = "iskra3blue";
    spark.velocity = Vec3(0, 0, 0);
    spark.acceleration = Vec3(0, 0, 0);
    spark.baseSize = 0.2f;
    spark.sizeRate = 0.5f;
    spark.fade = true;
    for (int i = 0; i < count; ++i) {
        const float r1 = Random(), r2 = Random(), r3 = Random(), r4 = Random();
        // a and b are points on the +y edges at +x and -x, and r4 blends between them across the
        // +y face. The last term moves inward along -y by up to half the box depth, so sparks fill
        // the +y half of the box.
        const Vec3 a = ppp + (ppm - ppp) * r1;
        const Vec3 b = mpp + (mpm - mpp) * r2;
        spark.position = a + (b - a) * r4 + (mmm - mpm) * (0.5f * r3);
        spark.lifetime = 0.1f + 0.5f * Random();
        particles->Emit(spark);
    }
}

// Returns the car to the track when it is off the terrain, falling, tilted past the limit, or
// forced; never while it is locked or within the one-second cooldown.
void CPRaceVehicleObject::Respawn(bool force)
{
    const Vec3 v = GetCarVelocity();
    const bool falls = v.z * v.z > kFallRatio * (v.x * v.x + v.y * v.y) && v.z < kFallSpeed;
    const Vec3 u = NormalisedOrZero(Vec3Rotate(Vec3(0, 0, -1), GetRotation()));
    const float tilt = std::fabs(u.z) < kUprightEpsilon ? 0.0f : ClampedAcos(-u.z);

    if (m_locked || m_respawnCooldown > 0)
        return;
    const CPPhysicData* data = PhysicDataOf(this);
    // No physics data, or a candidate count of 0, counts as off the terrain.
    const bool onTerrain = data && data->m_candidateCount != 0;
    if (onTerrain && !force && !falls && tilt <= kMaximumTilt)
        return;
    CurrentRaceLevel* level = GetCurrentRaceLevel();
    CPSpline* path = level ? level->GetPath(CurrentRaceLevel::PATH_CENTRE) : nullptr;
    CPLine* node = path ? path->GetFirstNode() : nullptr;
    // Without a track there is nowhere to go back to.
    if (!node)
        return;

    // The cooldown is set before the move, so checks in the next second do not move the car again.
    m_respawnCooldown = kRespawnCooldown;
    const bool player = level->GetPlayerCar() == this;
    // The player's respawn starts a fade-out followed by a fade-in, both run by CollectForDrawing.
    if (player) {
        m_flashClock = 0;
        m_flashFadeOut = true;
        m_flashFadeIn = false;
    }

    // Finds the heading at the nearest path node within 20 units, adds half a turn on reversed
    // tracks, and points the player's camera along it. The rotation it returns is about z, a
    // quarter turn past that heading.
    const auto headingAt = [&](const Vec3& point) {
        float radius = kSearchRadius;
        float heading = path->FindNearestNode(point, radius, 0, node);
        if (level->IsReversed())
            heading += kPi;
        if (player)
            if (CPRaceCamera* camera = level->GetRaceCamera()) {
                camera->SetHeading(heading);
                camera->SetChanged(true);
            }
        return RotationAboutZ(heading + kHalfPi);
    };
    // This first call only turns the camera to the heading at the car's current spot; its rotation
    // is dropped.
    headingAt(GetPosition());

    // All motion is cleared before the move, so the car lands at rest.
    if (CPRaceCar* car = GetRaceCar())
        if (Platform::PhysicsBody* body = car->GetBody()) {
            body->SetForce(Vec3());
            body->SetTorque(Vec3());
            body->SetAngularMomentum(Vec3());
            body->SetVelocity(Vec3());
        }

    // The overlap with another car is taken where this car is now, so a car
    // touching another one lands on the last candidate.
    const Vec3 candidates[3] = {node->m_pointA, node->m_centre, node->m_pointB};
    const CPAABB& own = GetRenderBox();
    const auto isFree = [&](const Vec3& point) {
        const auto blocks = [&](const CPVehicleObject* other) {
            if (!other || other == this)
                return false;
            const CPAABB& box = other->GetRenderBox();
            return own.Touches(box) || box.IntersectSphere(point, kLandingClearance);
        };
        for (const CPRefPtr<CPVehicleObject>& other : level->GetCars())
            if (blocks(other.Get()))
                return false;
        return !blocks(level->GetPlayerCar());
    };
    // Candidates are tried in the order A, centre, B; when none is free the car lands on B.
    Vec3 landing = candidates[2];
    for (const Vec3& candidate : candidates)
        if (isFree(candidate)) {
            landing = candidate;
            break;
        }
    landing.z += kLandingDrop;
    // The object's setters also move its levels of detail and its body.
    SetPosition(landing);

    // The final rotation follows the path heading at the landing point, and the camera is turned
    // again to match.
    SetRotation(headingAt(landing));
    UpdateTransforms();
}

// The car is added when its render box is in the first view. Within 100 units of the eye the
// shadow is added too, after DrawDebugBox gets half the inertia size, the world matrix and the
// shadow's mesh.
void CPRaceVehicleObject::CollectForDrawing(CPRaceCamera* camera, CPRenderBlock& block)
{
    const CPPerspectiveCamera* view = camera ? camera->GetFirstView() : nullptr;
    const CPAABB& box = GetRenderBox();
    if (view && view->IsBoxVisible(box.minimum, box.maximum)) {
        block.AddObjectTree(this);
        if (m_shadowObject && Vec3LengthSq(view->eye - GetPosition()) < kShadowDistanceSquare) {
            auto* mesh = dynamic_cast<CPRenderObject*>(m_shadowObject->GetRenderObjectReference().Get());
            const CPPhysicData* data = PhysicDataOf(this);
            if (mesh && data)
                DrawDebugBox(data->m_inertiaSize * 0.5f, GetWorldMatrix(), *mesh);
            block.AddObjectTree(m_shadowObject.Get());
        }
    }

    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    // The fade runs only for the level's player car.
    if (!level || level->GetPlayerCar() != this)
        return;
    CPRender* render = CPRender::GetInstance();
    const auto fade = [render](float value) {
        if (render)
            render->SetFade(value);
    };
    // Fade-in reaches full at 0.4 seconds: 0.2 seconds in, the fade is 0.2 * 2.5 = 0.5.
    if (m_flashFadeIn) {
        m_flashClock += g_frameDelta;
        fade(m_flashClock * kFadeInRate);
        if (m_flashClock >= kFadeInEnd) {
            m_flashFadeIn = false;
            m_flashFadeOut = false;
            fade(1.0f);
        }
    }
    // Fade-out reaches 0 at 0.1 seconds: 0.05 seconds in, it is (0.1 - 0.05) * 10 = 0.5. Its end
    // resets the clock and starts fade-in on the next call, since the fade-in block has already
    // run in this one.
    if (m_flashFadeOut) {
        m_flashClock += g_frameDelta;
        fade((kFadeOutEnd - m_flashClock) * kFadeOutRate);
        if (m_flashClock >= kFadeOutEnd) {
            m_flashFadeOut = false;
            m_flashFadeIn = true;
            fade(0);
            m_flashClock = 0;
        }
    }
}
