/*
 * Builds a throwaway game folder, then brings up the launcher's renderer, fonts and four kernel
 * tasks (particles, weapons, AI and race physics) on a terrain grid that the renderer and the
 * physics both use, so a test can add cars and bonuses and step frames by hand. The constructor
 * writes the folder before switching the working folder to it, and it builds the terrain only once
 * the physics exists and before its simulator is created. The destructor undoes the globals and
 * factories that the set-up installed, stops the renderer near the end and restores the working
 * folder last. RunIsolated forks each case into a child process and judges it by its exit status.
 */
#include "RaceHarness.h"

#include "MeshWriter.h"

#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLuaScript.h"
#include "Core/PSettingsManager.h"
#include "DynamicSky/SkyScape.h"
#include "Game/PLevelBranch.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/DeformZones.h"
#include "LauncherExtras/LauncherSetUp.h"
#include "LauncherExtras/NRaceSound.h"
#include "LauncherExtras/PRaceGameData.h"
#include "Platform/GraphicsGL.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

struct TerrainBounds {
    float left, right, near, far, spacing;
};
// Strip: (30 - -30) / 3 + 1 = 21 columns by (30 - -150) / 3 + 1 = 61 rows, 1281 vertices. Square:
// 51 by 51, 2601 vertices, which still fits the 16-bit indices.
constexpr TerrainBounds kStrip{-30.0f, 30.0f, -150.0f, 30.0f, 3.0f};
constexpr TerrainBounds kSquare{-100.0f, 100.0f, -100.0f, 100.0f, 4.0f};
constexpr std::int32_t kCarMaterial = CPRacePhysics::kCarMaterial;
constexpr std::int32_t kObjectLayer = 100;

