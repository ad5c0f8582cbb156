#include "RaceHarness.h"

#include "LevelWriter.h"
#include "MeshWriter.h"

#include "Core/PObjUpdater.h"
#include "Core/PackArchive.h"
#include "Game/PLevel.h"
#include "Game/PQuadTreeNode.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PSpline.h"
#include "Physics/PPhysics.h"
#include "Platform/GraphicsHeadless.h"
#include "Platform/System.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/DrawnMesh.h"
#include "support/GridWork.h"
#include "support/ResourceUse.h"
#include "support/RoadMeshSource.h"
#include "support/ScopedGuards.h"

#include <lua.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <malloc.h>
#include <sstream>

namespace {

constexpr float kQuarter = 0.70710678f;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    Platform::ForgetCachedFolders();
}

std::string PlainRdf(const std::string& mesh, const std::string& part)
{
    return "mesh = " + mesh + "\n[" + part + "]\neffectfile = simple.fx\ntexturefile1 = steel.tga\ntype = 0\n";
}

// "tree.rdf": the box mesh near, nothing from 50 on, and from 200 "far.rdf",
// a cube of half size 0.25.
void WriteTreeWithAFarMesh(const std::string& meshes)
{
    MeshSource far;
    std::string error;
    ASSERT_TRUE(ParseMeshSource("mesh plain\nversion 2\npart far\n  cuboid 0 0 0 0.25 0.25 0.25\nend\n", far, error))
        << error;
    WriteFile(meshes + "far.mesh", WriteMeshSource(far));
    WriteFile(meshes + "far.rdf", PlainRdf("far.mesh", "far"));
    WriteFile(meshes + "tree.rdf", "mesh = box.mesh\nlod = null,50\nlod = far.rdf,200\n[box]\neffectfile = "
                                   "simple.fx\ntexturefile1 = steel.tga\ntype = 0\n");
}

// A loop of four straight segments (inner points on the line), closed.
LevelSplineRecord Square(const std::string& name, float half)
{
    LevelSplineRecord spline;
    spline.name = name;
    spline.closed = true;
    const Vec3 corners[4] = {Vec3(-half, -half, 0), Vec3(half, -half, 0), Vec3(half, half, 0), Vec3(-half, half, 0)};
    for (int i = 0; i < 4; ++i) {
        const Vec3 a = corners[i], b = corners[(i + 1) % 4];
        spline.segments.push_back({a, a + (b - a) / 3, a + (b - a) * (2.0f / 3), b});
    }
    return spline;
}

LevelObjectRecord Object(const std::string& name, const Vec3& position,
                         const Quaternion& rotation = Quaternion(0, 0, 0, 1), const Vec3& scale = Vec3(1, 1, 1))
{
    LevelObjectRecord record;
    record.name = name;
    record.position = position;
    record.rotation = rotation;
    record.scale = scale;
    return record;
}

// One record of every kind the race level knows, in a file with two lights
// (the second skipped) and four splines (one it drops).
LevelFile TestLevel()
{
    LevelFile level;
    level.lights.resize(2);
    const Quaternion facingX(0, 0, kQuarter, kQuarter);
    level.objects = {
        Object("player", Vec3(-8, -40, 0.5f), facingX),
        Object("enemy3", Vec3(-16, -36, 0.5f), facingX),
        Object("enemy1", Vec3(-16, -44, 0.5f), facingX),
        Object("stolb_start_left1", Vec3(0, -31, 0)),
        Object("stolb_start_right1", Vec3(0, -49, 0)),
        Object("checkpoint_a7,5", Vec3(20, 0, 0), Quaternion(0.1f, 0.2f, 0.3f, 0.92736185f)),
        Object("checkpoint2", Vec3(30, 0, 0)),
        Object("arrow_blue1", Vec3(40, 0, 0)),
        Object("src_fire", Vec3(1, 2, 3)),
        Object("src", Vec3(4, 5, 6)),
        Object("chk1_box", Vec3(50, 0, 0)),
        Object("box1", Vec3(60, 0, 0), Quaternion(0, 0, kQuarter, kQuarter), Vec3(2, 2, 2)),
        Object("nothing1", Vec3(70, 0, 0)),
    };
    return level;
}

std::vector<LevelSplineRecord> TestSplines()
{
    return {Square("c_path", 40), Square("left", 35), Square("right", 45), Square("other", 20)};
}

std::string TestLevelBytes()
{
    return WriteLevelFile(TestLevel(), TestSplines());
}

// The race harness with what the test levels load: a flat road for any
// level number, a plain box for every mesh kind, and the sample car under
// every opponent name the tests meet.
class RaceLevelHarness {
public:
    RaceLevelHarness() : race(RaceTerrain::Flat)
    {
        const std::string data = race.Folder() + "/Data/";
        MeshSource road;
        std::string error;
        EXPECT_TRUE(ParseMeshSource("mesh p3d\nversion 2\npart flatroad\n  at 0 0 0\n  mass 1 1 1 0\n"
                                    "  vertex -100 -100 0  0 0 1  0 0\n  vertex 100 -100 0  0 0 1  1 0\n"
                                    "  vertex 100 100 0  0 0 1  1 1\n  vertex -100 100 0  0 0 1  0 1\n"
                                    "  triangle 0 1 2\n  triangle 0 2 3\nend\n",
                                    road, error))
            << error;
        WriteFile(data + "Meshes/flatroad.p3d", WriteMeshSource(road));
        MeshSource box;
        EXPECT_TRUE(ParseMeshSource(
            "mesh plain\nversion 2\npart box\n  cuboid 0 0 1 1 1 1\n  hitbox 0 0 1 1 1 1\nend\n", box, error))
            << error;
        WriteFile(data + "Meshes/box.mesh", WriteMeshSource(box));
        for (int level : {0, 4, 10})
            WriteFile(data + "Meshes/road_phys" + std::to_string(level) + ".rdf", PlainRdf("flatroad.p3d", "flatroad"));
        for (const char* kind : {"box", "checkpoint", "checkpoint_a", "arrow_blue"})
            WriteFile(data + "Meshes/" + kind + ".rdf", PlainRdf("box.mesh", "box"));
        const std::string car = ReadFile(data + "Meshes/zil_130_.rdf");
        for (const char* name : {"1", "2", "celica1", "celica2", "zil_130_1", "zil_130_2", "tvr1", "tvr2"})
            WriteFile(data + "Meshes/" + name + "_enemy.rdf", car);
        if (CPGameData* store = CPGameData::GetInstance())
            store->m_levelTransportCount = 2;
    }

    void WriteLevel(const std::string& name, const std::string& bytes)
    {
        WriteFile(race.Folder() + "/Data/Levels/" + name + ".lvl", bytes);
    }

    RaceHarness race;
};

void ExpectNear(const Vec3& got, const Vec3& expected, const char* what)
{
    EXPECT_NEAR(got.x, expected.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, expected.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, expected.z, 1e-4f) << what;
}

// Nothing of a race is left: no objects, cars, paths, tasks or grid.
void ExpectEmpty(const CPRaceLevel& level)
{
    EXPECT_TRUE(level.m_levelObjects.empty());
    EXPECT_TRUE(level.m_dynamicObjects.empty());
    EXPECT_TRUE(level.m_vehicles.empty());
    EXPECT_TRUE(level.m_arrows.empty());
    EXPECT_TRUE(level.m_checkpoints.empty());
    EXPECT_TRUE(level.m_heldObjects.empty());
    EXPECT_TRUE(level.m_nodeRing.empty());
    EXPECT_FALSE(level.m_playerCar);
    EXPECT_EQ(level.m_viewTarget, nullptr);
    EXPECT_FALSE(level.m_centrePath || level.m_leftPath || level.m_rightPath);
    EXPECT_FALSE(level.m_treeRoot);
    EXPECT_FALSE(level.m_ghostCar);
    EXPECT_FALSE(level.m_updateTask || level.m_extraTasks[0] || level.m_extraTasks[1]);
    EXPECT_FALSE(level.m_cells);
    EXPECT_FALSE(level.m_cellPointers);
    EXPECT_EQ(level.GetCell(0), nullptr);
    if (const AI_Task* ai = AI_Task::GetInstance()) {
        EXPECT_TRUE(ai->GetFirstList().empty());
        EXPECT_TRUE(ai->GetSecondList().empty());
    }
}

