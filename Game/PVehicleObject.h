#pragma once

#include "Game/PGameObject.h"

#include <cstdint>
#include <string>

// The vehicle scene object, as far as the vehicle physics and the level
// loader read and write it.
class CPVehicleObject : public CPGameObject {
public:
    explicit CPVehicleObject(const std::string& name) : CPGameObject(name) {}

    void SetModelName(const std::string& name) { m_modelName = name; }
    // The side flags: 1 first team, 2 second team, 4 traffic, 8 the player's car.
    void SetCarIndex(std::int32_t flags) { m_sideFlags = flags; }
    // Loads the shadow decal object ("shadow.rdf") and readies it.
    bool SetupShadow();

    // The vehicle model (a CPCar, made by the physics when the car is attached).
    CPRefPtr<IPMMObject> m_car;
    std::string m_modelName;
    // Bit value 4: a traffic vehicle.
    std::int32_t m_flags = 0;
    std::int32_t m_sideFlags = 0;
    bool m_dead = false;
    bool m_deadReported = false;
    bool m_defeated = false;
    CPRefPtr<CPGameObject> m_shadowObject;
    // The texture the shadow decal wears; none gives the effect's own look.
    std::string m_shadowTexture;
};
