// Rides on the sample race "level2": the harness drives the cars round the
// centre path (the launcher's build runs no AI, so the opponents go where
// the harness puts them too) and the race level's frames count the laps,
// pass the checkpoints, place the cars and tell the scripts; a time attack
// leaves its record and its run, and the next one replays it as the ghost.
// The GL cases leave PNG pictures of two frames under the build folder.
#include "RaceHarness.h"

#include "Core/PGlobalTimer.h"
#include "Core/PLuaScript.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "LauncherExtras/AI_RaceVehicle.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PSpline.h"
#include "Physics/PPhysicData.h"
#include "Platform/GraphicsGL.h"
#include "Platform/System.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "support/GLTest.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = 1.0f / 30.0f;
constexpr float kRideHeight = 1.0f;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The commands of the race's course the scripts hear, in order, as
// "script:command:parameters"; the per-frame hints and bonuses left out.
class HeardCommands {
public:
    HeardCommands()
    {
        for (const char* name : {"game_interface", "jeep", "main", "gamemenu"}) {
            CPRefPtr<CPLuaScript> script(new CPLuaScript());
            const std::string source = "while true do Update() end";
            script->LoadSource(name, source.data(), source.size());
            CPScriptManager::GetInstance()->RegisterScript(script, {name});
            script->Start();
        }
        CPLuaScript::SetCommandTrace([this](const CPLuaScript& script, const ScriptCommand& command) {
            static const char* const kept[] = {"checkpoint", "show_message", "place", "game_over", "level_failed"};
            if (std::none_of(std::begin(kept), std::end(kept), [&](const char* k) { return command.name == k; }))
                return;
            std::string text = script.GetName() + ":" + command.name;
            for (std::size_t i = 0; i < command.params.size(); ++i)
                text += (i == 0 ? ":" : ",") + command.params[i];
            heard.push_back(text);
        });
    }
    ~HeardCommands() { CPLuaScript::SetCommandTrace(nullptr); }

    std::vector<std::string> heard;
};

// The centre path's ring as a closed polyline of its nodes' first points.
class Course {
public:
    explicit Course(const CPRaceLevel& level)
    {
        for (const CPLine* node : level.m_nodeRing)
            m_points.push_back(node->m_pointA);
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            m_starts.push_back(m_length);
            m_length += Vec3Length(m_points[(i + 1) % m_points.size()] - m_points[i]);
        }
    }
    float Length() const { return m_length; }
    // The distance along the course of the point nearest to `p` (x and y).
    float DistanceOf(const Vec3& p) const
    {
        float best = 1e30f, at = 0;
        for (float s = 0; s < m_length; s += 0.25f) {
            const Vec3 q = PointAt(s);
            const float d = (q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y);
            if (d < best)
                best = d, at = s;
        }
        return at;
    }
    Vec3 PointAt(float s) const { return PointAndDirection(s).first; }
    std::pair<Vec3, Vec3> PointAndDirection(float s) const
    {
        s = std::fmod(s, m_length);
        if (s < 0)
            s += m_length;
        std::size_t i = 0;
        while (i + 1 < m_starts.size() && m_starts[i + 1] <= s)
            ++i;
        const Vec3 a = m_points[i], b = m_points[(i + 1) % m_points.size()];
        const float span = Vec3Length(b - a);
        const Vec3 direction = span > 0 ? (b - a) / span : Vec3(1, 0, 0);
        return {a + direction * (s - m_starts[i]), direction};
    }

private:
    std::vector<Vec3> m_points;
    std::vector<float> m_starts;
    float m_length = 0;
};

// Puts a car on the course at distance s, `side` units to the left of the
// centre line, nose along the course, its body with it and at rest.
void Place(CPRaceVehicleObject& car, const Course& course, float s, float side)
{
    const auto [point, direction] = course.PointAndDirection(s);
    const Vec3 left(-direction.y, direction.x, 0);
    const Vec3 at = point + left * side + Vec3(0, 0, kRideHeight);
    // The nose is the car's -y: turned about z so that (0, -1, 0) runs along the course.
    const Quaternion rotation = QuaternionRotationAxis(Vec3(0, 0, 1), std::atan2(direction.x, -direction.y));
    car.SetPosition(at);
    car.SetRotation(rotation);
    car.UpdateTransforms();
    if (CPPhysicData* body = PhysicDataOf(&car)) {
        body->SetBodyPosition(at);
        body->SetBodyRotation(rotation);
    }
}

struct Level2Record {
    float time = 0;
    std::string name;
    std::vector<SPRaceGhostSample> track;

