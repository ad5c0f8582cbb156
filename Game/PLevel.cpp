/*
 * Builds and runs one playable level. Load reads the whole .lvl file, then BuildFrom turns its
 * records into placed objects, pickups, zones, checkpoints and source positions, builds the
 * spatial tree, ground, road and physics, and PlaceVehicle creates the player's car and camera
 * keys. Start adds Update as a kernel task; each Update advances the clocks, swaps dynamic objects
 * in and out of a window around the player every third frame, checks the finish band, places the
 * camera, records and replays the ghost, handles pickups and hands visible objects to the render
 * block. One current level lives in a global pointer that the constructor sets and the destructor
 * clears. Stop tears down bodies, tasks, sounds and render resources once, and a stopped level
 * refuses to start again.
 */
#include "Game/PLevel.h"

#include "Game/PGameData.h"

#include "Core/IPTask.h"
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PObjUpdater.h"
#include "Core/PSettingsManager.h"
#include "Game/AI_Task.h"
#include "Game/LevelObjects.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PQuadTreeNode.h"
#include "Game/PVehicleObject.h"
#include "Game/PWeaponsSystem.h"
#include "Game/VehicleModel.h"
#include "Platform/Numbers.h"
#include "Platform/System.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Sound/NAudio.h"
#include "Sound/NSound.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

using namespace LevelObjects;

// The level that GetCurrent returns. MakeCurrent replaces it and deletes the one it replaces;
// LeaveCurrent clears it.
IPLevel* g_level = nullptr;

// The hooks are a function-local static, so they exist on first use. SetLevelHooks replaces the
// whole set, and every hook is checked before it is called, so an empty hook turns its feature
// off.
LevelHooks& Hooks()
{
    static LevelHooks hooks;
    return hooks;
}

// The activation window's cycle: program-wide, not per level.
std::int32_t g_windowFrameCounter = 0;
// Starts at -1 so that the first flip, on the third Update, gives +1: the first window pass
// activates dormant objects. The next pass, three frames later, deactivates, so each direction
// runs every sixth frame. ResetActivationCycle restores both values.
std::int32_t g_windowSign = -1;

// Priority given to Activate for every placed object, the player vehicle and the level mesh.
constexpr std::int32_t kActivatePriority = 200;
// Render layer for placed objects, pickups, checkpoint markers, the ghost and the player model.
constexpr std::int32_t kObjectLayer = 20;
constexpr std::int32_t kLevelMeshLayer = 0;
// Start sets layer 17's world matrix by its number rather than through this constant, so the two
// must stay equal.
constexpr std::int32_t kGroundPlaneLayer = 17;
constexpr std::int32_t kRoadLayer = 19;
// Both ground width and depth start at this value. The quad tree's box uses half the larger of the
// two, 1500 here.
constexpr float kGroundSize = 3000.0f;
constexpr float kGroundPlaneHeight = -0.6f;
constexpr float kGroundDetailRepeat = 0.2f;
constexpr std::uint32_t kLevelAmbient = 0x007F0000;
constexpr float kSunColour = 0.99609375f;
// Added to the start position's z, so the car appears this far above the player record.
constexpr float kVehicleDrop = 5.0f;
constexpr float kStartCameraDistance = 7.0f;
constexpr float kNearPlayer = 30.0f;
constexpr float kPi = 3.14159265f;
constexpr std::int32_t kPlayerCarMaterial = 1;
// Only names "level1" to "level15" get a number; any other name, such as "level16", leaves the
// level number at 0.
constexpr std::int32_t kLevelCount = 15;

// The second ","-token of a record name ("zla7,10", "fin,\"20\"") as a
// number; 0 when there is none.
float WidthOf(const std::string& name)
{
    const std::size_t comma = name.find(',');
    if (comma == std::string::npos)
        return 0;
    // Only the text up to the next comma is kept, so "x,5,y" gives "5". A token that does not
    // parse gives 0, which makes a zone or finish band of zero width.
    std::string token = name.substr(comma + 1);
    token = token.substr(0, token.find(','));
    token.erase(std::remove(token.begin(), token.end(), '"'), token.end());
    float width = 0;
    return ParseFloatText(token, width) ? width : 0.0f;
}

// Negating the vector part gives the conjugate, which is the inverse only for a unit quaternion.
// Record rotations go through it when objects and checkpoints are placed, while the player's start
// rotation is used as stored.
Quaternion Inverted(const Quaternion& q)
{
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

// The field keeps its value when the element is null or the attribute is missing or not a float,
// so defaults and keys read earlier survive.
void ReadKey(const TiXmlElement* element, const char* attribute, float& field)
{
    float value = 0;
    if (element && element->QueryFloatAttribute(attribute, &value) == TIXML_SUCCESS)
        field = value;
}

// Seconds on a double-precision monotonic clock: a float of milliseconds
// since boot would lose whole milliseconds after a few hours.
double WallSeconds()
{
    std::int64_t frequency = 0;
    // When the frequency query fails or reports zero, the millisecond clock is used instead,
    // scaled to seconds.
    if (Platform::QueryPerformanceFrequency(frequency) && frequency > 0)
        return static_cast<double>(Platform::QueryPerformanceCounter()) / static_cast<double>(frequency);
    return Platform::TimeGetTime() * 0.001;
}

// The result is squared, so a range compared with it is a squared range: the boost range of 8 lets
// in positions closer than about 2.83.
float SquaredDistance(const Vec3& a, const Vec3& b)
{
    return Vec3LengthSq(a - b);
}

// A null view counts as seeing everything, so objects are still submitted when there is no camera.
bool IsBoxInView(const CPPerspectiveCamera* view, const CPGameObject& object)
{
    const CPAABB& box = object.GetRenderBox();
    return !view || view->IsBoxVisible(box.minimum, box.maximum);
}

void SpawnShot(const char* prototype, const Vec3& position)
{
    // Every shot is spawned pointing along +z. Without a spawnShot hook no sparks appear, while
    // the pickup itself is still taken.
    if (Hooks().spawnShot)
        Hooks().spawnShot(prototype, position, Vec3(0, 0, 1));
}

void StopNamedSounds()
{
    CNAudio* audio = CNAudio::GetInstance();
    if (!audio)
        return;
    // Each named sound is stopped and rewound, so it starts from its beginning when it is played
    // again.
    audio->GetNamedSounds().ForEach([](const std::string&, CPRefPtr<CNSound>& sound) {
        if (sound) {
            sound->Stop();
            sound->Rewind();
        }
    });
}

// The recorded children of a vehicle, in frame order.
const char* const kGhostParts[4] = {"w0", "w2", "back", "front"};
// Entry i here shares frame slot i with entry i of the part names. Capture and posing both walk
// the two tables by index, so their order must match.
const char* const kGhostFlags[4] = {"biker", "biker_front", "biker_back", "flare"};

// A run frame is recorded at most once per 0.05 seconds of level time. The strict comparison in
// RecordRun means exactly 0.05 later is not enough.
constexpr float kGhostFrameInterval = 0.05f;
// The ghost is lowered by 1 along y from the recorded position when it is posed.
constexpr float kGhostDrop = 1.0f;
constexpr float kBoostPickupRange = 8.0f;
constexpr float kStarPickupRange = 3.0f;
// A taken boost pickup stays hidden for 5 seconds of level time, then shows again.
constexpr float kBoostHiddenTime = 5.0f;
// Start sets the countdown to this, and each Update subtracts the frame delta.
constexpr float kStartCountdown = 600.0f;
constexpr std::int32_t kFirstViewLayer = 16;
constexpr std::int32_t kSecondViewLayer = 120;
constexpr std::int32_t kAiPriority = 100;
// An object is inside the window when its x lies between 30 behind and 75 ahead of the player and
// its z is within 30 of the player's. Crashed objects are never inside.
constexpr float kWindowBehind = 30.0f;
constexpr float kWindowAhead = 75.0f;
constexpr float kWindowHeight = 30.0f;
// In orbit mode the yaw is the orbit direction times the wall-time camera clock times 0.3.
constexpr float kOrbitRate = 0.3f;
constexpr float kOrbitHeightShare = 0.6666667f;
// GetClosestLineCenter compares squared distances against this radius squared, 400.
constexpr float kLineSearchRadius = 20.0f;

} // namespace

