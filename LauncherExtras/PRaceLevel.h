#pragma once

#include "Core/IPMMObject.h"
#include "Game/LevelFile.h"
#include "Game/PLevel.h"
#include "Game/PLevelBranch.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/RaceGhostSample.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CPFileReader;
class CPGameObject;
class CPLine;
class CPQuadTreeNode;
class CPRaceCamera;
class CPRaceVehicleObject;
class CPSpline;
class CPVehicleObject;
class IPTask;

// A checkpoint of a race and the seconds it adds to the checkpoint clock.
struct SPRaceCheckpoint {
    CPRefPtr<CPGameObject> object;
    float timeBonus = 0;
};

// The limits an opponent's AI record is given each frame: "min" and "max"
// of its description's "camera" element.
struct SPRaceCarLimits {
    std::int32_t lower = 0;
    std::int32_t upper = 0;
};

// A record the bindings keep beside the level (24 bytes).
struct SPRaceBindingRecord {
    float values[6] = {};
};

// The launcher build's level: a race on a closed path with start posts,
// checkpoints, boost arrows, the player's car, AI-driven opponents, a
// time-attack ghost and a demo mode in which every car drives itself. It is
// the current level while it exists (under the class name "CPLevel") and the
// current race level from its load to its destruction.
class CPRaceLevel : public IPLevel, public CurrentRaceLevel {
public:
    // Grid cells are 10 x 10 units.
    static constexpr float kCellSize = 10.0f;
    // The level's fixed size; the file's header is not read for it.
    static constexpr float kLevelSize = 3000.0f;
    // Render layers of what the load makes.
    static constexpr std::int32_t kObjectLayer = 20;
    static constexpr std::int32_t kOwnObjectLayer = 0;
    static constexpr std::int32_t kLandLayer = 17;
    static constexpr std::int32_t kRoadLayer = 19;
    static constexpr std::int32_t kActivationPriority = 200;
    static constexpr const char* kDefaultCarModel = "zil_130_";

    // Becomes the current level; an earlier level is stopped and deleted.
    CPRaceLevel();
    // Frees what the stop left (the cell grid included) and leaves the
    // current level and race level empty.
    ~CPRaceLevel() override;
    CPRaceLevel(const CPRaceLevel&) = delete;
    CPRaceLevel& operator=(const CPRaceLevel&) = delete;

    std::string GetClassName() const override { return "CPLevel"; }
    // The current level when it is a race level.
    static CPRaceLevel* GetInstance();

    // Reads "Data\Levels\<name>.lvl" and builds the race. False, with a
    // report, when the file cannot be read, is cut short or corrupt, or a
    // car or the road physics does not load; the level is then left without
    // player car and paths.
    bool Load(const std::string& name, bool single, bool timeAttack);
    // Starts the loaded race: physics, camera views, the update and AI tasks,
    // the start commands and the lap path. A level that did not load is
    // refused with a report (false).
    bool Start();
    // The race's work of one frame (the update task's call).
    void Update();
    // Lap and place counting of the followed car and the AI cars.
    void UpdateLaps();
    // The ring of centre-path nodes in driving order and the cars' start nodes.
    void BuildLapPath();
    // The game data's total race time becomes 0.
    void ResetClocks() override;
    // Camera set 0 ("camera"), 1 ("camera2") or 2 ("camera3", the fixed view)
    // in use, for the player's car.
    void ApplyCameraMode(std::int32_t set) override;
    // Takes the race out of play. Safe to repeat and on a level that failed
    // to load.
    void Stop() override;
    Platform::Light* GetMainLight() override { return &m_light; }

