/*
 * Loads, starts and stops a race level. Load reads and checks the whole .lvl file and its splines,
 * then places meshes, checkpoints and start posts, builds land, road physics and the draw tree,
 * and creates the opponents and then the player car. Start refuses to run without that car and
 * camera; it hands the physics, the level's update and the AI to the kernel as tasks and sets up
 * the camera layers and the HUD's money. Stop deactivates and drops everything Load and Start
 * made. The level becomes current when constructed and stops being current when destroyed, and it
 * keeps a grid of 10-unit cells for its dynamic objects.
 */
#include "LauncherExtras/PRaceLevel.h"

#include "Core/Geometry.h"
#include "Core/IPTask.h"
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PObjUpdater.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Game/AI_Task.h"
#include "Game/LevelFile.h"
#include "Game/LevelObjects.h"
#include "Game/PGameObject.h"
#include "Game/PQuadTreeNode.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/DeformZones.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRacePhysics.h"
#include "LauncherExtras/PRaceVehicleObject.h"
#include "LauncherExtras/PSpline.h"
#include "Platform/System.h"
#include "Render/IPRenderObject.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace LevelObjects;

constexpr float kLightColour = 0.99609375f;
constexpr std::uint32_t kAmbientColour = 0xFF7F7F7Fu;
constexpr float kStartDrop = 2.0f;
constexpr float kStartDistance = 7.0f;
constexpr float kLandHeight = -0.6f;
constexpr float kDetailRepeat = 0.2f;
constexpr float kDegreesToRadians = 0.0174533f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.14159265f;
constexpr float kCheckpointBonus = 9.0f;
constexpr float kMostCheckpointBonus = 3600.0f;
constexpr std::int32_t kKnownLevels = 10;
constexpr float kStartTimeLimit = 600.0f;
constexpr std::int32_t kMaxSecondList = 15;
constexpr std::int32_t kFirstViewLayer = 16;
constexpr std::int32_t kSecondViewLayer = 120;
// The smallest spline record: a name length, the closed flag and a count.
constexpr std::size_t kSmallestSplineRecord = 12;

// The ","-token `index` of a record name; empty when there is none.
std::string Token(const std::string& name, std::size_t index)
{
    // Skips `index` commas: "checkpoint,30" gives "30" for index 1 and an empty string for index
    // 2; the last token runs to the end because find returns npos there.
    std::size_t start = 0;
    for (std::size_t i = 0; i < index; ++i) {
        start = name.find(',', start);
        if (start == std::string::npos)
            return std::string();
        ++start;
    }
    return name.substr(start, name.find(',', start) - start);
}

// A checkpoint's bonus: 9 seconds and the number of the name's second token,
// at most an hour (the clock counts it in tenths, as an int).
float CheckpointBonus(const std::string& name)
{
    // "checkpoint,30" gives 9 + 30 = 39, a name with no second token gives 9, a token that does
    // not parse gives 9, and "checkpoint,5000" is capped at 3600.
    const std::string token = Token(name, 1);
    float extra = 0;
    if (!token.empty() && ParseFloatText(token, extra) && std::isfinite(extra))
        return std::min(kCheckpointBonus + extra, kMostCheckpointBonus);
    return kCheckpointBonus;
}

Quaternion Mirrored(const Quaternion& q)
{
    // Negating the vector part gives the conjugate, which for a unit quaternion is the inverse
    // rotation; the level file's rotations are applied inverted.
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

void SetStaticLods(CPGameObject& object)
{
    object.SetStatic(true);
    std::vector<LodEntry>& lods = object.GetLodList();
    // Entry 0 is skipped, as is any entry that points back at the object, so only separate
    // lower-detail objects are marked here.
    for (std::size_t i = 1; i < lods.size(); ++i)
        if (lods[i].object && lods[i].object.Get() != &object)
            lods[i].object->SetStatic(true);
}

bool ReadKey(const TiXmlElement* element, const char* attribute, float& field)
{
    float value = 0;
    // A null element, a missing or non-numeric attribute, or an infinite or NaN value leaves the
    // field as it was, so defaults survive.
    if (!element || element->QueryFloatAttribute(attribute, &value) != TIXML_SUCCESS || !std::isfinite(value))
        return false;
    field = value;
    return true;
}

// The opponents' model of a level outside single-race mode.
const char* OpponentModel(const std::string& level)
{
    static const struct {
        const char* level;
        const char* model;
    } kModels[] = {{"level1", "tvr"},    {"level10", "tvr"},   {"level2", "viper"},  {"level9", "viper"},
                   {"level3", "subaru"}, {"level5", "subaru"}, {"level4", "celica"}, {"level6", "celica"},
                   {"level7", "lister"}, {"level8", "lister"}};
    // Levels outside the table give the empty model, so their opponent files are named by number
    // alone, such as "1_enemy.rdf".
    for (const auto& entry : kModels)
        if (level == entry.level)
            return entry.model;
    return "";
}

// The race controllers let go of their cars: the launcher's build never
// deletes a released controller, so a target it kept would live on with it.
void ReleaseAiTargets(const AI_Task& ai)
{
    // Both AI lists are walked; controllers that are not race vehicles are left untouched.
    for (const auto* list : {&ai.GetFirstList(), &ai.GetSecondList()})
        for (const CPRefPtr<AIController>& controller : *list)
            if (auto* race = dynamic_cast<AI_RaceVehicle*>(controller.Get()))
                race->ReleaseTarget();
}

// Controller n numbered as the AI task numbers them: the first list, then
// the second.
AI_RaceVehicle* RaceController(std::int32_t number)
{
    const AI_Task* ai = AI_Task::GetInstance();
    if (!ai || number < 0)
        return nullptr;
    // A number below kFirstListCount indexes the first list, and any larger number indexes the
    // second at number - kFirstListCount. An index past either list's end, or a controller that is
    // not a race vehicle, gives null.
    const auto& list = number < AI_Task::kFirstListCount ? ai->GetFirstList() : ai->GetSecondList();
    const std::size_t index =
        static_cast<std::size_t>(number < AI_Task::kFirstListCount ? number : number - AI_Task::kFirstListCount);
    return index < list.size() ? dynamic_cast<AI_RaceVehicle*>(list[index].Get()) : nullptr;
}

} // namespace