// The text with the element that begins with `start` replaced.
std::string ReplaceElement(std::string text, const std::string& start, const std::string& element)
{
    const std::size_t at = text.find(start);
    const std::size_t end = at == std::string::npos ? at : text.find("/>", at);
    EXPECT_NE(end, std::string::npos) << start;
    if (end != std::string::npos)
        text.replace(at, end + 2 - at, element);
    return text;
}

// How many times the frame's block holds the render object, in its
// material's batch.
int TimesDrawn(CPRenderBlock& block, IPRenderObject* object)
{
    const CPIVBlock* batch = object ? block.FindBlock(object->GetMaterial().Get()) : nullptr;
    if (!batch)
        return 0;
    int times = 0;
    for (const auto* list : {&batch->objects, &batch->staticObjects})
        for (const CPRefPtr<IPRenderObject>& drawn : *list)
            times += drawn.Get() == object;
    return times;
}

std::size_t QuadTreeObjects(const CPQuadTreeNode& node)
{
    std::size_t count = node.GetObjects().size();
    for (int i = 0; i < 4; ++i)
        if (const CPQuadTreeNode* child = node.GetChild(i))
            count += QuadTreeObjects(*child);
    return count;
}

// Every row of the kind table, in the three modes of a race.
TEST(RaceLevelLoad, EveryObjectKindInEveryMode)
{
    struct Mode {
        const char* what;
        bool single;
        bool timeAttack;
        std::vector<std::string> opponents;
        std::vector<float> bonuses;
        std::size_t levelObjects;
    };
    const std::vector<Mode> modes = {
        {"a race", false, false, {"1", "2"}, {14.0f, 9.0f}, 4},
        {"time attack", false, true, {}, {14.0f, 9.0f}, 4},
        {"a single race", true, false, {"zil_130_1", "zil_130_2"}, {}, 2},
    };
    for (const Mode& mode : modes)
        RunIsolated([&mode] {
            SCOPED_TRACE(mode.what);
            RaceLevelHarness harness;
            ASSERT_TRUE(harness.race.Ready());
            harness.WriteLevel("testlevel", TestLevelBytes());
            auto* level = new CPRaceLevel;
            ASSERT_TRUE(level->Load("testlevel", mode.single, mode.timeAttack)) << harness.race.Log().Text();

            EXPECT_EQ(IPLevel::GetCurrent(), level);
            EXPECT_EQ(CPRaceLevel::GetInstance(), level);
            EXPECT_EQ(CPLevel::GetInstance(), nullptr);
            EXPECT_EQ(GetCurrentRaceLevel(), level);
            EXPECT_EQ(level->GetClassName(), "CPLevel");
            EXPECT_EQ(level->m_levelIndex, 0);

            // Cars stand 2 units above their starts, turned as stored.
            ASSERT_TRUE(level->m_playerCar);
            ExpectNear(level->m_playerCar->GetPosition(), Vec3(-8, -40, 2.5f), "the player's car");
            EXPECT_NEAR(level->m_playerCar->GetRotation().z, kQuarter, 1e-6f);
            EXPECT_EQ(level->m_viewTarget, level->m_playerCar.Get());
            EXPECT_EQ(level->m_opponentNames, mode.opponents);
            ASSERT_EQ(level->m_vehicles.size(), mode.opponents.size());
            if (!mode.opponents.empty()) {
                // enemy3 is the first "enemy" record: opponent 1.
                ExpectNear(level->m_vehicles[0]->GetPosition(), Vec3(-16, -36, 2.5f), "opponent 1");
                EXPECT_NEAR(level->m_vehicles[1]->GetRotation().w, kQuarter, 1e-6f);
            }

            // The meshes in file order: the checkpoints, the arrow, the box.
            ASSERT_EQ(level->m_levelObjects.size(), mode.levelObjects) << harness.race.Log().Text();
            EXPECT_EQ(level->m_arrows.front(), *std::next(level->m_levelObjects.begin(), mode.levelObjects - 2));
            for (std::size_t i = 0; i < mode.bonuses.size(); ++i)
                EXPECT_EQ(level->m_checkpoints[i].object, *std::next(level->m_levelObjects.begin(), i));
            ExpectNear(level->m_levelObjects.back()->GetPosition(), Vec3(60, 0, 0), "the box");
            ASSERT_EQ(level->m_checkpoints.size(), mode.bonuses.size());
            for (std::size_t i = 0; i < mode.bonuses.size(); ++i)
                EXPECT_FLOAT_EQ(level->m_checkpoints[i].timeBonus, mode.bonuses[i]);
            if (!mode.bonuses.empty()) {
                // Placed objects are turned by the mirrored quaternion.
                const Quaternion& turned = level->m_checkpoints[0].object->GetRotation();
                EXPECT_FLOAT_EQ(turned.x, -0.1f);
                EXPECT_FLOAT_EQ(turned.z, -0.3f);
                EXPECT_FLOAT_EQ(turned.w, 0.92736185f);
            }
            EXPECT_EQ(level->m_currentCheckpoint, -1);
            EXPECT_EQ(level->m_arrows.size(), 1u);
            ASSERT_EQ(level->m_namedPoints.count("fire"), 1u);
            ExpectNear(level->m_namedPoints.at("fire"), Vec3(1, 2, 3), "src_fire");
            ASSERT_EQ(level->m_namedPoints.count(""), 1u) << "a bare src gives the empty key";
            ExpectNear(level->m_startLineDirection, Vec3(0, 18, 0), "the start line");
            ExpectNear(level->m_startLineCentre, Vec3(0, -40, 0), "the start line's centre");
            // The engine's checkpoint reader made the chk record, hidden.
            ASSERT_EQ(level->m_heldObjects.size(), 1u);
            EXPECT_FALSE(level->m_heldObjects.front()->IsVisible());

            ASSERT_TRUE(level->m_centrePath && level->m_leftPath && level->m_rightPath);
            EXPECT_EQ(level->m_centrePath->GetName(), "c_path");
            EXPECT_EQ(level->m_pathNodeHint, level->m_centrePath->GetFirstNode());
            EXPECT_TRUE(level->m_roadPhysics && level->m_treeRoot && level->m_camera);
            EXPECT_EQ(level->m_gridColumns, 300);
            EXPECT_EQ(level->m_gridRows, 300);
            EXPECT_EQ(AI_Task::GetInstance()->GetFirstList().size(), 5u);
            EXPECT_EQ(AI_Task::GetInstance()->GetSecondList().size(), 2u);

            level->Stop();
            ExpectEmpty(*level);
            delete level;
            EXPECT_EQ(IPLevel::GetCurrent(), nullptr);
            EXPECT_EQ(GetCurrentRaceLevel(), nullptr);
        });
}

// A checkpoint's bonus is 9 seconds and its name's number, at most an hour:
// the clock shows it in tenths as an int, and 3e9 seconds are no count.
TEST(RaceLevelLoad, ACheckpointBonusIsAtMostAnHour)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        LevelFile file = TestLevel();
        const struct {
            const char* name;
            float bonus;
        } cases[] = {
            {"checkpoint1,3e9", 3600},  {"checkpoint2,3591", 3600},  {"checkpoint3,3590.5", 3599.5f},
            {"checkpoint4,1e38", 3600}, {"checkpoint5,-3e9", -3e9f},
        };
        file.objects.erase(
            std::remove_if(file.objects.begin(), file.objects.end(),
                           [](const LevelObjectRecord& record) { return record.name.rfind("checkpoint", 0) == 0; }),
            file.objects.end());
        float x = 20;
        for (const auto& c : cases)
            file.objects.push_back(Object(c.name, Vec3(x += 10, 0, 0)));
        harness.WriteLevel("testlevel", WriteLevelFile(file, TestSplines()));
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
        ASSERT_EQ(level->m_checkpoints.size(), std::size(cases));
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(level->m_checkpoints[i].timeBonus, cases[i].bonus) << cases[i].name;
        level->Stop();
        delete level;
    });
}