void SetLevelHooks(LevelHooks hooks)
{
    Hooks() = std::move(hooks);
}

const LevelHooks& GetLevelHooks()
{
    return Hooks();
}

IPLevel::~IPLevel() = default;

IPLevel* IPLevel::GetCurrent()
{
    return g_level;
}

// The previous level is stopped and deleted unless it is the one being made current. A CPLevel
// being deleted clears its own render flag and source lookup while it is still current. The
// constructor therefore installs its own flag and lookup after this call, or the old level would
// undo them.
void IPLevel::MakeCurrent(IPLevel* level)
{
    if (g_level && g_level != level) {
        IPLevel* earlier = g_level;
        earlier->Stop();
        delete earlier;
    }
    g_level = level;
}

bool IPLevel::LeaveCurrent(const IPLevel* level)
{
    // A level that is no longer current changes nothing, so destroying a replaced level leaves the
    // new level's global state alone.
    if (g_level != level)
        return false;
    g_level = nullptr;
    return true;
}

void IPLevel::AddSunLight()
{
    const Platform::Light* light = GetMainLight();
    CPRender* render = CPRender::GetInstance();
    // Nothing is added when there is no main light or no renderer.
    if (light && render)
        render->AddLight(*light);
}

const std::vector<CPRefPtr<CPVehicleObject>>& IPLevel::GetVehicles() const
{
    // A shared empty list; being static, the returned reference stays valid after the call.
    static const std::vector<CPRefPtr<CPVehicleObject>> none;
    return none;
}

CPVehicleObject* CPLevel::GetPlayerVehicle() const
{
    return m_playerVehicle.Get();
}

void CPLevel::SetLensFlare(const CPRefPtr<IPMMObject>& flare, const Vec3& position)
{
    m_lensFlare = flare;
    m_lensFlarePosition = position;
}

const CPPerspectiveCamera* CPLevel::GetViewCamera() const
{
    return m_camera ? m_camera->GetViewCamera().Get() : nullptr;
}

Vec3 CPLevel::GetCameraAimPoint() const
{
    return m_camera ? m_camera->GetAimPoint() : Vec3();
}

float CPLevel::GetCameraYaw() const
{
    return m_camera ? m_camera->GetYaw() : 0.0f;
}

CPLevel::CPLevel()
{
    // The checkpoint iterator starts at end, so it is valid before any checkpoint exists.
    // BuildFrom and Start move it to the first checkpoint.
    m_currentCheckpoint = m_checkpoints.end();
    // The first Update measures wall time from construction.
    m_wallClock = WallSeconds();
    MakeCurrent(this);
    CPRender::SetLevelCurrent(true);
    // Mission files place their enemy sources at this level's source records.
    CPGameData::SetSourcePositionLookup([this](const std::string& name, Vec3& position) {
        // Keys are the text after the first four characters of a "src" record's kind, so a record
        // "src_a" is found as "a". A name with no record returns false and leaves position
        // unchanged.
        const auto found = m_sourcePositions.find(name);
        if (found == m_sourcePositions.end())
            return false;
        position = found->second;
        return true;
    });
}

CPLevel::~CPLevel()
{
    // Stop returns at once when the level is already stopped, so a level stopped before deletion
    // does not run the teardown twice.
    Stop();
    // The render flag and source lookup are reset only when this level is still current, so a
    // replaced level leaves its successor's settings in place.
    if (LeaveCurrent(this)) {
        CPRender::SetLevelCurrent(false);
        CPGameData::SetSourcePositionLookup(nullptr);
    }
}

CPLevel* CPLevel::GetInstance()
{
    // Null when there is no current level or when the current one is not a CPLevel.
    return dynamic_cast<CPLevel*>(g_level);
}

bool CPLevel::Load(const std::string& name)
{
    // Per-run counters start over at each load; the ghost index is reset here because ReplayGhost
    // only moves it forward.
    m_levelTime = 0;
    m_lastFrameTime = 0;
    m_ghostFrameIndex = 0;
    m_starsCollected = 0;
    CPRender* render = CPRender::GetInstance();
    if (render)
        render->EvictManagedResources();
    m_rolling = g_rolling != 0;
    // The generator is reseeded from the clock, so idle animation offsets differ from one load to
    // the next.
    Platform::Srand(Platform::TimeGetTime());

    m_levelNumber = 0;
    for (std::int32_t n = 1; n <= kLevelCount; ++n)
        if (name == "level" + std::to_string(n))
            m_levelNumber = n;

    CPGameData* store = CPGameData::GetInstance();
    // A ghost is loaded only in game mode 0 and only when the level's record has a name. Its model
    // file is that name followed by "_.rdf".
    if (store && store->GetCurrentGameMode() == 0) {
        const CPLevelRecord* record = store->GetLevelRecord(m_levelNumber, 0);
        if (record && !record->name.empty())
            m_ghostVehicle = LoadObject(record->name + "_.rdf", kObjectLayer);
    }
    if (render)
        render->CreateSky(m_levelNumber);

    // The result stays false when the file cannot be read or fails to parse. Finish runs in every
    // case, and Start later refuses a level with no camera or vehicle.
    bool result = false;
    const std::string path = "Data\\Levels\\" + name + ".lvl";
    CPFileReader reader(path, false);
    if (FAILED(reader.Load())) {
        CPLog::GetInstance()->Write(0, "Level: cannot read %s\n", path.c_str());
    } else {
        // The whole file is read before anything is built, so a corrupt one
        // leaves no half-built level.
        LevelFile file;
        std::string error;
        if (!ParseLevelFile(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), file, error)) {
            CPLog::GetInstance()->Write(0, "Level: %s is corrupt: %s\n", path.c_str(), error.c_str());
        } else {
            // Refused records are logged one by one but do not fail the load.
            for (const std::string& refused : file.refused)
                CPLog::GetInstance()->Write(0, "Level: %s: %s\n", path.c_str(), refused.c_str());
            result = BuildFrom(name, file);
        }
    }
    Finish();
    return result;
}