CPRaceLevel::CPRaceLevel()
{
    // The time stamp is taken before the level makes itself current and the race level, so
    // GetInstance and the renderer see this level from construction on.
    m_realTimeStamp = Platform::TimeGetTime();
    MakeCurrent(this);
    CPRender::SetLevelCurrent(true);
    SetCurrentRaceLevel(this);
}

CPRaceLevel::~CPRaceLevel()
{
    // References are dropped before the tasks are stopped, and the grid is freed last.
    m_quadTree.reset();
    m_heldObjects.clear();
    m_checkpoints.clear();
    m_arrows.clear();
    m_ghostSamples.clear();
    m_extraObjects.clear();
    m_nodeRing.clear();
    m_bindingRecords.clear();
    m_hudObject.Reset();
    m_vehicles.clear();
    m_vehicleLimits.clear();
    m_viewTarget = nullptr;
    m_playerCar.Reset();
    m_camera.Reset();
    m_levelObjects.clear();
    m_dynamicObjects.clear();
    m_treeRoot.Reset();
    m_land.Reset();
    m_roadPhysics.Reset();
    m_spareObject.Reset();
    m_ownObject.Reset();
    // A level deleted without its stop must not leave a task that calls
    // into it.
    StopTasks();
    m_bindingObject.Reset();
    m_bindingObjects.clear();
    m_namedPoints.clear();
    m_pathNodeHint = nullptr;
    m_centrePath.Reset();
    m_leftPath.Reset();
    m_rightPath.Reset();
    m_lensFlare.Reset();
    m_ghostCar.Reset();
    FreeGrid();
    // The current pointers are cleared only while they still name this level, so a newer level
    // already made current is left alone.
    if (GetCurrentRaceLevel() == this)
        SetCurrentRaceLevel(nullptr);
    if (LeaveCurrent(this))
        CPRender::SetLevelCurrent(false);
}

CPRaceLevel* CPRaceLevel::GetInstance()
{
    // Null when the current level is not a race level.
    return dynamic_cast<CPRaceLevel*>(IPLevel::GetCurrent());
}

CPVehicleObject* CPRaceLevel::GetPlayerCar() const
{
    return m_playerCar.Get();
}

CPVehicleObject* CPRaceLevel::GetPlayerVehicle() const
{
    return m_playerCar.Get();
}

void CPRaceLevel::SetLensFlare(const CPRefPtr<IPMMObject>& flare, const Vec3&)
{
    // The race's flare follows the sky's sun alone: no light position is kept.
    m_lensFlare = flare;
}

bool CPRaceLevel::IsPlayerMovingBackwards() const
{
    // The track heading points ahead of a race run forwards; a reversed race
    // drives the other way.
    const float road = m_reversed ? m_trackHeading + kPi : m_trackHeading;
    // False when there is no player car.
    return m_playerCar && IsHeadingAgainstRoad(HeadingOf(m_playerCar->GetRotation()), road);
}

const CPPerspectiveCamera* CPRaceLevel::GetViewCamera() const
{
    return m_camera ? m_camera->GetFirstView() : nullptr;
}

Vec3 CPRaceLevel::GetCameraAimPoint() const
{
    if (!m_camera)
        return Vec3();
    // The fixed view looks at its own point; the chase aims at the car.
    return m_camera->m_fixedView ? m_camera->m_fixedLookAt : m_camera->m_basePoint;
}

float CPRaceLevel::GetCameraYaw() const
{
    return m_camera ? m_camera->m_heading : 0.0f;
}

CPSpline* CPRaceLevel::GetPath(Path which) const
{
    switch (which) {
    case PATH_CENTRE:
        return m_centrePath.Get();
    case PATH_RIGHT:
        return m_rightPath.Get();
    case PATH_LEFT:
        return m_leftPath.Get();
    }
    return nullptr;
}

CPLine* CPRaceLevel::GetFirstNode(Path which) const
{
    const CPSpline* path = GetPath(which);
    return path ? path->GetFirstNode() : nullptr;
}

CPRaceCamera* CPRaceLevel::GetRaceCamera() const
{
    return m_camera.Get();
}

void CPRaceLevel::SetFieldOfView(float degrees)
{
    // A non-finite angle is ignored.
    if (!m_camera || !std::isfinite(degrees))
        return;
    // The camera moves toward the target angle; a field of view still at 0 jumps straight to it,
    // so the camera does not start from nothing.
    m_camera->SetTargetFieldOfView(degrees);
    if (m_camera->m_fieldOfView == 0)
        m_camera->m_fieldOfView = degrees;
}

void CPRaceLevel::FreeGrid()
{
    m_cells.reset();
    m_cellPointers.reset();
}

std::int32_t CPRaceLevel::CellIndexOf(const Vec3& position) const
{
    // -1 before the grid is made or after it is freed.
    if (!m_cells || m_gridColumns <= 0 || m_gridRows <= 0)
        return -1;
    // The level is centred on the origin and each cell spans 10 units. For a width of 200, x = 35
    // gives (100 + 35) * 0.1 = 13.5, which is column 13.
    const float x = (m_width * 0.5f + position.x) * 0.1f;
    const float y = (m_height * 0.5f + position.y) * 0.1f;
    // NaN fails both tests.
    if (!(x >= 0 && x < static_cast<float>(m_gridColumns)) || !(y >= 0 && y < static_cast<float>(m_gridRows)))
        return -1;
    const std::int32_t column = std::min(static_cast<std::int32_t>(x), m_gridColumns - 1);
    const std::int32_t row = std::min(static_cast<std::int32_t>(y), m_gridRows - 1);
    // Cells are stored column by column: column 13, row 4 of a 20-row grid is index 13 * 20 + 4 =
    // 264.
    return column * m_gridRows + row;
}

const std::list<CPRefPtr<CPGameObject>>* CPRaceLevel::GetCell(std::int32_t index) const
{
    // Null for a missing grid or an index outside columns times rows.
    if (!m_cells || index < 0 || index >= m_gridColumns * m_gridRows)
        return nullptr;
    return &m_cells[static_cast<std::size_t>(index)];
}

