#pragma once

#include "Game/PGameObject.h"

#include <cstdint>
#include <string>

// The vehicle scene object, as far as the vehicle physics reads and writes it.
class CPVehicleObject : public CPGameObject {
public:
    explicit CPVehicleObject(const std::string& name) : CPGameObject(name) {}

    // The vehicle model (a CPCar, made by the physics when the car is attached).
    CPRefPtr<IPMMObject> m_car;
    std::string m_modelName;
    // Bit value 4: a traffic vehicle.
    std::int32_t m_flags = 0;
    bool m_dead = false;
    bool m_defeated = false;
};
