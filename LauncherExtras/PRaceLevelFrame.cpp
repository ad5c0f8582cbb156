// The race level's work of one frame: the race rules (clocks, places and
// the outcome, the time-attack record, checkpoints, the level's time limit,
// boost arrows, the player's fixed step, the AI records), lap counting along
// the centre path, and the camera, the ghost car and the frame's drawing.
#include "LauncherExtras/PRaceLevel.h"

#include "Core/Geometry.h"
#include "Core/PGlobalTimer.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "DynamicSky/SkyShared.h"
#include "Game/AI_Task.h"
#include "Game/PLevelBranch.h"
#include "Game/PQuadTreeNode.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "LauncherExtras/PSpline.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"
#include "Render/PCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"
#include "UserInterface/PLensFlareInterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.14159265358979f;
// The startup timer stops growing once it reaches 16 s.
constexpr float kStartupTimerEnd = 16.0f;
// One step of the player's car at 60 Hz.
constexpr float kPlayerStep = 0.016666668f;
// Lets an accumulator that falls just short of a whole step, through float rounding, still take
// that step.
constexpr float kStepRounding = 1e-6f;
// Seconds after a boost sound before an arrow can play it again.
constexpr float kBoostCooldown = 2.0f;
constexpr float kNitroFull = 100.0f;
constexpr float kDirectorPeriod = 1.5f;
// A ghost sample is taken only once more than this has passed since the last one, so there are at
// most 20 samples a second.
constexpr float kGhostSamplePeriod = 0.05f;
constexpr float kTrackSearchRadius = 40.0f;
// A node farther than this (squared, on x and y) from a car is never its nearest.
constexpr float kNearestNodeBound = 100000.0f;
// A move between nearest nodes of 15 or more either way is read as crossing the ring's ends, not
// as a jump along it.
constexpr std::int32_t kWrapStep = 15;
constexpr std::int32_t kViewLapSlack = 20;
constexpr std::int32_t kAILapSlack = 50;
// Below this much progress on the first lap, a car at the start node has its total progress held
// at 0.
constexpr std::int32_t kStartResetProgress = 70;
// How far, across the start line, the view target may be from the line's centre and still count a
// lap.
constexpr float kStartLineReach = 2.0f;
// Only the first five vehicles get lap counting, AI records and published positions.
constexpr std::int32_t kAICounted = 5;
constexpr std::int32_t kLapPathCars = 20;
// The entry in the places that stands for the view target, kept apart from the AI indexes 0 to 4
// that share the array.
constexpr std::int32_t kViewTargetPlace = 10;
constexpr std::int32_t kTypeNoLapPath = 4;
constexpr std::int32_t kTypeNoAICount = 8;
constexpr float kDegreesToRadians = 0.0174533f;
// In view style 1 the camera's base point sits at two thirds of the usual height above the car.
constexpr float kStyleOneHeight = 0.6666667f;

// Null when the game data is missing or is not race game data; callers check for it.
CPRaceGameData* RaceData()
{
    return dynamic_cast<CPRaceGameData*>(CPGameData::GetInstance());
}

// Does nothing when there is no script manager.
void Send(const char* script, const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByName(script, command, params);
}

void ShowMessage(const char* message)
{
    Send("game_interface", "show_message", message);
}

void GameOver()
{
    Send("jeep", "game_over", "");
}

CPRaceVehicleObject* AsRaceCar(const CPRefPtr<CPVehicleObject>& car)
{
    // Assumes every vehicle in the level is a race vehicle object; a null pointer stays null.
    return static_cast<CPRaceVehicleObject*>(car.Get());
}

// Gives 0 when there is no car or the car has no race model.
float CarSpeed(const CPRaceVehicleObject* car)
{
    const CPRaceCar* model = car ? car->GetRaceCar() : nullptr;
    return model ? model->GetSpeed() : 0.0f;
}

// The car's nose direction: (0, -1, 0) turned by its rotation.
Vec3 Forward(const CPGameObject& object)
{
    return Vec3Rotate(Vec3(0, -1, 0), object.GetRotation());
}

// Controller i of the AI task: the first list below 5, the second after.
AI_RaceVehicle* ControllerOf(std::size_t i)
{
    AI_Task* task = AI_Task::GetInstance();
    if (!task)
        return nullptr;
    const auto& first = task->GetFirstList();
    const auto& second = task->GetSecondList();
    const std::size_t firstCount = AI_Task::kFirstListCount;
    AIController* controller = nullptr;
    // An index past the end of both lists gives no controller, and so does a controller that is
    // not a race vehicle controller.
    if (i < firstCount)
        controller = i < first.size() ? first[i].Get() : nullptr;
    else if (i - firstCount < second.size())
        controller = second[i - firstCount].Get();
    return dynamic_cast<AI_RaceVehicle*>(controller);
}