bool CPRaceLevel::AddToGrid(const CPRefPtr<CPGameObject>& object)
{
    if (!object)
        return false;
    const std::int32_t cell = CellIndexOf(object->GetPosition());
    // An object outside the grid is logged and left out; nothing checks for repeats, so adding an
    // object twice lists it twice.
    if (cell < 0) {
        CPLog::GetInstance()->Write(0, "Race level: %s lies outside the level's grid and is not entered\n",
                                    object->GetName());
        return false;
    }
    m_cells[static_cast<std::size_t>(cell)].push_back(object);
    return true;
}

void CPRaceLevel::StopTasks()
{
    // Each task slot that holds a task is unbound from the level first when it is an object
    // updater, so no later step calls back into it. The task is then stopped and the slot emptied;
    // empty slots are skipped, so a second call does nothing more.
    for (CPRefPtr<IPTask>* task : {&m_updateTask, &m_extraTasks[0], &m_extraTasks[1]})
        if (*task) {
            if (auto* updater = dynamic_cast<CPObjUpdater*>(task->Get()))
                updater->Unbind();
            (*task)->Stop();
            task->Reset();
        }
}

void CPRaceLevel::RestoreDynamicObjects()
{
    CPPhysics* physics = CPPhysics::GetInstance();
    // Only vehicles from index 5 on are brought back and reactivated in physics; with five or
    // fewer vehicles nothing happens.
    for (std::size_t i = 5; i < m_vehicles.size(); ++i) {
        m_vehicles[i]->ReturnFromGloom();
        if (physics)
            physics->ActivateObject(m_vehicles[i].Get());
    }
}

// --- Load ---

bool CPRaceLevel::Load(const std::string& name, bool single, bool timeAttack)
{
    // On any failure (an unreadable or corrupt file, a missing road physics, a car that will not
    // load) LoadFailed clears the view target and resets the lap counters and screen effect, and
    // false is returned. Objects placed before the failure stay with the level until Stop or
    // destruction.
    CPRender* render = CPRender::GetInstance();
    CPGameData* store = CPGameData::GetInstance();
    auto* raceStore = dynamic_cast<CPRaceGameData*>(store);
    AI_Task* ai = AI_Task::GetInstance();

    m_raceTime = 0;
    m_ghostSampleTime = 0;
    m_ghostIndex = 0;
    m_timeAttack = timeAttack;
    m_singleRace = single;
    // A negative count from the store reads as 0.
    m_opponentCount = store ? std::max<std::int32_t>(0, store->m_levelTransportCount) : 0;
    // The lap counting keeps 20 AI slots: five in the first list, the rest here.
    if (m_opponentCount > kMaxSecondList) {
        CPLog::GetInstance()->Write(0, "Race level: %d opponents asked for; the AI task keeps %d\n", m_opponentCount,
                                    kMaxSecondList);
        m_opponentCount = kMaxSecondList;
    }
    // Controllers let go of their old cars before the AI task is renewed for the new count.
    if (ai) {
        ReleaseAiTargets(*ai);
        ai->Renew(m_opponentCount);
    }
    Platform::Srand(Platform::TimeGetTime());

    // Only "level1" to "level10" get a number. Any other name keeps 0, which picks sky 0 and
    // "road_phys0.rdf" and finds no race record, because GetRaceRecord(0) is null.
    m_levelIndex = 0;
    for (std::int32_t n = 1; n <= kKnownLevels; ++n)
        if (name == "level" + std::to_string(n))
            m_levelIndex = n;

    // A ghost car is loaded only in time attack and only when the level's record has a name; the
    // file is that name plus "_.rdf".
    if (m_timeAttack && raceStore)
        if (const CPLevelRecord* record = raceStore->GetRaceRecord(m_levelIndex))
            if (!record->name.empty())
                m_ghostCar = LoadObject(record->name + "_.rdf", kObjectLayer);

    if (render)
        render->CreateSky(m_levelIndex);
    m_rolling = g_rolling != 0;
    Platform::Srand(Platform::TimeGetTime());
    m_levelFailed = false;

    // The whole file, splines included, is checked before anything is built:
    // a short or corrupt file leaves no half-built level.
    const std::string path = "Data\\Levels\\" + name + ".lvl";
    CPFileReader reader(path, false);
    if (FAILED(reader.Load())) {
        CPLog::GetInstance()->Write(0, "Race level: cannot read %s\n", path.c_str());
        LoadFailed();
        return false;
    }
    LevelFile file;
    std::string error;
    std::vector<CPRefPtr<CPSpline>> splines;
    // Both the object records and the splines must read; `error` then holds the reason for the
    // log.
    if (!ParseLevelFile(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), file, error) ||
        !ReadSplines(reader, file, splines, error)) {
        CPLog::GetInstance()->Write(0, "Race level: %s is corrupt: %s\n", path.c_str(), error.c_str());
        LoadFailed();
        return false;
    }
    // Records the parser refused are only logged; they do not fail the load.
    for (const std::string& refused : file.refused)
        CPLog::GetInstance()->Write(0, "Race level: %s: %s\n", path.c_str(), refused.c_str());

    m_namedPoints.clear();
    if (CPObjectLoader* loader = CPObjectLoader::GetInstance())
        loader->m_vertexColor = 0xFFFFFFFFu;
    // The camera's distance is set the same way as its field of view: a target, and a jump to it
    // while the distance is still 0.
    m_camera = new CPRaceCamera;
    m_camera->SetTargetDistance(kStartDistance);
    if (m_camera->m_distance == 0)
        m_camera->m_distance = kStartDistance;

    m_light = Platform::Light();
    m_light.type = Platform::LightType::Directional;
    m_light.diffuse = ColorValue{kLightColour, kLightColour, kLightColour, 0};
    m_light.specular = m_light.diffuse;
    m_light.ambient = ColorValue{0, 0, 0, 0};
    // A directional light pointing straight down the -z axis.
    m_light.direction = Vec3(0, 0, -1);
    m_light.range = 10000.0f;

    m_width = m_height = kLevelSize;

    m_ambientColor = kAmbientColour;
    if (render) {
        render->SetAmbient(kAmbientColour, 0.5f, 0.5f, 0.5f);
        render->SetDefaultStates();
    }
    // Flattens geometry along -z onto the plane z = 0.5.
    g_shadowMatrix = MatrixShadow(Vec4(0, 0, -1, 0), Plane(0, 0, -1, 0.5f));

    // One cell per 10 units each way; the pointer array is the same size as the cell lists.
    m_gridColumns = static_cast<std::int32_t>(m_width * 0.1f);
    m_gridRows = static_cast<std::int32_t>(m_height * 0.1f);
    const std::size_t cells = static_cast<std::size_t>(m_gridColumns) * static_cast<std::size_t>(m_gridRows);
    m_cells = std::make_unique<std::list<CPRefPtr<CPGameObject>>[]>(cells);
    m_cellPointers = std::make_unique<CPGameObject*[]>(cells);

    // These start values are used when the file has no "player" record.
    m_playerStart = Vec3(100, 100, 1);
    m_playerStartRotation = Quaternion(0, 0, 0, 1);

    std::vector<CPRefPtr<CPGameObject>> treeObjects;
    std::vector<OpponentStart> opponents;
    PlaceObjects(file, treeObjects, opponents);

    // ReadSplines keeps at most one spline of each name, so each path is assigned at most once.
    for (CPRefPtr<CPSpline>& spline : splines) {
        if (spline->GetName() == "c_path")
            m_centrePath = spline;
        else if (spline->GetName() == "left")
            m_leftPath = spline;
        else if (spline->GetName() == "right")
            m_rightPath = spline;
    }
    splines.clear();
    // Without a centre path the level still loads, but the path hint stays null.
    if (!m_centrePath)
        CPLog::GetInstance()->Write(0, "Race level: %s has no \"c_path\" spline; no lap can be counted\n",
                                    path.c_str());

    m_ownObject = LoadObject(name + ".rdf", kOwnObjectLayer);
    // Exactly one draw tree is made: a quadtree when g_quadlevels is set, otherwise a branch tree.
    if (g_quadlevels != 0)
        m_quadTree = std::make_unique<CPQuadTreeNode>();
    else
        m_treeRoot = new CPRaceLevelBranch;

    if (g_plane != 0)
        BuildLand(name);
    // The road physics is required; the land is not.
    if (!BuildRoad()) {
        LoadFailed();
        return false;
    }
    BuildTree(treeObjects);

    m_playerCarModel =
        raceStore && !raceStore->m_carModelName.empty() ? raceStore->m_carModelName : std::string(kDefaultCarModel);
    // Opponents are placed before the player, so the player's "camera2" keys, read in PlacePlayer,
    // override any an opponent set. The vehicle list also holds the opponents in file order, which
    // RaceController's numbering follows.
    if (!PlaceOpponents(name, opponents) || !PlacePlayer()) {
        LoadFailed();
        return false;
    }

    // Dynamic objects go into the grid only once the grid exists and every car is placed.
    for (const CPRefPtr<CPGameObject>& object : m_dynamicObjects)
        AddToGrid(object);

    // Closing steps.
    m_viewTarget = m_playerCar.Get();
    // m_playerCar is set here, since PlacePlayer succeeded.
    if (store)
        m_playerCar->SetCarIndex(store->GetCurrentCar());
    ResetLapCounters();
    m_pathNodeHint = m_centrePath ? m_centrePath->GetFirstNode() : nullptr;
    // The start line runs from the right post to the left, with its centre midway between them.
    m_startLineDirection = m_leftPost - m_rightPost;
    m_startLineCentre = (m_leftPost + m_rightPost) / 2;
    ResetScreenEffect();
    // The paths are laid on the ground only after the road is built.
    for (CPSpline* spline : {m_centrePath.Get(), m_leftPath.Get(), m_rightPath.Get()})
        if (spline)
            spline->SnapToGround();
    return true;
}

