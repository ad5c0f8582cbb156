#pragma once

#include "Core/IPMMObject.h"
#include "Game/LevelFile.h"
#include "Game/PGhostFrame.h"
#include "Game/PLevelBranch.h"
#include "Game/TrackLine.h"
#include "Platform/Graphics.h"
#include "Platform/Math.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CPCamera;
class CPGameObject;
class CPPerspectiveCamera;
class CPQuadTreeNode;
class CPRenderBlock;
class CPVehicleObject;
class IPTask;
struct RayQuery;

// A checkpoint of a level: "chk<number><one character><mesh>".
struct Checkpoint {
    std::string numberText;
    std::int32_t number = 0;
    CPRefPtr<CPGameObject> object;
};

// A stretch of the course along x where the vehicle model's effect applies.
struct EffectZone {
    float xMin = 0;
    float xMax = 0;
    float height = 0;
};

struct FinishBand {
    float xMin = 0;
    float xMax = 0;
};

// What the level asks of folders built after it: the sky's sun, the
// interface's lens flare and the weapons system's shots. Installed at
// start-up; a missing hook does nothing.
struct LevelHooks {
    std::function<Vec3()> sunPosition;
    // The flare gets the sun's screen position only when the sun is on
    // screen, then draws (it fades in and out on its own).
    std::function<void(IPMMObject& flare, bool onScreen, bool sunVisible, std::int32_t x, std::int32_t y)>
        drawLensFlare;
    std::function<void(const std::string& prototype, const Vec3& position, const Vec3& direction)> spawnShot;
};
void SetLevelHooks(LevelHooks hooks);
const LevelHooks& GetLevelHooks();

// Whether a vehicle heading `heading` runs against a road whose direction is
// `roadAngle` (radians): their difference, brought into [0, 6.283), lies
// strictly between a quarter and three quarters of a turn.
bool IsHeadingAgainstRoad(float heading, float roadAngle);

// What every kind of level is to the engine: the one current level, its
// class name and its stop. The game's level is one; a program's build may
// bring its own.
class IPLevel {
public:
    IPLevel() = default;
    virtual ~IPLevel();
    IPLevel(const IPLevel&) = delete;
    IPLevel& operator=(const IPLevel&) = delete;

    virtual std::string GetClassName() const = 0;
    // Takes the running parts down; safe to repeat.
    virtual void Stop() = 0;
    // The level's main light, which the sky writes every frame; null for none.
    virtual Platform::Light* GetMainLight() { return nullptr; }
    // Queues the main light on the renderer's light list (the sky calls it
    // each frame after writing the light); a full list takes nothing more.
    virtual void AddSunLight();

    // What the script bindings read and set of whatever level is current.
    // The defaults are a level with none of it.
    // The vehicle the player bindings and the display work on.
    virtual CPVehicleObject* GetPlayerVehicle() const { return nullptr; }
    // The level's vehicles in load order (in rolling mode the player's too).
    virtual const std::vector<CPRefPtr<CPVehicleObject>>& GetVehicles() const;
    // The flag that runs the level's race clocks.
    virtual bool IsRaceStarted() const { return false; }
    virtual void SetRaceStarted(bool) {}
    virtual void ResetClocks() {}
    virtual void SetTimeLimit(float) {}
    // Seconds the level has run, as the display shows them.
    virtual float GetLevelTime() const { return 0; }
    // Holds `flare` (replacing the one held) with its light at `position`.
    virtual void SetLensFlare(const CPRefPtr<IPMMObject>&, const Vec3&) {}
    virtual float GetPlayerSpeed() const { return 0; }
    // The level's extent on x and y.
    virtual Vec2 GetLevelSize() const { return Vec2(); }
    // The camera set in use: 0, 1 or 2.
    virtual std::int32_t GetCameraMode() const { return 0; }
    // The "fov" of the "camera" set (0) or of "camera2" (1), in degrees.
    virtual float GetSetFieldOfView(std::int32_t) const { return 0; }
    virtual bool IsPlayerMovingBackwards() const { return false; }
    // The level's end: the finish crossed, the race decided.
    virtual bool IsFinished() const { return false; }
    // Shots that scripts place are refused once the level stops.
    virtual bool IsShootingAllowed() const { return false; }
    // The game camera's first view, null without a camera; the point the
    // camera follows and its angle about the vertical.
    virtual const CPPerspectiveCamera* GetViewCamera() const { return nullptr; }
    virtual Vec3 GetCameraAimPoint() const { return Vec3(); }
    virtual float GetCameraYaw() const { return 0; }