// The decimal key the game data's AI tables file slot i under.
const std::string& AIKey(std::int32_t i)
{
    static const std::string keys[kLapPathCars] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9",
                                                   "10", "11", "12", "13", "14", "15", "16", "17", "18", "19"};
    // No bounds check: i must lie in 0 to 19.
    return keys[i];
}

// The progress a lap needs: the ring less the slack, but on a short ring at
// least half of it, and at least one node. Otherwise a car on the grid
// counts a lap as it first crosses the start, and one standing on the start
// node counts a lap every frame.
std::int32_t LapThreshold(std::int32_t nodes, std::int32_t slack)
{
    // With 100 nodes and slack 20 a lap needs 80 steps; with 30 nodes it needs max(10, 15, 1) =
    // 15; with an empty ring it needs 1.
    return std::max({nodes - slack, nodes / 2, 1});
}

bool HoldsPlace(const std::int32_t (&places)[3], std::int32_t who)
{
    // An empty place holds -1.
    return places[0] == who || places[1] == who || places[2] == who;
}

// The first empty place becomes `who`, unless a place already holds it.
void TakePlace(std::int32_t (&places)[3], std::int32_t who)
{
    if (HoldsPlace(places, who))
        return;
    for (std::int32_t& place : places)
        if (place == -1) {
            place = who;
            return;
        }
}

std::int32_t NearestLapNode(const CPRaceLevel& level, const Vec3& position)
{
    // The distance is squared and taken on x and y only, so height never decides the nearest node;
    // an empty ring, or one with every node beyond the bound, gives -1.
    float best = kNearestNodeBound;
    std::int32_t found = -1;
    for (std::size_t i = 0; i < level.m_nodeRing.size(); ++i) {
        const Vec3& node = level.m_nodeRing[i]->m_centre;
        const float dx = position.x - node.x;
        const float dy = position.y - node.y;
        const float distance = dx * dx + dy * dy;
        // Of equal candidates the later node wins.
        if (distance <= best) {
            best = distance;
            found = static_cast<std::int32_t>(i);
        }
    }
    return found;
}

std::int32_t LapNodeStep(const CPRaceLevel& level, std::int32_t from, std::int32_t to)
{
    // Example: on a ring of 101 nodes wrap is 100, so a move from node 99 to node 1 gives -98 +
    // 100 = +2 (forward across the ends); any move of -14 to 14 passes unchanged.
    const std::int32_t wrap = static_cast<std::int32_t>(level.m_nodeRing.size()) - 1;
    std::int32_t delta = to - from;
    if (delta <= -kWrapStep)
        delta += wrap;
    else if (delta >= kWrapStep)
        delta -= wrap;
    return delta;
}

// What the camera follows this frame, taken before the cars are driven.
struct ViewFrame {
    // Stays false when there is no view target; the frame's drawing then leaves the camera's view
    // as it is.
    bool valid = false;
    Vec3 position;
    Vec3 forward;
    Vec3 up;
    float heading = 0;
};

void RunCameraDirector(CPRaceLevel& level, float dt)
{
    // Each time the timer passes 1.5 s it restarts. Half the time a view style from 0 to 2 is
    // drawn, and drawing the style already in use changes nothing, not even the heading offset.
    // Otherwise camera mode 0 or 1 is applied, which also puts the view back on the player's car.
    level.m_directorTimer += dt;
    if (level.m_directorTimer <= kDirectorPeriod)
        return;
    level.m_directorTimer = 0;
    if (Platform::Rand() % 2 != 0) {
        const std::int32_t style = Platform::Rand() % 3;
        if (style == level.m_viewStyle)
            return;
        level.m_viewStyle = style;
        level.m_cameraHeadingOffset = 0;
    } else {
        level.ApplyCameraMode(Platform::Rand() % 2);
    }
}

