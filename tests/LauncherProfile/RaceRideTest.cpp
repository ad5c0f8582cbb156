// Rides on the sample race "level2": the harness drives the cars round the
// centre path (the launcher's build runs no AI, so the opponents go where
// the harness puts them too) and the race level's frames count the laps,
// pass the checkpoints, place the cars and tell the scripts; a time attack
// leaves its record and its run, and the next one replays it as the ghost.
// The sample's race scripts run beside the race; in the RaceScripts cases
// they run it from its commands, and in the first of them a driver script
// steers the player's car by its inputs. The GL cases leave PNG pictures of two
// frames of such races under the build folder.
#include "RaceHarness.h"

#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PLuaScript.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Core/ScriptBindings.h"
#include "Game/PLevel.h"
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

#include <algorithm>
#include <array>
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

CPRaceGameData& Data()
{
    return *static_cast<CPRaceGameData*>(CPGameData::GetInstance());
}

// The sample's race scripts, registered as race.lua's header says (race.lua
// as "race" in the category "main", race_interface.lua as "game_interface",
// race_car.lua as "jeep") and run in every pass of the harness; a
// "gamemenu" that only listens hears the race starts. Keeps the commands
// of the race's course the scripts hear, in order, as
// "script:command:parameters", the per-frame hints and bonuses left out.
class RaceScripts {
public:
    explicit RaceScripts(RaceHarness& race)
    {
        struct Entry {
            const char* file;
            const char* name;
            std::vector<std::string> categories;
        };
        const Entry entries[] = {
            {"race", "race", {"main"}}, {"race_interface", "game_interface", {}}, {"race_car", "jeep", {}}};
        for (const Entry& entry : entries) {
            CPFileReader reader(std::string("Data\\Scripts\\Race\\") + entry.file + ".lua", false);
            CPRefPtr<CPLuaScript> script(new CPLuaScript());
            if (FAILED(reader.Load()) ||
                FAILED(script->LoadSource(entry.name, reinterpret_cast<const char*>(reader.GetData()),
                                          static_cast<std::size_t>(reader.GetSize())))) {
                ADD_FAILURE() << "the sample script " << entry.file << " did not load";
                continue;
            }
            CPScriptManager::GetInstance()->RegisterScript(script, entry.categories);
            script->SetPriority(CPLuaScript::kMainScriptPriority);
            race.Kernel().AddTask(script);
        }
        CPRefPtr<CPLuaScript> menu(new CPLuaScript());
        const std::string listens = "while true do Update() end";
        menu->LoadSource("gamemenu", listens.data(), listens.size());
        CPScriptManager::GetInstance()->RegisterScript(menu, {});
        menu->Start();
        CPLuaScript::SetCommandTrace([this](const CPLuaScript& script, const ScriptCommand& command) {
            if (command.name == "init_game_interface")
                ++m_starts;
            if (command.name == "add_object" && script.GetName() == "game_interface" && !command.params.empty())
                m_hud = TextToSerial(command.params[0].data(), command.params[0].size());
            static const char* const kept[] = {"checkpoint", "show_message", "place",
                                               "game_over",  "level_failed", "finished"};
            if (std::none_of(std::begin(kept), std::end(kept), [&](const char* k) { return command.name == k; }))
                return;
            std::string text = script.GetName() + ":" + command.name;
            for (std::size_t i = 0; i < command.params.size(); ++i)
                text += (i == 0 ? ":" : ",") + command.params[i];
            heard.push_back(text);
        });
    }
    ~RaceScripts() { CPLuaScript::SetCommandTrace(nullptr); }

    // A command to the race flow, as the launcher's menu would send it.
    void Send(const std::string& command) { CPScriptManager::GetInstance()->SendCommandByName("race", command, ""); }
    int Starts() const { return m_starts; }
    bool Heard(const std::string& text) const { return std::find(heard.begin(), heard.end(), text) != heard.end(); }
    // The heads-up display the race flow made; null before it has.
    CPInterface* Hud() const { return FindObjectOfClass<CPInterface>(m_hud); }
    // What the display's script last wrote on a text of the display.
    std::string HudText(const std::string& element) const
    {
        CPInterface* hud = Hud();
        const FontText* text = hud ? hud->FindText(element) : nullptr;
        return text ? text->text : "(none)";
    }