    // What the script bindings read and set of the level.
    CPVehicleObject* GetPlayerVehicle() const override;
    const std::vector<CPRefPtr<CPVehicleObject>>& GetVehicles() const override { return m_vehicles; }
    bool IsRaceStarted() const override { return m_clockRunning; }
    void SetRaceStarted(bool started) override { m_clockRunning = started; }
    void SetTimeLimit(float seconds) override { m_timeLimit = seconds; }
    float GetLevelTime() const override { return m_raceTime; }
    void SetLensFlare(const CPRefPtr<IPMMObject>& flare, const Vec3& position) override;
    float GetPlayerSpeed() const override { return m_viewSpeed; }
    Vec2 GetLevelSize() const override { return Vec2(kLevelSize, kLevelSize); }
    float GetSetFieldOfView(std::int32_t set) const override { return set == 0 ? m_cameraFov : m_camera2Fov; }
    // The player's car heading against the track's heading where it is.
    bool IsPlayerMovingBackwards() const override;
    bool IsFinished() const override { return m_raceOver || m_gameOver; }
    bool IsShootingAllowed() const override { return !m_stopped; }
    const CPPerspectiveCamera* GetViewCamera() const override;
    Vec3 GetCameraAimPoint() const override;
    float GetCameraYaw() const override;

    // Enters the object into the cell under its position; false (nothing
    // entered) outside the level's grid or before the grid exists.
    bool AddToGrid(const CPRefPtr<CPGameObject>& object);
    // The vehicles from the sixth on come back after a gloom: collidable,
    // drawn, at rest, 3 units up and active in the physics.
    void RestoreDynamicObjects() override;
    // The grid cell of a position as (column * rows + row); -1 outside.
    std::int32_t CellIndexOf(const Vec3& position) const;
    const std::list<CPRefPtr<CPGameObject>>* GetCell(std::int32_t index) const;

    // CurrentRaceLevel
    CPVehicleObject* GetPlayerCar() const override;
    const std::vector<CPRefPtr<CPVehicleObject>>& GetCars() const override { return m_vehicles; }
    bool IsRaceRunning() const override { return m_clockRunning; }
    bool IsReversed() const override { return m_reversed; }
    bool IsGloom() const override { return false; }
    std::int32_t GetCameraMode() const override { return m_cameraSet; }
    CPSpline* GetPath(Path which) const override;
    CPLine* GetFirstNode(Path which) const override;
    std::int32_t GetLevelNumber() const override { return m_levelIndex; }
    Vec3 GetViewForward() const override { return m_viewForward; }
    bool IsGameOver() const override { return m_gameOver; }
    float GetTrackHeading() const override { return m_trackHeading; }
    float GetCameraHeadingOffset() const override { return m_cameraHeadingOffset; }
    CPRaceCamera* GetRaceCamera() const override;
    // What the race-only script functions read and set.
    void SetReversed(bool reversed) override { m_reversed = reversed; }
    void SetPlaceToFinish(std::int32_t place) override { m_placeToFinish = place; }
    float GetCheckpointTime() const override { return m_checkpointTimeLeft; }
    bool IsSingleRace() const override { return m_singleRace; }
    bool IsTimeAttack() const override { return m_timeAttack; }
    // The camera's target field of view; the current one too while it has none.
    void SetFieldOfView(float degrees) override;
    // What the race cars read and do: the player's node on the centre path
    // and the track heading there (both as the last frame found them), the
    // end of the gloom (the race level keeps no gloom of its own).
    CPLine* GetPlayerPathNode() const override { return m_pathNodeHint; }
    float GetPlayerPathHeading() const override { return m_trackHeading; }
    void ClearGloomFlag() override {}

