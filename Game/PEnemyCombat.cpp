/*
 * Carries out an enemy's attacks and death as driven by its current animation. Update works out
 * the enemy's facing about z from its frame against the model's forward axis and, while melee1,
 * melee2 or fire plays, strikes or shoots at the player's vehicle every call. OnDamage lowers
 * health, pays the kill reward once and switches to the death action; OnAnimationEnd starts the
 * next animation, so melee and firing loops continue until an action change. Shots, gibs and hit
 * effects are spawned through the weapons system and events reach scripts through the script
 * manager; the constructor registers this object with its owner and the destructor unregisters it
 * only while it is still the registered one.
 */
#include "Game/PEnemyCombat.h"

#include "Core/PScriptManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Platform/Physics.h"
#include "Platform/System.h"
#include "Sound/NAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kTwoPi = 6.2831855f;
// RandomAngle divides by this, so a Rand result of 0..32767 maps onto 0..range.
constexpr float kRandMax = 32767.0f;
constexpr float kFacingEpsilon = 0.0001f;
constexpr float kMeleeRayHeight = 1.5f;
constexpr float kAimRaise = 0.3f;
constexpr float kNoOwnDamage = -1.0f;
constexpr int kShotgunPellets = 8;
// Every third rocket-kind shot is a random pick; the others are plasma.
constexpr int kRocketEvery = 3;

float RandomAngle(float range)
{
    return static_cast<float>(Platform::Rand()) / kRandMax * range;
}

void Spawn(const char* name, const Vec3& position, const Vec3& direction)
{
    if (CPWeaponsSystem* weapons = CPWeaponsSystem::GetInstance())
        weapons->Spawn(name, position, direction, kNoOwnDamage, CPRefPtr<CPGameObject>(), 0);
}

// The rotation that turns (0, 1, 0) onto the unit vector `to`. Opposite
// vectors have no cross product to turn about: half a turn about x does it.
Matrix4 TurnFromY(const Vec3& to)
{
    const Vec3 y(0, 1, 0);
    // For to = (1, 0, 0) the axis is (0, 0, -1) and the angle pi/2; the clamp keeps rounding out
    // of acos's domain.
    const Vec3 axis = Vec3Cross(y, to);
    const float angle = std::acos(std::clamp(Vec3Dot(y, to), -1.0f, 1.0f));
    if (Vec3LengthSq(axis) > 0)
        return MatrixRotationAxis(Vec3Normalize(axis), angle);
    return Vec3Dot(y, to) < 0 ? MatrixRotationX(angle) : MatrixIdentity();
}

// A direction within a cone of half angle `spread` around `direction`.
Vec3 Spread(const Vec3& direction, float spread)
{
    // One random angle runs a full turn, the other up to `spread`; the scattered vector is then
    // turned from y onto `direction`.
    const float yaw = RandomAngle(kTwoPi);
    const float roll = RandomAngle(spread);
    const Vec3 scattered = Vec3TransformNormal(Vec3(0, 1, 0), MatrixRotationYawPitchRoll(yaw, 0, roll));
    return Vec3TransformNormal(scattered, TurnFromY(direction));
}

void SendToCategory(const char* category, const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory(category, command, params);
}

} // namespace

CPEnemyCombat::CPEnemyCombat(const CPRefPtr<CPGameObject>& owner) : m_owner(owner)
{
    m_frame.Reset();
    if (m_owner)
        m_owner->SetEnemyCombat(this);
}

CPEnemyCombat::~CPEnemyCombat()
{
    if (m_owner && m_owner->GetEnemyCombat() == this)
        m_owner->SetEnemyCombat(nullptr);
}

std::int32_t CPEnemyCombat::ActionFor(std::int32_t key) const
{
    const auto found = m_actionTable.find(key);
    // A key with no entry gives action 0.
    return found == m_actionTable.end() ? 0 : found->second;
}

void CPEnemyCombat::SetAction(std::int32_t key)
{
    // The step restarts so the new action begins from its first step.
    m_actionStep = 0;
    m_action = ActionFor(key);
}

void CPEnemyCombat::PlayAnimation(const std::string& name, bool loop, bool force, std::int32_t startValue)
{
    // The same name without force does nothing, so repeated requests do not restart a running
    // animation.
    if (name == m_animation.name && !force)
        return;
    m_animation = AnimationPlayRequest();
    m_animation.name = name;
    // Only a loop request carries a play limit and the start value; others keep a fresh request's
    // defaults.
    if (loop) {
        m_animation.playLimit = 1;
        m_animation.reportFrame = startValue;
    }
    if (m_owner)
        m_owner->StartAnimation(m_animation, false);
}