    // The current level of whatever kind; null when none exists.
    static IPLevel* GetCurrent();

protected:
    // Makes `level` the current level. An earlier one would otherwise run
    // on, unreachable, with its tasks and bodies: it is stopped and deleted.
    static void MakeCurrent(IPLevel* level);
    // Clears the current level when it is `level`; true when it was.
    static bool LeaveCurrent(const IPLevel* level);
};

// The running level: terrain, placed objects, pickups, finish, checkpoints,
// the player's vehicle, the game camera and the spatial tree. At most one
// exists; every subsystem reaches it through GetInstance.
class CPLevel : public IPLevel {
public:
    // Stops and deletes an earlier level first, so two never run at once.
    CPLevel();
    ~CPLevel() override;

    std::string GetClassName() const override { return "CPLevel"; }

    // The current level when it is the game's level.
    static CPLevel* GetInstance();

    // Reads "Data\Levels\<name>.lvl" and builds the level. False when the
    // file cannot be read or is corrupt; the level then holds no objects.
    bool Load(const std::string& name);
    void SetPlayerName(const std::string& name) { m_playerModelName = name; }
    // Bakes the matrix into the vertices of the object's render objects.
    void BakeTransform(const CPRefPtr<CPGameObject>& object, const Matrix4& matrix);
    void LoadCheckpoint(const std::string& kind, const Vec3& position, const Quaternion& rotation);
    // Runs the loaded level: physics, camera views, the per-frame update and
    // the start commands. A level that did not load or that was stopped is
    // refused with a report (false); a restart loads the level anew.
    bool Start();
    // Takes the running parts down; the objects stay until deletion. Safe on
    // a level that never started or is already stopped.
    void Stop() override;
    Platform::Light* GetMainLight() override { return &m_sunLight; }
    CPVehicleObject* GetPlayerVehicle() const override;
    const std::vector<CPRefPtr<CPVehicleObject>>& GetVehicles() const override { return m_vehicles; }
    bool IsRaceStarted() const override { return m_raceStarted; }
    void SetRaceStarted(bool started) override { m_raceStarted = started; }
    void SetTimeLimit(float seconds) override { m_countdown = seconds; }
    float GetLevelTime() const override { return m_levelTime; }
    void SetLensFlare(const CPRefPtr<IPMMObject>& flare, const Vec3& position) override;
    float GetPlayerSpeed() const override { return m_playerSpeed; }
    Vec2 GetLevelSize() const override { return Vec2(m_groundWidth, m_groundDepth); }
    std::int32_t GetCameraMode() const override { return m_cameraViewMode; }
    float GetSetFieldOfView(std::int32_t set) const override { return set == 0 ? m_cameraFov : m_camera2Fov; }
    bool IsFinished() const override { return m_finished; }
    bool IsShootingAllowed() const override { return !m_noShooting; }
    const CPPerspectiveCamera* GetViewCamera() const override;
    Vec3 GetCameraAimPoint() const override;
    float GetCameraYaw() const override;
    // The level's work of one frame (its updater task's call).
    void Update();
    // Moves dynamic objects in (direction > 0) or out of the simulation
    // around the player.
    void UpdateActiveWindow(std::int32_t direction);
    // Places the game camera from the followed vehicle and updates it.
    void PlaceCamera();
    // Camera key set 0 ("camera"), 1 ("camera2") or 2 (in-car, "camera3").
    void SetCameraMode(std::int32_t mode);
    CPRefPtr<CPCamera> GetCamera() const;
    // The race clock: the time limit in the timed mode, else 0.
    void ResetClocks() override;
    void RestoreVehicles();
    void ClearGloomFlag() { m_gloomRestored = false; }
    // The player's vehicle aims (and fires) at `aim`; nothing without one.
    void SetPlayerWeaponPos(const Vec3& aim, const CPRefPtr<CPGameObject>& target);
    bool IsPlayerMovingBackwards() const override;

