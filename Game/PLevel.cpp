#include "Game/PLevel.h"

#include "Game/PGameData.h"

#include "Core/IPTask.h"
#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Game/LevelPhysics.h"
#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PGameObject.h"
#include "Game/PQuadTreeNode.h"
#include "Game/PVehicleObject.h"
#include "Platform/System.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

CPLevel* g_level = nullptr;

constexpr std::int32_t kActivatePriority = 200;
constexpr std::int32_t kObjectLayer = 20;
constexpr std::int32_t kLevelMeshLayer = 0;
constexpr std::int32_t kGroundPlaneLayer = 17;
constexpr std::int32_t kRoadLayer = 19;
constexpr float kGroundSize = 3000.0f;
constexpr float kGroundPlaneHeight = -0.6f;
constexpr float kGroundDetailRepeat = 0.2f;
constexpr std::uint32_t kLevelAmbient = 0x007F0000;
constexpr float kSunColour = 0.99609375f;
constexpr float kVehicleDrop = 5.0f;
constexpr float kStartCameraDistance = 7.0f;
constexpr float kNearPlayer = 30.0f;
constexpr float kPi = 3.14159265f;
constexpr std::int32_t kPlayerCarMaterial = 1;
constexpr std::int32_t kLevelCount = 15;

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string WithoutTrailingDigits(const std::string& name)
{
    std::size_t end = name.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1])))
        --end;
    return name.substr(0, end);
}

// The second ","-token of a record name ("zla7,10", "fin,\"20\"") as a
// number; 0 when there is none.
float WidthOf(const std::string& name)
{
    const std::size_t comma = name.find(',');
    if (comma == std::string::npos)
        return 0;
    std::string token = name.substr(comma + 1);
    token = token.substr(0, token.find(','));
    token.erase(std::remove(token.begin(), token.end(), '"'), token.end());
    float width = 0;
    return ParseFloatText(token, width) ? width : 0.0f;
}

Quaternion Inverted(const Quaternion& q)
{
    return Quaternion(-q.x, -q.y, -q.z, q.w);
}

// The object, its children and its levels of detail from the second on.
void SetCastsShadowTree(CPGameObject& object, bool casts)
{
    object.SetCastsShadow(casts);
    for (const auto& child : object.GetChildren())
        SetCastsShadowTree(*child, casts);
    std::vector<LodEntry>& lods = object.GetLodList();
    for (std::size_t i = 1; i < lods.size(); ++i)
        if (lods[i].object && lods[i].object.Get() != &object)
            SetCastsShadowTree(*lods[i].object, casts);
}

CPRenderObject* MeshOf(const CPGameObject& object)
{
    if (object.GetRenderKind() != RENDER_KIND_MESH)
        return nullptr;
    return dynamic_cast<CPRenderObject*>(object.GetRenderObjectReference().Get());
}

// The first mesh of the tree, depth first, with its owner.
CPGameObject* FirstMeshObject(CPGameObject& object)
{
    if (MeshOf(object))
        return &object;
    for (const auto& child : object.GetChildren())
        if (CPGameObject* found = FirstMeshObject(*child))
            return found;
    return nullptr;
}

CPRefPtr<CPGameObject> LoadObject(const std::string& name, std::int32_t layer)
{
    CPObjectLoader* loader = CPObjectLoader::GetInstance();
    return loader ? loader->LoadObject(name, layer) : CPRefPtr<CPGameObject>();
}

// The element "name" below the document's root element, else at the top of
// the document.
const TiXmlElement* CameraElement(TiXmlDocument& document, const char* name)
{
    if (const TiXmlElement* root = document.RootElement())
        if (const TiXmlElement* element = root->FirstChildElement(name))
            return element;
    return document.FirstChildElement(name);
}

void ReadKey(const TiXmlElement* element, const char* attribute, float& field)
{
    float value = 0;
    if (element && element->QueryFloatAttribute(attribute, &value) == TIXML_SUCCESS)
        field = value;
}

} // namespace