void UpdateOutcome(CPRaceLevel& level, CPRaceGameData* data)
{
    // Places are filled by the lap counting, so an outcome is acted on the frame after a finish.
    // In a normal race, first place ends the game only when m_placeToFinish is 0 or more, but the
    // race is marked over either way.
    if (level.m_places[0] == kViewTargetPlace) {
        if (!level.m_timeAttack) {
            Send("game_interface", "place", "1st");
            if (level.m_placeToFinish >= 0) {
                ShowMessage("finish!");
                GameOver();
                level.m_gameOver = true;
            }
        } else {
            // The lap just completed: the lap before the current one.
            float lapTime = 0;
            if (data) {
                const std::int32_t entry = data->m_roundIndex - 2;
                if (entry >= 0 && static_cast<std::size_t>(entry) < data->m_roundTimes.size())
                    lapTime = data->m_roundTimes[static_cast<std::size_t>(entry)];
            }
            CPLevelRecord* record = data ? data->GetRaceRecord(level.m_levelIndex) : nullptr;
            // A record time of 0 means no record yet. A tie loses: with a record of 60 s, a lap of
            // 58 s replaces it and its ghost track, while a lap of 60 s shows "lost!".
            if (record && record->time != 0 && lapTime >= record->time) {
                ShowMessage("lost!");
            } else {
                if (record) {
                    record->time = lapTime;
                    record->name = level.m_playerModelCopy;
                    if (std::vector<SPRaceGhostSample>* track = data->GetRaceGhostTrack(level.m_levelIndex))
                        *track = level.m_ghostSamples;
                }
                ShowMessage("finish!");
            }
            GameOver();
            level.m_gameOver = true;
        }
        level.m_raceOver = true;
    } else if (level.m_places[1] == kViewTargetPlace || level.m_places[2] == kViewTargetPlace) {
        const bool second = level.m_places[1] == kViewTargetPlace;
        Send("game_interface", "place", second ? "2nd" : "3rd");
        level.m_raceOver = true;
        // m_placeToFinish is the lowest place index that still finishes: 0 lets only first place
        // finish, 1 lets second place finish, and 2 also lets third place finish.
        ShowMessage(level.m_placeToFinish >= (second ? 1 : 2) ? "finish!" : "lost!");
        GameOver();
        level.m_gameOver = true;
    }
    // All three places taken by others ends the race as lost.
    if (level.m_places[0] != -1 && level.m_places[1] != -1 && level.m_places[2] != -1 &&
        !HoldsPlace(level.m_places, kViewTargetPlace)) {
        level.m_raceOver = true;
        ShowMessage("lost!");
        GameOver();
        level.m_gameOver = true;
    }
}

ViewFrame FollowViewTarget(CPRaceLevel& level)
{
    ViewFrame view;
    const Quaternion& rotation = level.m_viewTarget->GetRotation();
    view.forward = Vec3Rotate(Vec3(0, -1, 0), rotation);
    view.up = Vec3Rotate(Vec3(0, 0, 1), rotation);
    view.position = level.m_viewTarget->GetPosition();
    // The heading is the angle whose cosine is the nose's x component, made negative when the nose
    // points towards negative y.
    view.heading = ClampedAcos(view.forward.x);
    if (view.forward.y < 0)
        view.heading = -view.heading;
    view.valid = true;

    level.m_viewSpeed = CarSpeed(level.m_viewTarget);
    CPRaceCamera* camera = level.m_camera.Get();
    if (!camera)
        return view;
    // A level nose gives a tilt target of 0; a nose pointing up or down gives up to pi/2 either
    // way.
    camera->m_tiltTarget = std::fabs(ClampedAcos(view.forward.z)) - kPi / 2;
    // The car descriptions give their angles in degrees; the camera turns by radians.
    camera->m_pitch = level.m_pitchInUse * kDegreesToRadians;
    camera->m_changed = true;
    bool targetSet = false;
    if (level.m_viewStyle == 1) {
        // A divisor the description left at 0 gives no speed term.
        const float speedTerm = level.m_distanceDivInUse > 0 ? level.m_viewSpeed / level.m_distanceDivInUse : 0.0f;
        // Example: distance 6, divisor 10 and speed 30 give a target distance of 9.
        camera->m_targetDistance = level.m_distanceInUse + speedTerm;
        camera->m_basePoint = view.position + Vec3(0, 0, level.m_heightInUse * kStyleOneHeight);
        targetSet = true;
    } else if (level.m_cameraSet == 0 || level.m_cameraSet == 1) {
        camera->m_distanceDivisor = level.m_distanceDivInUse;
        camera->m_targetDistance = level.m_distanceInUse;
        camera->m_basePoint = view.position + Vec3(0, 0, level.m_heightInUse);
        targetSet = true;
    }
    // A camera with no distance yet starts at its target distance rather than at 0.
    if (targetSet && camera->m_distance == 0)
        camera->m_distance = camera->m_targetDistance;
    const Vec3 velocity = level.m_viewTarget->GetCarVelocity();
    const float squared = Vec3Dot(velocity, velocity);
    // A squared velocity below 0.000001 counts as standing still.
    camera->m_speed = squared < 0.000001f ? 0.0f : std::sqrt(squared);
    return view;
}