    std::vector<std::string> heard;

private:
    int m_starts = 0;
    std::int32_t m_hud = 0;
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
    // The same, from the nearest point of each piece of the polyline.
    float Project(const Vec3& p) const
    {
        float best = 1e30f, at = 0;
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            const Vec3 a = m_points[i], b = m_points[(i + 1) % m_points.size()];
            const float dx = b.x - a.x, dy = b.y - a.y, span = dx * dx + dy * dy;
            const float t = span > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / span, 0.0f, 1.0f) : 0.0f;
            const float ex = a.x + dx * t - p.x, ey = a.y + dy * t - p.y;
            if (ex * ex + ey * ey < best)
                best = ex * ex + ey * ey, at = m_starts[i] + t * std::sqrt(span);
        }
        return at;
    }
    Vec3 PointAt(float s) const { return PointAndDirection(s).first; }
    const std::vector<Vec3>& Points() const { return m_points; }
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
        return {Data().GetRaceRecord(2)->time, Data().GetRaceRecord(2)->name, *Data().GetRaceGhostTrack(2)};
    }
};

// The harness with the assembled sample game's data mounted and the sample's
// race scripts running.
class SampleRace {
public:
    explicit SampleRace(void* glWindow = nullptr) : race(RaceTerrain::Flat, glWindow)
    {
        if (!race.Ready())
            return;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        fs::copy(assembled / "Data", fs::path(race.Folder()) / "Data",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        Platform::ForgetCachedFolders();
        EXPECT_EQ(MountArchives(), S_OK);
        Data().m_strings["bonus_time"] = "Time bonus";
        scripts = std::make_unique<RaceScripts>(race);
        ok = true;
    }
    ~SampleRace()
    {
        scripts.reset();
        UnmountArchives();
    }

    RaceHarness race;
    std::unique_ptr<RaceScripts> scripts;
    bool ok = false;
};

// The sample race with level2 loaded and started by the test; three laps,
// the level started and its clock running.
class Level2Race : public SampleRace {
public:
    // `record`, when given, is the time-attack record of level2 that an
    // earlier race (with its own game data) left.
    Level2Race(bool timeAttack, void* glWindow = nullptr, const Level2Record* record = nullptr) : SampleRace(glWindow)
    {
        if (!ok)
            return;
        ok = false;
        Data().m_levelTransportCount = timeAttack ? 0 : 2;
        Data().m_roundsNumber = 3;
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
        RunLuaChunk("SetLevelStarted(true) SetUpdateTime(true) SetFOV(GetFov1())");
        ok = true;
    }
    ~Level2Race()
    {
        if (level) {
            level->Stop();
            delete level;
        }
    }

    CPRaceVehicleObject& Opponent(std::size_t i)
    {
        return *static_cast<CPRaceVehicleObject*>(level->m_vehicles[i].Get());
    }

    CPRaceLevel* level = nullptr;
};

// The frames a ride's level saw, and those that found the car driving
// against the race.
struct BackwardsFrames {
    void See(const CPRaceLevel& level, int frame)
    {
        ++frames;
        if (level.IsPlayerMovingBackwards() && backwards++ == 0)
            first = frame;
    }
    void ExpectNone() const
    {
        EXPECT_EQ(backwards, 0) << "the car drove backwards on " << backwards << " of " << frames
                                << " frames, from frame " << first;
    }

