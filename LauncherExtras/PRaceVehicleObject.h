#pragma once

#include "Game/PVehicleObject.h"
#include "LauncherExtras/DeformZones.h"

#include <cstdint>
#include <string>

class CPRaceCar;
class CPRaceCamera;
class CPRenderBlock;

// The driven car of the race mode: the player's car and every opponent. Each
// frame the race level runs its update (wreck and defeat, turn hints and
// drift bonus, the return to the track, the timed effects of the bonuses it
// touches, the gloom, the hand-over of the inputs) and collects it for
// drawing.
//
// The race car keeps the game vehicle's fields where they mean the same (so
// the bindings written for vehicles read and write them): damage, team flags
// (m_sideFlags), model name, ability count, locked, steering and throttle
// input, engine temperature and its rates, the defeat clock and its
// announcement, the bumper series, the last push-wall time (m_lastHaloTime),
// the gloom and its screen effect, the slow-down, the wreck smoke clock and
// the shadow object. Its own are below.
class CPRaceVehicleObject : public CPVehicleObject {
public:
    explicit CPRaceVehicleObject(const std::string& name = "PLAYER") : CPVehicleObject(name) {}

    // The car's model velocity; zeros without a model.
    Vec3 GetCarVelocity() const;
    // The race car model; null until the physics attaches one.
    CPRaceCar* GetRaceCar() const;

    // The volume of the player car's three sounds.
    void SetSoundVolume(float v);
    void SetBrake(bool on) override;
    void SetLocked(bool on) override;
    void SetDriveInput(float throttle, float steering) override;
    void Nitro(float value) override;
    void NitroUp(float unused1, float unused2) override;
    // Tests the car against the game data's bonus list and reacts to the
    // first kind of object it touches.
    void TouchReactions() override;
    void Update(float dt);
    // Puts the car back on the track when it fell, rolled over, left the
    // terrain, or when forced.
    void Respawn(bool force) override;
    void CollectForDrawing(CPRaceCamera* camera, CPRenderBlock& block);

    float m_respawnCooldown = 0;
    bool m_flashFadeIn = false;
    bool m_flashFadeOut = false;
    float m_flashClock = 0;
    std::int32_t m_lastArrow = 0;
    float m_driftClock = 0;
    // A speed-up holds the throttle at 0.
    bool m_boosted = false;
    // Seconds left of the boost that NitroUp started.
    float m_boostLeft = 0;
    // A speed-up or a stop light runs until the effect clock passes 4 s.
    bool m_timedEffect = false;
    float m_effectClock = 0;
    double m_lastSpinTime = 0;
    // Bumpers, spinners and walls leave the car stunned for a while.
    float m_stunClock = 0;
    float m_slamClock = 0;
    // Set by the race level on the player's car only.
    bool m_playerFlag = false;
    // Set by a contact with the terrain on a slope or with another car.
    bool m_collided = false;
    // Set for good once a locked car's damage reaches 100: only the wreck
    // smoke and the defeat run from then on. The vehicle's dead flag
    // (m_dead, which IsDead answers) is another: the race never sets it, and
    // its defeat shows through the level's end instead.
    bool m_wrecked = false;
    DeformZones m_deformZones;

private:
    // Reacts to the bonus object of `entry`; true when it consumed it (the
    // entry is then gone from the list and `entry` names the next one).
    bool React(CPGameObject& object, const CPAABB& box, std::list<LevelBonus>& list,
               std::list<LevelBonus>::iterator& entry);
    void Bounce(const CPGameObject& object);
    void EnterGloom(const CPGameObject& object);
    void Spin();
    void PushByWall(const CPGameObject& object, const CPAABB& box);
    void EmitAura();
    void UpdateHints();
    float BodyMass() const;
};