void UpdateArrows(CPRaceLevel& level)
{
    if (level.m_arrows.empty() || !level.m_playerCar)
        return;
    const Vec3 player = level.m_playerCar->GetPosition();
    // Given a reserve of 0 or more, this fills the nitro reserve to exactly full.
    const auto topUp = [](CPRaceCar* model) {
        if (model)
            model->m_nitroReserve = std::fmin(model->m_nitroReserve + kNitroFull, kNitroFull);
    };
    for (const CPRefPtr<CPGameObject>& arrow : level.m_arrows) {
        if (!arrow)
            continue;
        const CPAABB& box = arrow->GetOverallBox();
        if (box.ContainsPoint(player)) {
            CPRaceCar* model = level.m_playerCar->GetRaceCar();
            // Only a reserve that is not yet full, with the cooldown run out, plays the sound and
            // restarts the cooldown; the top-up happens on every frame the player is inside,
            // either way.
            if (model && model->m_nitroReserve != kNitroFull && level.m_boostCooldown == 0) {
                CNAudio* audio = CNAudio::GetInstance();
                if (CPRefPtr<CNSound> sound = audio ? audio->GetSound("fast") : CPRefPtr<CNSound>()) {
                    // Stopping and rewinding a sound that is still playing makes each boost sound
                    // start from its beginning.
                    if (sound->IsPlaying()) {
                        sound->Stop();
                        sound->Rewind();
                    }
                    sound->Play(0, 0);
                }
                level.m_boostCooldown = kBoostCooldown;
            }
            topUp(model);
        }
        // Every other car inside any arrow's box is topped up too, with no cooldown.
        for (const CPRefPtr<CPVehicleObject>& car : level.m_vehicles)
            if (car && box.ContainsPoint(car->GetPosition()))
                topUp(AsRaceCar(car)->GetRaceCar());
    }
}

void UpdateCheckpoints(CPRaceLevel& level, CPRaceGameData* data)
{
    if (!level.m_playerCar || level.m_gameOver)
        return;
    const Vec3 player = level.m_playerCar->GetPosition();
    const std::int32_t count = static_cast<std::int32_t>(level.m_checkpoints.size());
    for (std::int32_t k = 0; k < count; ++k) {
        const SPRaceCheckpoint& checkpoint = level.m_checkpoints[static_cast<std::size_t>(k)];
        // The checkpoint last passed is skipped, so standing inside it counts nothing more; only
        // one checkpoint is taken per frame.
        if (!checkpoint.object || k == level.m_currentCheckpoint ||
            !checkpoint.object->GetOverallBox().ContainsPoint(player))
            continue;
        ++level.m_checkpointsPassed;
        // Time left on the clock from the previous checkpoint is shown as a bonus, cut to tenths
        // of a second.
        if (level.m_checkpointTimeLeft > 0) {
            const std::string text = data ? data->GetString("bonus_time") : std::string();
            const float shown = static_cast<float>(Platform::ClampedInt(level.m_checkpointTimeLeft * 10.0f)) * 0.1f;
            char params[256];
            std::snprintf(params, sizeof(params), "time,%s,%f", text.c_str(), static_cast<double>(shown));
            Send("game_interface", "bonus_points", params);
        }
        level.m_checkpointTimeLeft = checkpoint.timeBonus;
        const std::int32_t lap = data ? data->m_roundIndex : 0;
        // On lap 3 the pass that makes one more than the number of checkpoints gets no checkpoint
        // message; the ",1" or ",0" tells whether a checkpoint had been passed before.
        if (!(lap == 3 && level.m_checkpointsPassed == count + 1))
            Send("game_interface", "checkpoint", level.m_currentCheckpoint != -1 ? "checkpoint!,1" : "checkpoint!,0");
        level.m_currentCheckpoint = k;
        // Example with 4 checkpoints: passes count 1 to 4, and the fifth pass (the first
        // checkpoint again) sets the count back to 1.
        if (level.m_checkpointsPassed > count)
            level.m_checkpointsPassed = 1;
        return;
    }
}

void RecordGhost(CPRaceLevel& level)
{
    // The test is strict: a sample follows only once more than 0.05 s has passed since the one
    // before.
    if (!level.m_timeAttack || !level.m_playerCar || !(level.m_ghostSampleTime + kGhostSamplePeriod < level.m_raceTime))
        return;
    level.m_ghostSampleTime = level.m_raceTime;
    SPRaceGhostSample sample;
    sample.position = level.m_playerCar->GetPosition();
    sample.rotation = level.m_playerCar->GetRotation();
    sample.time = level.m_raceTime;
    level.m_ghostSamples.push_back(sample);
}