    int frames = 0, backwards = 0, first = -1;
};

// Drives the player of the current race level at `speed` from where it
// stands and the opponents behind it, slower, until the player has gone
// `laps` laps or the level is taken down or replaced; `each` runs after
// every frame the level saw.
// `opponentPace` is the first opponent's speed as a share of the player's
// (the second's is 0.05 less); `beforeDraw` runs before each frame is drawn.
// The car goes the way of the lap ring, so every frame it saw must find it
// heading with the race: a ring that runs against the race counts its laps
// just as well, but the level then sees the car driving backwards.
void Ride(SampleRace& run, float speed, float laps, const std::function<void(int frame)>& each = {},
          float opponentPace = 0.9f, const std::function<void(int frame)>& beforeDraw = {})
{
    CPRaceLevel* current = CPRaceLevel::GetInstance();
    ASSERT_NE(current, nullptr);
    CPRaceLevel& level = *current;
    const int starts = run.scripts->Starts();
    const auto gone = [&] { return CPRaceLevel::GetInstance() != &level || run.scripts->Starts() != starts; };
    const Course course(level);
    ASSERT_GT(course.Length(), 100.0f);
    float player = course.DistanceOf(level.m_playerCar->GetPosition());
    std::vector<float> opponents;
    for (std::size_t i = 0; i < level.m_vehicles.size(); ++i)
        opponents.push_back(course.DistanceOf(level.m_vehicles[i]->GetPosition()));
    const float end = player + laps * course.Length();
    BackwardsFrames seen;
    for (int frame = 0; player < end && frame < 20000; ++frame) {
        player += speed * kFrame;
        Place(*level.m_playerCar, course, player, 0);
        for (std::size_t i = 0; i < opponents.size(); ++i) {
            opponents[i] += speed * (opponentPace - 0.05f * static_cast<float>(i)) * kFrame;
            Place(*static_cast<CPRaceVehicleObject*>(level.m_vehicles[i].Get()), course, opponents[i],
                  i == 0 ? 3.0f : -3.0f);
        }
        run.race.Run(1, kFrame);
        if (gone())
            break;
        seen.See(level, frame);
        if (beforeDraw)
            beforeDraw(frame);
        run.race.Render().Update();
        if (each)
            each(frame);
    }
    seen.ExpectNone();
}

// A driver as a race script would be one: every frame it steers the player's
// car of the current race level with SetCarParams, full throttle, towards
// the node of the centre path two ahead of the nearest.
CPRefPtr<CPLuaScript> StartDriver(SampleRace& run, const CPRaceLevel& level, const Course& course)
{
    std::string xs, ys;
    for (const Vec3& point : course.Points()) {
        xs += std::to_string(point.x) + ",";
        ys += std::to_string(point.y) + ",";
    }
    const std::string source = "local car = StringToPointer('" + std::to_string(level.m_playerCar->GetSerial()) +
                               "')\n"
                               "local xs, ys = {" +
                               xs + "}, {" + ys +
                               "}\n"
                               "local n, i = #xs, 1\n"
                               "while true do\n"
                               "    local px, py = GetPlayerPosition()\n"
                               "    local function far(k) return (xs[k] - px) ^ 2 + (ys[k] - py) ^ 2 end\n"
                               "    for step = 1, n do\n"
                               "        local j = i % n + 1\n"
                               "        if far(j) < far(i) then i = j else break end\n"
                               "    end\n"
                               "    local t = (i + 1) % n + 1\n"
                               "    local hx, hy = GetPlayerDirection()\n"
                               "    if hx then\n"
                               "        local tx, ty = xs[t] - px, ys[t] - py\n"
                               "        -- A target to the left (counter-clockwise) steers left, below 0.\n"
                               "        local off = math.atan2(hx * ty - hy * tx, hx * tx + hy * ty)\n"
                               "        -- Slower into the turns, where the path ahead bends away.\n"
                               "        local fast = GetPlayerSpeed() > (math.abs(off) > 0.12 and 12 or 20)\n"
                               "        SetCarParams(car, fast and 0 or 1, math.max(-0.7, math.min(0.7, -2 * off)))\n"
                               "    end\n"
                               "    Update()\n"
                               "end\n";
    CPRefPtr<CPLuaScript> driver(new CPLuaScript());
    if (FAILED(driver->LoadSource("driver", source.data(), source.size()))) {
        ADD_FAILURE() << "the driver did not load";
        return {};
    }
    driver->SetPriority(CPLuaScript::kMainScriptPriority);
    run.race.Kernel().AddTask(driver);
    return driver;
}

// Races the current race level with the player's car driven by its inputs
// (StartDriver) until the level is taken down or replaced; the opponents
// go where the harness puts them, on either side of the centre line, each
// a share of the player's way behind its start. `each` runs after every
// frame the level saw, each of which must find the car heading with the
// race. The furthest the player went, in laps.
float Drive(SampleRace& run, const std::function<void(int frame)>& each = {})
{
    CPRaceLevel* current = CPRaceLevel::GetInstance();
    if (!current) {
        ADD_FAILURE() << "no race level";
        return 0;
    }
    CPRaceLevel& level = *current;
    const int starts = run.scripts->Starts();
    const auto gone = [&] { return CPRaceLevel::GetInstance() != &level || run.scripts->Starts() != starts; };
    const Course course(level);
    const CPRefPtr<CPLuaScript> driver = StartDriver(run, level, course);
    float at = course.Project(level.m_playerCar->GetPosition());
    float way = 0;
    std::vector<float> opponents;
    for (std::size_t i = 0; i < level.m_vehicles.size(); ++i)
        opponents.push_back(course.Project(level.m_vehicles[i]->GetPosition()));
    BackwardsFrames seen;
    for (int frame = 0; frame < 20000; ++frame) {
        for (std::size_t i = 0; i < opponents.size(); ++i)
            Place(*static_cast<CPRaceVehicleObject*>(level.m_vehicles[i].Get()), course,
                  opponents[i] + std::max(way, 0.0f) * (0.9f - 0.05f * static_cast<float>(i)), i == 0 ? 3.0f : -3.0f);
        run.race.Run(1, kFrame);
        if (gone())
            break;
        seen.See(level, frame);
        run.race.Render().Update();
        // The way along the course, over the start of the ring and back.
        const float next = course.Project(level.m_playerCar->GetPosition());
        float step = next - at;
        if (step > course.Length() / 2)
            step -= course.Length();
        else if (step < -course.Length() / 2)
            step += course.Length();
        way += step;
        at = next;
        if (each)
            each(frame);
        // A car that does not get under way ends the ride, not the level's clock.
        if (frame == 300 && way < 0.05f * course.Length()) {
            ADD_FAILURE() << "the driven car went " << way << " in 10 s: " << run.race.Log().Text();
            break;
        }
    }
    if (driver)
        driver->Kill();
    seen.ExpectNone();
    return way / course.Length();
}

// The last `n` of `heard`.
std::vector<std::string> Tail(const std::vector<std::string>& heard, std::size_t n)
{
    return {heard.end() - static_cast<std::ptrdiff_t>(std::min(n, heard.size())), heard.end()};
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
                                                   "jeep:game_over",
                                                   "race:finished"};
        EXPECT_EQ(run.scripts->heard, expected);
        EXPECT_EQ(level.m_places[0], 10);
        EXPECT_TRUE(level.m_gameOver);
        EXPECT_EQ(Data().m_roundIndex, 4);
        ASSERT_GE(Data().m_roundTimes.size(), 3u);
        for (int lap = 0; lap < 3; ++lap)
            EXPECT_NEAR(Data().m_roundTimes[lap], run.level->m_nodeRing.size() * 10.5f / 30.0f, 3.0f)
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
            const Vec2* seen = Data().m_aiPositions.Find(std::to_string(i));
            ASSERT_NE(seen, nullptr);
            EXPECT_NEAR(seen->x, car.GetPosition().x, 2.0f);
            const RaceAiRecord* record = Data().m_aiRecords.Find(std::to_string(i));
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
            EXPECT_EQ(Tail(run.scripts->heard, 3), (std::vector<std::string>{"game_interface:show_message:finish!",
                                                                             "jeep:game_over", "race:finished"}));
            const CPLevelRecord* record = Data().GetRaceRecord(2);
            ASSERT_NE(record, nullptr);
            best = record->time;
            EXPECT_NEAR(best, run.level->m_nodeRing.size() * 10.5f / 30.0f, 3.0f) << "the third lap's time";
            EXPECT_EQ(record->name, "zil_130_");
            recorded = *Data().GetRaceGhostTrack(2);
            saved = Level2Record::Take();
            EXPECT_GT(recorded.size(), 3u * 15u * 10u) << "about 20 samples a second";
        }
        CollectGarbage();
        // The next attempt, slower: the ghost runs ahead along the recorded run.
        Level2Race run(true, nullptr, &saved);
        ASSERT_TRUE(run.ok);
        ASSERT_TRUE(run.level->m_ghostCar) << "the record names its car";
        CPGameObject& ghost = *run.level->m_ghostCar;
        int checked = 0, waited = 0;
        Ride(run, 27.0f, 3.05f, [&](int frame) {
            const float t = run.level->m_raceTime;
            if (t <= recorded.front().time) {
                // Till its first sample is due the ghost stands in that
                // sample's pose, not crosswise as its model was loaded.
                EXPECT_LT(Vec3Length(ghost.GetPosition() - recorded.front().position), 1e-4f) << "at race time " << t;
                EXPECT_GT(std::fabs(QuaternionDot(ghost.GetRotation(), recorded.front().rotation)), 1 - 1e-6f)
                    << "at race time " << t;
                ++waited;
            }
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
        EXPECT_GE(waited, 1);
        EXPECT_EQ(Tail(run.scripts->heard, 3),
                  (std::vector<std::string>{"game_interface:show_message:lost!", "jeep:game_over", "race:finished"}));
        EXPECT_FLOAT_EQ(Data().GetRaceRecord(2)->time, best) << "a slower run keeps the record";
    });
}