CPLevel::CPLevel()
{
    // The earlier level would otherwise run on, unreachable, with its tasks
    // and bodies.
    if (g_level) {
        CPLevel* earlier = g_level;
        earlier->Stop();
        delete earlier;
    }
    m_currentCheckpoint = m_checkpoints.end();
    m_wallClock = static_cast<float>(Platform::TimeGetTime());
    g_level = this;
    CPRender::SetLevelCurrent(true);
    // Mission files place their enemy sources at this level's source records.
    CPGameData::SetSourcePositionLookup([this](const std::string& name, Vec3& position) {
        const auto found = m_sourcePositions.find(name);
        if (found == m_sourcePositions.end())
            return false;
        position = found->second;
        return true;
    });
}

CPLevel::~CPLevel()
{
    Stop();
    if (g_level == this) {
        g_level = nullptr;
        CPRender::SetLevelCurrent(false);
        CPGameData::SetSourcePositionLookup(nullptr);
    }
}

CPLevel* CPLevel::GetInstance()
{
    return g_level;
}

bool CPLevel::Load(const std::string& name)
{
    m_levelTime = 0;
    m_lastFrameTime = 0;
    m_ghostFrameIndex = 0;
    m_starsCollected = 0;
    CPRender* render = CPRender::GetInstance();
    if (render)
        render->EvictManagedResources();
    m_rolling = g_rolling != 0;
    Platform::Srand(Platform::TimeGetTime());

    m_levelNumber = 0;
    for (std::int32_t n = 1; n <= kLevelCount; ++n)
        if (name == "level" + std::to_string(n))
            m_levelNumber = n;

    CPGameData* store = CPGameData::GetInstance();
    if (store && store->GetCurrentGameMode() == 0) {
        const CPLevelRecord* record = store->GetLevelRecord(m_levelNumber, 0);
        if (record && !record->name.empty())
            m_ghostVehicle = LoadObject(record->name + "_.rdf", kObjectLayer);
    }
    if (render)
        render->CreateSky(m_levelNumber);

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
        if (!ParseLevelFile(reader.GetData(), static_cast<std::size_t>(reader.GetSize()), file, error))
            CPLog::GetInstance()->Write(0, "Level: %s is corrupt: %s\n", path.c_str(), error.c_str());
        else
            result = BuildFrom(name, file);
    }
    Finish();
    return result;
}

bool CPLevel::BuildFrom(const std::string& name, const LevelFile& file)
{
    CPRender* render = CPRender::GetInstance();
    LevelPhysics* physics = GetLevelPhysics();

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
    g_shadowMatrix = MatrixShadow(Vec4(sun.x, sun.y, sun.z, 0), Plane(0, 0, -1, 0.5f));

    std::vector<CPRefPtr<CPGameObject>> staticObjects, dynamicObjects;
    for (const LevelObjectRecord& record : file.objects) {
        const std::string kind = WithoutTrailingDigits(record.name);
        if (kind == "player") {
            m_startPosition = record.position;
            m_startRotation = record.rotation;
        } else if (StartsWith(kind, "enemy")) {
            continue;
        } else if (StartsWith(kind, "bonu")) {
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
            m_effectZones.push_back({record.position.x - w / 2, record.position.x + w / 2, record.position.z});
        } else if (StartsWith(kind, "fin")) {
            const float w = WidthOf(record.name);
            m_finishBand = {record.position.x - w / 2, record.position.x + w / 2};
        } else if (StartsWith(kind, "chk")) {
            LoadCheckpoint(kind, record.position, record.rotation);
        } else if (StartsWith(kind, "src")) {
            m_sourcePositions[kind.size() > 4 ? kind.substr(4) : std::string()] = record.position;
        } else {
            const std::string fileName = kind + ".rdf";
            if (fileName == "stolb_start_left.rdf")
                m_leftPostPosition = record.position;
            else if (fileName == "stolb_start_right.rdf")
                m_rightPostPosition = record.position;
            CPRefPtr<CPGameObject> object = PlaceObject(kind, record, false);
            if (!object)
                continue;
            if (object->GetPhysicData() && physics && physics->GetMass(*object) > 0)
                dynamicObjects.push_back(object);
            else
                staticObjects.push_back(object);
        }
    }
    m_currentCheckpoint = m_checkpoints.begin();

    m_levelMesh = LoadObject(name + ".rdf", kLevelMeshLayer);
    if (g_quadlevels != 0)
        m_quadTree = std::make_unique<CPQuadTreeNode>();
    else
        m_branchRoot = new CPLevelBranch;
    m_camera->Update();

    if (g_plane != 0)
        BuildGroundPlane(name);
    BuildRoad();
    if (physics)
        physics->CreateSimulator();

    CPRefPtr<CPRenderBlock> staticBlock;
    if (g_static != 0 && render)
        staticBlock = render->GetStaticBlock();
    if (staticBlock)
        staticBlock->LockBuffer();
    if (m_quadTree) {
        const float s = std::max(m_groundWidth, m_groundDepth) / 2;
        m_quadTree->SetBox(Vec3(0, 0, 0), Vec3(s, s, 100));
        m_quadTree->Build(staticObjects, 0);
    } else {
        m_branchRoot->AddObjects(staticObjects, &m_tunnelBodies);
        m_branchRoot->Build(0);
        m_camera->SetTree(m_branchRoot);
    }
    if (staticBlock)
        staticBlock->UnlockBuffer();

    PlaceVehicle(dynamicObjects);
    return true;
}

