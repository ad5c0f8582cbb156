/*
 * Sets up the race build's physics: a simulator with fixed pool sizes, gravity of -9.8 on z, two
 * materials, and a collision callback that sends every reported contact to OnCollision. A contact
 * whose first body has the car material dents that car. A terrain contact, or a paced car-to-car
 * contact, also throws sparks and may play the player's slam sound. Sparks go through
 * EmitRaceParticle, which keeps one file-wide count of live particles. The count rises on each
 * accepted emit, falls in the end callback, and is capped at kRaceParticleLimit.
 */
#include "LauncherExtras/PRacePhysics.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"
#include "Render/PParticlesManager.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <algorithm>
#include <cmath>

namespace {

// Squared lengths below this count as zero in LengthOrZero, so a near-zero vector gives length 0
// and not a tiny root.
constexpr float kDegenerateSquare = 0.000001f;
constexpr float kTerrainDent = 0.008f;
constexpr float kCarDent = 0.08f;
constexpr float kCarToCarPause = 0.038f;
constexpr float kSparkLift = 0.45f;
constexpr float kSparkThrow = 10.0f;
constexpr float kRandMax = 32767.0f;
constexpr float kDegree = 0.017453292f;
constexpr float kNoVertex = 1000.0f;

// Live race particles: raised by EmitRaceParticle only after the manager accepts an emit, lowered
// by RaceParticleEnded.
std::int32_t g_raceParticles = 0;

// End callback set on each counted particle; the guard keeps a late callback from taking the count
// below zero.
void RaceParticleEnded(IPMMObject*)
{
    if (g_raceParticles > 0)
        --g_raceParticles;
}

float LengthOrZero(const Vec3& v)
{
    const float square = Vec3LengthSq(v);
    return std::fabs(square) < kDegenerateSquare ? 0.0f : std::sqrt(square);
}

// The body's user data is taken as a game object; the result is null for no body, or when that
// object is not a race vehicle.
CPRaceVehicleObject* RaceCarOf(Platform::PhysicsBody* body)
{
    auto* object = body ? static_cast<CPGameObject*>(body->GetUserData()) : nullptr;
    return dynamic_cast<CPRaceVehicleObject*>(object);
}

// Dents along the direction from the contact point to the car's position; a contact exactly at the
// position gives a zero direction.
void Dent(CPRaceVehicleObject& car, const Vec3& at, float strength)
{
    ApplyDent(car, car.m_deformZones, at, NormalisedOrZero(car.GetPosition() - at), strength);
}

} // namespace

std::int32_t RaceParticleCount()
{
    return g_raceParticles;
}

// Refuses when there is no particle manager or the count is at the limit. The count rises only
// when Emit succeeds, so a refused emit takes no slot.
bool EmitRaceParticle(CPParticleDesc& desc)
{
    CPParticlesManager* particles = CPParticlesManager::GetInstance();
    if (!particles || g_raceParticles >= kRaceParticleLimit)
        return false;
    desc.ended = RaceParticleEnded;
    if (!particles->Emit(desc))
        return false;
    ++g_raceParticles;
    return true;
}

// Tests both windings: the point is inside when no edge has it on the left in one of the two
// orders. Only EDGE_LEFT rejects, so a point on an edge passes.
bool RacePointInTriangle2D(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c)
{
    const bool one = ClassifyPointToEdge(p, a, b) != EDGE_LEFT && ClassifyPointToEdge(p, b, c) != EDGE_LEFT &&
                     ClassifyPointToEdge(p, c, a) != EDGE_LEFT;
    const bool other = ClassifyPointToEdge(p, a, c) != EDGE_LEFT && ClassifyPointToEdge(p, c, b) != EDGE_LEFT &&
                       ClassifyPointToEdge(p, b, a) != EDGE_LEFT;
    return one || other;
}

CPRacePhysics::CPRacePhysics()
{
    SetTerrainCellSize(kRaceCellSize, kRaceCellFactor);
    SetPublishPlayerTerrainHeight(false);
    SetCornerTest(RacePointInTriangle2D);
}