void CPEnemyCombat::Update()
{
    CPLevel* level = CPLevel::GetInstance();
    CPVehicleObject* player = level ? level->m_playerVehicle.Get() : nullptr;
    // Without a player vehicle there is nothing to attack.
    if (!player)
        return;

    const Vec3 forward = m_frame.GetYAxis();
    const Vec3 flat = Vec3Normalize(Vec3(forward.x, forward.y, 0));
    // A frame looking straight up or down has no facing. (Testing the dot
    // product for 0 instead would also take a character facing exactly
    // sideways for one facing the model's way.)
    const float cosine = Vec3Dot(flat, m_modelForward);
    float angle = Vec3LengthSq(flat) < kFacingEpsilon ? 0.0f : std::acos(std::clamp(cosine, -1.0f, 1.0f));
    // Model forward (0, 1, 0) and a frame facing (1, 0, 0) give a cross z of -1, so -pi/2;
    // `facing` then turns model-space offsets such as the reach and muzzle.
    if (Vec3Cross(m_modelForward, flat).z < 0)
        angle = -angle;
    const Matrix4 facing = MatrixRotationZ(angle);
    const Vec3 position = m_frame.GetOrigin();
    const Vec3 aim = Vec3Normalize(player->GetPosition() - position);

    // Checked every Update, so a strike or shot happens each call while the animation plays; other
    // animations do nothing here.
    if (m_animation.name == "melee1")
        Strike(0, position, facing, aim);
    else if (m_animation.name == "melee2")
        Strike(1, position, facing, aim);
    else if (m_animation.name == "fire")
        Fire(position, facing);
}

void CPEnemyCombat::Strike(int variant, const Vec3& position, const Matrix4& facing, const Vec3& aim)
{
    CPLevel* level = CPLevel::GetInstance();
    CPVehicleObject* player = level->m_playerVehicle.Get();
    const MeleeVariant& melee = m_melee[variant];

    RayQuery query;
    query.ignore = m_owner.Get();
    // The ray starts at an absolute height of 1.5, not the enemy's own z, and runs level toward
    // the player as far as the reach vector is long.
    query.start = Vec3(position.x, position.y, kMeleeRayHeight);
    query.direction = Vec3Normalize(Vec3(aim.x, aim.y, 0));
    query.distance = Vec3Length(melee.reach);
    level->HitTestInterfaceRay(query);
    // The player counts as hit only when it is what the ray reports hitting.
    const bool playerHit = query.hitObject == player;

    const Vec3 strike = position + Vec3TransformNormal(melee.reach, facing);
    // An explosion kind blows up at the strike point whether or not the ray hit, then dies and
    // reports the death.
    if (m_weaponKind == "explosion") {
        Spawn("rocket_exp2", strike, aim);
        SetAction(kActionDeath);
        SendDeathEvent();
        return;
    }
    if (!playerHit)
        return;

    const auto sound = m_sounds.find(variant == 0 ? "hit1" : "hit2");
    if (CNAudio* audio = CNAudio::GetInstance(); audio && sound != m_sounds.end()) {
        if (CPRefPtr<CNSound> hit = audio->GetSound(sound->second)) {
            // A sound already playing is stopped and rewound so each strike is heard from its
            // start.
            if (hit->IsPlaying()) {
                hit->Stop();
                hit->Rewind();
            }
            hit->Play(0, 0);
        }
    }
    if (VehicleModel* car = player->GetCar())
        if (Platform::PhysicsBody* body = car->GetBody())
            body->ApplyImpulse(strike, Vec3TransformNormal(melee.push, facing) * melee.force);
    // The strike point goes as the direction too: the player's handler
    // receives what it always has.
    player->Damage(strike, strike, melee.damage, false, false);
}

void CPEnemyCombat::Fire(const Vec3& position, const Matrix4& facing)
{
    const CPVehicleObject* player = CPLevel::GetInstance()->m_playerVehicle.Get();
    const Vec3 muzzle = Vec3TransformNormal(m_muzzle, facing) + position;
    // The aim is 0.3 above the player's origin.
    const Vec3 direction = Vec3Normalize(player->GetPosition() + Vec3(0, 0, kAimRaise) - muzzle);

    if (m_weaponKind == "hmgun") {
        Spawn("trasser22", muzzle, Spread(direction, 0.1f));
    } else if (m_weaponKind == "rocket") {
        // Shots 1 and 2 are plasma, shot 3 is a coin toss between a rocket and plasma, then the
        // count restarts.
        if (++m_rocketCounter == kRocketEvery) {
            Spawn(Platform::Rand() % 2 == 0 ? "srocket2" : "plazma_shot2", muzzle, direction);
            m_rocketCounter = 0;
        } else {
            Spawn("plazma_shot2", muzzle, direction);
        }
    } else if (m_weaponKind == "plasma") {
        Spawn("plazma_shot2", muzzle, direction);
    } else if (m_weaponKind == "mgun" || m_weaponKind == "lgun") {
        Spawn("trasser21", muzzle, direction);
    } else if (m_weaponKind == "shotgun") {
        for (int i = 0; i < kShotgunPellets; ++i)
            Spawn("trasser23", muzzle, Spread(direction, 0.4f));
    }
}

