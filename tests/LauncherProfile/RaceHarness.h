#pragma once

#include "Core/IPMMObject.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Game/AI_Task.h"
#include "Game/PGameData.h"
#include "Game/PWeaponsSystem.h"
#include "LauncherExtras/CurrentRaceLevel.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRacePhysics.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "LauncherExtras/PSpline.h"
#include "Platform/AudioHeadless.h"
#include "Platform/Browser.h"
#include "Platform/Graphics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"
#include "UserInterface/PFontManager.h"
#include "support/ScopedGuards.h"
#include "support/ScopedObjectPhysics.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The race's test terrains: a grid from x -30 to 30 and y -150 to 30, 3
// units apart, flat at height 0 or rising by 0.1 for every unit towards -y
// (the way the cars' noses point).
// Loop: a flat square from -100 to 100 on x and y, 4 units apart, room for a
// ring road.
enum class RaceTerrain { Flat, Slope, Loop };
constexpr float kRaceSlope = 0.1f;
float RaceTerrainHeight(RaceTerrain terrain, float y);

// The current race level as the harness stands in for it.
class StandInRaceLevel : public CurrentRaceLevel {
public:
    CPVehicleObject* GetPlayerCar() const override { return player; }
    const std::vector<CPRefPtr<CPVehicleObject>>& GetCars() const override { return cars; }
    bool IsRaceRunning() const override { return running; }
    bool IsReversed() const override { return reversed; }
    bool IsGloom() const override { return gloom; }
    std::int32_t GetCameraMode() const override { return cameraMode; }
    CPSpline* GetPath(Path which) const override { return which == PATH_CENTRE ? centrePath : nullptr; }
    CPLine* GetFirstNode(Path which) const override
    {
        return which == PATH_CENTRE && centrePath ? centrePath->GetFirstNode() : nullptr;
    }
    std::int32_t GetLevelNumber() const override { return levelNumber; }
    Vec3 GetViewForward() const override { return viewForward; }
    bool IsGameOver() const override { return gameOver; }
    float GetTrackHeading() const override { return trackHeading; }
    float GetCameraHeadingOffset() const override { return cameraHeadingOffset; }
    CPRaceCamera* GetRaceCamera() const override { return camera; }
    CPLine* GetPlayerPathNode() const override { return playerNode; }
    float GetPlayerPathHeading() const override { return playerHeading; }
    void ClearGloomFlag() override { gloom = false; }
    void RestoreDynamicObjects() override { ++restored; }
    void SetReversed(bool on) override { reversed = on; }
    void SetPlaceToFinish(std::int32_t place) override { placeToFinish = place; }
    float GetCheckpointTime() const override { return checkpointTime; }
    bool IsSingleRace() const override { return singleRace; }
    bool IsTimeAttack() const override { return timeAttack; }
    void SetFieldOfView(float degrees) override { fieldOfView = degrees; }
    void ApplyCameraMode(std::int32_t mode) override { cameraMode = mode; }

    CPVehicleObject* player = nullptr;
    std::vector<CPRefPtr<CPVehicleObject>> cars;
    // The race level's clock starts stopped too (scripts start it).
    bool running = false;
    bool reversed = false;
    bool gloom = true;
    std::int32_t cameraMode = 0;
    CPSpline* centrePath = nullptr;
    CPRaceCamera* camera = nullptr;
    CPLine* playerNode = nullptr;
    float playerHeading = 0;
    int restored = 0;
    Vec3 viewForward{0, -1, 0};
    bool gameOver = false;
    float trackHeading = 0;
    float cameraHeadingOffset = 0;
    std::int32_t levelNumber = 1;
    std::int32_t placeToFinish = 0;
    float checkpointTime = 0;
    bool singleRace = false;
    bool timeAttack = false;
    float fieldOfView = 0;
};

// The race game data, the store's one instance while it lives, with its
// level started (the cars' once-a-frame work waits for that).
struct ScopedRaceGameData {
    ScopedRaceGameData() { data->m_levelStarted = true; }
    std::unique_ptr<CPRaceGameData> data = std::make_unique<CPRaceGameData>();
};