    // --- Fields, in the order of the level's data ---
    CPRefPtr<CPGameObject> m_ghostCar;
    float m_raceTime = 0;
    float m_ghostSampleTime = 0;
    std::int32_t m_ghostIndex = 0;
    float m_generalTimer = 0;
    float m_startupTimer = 0;
    std::vector<CPRefPtr<CPGameObject>> m_heldObjects;
    std::int32_t m_opponentCount = 0;
    std::int32_t m_cameraSet = 0;
    CPRefPtr<IPMMObject> m_lensFlare;
    float m_camera2Angle = 0;
    float m_cameraAngle = 0;
    float m_pitchInUse = 0;
    float m_unitFactor = 1.0f;
    bool m_rolling = true;
    std::string m_playerCarModel = kDefaultCarModel;
    std::vector<std::string> m_opponentNames;
    // The 32-bit millisecond clock at construction and at every update;
    // differences are taken with wrap.
    std::uint32_t m_realTimeStamp = 0;
    CPRefPtr<CPSpline> m_centrePath;
    CPRefPtr<CPSpline> m_leftPath;
    CPRefPtr<CPSpline> m_rightPath;
    bool m_levelFailed = false;
    std::unordered_map<std::string, Vec3> m_namedPoints{100};
    std::vector<CPRefPtr<CPGameObject>> m_bindingObjects;
    CPRefPtr<CPGameObject> m_bindingObject;
    CPRefPtr<IPTask> m_updateTask;
    CPRefPtr<IPTask> m_extraTasks[2];
    CPRefPtr<CPGameObject> m_ownObject;
    CPRefPtr<CPGameObject> m_spareObject;
    CPRefPtr<CPGameObject> m_roadPhysics;
    CPRefPtr<CPGameObject> m_land;
    CPRefPtr<CPLevelBranch> m_treeRoot;
    std::unique_ptr<CPQuadTreeNode> m_quadTree;
    std::list<CPRefPtr<CPGameObject>> m_levelObjects;
    std::list<CPRefPtr<CPGameObject>> m_dynamicObjects;
    // columns x rows lists, cell (column, row) at column * rows + row.
    std::unique_ptr<std::list<CPRefPtr<CPGameObject>>[]> m_cells;
    std::unique_ptr<CPGameObject*[]> m_cellPointers;
    CPRefPtr<CPRaceCamera> m_camera;
    Platform::Light m_light;
    float m_width = 10.0f;
    float m_height = 10.0f;
    float m_timeLimit = 0;
    float m_viewSpeed = 0;
    std::uint32_t m_ambientColor = 0;
    float m_distanceInUse = 7.0f;
    float m_heightInUse = 2.0f;
    // Values the car description does not give keep these; a divisor of 0
    // means "no speed term".
    float m_camera2Distance = 7.0f;
    float m_camera2Height = 2.0f;
    float m_cameraDistance = 7.0f;
    float m_cameraHeight = 2.0f;
    float m_camera3Distance = 7.0f;
    float m_camera3Height = 2.0f;
    float m_camera2Blur = 0;
    float m_cameraBlur = 0;
    float m_camera3Blur = 0;
    float m_angleDivInUse = 0;
    float m_distanceDivInUse = 0;
    float m_camera2AngleDiv = 0;
    float m_camera2DistanceDiv = 0;
    float m_cameraAngleDiv = 0;
    float m_cameraDistanceDiv = 0;
    std::int32_t m_gridColumns = 0;
    std::int32_t m_gridRows = 0;
    std::int32_t m_levelIndex = 0;
    CPRefPtr<CPRaceVehicleObject> m_playerCar;
    CPRaceVehicleObject* m_viewTarget = nullptr;       // held by m_playerCar or m_vehicles
    std::vector<CPRefPtr<CPVehicleObject>> m_vehicles; // race vehicle objects
    std::vector<SPRaceCarLimits> m_vehicleLimits;      // one per vehicle
    float m_viewHeading = 0;
    Vec3 m_viewForward{0, -1, 0};
    std::int32_t m_viewStyle = 0;
    float m_directorTimer = 0;
    CPRefPtr<IPMMObject> m_hudObject;
    CPLine* m_pathNodeHint = nullptr; // a node of m_centrePath
    std::vector<SPRaceBindingRecord> m_bindingRecords;
    bool m_driveAll = true;
    std::vector<CPLine*> m_nodeRing; // nodes of m_centrePath
    std::int32_t m_aiLastNodes[20] = {};
    std::int32_t m_aiProgress[20] = {};
    std::vector<CPRefPtr<CPGameObject>> m_extraObjects;
    bool m_clockRunning = false;
    std::int32_t m_viewLastNode = 0;
    std::int32_t m_viewProgress = 0;
    std::int32_t m_startNode = 0;
    std::int32_t m_unusedIndex = -1;
    Vec3 m_startLineDirection;
    Vec3 m_startLineCentre;
    std::int32_t m_unusedCount = 0;
    std::int32_t m_places[3] = {-1, -1, -1};
    bool m_raceOver = false;
    float m_boostCooldown = 0;
    bool m_timeAttack = false;
    std::string m_playerModelCopy;
    std::vector<SPRaceGhostSample> m_ghostSamples;
    bool m_singleRace = false;
    float m_cameraHeadingOffset = 0;
    bool m_gameOver = false;
    float m_trackHeading = 0;
    bool m_reversed = false;
    std::list<CPRefPtr<CPGameObject>> m_arrows;
    std::int32_t m_placeToFinish = 0;
    std::vector<SPRaceCheckpoint> m_checkpoints;
    float m_checkpointTimeLeft = 0;
    std::int32_t m_currentCheckpoint = -1;
    std::int32_t m_checkpointsPassed = 0;
    float m_cameraFov = 50.0f;
    float m_camera2Fov = 50.0f;
    bool m_stopped = false;
    float m_stepAccumulator = 0;