void CPRaceLevel::LoadFailed()
{
    // With no view target and zeroed counters, a level that failed to load shows no leftover race
    // state.
    m_viewTarget = nullptr;
    ResetLapCounters();
    ResetScreenEffect();
}

void CPRaceLevel::ResetLapCounters()
{
    // The current lap's time entry first, then the lap.
    if (CPGameData* store = CPGameData::GetInstance()) {
        store->SetRoundTime(0);
        store->SetRoundIndex(1);
    }
}

void CPRaceLevel::ResetScreenEffect()
{
    if (CPRender* render = CPRender::GetInstance()) {
        render->SetScreenEffect(0);
        render->SetScreenEffectAlpha(255);
    }
}

bool CPRaceLevel::ReadSplines(CPFileReader& reader, const LevelFile& file, std::vector<CPRefPtr<CPSpline>>& splines,
                              std::string& error)
{
    // file.trailer is the spline count and file.end the offset where the splines begin; `left` is
    // the number of bytes after that offset, or 0 when the offset lies past the file's end.
    const std::int32_t count = file.trailer;
    const std::size_t left =
        static_cast<std::size_t>(reader.GetSize()) - std::min<std::size_t>(file.end, reader.GetSize());
    // Each spline takes at least 12 bytes, so a count above left / 12 cannot fit: 100 bytes left
    // allow at most 8 splines. The check runs before any spline is allocated.
    if (count < 0 || static_cast<std::size_t>(count) > left / kSmallestSplineRecord) {
        error = "the spline count " + std::to_string(count) + " does not fit in the file";
        return false;
    }
    // The reader is moved only after the count is known to fit.
    reader.SetReadPosition(static_cast<std::int32_t>(file.end));
    std::vector<CPRefPtr<CPSpline>> read;
    for (std::int32_t i = 0; i < count; ++i) {
        CPRefPtr<CPSpline> spline(new CPSpline);
        // One bad spline fails the whole read, and none of the splines read so far are kept.
        if (!spline->Read(reader)) {
            error = "spline " + std::to_string(i) + " is cut short, corrupt or too long";
            return false;
        }
        read.push_back(spline);
    }
    // Only the last spline of each path name is kept: only those get a ring,
    // so a file of many long paths costs what three do.
    for (const char* name : {"c_path", "left", "right"})
        for (auto spline = read.rbegin(); spline != read.rend(); ++spline)
            if ((*spline)->GetName() == name) {
                (*spline)->Build();
                splines.push_back(*spline);
                break;
            }
    return true;
}