// Placed animated objects idle out of step with each other: each starts at a
// random point of its "idle" loop and plays at 0.8 to 1.2 times its speed.
void CPLevel::StartIdle(CPGameObject& object)
{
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
    if (pickup || !object->GetPhysicData())
        BakeTransform(object, MatrixScaling(record.scale.x, record.scale.y, record.scale.z));
    object->SetPosition(record.position);
    object->SetRotation(Inverted(record.rotation));
    object->UpdateTransforms();
    object->SetStatic(true);
    if (!pickup && object->GetPhysicData() && object->GetRenderKind() == RENDER_KIND_ANIMATED)
        StartIdle(*object);
    object->Activate(kActivatePriority);
    return object;
}

void CPLevel::LoadCheckpoint(const std::string& kind, const Vec3& position, const Quaternion& rotation)
{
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
    object->SetVisible(false);
    object->SetPosition(position);
    object->SetRotation(Inverted(rotation));
    object->UpdateTransforms();
    m_checkpoints.push_back({numberText, static_cast<std::int32_t>(number), object});
}

void CPLevel::BakeTransform(const CPRefPtr<CPGameObject>& object, const Matrix4& matrix)
{
    if (!object)
        return;
    if (CPRenderObject* mesh = MeshOf(*object))
        mesh->TransformVertices(matrix);
    std::vector<LodEntry>& lods = object->GetLodList();
    for (std::size_t i = 1; i < lods.size(); ++i)
        if (lods[i].object && lods[i].object != object)
            if (auto* mesh = dynamic_cast<CPRenderObject*>(lods[i].object->GetRenderObjectReference().Get()))
                mesh->TransformVertices(matrix);
    for (const auto& child : object->GetChildren())
        BakeTransform(child, matrix);
}

