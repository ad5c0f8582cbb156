#pragma once

#include "Game/AI_Task.h"
#include "Game/PGameObject.h"
#include "Platform/Math.h"

#include <cstdint>

class CPLine;
class CPSpline;

// The launcher build's per-car AI record, kept in the AI task's lists. The
// build runs no AI from it: it records what the race update hands it.
class AI_RaceVehicle : public AIController {
public:
    AI_RaceVehicle();
    // Releases the target vehicle (once).
    ~AI_RaceVehicle() override;

    int GetSize() const override { return 160; }
    std::string GetClassName() const override { return "AI_Vehicle"; }
    // The build has no AI update.
    void Update() override {}

    // Stores the limits, the object's mass and position, the heading made
    // level and unit, |speed| and the target vehicle (with a reference);
    // sets the reversed flag when the current race level is reversed.
    void Setup(const CPRefPtr<CPGameObject>& object, const Vec3& heading, float speed,
               const CPRefPtr<CPGameObject>& vehicle, std::int32_t lowerLimit, std::int32_t upperLimit);
    void ReleaseTarget();
    // The current race level's first path nodes and paths (held without a
    // reference: the level outlives its controllers).
    void SetPaths();

    float m_unknownScale = 1.0f;
    float m_speed = 0;
    Vec3 m_position;
    Vec3 m_heading;
    CPRefPtr<CPGameObject> m_target;
    float m_mass = 0;
    float m_reach = 30.0f;
    CPLine* m_pathNodes[3] = {};
    CPSpline* m_paths[3] = {};
    double m_createdAt = 0;
    bool m_reversed = false;
    std::int32_t m_lowerLimit = 0;
    std::int32_t m_upperLimit = 0;
};

// Makes the AI task's controllers race vehicles.
void InstallRaceAIControllers();