bool CPLevel::BuildFrom(const std::string& name, const LevelFile& file)
{
    CPRender* render = CPRender::GetInstance();
    LevelPhysics* physics = GetLevelPhysics();

    // Source positions are rebuilt from this file's records, so a second load drops the first
    // one's entries.
    m_sourcePositions.clear();
    if (CPObjectLoader* loader = CPObjectLoader::GetInstance())
        loader->m_vertexColor = 0xFFFFFFFF;
    m_camera = new CPCamera;
    m_camera->SmoothDistance(kStartCameraDistance);

    m_sunLight = Platform::Light();
    m_sunLight.type = Platform::LightType::Directional;
    m_sunLight.range = 10000.0f;
    m_sunLight.ambient = ColorValue{0, 0, 0, 0};
    m_sunLight.direction = Vec3(0, 0, -1);
    m_sunLight.diffuse = ColorValue{kSunColour, kSunColour, kSunColour, 1.0f};
    m_sunLight.specular = m_sunLight.diffuse;
    m_groundWidth = m_groundDepth = kGroundSize;

    m_ambientColor = kLevelAmbient;
    if (render) {
        render->SetAmbient(kLevelAmbient, 0.5f, 0, 0);
        render->SetDefaultStates();
    }
    const Vec3& sun = m_sunLight.direction;
    // The global shadow matrix flattens geometry along the sun direction onto a fixed plane. It is
    // built here because the sun direction is set just above.
    g_shadowMatrix = MatrixShadow(Vec4(sun.x, sun.y, sun.z, 0), Plane(0, 0, -1, 0.5f));

    std::vector<CPRefPtr<CPGameObject>> staticObjects, dynamicObjects;
    for (const LevelObjectRecord& record : file.objects) {
        // Trailing digits are dropped, so records "tree3" and "tree12" both load "tree.rdf".
        // Prefixes are tested in order and the first match wins; "enemy" records are skipped.
        const std::string kind = WithoutTrailingDigits(record.name);
        if (kind == "player") {
            m_startPosition = record.position;
            m_startRotation = record.rotation;
        } else if (StartsWith(kind, "enemy")) {
            continue;
        } else if (StartsWith(kind, "bonu")) {
            // A pickup that fails to load adds no timer either, so the boost timers stay as many
            // as the boost pickups, and Update walks both lists in step.
            CPRefPtr<CPGameObject> pickup = PlaceObject(kind, record, true);
            if (!pickup)
                continue;
            if (kind == "bonus_star") {
                m_starPickups.push_back(pickup);
            } else {
                m_boostPickups.push_back(pickup);
                m_boostTimers.push_back(0.0f);
            }
        } else if (StartsWith(kind, "zla")) {
            const float w = WidthOf(record.name);
            // Zone x range is centred on the record: at x 100 with width 10 it spans 95 to 105.
            // The record's z is kept with it.
            m_effectZones.push_back({record.position.x - w / 2, record.position.x + w / 2, record.position.z});
        } else if (StartsWith(kind, "fin")) {
            const float w = WidthOf(record.name);
            // A later finish record replaces an earlier one.
            m_finishBand = {record.position.x - w / 2, record.position.x + w / 2};
        } else if (StartsWith(kind, "chk")) {
            LoadCheckpoint(kind, record.position, record.rotation);
        } else if (StartsWith(kind, "src")) {
            // A "src" kind of four characters or fewer is stored under the empty name.
            m_sourcePositions[kind.size() > 4 ? kind.substr(4) : std::string()] = record.position;
        } else {
            const std::string fileName = kind + ".rdf";
            // The two start posts give Finish its start line and centre.
            if (fileName == "stolb_start_left.rdf")
                m_leftPostPosition = record.position;
            else if (fileName == "stolb_start_right.rdf")
                m_rightPostPosition = record.position;
            CPRefPtr<CPGameObject> object = PlaceObject(kind, record, false);
            if (!object)
                continue;
            // Objects with physics data and positive mass are dynamic: they stay out of the static
            // tree and go to PlaceVehicle as dormant. Everything else, including physics objects
            // when there is no physics system, goes into the tree.
            if (object->GetPhysicData() && physics && physics->GetMass(*object) > 0)
                dynamicObjects.push_back(object);
            else
                staticObjects.push_back(object);
        }
    }
    // Set once every checkpoint record has been added, so it points at the first checkpoint.
    m_currentCheckpoint = m_checkpoints.begin();

    m_levelMesh = LoadObject(name + ".rdf", kLevelMeshLayer);
    // The global chooses the tree. The ray tests, collision boxes and visibility by eye use the
    // branch tree, so under the quad tree those queries find nothing in static geometry.
    if (g_quadlevels != 0)
        m_quadTree = std::make_unique<CPQuadTreeNode>();
    else
        m_branchRoot = new CPLevelBranch;
    // The camera is updated once before the tree is built.
    m_camera->Update();

    if (g_plane != 0)
        BuildGroundPlane(name);
    BuildRoad();
    // The simulator is created after the ground plane and road have handed their meshes to
    // physics.
    if (physics)
        physics->CreateSimulator();

    CPRefPtr<CPRenderBlock> staticBlock;
    // When static batching is on, the static block's buffer stays locked while the tree is built.
    if (g_static != 0 && render)
        staticBlock = render->GetStaticBlock();
    if (staticBlock)
        staticBlock->LockBuffer();
    if (m_quadTree) {
        const float s = std::max(m_groundWidth, m_groundDepth) / 2;
        m_quadTree->SetBox(Vec3(0, 0, 0), Vec3(s, s, 100));
        m_quadTree->Build(staticObjects, 0);
    } else {
        // Building the branch tree also collects tunnel bodies, which Stop clears.
        m_branchRoot->AddObjects(staticObjects, &m_tunnelBodies);
        m_branchRoot->Build(0);
        m_camera->SetTree(m_branchRoot);
    }
    if (staticBlock)
        staticBlock->UnlockBuffer();

    // The vehicle comes last, after the terrain and simulator it is attached to.
    PlaceVehicle(dynamicObjects);
    return true;
}

// Placed animated objects idle out of step with each other: each starts at a
// random point of its "idle" loop and plays at 0.8 to 1.2 times its speed.
void CPLevel::StartIdle(CPGameObject& object)
{
    // a and b each lie in 0 to 1. a picks the starting point within the loop and b the speed, from
    // 0.8 to 1.2.
    const float a = static_cast<float>(Platform::Rand()) / Platform::RAND_MAX_VALUE;
    const float b = static_cast<float>(Platform::Rand()) / Platform::RAND_MAX_VALUE;
    AnimationPlayRequest request;
    request.name = "idle";
    request.speed = 0.8f + 0.4f * b;
    if (const auto* animated = dynamic_cast<const CPAnimatedObject*>(object.GetRenderObject()))
        if (CPRefPtr<CPAnimation> idle = animated->GetAnimation("idle"))
            request.timeOffset = -a * idle->GetTotalDuration() / request.speed;
    object.StartAnimation(request, true);
}

CPRefPtr<CPGameObject> CPLevel::PlaceObject(const std::string& kind, const LevelObjectRecord& record, bool pickup)
{
    CPRefPtr<CPGameObject> object = LoadObject(kind + ".rdf", kObjectLayer);
    if (!object)
        return object;
    SetCastsShadowTree(*object, false);
    // The record's scale is baked into the geometry only for pickups and objects without physics
    // data. Physics objects keep their mesh scale.
    if (pickup || !object->GetPhysicData())
        BakeTransform(object, MatrixScaling(record.scale.x, record.scale.y, record.scale.z));
    object->SetPosition(record.position);
    object->SetRotation(Inverted(record.rotation));
    object->UpdateTransforms();
    // Every placed object is marked static here, dynamic ones included.
    object->SetStatic(true);
    // Only animated objects with physics data start idling, and never pickups.
    if (!pickup && object->GetPhysicData() && object->GetRenderKind() == RENDER_KIND_ANIMATED)
        StartIdle(*object);
    // Objects are activated at load, before Start.
    object->Activate(kActivatePriority);
    return object;
}

void CPLevel::LoadCheckpoint(const std::string& kind, const Vec3& position, const Quaternion& rotation)
{
    // The kind begins with "chk", and the digits from index 3 form the checkpoint number. One
    // character after the digits is skipped and the rest names the mesh. "chk12_gate" gives number
    // "12" and mesh "gate.rdf"; "chk12" gives an empty mesh name.
    std::size_t i = 3;
    std::string numberText;
    while (i < kind.size() && std::isdigit(static_cast<unsigned char>(kind[i])))
        numberText += kind[i++];
    const std::string mesh = i + 1 < kind.size() ? kind.substr(i + 1) : std::string();
    float number = 0;
    ParseFloatText(numberText, number);
    CPRefPtr<CPGameObject> object = LoadObject(mesh + ".rdf", kObjectLayer);
    if (!object)
        return;
    // The marker is hidden; it is kept only for its number, text and placement.
    object->SetVisible(false);
    object->SetPosition(position);
    object->SetRotation(Inverted(rotation));
    object->UpdateTransforms();
    // A name's digits may spell more than an int holds.
    m_checkpoints.push_back({numberText, Platform::ClampedInt(number), object});
}

void CPLevel::BakeTransform(const CPRefPtr<CPGameObject>& object, const Matrix4& matrix)
{
    // A null object is ignored.
    if (object)
        LevelObjects::BakeTransform(*object, matrix);
}

void CPLevel::BuildGroundPlane(const std::string& name)
{
    m_groundPlane =
        LoadGroundQuad(name, kGroundPlaneLayer, m_groundWidth, m_groundDepth, kGroundPlaneHeight, kGroundDetailRepeat,
                       "Level: land.rdf is not one mesh; the level has no ground plane\n");
    // When the ground quad cannot be built, physics gets no ground mesh either.
    if (!m_groundPlane)
        return;
    if (LevelPhysics* physics = GetLevelPhysics())
        physics->AddGroundMesh(m_groundPlane->GetRenderObjectReference());
}