void CPEnemyCombat::SendDeathEvent()
{
    const Vec3 at = m_owner ? m_owner->GetPosition() : Vec3();
    char position[96];
    std::snprintf(position, sizeof(position), "%.2f,%.2f,%.2f", static_cast<double>(at.x), static_cast<double>(at.y),
                  static_cast<double>(at.z));
    // A muted call sends nothing and leaves m_deathEventSent clear, so a later call can still
    // send.
    if (m_deathEventSent || m_deathEventMuted)
        return;
    // The parameters are the name, then the position to two decimals, as in name,12.00,-3.50,0.00.
    SendToCategory("level", "enemy_death", m_name + "," + position);
    m_deathEventSent = true;
}

void CPEnemyCombat::OnDamage(const Vec3& point, const Vec3& direction, float amount, bool noSplatter,
                             bool mechanicalOnly)
{
    // m_dead is not set in this method; health at or below zero is handled below.
    if (m_dead)
        return;
    m_hit = true;
    // Mechanical-only damage counts only against "oil1" enemies; the splatter flies against the
    // hit direction, scaled by the amount.
    if (!mechanicalOnly || m_splatter == "oil1") {
        m_health -= amount;
        if (!noSplatter)
            Spawn(m_splatter.c_str(), point, -direction * amount);
    }
    // Every further hit at zero or below reaches the death action again, since nothing here stops
    // it.
    if (m_health > 0)
        return;

    if (!m_rewardPaid) {
        if (CPGameData* store = CPGameData::GetInstance()) {
            store->m_money += static_cast<float>(m_killReward);
            char money[64];
            std::snprintf(money, sizeof(money), "%.2f", static_cast<double>(store->m_money));
            if (CPScriptManager* scripts = CPScriptManager::GetInstance())
                scripts->SendCommandByName("gamemenu", "change_money", money);
            store->m_score += 1;
        }
        if (m_gibsOnDeath && m_splatter == "blood1" && m_owner) {
            m_owner->SetVisible(false);
            const Vec3 from = m_owner->GetPosition() + Vec3(0, 0, m_gibHeight);
            // Gives 5 to 9 pieces.
            const int pieces = Platform::Rand() % 5 + 5;
            for (int i = 0; i < pieces; ++i) {
                const float yaw = RandomAngle(kTwoPi);
                const float pitch = RandomAngle(kTwoPi);
                const float roll = RandomAngle(kTwoPi);
                const Vec3 flight = Vec3TransformNormal(Vec3(0, 0, 1), MatrixRotationYawPitchRoll(yaw, pitch, roll));
                // Each piece flies along +z turned by three random angles, and is gib1 or gib2
                // about half the time each.
                Spawn(Platform::Rand() % 2 != 0 ? "gib1" : "gib2", from, flight);
            }
        }
        SendDeathEvent();
    }
    // Set after the payout so the reward, score and gibs come only on the first fatal hit.
    m_rewardPaid = true;
    SetAction(kActionDeath);
}

void CPEnemyCombat::OnAnimationEnd()
{
    const std::string ended = m_animation.name;
    if (ended == "melee1" || ended == "melee2") {
        // One or two variants; any other count would choose one that is not there.
        const int variant = Platform::Rand() % std::clamp(m_meleeCount, 1, 2) + 1;
        char name[24];
        std::snprintf(name, sizeof(name), "melee%d", variant);
        m_meleeName = name;
        PlayAnimation(m_meleeName, true, true, m_melee[variant - 1].startValue);
    } else if (ended == "fire") {
        // Fire loops only while m_firing is set; fire_in enters the loop and fire_out leaves it
        // for the after-firing action.
        if (m_firing)
            PlayAnimation("fire", true, true, m_fireStartValue);
    } else if (ended == "fire_in") {
        PlayAnimation("fire", true, true, m_fireStartValue);
        m_firing = 1;
    } else if (ended == "fire_out") {
        SetAction(kActionAfterFiring);
        m_firing = 0;
    } else if (ended == "death1" || ended == "death2") {
        if (m_owner)
            m_owner->m_collision = false;
    }
    // Cleared after any follow-up animation has been requested.
    m_animationRunning = false;
}