// The race as the sample's scripts run it: only the commands go in, a
// driver's inputs steer the player's car for the whole race, and from Lua
// one bonus goes onto the path and the player's nitro is lit.
TEST(RaceScripts, TheRaceCommandRidesLevel2AndFinishedTakesItDown)
{
    RunIsolated([] {
        SampleRace run;
        ASSERT_TRUE(run.ok);
        run.scripts->Send("race");
        run.race.Run(1, kFrame);
        CPRaceLevel* level = CPRaceLevel::GetInstance();
        ASSERT_NE(level, nullptr) << run.race.Log().Text();
        ASSERT_EQ(level->m_vehicles.size(), 2u);
        ASSERT_NE(run.scripts->Hud(), nullptr) << "the race flow's display";
        EXPECT_EQ(run.scripts->HudText("place"), "-");
        CPRaceCar* model = level->m_playerCar->GetRaceCar();
        ASSERT_NE(model, nullptr);
        const Course course(*level);

        constexpr int kLit = 30;
        float reserveLit = 0, lowestReserve = 1000, raceClock = 0, raceTime = 0;
        std::size_t bonusesLit = 0, bonusesAfter = 0;
        std::vector<std::string> times, laps;
        bool clocksAdvance = true;
        const float driven = Drive(run, [&](int frame) {
            if (frame == kLit) {
                // Ahead on the path, where the car's box will pass, as high
                // above the path as the car's box is now.
                const CPRaceVehicleObject& car = *level->m_playerCar;
                const float s = course.Project(car.GetPosition());
                const Vec3 at = course.PointAt(s + 25.0f);
                const float z = at.z + car.GetRenderBox().centre.z - course.PointAt(s).z;
                char chunk[256];
                std::snprintf(chunk, sizeof chunk,
                              "local bonus = LoadRenderObject('pickup_plus.rdf', 20)\n"
                              "SetPosition(bonus, %.3f, %.3f, %.3f)\nAddBonus(bonus, 0)\nPlayerNitro(1)",
                              at.x, at.y, z);
                reserveLit = model->m_nitroReserve;
                RunLuaChunk(chunk);
                bonusesLit = Data().m_levelBonuses.size();
            } else if (frame > kLit && frame <= kLit + 90) {
                lowestReserve = std::min(lowestReserve, model->m_nitroReserve);
                bonusesAfter = Data().m_levelBonuses.size();
            }
            if (frame % 30 == 0 && !level->m_gameOver) {
                clocksAdvance = clocksAdvance && Data().m_raceClock > raceClock && level->m_raceTime > raceTime;
                raceClock = Data().m_raceClock;
                raceTime = level->m_raceTime;
                times.push_back(run.scripts->HudText("time"));
            }
            if (laps.empty() || laps.back() != run.scripts->HudText("lap"))
                laps.push_back(run.scripts->HudText("lap"));
        });

        EXPECT_TRUE(clocksAdvance) << "the race clock and the level's race time, every second";
        ASSERT_GE(times.size(), 30u);
        EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
        EXPECT_LT(times.front(), times[25]) << "the display's clock from GetTime";
        EXPECT_EQ(times[25].substr(0, 3), "00:");

        EXPECT_EQ(bonusesLit, 1u);
        EXPECT_EQ(bonusesAfter, 0u) << "the bonus reacted and left the list";
        EXPECT_LT(lowestReserve, reserveLit) << "the nitro burns its reserve";

        EXPECT_EQ(laps, (std::vector<std::string>{"1/3", "2/3", "3/3"}));
        EXPECT_GT(driven, 3.0f) << "the player's car went three laps";
        EXPECT_LT(driven, 3.3f);
        ASSERT_GE(Data().m_roundTimes.size(), 3u);
        for (int lap = 0; lap < 3; ++lap)
            EXPECT_LT(Data().m_roundTimes[lap], 40.0f) << "lap " << lap + 1 << " driven at speed";
        EXPECT_EQ(run.scripts->HudText("place"), "1st");
        EXPECT_TRUE(run.scripts->Heard("race:finished"));
        EXPECT_EQ(CPRaceLevel::GetInstance(), nullptr) << "finished took the level down";
        EXPECT_EQ(IPLevel::GetCurrent(), nullptr);
        EXPECT_EQ(run.scripts->Starts(), 1);
    });
}