// The level number and the opponents' model follow the name; any name but
// level1 to level10 is level 0 with unnamed opponents.
TEST(RaceLevelLoad, LevelNamesAndOpponentModels)
{
    struct Case {
        const char* name;
        bool single;
        std::int32_t index;
        std::vector<std::string> opponents;
    };
    const Case cases[] = {
        {"level4", false, 4, {"celica1", "celica2"}},
        {"level4", true, 4, {"zil_130_1", "zil_130_2"}},
        {"level10", false, 10, {"tvr1", "tvr2"}},
        {"level11", false, 0, {"1", "2"}},
        {"Level4", false, 0, {"1", "2"}},
    };
    RunIsolated([&cases] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            harness.WriteLevel(c.name, TestLevelBytes());
            auto* level = new CPRaceLevel;
            ASSERT_TRUE(level->Load(c.name, c.single, false)) << harness.race.Log().Text();
            EXPECT_EQ(level->m_levelIndex, c.index);
            EXPECT_EQ(level->m_opponentNames, c.opponents);
            ASSERT_EQ(level->m_vehicles.size(), c.opponents.size());
            level->Stop();
            delete level;
        }
    });
}

// A file cut at any section boundary (or inside a record), or holding a
// negative string length, fails the load before any car or path exists;
// stop and delete still run clean.
TEST(RaceLevelLoad, ShortOrCorruptFilesFail)
{
    const std::string whole = TestLevelBytes();
    std::vector<std::pair<std::string, std::string>> files;
    // Header, light count, first light, second light, object count, every
    // object, the spline count, a spline's name, its flag, its count, a
    // segment: each cut just before what follows it.
    std::vector<std::size_t> cuts = {0, 16, 20, 72, 100};
    std::size_t at = 104;
    for (const LevelObjectRecord& object : TestLevel().objects) {
        cuts.push_back(at + 2);
        at += 4 + object.name.size() + 40;
        cuts.push_back(at);
    }
    for (std::size_t extra : {std::size_t(2), std::size_t(4), std::size_t(10), std::size_t(14), std::size_t(18),
                              std::size_t(30), std::size_t(100)})
        cuts.push_back(at + extra);
    for (std::size_t cut : cuts) {
        ASSERT_LT(cut, whole.size());
        files.push_back({"cut at byte " + std::to_string(cut), whole.substr(0, cut)});
    }
    std::string negative = whole;
    const std::int32_t length = -7;
    std::memcpy(&negative[104], &length, 4);
    files.push_back({"a negative name length", negative});
    std::string hugeCount = whole;
    const std::int32_t splines = 0x7FFFFFFF;
    std::memcpy(&hugeCount[at], &splines, 4);
    files.push_back({"a spline count beyond the file", hugeCount});

    RunIsolated([&files] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        for (const auto& [what, bytes] : files) {
            SCOPED_TRACE(what);
            harness.WriteLevel("broken", bytes);
            harness.race.Log().Clear();
            auto* level = new CPRaceLevel;
            EXPECT_FALSE(level->Load("broken", false, false));
            EXPECT_TRUE(harness.race.Log().Contains("Race level: ")) << harness.race.Log().Text();
            EXPECT_FALSE(level->m_playerCar);
            EXPECT_FALSE(level->m_centrePath);
            EXPECT_TRUE(level->m_levelObjects.empty());
            EXPECT_TRUE(level->m_vehicles.empty());
            level->Stop();
            level->Stop();
            delete level;
        }
        // A missing file, and a delete without a stop.
        auto* level = new CPRaceLevel;
        EXPECT_FALSE(level->Load("missing", false, false));
        delete level;
        EXPECT_EQ(IPLevel::GetCurrent(), nullptr);
    });
}

// A missing road physics or car fails the level; stop and delete run clean.
TEST(RaceLevelLoad, AMissingRoadOrCarFailsTheLevel)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        const struct {
            const char* name;
            const char* report;
        } cases[] = {
            {"level7", "the opponent car lister1_enemy.rdf did not load"},
            {"level3", "the road physics road_phys3.rdf did not load"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            harness.WriteLevel(c.name, TestLevelBytes());
            if (std::string(c.name) == "level7")
                WriteFile(harness.race.Folder() + "/Data/Meshes/road_phys7.rdf", PlainRdf("flatroad.p3d", "flatroad"));
            harness.race.Log().Clear();
            auto* level = new CPRaceLevel;
            EXPECT_FALSE(level->Load(c.name, false, false));
            EXPECT_TRUE(harness.race.Log().Contains(c.report)) << harness.race.Log().Text();
            EXPECT_FALSE(level->m_playerCar);
            EXPECT_EQ(level->m_viewTarget, nullptr);
            level->Stop();
            ExpectEmpty(*level);
            delete level;
        }
        // A model-less player car: an empty model in the store means the default.
        harness.WriteLevel("testlevel", TestLevelBytes());
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("testlevel", false, false));
        EXPECT_EQ(level->m_playerCarModel, "zil_130_");
        level->Stop();
        delete level;
    });
}

// Until a script applies a camera set, every frame follows "camera": its
// pitch (from degrees) and divisors, with the distance and height in use
// kept at 7 and 2. The load's own pitch ends with the last set that gives
// an angle.
TEST(RaceLevelLoad, FramesFollowTheCameraSetUntilAScriptAppliesOne)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        const std::string path = harness.race.Folder() + "/Data/Descriptions/zil_130_.xml";
        std::string description = ReadFile(path);
        description = ReplaceElement(description, "<camera ",
                                     "<camera distance=\"9\" height=\"3\" angle=\"12\" angle_div=\"90\" "
                                     "distance_div=\"45\"/>");
        description = ReplaceElement(description, "<camera2 ",
                                     "<camera2 distance=\"13\" height=\"5\" angle=\"30\" angle_div=\"70\" "
                                     "distance_div=\"35\"/>");
        WriteFile(path, description);
        harness.WriteLevel("testlevel", TestLevelBytes());
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
        ASSERT_TRUE(level->m_camera);
        constexpr float kDegree = 0.0174533f;
        EXPECT_NEAR(level->m_camera->m_pitch, 30 * kDegree, 1e-6f);
        ASSERT_TRUE(level->Start());
        for (int frame = 1; frame <= 3; ++frame) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            harness.race.Run(1);
            EXPECT_NEAR(level->m_camera->m_pitch, 12 * kDegree, 1e-6f);
            EXPECT_FLOAT_EQ(level->m_camera->m_distanceDivisor, 45);
            EXPECT_FLOAT_EQ(level->m_camera->m_targetDistance, 7);
            EXPECT_FLOAT_EQ(level->m_angleDivInUse, 90);
            EXPECT_FLOAT_EQ(level->m_heightInUse, 2);
        }
        // A set the script applies holds from then on.
        level->ApplyCameraMode(1);
        harness.race.Run(1);
        EXPECT_NEAR(level->m_camera->m_pitch, 30 * kDegree, 1e-6f);
        EXPECT_FLOAT_EQ(level->m_camera->m_distanceDivisor, 35);
        EXPECT_FLOAT_EQ(level->m_camera->m_targetDistance, 13);
        level->Stop();
        delete level;
    });
}