void CPRacePhysics::CreateSimulator(const Vec3&, const Vec3&, const Vec3&)
{
    Platform::PhysicsSizeInfo sizes;
    sizes.rigidBodiesCount = 500;
    sizes.animatedBodiesCount = 1000;
    sizes.rigidParticleCount = 500;
    sizes.controllersCount = 50;
    sizes.overlappedPairsCount = 1500;
    sizes.geometriesCount = 5000;
    sizes.constraintsCount = 150;
    sizes.constraintSetsCount = 150;
    sizes.constraintBufferSize = 10;
    sizes.sensorsCount = 1000;
    sizes.terrainNodesStartCount = 200;
    sizes.terrainNodesGrowByCount = -1;
    // The simulator must be installed before GetSimulator is dereferenced on the next line.
    InstallSimulator(Platform::CreatePhysicsSimulator(sizes, Vec3(0, 0, -9.8f)));
    Platform::PhysicsSimulator& world = *GetSimulator();
    world.SetMaterial(kCarMaterial, g_friction, g_restitution);
    world.SetMaterial(kTerrainMaterial, g_friction, g_restitution);
    // The callback captures this, so it must not run after this physics object is gone.
    world.SetCollisionCallback([this](const Platform::PhysicsCollisionInfo& info) { OnCollision(info); });
    // Id 0 against terrain and id 0 against itself both get an impulse response with the callback,
    // which is how those contacts reach OnCollision.
    world.SetCollisionResponse(0, Platform::kTerrainCollisionId, Platform::PHYSICS_RESPONSE_IMPULSE_CALLBACK);
    world.SetCollisionResponse(0, 0, Platform::PHYSICS_RESPONSE_IMPULSE_CALLBACK);
}

// Only race vehicles get a car. The car is stored on the vehicle before Setup and dropped again if
// Setup fails, which leaves the vehicle without a car.
void CPRacePhysics::AttachCar(CPVehicleObject* vehicle, bool player)
{
    auto* race = dynamic_cast<CPRaceVehicleObject*>(vehicle);
    if (!race)
        return;
    CPRefPtr<CPRaceCar> car(new CPRaceCar(race));
    race->m_car = car;
    if (!car->Setup(GetSimulator(), player)) {
        race->m_car.Reset();
        return;
    }
    car->m_player = player;
    // Only the player's car loads its engine, skid and nitro sounds; without audio they stay
    // empty.
    if (!player)
        return;
    if (CNAudio* audio = CNAudio::GetInstance()) {
        car->m_engineSound = audio->LoadSound("main.wav", false, true);
        car->m_skidSound = audio->LoadSound("vizg.wav", false, true);
        car->m_nitroSound = audio->LoadSound("nitro.wav", false, false);
    }
}

// Plays the shared "slam" sound only for the level's player car, and only when it is not already
// playing, so a run of contacts does not restart it.
void CPRacePhysics::PlaySlam(const CPGameObject* car) const
{
    const CurrentRaceLevel* level = GetCurrentRaceLevel();
    if (!level || !car || level->GetPlayerCar() != car)
        return;
    CNAudio* audio = CNAudio::GetInstance();
    CPRefPtr<CNSound> slam = audio ? audio->GetSound("slam") : CPRefPtr<CNSound>();
    if (slam && !slam->IsPlaying())
        slam->Play(0, 0);
}

void CPRacePhysics::OnCollision(const Platform::PhysicsCollisionInfo& info)
{
    // The clock advances once per frame, however many contacts the frame reports: the first
    // callback of a new frame adds that frame's time.
    if (m_frameStamp != g_frameCounter) {
        m_frameStamp = g_frameCounter;
        m_carToCarClock += g_frameDelta;
    }
    // Only contacts whose first body has the car material are handled; a pair reported with the
    // car as body B is skipped.
    if (info.materialIdA != kCarMaterial)
        return;
    CPRaceVehicleObject* car = RaceCarOf(info.bodyA);
    if (!car)
        return;
    const Vec3& at = info.worldContactPointA;
    const float u = LengthOrZero(info.relativeVelocity);

    if (info.materialIdB == kTerrainMaterial) {
        const Vec3& n = info.collisionNormal;
        // A normal with any horizontal part, or a zero normal, marks the car collided; a contact
        // whose normal has only z set does not.
        if (n.x != 0 || n.y != 0 || n.z == 0)
            car->m_collided = true;
        // Dent strength grows with impact speed: at relative speed 10 the strength is 0.08.
        const float strength = u * kTerrainDent;
        Dent(*car, at, strength);
        const Vec3 w = car->GetCarVelocity();
        // Sparks fly back against the car's horizontal motion, lifted by 0.45 of its larger
        // horizontal component.
        const Vec3 d = NormalisedOrZero(Vec3(-w.x, -w.y, kSparkLift * std::max(std::fabs(w.x), std::fabs(w.y))));
        // A count from a wild impact speed must stay a count.
        const float sparks = static_cast<float>(g_psystems) * strength * 0.5f;
        // With g_psystems at 25 and strength 0.08 this gives 25 * 0.08 * 0.5 = 1 spark; the clamp
        // keeps the result in 0..kRaceParticleLimit.
        EmitSparks(at, n, d * kSparkThrow, Platform::ClampedInt(sparks, 0, kRaceParticleLimit));
        PlaySlam(car);
    } else if (info.materialIdB == kCarMaterial) {
        CPRaceVehicleObject* other = RaceCarOf(info.bodyB);
        if (!other)
            return;
        const float sa = info.bodyA ? LengthOrZero(info.bodyA->GetVelocity()) : 0.0f;
        const float sb = info.bodyB ? LengthOrZero(info.bodyB->GetVelocity()) : 0.0f;
        car->m_collided = true;
        other->m_collided = true;
        // Both cars dent on every contact; only the sparks and the slam are paced by the clock.
        Dent(*car, at, u * kCarDent);
        Dent(*other, info.worldContactPointB, u * kCarDent);
        // Allows at most one car-to-car effect per 0.038 seconds of frame time, counted across all
        // contacts.
        if (m_carToCarClock > kCarToCarPause) {
            // The faster body, by velocity length, chooses who hears the slam and the spark
            // direction; a tie goes to body B.
            CPRaceVehicleObject* faster = sa > sb ? car : other;
            Platform::PhysicsBody* body = sa > sb ? info.bodyA : info.bodyB;
            const Vec3 f = body ? NormalisedOrZero(body->GetVelocity()) : Vec3();
            EmitSparks(at, info.collisionNormal, Vec3(-f.x, -f.y, f.z + 1.0f) * 2.0f,
                       std::clamp(g_psystems, 0, kRaceParticleLimit));
            PlaySlam(faster);
            m_carToCarClock = 0;
        }
    }
}