    // The run's recording, one frame per 0.05 s of level time, and the
    // ghost's replay of the current mode's record.
    void RecordRun();
    void ReplayGhost(CPRenderBlock& block);
    // The vehicle's pose at `time`; children the model lacks give a zero
    // pose and a false flag.
    static CPGhostFrame CaptureGhostFrame(CPGameObject& vehicle, float time);
    // The ghost between frames p and c at fraction t.
    static void PoseGhost(CPGameObject& ghost, const CPGhostFrame& p, const CPGhostFrame& c, float t);

    // Queries on the first track line; false (no result) without one.
    bool GetPlayerSplineAngle(bool reload, float& heading, float& lineAngle);
    bool GetClosestLineCenter(float x, float y, std::int32_t offset, Vec3& point, float& angle);
    bool GetSplineLinePoint(std::int32_t index, Vec3& point) const;

    // The program-wide activation-window cycle back to its start value.
    static void ResetActivationCycle();

    // Hit queries and searches (shots, enemy combat, scripts). Queries that
    // read the player vehicle leave it out when there is none.
    bool HitTestRay(RayQuery& query);
    bool HitTestInterfaceRay(RayQuery& query);
    bool TestVehicles(RayQuery& query);
    void CollectInRadius(const Vec3& centre, float radius, std::vector<CPRefPtr<CPGameObject>>& found);
    // a0 x + a1 y + a2 > 0 and b0 x + b1 y + b2 < 0, strictly.
    void CollectInWedge(const Vec3& a, const Vec3& b, std::vector<CPRefPtr<CPGameObject>>& found);
    void CollectCollisionBoxes(std::vector<CPBBox>& boxes);

    // True for the body of one of this level's "tunnel" objects.
    bool IsTunnelBody(const Platform::PhysicsBody* body) const { return m_tunnelBodies.Contains(body); }
    const TunnelBodies& GetTunnelBodies() const { return m_tunnelBodies; }
    CPQuadTreeNode* GetQuadTree() const { return m_quadTree.get(); }