void ReplayGhost(CPRaceLevel& level, CPRenderBlock* block)
{
    if (!level.m_timeAttack || !level.m_ghostCar)
        return;
    CPRaceGameData* data = RaceData();
    const std::vector<SPRaceGhostSample>* track = data ? data->GetRaceGhostTrack(level.m_levelIndex) : nullptr;
    if (track && !track->empty()) {
        const std::vector<SPRaceGhostSample>& samples = *track;
        const std::int32_t last = static_cast<std::int32_t>(samples.size()) - 1;
        // The index is kept in range and only ever moves forward, so race time must not go back
        // during a replay.
        if (level.m_ghostIndex < 0 || level.m_ghostIndex > last)
            level.m_ghostIndex = level.m_ghostIndex < 0 ? 0 : last;
        while (samples[static_cast<std::size_t>(level.m_ghostIndex)].time < level.m_raceTime &&
               level.m_ghostIndex < last)
            ++level.m_ghostIndex;
        const SPRaceGhostSample& b = samples[static_cast<std::size_t>(level.m_ghostIndex)];
        if (b.time >= level.m_raceTime && level.m_ghostIndex > 0) {
            const SPRaceGhostSample& a = samples[static_cast<std::size_t>(level.m_ghostIndex - 1)];
            // Samples of one time (a track written so) give the later one.
            const float span = b.time - a.time;
            // Example: samples at 1.00 s and 1.05 s with race time 1.02 s give t = 0.4. The
            // position is blended, while the rotation is taken whole from the later sample.
            const float t = span > 0 ? (level.m_raceTime - a.time) / span : 1.0f;
            level.m_ghostCar->SetPosition(a.position + (b.position - a.position) * t);
            level.m_ghostCar->SetRotation(b.rotation);
            level.m_ghostCar->UpdateTransforms();
        } else if (b.time >= level.m_raceTime && last > 0) {
            // Until the run's first sample is due the ghost waits in that
            // sample's pose, not in the one the model was loaded with; a
            // single sample is no run to replay.
            level.m_ghostCar->SetPosition(b.position);
            level.m_ghostCar->SetRotation(b.rotation);
            level.m_ghostCar->UpdateTransforms();
        }
    }
    // The ghost is drawn even without a recorded track, in whatever pose it already has.
    if (block)
        block->AddObjectTree(level.m_ghostCar.Get());
}

void DrawFrame(CPRaceLevel& level, const ViewFrame& view)
{
    CPRaceCamera* camera = level.m_camera.Get();
    if (view.valid && camera) {
        // In camera sets other than 0 and 1, the eye sits m_camera3Distance along the nose and
        // m_camera3Height along the car's up, and looks one unit further along the nose.
        if (level.m_cameraSet != 0 && level.m_cameraSet != 1) {
            level.m_viewForward = view.forward;
            const Vec3 eye = view.position + view.forward * level.m_camera3Distance + view.up * level.m_camera3Height;
            camera->SetFixedView(eye + view.forward, eye, view.up);
        }
        level.m_viewForward = view.forward;
        level.m_viewHeading = view.heading;
    }
    // The camera is updated after its targets and view are set, and before any sample or drawing
    // uses it.
    if (camera)
        camera->Update();

    // Ghost samples are recorded and the ghost is placed even on frames with no render block to
    // draw into.
    RecordGhost(level);
    CPRender* render = CPRender::GetInstance();
    CPRefPtr<CPRenderBlock> block = render ? render->GetRenderBlock() : CPRefPtr<CPRenderBlock>();
    ReplayGhost(level, block.Get());
    if (!block)
        return;

    if (g_plane != 0 && level.m_land)
        block->AddObject(level.m_land.Get());
    for (const CPRefPtr<CPVehicleObject>& car : level.m_vehicles)
        if (car)
            AsRaceCar(car)->CollectForDrawing(camera, *block);
    // In the demo the player's car is one of the vehicles, so it is drawn only outside the demo.
    if (!level.m_rolling && level.m_playerCar)
        level.m_playerCar->CollectForDrawing(camera, *block);

    const CPPerspectiveCamera* first = camera ? camera->GetFirstView() : nullptr;
    if (first) {
        // The scenery comes from the quad tree when quad levels are on, or else from the tree
        // root; neither is drawn without a first view.
        if (g_quadlevels != 0 && level.m_quadTree)
            level.m_quadTree->CollectVisible(*first, *block);
        else if (level.m_treeRoot)
            level.m_treeRoot->VisitVisible(*first, *block, first->eye);
    }

    auto* flare = dynamic_cast<CPLensFlareInterface*>(level.m_lensFlare.Get());
    if (flare && g_lensflare != 0) {
        const Vec3 sun = g_skyShared.sunPosition;
        // render is not null here, because a render block was obtained from it.
        const Vec3 screen = render->ProjectToScreen(sun);
        const Vec3 direction = first ? first->target - first->eye : Vec3();
        flare->PlaceSun(sun, screen, direction);
        flare->Draw();
    }
}
} // namespace

