#pragma once

#include "Game/PGameObject.h"

#include <utility>

// Gives a vehicle the wheel children its car model rides on: "w0" ahead and
// "w2" behind, along the body's -y axis (its forward direction).
inline void AddVehicleWheels(CPGameObject& vehicle, float halfBase = 0.75f, float height = 0.35f)
{
    const std::pair<const char*, float> wheels[] = {{"w0", -halfBase}, {"w2", halfBase}};
    for (const auto& [name, y] : wheels) {
        CPRefPtr<CPGameObject> wheel(new CPGameObject(name));
        wheel->SetPosition(Vec3(0, y, height));
        vehicle.AttachChild(wheel);
    }
    vehicle.UpdateTransforms();
}