    // --- Fields, in the order the level's data lists them ---
    CPRefPtr<CPGameObject> m_ghostVehicle;
    float m_levelTime = 0;
    float m_lastFrameTime = 0;
    std::int32_t m_ghostFrameIndex = 0;
    float m_roadAngle = 0;
    std::int32_t m_cameraViewMode = 0;
    CPRefPtr<IPMMObject> m_lensFlare;
    // Where scripts put the flare's light; the flare itself follows the sky's sun.
    Vec3 m_lensFlarePosition;
    float m_camera2Angle = 0;
    float m_cameraAngle = 0;
    float m_currentAngle = 0;
    float m_orbitDirection = 1.0f;
    bool m_rolling = true;
    std::string m_playerModelName;
    std::vector<std::string> m_vehicleModelNames;
    // Seconds of a double-precision monotonic clock at the last update.
    double m_wallClock = 0;
    CPRefPtr<TrackLine> m_trackLines[3];
    std::map<std::string, Vec3> m_sourcePositions;
    std::list<Checkpoint> m_checkpoints;
    std::list<Checkpoint>::iterator m_currentCheckpoint;
    CPRefPtr<CPGameObject> m_currentCheckpointObject;
    CPRefPtr<IPTask> m_updaterTask;
    CPRefPtr<IPTask> m_extraTasks[2];
    CPRefPtr<CPGameObject> m_levelMesh;
    CPRefPtr<CPGameObject> m_roadMesh;
    CPRefPtr<CPGameObject> m_groundPlane;
    CPRefPtr<CPLevelBranch> m_branchRoot;
    std::unique_ptr<CPQuadTreeNode> m_quadTree;
    std::list<CPRefPtr<CPGameObject>> m_activeDynamic;
    std::list<CPRefPtr<CPGameObject>> m_dormantDynamic;
    std::list<CPRefPtr<CPGameObject>> m_targets;
    std::list<CPRefPtr<CPGameObject>> m_boostPickups;
    std::vector<float> m_boostTimers;
    CPRefPtr<CPCamera> m_camera;
    Platform::Light m_sunLight;
    float m_groundWidth = 10.0f;
    float m_groundDepth = 10.0f;
    float m_countdown = 0;
    float m_playerSpeed = 0;
    std::uint32_t m_ambientColor = 0;
    float m_currentDistance = 7.0f;
    float m_currentHeight = 2.0f;
    // Key values the description does not give keep these construction
    // values; a divisor of 0 means "no speed term".
    float m_camera2Distance = 7.0f;
    float m_camera2Height = 2.0f;
    float m_cameraDistance = 7.0f;
    float m_cameraHeight = 2.0f;
    float m_camera3Distance = 0;
    float m_camera3Height = 2.0f;
    float m_camera2Blur = 0;
    float m_cameraBlur = 0;
    float m_camera3Blur = 0;
    float m_currentAngleDiv = 0;
    float m_currentDistanceDiv = 0;
    float m_camera2AngleDiv = 0;
    float m_camera2DistanceDiv = 0;
    float m_cameraAngleDiv = 0;
    float m_cameraDistanceDiv = 0;
    std::int32_t m_levelNumber = 0;
    CPVehicleObject* m_followedVehicle = nullptr; // held through m_playerVehicle
    std::vector<CPRefPtr<CPVehicleObject>> m_vehicles;
    float m_playerHeading = 0;
    float m_cameraModeClock = 0;
    std::int32_t m_cameraAngleMode = 0;
    bool m_gloomRestored = true;
    bool m_raceStarted = false;
    // Without both start posts the line is 0 and its centre the origin.
    Vec3 m_startLine;
    Vec3 m_startLineCentre;
    bool m_finished = false;
    std::vector<EffectZone> m_effectZones;
    FinishBand m_finishBand;
    std::string m_playerModelCopy;
    std::list<CPRefPtr<CPGameObject>> m_starPickups;
    std::int32_t m_starsCollected = 0;
    std::vector<CPGhostFrame> m_recordedRun;
    float m_medalTimes[3] = {};
    float m_starTimes[3] = {};
    CPRefPtr<CPVehicleObject> m_playerVehicle;
    float m_cameraFov = 50.0f;
    float m_camera2Fov = 50.0f;
    bool m_stopped = false;
    bool m_started = false;
    // Shots that scripts place are refused from the level's stop on.
    bool m_noShooting = false;
    // Raised by the player's fire request; nothing reads it.
    bool m_fireRequest = false;
    // Where the player line search resumes.
    TrackLineSegment* m_playerLineHint = nullptr;

    // Where the level placed the player and the start posts.
    Vec3 m_startPosition{100, 100, 1};
    Quaternion m_startRotation{0, 0, 0, 1};
    Vec3 m_leftPostPosition;
    Vec3 m_rightPostPosition;

private:
    bool BuildFrom(const std::string& name, const LevelFile& file);
    void StartIdle(CPGameObject& object);
    CPRefPtr<CPGameObject> PlaceObject(const std::string& kind, const LevelObjectRecord& record, bool pickup);
    void BuildGroundPlane(const std::string& name);
    void BuildRoad();
    void PlaceVehicle(std::vector<CPRefPtr<CPGameObject>>& dynamicObjects);
    void ReadCameraKeys();
    void Finish();
    bool IsPlayerNear(const RayQuery& query) const;

    TunnelBodies m_tunnelBodies;
};
