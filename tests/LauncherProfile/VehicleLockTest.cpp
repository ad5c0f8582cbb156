#include "Core/BuildProfile.h"
#include "Game/PVehicleObject.h"
#include "support/FakeCar.h"

#include <gtest/gtest.h>

// The launcher's build locks a vehicle's throttle but leaves its steering
// with the car.
TEST(VehicleLock, LockingKeepsTheSteering)
{
    ASSERT_TRUE(IsLauncherBuild());
    CPRefPtr<CPVehicleObject> vehicle(new CPVehicleObject);
    CPRefPtr<FakeCar> car(new FakeCar);
    vehicle->m_car = car;
    vehicle->SetDriveInput(0.7f, -0.4f);
    vehicle->SetLocked(true);
    EXPECT_EQ(car->throttle, 0);
    EXPECT_EQ(car->steering, -0.4f);
    EXPECT_TRUE(car->locked);
    vehicle.Reset();
    car.Reset();
    CollectGarbage();
}
