#pragma once

#include "Core/IPMMObject.h"
#include "Platform/Math.h"

#include <cstdint>
#include <vector>

class CPLine;
class CPRaceCamera;
class CPSpline;
class CPVehicleObject;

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
    virtual CPSpline* GetPath(Path which) const = 0;
    virtual CPLine* GetFirstNode(Path which) const = 0;
    virtual std::int32_t GetLevelNumber() const = 0;
    // What the race camera reads: the direction the view looks along, the
    // end of the race, the track's heading at the view target and the
    // camera's turn away from it (radians); the camera itself, null before
    // the level makes it.
    virtual Vec3 GetViewForward() const = 0;
    virtual bool IsGameOver() const = 0;
    virtual float GetTrackHeading() const = 0;
    virtual float GetCameraHeadingOffset() const = 0;
    virtual CPRaceCamera* GetRaceCamera() const = 0;

    // What the race cars read and do: the player's node on the centre path
    // and the track heading there, the end of the gloom.
    virtual CPLine* GetPlayerPathNode() const = 0;
    virtual float GetPlayerPathHeading() const = 0;
    virtual void ClearGloomFlag() = 0;
    virtual void RestoreDynamicObjects() = 0;

    // What the race-only script functions read and set.
    virtual void SetReversed(bool reversed) = 0;
    virtual void SetPlaceToFinish(std::int32_t place) = 0;
    // The time left to reach the next checkpoint, in seconds.
    virtual float GetCheckpointTime() const = 0;
    virtual bool IsSingleRace() const = 0;
    virtual bool IsTimeAttack() const = 0;
    // The race camera's target field of view in degrees; both views take it
    // at once while the camera has none yet.
    virtual void SetFieldOfView(float degrees) = 0;
    // Applies camera mode 0, 1 or 2 to the race camera (the player's car
    // becomes the one it follows again).
    virtual void ApplyCameraMode(std::int32_t mode) = 0;
};

// The current race level; null when none is loaded.
CurrentRaceLevel* GetCurrentRaceLevel();
// Installed by the race level while it is loaded (not owned).
void SetCurrentRaceLevel(CurrentRaceLevel* level);