void CPRaceLevel::BuildLapPath()
{
    m_viewProgress = 0;
    // A second race start must not walk the ring onto itself.
    m_nodeRing.clear();
    if (m_centrePath) {
        // The ring holds each node at most once, in the order a car drives it.
        CPLine* first = m_centrePath->GetFirstNode();
        // A broken ring stops at its missing link, and a ring that never
        // comes back to its first node after every node made was visited.
        const std::size_t limit = m_centrePath->GetNodes().size();
        for (CPLine* node = first; node && m_nodeRing.size() < limit;) {
            m_nodeRing.push_back(node);
            // A race level's paths are drawn against the race: the previous
            // link leads ahead.
            node = m_reversed ? node->m_next : node->m_previous;
            if (node == first)
                break;
        }
    }
    // Starting nodes are taken now, so the first lap counting step measures from where each car
    // stands.
    m_viewLastNode = m_viewTarget ? NearestLapNode(*this, m_viewTarget->GetPosition()) : -1;
    m_startNode = NearestLapNode(*this, m_startLineCentre);
    // With no height in the line's direction, the start line test while counting laps works on x
    // and y only.
    m_startLineDirection.z = 0;
    std::int32_t slot = 0;
    for (std::size_t i = 0; i < m_vehicles.size() && i < static_cast<std::size_t>(kLapPathCars); ++i) {
        const CPVehicleObject* car = m_vehicles[i].Get();
        // Slots are filled in order, so a skipped car moves every later car down one slot.
        if (!car || (car->m_sideFlags & kTypeNoLapPath) != 0)
            continue;
        m_aiLastNodes[slot++] = NearestLapNode(*this, car->GetPosition());
    }
}

void CPRaceLevel::UpdateLaps()
{
    CPRaceGameData* data = RaceData();
    const std::int32_t count = static_cast<std::int32_t>(m_nodeRing.size());
    if (m_viewTarget && data) {
        const Vec3 position = m_viewTarget->GetPosition();
        const std::int32_t node = NearestLapNode(*this, position);
        // Progress is the sum of signed node steps, so driving backwards takes progress away.
        if (node != -1 && node != m_viewLastNode) {
            // From no node at all there is no step to count.
            if (m_viewLastNode != -1) {
                const std::int32_t step = LapNodeStep(*this, m_viewLastNode, node);
                m_viewProgress += step;
                data->m_totalProgress += step;
            }
            m_viewLastNode = node;
        }
        // A lap needs enough progress, the start node as the nearest node, and the car within
        // reach of the start line. The line test is the distance from the car to the line through
        // the start centre along the line's direction.
        if (node != -1 && m_viewProgress >= LapThreshold(count, kViewLapSlack) && node == m_startNode) {
            const Vec3 along = NormalisedOrZero(m_startLineDirection);
            const float offLine = Vec3Length(Vec3Cross(along, m_startLineCentre - position));
            if (offLine <= kStartLineReach) {
                const std::int32_t lap = ++data->m_roundIndex;
                // The lap times grow with zeros as needed, and the new lap's entry is set to 0 so
                // the lap clock counts it from the start.
                if (data->m_roundTimes.size() < static_cast<std::size_t>(lap))
                    data->m_roundTimes.resize(static_cast<std::size_t>(lap), 0.0f);
                data->m_roundTimes[static_cast<std::size_t>(lap - 1)] = 0;
                m_viewProgress = 0;
                data->m_totalProgress = count * (lap - 1);
                // Example with 3 rounds: the crossing that begins lap 3 shows the last-lap
                // message, and the one that makes lap 4 takes a place. An earlier crossing shows
                // the other message.
                if (data->m_roundsNumber < lap)
                    TakePlace(m_places, kViewTargetPlace);
                else if (data->m_roundsNumber == lap)
                    ShowMessage("posledniy_krug!");
                else
                    ShowMessage("krug_proiden!");
            }
        }
        // Cars on the grid just behind the start line count no lap's worth.
        if (node != -1 && node == m_startNode && m_viewProgress < kStartResetProgress && data->m_roundIndex == 1)
            data->m_totalProgress = 0;
    }

    if (!data)
        return;
    // AI slot i is the vehicle's own index here, without compacting, and it is the same value
    // given to TakePlace.
    for (std::size_t index = 0; index < m_vehicles.size() && index < static_cast<std::size_t>(kAICounted); ++index) {
        const CPVehicleObject* car = m_vehicles[index].Get();
        if (!car || (car->m_sideFlags & kTypeNoAICount) != 0)
            continue;
        const std::int32_t i = static_cast<std::int32_t>(index);
        const std::string& key = AIKey(i);
        const std::int32_t node = NearestLapNode(*this, car->GetPosition());
        if (node != -1 && node != m_aiLastNodes[i]) {
            const std::int32_t step = LapNodeStep(*this, m_aiLastNodes[i], node);
            data->m_aiRecords[key].totalProgress += step;
            m_aiProgress[i] += step;
            m_aiLastNodes[i] = node;
        }
        if (node == -1 || node != m_startNode)
            continue;
        // An AI lap needs no start line test, only the start node and enough progress. Its total
        // progress resets with count - 1 nodes a lap, where the view target's uses count.
        if (m_aiProgress[i] >= LapThreshold(count, kAILapSlack)) {
            // Find is used so that a car with no record counts no lap.
            if (RaceAiRecord* record = data->m_aiRecords.Find(key)) {
                ++record->lap;
                record->totalProgress = (count - 1) * (record->lap - 1);
                if (record->lap > data->m_roundsNumber)
                    TakePlace(m_places, i);
            }
            m_aiProgress[i] = 0;
        }
        RaceAiRecord& record = data->m_aiRecords[key];
        if (record.lap == 1 && record.totalProgress < kStartResetProgress)
            record.totalProgress = 0;
    }
}