void CPLevel::BuildGroundPlane(const std::string& name)
{
    m_groundPlane = LoadObject("land.rdf", kGroundPlaneLayer);
    if (!m_groundPlane)
        return;
    CPRenderObject* mesh = MeshOf(*m_groundPlane);
    if (!mesh) {
        CPLog::GetInstance()->Write(0, "Level: land.rdf is not one mesh; the level has no ground plane\n");
        m_groundPlane.Reset();
        return;
    }
    if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
        mesh->SetMaterial(
            library->GetMaterial(kGroundPlaneLayer, "terrain2.fx", {name + "\\color.dds", name + "\\detail1.dds"}));
    m_groundPlane->SetVisible(true);
    m_groundPlane->SetStatic(true);

    const float w = m_groundWidth, h = m_groundDepth;
    const float corners[4][2] = {{-w / 2, -h / 2}, {w / 2, -h / 2}, {w / 2, h / 2}, {-w / 2, h / 2}};
    const float first[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const float second[4][2] = {{0, 0},
                                {kGroundDetailRepeat * w, 0},
                                {kGroundDetailRepeat * w, kGroundDetailRepeat * h},
                                {0, kGroundDetailRepeat * h}};
    std::vector<Platform::SceneVertex>& vertices = mesh->GetVertices();
    vertices.assign(4, Platform::SceneVertex());
    for (int i = 0; i < 4; ++i) {
        Platform::SceneVertex& v = vertices[static_cast<std::size_t>(i)];
        v.position = Vec3(corners[i][0], corners[i][1], kGroundPlaneHeight);
        v.normal = Vec3(0, 0, 1);
        v.diffuse = 0xFFFFFFFF;
        v.specular = 0;
        v.uv0 = Vec2(first[i][0], first[i][1]);
        v.uv1 = Vec2(second[i][0], second[i][1]);
    }
    mesh->GetWorldVertices() = vertices;
    mesh->GetIndices() = {0, 1, 2, 0, 2, 3};
    if (LevelPhysics* physics = GetLevelPhysics())
        physics->AddGroundMesh(m_groundPlane->GetRenderObjectReference());
}

void CPLevel::BuildRoad()
{
    char fileName[32];
    std::snprintf(fileName, sizeof(fileName), "road_phys%d.rdf", m_levelNumber);
    m_roadMesh = LoadObject(fileName, kRoadLayer);
    if (!m_roadMesh) {
        CPLog::GetInstance()->Write(0, "Level: no road %s; the level has no terrain\n", fileName);
        return;
    }
    SetCastsShadowTree(*m_roadMesh, false);
    if (!m_roadMesh->GetPhysicData()) {
        BakeTransform(m_roadMesh, MatrixScaling(1, 1, 1));
        m_roadMesh->SetPosition(Vec3(0, 0, 0));
        m_roadMesh->SetRotation(Quaternion(0, 0, 0, 1));
        m_roadMesh->UpdateTransforms();
        m_roadMesh->SetVisible(true);
        m_roadMesh->SetStatic(true);
    }
    m_roadMesh->UpdateTransforms();
    CPGameObject* owner = FirstMeshObject(*m_roadMesh);
    LevelPhysics* physics = GetLevelPhysics();
    if (owner && physics)
        physics->BuildTerrainGrid(*MeshOf(*owner), owner->GetWorldMatrix());
}

void CPLevel::PlaceVehicle(std::vector<CPRefPtr<CPGameObject>>& dynamicObjects)
{
    CPGameData* store = CPGameData::GetInstance();
    SetPlayerName(store ? store->GetPlayerName() : std::string());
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

        m_playerVehicle = new CPVehicleObject(model->GetName());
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

        m_camera->SetPitch(-1.5708f);
        ReadCameraKeys();

        const Vec3 v = Vec3TransformNormal(Vec3(0, -1, 0), MatrixRotationQuaternion(m_startRotation));
        float heading = std::acos(std::max(-1.0f, std::min(1.0f, v.x)));
        if (v.y < 0)
            heading = -heading;
        m_playerHeading = heading;
        m_camera->SetYaw(heading);

        if (LevelPhysics* physics = GetLevelPhysics()) {
            physics->ActivateObject(*m_playerVehicle);
            physics->AddObject(*m_playerVehicle, true, kPlayerCarMaterial);
            physics->AttachCar(*m_playerVehicle, true);
        }
    }
    SetCameraMode(0);
    m_camera->SmoothDistance(m_currentDistance);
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
        ReadKey(camera, "distance", distance);
        ReadKey(camera, "height", height);
        float angle = 0;
        if (camera->QueryFloatAttribute("angle", &angle) == TIXML_SUCCESS) {
            angleKey = angle;
            m_camera->SetPitch(angle * kPi / 180.0f);
        }
        ReadKey(camera, "angle_div", angleDiv);
        ReadKey(camera, "distance_div", distanceDiv);
        ReadKey(camera, "blur", blur);
        ReadKey(camera, "fov", fov);
    };
    readChase("camera", m_cameraDistance, m_cameraHeight, m_cameraAngle, m_cameraAngleDiv, m_cameraDistanceDiv,
              m_cameraBlur, m_cameraFov);
    readChase("camera2", m_camera2Distance, m_camera2Height, m_camera2Angle, m_camera2AngleDiv, m_camera2DistanceDiv,
              m_camera2Blur, m_camera2Fov);
    if (const TiXmlElement* camera = CameraElement(description, "camera3")) {
        ReadKey(camera, "distance", m_camera3Distance);
        ReadKey(camera, "height", m_camera3Height);
        ReadKey(camera, "blur", m_camera3Blur);
    }
}