// A level without the centre path loads, says once that it can count no
// lap, and runs without one.
TEST(RaceLevelLoad, ALevelWithoutItsCentrePathSaysItCountsNoLap)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        harness.WriteLevel("nopath", WriteLevelFile(TestLevel(), {Square("left", 35), Square("right", 45)}));
        harness.race.Log().Clear();
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("nopath", false, false)) << harness.race.Log().Text();
        EXPECT_FALSE(level->m_centrePath);
        EXPECT_TRUE(level->m_leftPath && level->m_rightPath);
        int reports = 0;
        for (const std::string& report : harness.race.Log().Reports())
            reports += report.find("no \"c_path\" spline; no lap can be counted") != std::string::npos;
        EXPECT_EQ(reports, 1) << harness.race.Log().Text();
        ASSERT_TRUE(level->Start());
        harness.race.Run(10);
        EXPECT_TRUE(level->m_nodeRing.empty());
        EXPECT_EQ(CPGameData::GetInstance()->m_roundIndex, 1);
        level->Stop();
        delete level;
    });
}

// The "uaz" hides its lamp "light", the "volswagen_toureg" its "halo" and
// "halo_blend"; other models keep theirs.
TEST(RaceLevelLoad, LampsOfTheUazAndTheTouaregAreHidden)
{
    struct Case {
        const char* model;
        std::vector<std::string> hidden;
    };
    const Case cases[] = {
        {"uaz", {"light"}},
        {"volswagen_toureg", {"halo", "halo_blend"}},
        {"gaz_3110_main", {}},
    };
    const char* const lamps[] = {"light", "halo", "halo_blend"};
    for (const Case& c : cases)
        RunIsolated([&c, &lamps] {
            SCOPED_TRACE(c.model);
            RaceLevelHarness harness;
            ASSERT_TRUE(harness.race.Ready());
            // The sample car with the three lamps on its body.
            std::string source = ReadFile(std::string(KORVANTA_SOURCE_DIR) + "/SampleGame/Meshes/zil_130_.txt");
            std::string rdf = ReadFile(harness.race.Folder() + "/Data/Meshes/zil_130_.rdf");
            std::string parts;
            for (const char* lamp : lamps) {
                parts += std::string("  part ") + lamp + "\n    at 0 -2.45 0.6\n    cuboid 0 0 0 0.2 0.02 0.2\n  end\n";
                rdf += std::string("[") + lamp + "]\neffectfile = simple.fx\ntexturefile1 = steel.tga\ntype = 0\n";
            }
            const std::size_t last = source.rfind("end");
            ASSERT_NE(last, std::string::npos);
            source.insert(last, parts);
            MeshSource mesh;
            std::string error;
            ASSERT_TRUE(ParseMeshSource(source, mesh, error)) << error;
            const std::string data = harness.race.Folder() + "/Data/Meshes/";
            WriteFile(data + c.model + ".P3D", WriteMeshSource(mesh));
            rdf.replace(rdf.find("zil_130_.P3D"), 12, std::string(c.model) + ".P3D");
            WriteFile(data + c.model + ".rdf", rdf);
            // No script function names the race's car model: the store holds it.
            dynamic_cast<CPRaceGameData*>(CPGameData::GetInstance())->m_carModelName = c.model;
            harness.WriteLevel("testlevel", TestLevelBytes());
            auto* level = new CPRaceLevel;
            ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
            ASSERT_TRUE(level->m_playerCar);
            EXPECT_EQ(level->m_playerCar->m_modelName, c.model);
            for (const char* lamp : lamps) {
                const CPRefPtr<CPGameObject> child = level->m_playerCar->FindChild(lamp);
                ASSERT_TRUE(child) << lamp;
                const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), lamp) != c.hidden.end();
                EXPECT_EQ(child->IsVisible(), !hidden) << lamp;
            }
            // The opponents keep every child of theirs.
            for (const auto& car : level->m_vehicles)
                EXPECT_TRUE(car->FindChild("glass")->IsVisible());
            level->Stop();
            delete level;
        });
}

// Both level trees, the branch and the "quadlevels" quadtree, take every
// placed mesh, and a frame draws the box ahead of the player's car from them.
TEST(RaceLevelLoad, BothTreesDrawTheBoxAheadOfTheCar)
{
    for (const std::int32_t quadlevels : {0, 4})
        RunIsolated([quadlevels] {
            SCOPED_TRACE("quadlevels " + std::to_string(quadlevels));
            RaceLevelHarness harness;
            ASSERT_TRUE(harness.race.Ready());
            ScopedGlobal<std::int32_t> setting(g_quadlevels, quadlevels);
            LevelFile file = TestLevel();
            // The player stands at (-8, -40) facing +x.
            file.objects.push_back(Object("box2", Vec3(12, -40, 0)));
            harness.WriteLevel("testlevel", WriteLevelFile(file, TestSplines()));
            auto* level = new CPRaceLevel;
            ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
            ASSERT_EQ(level->m_levelObjects.size(), 5u);
            if (quadlevels != 0) {
                ASSERT_TRUE(level->m_quadTree);
                EXPECT_FALSE(level->m_treeRoot);
                EXPECT_EQ(QuadTreeObjects(*level->m_quadTree), 5u);
            } else {
                EXPECT_FALSE(level->m_quadTree);
                EXPECT_TRUE(level->m_treeRoot);
            }
            ASSERT_TRUE(level->Start());
            // The race scripts give the camera its field of view (SetFOV).
            level->SetFieldOfView(60);
            CPRenderBlock& block = *harness.race.Render().GetRenderBlock();
            block.ClearFrame();
            harness.race.Run(1);
            EXPECT_EQ(TimesDrawn(block, level->m_levelObjects.back()->GetRenderObject()), 1);
            EXPECT_EQ(TimesDrawn(block, level->m_playerCar->GetRenderObject()), 1);
            level->Stop();
            delete level;
        });
}

// A race walks the centre path's ring along the previous links, a reversed
// race along the next links; a car driving round against the path's drawing
// counts its lap in a race, and none in a reversed race.
TEST(RaceLevelLaps, AReversedRaceWalksTheRingBackwards)
{
    for (const bool reversed : {true, false})
        RunIsolated([reversed] {
            SCOPED_TRACE(reversed ? "reversed" : "forwards");
            RaceLevelHarness harness;
            ASSERT_TRUE(harness.race.Ready());
            harness.WriteLevel("testlevel", TestLevelBytes());
            auto* level = new CPRaceLevel;
            ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
            level->SetReversed(reversed);
            ASSERT_TRUE(level->Start());
            const std::vector<CPLine*>& ring = level->m_nodeRing;
            const std::size_t count = ring.size();
            ASSERT_GT(count, 20u);
            EXPECT_EQ(static_cast<std::int32_t>(count), level->m_centrePath->GetRingSize()) << "each node once";
            EXPECT_EQ(ring[0], level->m_centrePath->GetFirstNode());
            // A race level's paths run against the race: the lap follows the
            // previous links, a reversed one the next links.
            for (std::size_t i = 0; i < count; ++i)
                EXPECT_EQ(ring[(i + 1) % count], reversed ? ring[i]->m_next : ring[i]->m_previous) << i;

            // Round the square against its drawing, from the start line back to it.
            ASSERT_GE(level->m_startNode, 0);
            const CPLine* start = ring[static_cast<std::size_t>(level->m_startNode)];
            EXPECT_EQ(level->m_viewLastNode, level->m_startNode);
            const CPLine* node = start;
            for (std::size_t step = 1; step < count; ++step) {
                node = node->m_previous;
                level->m_playerCar->SetPosition(Vec3(node->m_centre.x, node->m_centre.y, 0));
                level->UpdateLaps();
            }
            level->m_playerCar->SetPosition(level->m_startLineCentre);
            level->UpdateLaps();
            EXPECT_EQ(CPGameData::GetInstance()->m_roundIndex, reversed ? 1 : 2);
            level->Stop();
            delete level;
        });
}

