/*
 * Tests level loading at two layers: ParseLevelFile, which turns level bytes into a LevelFile of
 * lights, object records, refusals and a trailer, and CPLevel::Load, run through the LevelTest
 * fixture that writes files into a temporary folder and loads a level from them. Level bytes come
 * from text records through LevelBytes, and some are then patched at fixed byte offsets to make
 * them corrupt. The load tests check how a record's name picks its kind, how its rotation and
 * scale reach meshes and bodies, where camera keys come from, the order physics is built in, ghost
 * and seed selection, and how hostile road meshes are handled. Several tests set globals such as
 * g_rolling, g_plane, g_static, g_quadlevels and g_runningTime before loading, because the load
 * reads them.
 */
#include "Game/LevelFixture.h"

#include "Core/PGlobalTimer.h"
#include "Game/PCamera.h"
#include "Game/PLevelBranch.h"
#include "Game/PQuadTreeNode.h"
#include "Game/PVehicleObject.h"
#include "MeshWriter.h"
#include "Physics/PCar.h"
#include "Physics/PPhysicData.h"
#include "Render/PAnimation.h"
#include "Render/PIVertexBuffer.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "support/DrawnMesh.h"
#include "support/GridWork.h"
#include "support/MathExpect.h"
#include "support/ResourceUse.h"
#include "support/RoadMeshSource.h"
#include "support/ScopedGuards.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

// Level bytes with an int32 overwritten at a byte offset.
std::string Patched(std::string bytes, std::size_t offset, std::int32_t value)
{
    // Copies the int's four bytes in host byte order over bytes offset to offset + 3. The string
    // is taken by value, so the caller's bytes stay as they were.
    std::memcpy(&bytes[offset], &value, 4);
    return bytes;
}

// Keeps list order, so a whole list can be compared with one EXPECT_EQ against a vector of names.
std::vector<std::string> Names(const std::list<CPRefPtr<CPGameObject>>& objects)
{
    std::vector<std::string> names;
    for (const auto& object : objects)
        names.push_back(object->GetName());
    return names;
}

void ExpectVecNear(const Vec3& actual, const Vec3& expected)
{
    // ExpectNear takes the expected value first, so the arguments are swapped here. The tolerance
    // is 1e-4 on each component.
    ExpectNear(expected, actual, 1e-4f);
}

// The light count is an int32 at byte 16, which the light cases below patch directly. With no
// lights, the object count follows it at 20 and the first record's name length at 24. These
// offsets hold only for bytes made without light records, such as base and good below.
constexpr std::size_t kObjectCountOffset = 20; // header and a light count of 0
constexpr std::size_t kFirstNameLengthOffset = 24;

} // namespace

// Every case is parsed from raw bytes. Cases that should succeed check the counts and the first
// record, and cases that should fail check that the error names their reason.
TEST(LevelFile, CountsAndLengthsAreCheckedAgainstTheBytesLeft)
{
    const std::string light = "light 3 1 2 3 4 5 6 7 8 9 10 11 12\n";
    const std::string one = "object rock1 1 2 3 0 0 0 1\ntrailer 7\n";
    // A single object and trailer 7 with no lights, so each patched case below can use the offsets
    // above.
    const std::string base = LevelBytes(one);
    // reason is a substring the error text must contain. It is null, and never read, for the cases
    // that parse.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::size_t lights;
        std::size_t objects;
        const char* reason;
    } cases[] = {
        {"no lights", base, true, 0, 1, nullptr},
        {"one light", LevelBytes(light + one), true, 1, 1, nullptr},
        {"three lights", LevelBytes(light + light + light + one), true, 3, 1, nullptr},
        {"no objects", LevelBytes("trailer 0\n"), true, 0, 0, nullptr},
        {"truncated", base.substr(0, base.size() - 3), false, 0, 0, "cut short"},
        {"negative string length", Patched(base, kFirstNameLengthOffset, -1), false, 0, 0, "negative"},
        {"impossible object count", Patched(base, kObjectCountOffset, 0x7FFFFFFF), false, 0, 0, "beyond"},
        {"negative light count", Patched(base, 16, -2), false, 0, 0, "negative"},
        {"impossible light count", Patched(base, 16, 1000), false, 0, 0, "does not fit"},
    };
    // A fresh LevelFile and error string for each case, so nothing from an earlier case is
    // counted.
    for (const Case& c : cases) {
        LevelFile file;
        std::string error;
        // The string's bytes are passed as an unsigned byte pointer together with their exact
        // size, so a cut-short case really ends early.
        const bool ok =
            ParseLevelFile(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), file, error);
        EXPECT_EQ(ok, c.ok) << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(file.lights.size(), c.lights) << c.what;
            ASSERT_EQ(file.objects.size(), c.objects) << c.what;
            if (c.objects) {
                EXPECT_EQ(file.objects[0].name, "rock1");
                ExpectVecNear(file.objects[0].position, Vec3(1, 2, 3));
                ExpectVecNear(file.objects[0].scale, Vec3(1, 1, 1));
                EXPECT_EQ(file.trailer, 7);
            }
        } else {
            // The reason need not be the whole message, only some part of it.
            EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        }
    }
}