// The normal is unused. The count is cut so that live particles plus new sparks reach the limit at
// most; at or above the limit n is zero or less and nothing is emitted.
void CPRacePhysics::EmitSparks(const Vec3& position, const Vec3&, const Vec3& d, std::int32_t count)
{
    std::int32_t n = count;
    if (RaceParticleCount() + count > kRaceParticleLimit)
        n = kRaceParticleLimit - RaceParticleCount();
    for (std::int32_t i = 0; i < n; ++i) {
        const int r1 = Platform::Rand();
        const int r2 = Platform::Rand();
        const int r3 = Platform::Rand();
        const int r4 = Platform::Rand();
        const int r5 = Platform::Rand();
        CPParticleDesc spark;
        spark.templateName = "iskra";
        // Each Rand value over 32767 gives a fraction in 0..1, so the base size lies in
        // 0.01..0.03.
        spark.baseSize = 0.01f + 0.02f * static_cast<float>(r1) / kRandMax;
        const float q = static_cast<float>(r2) / kRandMax;
        spark.acceleration = Vec3(q * d.x, q * d.y, q * d.z - 9.8f);
        // Azimuth 0..359 degrees and elevation 0..44 degrees; the vertical velocity is d.z alone,
        // and the random speed spreads the spark only horizontally.
        const float azimuth = static_cast<float>(r3 % 360) * kDegree;
        const float elevation = static_cast<float>(r4 % 45) * kDegree;
        const float speed = 0.5f + 5.5f * static_cast<float>(r5) / kRandMax;
        spark.velocity = Vec3(speed * std::sin(elevation) * std::cos(azimuth) + d.x,
                              speed * std::sin(elevation) * std::sin(azimuth) + d.y, d.z);
        spark.position = position;
        spark.sizeRate = 0;
        spark.lifetime = 1.0f;
        spark.fade = true;
        spark.trail = true;
        EmitRaceParticle(spark);
    }
}

// Returns the z of the vertex nearest in 3D among the triangles listed in the point's cell.
// Without a grid the result is 0 before any cell lookup. Out-of-range triangle or vertex indices
// are skipped. An empty cell, or no vertex nearer than 1000, also gives 0.
float CPRacePhysics::GetTerrainHeight(const Vec3& point) const
{
    if (GetGridWidth() <= 0 || GetGridHeight() <= 0)
        return 0;
    const TerrainCell& cell = GetCell(CellFromPosition(point));
    const std::vector<Vec4>& vertices = GetTerrainVertices();
    const std::vector<Platform::PhysicsTerrainTriangle>& triangles = GetTerrainTriangles();
    float best = kNoVertex;
    float height = 0;
    for (std::int32_t index : cell.triangles) {
        if (index < 0 || static_cast<std::size_t>(index) >= triangles.size())
            continue;
        for (std::int32_t corner : triangles[static_cast<std::size_t>(index)].indices) {
            if (corner < 0 || static_cast<std::size_t>(corner) >= vertices.size())
                continue;
            const Vec4& v = vertices[static_cast<std::size_t>(corner)];
            const float distance = LengthOrZero(Vec3(v.x - point.x, v.y - point.y, v.z - point.z));
            if (distance < best) {
                best = distance;
                height = v.z;
            }
        }
    }
    return height;
}

void InstallRaceAccessPoints()
{
    CPPhysics::SetFactory([]() -> CPPhysics* { return new CPRacePhysics(); });
    InstallRaceAIControllers();
}
