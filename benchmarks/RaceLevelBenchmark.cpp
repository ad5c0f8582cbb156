// One frame of the race build's sample race level2 with three cars (its
// update: the race rules, the laps, the cars, the camera and the frame's
// collection; and the headless renderer's frame) against one frame of the
// game's level1 with its motorbike, in the same run.
//
// The two levels need the two build profiles, and a process takes one: the
// game's level runs here, the race level in a child process started in the
// launcher's profile, which times its frames one by one and hands the times
// back; the race benchmark reports them as its iterations (manual time).
#include "Core/BuildProfile.h"
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/AI_Task.h"
#include "Game/LevelPhysics.h"
#include "Game/ObjectPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PWeaponsSystem.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PRaceObjectLoader.h"
#include "LauncherExtras/PRacePhysics.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"

#include "SampleLevelServices.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr int kSettleFrames = 120;
constexpr int kTimedFrames = 1000;

// One frame of level1 at its start, as LevelBenchmark's frame does it.
void GameLevel1Frame(benchmark::State& state)
{
    SampleLevelServices services(state);
    if (!services.ok)
        return;
    auto* level = new CPLevel;
    if (!level->Load("level1") || !level->Start()) {
        state.SkipWithError("level1 does not start");
    } else {
        for (int frame = 0; frame < kSettleFrames; ++frame) {
            g_frameDelta = kFrame;
            services.physics->Update();
            level->Update();
            services.render->Update();
        }
        for (auto _ : state) {
            g_frameDelta = kFrame;
            level->Update();
            services.render->Update();
        }
        g_frameDelta = 0;
    }
    level->Stop();
    delete level;
}

// In the child: level2 loaded and started with its two opponents, settled,
// then kTimedFrames frames timed one by one into `times` (seconds). False
// when the race does not start.
bool TimeRaceFrames(std::vector<double>& times)
{
    EngineProfileInternal::ResetForTesting(EngineProfile::Launcher);
    std::filesystem::current_path(KORVANTA_GAME_FOLDER);
    RestoreDefaultSettings();
    LogCapture log;
    if (FAILED(MountArchives()))
        return false;
    InstallRaceGameDataFactory();
    InstallRaceAccessPoints();
    InstallRaceLevelBranches();
    InstallRaceObjectLoader();
    // The launcher's build never deletes engine objects: everything below
    // lives until the child ends.
    auto* library = new CPMaterialLibrary;
    CPRefPtr<CPRender> render = new CPRender;
    if (!render->Start())
        return false;
    [[maybe_unused]] CPObjectLoader* loader = CPObjectLoader::Create().release();
    new CPScriptManager;
    auto* data = new CPRaceGameData;
    auto* kernel = new CPKernel;
    CPRefPtr<CPParticlesManager> particles = new CPParticlesManager;
    particles->SetPriority(CPParticlesManager::kPriority);
    CPRefPtr<CPWeaponsSystem> weapons = new CPWeaponsSystem;
    weapons->SetPriority(CPWeaponsSystem::kPriority);
    CPRefPtr<AI_Task> ai = new AI_Task;
    CPRefPtr<CPPhysics> physics = CPPhysics::Create();
    kernel->AddTask(CPRefPtr<IPTask>(particles));
    kernel->AddTask(CPRefPtr<IPTask>(weapons));
    (void)library;
    data->m_levelTransportCount = 2;
    data->m_roundsNumber = 3;
    auto* level = new CPRaceLevel;
    if (!level->Load("level2", false, false) || !level->Start() || level->m_vehicles.size() != 2)
        return false;
    data->m_levelStarted = true;
    level->m_clockRunning = true;
    level->SetFieldOfView(level->m_cameraFov);
    // The cars settle on the road and the camera eases in.
    for (int frame = 0; frame < kSettleFrames; ++frame) {
        g_frameDelta = kFrame;
        physics->Update();
        level->Update();
        render->Update();
    }
    times.reserve(kTimedFrames);
    for (int frame = 0; frame < kTimedFrames; ++frame) {
        g_frameDelta = kFrame;
        const auto start = std::chrono::steady_clock::now();
        level->Update();
        render->Update();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    g_frameDelta = 0;
    return true;
}

// The child's frame times, read once per run.
const std::vector<double>* RaceFrameTimes()
{
    static std::vector<double> times;
    static bool measured = false;
    if (measured)
        return times.empty() ? nullptr : &times;
    measured = true;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return nullptr;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        std::vector<double> own;
        if (TimeRaceFrames(own))
            (void)!write(pipeEnds[1], own.data(), own.size() * sizeof(double));
        close(pipeEnds[1]);
        _exit(0);
    }
    close(pipeEnds[1]);
    double value = 0;
    while (read(pipeEnds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value))
        times.push_back(value);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return times.empty() ? nullptr : &times;
}

void RaceLevel2FrameWithThreeCars(benchmark::State& state)
{
    const std::vector<double>* times = RaceFrameTimes();
    if (!times) {
        state.SkipWithError("level2 does not start in the launcher's profile");
        return;
    }
    std::size_t next = 0;
    for (auto _ : state) {
        state.SetIterationTime((*times)[next]);
        next = (next + 1) % times->size();
    }
    state.counters["frames timed"] = static_cast<double>(times->size());
}

} // namespace

BENCHMARK(GameLevel1Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(RaceLevel2FrameWithThreeCars)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