// Of six records only rock1 is kept. The other five are listed in file order in refused, each
// naming the record in quotes and the part that failed: player's z of 1e10 and chimney's y of 1e12
// fail on position, crate's scale of 1e30 on scale, and turned's rotation component of -1e9 on
// rotation.
TEST(LevelFile, RecordsFarAwayOrNotFiniteAreLeftOutWithTheirReason)
{
    // The first record's x is overwritten with NaN: name length at 24, the
    // seven bytes of "nanrock", then the position.
    std::string bytes = LevelBytes("object nanrock 0 0 0 0 0 0 1\n"
                                   "object player 0 0 1e10 0 0 0 1\n"
                                   "object chimney 0 1e12 0 0 0 0 1\n"
                                   "object rock1 5 6 7 0 0 0 1\n"
                                   "object crate 1 1 1 0 0 0 1 1e30 1 1\n"
                                   "object turned 1 1 1 0 0 -1e9 1\n");
    const float nan = std::nanf("");
    // The text record holds x as 0, and the NaN is then written over it at byte 35 (24 + 4 + 7),
    // because text cannot carry it.
    std::memcpy(&bytes[kFirstNameLengthOffset + 4 + 7], &nan, 4);
    LevelFile file;
    std::string error;
    ASSERT_TRUE(ParseLevelFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), file, error))
        << error;
    // Refused records never reach objects, so the one kept is the fourth record.
    ASSERT_EQ(file.objects.size(), 1u);
    EXPECT_EQ(file.objects[0].name, "rock1");
    ExpectVecNear(file.objects[0].position, Vec3(5, 6, 7));
    const char* refused[][2] = {{"nanrock", "position"},
                                {"player", "position"},
                                {"chimney", "position"},
                                {"crate", "scale"},
                                {"turned", "rotation"}};
    ASSERT_EQ(file.refused.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // The quotes are part of the search, so each report has to name its own record in quotes.
        EXPECT_NE(file.refused[i].find(std::string("\"") + refused[i][0] + "\""), std::string::npos) << file.refused[i];
        EXPECT_NE(file.refused[i].find(refused[i][1]), std::string::npos) << file.refused[i];
    }
}

// Neither a missing file nor a corrupt one leaves any of the vehicle, camera, branch tree or road
// mesh built. The round bookkeeping is still done.
TEST_F(LevelTest, CorruptOrMissingFileFailsWithNothingBuilt)
{
    const std::string good = LevelBytes("object rock1 1 2 3 0 0 0 1\nobject player 0 0 0 0 0 0 1\n");
    const struct {
        const char* what;
        const char* file; // null: no level file at all
        std::string bytes;
        const char* report;
    } cases[] = {
        {"missing", nullptr, "", "cannot read Data\\Levels\\test.lvl"},
        {"truncated", "Data/Levels/test.lvl", good.substr(0, good.size() - 5), "test.lvl is corrupt"},
        {"negative string length", "Data/Levels/test.lvl", Patched(good, kFirstNameLengthOffset, -5),
         "test.lvl is corrupt"},
    };
    for (const auto& c : cases) {
        // Removed first, so the file from an earlier case cannot be found by the missing case.
        // std::remove on a path that does not exist just fails.
        std::remove((m_folder.Path() + "/Data/Levels/test.lvl").c_str());
        if (c.file)
            Write(c.file, c.bytes);
        // Round 3 with a time of 7 gives the reset something to clear. Round 3's time sits at
        // m_roundTimes[2], as checked below.
        m_data.SetRoundIndex(3);
        m_data.SetRoundTime(7.0f);
        m_log.Clear();
        // Load is called on a bare CPLevel rather than through LoadLevel, so its false result and
        // the log are seen directly. Each case deletes its level.
        auto* level = new CPLevel;
        EXPECT_FALSE(level->Load("test")) << c.what;
        EXPECT_NE(m_log.Text().find(c.report), std::string::npos) << c.what << ": " << m_log.Text();
        EXPECT_FALSE(level->m_playerVehicle) << c.what;
        EXPECT_FALSE(level->m_camera) << c.what;
        EXPECT_FALSE(level->m_branchRoot) << c.what;
        EXPECT_FALSE(level->m_roadMesh) << c.what;
        EXPECT_EQ(level->m_followedVehicle, nullptr);
        // The bookkeeping of every load still runs.
        // The round that was current is reset, then the first becomes current.
        EXPECT_EQ(m_data.m_roundTimes[2], 0.0f) << c.what;
        EXPECT_EQ(m_data.m_roundIndex, 1) << c.what;
        delete level;
    }
}

TEST_F(LevelTest, ARecordOutsideTheWorldIsReportedAndTheRestIsBuilt)
{
    bool loaded = false;
    // The player record is out of the world and left out, but the rock is still built and the load
    // reports success.
    CPLevel* level = LoadLevel("object player 0 0 1e10 0 0 0 1\nobject rock1 1 2 3 0 0 0 1\n", &loaded);
    EXPECT_TRUE(loaded);
    EXPECT_NE(m_log.Text().find("test.lvl: the object \"player\" is left out"), std::string::npos) << m_log.Text();
    ExpectVecNear(level->m_startPosition, Vec3(100, 100, 1)); // the default start stays
    delete level;
}