void CPLevel::BuildRoad()
{
    char fileName[32];
    // Level 3 loads "road_phys3.rdf"; a level number of 0 asks for "road_phys0.rdf".
    std::snprintf(fileName, sizeof(fileName), "road_phys%d.rdf", m_levelNumber);
    m_roadMesh = LoadObject(fileName, kRoadLayer);
    if (!m_roadMesh) {
        CPLog::GetInstance()->Write(0, "Level: no road %s; the level has no terrain\n", fileName);
        return;
    }
    SetCastsShadowTree(*m_roadMesh, false);
    // A road without physics data is reset to the identity transform, shown and marked static.
    if (!m_roadMesh->GetPhysicData()) {
        BakeTransform(m_roadMesh, MatrixScaling(1, 1, 1));
        m_roadMesh->SetPosition(Vec3(0, 0, 0));
        m_roadMesh->SetRotation(Quaternion(0, 0, 0, 1));
        m_roadMesh->UpdateTransforms();
        m_roadMesh->SetVisible(true);
        m_roadMesh->SetStatic(true);
    }
    // Transforms are refreshed before the terrain grid is built from the first mesh's world
    // matrix.
    m_roadMesh->UpdateTransforms();
    CPGameObject* owner = FirstMeshObject(*m_roadMesh);
    LevelPhysics* physics = GetLevelPhysics();
    if (owner && physics)
        physics->BuildTerrainGrid(*MeshOf(*owner), owner->GetWorldMatrix(), fileName);
}

void CPLevel::PlaceVehicle(std::vector<CPRefPtr<CPGameObject>>& dynamicObjects)
{
    CPGameData* store = CPGameData::GetInstance();
    SetPlayerName(store ? store->GetPlayerName() : std::string());
    // The model file is the model name plus ".rdf", or plus "_enemy.rdf" in rolling mode. An empty
    // name loads nothing, so no vehicle is made and Start refuses the level.
    m_playerModelCopy = m_playerModelName;
    CPRefPtr<CPGameObject> model =
        m_playerModelName.empty() ? CPRefPtr<CPGameObject>()
                                  : LoadObject(m_playerModelName + (m_rolling ? "_enemy.rdf" : ".rdf"), kObjectLayer);
    if (model) {
        auto hide = [&model](const char* child) {
            if (CPRefPtr<CPGameObject> found = model->FindChild(child))
                found->SetVisible(false);
        };
        if (m_playerModelName == "uaz") {
            hide("light");
        } else if (m_playerModelName == "volswagen_toureg") {
            hide("halo");
            hide("halo_blend");
        }

        // The player vehicle is a copy of the loaded model. In rolling mode it joins the vehicle
        // list that Stop deactivates; otherwise Update updates and draws it itself.
        m_playerVehicle = new CPVehicleObject();
        m_playerVehicle->CopyFrom(model);
        m_playerVehicle->SetModelName(m_playerModelName);
        m_playerVehicle->Activate(kActivatePriority);
        m_playerVehicle->SetPosition(m_startPosition + Vec3(0, 0, kVehicleDrop));
        m_playerVehicle->SetRotation(m_startRotation);
        m_playerVehicle->UpdateTransforms();
        if (CPRenderObject* body = MeshOf(*m_playerVehicle))
            body->BuildPartBoxes();
        if (m_rolling) {
            m_vehicleModelNames.push_back(m_playerModelName);
            m_vehicles.push_back(m_playerVehicle);
        }

        // Starting pitch, replaced by any angle key that ReadCameraKeys finds.
        m_camera->SetPitch(-1.5708f);
        ReadCameraKeys();

        // The heading from the start rotation seeds both the stored heading and the camera yaw.
        const float heading = HeadingOf(m_startRotation);
        m_playerHeading = heading;
        m_camera->SetYaw(heading);

        if (LevelPhysics* physics = GetLevelPhysics()) {
            physics->ActivateObject(*m_playerVehicle);
            // The car joins physics with material 1 and is then attached as a car.
            physics->AddObject(*m_playerVehicle, true, kPlayerCarMaterial);
            physics->AttachCar(*m_playerVehicle, true);
        }
    }
    // Runs after the keys are read, so the current camera values come from the first chase set. It
    // also runs when no vehicle was made.
    SetCameraMode(0);
    m_camera->SmoothDistance(m_currentDistance);
    // Every dynamic object starts dormant; the activation window brings in those near the player.
    for (auto& object : dynamicObjects)
        m_dormantDynamic.push_back(object);
    if (m_playerVehicle)
        m_playerVehicle->SetupShadow();
}

void CPLevel::ReadCameraKeys()
{
    TiXmlDocument& description = m_playerVehicle->GetDescription();
    // The two chase views read the same keys into their own set.
    const auto readChase = [&](const char* name, float& distance, float& height, float& angleKey, float& angleDiv,
                               float& distanceDiv, float& blur, float& fov) {
        const TiXmlElement* camera = CameraElement(description, name);
        if (!camera)
            return;
        // Missing keys leave earlier values, so a view without "distance" keeps its default.
        ReadKey(camera, "distance", distance);
        ReadKey(camera, "height", height);
        float angle = 0;
        if (camera->QueryFloatAttribute("angle", &angle) == TIXML_SUCCESS) {
            angleKey = angle;
            // The pitch here gets the key converted from degrees, while angleKey keeps the number
            // as written.
            m_camera->SetPitch(angle * kPi / 180.0f);
        }
        ReadKey(camera, "angle_div", angleDiv);
        ReadKey(camera, "distance_div", distanceDiv);
        ReadKey(camera, "blur", blur);
        ReadKey(camera, "fov", fov);
    };
    // Both sets are read in turn, so when both have an angle key the pitch ends with camera2's.
    readChase("camera", m_cameraDistance, m_cameraHeight, m_cameraAngle, m_cameraAngleDiv, m_cameraDistanceDiv,
              m_cameraBlur, m_cameraFov);
    readChase("camera2", m_camera2Distance, m_camera2Height, m_camera2Angle, m_camera2AngleDiv, m_camera2DistanceDiv,
              m_camera2Blur, m_camera2Fov);
    // The in-car view reads only distance, height and blur.
    if (const TiXmlElement* camera = CameraElement(description, "camera3")) {
        ReadKey(camera, "distance", m_camera3Distance);
        ReadKey(camera, "height", m_camera3Height);
        ReadKey(camera, "blur", m_camera3Blur);
    }
}

void CPLevel::SetCameraMode(std::int32_t mode)
{
    m_cameraViewMode = mode;
    // An out-of-range mode is still stored, but nothing else changes.
    if (mode < 0 || mode > 2)
        return;
    m_followedVehicle = m_playerVehicle.Get();
    const bool second = mode == 1;
    // Mode 1 takes the second set; modes 0 and 2 take the first.
    m_currentDistance = second ? m_camera2Distance : m_cameraDistance;
    m_currentHeight = second ? m_camera2Height : m_cameraHeight;
    m_currentAngleDiv = second ? m_camera2AngleDiv : m_cameraAngleDiv;
    m_currentDistanceDiv = second ? m_camera2DistanceDiv : m_cameraDistanceDiv;
    m_currentAngle = second ? m_camera2Angle : m_cameraAngle;
    if (!m_camera)
        return;
    m_camera->SetInCar(mode == 2);
    // The chase views snap their yaw to the vehicle's heading, or to the stored heading when there
    // is no vehicle.
    if (mode != 2)
        m_camera->SetYaw(m_playerVehicle ? HeadingOf(m_playerVehicle->GetRotation()) : m_playerHeading);
}

CPRefPtr<CPCamera> CPLevel::GetCamera() const
{
    return m_camera;
}

