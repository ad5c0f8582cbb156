#pragma once

#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/VehicleModel.h"

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

class CPCamera;
class CPRenderBlock;

// Side flags of a vehicle.
constexpr std::int32_t kSideFirstTeam = 1;
constexpr std::int32_t kSideSecondTeam = 2;
constexpr std::int32_t kSideTraffic = 4;
constexpr std::int32_t kSidePlayer = 8;

// The scene object of a driven car: the drive input handed to its model every
// frame, damage and defeat, engine temperature, the timed effects of pickups,
// the shadow decal, the roll-back and the respawn.
class CPVehicleObject : public CPGameObject {
public:
    explicit CPVehicleObject(const std::string& name = "PLAYER") : CPGameObject(name) {}
    ~CPVehicleObject() override = default;

    // The race car re-implements these five, Respawn, TouchReactions and
    // the nitro: scripts reach either car through this class.
    virtual void SetDriveInput(float throttle, float steering);
    virtual void SetBrake(bool on);
    virtual void SetLocked(bool locked);
    void SetNoThrottle(bool on);
    void SetRespawnHold(float seconds) { m_respawnHold = seconds; }
    void SetModelName(const std::string& name) { m_modelName = name; }
    void SetCarIndex(std::int32_t flags) { m_sideFlags = flags; }
    // The car model; null until the physics attaches one.
    VehicleModel* GetCar() const { return dynamic_cast<VehicleModel*>(m_car.Get()); }
    Vec4 GetVelocity() const;

    // Loads the shadow decal object ("shadow.rdf") and readies it.
    bool SetupShadow();
    // Once per frame, from the level's update.
    void Update();
    void Draw(const CPRefPtr<CPCamera>& camera, CPRenderBlock& block);
    virtual void Respawn(bool force);
    // Back in play when the gloom ends: colliding, shown, at rest and
    // dropped from 3 above the ground; the physics owner wakes it.
    void ReturnFromGloom();

    // Reacts to the level's pickups and obstacles that the vehicle touches
    // (from the update, once the race has started).
    virtual void TouchReactions();
    // Takes the weapon of the selected slot of the committed set-up.
    void SelectWeapon();
    // Aims the weapon at `aimPoint` (at `target`'s height when it has a rigid
    // body) and fires while the trigger is held.
    void UpdateFire(const Vec3& aimPoint, const CPRefPtr<CPGameObject>& target);
    // One shell casing thrown from `object`.
    void EjectCasing(const CPGameObject& object);
    // The flame particles' callback: collects what the flame reaches. `user`
    // names the vehicle by serial, so a particle outliving it does nothing.
    static void OnFlameParticle(IPMMObject* user, Vec3* position);
    // A push along the car's motion.
    virtual void Nitro(float strength);
    // A push along the car's heading, level, kept up for `duration`.
    virtual void NitroUp(float strength, float duration);
    // An impulse at a world point on the car's body.
    void ApplyImpulse(const Vec3& position, const Vec3& impulse);

    // The car model in the object's controller slot.
    CPRefPtr<IPMMObject> m_car;

    float m_upsideDownTime = 0;
    CPRefPtr<CPGameObject> m_shadowObject;
    float m_respawnBlink = 0;
    float m_flameTick = 0;
    float m_barrelAngle = 0;
    float m_steering = 0;
    float m_throttle = 0;
    std::int32_t m_selectedWeapon = 0;
    std::string m_weaponName;
    bool m_outOfAmmunition = false;
    float m_engineTemperature = 0;
    CPRefPtr<CPGameObject> m_weaponObject;
    CPRefPtr<CPGameObject> m_muzzleFlares[4];
    std::int32_t m_flareIndex = 0;
    Vec3 m_aimPoint;
    float m_ammunition[3] = {1.0f, 1.0f, 1.0f};
    bool m_mineTrigger = false;
    bool m_mineAvailable = false;
    bool m_minesEmpty = false;
    bool m_triggerHeld = false;
    std::int32_t m_weaponKind = 0;
    float m_reloadTime = 0;
    ItemRecord m_weaponRecord;
    bool m_hasWeaponRecord = false;
    // Nothing in the game fills the engine's rates (no item or description
    // carries them), so the temperature stays at 0 unless a caller sets them.
    float m_engineHeatRate = 0;
    float m_engineCoolRate = 0;
    float m_armour = 100000.0f;
    float m_maximumArmour = 100000.0f;
    std::unordered_map<CPGameObject*, CPRefPtr<CPGameObject>> m_flameHits;
    bool m_deadReported = false;
    bool m_locked = false;
    bool m_noThrottle = false;
    bool m_temporaryLock = false;
    float m_temporaryLockTime = 0;
    std::int32_t m_abilityCount = 0;
    float m_defeatTime = 0;
    bool m_defeated = false;
    std::int32_t m_sphereBounceCount = 0;
    double m_lastBounceTime = 0;
    Vec3 m_bounceDirection;
    double m_lastHaloTime = 0;
    std::string m_modelName;
    float m_gloomScreenTime = 0;
    bool m_gloomScreenActive = false;
    // Bit values 1 and 2: the teams; 4: traffic (no dust, the shared
    // traffic sounds); 8: the player's car. Set through SetCarIndex.
    std::int32_t m_sideFlags = 0;
    float m_damage = 0;
    float m_smokeTime = 0;
    bool m_inGloom = false;
    float m_gloomTime = 0;
    bool m_slowed = false;
    float m_slowedTime = 0;
    float m_respawnHold = 0;
    bool m_dead = false;

private:
    enum class Pickup { Repair, Boost, Slowing, AbilityMinus, AbilityPlus, Gloom };
    using BonusList = std::list<LevelBonus>;

    // Reacts to the object of `entry`; a pickup removes the entry and moves
    // `entry` on to the one that followed it. True when it removed it.
    bool React(CPGameObject& object, const CPAABB& box, BonusList& list, BonusList::iterator& entry);
    void TakePickup(Pickup kind, const CPGameObject& object, BonusList& list, BonusList::iterator& entry);
    void Boost();
    void BounceOffSphere(const CPGameObject& object);
    void Spin();
    void LockByLight();
    void PushByHalo(const CPGameObject& object, const CPAABB& box);
    // The mass of the car's body; 0 without one.
    float GetBodyMass() const;
    void FireShot(const Vec3& muzzle, Vec3 direction, float elevation);
    void EmitFlame(const Vec3& muzzle, const Vec3& direction);
    void AddFlameHit(CPGameObject* object);

    // What the flame particles hold of the vehicle; made at the first flame.
    CPRefPtr<IPMMObject> m_flameOwner;
    // The weapon whose missing record was reported last.
    std::string m_reportedWeapon;

    // One puff of the wreck's smoke at the vehicle's position.
    void EmitWreckSmoke();
    // This frame's sparks over the main box, as many as the `psystems`
    // setting asks.
    void EmitGloomSparks();
};
