#pragma once

#include "Game/PVehicleObject.h"
#include "LauncherExtras/DeformZones.h"

#include <string>

// The scene object of a race car: what the race car model and the race
// physics need of it so far (the collided flag, the body's deformation
// zones); the vehicle's reactions and per-frame work come with the race rules.
class CPRaceVehicleObject : public CPVehicleObject {
public:
    explicit CPRaceVehicleObject(const std::string& name = "PLAYER") : CPVehicleObject(name) {}

    // The car's model velocity; zeros without a model.
    Vec3 GetCarVelocity() const;
        // The car model's nitro drive: 0 while locked or with the reserve spent
    // (its nitro sound then stops), else `value`.
    void Nitro(float value);
    // The volume (0 to 1) of the car model's engine, skid and nitro sounds.
    void SetSoundVolume(float volume);

    // Set by a contact with the terrain on a slope or with another car.
    bool m_collided = false;
    DeformZones m_deformZones;
};
