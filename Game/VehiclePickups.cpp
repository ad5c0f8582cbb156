/*
 * Handles what a vehicle does when its box touches an entry of the level's bonus list: pickups
 * change its state and are erased from the list, and obstacles push, spin or lock it. Each frame
 * after the race has started, TouchReactions walks the list and fits the touch box and divisor to
 * the object's kind. It passes each touching entry to React, which classifies the object and calls
 * TakePickup or an obstacle reaction. Side flags decide who reacts. Traffic takes no pickups and
 * no gloom portal; spheres and lights act on the second team and on traffic; spinners and halos
 * act on the first team and on traffic. The sphere, spinner and halo reactions set m_respawnHold
 * to 4 seconds.
 */
#include "Core/PGlobalTimer.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

constexpr float kTouchDivisor = 3.3f;
constexpr float kSpinnerTouchDivisor = 0.8f;
constexpr float kFakeTouchDivisor = 1.0f;
constexpr float kLightTouchDivisor = 2.0f;
constexpr float kHaloTouchDivisor = 1.0f;
constexpr float kSphereHalfExtent = 3.5f;
constexpr float kRepair = 20.0f;
constexpr float kBoostStrength = 5.0f;
constexpr float kTruckBoostFactor = 4.8f;
constexpr float kBoostPushTime = 2.5f;
// The temporary lock lifts at 4 s, so a boost holds the throttle for 2 s.
constexpr float kBoostLockStart = 2.0f;
constexpr float kSoundMaximumDistance = 200.0f;
constexpr float kBounceWindow = 1.0f;
constexpr std::int32_t kMaximumBounces = 10;
// The sideways bounce is speed times 0.24 times the body mass, capped at kMaximumBounce.
constexpr float kBounceSpeedFactor = 2.4f * 0.1f;
constexpr float kMaximumBounce = 300.0f;
constexpr float kBounceLift = 2.0f;
constexpr float kObstacleRespawnHold = 4.0f;
constexpr float kSpinnerLift = 1.5f;
constexpr float kSpinnerSpin = 30.0f;
constexpr float kHaloInterval = 0.2f;
constexpr float kHaloPush = 100.0f;
constexpr float kMaximumHaloPush = 400.0f;
constexpr float kGloomScreenAmount = 0.3f;
constexpr int kGloomScreenAlpha = 150;
constexpr float kHalfPi = 1.57079633f;
// Scales Platform::Rand into 0..1, taking 32767 as its top.
constexpr float kRandMax = 32767.0f;

// shot names the weapons-table effect spawned at the pickup, sound the sound played there, message
// the text sent to game_interface, and listParameter the parameter of main's update_bonus_list.
struct PickupText {
    const char* shot;
    const char* sound;
    const char* message;
    const char* listParameter;
};

// By CPVehicleObject::Pickup.
constexpr PickupText kPickups[] = {
    {"sparks4_remont", "chik", "remont!", "repair"},      {"sparks4", "bonus_fast", "uskorenie!", "axel"},
    {"sparks4red", "bonus_slow", "zamedlenie!", "brake"}, {"sparks4red", "bonus_minus", "sposobnost-1!", "minus"},
    {"sparks4", "bonus_plus", "sposobnost+1!", "plus"},   {"sparks4_gloom", "enter_sumrak", "uron_x2!", "gloom"},
};

} // namespace