TEST(RaceScripts, ATimeAttackSetsTheRecordAndTheScriptsNextRunRacesItsGhost)
{
    RunIsolated([] {
        SampleRace run;
        ASSERT_TRUE(run.ok);
        run.scripts->Send("time_attack");
        run.race.Run(1, kFrame);
        CPRaceLevel* first = CPRaceLevel::GetInstance();
        ASSERT_NE(first, nullptr) << run.race.Log().Text();
        EXPECT_TRUE(first->m_vehicles.empty());
        EXPECT_FALSE(first->m_ghostCar) << "no record yet, no ghost";
        EXPECT_EQ(run.scripts->HudText("place"), "");
        Ride(run, 30.0f, 10.0f);

        EXPECT_TRUE(run.scripts->Heard("game_interface:show_message:finish!"));
        EXPECT_TRUE(run.scripts->Heard("race:finished"));
        const CPLevelRecord* record = Data().GetRaceRecord(2);
        ASSERT_NE(record, nullptr);
        EXPECT_GT(record->time, 0.0f);
        EXPECT_EQ(record->name, "zil_130_");
        const std::vector<SPRaceGhostSample> recorded = *Data().GetRaceGhostTrack(2);
        ASSERT_GT(recorded.size(), 3u * 15u * 10u) << "about 20 samples a second";

        // The script started the next run itself, against the record's ghost.
        ASSERT_EQ(run.scripts->Starts(), 2);
        CPRaceLevel* second = CPRaceLevel::GetInstance();
        ASSERT_NE(second, nullptr);
        ASSERT_TRUE(second->m_ghostCar) << "the record's car with \"_\" after it: " << run.race.Log().Text();
        CPGameObject& ghost = *second->m_ghostCar;
        int checked = 0;
        Ride(run, 27.0f, 1.5f, [&](int frame) {
            const float t = second->m_raceTime;
            if (frame % 30 != 0 || t <= recorded.front().time || t > recorded.back().time)
                return;
            std::size_t i = 1;
            while (i + 1 < recorded.size() && recorded[i].time < t)
                ++i;
            EXPECT_LT(Vec3Length(ghost.GetPosition() - recorded[i].position), 2.0f) << "at race time " << t;
            ++checked;
        });
        EXPECT_GT(checked, 15);
        EXPECT_NE(run.scripts->HudText("best"), "00:00:00") << "the record to beat";
    });
}