void CPLevel::SetCameraMode(std::int32_t mode)
{
    m_cameraViewMode = mode;
    m_followedVehicle = m_playerVehicle.Get();
    const bool second = mode == 1;
    m_currentDistance = second ? m_camera2Distance : m_cameraDistance;
    m_currentHeight = second ? m_camera2Height : m_cameraHeight;
    m_currentAngleDiv = second ? m_camera2AngleDiv : m_cameraAngleDiv;
    m_currentDistanceDiv = second ? m_camera2DistanceDiv : m_cameraDistanceDiv;
    m_currentAngle = second ? m_camera2Angle : m_cameraAngle;
    if (m_camera && mode != 2)
        m_camera->SetYaw(m_playerHeading);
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
    m_startLine = m_leftPostPosition - m_rightPostPosition;
    m_startLineCentre = (m_leftPostPosition + m_rightPostPosition) / 2;
    if (CPRender* render = CPRender::GetInstance()) {
        render->SetScreenEffect(0);
        render->SetScreenEffectAlpha(255);
    }
}

void CPLevel::AddSunLight()
{
    if (CPRender* render = CPRender::GetInstance())
        render->AddLight(m_sunLight);
}

void CPLevel::Stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_tunnelBodies.Clear();
    for (CPRefPtr<IPTask>* task : {&m_updaterTask, &m_extraTasks[0], &m_extraTasks[1]})
        if (*task) {
            (*task)->Stop();
            task->Reset();
        }
    if (m_branchRoot)
        m_branchRoot->DeactivateObjects();
    LevelPhysics* physics = GetLevelPhysics();
    for (auto* list : {&m_activeDynamic, &m_dormantDynamic})
        for (auto& object : *list) {
            if (physics)
                physics->DestroyBody(*object);
            object->Deactivate();
        }
    m_activeDynamic.clear();
    m_dormantDynamic.clear();
    if (m_playerVehicle)
        m_playerVehicle->Deactivate();
    if (physics)
        physics->StopPhysics();
}

bool CPLevel::IsPlayerNear(const RayQuery& query) const
{
    if (!m_playerVehicle)
        return false;
    const float h = query.distance / 2;
    const Vec3& dir = query.direction;
    const Vec3 d = m_playerVehicle->GetPosition() - (query.start + dir * h);
    return std::fabs(d.x) <= h * std::fabs(dir.x) + kNearPlayer &&
           std::fabs(d.y) <= h * std::fabs(dir.y) + kNearPlayer &&
           std::fabs(d.x * dir.y - d.y * dir.x) <= kNearPlayer * (std::fabs(dir.x) + std::fabs(dir.y));
}

bool CPLevel::HitTestRay(RayQuery& query)
{
    bool hit = m_branchRoot ? m_branchRoot->TestRay(query) : false;
    if (IsPlayerNear(query)) {
        for (auto* list : {&m_activeDynamic, &m_targets})
            for (auto& object : *list)
                if (object->TestRay(query))
                    hit = true;
    }
    query.endPoint = query.start + query.direction * query.distance;
    return hit;
}

bool CPLevel::HitTestInterfaceRay(RayQuery& query)
{
    bool hit = m_branchRoot ? m_branchRoot->TestRay(query) : false;
    if (IsPlayerNear(query)) {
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
        if (a.x * p.x + a.y * p.y + a.z > 0 && b.x * p.x + b.y * p.y + b.z < 0)
            found.push_back(object);
    }
}

void CPLevel::CollectCollisionBoxes(std::vector<CPBBox>& boxes)
{
    if (!m_branchRoot)
        return;
    for (const auto* list : {&m_branchRoot->GetStaticObjects(), &m_branchRoot->GetDrawnObjects()})
        for (const auto& object : *list)
            if (object->m_collision)
                boxes.insert(boxes.end(), object->GetBoxList().begin(), object->GetBoxList().end());
}
