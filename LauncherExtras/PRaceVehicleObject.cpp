#include "LauncherExtras/PRaceVehicleObject.h"

Vec3 CPRaceVehicleObject::GetCarVelocity() const
{
    const VehicleModel* car = GetCar();
    if (!car)
        return Vec3();
    const Vec4 velocity = car->GetVelocity();
    return Vec3(velocity.x, velocity.y, velocity.z);
}