void CPVehicleObject::TouchReactions()
{
    CPLevel* level = CPLevel::GetInstance();
    CPGameData* data = CPGameData::GetInstance();
    if (!level || !level->m_raceStarted || !data)
        return;
    BonusList& bonuses = data->m_levelBonuses;
    // The uaz model is tested with its overall box; every other model uses its render box.
    const CPAABB& own = m_modelName == "uaz" ? GetOverallBox() : GetRenderBox();
    // The entry moves on either by ++entry or inside TakePickup, which erases it and leaves entry
    // on its successor.
    for (auto entry = bonuses.begin(); entry != bonuses.end();) {
        // Held: the reaction may take the entry out of the list.
        const CPRefPtr<CPGameObject> object = entry->object;
        if (!object) {
            ++entry;
            continue;
        }
        CPAABB box = object->GetRenderBox();
        float divisor = kTouchDivisor;
        const std::string_view name = object->GetName();
        if (name == "empty") {
            // A spinner without its blades has nothing to touch.
            const CPRefPtr<CPGameObject> blades = object->FindChild("v_bii");
            if (!blades) {
                ++entry;
                continue;
            }
            box = blades->GetRenderBox();
            divisor = kSpinnerTouchDivisor;
        }
        // Any object with a sphera child gets a fixed half extent of 3.5 in x and y, a 7 by 7
        // footprint whatever its render box. UpdateCorners rebuilds the corners from the new
        // extents.
        if (object->FindChild("sphera")) {
            box.halfExtents.x = kSphereHalfExtent;
            box.halfExtents.y = kSphereHalfExtent;
            box.UpdateCorners();
        }
        if (name == "fake") {
            divisor = kFakeTouchDivisor;
        } else if (name == "light") {
            divisor = kLightTouchDivisor;
        } else if (name == "halo") {
            // A halo touches with a third of its footprint: a half extent of 6 becomes 2.
            box.halfExtents.x /= 3;
            box.halfExtents.y /= 3;
            box.UpdateCorners();
            divisor = kHaloTouchDivisor;
        }
        // React runs only for a touching box. When it returns true the entry has already been
        // moved on and must not be incremented again.
        if (!own.Touches(box, divisor) || !React(*object, box, bonuses, entry))
            ++entry;
    }
}

bool CPVehicleObject::React(CPGameObject& object, const CPAABB& box, BonusList& list, BonusList::iterator& entry)
{
    const std::string_view name = object.GetName();
    const bool traffic = (m_sideFlags & kSideTraffic) != 0;
    Pickup pickup = Pickup::Repair;
    bool isPickup = false;
    // Traffic skips the pickup checks entirely.
    if (!traffic) {
        isPickup = true;
        // Checked in this order, so an object carrying several glow children counts as the first
        // one that matches. Anything else falls through to the obstacle checks.
        if (name == "bonus_remont")
            pickup = Pickup::Repair;
        else if (object.FindChild("glow3"))
            pickup = Pickup::Boost;
        else if (object.FindChild("glow2"))
            pickup = Pickup::Slowing;
        else if (object.FindChild("glow6"))
            pickup = Pickup::AbilityMinus;
        else if (object.FindChild("glow4"))
            pickup = Pickup::AbilityPlus;
        else
            isPickup = false;
    }
    if (isPickup) {
        TakePickup(pickup, object, list, entry);
        return true;
    }
    // A sphere always ends the checks with false, whether or not this side bounces, so such an
    // object is never treated here as a portal, spinner or light.
    if (object.FindChild("sphera")) {
        if (m_sideFlags & (kSideSecondTeam | kSideTraffic))
            BounceOffSphere(object);
        return false;
    }
    if (!traffic && object.FindChild("portal_a")) {
        TakePickup(Pickup::Gloom, object, list, entry);
        return true;
    }
    if (object.FindChild("v_bii")) {
        if (m_sideFlags & (kSideFirstTeam | kSideTraffic))
            Spin();
        return false;
    }
    if (name == "light") {
        if (m_sideFlags & (kSideSecondTeam | kSideTraffic))
            LockByLight();
        return false;
    }
    if (name == "halo" && (m_sideFlags & (kSideFirstTeam | kSideTraffic)))
        PushByHalo(object, box);
    // false keeps the entry in the list; only pickups remove theirs.
    return false;
}