void CPLevel::Finish()
{
    CPGameData* store = CPGameData::GetInstance();
    m_followedVehicle = m_playerVehicle.Get();
    if (m_playerVehicle)
        m_playerVehicle->SetCarIndex(store ? store->GetCurrentCar() : 0);
    if (store) {
        store->SetRoundTime(0);
        store->SetRoundIndex(1);
    }
    // The start line runs from the right post to the left, and its centre is their midpoint.
    m_startLine = m_leftPostPosition - m_rightPostPosition;
    m_startLineCentre = (m_leftPostPosition + m_rightPostPosition) / 2;
    if (CPRender* render = CPRender::GetInstance()) {
        render->SetScreenEffect(0);
        render->SetScreenEffectAlpha(255);
    }
}

void CPLevel::Stop()
{
    // Both the destructor and MakeCurrent call Stop, so the flag turns the second call into a
    // no-op.
    if (m_stopped)
        return;
    ClearGloomFlag();
    // The views are removed only when Start added them.
    if (m_camera && m_started) {
        m_camera->RemoveViews(kFirstViewLayer);
        m_camera->RemoveViews(kSecondViewLayer);
    }
    if (CPWeaponsSystem* weapons = CPWeaponsSystem::GetInstance())
        weapons->ClearShots();
    if (m_levelMesh)
        m_levelMesh->Deactivate();
    m_raceStarted = false;

    LevelPhysics* physics = GetLevelPhysics();
    // The world ends below, so the dynamic objects' bodies go with it. The
    // dormant ones were activated at load too: their tasks (smoke, idling)
    // would outlive the level.
    for (auto* list : {&m_activeDynamic, &m_dormantDynamic})
        for (auto& object : *list) {
            if (physics)
                physics->DestroyBody(*object);
            object->Deactivate();
        }
    m_activeDynamic.clear();
    m_dormantDynamic.clear();
    // Vehicles are deactivated but their bodies are left to the physics shutdown below.
    for (auto& vehicle : m_vehicles)
        vehicle->Deactivate();
    m_vehicles.clear();
    if (m_playerVehicle)
        m_playerVehicle->Deactivate();

    if (AI_Task* ai = AI_Task::GetInstance())
        ai->Stop();
    if (physics)
        physics->StopPhysics();
    StopAllSounds();
    if (m_branchRoot)
        m_branchRoot->DeactivateObjects();
    m_tunnelBodies.Clear();
    // An updater is unbound from the level before it stops, then every task is released.
    for (CPRefPtr<IPTask>* task : {&m_updaterTask, &m_extraTasks[0], &m_extraTasks[1]})
        if (*task) {
            if (auto* updater = dynamic_cast<CPObjUpdater*>(task->Get()))
                updater->Unbind();
            (*task)->Stop();
            task->Reset();
        }
    m_stopped = true;
    // Set with the stopped flag, so shooting stays off after teardown.
    m_noShooting = true;

    if (CPParticlesManager* particles = CPParticlesManager::GetInstance())
        particles->ClearParticles();
    if (CPGameData* store = CPGameData::GetInstance())
        store->m_levelStarted = false;
    StopNamedSounds();
    StopAllSounds();
    // Sky, mesh buffers and render blocks are released only when Start ran.
    if (m_started) {
        if (CPRender* render = CPRender::GetInstance()) {
            render->DeleteSky();
            render->ReleaseMeshBuffers();
            if (CPRefPtr<CPRenderBlock> block = render->GetRenderBlock()) {
                block->ClearFrame();
                block->ReleaseBlocks();
            }
            render->EvictManagedResources();
        }
    }
}

bool CPLevel::Start()
{
    // A stopped level has lost its bodies, tasks and render resources, so it must be loaded anew.
    if (m_stopped) {
        CPLog::GetInstance()->Write(0, "Level: a stopped level does not start again; load it anew\n");
        return false;
    }
    if (!m_playerVehicle || !m_camera) {
        CPLog::GetInstance()->Write(0, "Level: the level did not load (no vehicle or no camera) and does not start\n");
        return false;
    }
    // A second call returns true without adding views or tasks again.
    if (m_started)
        return true;
    m_started = true;
    m_noShooting = false;
    // Zeroing the delta means the first Update adds no time.
    g_frameDelta = 0;
    if (AI_Task* ai = AI_Task::GetInstance())
        ai->SetPriority(kAiPriority);
    LevelPhysics* physics = GetLevelPhysics();
    if (physics)
        physics->StartPhysics();
    m_camera->AddFirstView(kFirstViewLayer);
    m_camera->AddSecondView(kSecondViewLayer);
    if (CPRender* render = CPRender::GetInstance()) {
        render->SetLayerWorldMatrix(17, MatrixIdentity());
        const Vec3& sun = m_sunLight.direction;
        // The first view layer's matrix flattens along the sun direction onto a plane chosen here,
        // separate from the global shadow matrix set in BuildFrom.
        render->SetLayerWorldMatrix(kFirstViewLayer, MatrixShadow(Vec4(sun.x, sun.y, sun.z, 0), Plane(0, 0, -1, 0)));
    }
    // The updater calls Update on each kernel pass until Stop unbinds and stops it.
    m_updaterTask = new CPObjUpdater(this, &CPLevel::Update, TASK_TYPE_LEVEL, CPObjUpdater::kPriority);
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->AddTask(m_updaterTask);

    m_playerVehicle->Activate(kActivatePriority);
    if (m_levelMesh)
        m_levelMesh->Activate(kActivatePriority);
    m_countdown = kStartCountdown;
    // Each start begins again at the first checkpoint.
    m_currentCheckpoint = m_checkpoints.begin();

    CPGameData* store = CPGameData::GetInstance();
    char money[64];
    // Money goes out with two decimals: 1234.5 is sent as "1234.50", and with no store "0.00".
    std::snprintf(money, sizeof(money), "%.2f", store ? static_cast<double>(store->m_money) : 0.0);
    SendGameCommand("gamemenu", "set_money", money);
    SendGameCommand("gamemenu", "init_game_interface", "");
    if (store) {
        // The stored round time is written back, and all five values of each row in the player's
        // round table are filled with it.
        const float roundTime = store->m_roundTime;
        store->SetRoundTime(roundTime);
        store->m_playerRoundTable.ForEach(
            [roundTime](const std::string&, std::array<float, 5>& values) { values.fill(roundTime); });
    }
    return true;
}

void CPLevel::ResetClocks()
{
    CPGameData* store = CPGameData::GetInstance();
    if (!store)
        return;
    // Mode 0 counts up from 0; other modes count down from the third medal time.
    store->m_raceClock = store->GetCurrentGameMode() != 0 ? m_medalTimes[2] : 0.0f;
}

void CPLevel::RestoreVehicles()
{
    if (AI_Task* ai = AI_Task::GetInstance())
        ai->EnableSecondList();
    m_gloomRestored = true;
    LevelPhysics* physics = GetLevelPhysics();
    // Only vehicles from the sixth on return from gloom; with five or fewer the loop does nothing.
    for (std::size_t i = 5; i < m_vehicles.size(); ++i) {
        m_vehicles[i]->ReturnFromGloom();
        if (physics)
            physics->ActivateObject(*m_vehicles[i]);
    }
}

bool CPLevel::IsPlayerMovingBackwards() const
{
    return IsHeadingAgainstRoad(m_playerHeading, m_roadAngle);
}

bool IsHeadingAgainstRoad(float heading, float roadAngle)
{
    constexpr float kTurn = 6.28319f;
    constexpr float kShortTurn = 6.283f;
    // Far-off angles are brought near first: subtracting a turn from a float
    // that large changes nothing, and the loops below would never end.
    float a = std::fabs(roadAngle) > 1000 ? std::fmod(roadAngle, kTurn) : roadAngle;
    // The road angle is folded into 0 to one turn. The difference is then folded the same way, and
    // the heading counts as against the road when it lies between about a quarter and three
    // quarters of a turn away. Heading 3.2 against road 0 is true; heading 0.5 against road 6.0
    // gives -5.5, folded to 0.783, so false.
    while (a < 0)
        a += kTurn;
    while (a > kTurn)
        a -= kTurn;
    float x = heading - a;
    // A non-finite difference never counts as against the road.
    if (!std::isfinite(x))
        return false;
    if (std::fabs(x) > 1000)
        x = std::fmod(x, kShortTurn);
    while (x < 0)
        x += kShortTurn;
    while (x > kShortTurn)
        x -= kShortTurn;
    return 1.57f < x && x < 4.713f;
}

