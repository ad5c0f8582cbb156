/*
 * Runs a bonus pickup in two stages chosen by m_available. While available, each Update ages it
 * toward its lifetime and checks the player's horizontal distance; once picked up, the next Update
 * applies the kind's effect. Money, armour and super weapons act once and return false, as expiry
 * does, while a time bonus keeps returning true as ApplyTime ramps the global time scale and sound
 * frequency down to half, holds, and ramps back. Launch resets the state and spawns the appear
 * shot; OnDropped restores full speed if a time spell is cut short.
 */
#include "Game/PBonusShot.h"

#include "Core/PGlobalTimer.h"
#include "Core/PScriptManager.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Sound/NSound.h"

#include <cstdio>

namespace {
// The script that receives the money and interface update commands.
const char kMenuScript[] = "gamemenu";

void SendToMenu(const char* command, const std::string& params)
{
    if (CPScriptManager* manager = CPScriptManager::GetInstance())
        manager->SendCommandByName(kMenuScript, command, params);
}

void SetGameSpeed(float factor)
{
    // Game time and sound frequency change together so sounds follow the game speed.
    g_timeScale = factor;
    SetSoundFrequencyFactor(factor);
}
} // namespace

CPBonusShot::~CPBonusShot() = default;

bool CPBonusShot::Init(const std::vector<std::string>& parameters)
{
    // Layout: 0 the model name without ".rdf", 1 to 3 the appear, expire and pickup shot names, 4
    // the lifetime, 5 the kind word; index 6 is not read here, the whole list goes on to
    // CPShot::Init.
    if (parameters.size() < 7)
        return Refuse("a \"bonus\" line needs 7 parameters");
    if (!LoadModel(parameters[0] + ".rdf"))
        return false;
    m_appearShot = parameters[1];
    m_expireShot = parameters[2];
    m_pickupShot = parameters[3];
    m_lifetime = ShotFloat(parameters[4]);
    m_kindWord = parameters[5];
    const char* const words[] = {"time", "money", "armor", "super"};
    // An unknown word leaves kNone: the bonus still lies and can be picked up, then Update's
    // default case ends it with no effect.
    m_kind = kNone;
    for (std::int32_t k = 0; k < 4; ++k)
        if (m_kindWord == words[k]) {
            m_kind = k;
            break;
        }
    return CPShot::Init(parameters);
}

CPRefPtr<CPShot> CPBonusShot::Clone()
{
    // Base state comes through CopySoundTo and CopyFrom, then the bonus fields one by one,
    // including the running age and time phase.
    CPRefPtr<CPBonusShot> clone(new CPBonusShot(m_prototypeName));
    CopySoundTo(clone);
    clone->CopyFrom(CPRefPtr<CPGameObject>(this));
    clone->m_appearShot = m_appearShot;
    clone->m_expireShot = m_expireShot;
    clone->m_pickupShot = m_pickupShot;
    clone->m_lifetime = m_lifetime;
    clone->m_age = m_age;
    clone->m_available = m_available;
    clone->m_timePhase = m_timePhase;
    clone->m_timeFactor = m_timeFactor;
    clone->m_kind = m_kind;
    return clone;
}

void CPBonusShot::SpawnAtBonus(const std::string& name, const Vec3& direction) const
{
    if (CPWeaponsSystem* weapons = GetWeaponsSystem())
        weapons->Spawn(name, GetPosition(), direction, -1.0f, {}, 0);
}

void CPBonusShot::Launch(const Vec3& position, const Vec3& direction, float value, CPRefPtr<CPGameObject> owner,
                         std::int32_t extra)
{
    m_timePhase = 0;
    // The factor must be back at 1 before the first ApplyTime, which divides the frame delta by
    // it.
    m_timeFactor = 1.0f;
    m_available = true;
    CPShot::Launch(position, direction, value, std::move(owner), extra);
    SetPosition(position);
    UpdateTransforms();
    SetVisible(true);
    m_age = 0;
    // The appear effect is spawned straight up from the bonus's position.
    SpawnAtBonus(m_appearShot, Vec3(0, 0, 1));
}

