#pragma once

#include "Physics/PPhysics.h"

class CPRaceVehicleObject;
struct CPParticleDesc;

// The race build's sparks and wheel smoke share one count of live
// particles; none is emitted while it stands at the limit.
constexpr std::int32_t kRaceParticleLimit = 40;
std::int32_t RaceParticleCount();
// Emits a particle that counts until it dies or is cleared; true when made.
bool EmitRaceParticle(CPParticleDesc& desc);

// Inside or on the boundary of the triangle on x and y, wound either way.
bool RacePointInTriangle2D(const Vec3& point, const Vec3& a, const Vec3& b, const Vec3& c);

// The race build's physics owner: the game's world with 4-unit terrain
// cells, its own pools, materials and collision table, contacts that dent
// car bodies and throw sparks, and the race car model.
class CPRacePhysics : public CPPhysics {
public:
    static constexpr float kRaceCellSize = 4.0f;
    static constexpr float kRaceCellFactor = 0.25f;
    static constexpr std::int32_t kTerrainMaterial = 0;
    static constexpr std::int32_t kCarMaterial = 1;

    CPRacePhysics();

    void CreateSimulator(const Vec3& unused1 = Vec3(), const Vec3& unused2 = Vec3(),
                         const Vec3& unused3 = Vec3()) override;
    // A race car for a race vehicle; the player's also gets its sounds.
    void AttachCar(CPVehicleObject* vehicle, bool player) override;
    void OnCollision(const Platform::PhysicsCollisionInfo& info) override;

    // The height of the nearest vertex of the triangles of p's cell; 0 when
    // none lies within 1000.
    float GetTerrainHeight(const Vec3& point) const;
    // `count` "iskra" sparks at most, fewer when the race particle count
    // would pass its limit.
    static void EmitSparks(const Vec3& position, const Vec3& normal, const Vec3& direction, std::int32_t count);

    // The collision callback's clock: advanced once per frame by the frame
    // time, reset after each car-to-car effect.
    std::int32_t m_frameStamp = -1;
    float m_carToCarClock = 0;

private:
    void PlaySlam(const CPGameObject* car) const;
};

// Makes the race physics the physics owner, and race vehicles the AI task's
// controllers: the launcher build's access points.
void InstallRaceAccessPoints();