void CPLevel::ResetActivationCycle()
{
    g_windowFrameCounter = 0;
    g_windowSign = -1;
}

void CPLevel::Update()
{
    // Game time advances by the frame delta. Wall time is measured apart and feeds only the camera
    // mode clock, so the orbit keeps turning at real speed.
    const float dt = g_frameDelta;
    m_levelTime += dt;
    m_countdown -= dt;
    const double now = WallSeconds();
    const auto wall = static_cast<float>(now - m_wallClock);
    m_wallClock = now;

    CPGameData* store = CPGameData::GetInstance();
    // While racing, mode 0 counts the race clock up, while other modes count it down and stop it
    // at 0.
    if (m_raceStarted && store) {
        if (store->GetCurrentGameMode() == 0) {
            store->m_raceClock += dt;
        } else {
            store->m_raceClock -= dt;
            if (store->m_raceClock < 0)
                store->m_raceClock = 0;
        }
    }
    m_cameraModeClock += wall;

    // Every third frame the window flips direction, alternating activation and deactivation
    // passes.
    if (++g_windowFrameCounter == 3) {
        g_windowFrameCounter = 0;
        g_windowSign = -g_windowSign;
        UpdateActiveWindow(g_windowSign);
    }

    // In rolling mode the player vehicle is in the vehicle list and is not updated or drawn here.
    if (!m_rolling && m_playerVehicle)
        m_playerVehicle->Update();

    // Crossing into the finish band ends the race once; the finished flag keeps it from firing
    // again. In a countdown mode with a medal time of 60 and 15 left, the round time is 45.
    if (m_followedVehicle && !m_finished) {
        const float x = m_followedVehicle->GetPosition().x;
        if (x >= m_finishBand.xMin && x <= m_finishBand.xMax) {
            m_finished = true;
            m_raceStarted = false;
            // The ride's time becomes its round's, where the record tables
            // take it from; nothing else writes a round's time once ridden.
            if (store)
                store->SetRoundTime(store->GetCurrentGameMode() == 0 ? store->m_raceClock
                                                                     : m_medalTimes[2] - store->m_raceClock);
            SendGameCommand("jeep", "game_over", "");
            SendGameCommand("game_interface", "show_message", "finish!");
        }
    }

    CPRender* render = CPRender::GetInstance();
    // Without a block, nothing is drawn but clocks, pickups and the camera still update.
    CPRefPtr<CPRenderBlock> block = render ? render->GetRenderBlock() : CPRefPtr<CPRenderBlock>();
    PlaceCamera();

    // The run is recorded before the ghost is posed, both using this frame's level time.
    RecordRun();
    if (block)
        ReplayGhost(*block);

    const CPPerspectiveCamera* view = m_camera ? m_camera->GetViewCamera().Get() : nullptr;
    if (block && g_plane != 0 && m_groundPlane)
        block->AddObject(m_groundPlane.Get());
    if (block)
        for (auto& object : m_activeDynamic)
            if (IsBoxInView(view, *object))
                block->AddObjectTree(object.Get());

    const Vec3 player = m_playerVehicle ? m_playerVehicle->GetPosition() : Vec3();
    auto timer = m_boostTimers.begin();
    for (auto& pickup : m_boostPickups) {
        float& hidden = *timer++;
        // A visible boost within range gives 100 boost, hides and throws sparks. A visible one out
        // of range is drawn when in view, and a hidden one counts up until it shows again.
        if (pickup->IsVisible() && m_playerVehicle &&
            SquaredDistance(player, pickup->GetPosition()) < kBoostPickupRange) {
            if (VehicleModel* car = m_playerVehicle->GetCar())
                car->AddBoost(100.0f);
            pickup->SetVisible(false);
            SpawnShot("sparks4", pickup->GetPosition());
        } else if (pickup->IsVisible()) {
            if (block && IsBoxInView(view, *pickup))
                block->AddObjectTree(pickup.Get());
        } else {
            hidden += dt;
            if (hidden >= kBoostHiddenTime) {
                pickup->SetVisible(true);
                hidden = 0;
            }
        }
    }
    // Stars count only in game mode 1. A taken star stays hidden, and each adds one to the stars
    // collected.
    if (store && store->GetCurrentGameMode() == 1)
        for (auto& star : m_starPickups) {
            if (!star->IsVisible())
                continue;
            if (m_playerVehicle && SquaredDistance(player, star->GetPosition()) < kStarPickupRange) {
                star->SetVisible(false);
                ++m_starsCollected;
                SpawnShot("sparks4_2", star->GetPosition());
            } else if (block && IsBoxInView(view, *star)) {
                block->AddObjectTree(star.Get());
            }
        }

    if (!m_rolling && m_playerVehicle && block)
        m_playerVehicle->Draw(m_camera, *block);

    // Static geometry goes through whichever tree was built; the branch tree also gets the eye
    // position.
    if (block && view) {
        if (m_quadTree)
            m_quadTree->CollectVisible(*view, *block);
        else if (m_branchRoot)
            m_branchRoot->VisitVisible(*view, *block, view->eye);
    }

    if (m_lensFlare && g_lensflare != 0 && Hooks().drawLensFlare) {
        const Vec3 sun = Hooks().sunPosition ? Hooks().sunPosition() : Vec3();
        const Vec3 s = render ? render->ProjectToScreen(sun) : Vec3();
        // The sun counts as on screen when its projection lies within the screen and its z is
        // above 0.
        const bool onScreen = s.x >= 0 && s.x < static_cast<float>(g_screenWidth) && s.y >= 0 &&
                              s.y < static_cast<float>(g_screenHeight) && sun.z > 0;
        bool sunVisible = false;
        if (onScreen && view)
            sunVisible = Vec3Dot(Vec3Normalize(sun), Vec3Normalize(view->target - view->eye)) >= 0;
        // Only a point on screen is sure to fit an int.
        std::int32_t x = 0, y = 0;
        if (onScreen) {
            x = static_cast<std::int32_t>(s.x);
            y = static_cast<std::int32_t>(s.y);
        }
        Hooks().drawLensFlare(*m_lensFlare, onScreen, sunVisible, x, y);
    }
}

void CPLevel::UpdateActiveWindow(std::int32_t direction)
{
    if (!m_playerVehicle)
        return;
    const Vec3 p = m_playerVehicle->GetPosition();
    // Tests x against the window's behind and ahead limits and z against its height limit,
    // relative to the player's position when the pass starts.
    const auto inside = [&p](const CPGameObject& object) {
        const float dx = object.GetPosition().x - p.x;
        const float dz = object.GetPosition().z - p.z;
        return std::fabs(dz) < kWindowHeight && -kWindowBehind < dx && dx < kWindowAhead && !object.m_crashed;
    };
    LevelPhysics* physics = GetLevelPhysics();
    if (direction > 0) {
        // The erase returns the next element, so the loop goes on without skipping any. An
        // activated object gets a body of a class picked by its name, with "tunnel" getting none.
        for (auto it = m_dormantDynamic.begin(); it != m_dormantDynamic.end();) {
            if (!inside(**it)) {
                ++it;
                continue;
            }
            CPRefPtr<CPGameObject> object = *it;
            it = m_dormantDynamic.erase(it);
            if (object->GetPhysicData() && physics) {
                const std::string name = object->GetName();
                if (name != "tunnel")
                    physics->CreateBody(*object, name == "barrel" ? 2 : (name == "wreck" ? 5 : 4));
            }
            if (physics)
                physics->ActivateObject(*object);
            m_activeDynamic.push_back(object);
            object->Activate(kActivatePriority);
        }
    } else {
        for (auto it = m_activeDynamic.begin(); it != m_activeDynamic.end();) {
            if (inside(**it)) {
                ++it;
                continue;
            }
            // A deactivated object loses its body, so its next activation builds a new one from
            // its current state.
            CPRefPtr<CPGameObject> object = *it;
            it = m_activeDynamic.erase(it);
            if (physics)
                physics->DeactivateObject(*object);
            m_dormantDynamic.push_back(object);
            if (object->GetPhysicData() && physics)
                physics->DestroyBody(*object);
            object->Deactivate();
        }
    }
}

