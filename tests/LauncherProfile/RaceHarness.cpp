#include "RaceHarness.h"

#include "MeshWriter.h"

#include "Core/PGlobalTimer.h"
#include "Core/PSettingsManager.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/DeformZones.h"
#include "LauncherExtras/PRaceGameData.h"
#include "Platform/GraphicsGL.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

constexpr float kTerrainLeft = -30.0f;
constexpr float kTerrainRight = 30.0f;
constexpr float kTerrainNear = -150.0f;
constexpr float kTerrainFar = 30.0f;
constexpr float kTerrainSpacing = 3.0f;
constexpr std::int32_t kCarMaterial = CPRacePhysics::kCarMaterial;
constexpr std::int32_t kObjectLayer = 100;

std::string ReadSource(const std::string& relative)
{
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample table's lines for the named templates.
std::string TemplateLines(const std::string& table, std::initializer_list<const char*> names)
{
    std::istringstream in(table);
    std::string line, kept;
    while (std::getline(in, line))
        for (const char* name : names)
            if (line.rfind(std::string(name) + " ", 0) == 0)
                kept += line + "\n";
    return kept;
}

} // namespace

float RaceTerrainHeight(RaceTerrain terrain, float y)
{
    return terrain == RaceTerrain::Slope ? -kRaceSlope * y : 0.0f;
}

RaceHarness::RaceHarness(RaceTerrain terrain, void* glWindow)
{
    if (glWindow) {
        m_graphics.Set([] { return Platform::CreateGLGraphicsSystem(); });
        m_kernel.m_hMainWindow = glWindow;
    }
    WriteGameFolder();
    m_working = std::make_unique<ScopedWorkingFolder>(m_folder.Path());
    InstallRaceAccessPoints();
    SetCurrentRaceLevel(&m_level);

    m_library = std::make_unique<CPMaterialLibrary>();
    m_render = new CPRender;
    if (!m_render->Start()) {
        ADD_FAILURE() << "the renderer did not start: " << m_log.Text();
        return;
    }
    m_loader = std::make_unique<CPObjectLoader>();
    m_scripts = std::make_unique<CPScriptManager>();
    m_data = std::make_unique<ScopedRaceGameData>();

    m_particles = new CPParticlesManager;
    m_particles->SetPriority(CPParticlesManager::kPriority);
    m_weapons = new CPWeaponsSystem;
    m_weapons->SetPriority(CPWeaponsSystem::kPriority);
    m_ai = new AI_Task;
    m_ai->SetPriority(AI_Task::kPriorityAtPlay);
    CPRefPtr<CPPhysics> physics = CPPhysics::Create();
    m_physics = dynamic_cast<CPRacePhysics*>(physics.Get());
    if (!m_physics) {
        ADD_FAILURE() << "the launcher build's physics owner is not the race physics";
        return;
    }
    m_physics->SetPriority(CPPhysics::kPriority);
    BuildTerrain(terrain);
    m_physics->CreateSimulator();
    for (const CPRefPtr<IPTask>& task : {CPRefPtr<IPTask>(m_particles), CPRefPtr<IPTask>(m_weapons),
                                         CPRefPtr<IPTask>(m_ai), CPRefPtr<IPTask>(m_physics)})
        if (!m_kernel.AddTask(task)) {
            ADD_FAILURE() << task->GetClassName() << " did not start: " << m_log.Text();
            return;
        }
    m_ready = true;
}

RaceHarness::~RaceHarness()
{
    g_frameDelta = 0;
    if (m_particles)
        m_particles->ClearParticles();
    m_kernel.KillAllTasks();
    if (m_physics)
        m_physics->Stop();
    SetCurrentRaceLevel(nullptr);
    CPPhysics::SetFactory({});
    SetAIControllerFactory(nullptr);
    if (m_render)
        m_render->Stop();
    m_working.reset();
}

void RaceHarness::WriteGameFolder()
{
    MeshSource car;
    std::string error;
    if (!ParseMeshSource(ReadSource("SampleGame/Meshes/zil_130_.txt"), car, error))
        ADD_FAILURE() << "the sample car's source: " << error;
    m_folder.WriteFile("Data/Meshes/zil_130_.P3D", WriteMeshSource(car));
    m_folder.WriteFile("Data/Meshes/zil_130_.rdf", ReadSource("SampleGame/Packed/Data/Meshes/zil_130_.rdf"));
    m_folder.WriteFile("Data/Descriptions/zil_130_.xml",
                       ReadSource("SampleGame/Packed/Data/Descriptions/zil_130_.xml"));
    m_folder.WriteFile("Data/particles.dat",
                       TemplateLines(ReadSource("SampleGame/Packed/Data/particles.dat"), {"iskra", "pil_"}));
    // What the car's materials name, for a renderer that draws them.
    for (const char* texture : {"bike_paint", "tyre", "steel", "dirt"}) {
        MeshSource image;
        if (ParseMeshSource(ReadSource(std::string("SampleGame/Meshes/") + texture + ".txt"), image, error))
            m_folder.WriteFile(std::string("Data/Textures/") + texture + ".tga", WriteMeshSource(image));
        else
            ADD_FAILURE() << "the sample texture " << texture << ": " << error;
    }
    // Unlit, so that a picture shows each part in its texture's colour.
    m_folder.WriteFile("Data/Effects/simple.fx", "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n"
                                                 "Lighting = false;\nTexture[0] = <tex0>;\nColorOp[0] = Modulate;\n"
                                                 "ColorArg1[0] = Texture;\nColorArg2[0] = Diffuse;\n    }\n}\n");
    for (const char* empty : {"Data/spots.dat", "Data/particlesystems.dat", "Data/flames.dat", "Data/weapons.dat"})
        m_folder.WriteFile(empty, "");
}