// Rolling mode: the player's car is the opponents' kind of car, last of the
// vehicles, handed to its AI controller and drawn once as one of them; the
// director works the camera; the stop takes every car out.
TEST(RaceLevelRolling, LoadUpdateAndStop)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        ScopedGlobal<std::int32_t> rolling(g_rolling, 1);
        const std::string meshes = harness.race.Folder() + "/Data/Meshes/";
        WriteFile(meshes + "zil_130__enemy.rdf", ReadFile(meshes + "zil_130_.rdf"));
        harness.WriteLevel("testlevel", TestLevelBytes());
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
        EXPECT_TRUE(level->m_rolling);
        EXPECT_EQ(level->m_opponentNames, (std::vector<std::string>{"1", "2", "zil_130_"}));
        ASSERT_EQ(level->m_vehicles.size(), 3u);
        const CPRefPtr<CPRaceVehicleObject> player = level->m_playerCar;
        ASSERT_TRUE(player);
        EXPECT_EQ(level->m_vehicles.back().Get(), player.Get());
        EXPECT_TRUE(player->GetCar());

        ASSERT_TRUE(level->Start());
        level->SetFieldOfView(60);
        CPRenderBlock& block = *harness.race.Render().GetRenderBlock();
        // Two seconds, the frame's block cleared before each as the renderer
        // does. The car is drawn once a frame; until the director first acts
        // (after 1.5 s) the "camera" set shows it every frame.
        for (int frame = 0; frame < 120; ++frame) {
            block.ClearFrame();
            harness.race.Run(1);
            const int drawn = TimesDrawn(block, player->GetRenderObject());
            EXPECT_LE(drawn, 1) << "frame " << frame;
            if (frame < 80) {
                EXPECT_EQ(drawn, 1) << "frame " << frame;
            }
        }
        EXPECT_EQ(level->m_stepAccumulator, 0.0f) << "no fixed step of its own";
        const auto* controller = dynamic_cast<AI_RaceVehicle*>(AI_Task::GetInstance()->GetFirstList()[2].Get());
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->m_target.Get(), player.Get());
        // Recorded before the physics stepped the frame.
        EXPECT_LT(Vec3Length(controller->m_position - player->GetPosition()), 0.05f);
        // Two seconds: the director has acted once and started again.
        EXPECT_LT(level->m_directorTimer, 1.0f);

        level->Stop();
        ExpectEmpty(*level);
        EXPECT_FALSE(player->IsActive());
        delete level;
        harness.race.Run(2);
    });
}

// A race stopped while its sounds play: each sound of the audio manager's
// table is stopped and back at its start, so the next race plays it whole;
// the player car's engine, looping from the loader, falls silent too.
TEST(RaceLevelStop, SoundsThatPlayAreStoppedAtTheirStart)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        WriteFile(harness.race.Folder() + "/Data/Sounds/main.wav",
                  ReadFile(std::string(KORVANTA_GAME_FOLDER) + "/Data/Sounds/main.wav"));
        ASSERT_TRUE(harness.race.StartAudio());
        harness.WriteLevel("testlevel", TestLevelBytes());
        RunLuaChunk("assert(InitLevel('testlevel', false)) StartLevel()");
        ASSERT_NE(CPRaceLevel::GetInstance(), nullptr) << harness.race.Log().Text();
        harness.race.Run(5);
        std::vector<Platform::HeadlessSoundBuffer*> engine;
        for (const auto& buffer : harness.race.Audio().buffers)
            if (buffer->playing && buffer->looping)
                engine.push_back(buffer.get());
        ASSERT_EQ(engine.size(), 1u) << "the engine hums";
        RunLuaChunk("PlaySpecialSound('chik') PlaySpecialSound('slam')");
        std::vector<Platform::HeadlessSoundBuffer*> playing;
        for (const auto& buffer : harness.race.Audio().buffers)
            if (buffer->playing && buffer.get() != engine[0]) {
                // Part of the way through, as the device would have it.
                buffer->position = 2 * buffer->format.blockAlign * 100;
                playing.push_back(buffer.get());
            }
        ASSERT_EQ(playing.size(), 2u);
        RunLuaChunk("StopLevel()");
        for (const Platform::HeadlessSoundBuffer* buffer : playing) {
            EXPECT_FALSE(buffer->playing);
            EXPECT_EQ(buffer->position, 0u);
        }
        EXPECT_TRUE(engine[0]->alive) << "the car outlives the stop";
        EXPECT_FALSE(engine[0]->playing);
        RunLuaChunk("DeleteLevel()");
        EXPECT_EQ(CPRaceLevel::GetInstance(), nullptr);
        harness.race.Run(1);
    });
}

// The test level with seven opponents ("1" to "7", the sample car each)
// parked side by side, loaded and started by the race's script functions
// with its clock running.
CPRaceLevel* StartSevenCarRace(RaceLevelHarness& harness)
{
    const std::string meshes = harness.race.Folder() + "/Data/Meshes/";
    for (int i = 3; i <= 7; ++i)
        WriteFile(meshes + std::to_string(i) + "_enemy.rdf", ReadFile(meshes + "zil_130_.rdf"));
    CPGameData::GetInstance()->m_levelTransportCount = 7;
    LevelFile file = TestLevel();
    const Quaternion facingX(0, 0, kQuarter, kQuarter);
    file.objects.erase(file.objects.begin() + 1, file.objects.begin() + 3);
    for (int i = 1; i <= 7; ++i)
        file.objects.push_back(Object("enemy" + std::to_string(i), Vec3(-24, -70 + 8.0f * i, 0.5f), facingX));
    harness.WriteLevel("testlevel", WriteLevelFile(file, TestSplines()));
    RunLuaChunk("assert(InitLevel('testlevel', false)) StartLevel() SetUpdateTime(true)");
    CPRaceLevel* level = CPRaceLevel::GetInstance();
    EXPECT_NE(level, nullptr) << harness.race.Log().Text();
    if (level) {
        EXPECT_EQ(level->m_vehicles.size(), 7u);
    }
    return level;
}

bool InActiveSet(const CPPhysics& physics, const CPGameObject* object)
{
    const std::vector<CPGameObject*>& active = physics.GetActiveSet();
    return std::find(active.begin(), active.end(), object) != active.end();
}

// The player's gloom screen ends after 15 s, and with it the race brings
// the cars from the sixth on back (as the game does with the ones its gloom
// took away): shown, collidable, at rest 3 units up and in the physics. The
// first five stay as they are.
TEST(RaceLevelGloom, ItsEndBringsTheCarsFromTheSixthOnBack)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        CPRaceLevel* level = StartSevenCarRace(harness);
        ASSERT_TRUE(level && level->m_vehicles.size() == 7u);
        harness.race.Run(30);
        CPPhysics& physics = harness.race.Physics();
        for (std::size_t i = 4; i < 7; ++i) {
            CPVehicleObject& car = *level->m_vehicles[i];
            car.SetVisible(false);
            car.m_collision = false;
        }
        CPRaceVehicleObject* player = level->m_playerCar.Get();
        ASSERT_NE(player, nullptr);
        CPRefPtr<CPGameObject> portal = harness.race.AddBonus("portal.rdf", Vec3());
        ASSERT_TRUE(portal);
        // The portal's box on the car's.
        portal->SetPosition(player->GetRenderBox().centre - portal->GetRenderBox().centre);
        portal->UpdateTransforms();
        harness.race.Run(1);
        ASSERT_TRUE(player->m_gloomScreenActive) << "the portal took the player into the gloom";
        int frames = 0;
        while (player->m_gloomScreenActive && frames < 2000) {
            harness.race.Run(1);
            ++frames;
        }
        EXPECT_NEAR(frames, 15 * 60, 2);
        for (std::size_t i = 4; i < 7; ++i) {
            SCOPED_TRACE("car " + std::to_string(i + 1));
            const CPVehicleObject& car = *level->m_vehicles[i];
            const bool back = i >= 5;
            EXPECT_EQ(car.IsVisible(), back);
            EXPECT_EQ(car.m_collision, back);
            if (back) {
                EXPECT_NEAR(car.GetPosition().z, 3.0f, 0.1f);
                EXPECT_TRUE(InActiveSet(physics, &car));
            }
        }
        // Its body went up with it: it falls back to the road.
        const CPVehicleObject& sixth = *level->m_vehicles[5];
        harness.race.Run(30);
        EXPECT_LT(sixth.GetPosition().z, 2.5f);
        RunLuaChunk("StopLevel() DeleteLevel()");
        harness.race.Run(1);
    });
}

