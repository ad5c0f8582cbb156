#include "LauncherExtras/PRaceVehicleObject.h"

#include "LauncherExtras/NRaceSound.h"
#include "LauncherExtras/PRaceCar.h"

Vec3 CPRaceVehicleObject::GetCarVelocity() const
{
    const VehicleModel* car = GetCar();
    if (!car)
        return Vec3();
    const Vec4 velocity = car->GetVelocity();
    return Vec3(velocity.x, velocity.y, velocity.z);
}

void CPRaceVehicleObject::Nitro(float value)
{
    auto* car = dynamic_cast<CPRaceCar*>(GetCar());
    if (!car)
        return;
    car->m_nitroDrive = m_locked || car->m_nitroReserve == 0.0f ? 0.0f : value;
    if (car->m_nitroDrive == 0.0f && car->m_nitroSound)
        car->m_nitroSound->Stop();
}

void CPRaceVehicleObject::SetSoundVolume(float volume)
{
    auto* car = dynamic_cast<CPRaceCar*>(GetCar());
    if (!car)
        return;
    for (CNSound* sound : {car->m_engineSound.Get(), car->m_skidSound.Get(), car->m_nitroSound.Get()})
        if (auto* raceSound = dynamic_cast<CNRaceSound*>(sound))
            raceSound->SetVolume(volume);
}