void CPLevel::PlaceCamera()
{
    if (!m_camera)
        return;
    if (m_followedVehicle) {
        const Vec3 P = m_followedVehicle->GetPosition();
        const Quaternion& R = m_followedVehicle->GetRotation();
        const VehicleModel* car = m_followedVehicle->GetCar();
        // With no car, speed counts as 0, so the speed terms vanish.
        const float s = car ? car->GetSpeed() : 0.0f;
        m_playerSpeed = s;
        // The angle key joins the pitch as stored, without conversion. A
        // divisor of 0 means no speed term.
        m_camera->SetPitch(m_currentAngle + (m_currentAngleDiv != 0 ? s / m_currentAngleDiv : 0.0f));
        const float dt = g_frameDelta;
        const auto distanceStep = [&] {
            const float speedTerm = m_currentDistanceDiv != 0 ? s / m_currentDistanceDiv : 0.0f;
            // The wanted distance adds speed over the divisor, capped at a quarter of the base
            // distance, and the camera closes the gap by three times dt of it per frame. Base 7,
            // divisor 10 and speed 50 give a term of 5 capped at 1.75, so 8.75 is wanted; from 7
            // with dt 0.02 the camera moves to 7.105.
            const float wanted = m_currentDistance + std::min(speedTerm, m_currentDistance * 0.25f);
            const float d = m_camera->GetDistance();
            m_camera->SetDistance(d + (wanted - d) * dt * 3.0f);
        };
        const bool chase = m_cameraViewMode == 0 || m_cameraViewMode == 1;
        // The orbit mode raises the target by two thirds of the height; the chase views use the
        // full height.
        if (m_cameraAngleMode == 1) {
            m_camera->SetTarget(Vec3(P.x, P.y, P.z + m_currentHeight * kOrbitHeightShare));
            distanceStep();
        } else if (chase) {
            distanceStep();
            m_camera->SetTarget(Vec3(P.x, P.y, P.z + m_currentHeight));
        }
        const float a = HeadingOf(R);
        m_roadAngle = 0;
        if (!chase) {
            const Matrix4 turn = MatrixRotationQuaternion(R);
            // For the in-car view, F is the car's local -y turned into world space and U its local
            // +z. The eye sits at the position plus U times the height plus F times the distance,
            // looking one unit along F.
            const Vec3 F = Vec3TransformNormal(Vec3(0, -1, 0), turn);
            const Vec3 U = Vec3TransformNormal(Vec3(0, 0, 1), turn);
            const Vec3 eye = P + U * m_camera3Height + F * m_camera3Distance;
            m_camera->SetInCarView(eye, eye + F, U);
            m_camera->SetYaw(a);
        } else if (m_cameraAngleMode == 0) {
            // The target yaw is folded into 0 to two pi before it is handed over.
            float target = a;
            while (target < 0)
                target += 2 * kPi;
            while (target > 2 * kPi)
                target -= 2 * kPi;
            m_camera->SetTargetYaw(target);
        } else {
            // The orbit yaw grows with the wall-time clock, in the orbit direction's sense.
            m_camera->SetYaw(m_orbitDirection * m_cameraModeClock * kOrbitRate);
        }
        m_playerHeading = a;
    }
    m_camera->Update();
}

void CPLevel::RecordRun()
{
    // Nothing is recorded without a player vehicle or before the interval has passed; each call
    // records at most one frame.
    if (!(m_lastFrameTime + kGhostFrameInterval < m_levelTime) || !m_playerVehicle)
        return;
    m_lastFrameTime = m_levelTime;
    m_recordedRun.push_back(CaptureGhostFrame(*m_playerVehicle, m_levelTime));
}

CPGhostFrame CPLevel::CaptureGhostFrame(CPGameObject& vehicle, float time)
{
    CPGhostFrame frame;
    frame.position = vehicle.GetPosition();
    frame.rotation = vehicle.GetRotation();
    frame.time = time;
    for (int i = 0; i < 4; ++i) {
        if (CPRefPtr<CPGameObject> part = vehicle.FindChild(kGhostParts[i])) {
            frame.parts[i].position = part->GetPosition();
            frame.parts[i].rotation = part->GetRotation();
        } else {
            // A missing part keeps a default position and gets an all-zero rotation.
            frame.parts[i].rotation = Quaternion(0, 0, 0, 0);
        }
        const CPRefPtr<CPGameObject> flagged = vehicle.FindChild(kGhostFlags[i]);
        // A flag is 1 only when the child exists and is visible.
        frame.visible[i] = flagged && flagged->IsVisible() ? 1 : 0;
    }
    return frame;
}

void CPLevel::PoseGhost(CPGameObject& ghost, const CPGhostFrame& p, const CPGhostFrame& c, float t)
{
    const Vec3 drop(0, kGhostDrop, 0);
    const Vec3 from = p.position - drop;
    const Vec3 to = c.position - drop;
    // Position and parts are interpolated between the two frames, while the body takes the later
    // frame's rotation and the flags the earlier frame's.
    ghost.SetPosition(from + (to - from) * t);
    ghost.SetRotation(c.rotation);
    for (int i = 0; i < 4; ++i) {
        if (CPRefPtr<CPGameObject> part = ghost.FindChild(kGhostParts[i])) {
            const GhostPartPose& a = p.parts[i];
            const GhostPartPose& b = c.parts[i];
            part->SetPosition(a.position + (b.position - a.position) * t);
            part->SetRotation(QuaternionSlerp(a.rotation, b.rotation, t));
        }
        if (CPRefPtr<CPGameObject> flagged = ghost.FindChild(kGhostFlags[i]))
            flagged->SetVisible(p.visible[i] != 0);
    }
    ghost.UpdateTransforms();
}

void CPLevel::ReplayGhost(CPRenderBlock& block)
{
    if (!m_ghostVehicle)
        return;
    CPGameData* store = CPGameData::GetInstance();
    const CPLevelRecord* record = store ? store->GetLevelRecord(m_levelNumber) : nullptr;
    const std::vector<CPGhostFrame>* frames = record ? &record->frames : nullptr;
    if (frames && !frames->empty()) {
        const auto n = static_cast<std::int32_t>(frames->size());
        const float L = m_levelTime;
        // The index is kept within the frames and only ever moves forward during a run.
        m_ghostFrameIndex = std::max(0, std::min(m_ghostFrameIndex, n - 1));
        // Stops at the first frame due at or after the level time, or at the last frame. With
        // frames at 0, 0.05 and 0.1 and a level time of 0.07 it stops at 0.1; the previous frame
        // gives t = (0.07 - 0.05) / 0.05 = 0.4.
        while ((*frames)[static_cast<std::size_t>(m_ghostFrameIndex)].time < L && m_ghostFrameIndex < n - 1)
            ++m_ghostFrameIndex;
        const CPGhostFrame& c = (*frames)[static_cast<std::size_t>(m_ghostFrameIndex)];
        // Once the level time passes the last frame neither branch poses, so the ghost stays in
        // its last pose and is still drawn.
        if (c.time >= L && m_ghostFrameIndex > 0) {
            const CPGhostFrame& p = (*frames)[static_cast<std::size_t>(m_ghostFrameIndex - 1)];
            const float span = c.time - p.time;
            PoseGhost(*m_ghostVehicle, p, c, span > 0 ? (L - p.time) / span : 1.0f);
        } else if (c.time >= L) {
            // Until the run's first frame is due the ghost waits in that
            // frame's pose, not in the one the model was loaded with.
            PoseGhost(*m_ghostVehicle, c, c, 1.0f);
        }
    }
    block.AddObjectTree(m_ghostVehicle.Get());
}