void CPRaceLevel::ResetClocks()
{
    // Only the race clock is reset; lap times and the other timers are left as they are.
    if (CPRaceGameData* data = RaceData())
        data->m_raceClock = 0;
}

void CPRaceLevel::ApplyCameraMode(std::int32_t set)
{
    m_cameraSet = set;
    // Every mode change puts the view back on the player's car.
    m_viewTarget = m_playerCar.Get();
    float blur = 0;
    float volume = 0;
    // Set 1 uses the second camera description. Set 0 and every other set use the first one, with
    // other sets taking the third blur and a volume of 0.4.
    if (set == 1) {
        m_distanceInUse = m_camera2Distance;
        m_heightInUse = m_camera2Height;
        m_angleDivInUse = m_camera2AngleDiv;
        m_distanceDivInUse = m_camera2DistanceDiv;
        m_pitchInUse = m_camera2Angle;
        blur = m_camera2Blur;
        volume = 0.35f;
    } else {
        m_distanceInUse = m_cameraDistance;
        m_heightInUse = m_cameraHeight;
        m_angleDivInUse = m_cameraAngleDiv;
        m_distanceDivInUse = m_cameraDistanceDiv;
        m_pitchInUse = m_cameraAngle;
        blur = set == 0 ? m_cameraBlur : m_camera3Blur;
        volume = set == 0 ? 0.3f : 0.4f;
    }
    // Sets other than 0 and 1 switch the camera to the fixed view placed during the frame's
    // drawing.
    if (m_camera)
        m_camera->m_fixedView = set != 0 && set != 1;
    if (CPRender* render = CPRender::GetInstance())
        render->UpdateBlurGrid(blur);
    if (m_playerCar)
        m_playerCar->SetSoundVolume(g_soundVolume * volume);
}