bool CPBonusShot::Update()
{
    const float dt = g_frameDelta;
    if (m_available)
        return Wait(dt);
    // Reached on the first update after pickup, when Wait has cleared m_available.
    CPGameData* data = CPGameData::GetInstance();
    CPLevel* level = CPLevel::GetInstance();
    CPVehicleObject* player = level ? level->m_playerVehicle.Get() : nullptr;
    switch (m_kind) {
    case kMoney:
        if (data) {
            // Money 250 becomes 350 and is sent as "350.00".
            data->m_money += kMoneyGain;
            char text[64];
            std::snprintf(text, sizeof(text), "%.2f", data->m_money);
            SendToMenu("change_money", text);
        }
        return false;
    case kArmour:
        if (player) {
            // Armour 80 with a maximum of 100 becomes 130 and is cut back to 100.
            player->m_armour += kArmourGain;
            if (player->m_armour > player->m_maximumArmour)
                player->m_armour = player->m_maximumArmour;
        }
        SendToMenu("update_game_interface", "");
        return false;
    case kSuper:
        // At 3 the count stays put, but the interface update is still sent.
        if (data && data->m_committedSetup.superWeaponCount < kMaximumSuper)
            ++data->m_committedSetup.superWeaponCount;
        SendToMenu("update_game_interface", "");
        return false;
    case kTime:
        return ApplyTime(dt);
    default:
        // A kind word the game does not know has no effect to wait for.
        return false;
    }
}

bool CPBonusShot::Wait(float dt)
{
    m_age += dt;
    // Lifetime is tested before distance: a bonus whose lifetime ends on the frame the player
    // arrives expires instead.
    if (m_age >= m_lifetime) {
        SpawnAtBonus(m_expireShot, Vec3(0, 0, 1));
        return false;
    }
    CPLevel* level = CPLevel::GetInstance();
    // With no player vehicle the bonus simply keeps waiting.
    if (!level || !level->m_playerVehicle)
        return true;
    const Vec3& q = level->m_playerVehicle->GetPosition();
    const Vec3& b = GetPosition();
    // Only x and y count, so a vehicle passing above still picks it up; below 4 squared means
    // within 2 units.
    if ((q.x - b.x) * (q.x - b.x) + (q.y - b.y) * (q.y - b.y) < kPickupDistanceSq) {
        SpawnAtBonus(m_pickupShot, Vec3(0, 0, 5));
        m_available = false;
        SetVisible(false);
        // The age restarts so the time spell's 2, 18 and 20 second marks count from pickup.
        m_age = 0;
    }
    return true;
}

bool CPBonusShot::ApplyTime(float dt)
{
    // The frame delta was scaled by the last frame's factor: this is real time.
    const float x = dt / m_timeFactor;
    m_age += x;
    switch (m_timePhase) {
    case 0:
        // Falling 0.25 per real second from 1 reaches 0.5 after 2 s, the same moment as the age
        // cap; either ends phase 0.
        m_timeFactor -= 0.25f * x;
        if (m_timeFactor < 0.5f || m_age >= 2.0f) {
            m_timeFactor = 0.5f;
            m_timePhase = 1;
        }
        break;
    case 1:
        // Phase 1 holds half speed until 18 real seconds after pickup.
        if (m_age >= 18.0f)
            m_timePhase = 2;
        break;
    default:
        // Rising 0.25 per second from 0.5 reaches 1 after 2 s, at age 20; full speed is then
        // restored and the bonus ends.
        m_timeFactor += 0.25f * x;
        if (m_timeFactor > 1.0f || m_age >= 20.0f) {
            m_timeFactor = 1.0f;
            SetGameSpeed(1.0f);
            return false;
        }
        break;
    }
    // Applied each frame, so the next frame's delta is scaled by this factor, which the division
    // above removes.
    SetGameSpeed(m_timeFactor);
    return true;
}

void CPBonusShot::OnDropped()
{
    // Only a picked-up time bonus can have slowed the game; otherwise speed is left alone.
    if (!m_available && m_kind == kTime)
        SetGameSpeed(1.0f);
}
