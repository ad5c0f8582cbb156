/*
 * Creates simulators through a process-wide factory that falls back to the ODE backend when none
 * is installed, and gives diagonal inertia tensors of solid boxes and cylinders.
 */
#include "Platform/Physics.h"

#include <utility>

namespace Platform {

namespace {
PhysicsSimulatorFactory& InstalledFactory()
{
    static PhysicsSimulatorFactory factory;
    return factory;
}
} // namespace

std::unique_ptr<PhysicsSimulator> CreatePhysicsSimulator(const PhysicsSizeInfo& sizeInfo, const Vec3& gravity)
{
    if (InstalledFactory())
        return InstalledFactory()(sizeInfo, gravity);
    return CreateOdeSimulator(sizeInfo, gravity);
}

void SetPhysicsSimulatorFactory(PhysicsSimulatorFactory factory)
{
    InstalledFactory() = std::move(factory);
}

Vec3 BoxInertiaTensor(const Vec3& size, float mass)
{
    const float xx = size.x * size.x, yy = size.y * size.y, zz = size.z * size.z;
    // A box of 1 x 2 x 2 with mass 12 gives (8, 5, 5).
    return Vec3(mass * (yy + zz) / 12.0f, mass * (xx + zz) / 12.0f, mass * (xx + yy) / 12.0f);
}

Vec3 CylinderInertiaTensor(float diameter, float height, float mass)
{
    const float radius = diameter * 0.5f;
    const float across = mass * (3.0f * radius * radius + height * height) / 12.0f;
    // Diameter 2, height 2 and mass 12 give (7, 6, 7): y is the axis.
    return Vec3(across, mass * radius * radius * 0.5f, across);
}

} // namespace Platform