// A car's NitroUp (the script's PlayerNitroAI with a strength and a time)
// is the speed-up of the race: its throttle goes to 0 and stays there for
// the 2 s of the boost, then follows the input again; a locked car keeps its
// throttle, and the boost's end leaves its lock; the nitro reserve and
// drive are the nitro's own and do not change.
TEST(RaceLevelNitro, NitroUpHoldsTheThrottleAtZero)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        // The speed-up pickup plays its sound.
        ASSERT_TRUE(harness.race.StartAudio());
        CPRaceLevel* level = StartSevenCarRace(harness);
        ASSERT_TRUE(level && level->m_playerCar);
        harness.race.Run(5);
        CPRaceVehicleObject& player = *level->m_playerCar;
        CPRaceVehicleObject& other = *static_cast<CPRaceVehicleObject*>(level->m_vehicles[0].Get());
        ASSERT_TRUE(player.GetRaceCar() && other.GetRaceCar());
        const auto handle = [](const CPGameObject& car) {
            return "StringToPointer('" + std::to_string(car.GetSerial()) + "')";
        };

        // A free car.
        player.SetDriveInput(1.0f, 0.3f);
        RunLuaChunk("PlayerNitroAI(" + handle(player) + ", 40, 2)");
        EXPECT_TRUE(player.m_boosted);
        EXPECT_EQ(player.m_throttle, 0.0f);
        EXPECT_EQ(player.m_steering, 0.3f);
        EXPECT_EQ(player.GetRaceCar()->m_nitroReserve, 100.0f);
        EXPECT_EQ(player.GetRaceCar()->m_nitroDrive, 0.0f);
        player.SetDriveInput(1.0f, 0.1f);
        EXPECT_EQ(player.m_throttle, 0.0f) << "held while boosted";
        EXPECT_EQ(player.m_steering, 0.1f);
        harness.race.Run(110);
        EXPECT_TRUE(player.m_boosted) << "1.8 s on";
        player.SetDriveInput(1.0f, 0.0f);
        EXPECT_EQ(player.m_throttle, 0.0f);
        harness.race.Run(20);
        EXPECT_FALSE(player.m_boosted) << "2.2 s on";
        EXPECT_EQ(player.GetRaceCar()->m_nitroReserve, 100.0f);
        for (int frame = 0; frame < 60; ++frame) {
            player.SetDriveInput(1.0f, 0.0f);
            EXPECT_EQ(player.m_throttle, 1.0f) << "frame " << frame;
            harness.race.Run(1);
        }
        EXPECT_GT(player.GetRaceCar()->GetSpeed(), 1.0f) << "the car drives off";

        // A speed-up pickup taken a second into the boost runs its own 2 s.
        RunLuaChunk("PlayerNitroAI(" + handle(player) + ", 40, 2)");
        harness.race.Run(60);
        ASSERT_TRUE(harness.race.AddBonus("pickup_boost.rdf", player.GetPosition()));
        harness.race.Run(1);
        ASSERT_TRUE(player.m_timedEffect);
        harness.race.Run(70);
        EXPECT_TRUE(player.m_boosted) << "the pickup's boost goes on";
        EXPECT_TRUE(player.m_timedEffect);
        harness.race.Run(60);
        EXPECT_FALSE(player.m_boosted);
        EXPECT_FALSE(player.m_timedEffect);

        // A car held by LockPlayers.
        other.SetDriveInput(0.7f, 0.0f);
        RunLuaChunk("LockPlayers(true) PlayerNitroAI(" + handle(other) + ", 40, 2)");
        EXPECT_TRUE(other.m_boosted);
        EXPECT_EQ(other.m_throttle, 0.7f) << "a locked car keeps its throttle";
        harness.race.Run(130);
        EXPECT_FALSE(other.m_boosted);
        EXPECT_TRUE(other.m_locked) << "the boost's end leaves the lock";
        EXPECT_TRUE(other.GetRaceCar()->IsLocked());
        other.SetDriveInput(0.2f, 0.0f);
        EXPECT_EQ(other.m_throttle, 0.7f);
        RunLuaChunk("StopLevel() DeleteLevel()");
        harness.race.Run(1);
    });
}

// The cell grid takes positions inside the 3000-unit level only.
TEST(RaceLevelLoad, GridCellsAndPositionsOutside)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        harness.WriteLevel("testlevel", TestLevelBytes());
        auto* level = new CPRaceLevel;
        EXPECT_EQ(level->CellIndexOf(Vec3()), -1) << "no grid before the load";
        ASSERT_TRUE(level->Load("testlevel", false, false));
        const struct {
            Vec3 position;
            std::int32_t cell;
        } cases[] = {
            {Vec3(-1500, -1500, 0), 0},
            {Vec3(0, 0, 0), 150 * 300 + 150},
            {Vec3(1499.9f, -1500, 0), 299 * 300},
            {Vec3(1500, 0, 0), -1},
            {Vec3(-1500.1f, 0, 0), -1},
            {Vec3(0, 1e9f, 0), -1},
            {Vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0), -1},
        };
        for (const auto& c : cases) {
            EXPECT_EQ(level->CellIndexOf(c.position), c.cell) << c.position.x << ", " << c.position.y;
            CPRefPtr<CPGameObject> object(new CPGameObject("probe"));
            object->SetPosition(c.position);
            EXPECT_EQ(level->AddToGrid(object), c.cell >= 0);
            if (c.cell >= 0) {
                EXPECT_EQ(level->GetCell(c.cell)->back(), object);
            }
        }
        level->Stop();
        delete level;
    });
}

// The sample's level2 in the harness: loaded from the assembled game folder,
// started, stopped (twice) and deleted, leaving no list, task or cell behind.
TEST(RaceLevelSample, Level2LoadsStartsStopsAndDeletes)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        namespace fs = std::filesystem;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        ASSERT_TRUE(fs::is_regular_file(assembled / "Data" / "game1.dat"));
        fs::copy(assembled / "Data", fs::path(race.Folder()) / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        Platform::ForgetCachedFolders();
        ASSERT_EQ(MountArchives(), S_OK);
        CPGameData::GetInstance()->m_levelTransportCount = 2;

        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("level2", false, false)) << race.Log().Text();
        EXPECT_EQ(level->m_levelIndex, 2);
        EXPECT_EQ(level->m_opponentNames, (std::vector<std::string>{"viper1", "viper2"}));
        ASSERT_EQ(level->m_vehicles.size(), 2u);
        ASSERT_EQ(level->m_checkpoints.size(), 3u);
        EXPECT_FLOAT_EQ(level->m_checkpoints[0].timeBonus, 15.0f);
        EXPECT_FLOAT_EQ(level->m_checkpoints[1].timeBonus, 14.0f);
        EXPECT_EQ(level->m_arrows.size(), 2u);
        EXPECT_EQ(level->m_namedPoints.count("pit"), 1u);
        ASSERT_TRUE(level->m_centrePath && level->m_leftPath && level->m_rightPath);
        EXPECT_GT(level->m_centrePath->GetRingSize(), 40);
        EXPECT_TRUE(level->m_land && level->m_roadPhysics && level->m_playerCar);
        // The start line runs across the lower straight at x 0.
        ExpectNear(level->m_startLineCentre, Vec3(0, -40, 0), "the start line's centre");
        for (const auto& car : level->m_vehicles)
            EXPECT_TRUE(car->GetCar()) << car->GetName() << " has a race car";
        EXPECT_TRUE(level->m_playerCar->GetCar());

        ASSERT_TRUE(level->Start());
        ASSERT_TRUE(level->m_updateTask);
        IPTask* update = level->m_updateTask.Get();
        race.Run(30);
        level->Stop();
        ExpectEmpty(*level);
        EXPECT_FALSE(update->IsRunning());
        EXPECT_FALSE(CPGameData::GetInstance()->m_levelStarted);
        EXPECT_FALSE(race.Physics().GetSimulator());
        level->Stop();
        ExpectEmpty(*level);
        delete level;
        EXPECT_EQ(IPLevel::GetCurrent(), nullptr);
        EXPECT_EQ(GetCurrentRaceLevel(), nullptr);
        race.Run(2);
    });
}

} // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The launcher's build never deletes engine objects: what one load, start,
// stop and delete of the sample's level2 leaves behind is reported (the
// third cycle against the second, so that first-use caches do not count).
TEST(RaceLevelSample, MemoryALoadStopAndDeleteLeaves)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        namespace fs = std::filesystem;
        fs::copy(fs::path(KORVANTA_GAME_FOLDER) / "Data", fs::path(race.Folder()) / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        Platform::ForgetCachedFolders();
        ASSERT_EQ(MountArchives(), S_OK);
        CPGameData::GetInstance()->m_levelTransportCount = 2;
        std::size_t bytes[4] = {};
        std::size_t objects[4] = {};
        for (int cycle = 0; cycle < 4; ++cycle) {
            if (cycle > 0) {
                auto* level = new CPRaceLevel;
                ASSERT_TRUE(level->Load("level2", false, false)) << race.Log().Text();
                ASSERT_TRUE(level->Start());
                race.Run(10);
                level->Stop();
                delete level;
                race.Run(1);
            }
            bytes[cycle] = HeapInUse();
            objects[cycle] = LiveObjectCount();
        }
        for (int cycle = 1; cycle < 4; ++cycle)
            std::printf("race level cycle %d leaves %lld bytes in %d engine objects\n", cycle,
                        static_cast<long long>(bytes[cycle]) - static_cast<long long>(bytes[cycle - 1]),
                        static_cast<int>(objects[cycle]) - static_cast<int>(objects[cycle - 1]));
        // Mostly the cars, objects and meshes that the build never deletes.
        EXPECT_LT(static_cast<long long>(bytes[3]) - static_cast<long long>(bytes[2]), 64ll * 1024 * 1024);
        UnmountArchives();
    });
}