void CPRaceLevel::PlaceObjects(const LevelFile& file, std::vector<CPRefPtr<CPGameObject>>& treeObjects,
                               std::vector<OpponentStart>& opponents)
{
    for (const LevelObjectRecord& record : file.objects) {
        std::string kind = WithoutTrailingDigits(record.name);
        // The last "player" record wins, and the player is not placed as a mesh.
        if (kind == "player") {
            m_playerStart = record.position;
            m_playerStartRotation = record.rotation;
            continue;
        }
        if (StartsWith(kind, "enemy")) {
            // Opponent starts are recorded only outside time attack; either way, no mesh is placed
            // for them.
            if (!m_timeAttack)
                opponents.push_back({kind, record.position, record.rotation});
            continue;
        }
        // "che" records are dropped in a single race. Otherwise their first ","-token becomes the
        // kind, so "checkpoint,30" goes on as a "checkpoint" mesh with a bonus of 39.
        if (StartsWith(kind, "che")) {
            if (m_singleRace)
                continue;
            kind = WithoutTrailingDigits(Token(record.name, 0));
        }
        if (StartsWith(kind, "chk")) {
            LoadCheckpoint(kind, record.position, record.rotation);
            continue;
        }
        if (StartsWith(kind, "src")) {
            // The key is the text after the fourth character, so "src_pit" maps to "pit"; a
            // shorter name maps to the empty key, and a repeated key keeps the last position.
            m_namedPoints[kind.size() > 4 ? kind.substr(4) : std::string()] = record.position;
            continue;
        }
        const std::string mesh = kind + ".rdf";
        // The start posts only give positions for the start line; no mesh is loaded for them.
        if (mesh == "stolb_start_left.rdf") {
            m_leftPost = record.position;
            continue;
        }
        if (mesh == "stolb_start_right.rdf") {
            m_rightPost = record.position;
            continue;
        }
        CPRefPtr<CPGameObject> object = PlaceMesh(mesh, record);
        // A mesh that fails to load is skipped without a log.
        if (!object)
            continue;
        treeObjects.push_back(object);
        // Arrows and checkpoints also stay in the tree objects and the level objects, so Stop
        // deactivates them with the rest.
        if (mesh == "arrow_blue.rdf" || mesh == "arrow_blue_b.rdf")
            m_arrows.push_back(object);
        else if (mesh == "checkpoint.rdf" || mesh == "checkpoint_a.rdf")
            m_checkpoints.push_back({object, CheckpointBonus(record.name)});
    }
    // Checkpoint progress starts with none current and none passed.
    m_currentCheckpoint = -1;
    m_checkpointsPassed = 0;
    m_checkpointTimeLeft = 0;
}

CPRefPtr<CPGameObject> CPRaceLevel::PlaceMesh(const std::string& mesh, const LevelObjectRecord& record)
{
    CPRefPtr<CPGameObject> object = LoadObject(mesh, kObjectLayer);
    if (!object)
        return object;
    SetCastsShadowTree(*object, false);
    // Only objects without physics data get the record's scale baked into their geometry; objects
    // with physics data keep their own scale.
    if (!object->GetPhysicData())
        BakeTransform(*object, MatrixScaling(record.scale.x, record.scale.y, record.scale.z));
    object->SetPosition(record.position);
    object->SetRotation(Mirrored(record.rotation));
    object->UpdateTransforms();
    SetStaticLods(*object);
    // Each animated physics object plays "idle" at a random speed between 0.8 and 1.2, from a
    // random start offset between 0 and 1, so copies do not move in step.
    if (object->GetPhysicData() && object->GetRenderKind() == RENDER_KIND_ANIMATED) {
        const float r1 = static_cast<float>(Platform::Rand()) / Platform::RAND_MAX_VALUE;
        const float r2 = static_cast<float>(Platform::Rand()) / Platform::RAND_MAX_VALUE;
        AnimationPlayRequest request;
        request.name = "idle";
        request.speed = 0.8f + 0.4f * r1;
        request.timeOffset = r2;
        object->StartAnimation(request, true);
    }
    object->Activate(kActivationPriority);
    // Every placed mesh collides and is held in m_levelObjects until Stop.
    object->m_collision = true;
    m_levelObjects.push_back(object);
    return object;
}

void CPRaceLevel::LoadCheckpoint(const std::string& kind, const Vec3& position, const Quaternion& rotation)
{
    // The engine's reader: "chk<number><one character><mesh>", hidden until shown.
    std::size_t i = 3;
    while (i < kind.size() && std::isdigit(static_cast<unsigned char>(kind[i])))
        ++i;
    // "chk12_flag" skips "chk", the digits "12" and the one character "_", leaving the mesh
    // "flag.rdf"; a name with nothing after that character tries to load ".rdf".
    const std::string mesh = i + 1 < kind.size() ? kind.substr(i + 1) : std::string();
    CPRefPtr<CPGameObject> object = LoadObject(mesh + ".rdf", kObjectLayer);
    if (!object)
        return;
    object->SetVisible(false);
    object->SetPosition(position);
    object->SetRotation(Mirrored(rotation));
    object->UpdateTransforms();
    // Checkpoint objects are kept hidden in the held objects; they are not added to the draw tree.
    m_heldObjects.push_back(object);
}

void CPRaceLevel::BuildLand(const std::string& name)
{
    // The ground quad spans the level's width and height at the land height, with its detail
    // texture repeated at the given rate; when the quad is not one mesh, the message is logged and
    // the level has no land.
    m_land = LoadGroundQuad(name, kLandLayer, m_width, m_height, kLandHeight, kDetailRepeat,
                            "Race level: land.rdf is not one mesh; the level has no land\n");
    if (!m_land)
        return;
    // The land keeps no physics data or script of its own; physics receives its render object as a
    // ground mesh.
    m_land->SetPhysicData({});
    m_land->SetScript({});
    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->AddGroundMesh(m_land->GetRenderObjectReference());
}