std::string ReadSource(const std::string& relative)
{
    // The path is taken from the source tree, not the game folder. A file that cannot be opened
    // streams nothing, so the text comes back empty.
    std::ifstream in(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The sample table's lines for the named templates.
std::string TemplateLines(const std::string& table, std::initializer_list<const char*> names)
{
    // Keeps each line that starts with a name followed by a space, in table order. "spark 1 2" is
    // kept for "spark", but "sparks4 ..." is not, so "iskra" does not also pick up the
    // "iskra3blue" lines.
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
    // At y = -10 on the slope, the ground stands at 10 * kRaceSlope. The loop terrain stays flat
    // at zero.
    return terrain == RaceTerrain::Slope ? -kRaceSlope * y : 0.0f;
}

RaceHarness::RaceHarness(RaceTerrain terrain, void* glWindow)
{
    // Written before the working folder changes, because it writes into m_folder.Path(). Later
    // relative loads such as the track's "Data\\Levels\\track.spl" resolve inside this folder.
    WriteGameFolder(glWindow != nullptr);
    m_working = std::make_unique<ScopedWorkingFolder>(m_folder.Path());
    if (glWindow) {
        // The GL graphics system is chosen only when a window is given; otherwise the renderer
        // runs with whatever graphics is installed by default.
        m_graphics.Set([] { return Platform::CreateGLGraphicsSystem(); });
        m_kernel.m_hMainWindow = glWindow;
    }
    // The launcher program's own set-up: its race classes, tables and loader.
    SetUpLauncher(m_browsers);
    // The level's sky, as the game's start-up makes it.
    CPRender::SetSkyFactory([] { return std::make_unique<SkyScape>(); });
    // Cleared again in the destructor, since m_level lives only as long as the harness.
    SetCurrentRaceLevel(&m_level);

    m_library = std::make_unique<CPMaterialLibrary>();
    m_render = new CPRender;
    // An early return leaves m_ready false. The destructor checks m_particles, m_physics and
    // m_render for null, so a half-built harness can still be torn down.
    if (!m_render->Start()) {
        ADD_FAILURE() << "the renderer did not start: " << m_log.Text();
        return;
    }
    m_loader = CPObjectLoader::Create();
    m_scripts = std::make_unique<CPScriptManager>();
    m_data = std::make_unique<ScopedRaceGameData>();
    // The interfaces' fonts, once the renderer runs, as at the game's start
    // (the launcher's build reads no font list: its texts draw no glyphs).
    m_fonts = std::make_unique<CPFontManager>();
    m_fonts->LoadFonts();

    m_particles = new CPParticlesManager;
    m_particles->SetPriority(CPParticlesManager::kPriority);
    m_weapons = new CPWeaponsSystem;
    m_weapons->SetPriority(CPWeaponsSystem::kPriority);
    m_ai = new AI_Task;
    m_ai->SetPriority(AI_Task::kPriorityAtPlay);
    CPRefPtr<CPPhysics> physics = CPPhysics::Create();
    // The factory that SetUpLauncher installed decides the type. If it does not make race physics,
    // the terrain and cars cannot be used.
    m_physics = dynamic_cast<CPRacePhysics*>(physics.Get());
    if (!m_physics) {
        ADD_FAILURE() << "the launcher build's physics owner is not the race physics";
        return;
    }
    m_physics->SetPriority(CPPhysics::kPriority);
    // Needs m_library (for the terrain's material) and m_physics (for the terrain grid), and must
    // run before CreateSimulator.
    BuildTerrain(terrain);
    m_physics->CreateSimulator();
    // Added in this order. The first task the kernel refuses stops the constructor, and the later
    // tasks stay out.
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
    // Leaves no frame step behind for code that runs after this test in the same process.
    g_frameDelta = 0;
    SetGameCommandSink({});
    // Drops the bonuses that AddBonus appended, so they do not outlive their loader.
    if (CPGameData* data = CPGameData::GetInstance())
        data->m_levelBonuses.clear();
    if (m_particles)
        m_particles->ClearParticles();
    m_kernel.KillAllTasks();
    if (m_physics)
        m_physics->Stop();
    SetCurrentRaceLevel(nullptr);
    // The fonts go while the renderer is still running; it is stopped only further down.
    m_fonts.reset();
    CPRender::SetSkyFactory({});
    CPPhysics::SetFactory({});
    SetAIControllerFactory(nullptr);
    // The rest of what the launcher's set-up installed.
    CPObjectLoader::SetFactory(nullptr);
    CPLevelBranch::SetFactory({});
    CPGameData::SetFactory(nullptr);
    CNRaceSound::Uninstall();
    Platform::SetDefaultBrowserBackend(nullptr);
    if (m_render)
        m_render->Stop();
    // Restored last, after everything that might still read from the game folder.
    m_working.reset();
}

void RaceHarness::WriteGameFolder(bool gl)
{
    if (gl) {
        namespace fs = std::filesystem;
        // Only a GL renderer needs the real effects, textures and fonts. They are copied file by
        // file from the game folder; subfolders are skipped.
        for (const char* folder : {"Data/Effects", "Data/Textures", "Data/Fonts"}) {
            fs::create_directories(fs::path(m_folder.Path()) / folder);
            for (const fs::directory_entry& file : fs::directory_iterator(fs::path(KORVANTA_GAME_FOLDER) / folder))
                if (file.is_regular_file())
                    fs::copy_file(file.path(), fs::path(m_folder.Path()) / folder / file.path().filename(),
                                  fs::copy_options::overwrite_existing);
        }
    }
    MeshSource car;
    std::string error;
    // A failed parse is reported, but the writing goes on with whatever the parse left in car.
    if (!ParseMeshSource(ReadSource("SampleGame/Meshes/zil_130_.txt"), car, error))
        ADD_FAILURE() << "the sample car's source: " << error;
    m_folder.WriteFile("Data/Meshes/zil_130_.P3D", WriteMeshSource(car));
    m_folder.WriteFile("Data/Meshes/zil_130_.rdf", ReadSource("SampleGame/Packed/Data/Meshes/zil_130_.rdf"));
    m_folder.WriteFile("Data/Descriptions/zil_130_.xml",
                       ReadSource("SampleGame/Packed/Data/Descriptions/zil_130_.xml"));
    // Only the particle templates the car and its sparks name are kept from the sample table.
    m_folder.WriteFile("Data/particles.dat",
                       TemplateLines(ReadSource("SampleGame/Packed/Data/particles.dat"),
                                     {"iskra", "pil_", "spark", "wall", "smoke3car", "iskra3blue"}));
    // What the car's materials name, for a renderer that draws them.
    for (const char* texture : {"bike_paint", "tyre", "steel", "dirt"}) {
        MeshSource image;
        if (ParseMeshSource(ReadSource(std::string("SampleGame/Meshes/") + texture + ".txt"), image, error))
            m_folder.WriteFile(std::string("Data/Textures/") + texture + ".tga", WriteMeshSource(image));
        else
            ADD_FAILURE() << "the sample texture " << texture << ": " << error;
    }
    // Unlit, so that a picture shows each part in its texture's colour
    // (the harness has no lights).
    m_folder.WriteFile("Data/Effects/simple.fx", "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n"
                                                 "Lighting = false;\nTexture[0] = <tex0>;\nColorOp[0] = Modulate;\n"
                                                 "ColorArg1[0] = Texture;\nColorArg2[0] = Diffuse;\n    }\n}\n");
    // The bonuses' sparks, without their sounds.
    std::string sparks = TemplateLines(ReadSource("SampleGame/Packed/Data/weapons.dat"),
                                       {"sparks4", "sparks4_remont", "sparks4red", "sparks4_gloom"});
    // Each search starts again from the front. The loop still ends because "none" cannot re-form
    // the 13-character pattern: "a pickup.wav,3d b" becomes "a none b".
    for (std::size_t at = sparks.find("pickup.wav,3d"); at != std::string::npos; at = sparks.find("pickup.wav,3d"))
        sparks.replace(at, 13, "none");
    m_folder.WriteFile("Data/weapons.dat", sparks);
    // These tables are present but empty.
    for (const char* empty : {"Data/spots.dat", "Data/particlesystems.dat", "Data/flames.dat"})
        m_folder.WriteFile(empty, "");
    for (const char* bonus : {"pickup_repair", "pickup_boost", "pickup_slow", "pickup_minus", "pickup_plus", "sphere",
                              "portal", "spinner", "stoplight", "halo"}) {
        MeshSource mesh;
        if (!ParseMeshSource(ReadSource(std::string("SampleGame/Meshes/") + bonus + ".txt"), mesh, error))
            ADD_FAILURE() << bonus << "'s source: " << error;
        m_folder.WriteFile(std::string("Data/Meshes/") + bonus + ".p3d", WriteMeshSource(mesh));
        m_folder.WriteFile(std::string("Data/Meshes/") + bonus + ".rdf",
                           ReadSource(std::string("SampleGame/Packed/Data/Meshes/") + bonus + ".rdf"));
    }
    m_folder.WriteFile("Data/strings.txt", ReadSource("SampleGame/Data/strings.txt"));
    m_folder.WriteFile("Data/Sounds/Sounds.dat", ReadSource("SampleGame/Data/Sounds/Sounds.dat"));
    // Sound bytes come from the game folder as they are. The sound table above comes from the
    // source tree.
    for (const char* sound :
         {"chik", "bonus_fast", "bonus_slow", "bonus_minus", "bonus_plus", "enter_sumrak", "slam"}) {
        std::ifstream in(std::string(KORVANTA_GAME_FOLDER) + "/Data/Sounds/" + sound + ".wav", std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        m_folder.WriteFile(std::string("Data/Sounds/") + sound + ".wav", bytes.str());
    }
}

void RaceHarness::BuildTerrain(RaceTerrain terrain)
{
    m_terrain = new CPGameObject("road_phys");
    m_terrainMesh = new CPRenderObject(m_terrain.Get());
    m_terrain->SetRenderObject(m_terrainMesh, RENDER_KIND_MESH);
    // Drawn on the same layer (100) that the loader's cars and bonuses use.
    m_terrainMesh->SetMaterial(m_library->GetMaterial(kObjectLayer, "simple.fx", {"dirt.tga"}));
    std::vector<Platform::SceneVertex>& vertices = m_terrainMesh->GetVertices();
    std::vector<std::uint16_t>& indices = m_terrainMesh->GetIndices();
    // Any terrain other than Loop gets the long strip.
    const TerrainBounds& b = terrain == RaceTerrain::Loop ? kSquare : kStrip;
    const int columns = static_cast<int>((b.right - b.left) / b.spacing) + 1;
    const int rows = static_cast<int>((b.far - b.near) / b.spacing) + 1;
    for (int row = 0; row < rows; ++row)
        for (int column = 0; column < columns; ++column) {
            Platform::SceneVertex vertex;
            const float y = b.near + b.spacing * static_cast<float>(row);
            vertex.position = Vec3(b.left + b.spacing * static_cast<float>(column), y, RaceTerrainHeight(terrain, y));
            vertex.normal = Vec3(0, 0, 1);
            vertex.diffuse = 0xFF808080u;
            vertices.push_back(vertex);
        }
    for (int row = 0; row + 1 < rows; ++row)
        for (int column = 0; column + 1 < columns; ++column) {
            // Row-major index: vertex (r, c) is r * columns + c. With 21 columns, cell (0,0) gives
            // triangles 0,1,21 and 1,22,21.
            const auto at = [columns](int r, int c) { return static_cast<std::uint16_t>(r * columns + c); };
            // Clockwise seen from above: the faces a camera above sees.
            for (std::uint16_t index : {at(row, column), at(row, column + 1), at(row + 1, column), at(row, column + 1),
                                        at(row + 1, column + 1), at(row + 1, column)})
                indices.push_back(index);
        }
    // The world copy equals the local vertices because the terrain's world matrix is the identity
    // (as the physics is told below).
    m_terrainMesh->GetWorldVertices() = vertices;
    // Its box, so that a camera sees it wherever the cars have gone.
    Vec3 low = vertices.front().position, high = low;
    for (const Platform::SceneVertex& vertex : vertices) {
        low = Vec3Minimize(low, vertex.position);
        high = Vec3Maximize(high, vertex.position);
    }
    // Centre and half-size from the extremes. On the slope, z spans the strip's height range, so
    // the box tilts with the ground.
    m_terrain->SetBoxes(CPBBox((low + high) / 2, (high - low) / 2));
    m_terrain->UpdateTransforms();
    ::TerrainMesh mesh;
    // Points into the render object's own vertex and index vectors, so the physics grid is built
    // from the very triangles that are drawn.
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
    // Loaded from the car's description file, which WriteGameFolder placed in the working folder.
    CPRefPtr<CPGameObject> model = m_loader->LoadObject("zil_130_.rdf", kObjectLayer);
    if (!model) {
        ADD_FAILURE() << "the sample car did not load: " << m_log.Text();
        return {};
    }
    CPRefPtr<CPRaceVehicleObject> car(new CPRaceVehicleObject(model->GetName()));
    // The loaded model is only a template; its contents go into a race vehicle under the model's
    // name.
    car->CopyFrom(model);
    car->SetModelName("zil_130_");
    car->SetPosition(position);
    car->SetRotation(QuaternionIdentity());
    // The transforms are brought up to date at the start position before the deform zones and the
    // physics see the car.
    car->UpdateTransforms();
    BuildDeformZones(*car, car->m_deformZones);
    m_physics->ActivateObject(car.Get());
    m_physics->AddObject(car.Get(), true, kCarMaterial);
    m_physics->AttachCar(car.Get(), player);
    // Reported but not fatal: the car is still added to the level and returned.
    if (!car->GetCar())
        ADD_FAILURE() << "the sample car got no race car: " << m_log.Text();
    m_level.cars.push_back(CPRefPtr<CPVehicleObject>(car.Get()));
    // With several player cars, the last one added becomes the level's player.
    if (player)
        m_level.player = car.Get();
    return car;
}

CPRefPtr<CPSpline> RaceHarness::MakeCircleTrack(float radius, int segments, float z)
{
    std::string record;
    // Values are appended in the machine's own byte order.
    const auto put = [&record](const void* bytes, std::size_t n) { record.append(static_cast<const char*>(bytes), n); };
    const auto putInt = [&put](std::int32_t v) { put(&v, 4); };
    const auto putPoint = [&put](const Vec3& p) {
        const float f[3] = {p.x, p.y, p.z};
        put(f, sizeof f);
    };
    const std::string name = "c_path";
    // Record layout: name length, name bytes, a 1, the segment count, then four points per segment
    // as three floats each. Four segments come to 4 + 6 + 4 + 4 + 4 * 48 = 210 bytes.
    putInt(static_cast<std::int32_t>(name.size()));
    put(name.data(), name.size());
    putInt(1);
    putInt(segments);
    // The cubic's inner points for a circle's arc of angle step.
    const float step = 2.0f * 3.14159265f / static_cast<float>(segments);
    // Control-point distance for a cubic that follows a circular arc. With four segments, step =
    // pi/2, tan(pi/8) is about 0.414, so k is about 0.552 * radius.
    const float k = 4.0f / 3.0f * std::tan(step / 4.0f) * radius;
    for (int i = 0; i < segments; ++i) {
        const float a = step * static_cast<float>(i), b = a + step;
        const Vec3 p0(radius * std::cos(a), radius * std::sin(a), z);
        const Vec3 p3(radius * std::cos(b), radius * std::sin(b), z);
        // p1 leaves p0 along the circle's anticlockwise tangent, and p2 comes into p3 along the
        // tangent at b, so neighbouring segments join smoothly.
        const Vec3 p1 = p0 + Vec3(-std::sin(a), std::cos(a), 0) * k;
        const Vec3 p2 = p3 - Vec3(-std::sin(b), std::cos(b), 0) * k;
        // Stored as end points first (p0, p3), then the inner points (p1, p2).
        putPoint(p0);
        putPoint(p3);
        putPoint(p1);
        putPoint(p2);
    }
    m_folder.WriteFile("Data/Levels/track.spl", record);
    // A relative, backslashed path, read from the working folder set by the constructor.
    CPFileReader reader("Data\\Levels\\track.spl", false);
    CPRefPtr<CPSpline> spline(new CPSpline);
    if (reader.Load() != S_OK || !spline->Load(reader)) {
        ADD_FAILURE() << "the track did not load: " << m_log.Text();
        return {};
    }
    return spline;
}

bool RaceHarness::StartAudio()
{
    // The audio backend is set up over m_audio before the manager initialises on m_window.
    m_audioBackend = std::make_unique<ScopedAudioBackend>(&m_audio);
    m_sounds = std::make_unique<CNAudio>();
    if (m_sounds->Init(&m_window) != S_OK) {
        ADD_FAILURE() << "the audio manager did not start: " << m_log.Text();
        return false;
    }
    return true;
}

void RaceHarness::LoadStrings()
{
    // Reads the game data's files, such as the strings.txt written into the game folder.
    CPGameData::GetInstance()->Load();
}

CPRefPtr<CPGameObject> RaceHarness::AddBonus(const std::string& description, const Vec3& position)
{
    CPRefPtr<CPGameObject> bonus = m_loader->LoadObject(description, kObjectLayer);
    if (!bonus) {
        ADD_FAILURE() << description << " did not load: " << m_log.Text();
        return {};
    }
    bonus->SetPosition(position);
    bonus->UpdateTransforms();
    LevelBonus entry;
    entry.object = bonus;
    // Registered with the game data so the game finds it. The destructor clears this list again.
    CPGameData::GetInstance()->m_levelBonuses.push_back(entry);
    return bonus;
}

void RaceHarness::Run(int frames, float delta)
{
    // Each frame advances the global clock. At a delta of 0.02, Run(90) adds 1.8 to g_runningTime
    // and 90 to g_frameCounter.
    for (int i = 0; i < frames; ++i) {
        g_frameDelta = delta;
        g_runningTime += delta;
        ++g_frameCounter;
        // A snapshot of references, so tasks that leave or join the kernel during the updates
        // neither upset the loop nor get freed in the middle of it.
        std::vector<CPRefPtr<IPTask>> pass;
        for (IPTask* task : m_kernel.RunningTasks())
            pass.emplace_back(task);
        for (const CPRefPtr<IPTask>& task : pass) {
            // Skips a task that an earlier update this frame took off the running list.
            if (!m_kernel.IsRunning(task.Get()))
                continue;
            if (task->IsKilled()) {
                // Off the list (held among the suspended until added again).
                m_kernel.SuspendTask(task);
                task->Stop();
            } else {
                task->Update();
            }
        }
        // Collected once per frame, after every task has had its turn.
        CollectGarbage();
    }
    // Left at zero between runs, as the destructor does.
    g_frameDelta = 0;
}

void RunLuaChunk(const std::string& source)
{
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    std::string reports;
    {
        LogCapture log;
        // A failed load returns from this function at once; the capture still ends with its scope.
        ASSERT_EQ(script->LoadSource("chunk", source.data(), source.size()), S_OK);
        script->Start();
        script->Update();
        reports = log.Text();
    }
    // Passed on to whoever captured the log before.
    if (!reports.empty())
        CPLog::GetInstance()->Write(0, "%s", reports.c_str());
    // The chunk is expected to finish within a single Update.
    EXPECT_TRUE(script->IsFinished()) << source;
    EXPECT_FALSE(script->IsKilled()) << source << ": " << reports;
}

namespace {

// The current test's failures so far, the earlier cases' included.
int FailedParts()
{
    // Counts every failed part recorded so far under the current test.
    const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result.total_part_count(); ++i)
        failed += result.GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
}

} // namespace

void RunIsolated(const std::function<void()>& body)
{
    // Flushed before the fork so that buffered output is not printed by both processes.
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0) << "no child process";
    if (child == 0) {
        // The child inherits the failures of the test's earlier cases: only
        // those this case adds fail it.
        const int before = FailedParts();
        // A failed ASSERT inside body only returns from body. The failure still raises the count
        // below, so the child exits with 1.
        body();
        // The exit handlers run: the leak check looks at what the case left.
        std::exit(FailedParts() > before ? 1 : 0);
    }
    int status = 0;
    // The child's report is printed by the child itself. The parent sees only how the child ended.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A crash in the child shows up here as a signal rather than as an exit code.
    ASSERT_TRUE(WIFEXITED(status)) << "the harness case ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the harness case failed in its process (its report is above)";
}