void CPRaceLevel::Update()
{
    const float dt = g_frameDelta;
    CPRaceGameData* data = RaceData();

    // 1. Places and the outcome.
    if (!m_raceOver)
        UpdateOutcome(*this, data);

    // 2. Timers.
    if (m_startupTimer < kStartupTimerEnd)
        m_startupTimer += dt;
    m_generalTimer += dt;

    // 3. The checkpoint clock.
    if (data && data->m_levelStarted && m_currentCheckpoint != -1 && !m_gameOver && !m_raceOver && !m_singleRace) {
        // The clock runs only after a first checkpoint is passed, and stops once the race or game
        // is over.
        m_checkpointTimeLeft -= dt;
        if (m_checkpointTimeLeft <= 0) {
            Send("game_interface", "checkpoint", "timeout!,1");
            ShowMessage("lost!");
            GameOver();
            m_gameOver = true;
            m_checkpointTimeLeft = 0;
            m_raceOver = true;
        }
    }

    // 4. The demo's camera director.
    if (m_rolling)
        RunCameraDirector(*this, dt);

    // 5. Clocks, and the real time since the last frame.
    m_raceTime += dt;
    m_timeLimit -= dt;
    // The real time between frames comes from the system millisecond clock, not from the frame
    // delta; it moves only the camera's heading offset.
    const std::uint32_t now = Platform::TimeGetTime();
    const float realElapsed = static_cast<float>(Platform::MillisecondsBetween(m_realTimeStamp, now)) * 0.001f;
    m_realTimeStamp = now;

    // 6. Laps.
    UpdateLaps();

    // 7. The lap clock.
    if (m_clockRunning && data) {
        // The player's current lap time counts up, while each AI record's time for its current lap
        // counts down by the same amount.
        const std::int32_t entry = data->m_roundIndex - 1;
        if (entry >= 0 && static_cast<std::size_t>(entry) < data->m_roundTimes.size())
            data->m_roundTimes[static_cast<std::size_t>(entry)] += dt;
        data->m_raceClock += dt;
        data->m_aiRecords.ForEach([dt](const std::string&, RaceAiRecord& record) {
            // Laps go on after the finish; the slots end at the last.
            if (record.lap >= 1 && static_cast<std::size_t>(record.lap) <= record.lapTimes.size())
                record.lapTimes[static_cast<std::size_t>(record.lap - 1)] -= dt;
        });
    }

    // 8.
    m_cameraHeadingOffset += realElapsed;

    // 9. The level's time limit, once.
    if (m_timeLimit < 0 && !m_levelFailed) {
        // The limit is held at 0 and failure is sent once only.
        m_timeLimit = 0;
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            scripts->SendCommandByCategory("main", "level_failed", "");
        m_levelFailed = true;
    }

    // 10. The player's car at a fixed 60 Hz (in the demo it is one of the vehicles).
    if (!m_rolling && m_playerCar) {
        // Example: a 0.02 s frame takes one step and carries 0.00333 s to the next frame.
        m_stepAccumulator += dt;
        // A step's worth left by rounding (0.04 s, then 0.01 s) still steps.
        while (m_stepAccumulator >= kPlayerStep - kStepRounding) {
            m_playerCar->Update(kPlayerStep);
            m_stepAccumulator = std::fmax(m_stepAccumulator - kPlayerStep, 0.0f);
        }
    }

    // 11. What the camera follows this frame.
    ViewFrame view;
    // The view is read before the cars are driven, so the camera follows where the car was at the
    // start of this frame.
    if (m_viewTarget)
        view = FollowViewTarget(*this);

    // 12. The cars and their AI records.
    for (std::size_t i = 0; i < m_vehicles.size(); ++i) {
        // Without m_driveAll only the first five vehicles are driven, so later vehicles do not
        // move.
        if (!m_driveAll && i >= static_cast<std::size_t>(kAICounted))
            break;
        CPRaceVehicleObject* car = AsRaceCar(m_vehicles[i]);
        if (!car)
            continue;
        float speed = CarSpeed(car);
        // The controller is given the speed negated whenever the throttle is 0 or more.
        if (car->m_throttle >= 0)
            speed = -speed;
        if (AI_RaceVehicle* controller = ControllerOf(i)) {
            const CPRefPtr<CPGameObject> object(car);
            // A car with no limits entry gets default limits.
            const SPRaceCarLimits limits = i < m_vehicleLimits.size() ? m_vehicleLimits[i] : SPRaceCarLimits();
            controller->Setup(object, Forward(*car), speed, object, limits.lower, limits.upper);
        }
        car->Update(dt);
        if (i < static_cast<std::size_t>(kAICounted) && data) {
            const Vec3& p = car->GetPosition();
            data->m_aiPositions[AIKey(static_cast<std::int32_t>(i))] = Vec2(p.x, p.y);
        }
    }

    // 13. The track's heading where the player is.
    if (m_centrePath && m_playerCar) {
        // The radius is passed as a local copy because the call may write to it.
        float radius = kTrackSearchRadius;
        m_trackHeading = m_centrePath->FindNearestNode(m_playerCar->GetPosition(), radius, 1, m_pathNodeHint, 0);
    }

    // 14, 15. Boost arrows.
    m_boostCooldown = std::fmax(m_boostCooldown - dt, 0.0f);
    UpdateArrows(*this);

    // 16. Checkpoints.
    if (!m_singleRace)
        UpdateCheckpoints(*this, data);

    // 17. Camera, ghost, drawing and the lens flare.
    DrawFrame(*this, view);
}