// The race tree counts the static mesh parts' geometry (twice with a
// shadow) and materials, activates nothing and makes race branches when it
// splits.
TEST(RaceLevelBranch, CountsStaticMeshesAndActivatesNothing)
{
    RunIsolated([] {
        RaceHarness race(RaceTerrain::Flat);
        ASSERT_TRUE(race.Ready());
        InstallRaceLevelBranches();
        std::vector<CPRefPtr<CPGameObject>> objects;
        const struct {
            Vec3 position;
            bool isStatic;
            bool shadow;
        } parts[] = {{Vec3(-50, 0, 0), true, false}, {Vec3(50, 0, 0), true, true}, {Vec3(0, 50, 0), false, false}};
        for (const auto& part : parts) {
            CPRefPtr<CPGameObject> object(new CPGameObject("part"));
            CPRefPtr<CPRenderObject> mesh(new CPRenderObject(object.Get()));
            mesh->GetVertices().resize(4);
            mesh->GetIndices() = {0, 1, 2, 0, 2, 3};
            object->SetRenderObject(mesh, RENDER_KIND_MESH);
            object->SetPosition(part.position);
            object->UpdateTransforms();
            object->SetStaticFlag(part.isStatic);
            object->SetCastsShadow(part.shadow);
            objects.push_back(object);
        }
        CPRefPtr<CPRaceLevelBranch> root(new CPRaceLevelBranch);
        root->AddObjects(objects);
        EXPECT_EQ(root->GetVertexTotal(), 4 + 2 * 4);
        EXPECT_EQ(root->GetIndexTotal(), 6 + 2 * 6);
        for (const auto& object : objects)
            EXPECT_FALSE(object->IsActive());
        root->Build(0);
        ASSERT_TRUE(root->GetFirst());
        EXPECT_TRUE(dynamic_cast<CPRaceLevelBranch*>(root->GetFirst().Get()));
        CPLevelBranch::SetFactory({});
        root->DeactivateObjects();
    });
}

// The sample race scripts are Lua 5.1 the script states can load.
TEST(RaceLevelSample, RaceScriptsLoad)
{
    for (const char* name : {"race", "race_car", "race_interface"}) {
        const std::string path =
            std::string(KORVANTA_SOURCE_DIR) + "/SampleGame/Packed/Data/Scripts/Race/" + name + ".lua";
        const std::string text = ReadFile(path);
        ASSERT_FALSE(text.empty()) << path;
        lua_State* state = luaL_newstate();
        EXPECT_EQ(luaL_loadbuffer(state, text.data(), text.size(), name), 0) << lua_tostring(state, -1);
        lua_close(state);
    }
}

} // namespace

namespace {

std::vector<std::array<Vec3, 3>> ManyWideTriangles(int count, float width)
{
    std::vector<std::array<Vec3, 3>> triangles;
    for (int i = 0; i < count; ++i) {
        const float x = float(i) - width / 2;
        triangles.push_back({Vec3(x, -width / 2, 0), Vec3(x + width, -width / 2, 0), Vec3(x, width / 2, 0)});
    }
    return triangles;
}

} // namespace

// A race road the world cannot hold is refused with one report naming it,
// and the level loads without terrain; a road too wide for the grid's 4-unit
// cells gets cells just wide enough. Each case keeps within the grid's cell
// visits and a few megabytes, in a process of its own.
TEST(RaceLevelLoad, HostileRoadsAreRefusedOrGetWiderCellsWithinTheGridsVisitsAndSmall)
{
    const struct {
        const char* what;
        std::vector<std::array<Vec3, 3>> triangles;
        bool refused;
        bool wider;
    } cases[] = {
        {"a vertex at 3e10", {{Vec3(-100, -100, 0), Vec3(3e10f, -100, 0), Vec3(0, 100, 0)}}, true, false},
        {"a vertex at 1e10", {{Vec3(-100, -100, 0), Vec3(100, -100, 0), Vec3(0, 1e10f, 0)}}, true, false},
        {"one triangle 20,000 units wide",
         {{Vec3(-10000, -10000, 0), Vec3(10000, -10000, 0), Vec3(0, 10000, 0)}},
         false,
         true},
        {"40 triangles 5,000 units wide", ManyWideTriangles(40, 5000), false, true},
        {"a plain road", {{Vec3(-100, -100, 0), Vec3(100, -100, 0), Vec3(0, 100, 0)}}, false, false},
    };
    for (const auto& c : cases)
        RunIsolated([&c] {
            SCOPED_TRACE(c.what);
            RaceLevelHarness harness;
            ASSERT_TRUE(harness.race.Ready());
            MeshSource road;
            std::string error;
            ASSERT_TRUE(ParseMeshSource(RoadMeshSource("hostile", c.triangles), road, error)) << error;
            const std::string data = harness.race.Folder() + "/Data/Meshes/";
            WriteFile(data + "hostile.p3d", WriteMeshSource(road));
            WriteFile(data + "road_phys0.rdf", PlainRdf("hostile.p3d", "hostile"));
            harness.WriteLevel("testlevel", TestLevelBytes());
            harness.race.Log().Clear();
            const ResourceUse use;
            auto* level = new CPRaceLevel;
            const bool loaded = level->Load("testlevel", false, false);
            EXPECT_TRUE(loaded) << harness.race.Log().Text();
            use.ExpectWithinMemoryBudget();
            EXPECT_TRUE(level->m_playerCar) << "the rest of the level is built";
            CPPhysics* physics = CPPhysics::GetInstance();
            ASSERT_NE(physics, nullptr);
            ExpectGridWorkWithinBounds(physics->GetGridWork(), c.triangles.size(), use,
                                       (std::string("race, ") + c.what).c_str());
            const std::string refusal = "road_phys0.rdf with a vertex at";
            const std::string text = harness.race.Log().Text();
            if (c.refused) {
                EXPECT_NE(text.find(refusal), std::string::npos) << text;
                EXPECT_EQ(text.find(refusal), text.rfind(refusal)) << "one report: " << text;
                EXPECT_EQ(physics->GetGridWidth(), 0);
                EXPECT_TRUE(physics->GetTerrainTriangles().empty());
            } else {
                EXPECT_EQ(text.find(refusal), std::string::npos) << text;
                EXPECT_LE(physics->GetGridWidth(), kTerrainGridMostCells);
                EXPECT_LE(physics->GetGridHeight(), kTerrainGridMostCells);
                if (c.wider)
                    EXPECT_GT(physics->GetGridCellSize(), physics->GetTerrainCellSize());
                else
                    EXPECT_EQ(physics->GetGridCellSize(), physics->GetTerrainCellSize());
                for (std::size_t k = 0; k < c.triangles.size(); ++k) {
                    const auto& t = c.triangles[k];
                    const Vec3 inside = (t[0] + t[1] + t[2]) / 3;
                    EXPECT_TRUE(physics->CellHasTriangle(std::int32_t(k), physics->CellFromPosition(inside))) << k;
                }
            }
            level->Stop();
            delete level;
        });
}

