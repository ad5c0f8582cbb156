#pragma once

#include "Core/IPMMObject.h"

#include <cstdint>
#include <vector>

class CPVehicleObject;
// A track path of the race level and one of its nodes; opaque to the race
// code that only hands them on.
class RacePath;
class RacePathNode;

// What the race code reads of the current race level. The race level stands
// behind it; tests install a stand-in.
class CurrentRaceLevel {
public:
    enum Path { PATH_CENTRE = 0, PATH_RIGHT = 1, PATH_LEFT = 2 };

    virtual ~CurrentRaceLevel() = default;

    virtual CPVehicleObject* GetPlayerCar() const = 0;
    virtual const std::vector<CPRefPtr<CPVehicleObject>>& GetCars() const = 0;
    virtual bool IsRaceRunning() const = 0;
    virtual bool IsReversed() const = 0;
    virtual bool IsGloom() const = 0;
    virtual std::int32_t GetCameraMode() const = 0;
    virtual RacePath* GetPath(Path which) const = 0;
    virtual RacePathNode* GetFirstNode(Path which) const = 0;
    virtual std::int32_t GetLevelNumber() const = 0;
};

// The current race level; null when none is loaded.
CurrentRaceLevel* GetCurrentRaceLevel();
// Installed by the race level while it is loaded (not owned).
void SetCurrentRaceLevel(CurrentRaceLevel* level);