// How many pixels differ from the first by more than a few levels.
std::size_t Varied(const Platform::SurfacePixels& pixels)
{
    std::size_t varied = 0;
    for (std::uint32_t pixel : pixels.argb)
        varied += (pixel & 0xFFFFFF) != (pixels.argb.front() & 0xFFFFFF);
    return varied;
}

// Whether the rectangle of the picture holds more than one colour (beyond a
// few levels).
bool Varies(const Platform::SurfacePixels& pixels, int left, int top, int right, int bottom)
{
    int low[3] = {255, 255, 255}, high[3] = {0, 0, 0};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint32_t pixel = pixels.argb[static_cast<std::size_t>(y * pixels.width + x)];
            for (int c = 0; c < 3; ++c) {
                const int level = static_cast<int>((pixel >> (16 - 8 * c)) & 0xFF);
                low[c] = std::min(low[c], level);
                high[c] = std::max(high[c], level);
            }
        }
    return high[0] - low[0] > 4 || high[1] - low[1] > 4 || high[2] - low[2] > 4;
}

// The mean colour (red, green, blue) over the rectangle of the picture.
std::array<float, 3> MeanColour(const Platform::SurfacePixels& pixels, int left, int top, int right, int bottom)
{
    std::array<double, 3> sum{};
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) {
            const std::uint32_t pixel = pixels.argb[static_cast<std::size_t>(y * pixels.width + x)];
            for (int c = 0; c < 3; ++c)
                sum[static_cast<std::size_t>(c)] += (pixel >> (16 - 8 * c)) & 0xFF;
        }
    const double count = static_cast<double>(right - left) * (bottom - top);
    return {static_cast<float>(sum[0] / count), static_cast<float>(sum[1] / count), static_cast<float>(sum[2] / count)};
}