// A file of a hundred long straight paths reads every record but builds the
// rings of the three paths the level keeps only: the last "c_path", "left"
// and "right".
TEST(RaceLevelLoad, ManyLongPathsBuildRingsOnlyForTheThreeTheLevelKeeps)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        // 229,000 units along the diagonal: 21,809 nodes of 10.5 units.
        const float half = 229000.0f / (2 * std::sqrt(2.0f));
        const char* names[] = {"c_path", "left", "right", "other"};
        std::vector<LevelSplineRecord> splines;
        for (int i = 0; i < 100; ++i) {
            LevelSplineRecord spline;
            spline.name = names[i % 4];
            const Vec3 a(-half, -half, 0), b(half, half, 0);
            spline.segments.push_back({a, a + (b - a) / 3, a + (b - a) * (2.0f / 3), b});
            splines.push_back(spline);
        }
        const std::string bytes = WriteLevelFile(TestLevel(), splines);
        harness.WriteLevel("testlevel", bytes);
        const ResourceUse use;
        auto* level = new CPRaceLevel;
        const std::int64_t stepsBefore = CPSpline::GetStepsWalked();
        const bool loaded = level->Load("testlevel", false, false);
        const std::int64_t steps = CPSpline::GetStepsWalked() - stepsBefore;
        std::printf("race, 100 paths in %zu bytes: %lld ring steps, %.2f s of CPU, peak resident size up %.1f MB\n",
                    bytes.size(), static_cast<long long>(steps), use.CpuSecondsSinceStart(), use.PeakRiseMb());
        ASSERT_TRUE(loaded) << harness.race.Log().Text();
        use.ExpectWithinMemoryBudget();
        // A step a node, and one past each open path's end, for the three
        // rings kept; none for the 97 paths read and dropped.
        EXPECT_LE(steps, 3 * (21809 + 1)) << "ring steps walked";
        for (CPSpline* path : {level->m_centrePath.Get(), level->m_leftPath.Get(), level->m_rightPath.Get()}) {
            ASSERT_NE(path, nullptr);
            EXPECT_EQ(path->GetRingSize(), 21809) << path->GetName();
        }
        level->Stop();
        delete level;
    });
}

// A placed mesh's levels of detail are placed with it: the record's scale
// baked into their meshes, its position and mirrored rotation, static and
// casting no shadow.
TEST(RaceLevelLoad, APlacedMeshsLevelsOfDetailArePlacedWithIt)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        ASSERT_NO_FATAL_FAILURE(WriteTreeWithAFarMesh(harness.race.Folder() + "/Data/Meshes/"));
        LevelFile file = TestLevel();
        file.objects.push_back(
            Object("tree1", Vec3(10, 20, 3), Quaternion(0, 0, 0.38268343f, 0.92387953f), Vec3(2, 4, 1)));
        harness.WriteLevel("testlevel", WriteLevelFile(file, TestSplines()));
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
        ASSERT_FALSE(level->m_levelObjects.empty());
        CPGameObject& tree = *level->m_levelObjects.back();
        ASSERT_EQ(tree.GetLodList().size(), 2u);
        ASSERT_TRUE(tree.GetLodList()[1].object);
        CPGameObject& lod = *tree.GetLodList()[1].object;
        ExpectNear(lod.GetPosition(), Vec3(10, 20, 3), "position");
        EXPECT_NEAR(lod.GetRotation().z, -0.38268343f, 1e-6f);
        EXPECT_NEAR(lod.GetRotation().w, 0.92387953f, 1e-6f);
        EXPECT_TRUE(lod.IsStatic());
        EXPECT_FALSE(lod.CastsShadow());
        auto* mesh = dynamic_cast<CPRenderObject*>(lod.GetRenderObject());
        ASSERT_NE(mesh, nullptr);
        Vec3 high(-1e9f, -1e9f, -1e9f);
        for (const Platform::SceneVertex& v : mesh->GetVertices())
            high = Vec3(std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z));
        ExpectNear(high, Vec3(0.5f, 1.0f, 0.25f), "scaled far mesh");
        level->Stop();
        delete level;
    });
}

// What a placed mesh draws is its baked geometry: a scaled copy and its
// level of detail draw from buffers of their own at their own sizes, which
// go at the race's stop (the launcher's build keeps its objects), while
// unscaled copies go on sharing the buffers of the mesh as modelled.
TEST(RaceLevelLoad, ScaledMeshesDrawTheirOwnSizeAndUnscaledOnesShareTheModel)
{
    RunIsolated([] {
        RaceLevelHarness harness;
        ASSERT_TRUE(harness.race.Ready());
        auto* device = dynamic_cast<Platform::HeadlessDevice*>(harness.race.Render().GetDevice());
        ASSERT_NE(device, nullptr);
        ASSERT_NO_FATAL_FAILURE(WriteTreeWithAFarMesh(harness.race.Folder() + "/Data/Meshes/"));
        LevelFile file = TestLevel(); // its last mesh: box1, scaled by 2
        file.objects.push_back(Object("box2", Vec3(64, 0, 0)));
        file.objects.push_back(Object("box3", Vec3(68, 0, 0), Quaternion(0, 0, 0, 1), Vec3(3, 1, 0.5f)));
        file.objects.push_back(Object("tree1", Vec3(72, 0, 0), Quaternion(0, 0, 0, 1), Vec3(2, 4, 1)));
        file.objects.push_back(Object("tree2", Vec3(76, 0, 0)));
        harness.WriteLevel("testlevel", WriteLevelFile(file, TestSplines()));
        const int buffersBefore =
            device->LiveResources(Platform::ResourceType::VertexBuffer, Platform::ResourcePool::Managed);
        auto* level = new CPRaceLevel;
        ASSERT_TRUE(level->Load("testlevel", false, false)) << harness.race.Log().Text();
        ASSERT_GE(level->m_levelObjects.size(), 5u);
        std::vector<CPGameObject*> placed;
        for (auto it = std::prev(level->m_levelObjects.end(), 5); it != level->m_levelObjects.end(); ++it)
            placed.push_back(it->Get());
        ExpectDrawnParts(harness.race.Render(),
                         {
                             {"box scaled by 2", placed[0]->GetRenderObject(), Vec3(2, 2, 2), false},
                             {"box beside it", placed[1]->GetRenderObject(), Vec3(1, 1, 1), true},
                             {"box scaled by (3, 1, 0.5)", placed[2]->GetRenderObject(), Vec3(3, 1, 0.5f), false},
                             {"tree scaled by (2, 4, 1)", placed[3]->GetRenderObject(), Vec3(2, 4, 1), false},
                             {"its far mesh", FarMesh(*placed[3]), Vec3(0.5f, 1, 0.25f), false},
                             {"tree beside it", placed[4]->GetRenderObject(), Vec3(1, 1, 1), true},
                             {"its far mesh", FarMesh(*placed[4]), Vec3(0.25f, 0.25f, 0.25f), true},
                         });
        level->Stop();
        EXPECT_EQ(device->LiveResources(Platform::ResourceType::VertexBuffer, Platform::ResourcePool::Managed),
                  buffersBefore);
        delete level;
    });
}