    // Where the load put the player's start and the start posts.
    Vec3 m_playerStart{100, 100, 1};
    Quaternion m_playerStartRotation{0, 0, 0, 1};
    Vec3 m_leftPost;
    Vec3 m_rightPost;

private:
    struct OpponentStart {
        std::string kind;
        Vec3 position;
        Quaternion rotation;
    };

    void FreeGrid();
    // Unbinds and stops the level's update tasks and lets them go.
    void StopTasks();
    // The closing steps that need neither the player car nor the paths.
    void LoadFailed();
    void ResetLapCounters();
    void ResetScreenEffect();
    // Reads every spline record after the objects and hands back, with its
    // ring built, the last of each path the level keeps ("c_path", "left",
    // "right"); false with a reason on a count or record that does not fit.
    bool ReadSplines(CPFileReader& reader, const LevelFile& file, std::vector<CPRefPtr<CPSpline>>& splines,
                     std::string& error);
    void PlaceObjects(const LevelFile& file, std::vector<CPRefPtr<CPGameObject>>& treeObjects,
                      std::vector<OpponentStart>& opponents);
    CPRefPtr<CPGameObject> PlaceMesh(const std::string& mesh, const LevelObjectRecord& record);
    void LoadCheckpoint(const std::string& kind, const Vec3& position, const Quaternion& rotation);
    void BuildLand(const std::string& name);
    bool BuildRoad();
    void BuildTree(const std::vector<CPRefPtr<CPGameObject>>& objects);
    bool PlaceOpponents(const std::string& name, const std::vector<OpponentStart>& opponents);
    bool PlacePlayer();
    void ReadCameraKeys();
    void PlaceCamera();
};

// The race build's node of the level tree: the engine's branch, but adding
// objects only counts their static geometry and materials (the load has
// given them their bodies and activated them already).
class CPRaceLevelBranch : public CPLevelBranch {
public:
    std::string GetClassName() const override { return "CPLevelBranch"; }
    void AddObjectsToWorld(const std::vector<CPRefPtr<CPGameObject>>& objects, TunnelBodies* tunnels) override;

    std::int32_t GetVertexTotal() const { return m_vertexTotal; }
    std::int32_t GetIndexTotal() const { return m_indexTotal; }

private:
    std::int32_t m_vertexTotal = 0;
    std::int32_t m_indexTotal = 0;
};

// Makes race branches the level tree's nodes: the launcher build's access point.
void InstallRaceLevelBranches();