    static Level2Record Take()
    {
        auto& data = *static_cast<CPRaceGameData*>(CPGameData::GetInstance());
        return {data.GetRaceRecord(2)->time, data.GetRaceRecord(2)->name, *data.GetRaceGhostTrack(2)};
    }
};

// The harness with the assembled sample game's data and level2 loaded and
// started; three laps, the level started and its clock running.
class Level2Race {
public:
    // `record`, when given, is the time-attack record of level2 that an
    // earlier race (with its own game data) left.
    Level2Race(bool timeAttack, void* glWindow = nullptr, const Level2Record* record = nullptr)
        : race(RaceTerrain::Flat, glWindow)
    {
        if (!race.Ready())
            return;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        fs::copy(assembled / "Data", fs::path(race.Folder()) / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // The ghost's model: the record's car with "_" after it.
        fs::copy_file(fs::path(race.Folder()) / "Data/Meshes/zil_130_.rdf",
                      fs::path(race.Folder()) / "Data/Meshes/zil_130__.rdf", fs::copy_options::overwrite_existing);
        Platform::ForgetCachedFolders();
        EXPECT_EQ(MountArchives(), S_OK);
        Data().m_levelTransportCount = timeAttack ? 0 : 2;
        Data().m_roundsNumber = 3;
        Data().m_strings["bonus_time"] = "Time bonus";
        if (record) {
            Data().GetRaceRecord(2)->time = record->time;
            Data().GetRaceRecord(2)->name = record->name;
            *Data().GetRaceGhostTrack(2) = record->track;
        }
        level = new CPRaceLevel;
        if (!level->Load("level2", false, timeAttack) || !level->Start()) {
            ADD_FAILURE() << "level2 did not start: " << race.Log().Text();
            return;
        }
        // What the race's scripts do at its start: the level started, its
        // clock running, the camera's lens from the car's description.
        Data().m_levelStarted = true;
        level->m_clockRunning = true;
        level->SetFieldOfView(level->m_cameraFov);
        ok = true;
    }
    ~Level2Race()
    {
        if (level) {
            level->Stop();
            delete level;
        }
        UnmountArchives();
    }

    static CPRaceGameData& Data() { return *static_cast<CPRaceGameData*>(CPGameData::GetInstance()); }
    CPRaceVehicleObject& Opponent(std::size_t i)
    {
        return *static_cast<CPRaceVehicleObject*>(level->m_vehicles[i].Get());
    }

    RaceHarness race;
    HeardCommands commands;
    CPRaceLevel* level = nullptr;
    bool ok = false;
};

// Drives the player at `speed` from where it stands and the opponents
// behind it, slower, until the player has gone `laps` laps or the race
// level ends the game; `each` runs after every frame.
// `opponentPace` is the first opponent's speed as a share of the player's
// (the second's is 0.05 less); `beforeDraw` runs before each frame is drawn.
void Ride(Level2Race& run, float speed, float laps, const std::function<void(int frame)>& each = {},
          float opponentPace = 0.9f, const std::function<void(int frame)>& beforeDraw = {})
{
    CPRaceLevel& level = *run.level;
    const Course course(level);
    ASSERT_GT(course.Length(), 100.0f);
    float player = course.DistanceOf(level.m_playerCar->GetPosition());
    std::vector<float> opponents;
    for (std::size_t i = 0; i < level.m_vehicles.size(); ++i)
        opponents.push_back(course.DistanceOf(level.m_vehicles[i]->GetPosition()));
    const float end = player + laps * course.Length();
    for (int frame = 0; player < end && frame < 20000; ++frame) {
        player += speed * kFrame;
        Place(*level.m_playerCar, course, player, 0);
        for (std::size_t i = 0; i < opponents.size(); ++i) {
            opponents[i] += speed * (opponentPace - 0.05f * static_cast<float>(i)) * kFrame;
            Place(run.Opponent(i), course, opponents[i], i == 0 ? 3.0f : -3.0f);
        }
        run.race.Run(1, kFrame);
        if (beforeDraw)
            beforeDraw(frame);
        run.race.Render().Update();
        if (each)
            each(frame);
    }
}

TEST(RaceRide, ThreeLapsOfLevel2WithTwoOpponents)
{
    RunIsolated([] {
        Level2Race run(false);
        ASSERT_TRUE(run.ok);
        CPRaceLevel& level = *run.level;
        ASSERT_EQ(level.m_vehicles.size(), 2u);
        ASSERT_EQ(level.m_checkpoints.size(), 3u) << run.race.Log().Text();
        ASSERT_GT(level.m_nodeRing.size(), 40u);
        // The boost arrow on the lower straight fills a spent nitro.
        CPRaceCar* model = level.m_playerCar->GetRaceCar();
        ASSERT_NE(model, nullptr);
        model->m_nitroReserve = 0;
        float longestCooldown = 0;
        Ride(run, 30.0f, 3.05f, [&](int) { longestCooldown = std::max(longestCooldown, level.m_boostCooldown); });
        EXPECT_EQ(model->m_nitroReserve, 100.0f);
        EXPECT_GT(longestCooldown, 1.9f);

        const std::string cp0 = "game_interface:checkpoint:checkpoint!,0";
        const std::string cp1 = "game_interface:checkpoint:checkpoint!,1";
        // The first pass of the third lap is the one the rules keep quiet about.
        const std::vector<std::string> expected = {cp0,
                                                   cp1,
                                                   cp1,
                                                   "game_interface:show_message:krug_proiden!",
                                                   cp1,
                                                   cp1,
                                                   cp1,
                                                   "game_interface:show_message:posledniy_krug!",
                                                   cp1,
                                                   cp1,
                                                   "game_interface:place:1st",
                                                   "game_interface:show_message:finish!",
                                                   "jeep:game_over"};
        EXPECT_EQ(run.commands.heard, expected);
        EXPECT_EQ(level.m_places[0], 10);
        EXPECT_TRUE(level.m_gameOver);
        EXPECT_EQ(Level2Race::Data().m_roundIndex, 4);
        ASSERT_GE(Level2Race::Data().m_roundTimes.size(), 3u);
        for (int lap = 0; lap < 3; ++lap)
            EXPECT_NEAR(Level2Race::Data().m_roundTimes[lap], run.level->m_nodeRing.size() * 10.5f / 30.0f, 3.0f)
                << "lap " << lap + 1;

        // What the update handed the opponents' AI records, and their places.
        for (std::size_t i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const auto* controller = dynamic_cast<AI_RaceVehicle*>(AI_Task::GetInstance()->GetFirstList()[i].Get());
            ASSERT_NE(controller, nullptr);
            CPRaceVehicleObject& car = run.Opponent(i);
            EXPECT_EQ(controller->m_target.Get(), &car);
            EXPECT_LT(Vec3Length(controller->m_position - car.GetPosition()), 2.0f);
            EXPECT_NEAR(Vec3Length(controller->m_heading), 1.0f, 1e-4f);
            EXPECT_EQ(controller->m_upperLimit, level.m_vehicleLimits[i].upper);
            const Vec2* seen = Level2Race::Data().m_aiPositions.Find(std::to_string(i));
            ASSERT_NE(seen, nullptr);
            EXPECT_NEAR(seen->x, car.GetPosition().x, 2.0f);
            const RaceAiRecord* record = Level2Race::Data().m_aiRecords.Find(std::to_string(i));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->lap, 3) << "slower, the opponents are on their third lap";
        }
    });
}