bool CPRaceLevel::BuildRoad()
{
    char fileName[32];
    // The file name comes from the level number: level 3 loads "road_phys3.rdf", and an unknown
    // level loads "road_phys0.rdf".
    std::snprintf(fileName, sizeof(fileName), "road_phys%d.rdf", m_levelIndex);
    m_roadPhysics = LoadObject(fileName, kRoadLayer);
    CPGameObject* owner = m_roadPhysics ? FirstMeshObject(*m_roadPhysics) : nullptr;
    if (!owner) {
        CPLog::GetInstance()->Write(0, "Race level: the road physics %s did not load; the level fails\n", fileName);
        return false;
    }
    SetCastsShadowTree(*m_roadPhysics, false);
    // A road without physics data has an identity transform baked in and is placed at the origin,
    // unrotated, visible and static.
    if (!m_roadPhysics->GetPhysicData()) {
        BakeTransform(*m_roadPhysics, MatrixScaling(1, 1, 1));
        m_roadPhysics->SetPosition(Vec3(0, 0, 0));
        m_roadPhysics->SetRotation(Quaternion(0, 0, 0, 1));
        m_roadPhysics->UpdateTransforms();
        m_roadPhysics->SetPhysicData({});
        m_roadPhysics->SetScript({});
        m_roadPhysics->SetVisible(true);
        m_roadPhysics->SetStatic(true);
    }
    m_roadPhysics->UpdateTransforms();
    CPPhysics* physics = CPPhysics::GetInstance();
    // With no physics the road still counts as built, but no terrain or simulator is made.
    if (!physics)
        return true;
    // The terrain grid is taken from the first mesh object's geometry in world space.
    physics->BuildTerrainGrid(TerrainMeshOf(*MeshOf(*owner), owner->GetWorldMatrix(), fileName));
    physics->CreateSimulator(Vec3(0, 0, 0), Vec3(100, 100, 100), Vec3(500, 500, 500));
    return true;
}

void CPRaceLevel::BuildTree(const std::vector<CPRefPtr<CPGameObject>>& objects)
{
    CPRender* render = CPRender::GetInstance();
    CPRefPtr<CPRenderBlock> staticBlock;
    // The static block is locked only when static batching is on, and it is unlocked after the
    // tree is built.
    if (g_static != 0 && render)
        staticBlock = render->GetStaticBlock();
    if (staticBlock)
        staticBlock->LockBuffer();
    if (m_quadTree) {
        // The quadtree box is centred on the origin, with a half-size of half the larger side and
        // a height of 100.
        const float s = std::max(m_width, m_height) / 2;
        m_quadTree->SetBox(Vec3(0, 0, 0), Vec3(s, s, 100));
        m_quadTree->Build(objects, 0);
    } else if (m_treeRoot) {
        m_treeRoot->AddObjects(objects);
        m_treeRoot->Build(0);
    }
    if (staticBlock)
        staticBlock->UnlockBuffer();
}

bool CPRaceLevel::PlaceOpponents(const std::string& name, const std::vector<OpponentStart>& opponents)
{
    // A single race gives every opponent the player's model; otherwise the level's table picks the
    // model.
    const std::string model = m_singleRace ? m_playerCarModel : std::string(OpponentModel(name));
    CPPhysics* physics = CPPhysics::GetInstance();
    for (std::size_t i = 0; i < opponents.size(); ++i) {
        char carName[96];
        // Names are the model plus a number from 1, such as "viper1" and "viper2"; the file loaded
        // is that name plus "_enemy.rdf".
        std::snprintf(carName, sizeof(carName), "%s%d", model.c_str(), static_cast<int>(i + 1));
        m_opponentNames.push_back(carName);
        CPRefPtr<CPGameObject> source = LoadObject(std::string(carName) + "_enemy.rdf", kObjectLayer);
        if (!source) {
            CPLog::GetInstance()->Write(0, "Race level: the opponent car %s_enemy.rdf did not load; the level fails\n",
                                        carName);
            return false;
        }
        CPRefPtr<CPRaceVehicleObject> car(new CPRaceVehicleObject(source->GetName()));
        car->CopyFrom(source);
        car->SetModelName(carName);
        // Cars start 2 units above their recorded spot and drop onto the road.
        car->SetPosition(opponents[i].position + Vec3(0, 0, kStartDrop));
        car->SetRotation(opponents[i].rotation);
        car->UpdateTransforms();
        car->Activate(kActivationPriority);
        if (physics) {
            physics->ActivateObject(car.Get());
            physics->AddObject(car.Get(), true, CPRacePhysics::kCarMaterial);
            // false attaches the car as an opponent; the player's car is attached with true.
            physics->AttachCar(car.Get(), false);
        }
        if (IPRenderObject* body = car->GetRenderObject())
            body->SetStatic(false);
        BuildDeformZones(*car, car->m_deformZones);
        car->SetupShadow();
        m_vehicles.push_back(CPRefPtr<CPVehicleObject>(car.Get()));

        const TiXmlElement* camera = CameraElement(car->GetDescription(), "camera");
        // Every opponent's "camera" keys write the second camera's fields, so the last opponent
        // that has them wins.
        ReadKey(camera, "distance", m_camera2Distance);
        ReadKey(camera, "height", m_camera2Height);
        ReadKey(camera, "angle", m_camera2Angle);
        SPRaceCarLimits limits;
        float value = 0;
        // Values are clamped to ±2e9 before the int conversion, so the cast stays inside the int
        // range.
        if (ReadKey(camera, "min", value))
            limits.lower = static_cast<std::int32_t>(std::max(-2.0e9f, std::min(2.0e9f, value)));
        if (ReadKey(camera, "max", value))
            limits.upper = static_cast<std::int32_t>(std::max(-2.0e9f, std::min(2.0e9f, value)));
        m_vehicleLimits.push_back(limits);

        // Opponent i takes AI controller i; a car without one is still placed but is not driven.
        if (AI_RaceVehicle* controller = RaceController(static_cast<std::int32_t>(i)))
            controller->SetPaths();
        else
            CPLog::GetInstance()->Write(
                0, "Race level: the opponent %s has no AI controller left and is driven by nobody\n", carName);
    }
    return true;
}

