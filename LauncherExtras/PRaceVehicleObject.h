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

    // Set by a contact with the terrain on a slope or with another car.
    bool m_collided = false;
    DeformZones m_deformZones;
};