bool CPLevel::GetPlayerSplineAngle(bool reload, float& heading, float& lineAngle)
{
    TrackLine* line = m_trackLines[0].Get();
    if (!line || !m_playerVehicle)
        return false;
    // The search hint carries over between calls; reload, or a null hint, restarts it at the
    // line's first segment.
    if (reload || !m_playerLineHint)
        m_playerLineHint = line->GetFirst();
    float r = kLineSearchRadius;
    float angle = line->FindNearestSegment(m_playerVehicle->GetPosition(), r, 0, m_playerLineHint);
    constexpr float kTurn = 6.2831855f;
    // The nearest segment's angle is folded into 0 to one turn; the heading is returned as stored.
    while (angle > kTurn)
        angle -= kTurn;
    while (angle < 0)
        angle += kTurn;
    heading = m_playerHeading;
    lineAngle = angle;
    return true;
}

bool CPLevel::GetClosestLineCenter(float x, float y, std::int32_t offset, Vec3& point, float& angle)
{
    TrackLine* line = m_trackLines[0].Get();
    if (!line)
        return false;
    TrackLineSegment* head = line->GetFirst();
    TrackLineSegment* found = nullptr;
    // The walk starts after the first segment and stops on reaching it again, so the first segment
    // itself is never tested. The first segment within the radius is taken.
    for (TrackLineSegment* s = head->next; s != head; s = s->next) {
        const float dx = s->start.x - x;
        const float dy = s->start.y - y;
        if (dx * dx + dy * dy < kLineSearchRadius * kLineSearchRadius) {
            found = s;
            break;
        }
    }
    if (!found)
        return false;
    // A negative offset walks forward, a positive one back. Walking the ring
    // more than once changes nothing, so only the remainder is walked, in
    // 64 bits so that the smallest int can be negated.
    const auto count = static_cast<std::int64_t>(line->GetSegmentCount());
    // An offset of -3 on a ring of 10 walks 3 forward; an offset of 2 walks 8 forward, which lands
    // two back.
    const std::int64_t forward = ((-static_cast<std::int64_t>(offset)) % count + count) % count;
    for (std::int64_t i = 0; i < forward; ++i)
        found = found->next;
    point = Vec3(found->start.x, found->start.y, 0.5f);
    float r = kLineSearchRadius;
    TrackLineSegment* hint = found;
    angle = line->FindNearestSegment(Vec3(found->start.x, found->start.y, 0), r, 0, hint) - 1.5707964f;
    return true;
}

bool CPLevel::GetSplineLinePoint(std::int32_t index, Vec3& point) const
{
    const TrackLine* line = m_trackLines[0].Get();
    if (!line)
        return false;
    const TrackLineSegment* s = line->GetFirst();
    // Past the ring's end the walk comes round again; a negative index walks
    // nothing, as it always has.
    const std::int64_t steps = index > 0 ? index % static_cast<std::int64_t>(line->GetSegmentCount()) : 0;
    for (std::int64_t i = 0; i < steps; ++i)
        s = s->next;
    // x and y come from the segment's start, z from its centre.
    point = Vec3(s->start.x, s->start.y, s->centre.z);
    return true;
}

bool CPLevel::IsPlayerNear(const RayQuery& query) const
{
    if (!m_playerVehicle)
        return false;
    // The ray's midpoint is start plus direction times half the distance. The player counts as
    // near when within 30 of the ray's span on x and y and close to the ray's line in the xy
    // plane; z is ignored.
    const float h = query.distance / 2;
    const Vec3& dir = query.direction;
    const Vec3 d = m_playerVehicle->GetPosition() - (query.start + dir * h);
    return std::fabs(d.x) <= h * std::fabs(dir.x) + kNearPlayer &&
           std::fabs(d.y) <= h * std::fabs(dir.y) + kNearPlayer &&
           std::fabs(d.x * dir.y - d.y * dir.x) <= kNearPlayer * (std::fabs(dir.x) + std::fabs(dir.y));
}

bool CPLevel::HitTestRay(RayQuery& query)
{
    // The static tree is always tested. Dynamic objects and targets are tested only near the
    // player, and every one is tested, with no early stop.
    bool hit = m_branchRoot ? m_branchRoot->TestRay(query) : false;
    if (IsPlayerNear(query)) {
        for (auto* list : {&m_activeDynamic, &m_targets})
            for (auto& object : *list)
                if (object->TestRay(query))
                    hit = true;
    }
    // The end point is computed after the tests, from query.distance as they leave it.
    query.endPoint = query.start + query.direction * query.distance;
    return hit;
}

bool CPLevel::HitTestInterfaceRay(RayQuery& query)
{
    bool hit = m_branchRoot ? m_branchRoot->TestRay(query) : false;
    if (IsPlayerNear(query)) {
        // Unlike HitTestRay, this test includes the player vehicle itself, when the ray passes
        // near it.
        if (m_playerVehicle->TestRay(query))
            hit = true;
        for (auto* list : {&m_activeDynamic, &m_targets})
            for (auto& object : *list)
                if (object->TestRay(query))
                    hit = true;
    }
    query.endPoint = query.start + query.direction * query.distance;
    return hit;
}

bool CPLevel::TestVehicles(RayQuery& query)
{
    // Stops at the first vehicle hit; the followed vehicle is tested last.
    for (auto& vehicle : m_vehicles)
        if (vehicle->TestRay(query))
            return true;
    return m_followedVehicle && m_followedVehicle->TestRay(query);
}

void CPLevel::CollectInRadius(const Vec3& centre, float radius, std::vector<CPRefPtr<CPGameObject>>& found)
{
    if (m_branchRoot)
        m_branchRoot->CollectInRadius(centre, radius, found);
    if (m_playerVehicle) {
        // The player is added on a box-sphere overlap. Active dynamic objects are tested only when
        // the player is within the radius plus 30 of the centre on x and y; targets are always
        // tested.
        if (m_playerVehicle->GetOverallBox().IntersectSphere(centre, radius))
            found.push_back(CPRefPtr<CPGameObject>(m_playerVehicle.Get()));
        const Vec3& p = m_playerVehicle->GetPosition();
        if (std::fabs(p.x - centre.x) < radius + kNearPlayer && std::fabs(p.y - centre.y) < radius + kNearPlayer)
            for (auto& object : m_activeDynamic)
                if (object->GetOverallBox().IntersectSphere(centre, radius))
                    found.push_back(object);
    }
    for (auto& object : m_targets)
        if (object->GetOverallBox().IntersectSphere(centre, radius))
            found.push_back(object);
}

void CPLevel::CollectInWedge(const Vec3& a, const Vec3& b, std::vector<CPRefPtr<CPGameObject>>& found)
{
    for (auto& object : m_targets) {
        const Vec3& p = object->GetPosition();
        // a and b act as line coefficients in the xy plane: a target is kept when it lies on the
        // positive side of a and the negative side of b.
        if (a.x * p.x + a.y * p.y + a.z > 0 && b.x * p.x + b.y * p.y + b.z < 0)
            found.push_back(object);
    }
}

void CPLevel::CollectCollisionBoxes(std::vector<CPBBox>& boxes)
{
    if (!m_branchRoot)
        return;
    // Boxes from static and drawn objects with collision set are appended; the quad tree gives
    // none.
    for (const auto* list : {&m_branchRoot->GetStaticObjects(), &m_branchRoot->GetDrawnObjects()})
        for (const auto& object : *list)
            if (object->m_collision)
                boxes.insert(boxes.end(), object->GetBoxList().begin(), object->GetBoxList().end());
}

void CPLevel::SetPlayerWeaponPos(const Vec3& aim, const CPRefPtr<CPGameObject>& target)
{
    if (m_playerVehicle)
        m_playerVehicle->UpdateFire(aim, target);
}