bool CPRaceLevel::PlacePlayer()
{
    m_playerModelCopy = m_playerCarModel;
    // Rolling mode loads the player from the opponent file.
    const std::string file = m_playerCarModel + (m_rolling ? "_enemy.rdf" : ".rdf");
    CPRefPtr<CPGameObject> source = LoadObject(file, kObjectLayer);
    if (!source) {
        CPLog::GetInstance()->Write(0, "Race level: the player's car %s did not load; the level fails\n", file.c_str());
        return false;
    }
    // Lamps these models carry lit are not drawn.
    const auto unanimate = [&source](const char* child) {
        if (CPRefPtr<CPGameObject> found = source->FindChild(child))
            found->SetVisible(false);
    };
    if (m_playerCarModel == "uaz") {
        unanimate("light");
    } else if (m_playerCarModel == "volswagen_toureg") {
        unanimate("halo");
        unanimate("halo_blend");
    }
    m_playerCar = new CPRaceVehicleObject(source->GetName());
    m_playerCar->CopyFrom(source);
    m_playerCar->SetModelName(m_playerCarModel);
    // Only the player's car gives turn hints, drift bonuses and the slam.
    m_playerCar->m_playerFlag = true;
    m_playerCar->Activate(kActivationPriority);
    m_playerCar->SetPosition(m_playerStart + Vec3(0, 0, kStartDrop));
    m_playerCar->SetRotation(m_playerStartRotation);
    m_playerCar->UpdateTransforms();
    if (IPRenderObject* body = m_playerCar->GetRenderObject())
        body->SetStatic(false);
    BuildDeformZones(*m_playerCar, m_playerCar->m_deformZones);
    // In rolling mode the player also joins the opponent names and vehicles, with default limits,
    // after every opponent.
    if (m_rolling) {
        m_opponentNames.push_back(m_playerCarModel);
        m_vehicles.push_back(CPRefPtr<CPVehicleObject>(m_playerCar.Get()));
        m_vehicleLimits.push_back({});
    }

    // The pitch starts at -π/2 and is replaced by any "angle" key that ReadCameraKeys finds.
    m_camera->SetPitch(-kHalfPi);
    ReadCameraKeys();
    m_camera->SetHeading(HeadingOf(m_playerCar->GetRotation()));

    if (CPPhysics* physics = CPPhysics::GetInstance()) {
        physics->ActivateObject(m_playerCar.Get());
        physics->AddObject(m_playerCar.Get(), true, CPRacePhysics::kCarMaterial);
        physics->AttachCar(m_playerCar.Get(), true);
    }
    // The camera is placed after the car's physics is set up and aims from the height in use.
    PlaceCamera();
    m_camera->SetTargetDistance(m_distanceInUse);
    m_playerCar->SetupShadow();
    return true;
}

void CPRaceLevel::ReadCameraKeys()
{
    TiXmlDocument& description = m_playerCar->GetDescription();
    const auto readChase = [&](const char* name, float& distance, float& height, float& angle, float& angleDiv,
                               float& distanceDiv, float& blur, float& fov) {
        // A missing camera element keeps every field, and each key is optional on its own.
        const TiXmlElement* camera = CameraElement(description, name);
        if (!camera)
            return;
        ReadKey(camera, "distance", distance);
        ReadKey(camera, "height", height);
        if (ReadKey(camera, "angle", angle))
            m_camera->SetPitch(angle * kDegreesToRadians);
        ReadKey(camera, "angle_div", angleDiv);
        ReadKey(camera, "distance_div", distanceDiv);
        ReadKey(camera, "blur", blur);
        ReadKey(camera, "fov", fov);
    };
    readChase("camera", m_cameraDistance, m_cameraHeight, m_cameraAngle, m_cameraAngleDiv, m_cameraDistanceDiv,
              m_cameraBlur, m_cameraFov);
    readChase("camera2", m_camera2Distance, m_camera2Height, m_camera2Angle, m_camera2AngleDiv, m_camera2DistanceDiv,
              m_camera2Blur, m_camera2Fov);
    // "camera3" carries only a distance, a height and a blur.
    if (const TiXmlElement* camera = CameraElement(description, "camera3")) {
        ReadKey(camera, "distance", m_camera3Distance);
        ReadKey(camera, "height", m_camera3Height);
        ReadKey(camera, "blur", m_camera3Blur);
    }
    // Until a script applies a set, the frames follow "camera" (the distance
    // and height in use keep their start values).
    m_pitchInUse = m_cameraAngle;
    m_angleDivInUse = m_cameraAngleDiv;
    m_distanceDivInUse = m_cameraDistanceDiv;
}

void CPRaceLevel::PlaceCamera()
{
    if (!m_camera || !m_playerCar)
        return;
    m_camera->SetBasePoint(m_playerCar->GetPosition() + Vec3(0, 0, m_heightInUse));
    // The distance is filled in only while it is still 0.
    if (m_camera->m_distance == 0)
        m_camera->m_distance = m_distanceInUse;
}

// --- Start ---