TEST(RaceRide, ATimeAttackSetsTheRecordAndTheNextRaceReplaysItsGhost)
{
    RunIsolated([] {
        std::vector<SPRaceGhostSample> recorded;
        float best = 0;
        Level2Record saved;
        {
            Level2Race run(true);
            ASSERT_TRUE(run.ok);
            ASSERT_TRUE(run.level->m_vehicles.empty());
            EXPECT_FALSE(run.level->m_ghostCar) << "no record yet, no ghost";
            Ride(run, 30.0f, 3.05f);
            EXPECT_EQ(run.commands.heard.back(), "jeep:game_over");
            EXPECT_EQ(run.commands.heard[run.commands.heard.size() - 2], "game_interface:show_message:finish!");
            const CPLevelRecord* record = Level2Race::Data().GetRaceRecord(2);
            ASSERT_NE(record, nullptr);
            best = record->time;
            EXPECT_NEAR(best, run.level->m_nodeRing.size() * 10.5f / 30.0f, 3.0f) << "the third lap's time";
            EXPECT_EQ(record->name, "zil_130_");
            recorded = *Level2Race::Data().GetRaceGhostTrack(2);
            saved = Level2Record::Take();
            EXPECT_GT(recorded.size(), 3u * 15u * 10u) << "about 20 samples a second";
        }
        CollectGarbage();
        // The next attempt, slower: the ghost runs ahead along the recorded run.
        Level2Race run(true, nullptr, &saved);
        ASSERT_TRUE(run.ok);
        ASSERT_TRUE(run.level->m_ghostCar) << "the record names its car";
        CPGameObject& ghost = *run.level->m_ghostCar;
        int checked = 0;
        Ride(run, 27.0f, 3.05f, [&](int frame) {
            // Before its first sample the ghost waits where it was loaded.
            const float t = run.level->m_raceTime;
            if (frame % 30 != 0 || t <= recorded.front().time || t > recorded.back().time)
                return;
            // Where the recorded run was at this race time.
            std::size_t i = 1;
            while (i + 1 < recorded.size() && recorded[i].time < run.level->m_raceTime)
                ++i;
            EXPECT_LT(Vec3Length(ghost.GetPosition() - recorded[i].position), 2.0f)
                << "at race time " << run.level->m_raceTime;
            ++checked;
        });
        EXPECT_GT(checked, 30);
        EXPECT_EQ(run.commands.heard.back(), "jeep:game_over");
        EXPECT_EQ(run.commands.heard[run.commands.heard.size() - 2], "game_interface:show_message:lost!");
        EXPECT_FLOAT_EQ(Level2Race::Data().GetRaceRecord(2)->time, best) << "a slower run keeps the record";
    });
}