// A frame of the sample race that `command` starts through its scripts, on
// the GL backend, at `atFrame`, written to `name` where the test was
// started. A time attack rides a first run 20% faster, whose record the
// script's next run races as the ghost.
void RideOnGL(const char* command, int atFrame, const char* name, float speed)
{
    const std::string path = (fs::current_path() / name).string();
    RunIsolated([&] {
        GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "race"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("No OpenGL window can be made here");
        g_screenWidth = kWidth;
        g_screenHeight = kHeight;
        SampleRace run(window.get());
        if (!run.race.Ready())
            KORVANTA_GL_UNAVAILABLE("No OpenGL device can be made here");
        ASSERT_TRUE(run.ok);
        run.scripts->Send(command);
        run.race.Run(1, kFrame);
        ASSERT_NE(CPRaceLevel::GetInstance(), nullptr) << run.race.Log().Text();
        const bool timeAttack = std::string(command) == "time_attack";
        if (timeAttack) {
            Ride(run, speed * 1.2f, 10.0f);
            ASSERT_EQ(run.scripts->Starts(), 2) << "the script's next run";
        }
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
                EXPECT_TRUE(GLTest::WritePng(path, pixels)) << path;
                EXPECT_GT(Varied(pixels), pixels.argb.size() / 4);
                // The sky between the display's top panels: the layout's
                // pixels, the time panel (16, 16, 220 x 64) at the top left,
                // the place panel at the top right (from x 404 here).
                EXPECT_TRUE(Varies(pixels, 250, 0, 390, 80)) << "the sky's rows";
                // The time panel over the sky: its colour steps at its right edge.
                const std::array<float, 3> inside = MeanColour(pixels, 224, 20, 234, 76);
                const std::array<float, 3> outside = MeanColour(pixels, 240, 20, 250, 76);
                float step = 0;
                for (std::size_t c = 0; c < 3; ++c)
                    step = std::max(step, std::fabs(inside[c] - outside[c]));
                EXPECT_GT(step, 20.0f) << "the display's time panel";
                EXPECT_EQ(run.scripts->HudText("time").size(), 8u) << "the time written on its panel";
                written = true;
            },
            timeAttack ? 0.9f : 1.15f);
        EXPECT_TRUE(written);
    });
}

TEST(RaceScriptGL, MidLapWithTheOpponents)
{
    RideOnGL("race", 150, "RaceMidLap.png", 20.0f);
}

TEST(RaceScriptGL, TheGhostAhead)
{
    RideOnGL("time_attack", 200, "RaceGhost.png", 20.0f);
}

} // namespace