// Each record's name decides what it becomes: pickups, an effect zone, the finish band, a
// checkpoint, a source position, a dormant dynamic object, or an object in the branch tree. The
// two stolb_start posts also define the start line. enemy3 is given but not checked.
TEST_F(LevelTest, RecordsAreClassifiedByTheirKind)
{
    CPLevel* level = LoadLevel("object bonus_star3 1 0 0 0 0 0 1\n"
                               "object bonus_fast12 2 0 0 0 0 0 1\n"
                               "object bonu 3 0 0 0 0 0 1\n"
                               "object zla7,10 20 0 4 0 0 0 1\n"
                               "object fin,20 100 0 0 0 0 0 1\n"
                               "object chk12_cone 50 1 0 0 0 0 1\n"
                               "object src_barrel 5 5 5 0 0 0 1\n"
                               "object src_barrel2 6 6 6 0 0 0 1\n"
                               "object enemy3 7 7 7 0 0 0 1\n"
                               "object rock4 8 0 0 0 0 0 1\n"
                               "object barrel 9 0 0 0 0 0 1\n"
                               "object stolb_start_left 0 4 0 0 0 0 1\n"
                               "object stolb_start_right 0 -4 0 0 0 0 1\n");
    // The one star pickup made from bonus_star3 is named "box", not after its record.
    EXPECT_EQ(Names(level->m_starPickups), std::vector<std::string>{"box"});
    EXPECT_EQ(level->m_boostPickups.size(), 2u); // bonus_fast and bonu
    // One timer per boost pickup, each starting at zero.
    EXPECT_EQ(level->m_boostTimers, (std::vector<float>{0, 0}));
    ASSERT_EQ(level->m_effectZones.size(), 1u);
    // zla7,10 sits at x 20 with a width of 10, so the zone is 20 ± 5. Its height is the record's z
    // of 4.
    EXPECT_FLOAT_EQ(level->m_effectZones[0].xMin, 15);
    EXPECT_FLOAT_EQ(level->m_effectZones[0].xMax, 25);
    EXPECT_FLOAT_EQ(level->m_effectZones[0].height, 4);
    // fin,20 sits at x 100 with a width of 20, so the band runs from 100 - 10 to 100 + 10.
    EXPECT_FLOAT_EQ(level->m_finishBand.xMin, 90);
    EXPECT_FLOAT_EQ(level->m_finishBand.xMax, 110);

    ASSERT_EQ(level->m_checkpoints.size(), 1u);
    const Checkpoint& checkpoint = level->m_checkpoints.front();
    EXPECT_EQ(checkpoint.numberText, "12");
    EXPECT_EQ(checkpoint.number, 12);
    // A checkpoint is loaded hidden and inactive, and the current checkpoint begins at the first
    // one.
    EXPECT_FALSE(checkpoint.object->IsVisible());
    EXPECT_FALSE(checkpoint.object->IsActive());
    EXPECT_EQ(level->m_currentCheckpoint, level->m_checkpoints.begin());

    // The kind's digits go, so both records name the source "barrel".
    ASSERT_EQ(level->m_sourcePositions.size(), 1u);
    // The later record's position (6, 6, 6) replaces the earlier (5, 5, 5) under the shared key.
    ExpectVecNear(level->m_sourcePositions["barrel"], Vec3(6, 6, 6));

    // A placed object with mass waits for the activation window; the rest is
    // the tree's.
    EXPECT_EQ(Names(level->m_dormantDynamic), std::vector<std::string>{"barrel"});
    ASSERT_TRUE(level->m_branchRoot);
    // The boost, zone, finish, checkpoint, source and barrel records are all kept out of the tree.
    EXPECT_EQ(level->m_branchRoot->GetObjects().size(), 3u); // rock and the two posts
    // The start line is the left post minus the right: (0, 4, 0) - (0, -4, 0) = (0, 8, 0). Its
    // centre is the midpoint of the two posts.
    ExpectVecNear(level->m_startLine, Vec3(0, 8, 0));
    ExpectVecNear(level->m_startLineCentre, Vec3(0, 0, 0));

    // Without a player record the start is (100, 100, 1).
    ASSERT_TRUE(level->m_playerVehicle);
    // The default start (100, 100, 1), with the vehicle placed five units higher in z.
    ExpectVecNear(level->m_playerVehicle->GetPosition(), Vec3(100, 100, 6));
}

// A checkpoint's digits can spell more than an int holds: such a number is
// the largest int, and the numbers below it keep their value. However long,
// a number makes no more of the level than a digit does.
TEST_F(LevelTest, ACheckpointNumberBeyondTheIntRangeIsTheLargestInt)
{
    const struct {
        const char* record;
        const char* numberText;
        std::int32_t number;
    } cases[] = {
        {"chk3000000000_cone", "3000000000", INT_MAX},
        {"chk99999999999999999999999999999999999999999999_cone", "99999999999999999999999999999999999999999999",
         INT_MAX},
        {"chk2147483520_cone", "2147483520", 2147483520}, // the largest float below 2^31
        {"chk7_cone", "7", 7},
    };
    // text holds the long-numbered records and plain holds the same count of checkpoints with
    // short numbers at the same places, so the two can be compared object for object.
    std::string text, plain;
    float x = 10;
    for (const auto& c : cases) {
        // x is raised before use, so the records sit at x 20, 30, 40 and 50. std::to_string of a
        // float writes six decimals, which the parser reads as a number.
        const std::string place = " " + std::to_string(x += 10) + " 1 0 0 0 0 1\n";
        text += std::string("object ") + c.record + place;
        // The plain names use the whole x, giving chk20_cone up to chk50_cone.
        plain += "object chk" + std::to_string(int(x)) + "_cone" + place;
    }
    // The engine objects a level makes, once the meshes it shares are loaded.
    const auto objectsMade = [this](const std::string& level) {
        // The first load brings in the meshes the level shares, and only the second load is
        // measured, so shared meshes are not counted as made by the level.
        LoadLevel(level);
        const ResourceUse use;
        LoadLevel(level);
        return use.ObjectsMadeSinceStart();
    };
    const std::int64_t plainObjects = objectsMade(plain);
    // At least each checkpoint's own object, or the bound below means nothing.
    ASSERT_GE(plainObjects, std::int64_t(std::size(cases)));
    const ResourceUse use;
    bool loaded = false;
    CPLevel* level = LoadLevel(text, &loaded);
    // The load with long numbers has to stay within the memory budget and make no more engine
    // objects than the plain level does.
    use.ExpectWithinMemoryBudget();
    EXPECT_LE(use.ObjectsMadeSinceStart(), plainObjects) << "engine objects made";
    EXPECT_TRUE(loaded);
    ASSERT_EQ(level->m_checkpoints.size(), std::size(cases));
    auto checkpoint = level->m_checkpoints.begin();
    for (const auto& c : cases) {
        EXPECT_EQ(checkpoint->numberText, c.numberText);
        // Cases are checked in record order: the first two clamp to INT_MAX, and 2147483520 and 7
        // keep their values.
        EXPECT_EQ(checkpoint->number, c.number) << c.record;
        ++checkpoint;
    }
    delete level;
}

// For zla and fin records, the token after the first comma is the width, centred on the record's x
// of 100. With no comma the width is 0 (100 to 100). A quoted "8" still gives 96 to 104, and in
// fin3,4,9 only the 4 counts (98 to 102). The height is the record's z of 2.
TEST_F(LevelTest, ZonesAndTheFinishBandTakeTheirWidthFromTheSecondToken)
{
    const struct {
        const char* record;
        bool zone;
        float xMin, xMax;
    } cases[] = {
        {"zla7,10", true, 95, 105}, {"zla", true, 100, 100},       {"fin,20", false, 90, 110},
        {"fin", false, 100, 100},   {"fin,\"8\"", false, 96, 104}, {"fin3,4,9", false, 98, 102},
    };
    for (const auto& c : cases) {
        CPLevel* level = LoadLevel(std::string("object ") + c.record + " 100 0 2 0 0 0 1\n");
        if (c.zone) {
            ASSERT_EQ(level->m_effectZones.size(), 1u) << c.record;
            EXPECT_FLOAT_EQ(level->m_effectZones[0].xMin, c.xMin) << c.record;
            EXPECT_FLOAT_EQ(level->m_effectZones[0].xMax, c.xMax) << c.record;
            EXPECT_FLOAT_EQ(level->m_effectZones[0].height, 2) << c.record;
        } else {
            EXPECT_TRUE(level->m_effectZones.empty()) << c.record;
            EXPECT_FLOAT_EQ(level->m_finishBand.xMin, c.xMin) << c.record;
            EXPECT_FLOAT_EQ(level->m_finishBand.xMax, c.xMax) << c.record;
        }
        // Neither a zone nor a finish record is placed in the branch tree.
        EXPECT_TRUE(level->m_branchRoot->GetObjects().empty()) << c.record;
    }
}