void WritePng(const std::string& path, const Platform::SurfacePixels& pixels)
{
    std::vector<std::uint8_t> rgba(pixels.argb.size() * 4);
    for (std::size_t i = 0; i < pixels.argb.size(); ++i) {
        const std::uint32_t c = pixels.argb[i];
        rgba[i * 4] = static_cast<std::uint8_t>(c >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(c >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(c);
        rgba[i * 4 + 3] = 255;
    }
    EXPECT_NE(stbi_write_png(path.c_str(), pixels.width, pixels.height, 4, rgba.data(), pixels.width * 4), 0) << path;
}

// How many pixels differ from the first by more than a few levels.
std::size_t Varied(const Platform::SurfacePixels& pixels)
{
    std::size_t varied = 0;
    for (std::uint32_t pixel : pixels.argb)
        varied += (pixel & 0xFFFFFF) != (pixels.argb.front() & 0xFFFFFF);
    return varied;
}

// A frame of the ride on the GL backend, at `atFrame`, written to `name`
// where the test was started.
void RideOnGL(bool timeAttack, int atFrame, const char* name, float speed)
{
    const std::string path = (fs::current_path() / name).string();
    RunIsolated([&] {
        GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "race"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
        g_screenWidth = kWidth;
        g_screenHeight = kHeight;
        Level2Record record;
        if (timeAttack) {
            // A record to race against: a run 20% faster than this one.
            Level2Race first(true, window.get());
            if (!first.race.Ready())
                KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
            ASSERT_TRUE(first.ok);
            Ride(first, speed * 1.2f, 3.05f);
            record = Level2Record::Take();
        }
        Level2Race run(timeAttack, window.get(), timeAttack ? &record : nullptr);
        if (!run.race.Ready())
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
        ASSERT_TRUE(run.ok);
        // The race's heads-up display as its script keeps it: drawn every
        // frame, its lap and place written.
        CPFontManager fonts;
        fonts.LoadFonts();
        CPRefPtr<CPInterface> hud = new CPInterface;
        hud->Load("race_hud", 0);
        const auto drawHud = [&](int) {
            char lap[16];
            std::snprintf(lap, sizeof lap, "%d/3", Level2Race::Data().m_roundIndex);
            hud->SetTextByName("lap", lap);
            hud->SetTextByName("place", "1st");
            hud->Draw();
        };
        bool written = false;
        Ride(
            run, speed, 1.0f,
            [&](int frame) {
                if (frame != atFrame)
                    return;
                // The frame the ride has just drawn.
                Platform::SurfacePixels pixels;
                GLTest::ReadBackBuffer(run.race.Render(), pixels);
                ASSERT_EQ(pixels.width, kWidth);
                WritePng(path, pixels);
                EXPECT_GT(Varied(pixels), pixels.argb.size() / 4);
                written = true;
            },
            timeAttack ? 0.9f : 1.15f, drawHud);
        EXPECT_TRUE(written);
        hud.Reset();
    });
}

TEST(RaceRideGL, MidLapWithTheOpponents)
{
    RideOnGL(false, 150, "RaceMidLap.png", 20.0f);
}

TEST(RaceRideGL, TheGhostAhead)
{
    RideOnGL(true, 200, "RaceGhost.png", 20.0f);
}

} // namespace