void CPVehicleObject::TakePickup(Pickup kind, const CPGameObject& object, BonusList& list, BonusList::iterator& entry)
{
    // Indexed by the enum's value, so the table rows must stay in the enum's order.
    const PickupText& text = kPickups[static_cast<int>(kind)];
    const Vec3 position = object.GetPosition();
    // The effect shot is spawned at the pickup, pointing up, with value -1 and no owner. Without a
    // weapons system nothing is spawned.
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(text.shot, position, Vec3(0, 0, 1), -1.0f, CPRefPtr<CPGameObject>(), 0);
    // Repair, boost and slowing take effect only when the sound played, but the entry is erased
    // either way.
    const bool sounded = PlaySoundAt(text.sound, position, kSoundMaximumDistance);
    const bool player = (m_sideFlags & kSidePlayer) != 0;
    bool showMessage = player;
    switch (kind) {
    case Pickup::Repair:
        if (sounded)
            m_damage = std::max(0.0f, m_damage - kRepair);
        break;
    case Pickup::Boost:
        if (sounded)
            Boost();
        break;
    case Pickup::Slowing:
        // The message belongs to the effect here.
        showMessage = false;
        if (sounded) {
            const CPRefPtr<CPGameObject> left = FindChild("lflarerear");
            if (left && !left->IsVisible()) {
                left->SetVisible(false);
                if (const CPRefPtr<CPGameObject> right = FindChild("rflarerear"))
                    right->SetVisible(false);
            }
            if (player)
                SendGameCommand("game_interface", "show_message", text.message);
            m_slowed = true;
            m_slowedTime = 0;
        }
        break;
    case Pickup::AbilityMinus:
        // Ability pickups do not depend on the sound. The count stays between 0 and the game
        // data's maximum, and the interface is redrawn only when the count changed.
        if (m_abilityCount > 0) {
            --m_abilityCount;
            SendGameCommand("game_interface", "redraw_abilities", "");
        }
        break;
    case Pickup::AbilityPlus: {
        const CPGameData* data = CPGameData::GetInstance();
        if (data && m_abilityCount < data->m_maxAbilityCount) {
            ++m_abilityCount;
            SendGameCommand("game_interface", "redraw_abilities", "");
        }
        break;
    }
    case Pickup::Gloom:
        m_inGloom = true;
        m_gloomTime = 0;
        break;
    }
    if (showMessage)
        SendGameCommand("game_interface", "show_message", text.message);
    // The walk goes on with the entry that followed this one.
    entry = list.erase(entry);
    // The gloom's screen tint goes on only when the level follows this vehicle, which also clears
    // the level's gloom flag. Any other non-player vehicle is hidden instead; the player's car,
    // when not followed, gets neither.
    if (kind == Pickup::Gloom) {
        CPLevel* level = CPLevel::GetInstance();
        if (level && level->m_followedVehicle == this) {
            if (CPRender* render = CPRender::GetInstance()) {
                render->SetScreenEffect(kGloomScreenAmount);
                render->SetScreenEffectAlpha(kGloomScreenAlpha);
            }
            m_gloomScreenActive = true;
            m_gloomScreenTime = 0;
            level->ClearGloomFlag();
        } else if (!player) {
            SetVisible(false);
        }
    }
    // Sent for every kind, whether or not the sound played or an effect applied.
    SendGameCommand("main", "update_bonus_list", text.listParameter);
}

void CPVehicleObject::Boost()
{
    // Cuts the throttle and holds it off through the temporary lock; the steering is kept.
    m_noThrottle = true;
    SetDriveInput(0, m_steering);
    m_temporaryLock = true;
    m_temporaryLockTime = kBoostLockStart;
    // Negative throttle boosts backward with -5. The zil_130_ model multiplies by 4.8, so it gets
    // 24 going forward.
    float strength = m_throttle < 0 ? -kBoostStrength : kBoostStrength;
    if (m_modelName == "zil_130_")
        strength *= kTruckBoostFactor;
    VehicleModel* car = GetCar();
    // Without a model the throttle cut still holds, but no push is made.
    if (!car)
        return;
    car->SetPushStrength(strength);
    // The model's push lasts 2.5 and is counted down by the vehicle's update.
    car->PushTime() = kBoostPushTime;
    // The model's forward is -y. z is zeroed after normalising, so on a pitched car the push is
    // level and shorter than strength.
    Vec3 forward = Vec3Normalize(Vec3Rotate(Vec3(0, -1, 0), GetRotation()));
    forward.z = 0;
    ApplyImpulse(GetPosition(), forward * strength);
}

float CPVehicleObject::GetBodyMass() const
{
    const VehicleModel* car = GetCar();
    const Platform::PhysicsBody* body = car ? car->GetBody() : nullptr;
    // A zero mass makes every impulse and spin scaled by the mass zero as well.
    return body ? body->GetMass() : 0.0f;
}