// The launcher build's race as the launcher never runs it: the engine's
// singletons made as a race needs them (the renderer, the race physics with
// its ODE world on a test terrain, the particles with the sample's "iskra"
// and "pil_", the weapons system, the AI task with race controllers, a
// script manager, the race game data with its level started, the sky factory
// and the fonts as the game's start-up installs them) in a temporary game
// folder holding the sample car "zil_130_", and kernel passes whose frame
// delta, frame counter and running time the harness advances.
//
// The launcher's build never deletes engine objects, so singletons would
// outlive a harness: run every harness in a process of its own (RunIsolated).
class RaceHarness {
public:
    // With `glWindow` the renderer runs on the GL backend in that window,
    // with the sample's effects and textures.
    explicit RaceHarness(RaceTerrain terrain, void* glWindow = nullptr);
    ~RaceHarness();
    RaceHarness(const RaceHarness&) = delete;
    RaceHarness& operator=(const RaceHarness&) = delete;

    // False, with the reason in the test's failures, when a service did not start.
    bool Ready() const { return m_ready; }

    // A car of the sample model at `position` (its wheels' lowest point on
    // the ground there), nose towards -y, added to the physics with its race car.
    CPRefPtr<CPRaceVehicleObject> AddCar(const Vec3& position, bool player);
    // The audio manager on the headless sound device, with the sample's
    // sound table; false, with a failure, when it did not start.
    bool StartAudio();
    // The sample's strings into the race game data.
    void LoadStrings();
    // A sample bonus object ("pickup_repair.rdf" ...) placed at `position`
    // and entered in the game data's bonus list.
    CPRefPtr<CPGameObject> AddBonus(const std::string& description, const Vec3& position);
    Platform::HeadlessAudio& Audio() { return m_audio; }
    // A closed track spline: a circle of `radius` about the origin at height
    // `z`, of `segments` cubic pieces in counter-clockwise order.
    CPRefPtr<CPSpline> MakeCircleTrack(float radius, int segments, float z = 0);
    CPObjectLoader& Loader() { return *m_loader; }
    // `frames` kernel passes of `delta` seconds each. As in the kernel's
    // pass, a task stopped before its turn comes off the list instead of
    // running; one added during a pass runs from the next.
    void Run(int frames, float delta = 1.0f / 60.0f);
    CPKernel& Kernel() { return m_kernel; }

    CPRacePhysics& Physics() { return *m_physics; }
    CPParticlesManager& Particles() { return *m_particles; }
    StandInRaceLevel& Level() { return m_level; }
    CPRender& Render() { return *m_render; }
    CPMaterialLibrary& Library() { return *m_library; }
    const std::string& Folder() const { return m_folder.Path(); }
    LogCapture& Log() { return m_log; }
    CPRenderObject* TerrainMesh() const { return m_terrainMesh.Get(); }
    CPGameObject* TerrainObject() const { return m_terrain.Get(); }

private:
    void WriteGameFolder(bool gl);
    void BuildTerrain(RaceTerrain terrain);

    LogCapture m_log;
    std::vector<std::string> m_browserEvents;
    // The pages' views of the launcher's set-up (the harness shows none).
    Platform::HeadlessBrowsers m_browsers{m_browserEvents};
    Platform::HeadlessAudio m_audio;
    std::unique_ptr<ScopedAudioBackend> m_audioBackend;
    std::unique_ptr<CNAudio> m_sounds;
    int m_window = 0;
    ScopedDefaultSettings m_settings;
    ScopedArchives m_archives;
    TempFolder m_folder;
    std::unique_ptr<ScopedWorkingFolder> m_working;
    ScopedObjectPhysics m_objectPhysics;
    ScopedGraphicsFactory m_graphics;
    std::unique_ptr<CPMaterialLibrary> m_library;
    std::unique_ptr<CPObjectLoader> m_loader;
    std::unique_ptr<CPScriptManager> m_scripts;
    std::unique_ptr<CPFontManager> m_fonts;
    std::unique_ptr<ScopedRaceGameData> m_data;
    CPKernel m_kernel;
    CPRefPtr<CPRender> m_render;
    CPRefPtr<CPRacePhysics> m_physics;
    CPRefPtr<CPParticlesManager> m_particles;
    CPRefPtr<CPWeaponsSystem> m_weapons;
    CPRefPtr<AI_Task> m_ai;
    CPRefPtr<CPGameObject> m_terrain;
    CPRefPtr<CPRenderObject> m_terrainMesh;
    StandInRaceLevel m_level;
    bool m_ready = false;
};

// Runs `source` as a script does, in a script state of its own with the
// installed tables, to its end; a failure names the Lua error.
void RunLuaChunk(const std::string& source);

// Runs `body` in a child process, so that the launcher build's singletons
// and never-deleted objects stay there; the failures the child adds fail the
// test, and a case after a failed one is judged on its own.
void RunIsolated(const std::function<void()>& body);