// All three records carry a quarter turn, (0, 0, s, s) or (s, 0, 0, s) with s = 1/√2. Placed
// objects take its conjugate, while the vehicle keeps it as stored.
TEST_F(LevelTest, ObjectsTakeTheInvertedRotationAndTheVehicleTheStoredOneFiveUnitsUp)
{
    const float s = 0.70710678f;
    CPLevel* level = LoadLevel("object player 10 20 3 0 0 0.70710678 0.70710678\n"
                               "object rock 1 2 3 0 0 0.70710678 0.70710678 2 2 2\n"
                               "object barrel 4 5 6 0.70710678 0 0 0.70710678 3 3 3\n");
    // The rock is the only tree object: the player becomes the vehicle and the barrel, which has
    // mass, waits in m_dormantDynamic.
    const CPRefPtr<CPGameObject>& rock = level->m_branchRoot->GetObjects().at(0);
    const Quaternion& r = rock->GetRotation();
    // The inverse of (0, 0, s, s) is (0, 0, -s, s), so only z changes sign.
    EXPECT_FLOAT_EQ(r.z, -s);
    EXPECT_FLOAT_EQ(r.w, s);
    ExpectVecNear(rock->GetPosition(), Vec3(1, 2, 3));
    EXPECT_TRUE(rock->IsStatic());
    EXPECT_FALSE(rock->CastsShadow());
    // No physics: the scale is in the vertices (the unit cube's corner at 0.5 becomes 1).
    auto* rockMesh = dynamic_cast<CPRenderObject*>(rock->GetRenderObject());
    ASSERT_NE(rockMesh, nullptr);
    float largest = 0;
    for (const auto& vertex : rockMesh->GetVertices())
        largest = std::max(largest, vertex.position.x);
    EXPECT_FLOAT_EQ(largest, 1.0f);

    // With physics the scale is kept out of the vertices.
    const CPRefPtr<CPGameObject>& barrel = level->m_dormantDynamic.front();
    // The barrel's stored x of s comes back as -s, the same inversion as the rock.
    EXPECT_FLOAT_EQ(barrel->GetRotation().x, -s);
    auto* barrelMesh = dynamic_cast<CPRenderObject*>(barrel->GetRenderObject());
    largest = 0;
    for (const auto& vertex : barrelMesh->GetVertices())
        largest = std::max(largest, vertex.position.x);
    // The barrel's scale of 3 is not in its vertices, which keep the unit cube's 0.5.
    EXPECT_FLOAT_EQ(largest, 0.5f);

    ASSERT_TRUE(level->m_playerVehicle);
    CPVehicleObject& vehicle = *level->m_playerVehicle;
    // The record's z of 3 plus five gives 8, while x and y stay as stored.
    ExpectVecNear(vehicle.GetPosition(), Vec3(10, 20, 8));
    EXPECT_FLOAT_EQ(vehicle.GetRotation().z, s);
    EXPECT_FLOAT_EQ(vehicle.GetRotation().w, s);
    EXPECT_EQ(vehicle.m_modelName, "car");
    // Without rolling, the player is the followed vehicle and m_vehicles stays empty.
    EXPECT_EQ(level->m_followedVehicle, &vehicle);
    EXPECT_TRUE(dynamic_cast<CPCar*>(vehicle.m_car.Get()));
    EXPECT_TRUE(static_cast<CPPhysicData*>(vehicle.GetPhysicData())->HasBody());
    // (0, -1, 0) turned a quarter about z points along +x: heading 0.
    EXPECT_NEAR(level->m_playerHeading, 0.0f, 1e-3f);
    EXPECT_FALSE(level->m_rolling);
    EXPECT_TRUE(level->m_vehicles.empty());
}

// The player model's description supplies distance 5, height 1.5, angle 30 and fov 65. Keys that
// are absent or not numeric keep the values set when the level was constructed.
TEST_F(LevelTest, CameraKeysComeFromTheDescriptionWhenPresentAndNumeric)
{
    CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n");
    EXPECT_FLOAT_EQ(level->m_cameraDistance, 5);
    EXPECT_FLOAT_EQ(level->m_cameraHeight, 1.5f);
    EXPECT_FLOAT_EQ(level->m_cameraAngle, 30);
    EXPECT_FLOAT_EQ(level->m_cameraFov, 65);
    // "x" is not a number, "distance_div" is absent: construction values stay.
    EXPECT_FLOAT_EQ(level->m_cameraAngleDiv, 0);
    EXPECT_FLOAT_EQ(level->m_cameraDistanceDiv, 0);
    EXPECT_FLOAT_EQ(level->m_camera2Distance, 7);
    EXPECT_FLOAT_EQ(level->m_camera3Distance, 0.5f);
    EXPECT_FLOAT_EQ(level->m_camera3Height, 2);
    // The pitch is the angle in radians: 30 × π / 180 ≈ 0.5236.
    EXPECT_NEAR(level->m_camera->GetPitch(), 30 * 3.14159265f / 180, 1e-6f);
    // The current distance starts at the configured camera distance of 5.
    EXPECT_FLOAT_EQ(level->m_currentDistance, 5);
}