void RaceHarness::BuildTerrain(RaceTerrain terrain)
{
    m_terrain = new CPGameObject("road_phys");
    m_terrainMesh = new CPRenderObject(m_terrain.Get());
    m_terrain->SetRenderObject(m_terrainMesh, RENDER_KIND_MESH);
    m_terrainMesh->SetMaterial(m_library->GetMaterial(kObjectLayer, "simple.fx", {"dirt.tga"}));
    std::vector<Platform::SceneVertex>& vertices = m_terrainMesh->GetVertices();
    std::vector<std::uint16_t>& indices = m_terrainMesh->GetIndices();
    const int columns = static_cast<int>((kTerrainRight - kTerrainLeft) / kTerrainSpacing) + 1;
    const int rows = static_cast<int>((kTerrainFar - kTerrainNear) / kTerrainSpacing) + 1;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            Platform::SceneVertex vertex;
            const float y = kTerrainNear + kTerrainSpacing * static_cast<float>(row);
            vertex.position =
                Vec3(kTerrainLeft + kTerrainSpacing * static_cast<float>(column), y, RaceTerrainHeight(terrain, y));
            vertex.normal = Vec3(0, 0, 1);
            vertex.diffuse = 0xFF808080u;
            vertices.push_back(vertex);
        }
    for (int row = 0; row + 1 < rows; ++row)
        for (int column = 0; column + 1 < columns; ++column) {
            const auto at = [columns](int r, int c) { return static_cast<std::uint16_t>(r * columns + c); };
            for (std::uint16_t index : {at(row, column), at(row + 1, column), at(row, column + 1), at(row, column + 1),
                                        at(row + 1, column), at(row + 1, column + 1)})
                indices.push_back(index);
        }
    m_terrainMesh->GetWorldVertices() = vertices;
    m_terrain->UpdateTransforms();
    ::TerrainMesh mesh;
    mesh.vertices = vertices.data();
    mesh.vertexStride = sizeof(Platform::SceneVertex);
    mesh.vertexCount = static_cast<std::int32_t>(vertices.size());
    mesh.indices = indices.data();
    mesh.indexCount = static_cast<std::int32_t>(indices.size());
    mesh.world = MatrixIdentity();
    m_physics->BuildTerrainGrid(mesh);
}

CPRefPtr<CPRaceVehicleObject> RaceHarness::AddCar(const Vec3& position, bool player)
{
    CPRefPtr<CPGameObject> model = m_loader->LoadObject("zil_130_.rdf", kObjectLayer);
    if (!model) {
        ADD_FAILURE() << "the sample car did not load: " << m_log.Text();
        return {};
    }
    CPRefPtr<CPRaceVehicleObject> car(new CPRaceVehicleObject(model->GetName()));
    car->CopyFrom(model);
    car->SetModelName("zil_130_");
    car->SetPosition(position);
    car->SetRotation(QuaternionIdentity());
    car->UpdateTransforms();
    BuildDeformZones(*car, car->m_deformZones);
    m_physics->ActivateObject(car.Get());
    m_physics->AddObject(car.Get(), true, kCarMaterial);
    m_physics->AttachCar(car.Get(), player);
    if (!car->GetCar())
        ADD_FAILURE() << "the sample car got no race car: " << m_log.Text();
    m_level.cars.push_back(CPRefPtr<CPVehicleObject>(car.Get()));
    if (player)
        m_level.player = car.Get();
    return car;
}

void RaceHarness::Run(int frames, float delta)
{
    for (int i = 0; i < frames; ++i) {
        g_frameDelta = delta;
        g_runningTime += delta;
        ++g_frameCounter;
        for (IPTask* task : m_kernel.RunningTasks())
            task->Update();
        CollectGarbage();
    }
    g_frameDelta = 0;
}

void RunIsolated(const std::function<void()>& body)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "no child process";
    if (child == 0) {
        body();
        // The exit handlers run: the leak check looks at what the case left.
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the harness case ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the harness case failed in its process (its report is above)";
}