void CPVehicleObject::BounceOffSphere(const CPGameObject& object)
{
    const double now = g_runningTime;
    // Bounces less than 1 apart form one run, and a gap of 1 or more starts a new one. Each bounce
    // refreshes the time, so continuous contact stops bouncing after 10 until contact pauses.
    if (now - m_lastBounceTime >= kBounceWindow)
        m_sphereBounceCount = 0;
    if (m_sphereBounceCount >= kMaximumBounces)
        return;
    VehicleModel* car = GetCar();
    const float mass = GetBodyMass();
    // Example: speed 20 and mass 50 give 240; mass 100 would give 480, capped to 300.
    const float strength = std::min((car ? car->GetSpeed() : 0.0f) * kBounceSpeedFactor * mass, kMaximumBounce);
    const Vec3 position = GetPosition();
    if (m_sphereBounceCount == 0)
        m_bounceDirection = Vec3(position.x - object.GetPosition().x, position.y - object.GetPosition().y, 0);
    if (car)
        car->ApplyImpulseAt(position,
                            Vec3(strength * m_bounceDirection.x, strength * m_bounceDirection.y, kBounceLift * mass));
    m_respawnHold = kObstacleRespawnHold;
    ++m_sphereBounceCount;
    m_lastBounceTime = now;
}

void CPVehicleObject::Spin()
{
    VehicleModel* car = GetCar();
    const float mass = GetBodyMass();
    if (car) {
        car->ApplyImpulseAt(GetPosition(), Vec3(0, 0, kSpinnerLift * mass));
        if (Platform::PhysicsBody* body = car->GetBody())
            body->SetAngularMomentum(Vec3(0, 0, kSpinnerSpin * mass));
    }
    // Set even when there is no model.
    m_respawnHold = kObstacleRespawnHold;
}

void CPVehicleObject::LockByLight()
{
    m_locked = true;
    if (VehicleModel* car = GetCar()) {
        // The controls go to zero before the lock, then take back the steering with no throttle.
        car->SetControls(0, 0);
        car->SetLocked(true);
        car->SetControls(0, m_steering);
    }
    m_temporaryLock = true;
    // Starting at 0, not at the boost's 2, keeps the temporary lock on for its whole span.
    m_temporaryLockTime = 0;
}

void CPVehicleObject::PushByHalo(const CPGameObject& object, const CPAABB& box)
{
    const double now = g_runningTime;
    // At most one halo push every 0.2.
    if (now - m_lastHaloTime < kHaloInterval)
        return;
    const Vec3 position = GetPosition();
    const Vec3 toHalo = object.GetPosition() - position;
    const float distance = Vec3Length(toHalo);
    // Coincident centres have no direction: the wall then faces along -y.
    const Vec3 d = distance > 0 ? toHalo / distance : Vec3();
    if (CPParticlesManager* particles = CPParticlesManager::GetInstance()) {
        CPParticleDesc wall;
        wall.templateName = "wall";
        // The wall appears one unit from the car, toward the halo.
        wall.position = position + d;
        // Clamping keeps acos inside its domain when rounding pushes -d.y past 1 or -1.
        const float turn = std::acos(std::min(1.0f, std::max(-1.0f, -d.y))) + kHalfPi;
        wall.velocity = Vec3TransformNormal(Vec3(0, -1, 0), MatrixRotationZ(turn));
        wall.baseSize = 4.0f;
        // With Rand in 0..32767, sizeRate lies between 0.4 and 2.2.
        wall.sizeRate = 0.4f + 1.8f * static_cast<float>(Platform::Rand()) / kRandMax;
        wall.lifetime = 0.5f;
        wall.fade = true;
        particles->Emit(std::move(wall));
    }
    // The push points from the shrunk halo box's centre to the car, at 100 per unit of offset,
    // capped at a length of 400. An offset of 3 gives 300; an offset of 5 gives 500, scaled down
    // to 400.
    Vec3 push = (position - box.centre) * kHaloPush;
    const float length = Vec3Length(push);
    if (length * length > kMaximumHaloPush * kMaximumHaloPush)
        push = push * (kMaximumHaloPush / length);
    ApplyImpulse(position, push);
    m_respawnHold = kObstacleRespawnHold;
    m_lastHaloTime = now;
}