bool CPRaceLevel::Start()
{
    // Start works only after a Load that made the player car and the camera.
    if (!m_playerCar || !m_camera) {
        CPLog::GetInstance()->Write(0, "Race level: the level did not load (no car or camera) and does not start\n");
        return false;
    }
    g_frameDelta = 0;
    CPKernel* kernel = CPKernel::GetInstance();
    AI_Task* ai = AI_Task::GetInstance();
    // The AI is raised to its playing priority here, but it is given to the kernel only at the end
    // of Start.
    if (ai)
        ai->SetPriority(AI_Task::kPriorityAtPlay);
    if (CPPhysics* physics = CPPhysics::GetInstance()) {
        physics->SetPriority(CPPhysics::kPriority);
        if (kernel)
            kernel->AddTask(CPRefPtr<IPTask>(physics));
    }
    CPRender* render = CPRender::GetInstance();
    if (render) {
        render->SetLayerCamera(kFirstViewLayer, CPRefPtr<CPBaseCamera>(m_camera->GetFirstView()));
        render->SetLayerCamera(kSecondViewLayer, CPRefPtr<CPBaseCamera>(m_camera->GetSecondView()));
        render->SetLayerWorldMatrix(kLandLayer, MatrixIdentity());
        const Vec3& light = m_light.direction;
        // The first view layer casts shadows along the light's direction onto the plane z = 0.
        render->SetLayerWorldMatrix(kFirstViewLayer,
                                    MatrixShadow(Vec4(light.x, light.y, light.z, 0), Plane(0, 0, -1, 0)));
    }
    // An updater from an earlier Start is unbound and stopped before it is replaced, so repeated
    // Starts do not run two level updates.
    if (m_updateTask) {
        if (auto* updater = dynamic_cast<CPObjUpdater*>(m_updateTask.Get()))
            updater->Unbind();
        m_updateTask->Stop();
    }
    m_updateTask = new CPObjUpdater(this, &CPRaceLevel::Update, TASK_TYPE_LEVEL, CPObjUpdater::kPriority);
    if (kernel)
        kernel->AddTask(m_updateTask);
    m_playerCar->Activate(kActivationPriority);
    if (m_ownObject)
        m_ownObject->Activate(kActivationPriority);
    m_timeLimit = kStartTimeLimit;

    CPGameData* store = CPGameData::GetInstance();
    if (CPScriptManager* scripts = CPScriptManager::GetInstance()) {
        char money[64];
        // The money goes to the menu script with two decimals, or as 0.00 with no store.
        std::snprintf(money, sizeof(money), "%.2f", store ? static_cast<double>(store->m_money) : 0.0);
        scripts->SendCommandByName("gamemenu", "set_money", money);
        scripts->SendCommandByName("gamemenu", "init_game_interface", "");
    }
    if (store) {
        // The stored round time is written back through SetRoundTime and copied into all five
        // values of every entry in the player round table.
        const float roundTime = store->m_roundTime;
        store->SetRoundTime(roundTime);
        store->m_playerRoundTable.ForEach(
            [roundTime](const std::string&, std::array<float, 5>& values) { values.fill(roundTime); });
    }
    // The race's own counters.
    std::fill(std::begin(m_places), std::end(m_places), -1);
    m_placeToFinish = 0;
    m_raceOver = false;
    m_stopped = false;
    if (ai && kernel)
        kernel->AddTask(CPRefPtr<IPTask>(ai));
    // The lap path is built last, once the tasks are running.
    BuildLapPath();
    return true;
}

// --- Stop ---

void CPRaceLevel::Stop()
{
    // The paths are dropped first, and the AI's node and progress counters are zeroed with them.
    m_driveAll = false;
    if (m_ownObject)
        m_ownObject->Deactivate();
    m_pathNodeHint = nullptr;
    m_centrePath.Reset();
    m_leftPath.Reset();
    m_rightPath.Reset();
    m_nodeRing.clear();
    std::fill(std::begin(m_aiLastNodes), std::end(m_aiLastNodes), 0);
    std::fill(std::begin(m_aiProgress), std::end(m_aiProgress), 0);
    m_clockRunning = false;
    for (CPRefPtr<CPGameObject>& object : m_levelObjects)
        object->Deactivate();
    m_levelObjects.clear();
    // The arrows and checkpoints are level objects too: they go with them.
    m_arrows.clear();
    m_checkpoints.clear();
    m_currentCheckpoint = -1;
    for (CPRefPtr<CPGameObject>& object : m_heldObjects)
        object->Deactivate();
    m_heldObjects.clear();
    for (CPRefPtr<CPVehicleObject>& car : m_vehicles)
        car->Deactivate();
    m_vehicles.clear();
    m_vehicleLimits.clear();
    if (m_playerCar)
        m_playerCar->Deactivate();
    m_viewTarget = m_playerCar.Get();

    // Controllers let go of their cars before the AI task stops.
    if (AI_Task* ai = AI_Task::GetInstance()) {
        ReleaseAiTargets(*ai);
        ai->Stop();
    }
    if (CPPhysics* physics = CPPhysics::GetInstance())
        physics->Stop();

    if (m_treeRoot) {
        m_treeRoot->DeactivateObjects();
        m_treeRoot.Reset();
    }
    m_ghostCar.Reset();
    m_hudObject.Reset();
    StopTasks();
    m_stopped = true;
    // The cell lists are emptied before the grid is freed; the m_cells test stops the loop when no
    // grid was made.
    for (std::int32_t i = 0, n = m_gridColumns * m_gridRows; m_cells && i < n; ++i)
        m_cells[static_cast<std::size_t>(i)].clear();
    FreeGrid();
    m_dynamicObjects.clear();
    // The view target is cleared before the player car is released.
    m_viewTarget = nullptr;
    m_playerCar.Reset();
    m_lensFlare.Reset();

    if (CPParticlesManager* particles = CPParticlesManager::GetInstance())
        particles->ClearParticles();
    if (CPGameData* store = CPGameData::GetInstance())
        store->m_levelStarted = false;
    // Every named sound is stopped and rewound, so the next level plays it from the start.
    if (CNAudio* audio = CNAudio::GetInstance())
        audio->GetNamedSounds().ForEach([](const std::string&, CPRefPtr<CNSound>& sound) {
            if (sound) {
                sound->Stop();
                sound->Rewind();
            }
        });
    // Every live sound, the player car's looping engine among them.
    StopAllSounds();
    if (CPRender* render = CPRender::GetInstance())
        render->ReleaseMeshBuffers();
}

// --- Tree branch ---

void CPRaceLevelBranch::AddObjectsToWorld(const std::vector<CPRefPtr<CPGameObject>>& objects, TunnelBodies*)
{
    // Only static mesh objects whose render object is a CPRenderObject are counted; tunnel bodies
    // are ignored.
    for (const auto& object : objects) {
        if (!object || object->GetRenderKind() != RENDER_KIND_MESH || !object->IsStatic())
            continue;
        auto* mesh = dynamic_cast<CPRenderObject*>(object->GetRenderObjectReference().Get());
        if (!mesh)
            continue;
        // A shadow-casting mesh counts twice: 300 vertices with a shadow add 600 to the total.
        const std::int32_t counted = object->CastsShadow() ? 2 : 1;
        m_vertexTotal += counted * static_cast<std::int32_t>(mesh->GetVertices().size());
        m_indexTotal += counted * static_cast<std::int32_t>(mesh->GetIndices().size());
    }
    // Materials are collected from every object passed in, counted or not.
    CollectMaterials(objects);
}

void InstallRaceLevelBranches()
{
    // Every level branch made from now on is a race branch.
    CPLevelBranch::SetFactory([]() -> CPLevelBranch* { return new CPRaceLevelBranch; });
}