TEST_F(LevelTest, RollingLoadsTheEnemyModelAndListsThePlayer)
{
    // Setting g_rolling before the load makes the level read it as rolling mode.
    g_rolling = 1;
    CPLevel* level = LoadLevel("object player 0 0 0 0 0 0 1\n");
    ASSERT_TRUE(level->m_playerVehicle);
    EXPECT_TRUE(level->m_rolling);
    ASSERT_EQ(level->m_vehicles.size(), 1u);
    EXPECT_EQ(level->m_vehicles[0], level->m_playerVehicle);
    // The one model name listed is the player's "car", and the vehicle list holds the player
    // itself.
    EXPECT_EQ(level->m_vehicleModelNames, std::vector<std::string>{"car"});
    // The enemy model has no description: the keys keep their values.
    EXPECT_FLOAT_EQ(level->m_cameraDistance, 7);
}

TEST_F(LevelTest, GroundPlaneIsOneQuadOnlyWhenThePlaneSettingIsOn)
{
    // The plane setting is read at load: 0 builds no plane, and 0.5 builds one.
    for (float plane : {0.0f, 0.5f}) {
        g_plane = plane;
        CPLevel* level = LoadLevel("trailer 0\n");
        if (plane == 0) {
            EXPECT_FALSE(level->m_groundPlane);
            continue;
        }
        ASSERT_TRUE(level->m_groundPlane);
        auto* mesh = dynamic_cast<CPRenderObject*>(level->m_groundPlane->GetRenderObject());
        ASSERT_EQ(mesh->GetVertices().size(), 4u);
        // Vertex 2 is the far corner at x and y 1500, lying 0.6 below zero. Its first uv is 600
        // across.
        ExpectVecNear(mesh->GetVertices()[2].position, Vec3(1500, 1500, -0.6f));
        EXPECT_FLOAT_EQ(mesh->GetVertices()[2].uv1.x, 600);
        // Two triangles, 0-1-2 and 0-2-3, over the four corners.
        EXPECT_EQ(mesh->GetIndices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
        // The quad is also given to physics as its one ground mesh.
        ASSERT_EQ(m_physics->GetGroundMeshes().size(), 1u);
    }
}

TEST_F(LevelTest, ANewLevelReplacesTheEarlierOne)
{
    auto* first = new CPLevel;
    // The load fails because no level called "absent" exists, but the instance stays alive until a
    // new level is made.
    ASSERT_TRUE(first->Load("absent") == false);
    auto* second = new CPLevel; // deletes the first (the sanitizer sees a leak otherwise)
    EXPECT_EQ(CPLevel::GetInstance(), second);
    // Current means a level instance exists: the flag is still set while the second level lives
    // and clears when it is deleted.
    EXPECT_TRUE(CPRender::IsLevelCurrent()) << "the frame sets the sky's transforms while a level is current";
    delete second;
    EXPECT_EQ(CPLevel::GetInstance(), nullptr);
    EXPECT_FALSE(CPRender::IsLevelCurrent());
}

// Only records named tunnel give tunnel bodies, so the rock adds none. Stop clears the list.
TEST_F(LevelTest, TunnelBodiesAreKeptOnceAndForgottenAtStop)
{
    CPLevel* level = LoadLevel("object tunnel1 10 0 0 0 0 0 1\n"
                               "object tunnel2 30 0 0 0 0 0 1\n"
                               "object rock 20 0 0 0 0 0 1\n");
    ASSERT_EQ(level->GetTunnelBodies().Size(), 2u);
    const auto& objects = level->m_branchRoot->GetObjects();
    const CPRefPtr<CPGameObject>& tunnel = objects.at(0);
    auto* data = static_cast<CPPhysicData*>(tunnel->GetPhysicData());
    // A tunnel's body is its animated body when it has one and its rigid body otherwise. The level
    // has to recognise that same pointer.
    Platform::PhysicsBody* body = data->m_animatedBody ? data->m_animatedBody : data->m_rigidBody;
    EXPECT_TRUE(level->IsTunnelBody(body));
    // The split gives the tunnels nodes of their own; no body is listed twice.
    EXPECT_FALSE(level->m_branchRoot->IsLeaf());
    // After the split into child nodes, the count is still 2, one per tunnel.
    EXPECT_EQ(level->GetTunnelBodies().Size(), 2u);
    level->Stop();
    EXPECT_EQ(level->GetTunnelBodies().Size(), 0u);
    // After Stop, the body pointer is no longer recognised.
    EXPECT_FALSE(level->IsTunnelBody(body));
}

TEST_F(LevelTest, PhysicsIsBuiltInTheOrderTheWorldExpects)
{
    // The road mesh comes from the fixture's files, and the rock is placed beside the player.
    CPLevel* level = LoadLevel("object player 0 0 1 0 0 0 1\nobject rock 5 0 0 0 0 0 1\n");
    ASSERT_TRUE(level->m_roadMesh);
    // The road's two triangles make the terrain before the world exists.
    EXPECT_EQ(m_physics->GetTerrainTriangles().size(), 2u);
    ASSERT_NE(m_physics->GetSimulator(), nullptr);
    // The simulator is the recorder's last entry, so nothing is recorded after the world is made.
    EXPECT_EQ(m_recorder.Last(), m_physics->GetSimulator());
    // The vehicle joined the world as the active player car.
    const auto& active = m_physics->GetActiveSet();
    // Only the player's car is in the active set, and the rock adds nothing to it.
    ASSERT_EQ(active.size(), 1u);
    EXPECT_EQ(active[0], level->m_playerVehicle.Get());
    auto* car = dynamic_cast<CPCar*>(level->m_playerVehicle->m_car.Get());
    ASSERT_NE(car, nullptr);
    EXPECT_TRUE(car->m_player);
    // The car is marked as the player's and holds the same simulator the physics reports.
    EXPECT_EQ(car->m_simulator, m_physics->GetSimulator());
}

// "level1" to "level15" replay the ghost of records 0 to 14, and only in
// game mode 0; a level of any other name has no record.
TEST_F(LevelTest, TheGhostComesFromTheLevelsOwnRecordOfGameModeZeroOnly)
{
    Write("Data/Meshes/car_.rdf", "mesh = car.p3d\n");
    const struct {
        const char* level;
        int record;
        int mode;
        bool ghost;
    } cases[] = {{"level1", 0, 0, true},  {"level15", 14, 0, true}, {"level15", 14, 1, false},
                 {"level2", 0, 0, false}, {"level1", 15, 0, false}, {"test", 0, 0, false},
                 {"level0", 0, 0, false}, {"level16", 15, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " record " + std::to_string(c.record) + " mode " + std::to_string(c.mode));
        // Every record's name is cleared before one is set, so a name left from an earlier case
        // cannot give a ghost.
        for (CPLevelRecord& record : m_data.m_levelRecords)
            record.name.clear();
        // Record 15 is written, so m_levelRecords holds at least 16 entries.
        m_data.m_levelRecords[static_cast<std::size_t>(c.record)].name = "car";
        // The mode is set before the load, which reads it. level15 under mode 1 gets no ghost even
        // though its record holds a name.
        ASSERT_TRUE(m_data.SetCurrentGameMode(c.mode));
        CPLevel* level = LoadLevel("trailer 0\n", nullptr, c.level);
        EXPECT_EQ(static_cast<bool>(level->m_ghostVehicle), c.ghost);
    }
}

// The first Rand after loading matches the first Rand after Srand(4242). So the load seeds with
// the clock's 4242 milliseconds and draws nothing after seeding.
TEST_F(LevelTest, TheRandomSeedComesFromTheFakeableClock)
{
    m_clock.SetMilliseconds(4242);
    LoadLevel("trailer 0\n");
    const int drawn = Platform::Rand();
    Platform::Srand(4242);
    EXPECT_EQ(drawn, Platform::Rand());
}

TEST_F(LevelTest, PlacedAnimatedObjectsWithPhysicsIdleAtTheirOwnPaceAndPhase)
{
    // A one-part animated mesh of three frames, 0.1 s each, with a mass.
    AnimatedMeshFile file;
    file.root.name = "swing";
    // Physical sizes of 1 and a mass of 10 make the swing a placed object with physics, so it
    // waits in m_dormantDynamic.
    file.root.physical.a = file.root.physical.b = file.root.physical.c = 1;
    file.root.physical.mass = 10;
    file.root.chunk.storedFrameTime = 240;
    for (int i = 0; i < 3; ++i) {
        AnimationFrame frame;
        frame.number = i;
        // Each frame is one triangle of three vertices, enough to be a valid mesh.
        frame.vertices.resize(3);
        frame.indices = {0, 1, 2};
        file.root.chunk.frames.push_back(frame);
    }
    Write("Data/Meshes/swing.anm", WriteAnimatedMeshFile(file));
    // The description names an animation "idle" made from swing.anm, and the test checks for that
    // name below.
    Write("Data/Meshes/swing.rdf", "mesh = anim;idle,swing.anm\n");
    // The load reads this running time of 100 when it picks the animation's start.
    g_runningTime = 100;
    CPLevel* level = LoadLevel("object swing 5 0 0 0 0 0 1\n");
    ASSERT_EQ(level->m_dormantDynamic.size(), 1u) << m_log.Text();
    const auto* animated = dynamic_cast<const CPAnimatedObject*>(level->m_dormantDynamic.front()->GetRenderObject());
    ASSERT_NE(animated, nullptr);
    ASSERT_EQ(animated->GetCurrentName(), "idle");
    const float speed = animated->GetSpeed();
    // The idle speed is allowed to vary, but only between 0.8 and 1.2.
    EXPECT_GE(speed, 0.8f);
    EXPECT_LE(speed, 1.2f);
    // It starts up to one loop in, at its own speed.
    const float loop = animated->GetAnimation("idle")->GetTotalDuration();
    const float offset = 100.0f - animated->GetStartTime();
    EXPECT_GE(offset, 0.0f);
    // The start lies at most one loop, measured at the object's own speed, before the running time
    // of 100. The 1.0001 gives room for float rounding.
    EXPECT_LE(offset * speed, loop * 1.0001f);
    // Reset so later loads start from a running time of 0.
    g_runningTime = 0;
}

namespace {

// refused means the world should reject the road and report it. wider means the grid's cell size
// should grow beyond kTerrainCellSize.
struct HostileRoad {
    const char* what;
    std::vector<std::array<Vec3, 3>> triangles;
    bool refused;
    bool wider;
};

// count right triangles with legs of width, each one shifted one unit along x, so they nearly all
// overlap and each one spans many cells.
std::vector<std::array<Vec3, 3>> ManyWideTriangles(int count, float width)
{
    std::vector<std::array<Vec3, 3>> triangles;
    for (int i = 0; i < count; ++i) {
        const float x = float(i);
        triangles.push_back({Vec3(x, 0, 0), Vec3(x + width, 0, 0), Vec3(x, width, 0)});
    }
    return triangles;
}

const HostileRoad kHostileRoads[] = {
    {"a vertex at 3e10", {{Vec3(0, 0, 0), Vec3(3e10f, 0, 0), Vec3(0, 10, 0)}}, true, false},
    {"a vertex at 1e10", {{Vec3(0, 0, 0), Vec3(10, 0, 0), Vec3(0, 1e10f, 0)}}, true, false},
    {"a vertex deep below", {{Vec3(0, 0, 0), Vec3(10, 0, -2e5f), Vec3(0, 10, 0)}}, true, false},
    {"one triangle 20,000 units wide",
     {{Vec3(-10000, -10000, 0), Vec3(10000, -10000, 0), Vec3(0, 10000, 0)}},
     false,
     true},
    {"40 triangles 5,000 units wide", ManyWideTriangles(40, 5000), false, true},
    {"a plain road", {{Vec3(-50, -10, 0), Vec3(50, -10, 0), Vec3(50, 10, 0)}}, false, false},
};

// Runs the level fixture once for each HostileRoad in kHostileRoads.
class LevelHostileRoad : public LevelTest, public ::testing::WithParamInterface<HostileRoad> {};

} // namespace

// A road the world cannot hold is refused with one report naming it, and the
// level loads without terrain; a road too wide for the grid's cells gets
// cells just wide enough, and its triangles are still found. Either keeps
// within the grid's cell visits and a few megabytes.
TEST_P(LevelHostileRoad, IsRefusedOrGetsWiderCellsWithinTheGridsVisitsAndSmall)
{
    const HostileRoad& road = GetParam();
    // Replaces the road mesh before the load, so the level's physics is built from these
    // triangles.
    WriteMesh("road.p3d", RoadMeshSource("road", road.triangles));
    m_log.Clear();
    // Taken after the mesh is written, so only the load is measured against the memory budget and
    // the grid's bounds.
    const ResourceUse use;
    bool loaded = false;
    CPLevel* level = LoadLevel("object player 0 0 1 0 0 0 1\n", &loaded);
    EXPECT_TRUE(loaded);
    use.ExpectWithinMemoryBudget();
    // The bounds depend on the number of triangles, which is why the count is passed in.
    ExpectGridWorkWithinBounds(m_physics->GetGridWork(), road.triangles.size(), use, road.what);
    ASSERT_TRUE(level->m_roadMesh);
    ASSERT_TRUE(level->m_playerVehicle) << "the rest of the level is built";
    // The refusal names the road's physics description road_phys0.rdf, which the load uses, rather
    // than the mesh file.
    const std::string refusal = "road_phys0.rdf with a vertex at";
    const std::string text = m_log.Text();
    if (road.refused) {
        EXPECT_NE(text.find(refusal), std::string::npos) << text;
        // The first and last matches are at the same place, so the report appears once.
        EXPECT_EQ(text.find(refusal), text.rfind(refusal)) << "one report: " << text;
        // A refused road leaves a 0 by 0 grid with no terrain at all, yet the player is built as
        // checked above.
        EXPECT_EQ(m_physics->GetGridWidth(), 0);
        EXPECT_EQ(m_physics->GetGridHeight(), 0);
        EXPECT_TRUE(m_physics->GetTerrainTriangles().empty());
        EXPECT_TRUE(m_physics->GetTerrainVertices().empty());
        return;
    }
    EXPECT_EQ(text.find(refusal), std::string::npos) << text;
    EXPECT_LE(m_physics->GetGridWidth(), kTerrainGridMostCells);
    EXPECT_LE(m_physics->GetGridHeight(), kTerrainGridMostCells);
    // The 20,000-unit triangle and the 40 wide ones need larger cells to fit within
    // kTerrainGridMostCells. The plain road keeps the default size.
    if (road.wider)
        EXPECT_GT(m_physics->GetGridCellSize(), kTerrainCellSize);
    else
        EXPECT_EQ(m_physics->GetGridCellSize(), kTerrainCellSize);
    // A point inside each triangle finds it in its cell.
    for (std::size_t k = 0; k < road.triangles.size(); ++k) {
        const auto& t = road.triangles[k];
        // The centroid lies inside any non-degenerate triangle. For the plain road it is (50/3,
        // -10/3, 0).
        const Vec3 inside = (t[0] + t[1] + t[2]) / 3;
        EXPECT_TRUE(m_physics->CellHasTriangle(std::int32_t(k), m_physics->CellFromPosition(inside))) << k;
    }
}

// Test names are built from the case text with only letters and digits kept: "40 triangles 5,000
// units wide" becomes 40triangles5000unitswide.
INSTANTIATE_TEST_SUITE_P(Roads, LevelHostileRoad, ::testing::ValuesIn(kHostileRoads),
                         [](const ::testing::TestParamInfo<HostileRoad>& info) {
                             std::string name;
                             for (const char* c = info.param.what; *c; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// A placed object's levels of detail are placed with it: the record's scale
// baked into their meshes, its position and inverted rotation, static and
// casting no shadow, like the object itself.
TEST_F(LevelTest, APlacedObjectsLevelsOfDetailArePlacedWithIt)
{
    WriteMesh("far.mesh", "mesh plain\nversion 1\npart far\n cuboid 0 0 0 0.25 0.25 0.25\nend\n");
    Write("Data/Meshes/far.rdf", "mesh = far.mesh\n[far]\neffectfile = simple.fx\n");
    // The null level at 50 makes the first LOD entry, and far.rdf at 200 the second, which has an
    // object.
    Write("Data/Meshes/tree.rdf", "mesh = box.mesh\nlod = null,50\nlod = far.rdf,200\n[box]\neffectfile = simple.fx\n");
    // (0, 0, 0.3827, 0.9239) is a 45° turn about z, and (2, 4, 1) is the record's scale.
    CPLevel* level = LoadLevel("object tree1 10 20 3 0 0 0.38268343 0.92387953 2 4 1\n");
    ASSERT_TRUE(level->m_branchRoot);
    const auto& objects = level->m_branchRoot->GetObjects();
    ASSERT_EQ(objects.size(), 1u);
    CPGameObject& tree = *objects[0];
    std::vector<LodEntry>& lods = tree.GetLodList();
    ASSERT_EQ(lods.size(), 2u);
    // Only the second entry is checked for an object. The first is the null level.
    ASSERT_TRUE(lods[1].object);
    CPGameObject& far = *lods[1].object;
    ExpectVecNear(far.GetPosition(), Vec3(10, 20, 3));
    const Quaternion turned = far.GetRotation();
    // The level of detail takes the same inversion as the object, so z changes sign and w stays.
    EXPECT_NEAR(turned.z, -0.38268343f, 1e-6f);
    EXPECT_NEAR(turned.w, 0.92387953f, 1e-6f);
    EXPECT_TRUE(far.IsStatic());
    EXPECT_FALSE(far.CastsShadow());
    // The far mesh's half sizes 0.25 scaled by (2, 4, 1).
    auto* mesh = dynamic_cast<CPRenderObject*>(far.GetRenderObject());
    ASSERT_NE(mesh, nullptr);
    // Starts below every vertex, so the first vertex sets each maximum.
    Vec3 high(-1e9f, -1e9f, -1e9f);
    for (const Platform::SceneVertex& v : mesh->GetVertices())
        high = Vec3(std::max(high.x, v.position.x), std::max(high.y, v.position.y), std::max(high.z, v.position.z));
    // 0.25 × (2, 4, 1) = (0.5, 1, 0.25).
    ExpectVecNear(high, Vec3(0.5f, 1.0f, 0.25f));
}

// What a placed object draws is its baked geometry: a scaled copy, its
// level of detail and a scaled pickup draw from buffers of their own at
// their own sizes, and those go with the level; unscaled copies go on
// sharing the buffers of the mesh as modelled.
TEST_F(LevelTest, ScaledObjectsDrawTheirOwnSizeAndUnscaledOnesShareTheModel)
{
    WriteMesh("far.mesh", "mesh plain\nversion 1\npart far\n cuboid 0 0 0 0.25 0.25 0.25\nend\n");
    Write("Data/Meshes/far.rdf", "mesh = far.mesh\n[far]\neffectfile = simple.fx\n");
    Write("Data/Meshes/tree.rdf", "mesh = box.mesh\nlod = null,50\nlod = far.rdf,200\n[box]\neffectfile = simple.fx\n");
    auto live = [this] {
        return Device()->LiveResources(Platform::ResourceType::VertexBuffer, Platform::ResourcePool::Managed);
    };
    // rock4's scale of (1, 1, 1) counts as unscaled, like the records that give no scale.
    CPLevel* level = LoadLevel("object rock1 1 2 3 0 0 0 1 2 2 2\n"
                               "object rock2 5 2 3 0 0 0 1\n"
                               "object rock3 9 2 3 0 0 0 1 3 1 0.5\n"
                               "object rock4 13 2 3 0 0 0 1 1 1 1\n"
                               "object tree1 17 2 3 0 0 0 1 2 4 1\n"
                               "object tree2 21 2 3 0 0 0 1\n"
                               "object bonus_fast1 25 2 3 0 0 0 1 2 2 2\n");
    // Managed vertex buffers alive once the level is loaded, to compare with after it is deleted.
    const int loaded = live();
    const auto& placed = level->m_branchRoot->GetObjects();
    // Six objects in the tree, with the pickup held in m_boostPickups instead.
    ASSERT_EQ(placed.size(), 6u);
    ASSERT_EQ(level->m_boostPickups.size(), 1u);
    // Each entry gives the half size the part draws at and whether it shares the model's buffer.
    // Own buffers go to rock1, rock3, tree1, tree1's far mesh and the pickup, which are five.
    ExpectDrawnParts(*m_render,
                     {
                         {"rock scaled by 2", placed[0]->GetRenderObject(), Vec3(1, 1, 1), false},
                         {"rock beside it", placed[1]->GetRenderObject(), Vec3(0.5f, 0.5f, 0.5f), true},
                         {"rock scaled by (3, 1, 0.5)", placed[2]->GetRenderObject(), Vec3(1.5f, 0.5f, 0.25f), false},
                         {"rock scaled by 1", placed[3]->GetRenderObject(), Vec3(0.5f, 0.5f, 0.5f), true},
                         {"tree scaled by (2, 4, 1)", placed[4]->GetRenderObject(), Vec3(1, 2, 0.5f), false},
                         {"its far mesh", FarMesh(*placed[4]), Vec3(0.5f, 1, 0.25f), false},
                         {"tree beside it", placed[5]->GetRenderObject(), Vec3(0.5f, 0.5f, 0.5f), true},
                         {"its far mesh", FarMesh(*placed[5]), Vec3(0.25f, 0.25f, 0.25f), true},
                         {"pickup scaled by 2", level->m_boostPickups.front()->GetRenderObject(), Vec3(1, 1, 1), false},
                     });

    // The level was not started: only the scaled parts' own buffers go with it.
    delete level;
    // Garbage is collected so the released buffers are really gone before counting.
    CollectGarbage();
    // The five own buffers go with the level, while the shared model buffers stay.
    EXPECT_EQ(live(), loaded - 5);
}

// With "static" set, the branch tree writes the level's static objects into
// the renderer's static block once; the "quadlevels" quadtree holds them
// instead, and writes nothing there.
TEST_F(LevelTest, TheStaticSettingFillsTheStaticBlockAndTheQuadtreeHoldsTheObjects)
{
    // The renderer is restarted with the static setting on, so its static block is made under that
    // setting.
    ScopedGlobal<std::int32_t> staticSetting(g_static, 1);
    m_render->Stop();
    m_render.Reset();
    CollectGarbage();
    ASSERT_TRUE(StartRenderer());
    for (const std::int32_t quadlevels : {0, 2}) {
        SCOPED_TRACE("quadlevels " + std::to_string(quadlevels));
        ScopedGlobal<std::int32_t> treeSetting(g_quadlevels, quadlevels);
        // The same block serves both passes, so each pass measures from the position the block is
        // at before its load.
        CPRefPtr<CPRenderBlock> block = m_render->GetStaticBlock();
        ASSERT_TRUE(block);
        // The static vertex position marks how far the block has been filled, so the difference is
        // what this load wrote.
        const std::int32_t before = block->GetVertexBuffer()->GetStaticVertexPosition();
        CPLevel* level = LoadLevel("object rock1 10 0 0 0 0 0 1\nobject cone1 -10 5 0 0 0 0 1\n"
                                   "object player 0 0 1 0 0 0 1\n");
        // The buffer must be unlocked again once the tree has been built.
        EXPECT_FALSE(block->GetVertexBuffer()->IsLocked()) << "unlocked after the tree is built";
        const std::int32_t written = block->GetVertexBuffer()->GetStaticVertexPosition() - before;
        if (quadlevels == 0) {
            ASSERT_TRUE(level->m_branchRoot);
            EXPECT_FALSE(level->m_quadTree);
            std::int32_t vertices = 0;
            for (const auto& object : level->m_branchRoot->GetObjects())
                vertices += object->GetRenderObject()->GetVertexCount();
            EXPECT_EQ(level->m_branchRoot->GetObjects().size(), 2u);
            EXPECT_GT(vertices, 0);
            // Exactly the vertices of the rock and the cone are written. The player is not a tree
            // object.
            EXPECT_EQ(written, vertices);
        } else {
            ASSERT_TRUE(level->m_quadTree);
            EXPECT_FALSE(level->m_branchRoot);
            std::size_t held = 0;
            // std::function lets the lambda call itself on each of the up to four children, and
            // GetChild gives null for a missing one.
            std::function<void(const CPQuadTreeNode&)> count = [&](const CPQuadTreeNode& node) {
                held += node.GetObjects().size();
                for (int i = 0; i < 4; ++i)
                    if (const CPQuadTreeNode* child = node.GetChild(i))
                        count(*child);
            };
            count(*level->m_quadTree);
            EXPECT_EQ(held, 2u);
            // The quadtree holds both objects but writes nothing into the static block.
            EXPECT_EQ(written, 0);
        }
        delete level;
    }
}
