/*
 * Fills the launcher's AI records: construction stamps the running time, Setup copies in what the
 * race update passes, SetPaths reads the current level's paths, and the installed factory gives
 * each request a new record.
 */
#include "LauncherExtras/AI_RaceVehicle.h"

#include "Core/PGlobalTimer.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "Physics/PPhysicData.h"

#include <cmath>

AI_RaceVehicle::AI_RaceVehicle() : m_createdAt(g_runningTime)
{
}

AI_RaceVehicle::~AI_RaceVehicle()
{
    ReleaseTarget();
}

void AI_RaceVehicle::Setup(const CPRefPtr<CPGameObject>& object, const Vec3& heading, float speed,
                           const CPRefPtr<CPGameObject>& vehicle, std::int32_t lowerLimit, std::int32_t upperLimit)
{
    m_lowerLimit = lowerLimit;
    m_upperLimit = upperLimit;
    if (object) {
        if (const CPPhysicData* data = PhysicDataOf(object.Get()))
            m_mass = data->m_mass;
        m_position = object->GetPosition();
    }
    // The heading loses its z and is scaled to unit length: (3,4,5) gives (0.6,0.8,0), and a
    // vertical or zero heading gives the zero vector.
    const Vec3 level(heading.x, heading.y, 0);
    const float length = Vec3Length(level);
    m_heading = length > 0 ? level / length : Vec3();
    m_speed = std::fabs(speed);
    // The old target is let go before the new one is taken. The reversed flag is only ever set
    // here, never cleared.
    ReleaseTarget();
    m_target = vehicle;
    const CurrentRaceLevel* race = GetCurrentRaceLevel();
    if (race && race->IsReversed())
        m_reversed = true;
}

void AI_RaceVehicle::ReleaseTarget()
{
    if (m_target)
        m_target.Reset();
}

void AI_RaceVehicle::SetPaths()
{
    const CurrentRaceLevel* race = GetCurrentRaceLevel();
    if (!race)
        return;
    const CurrentRaceLevel::Path order[3] = {CurrentRaceLevel::PATH_CENTRE, CurrentRaceLevel::PATH_RIGHT,
                                             CurrentRaceLevel::PATH_LEFT};
    // Nodes go centre, right, left, unlike the paths below, so index 1 holds the right node but
    // the left path.
    for (int i = 0; i < 3; ++i)
        m_pathNodes[i] = race->GetFirstNode(order[i]);
    // The paths themselves in the order centre, left, right.
    m_paths[0] = race->GetPath(CurrentRaceLevel::PATH_CENTRE);
    m_paths[1] = race->GetPath(CurrentRaceLevel::PATH_LEFT);
    m_paths[2] = race->GetPath(CurrentRaceLevel::PATH_RIGHT);
}

void InstallRaceAIControllers()
{
    SetAIControllerFactory([]() -> CPRefPtr<AIController> { return CPRefPtr<AIController>(new AI_RaceVehicle()); });
}
