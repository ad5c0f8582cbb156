#include "RaceHarness.h"

#include "Core/PGlobalTimer.h"
#include "LauncherExtras/PRaceCamera.h"
#include "LauncherExtras/PRaceCar.h"
#include "LauncherExtras/PSpline.h"
#include "Platform/GraphicsGL.h"
#include "Render/PRenderBlock.h"
#include "Sound/NSound.h"
#include "support/GLTest.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kStep = 1.0f / 60.0f;
constexpr float kRadius = 60.0f;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// The ten kinds of bonus object, in the order the loop meets them.
struct Bonus {
    const char* description;
    const char* listed; // the "update_bonus_list" word of a bonus, null for an obstacle
    const char* sound;
};
const Bonus kBonuses[] = {
    {"pickup_repair.rdf", "repair", "chik"},    {"pickup_boost.rdf", "axel", "bonus_fast"},
    {"pickup_slow.rdf", "brake", "bonus_slow"}, {"pickup_minus.rdf", "minus", "bonus_minus"},
    {"pickup_plus.rdf", "plus", "bonus_plus"},  {"sphere.rdf", nullptr, nullptr},
    {"portal.rdf", "gloom", "enter_sumrak"},    {"spinner.rdf", nullptr, nullptr},
    {"stoplight.rdf", nullptr, nullptr},        {"halo.rdf", nullptr, nullptr},
};
constexpr int kBonusCount = sizeof(kBonuses) / sizeof(kBonuses[0]);

// The three camera sets of the sample car's description (angles in degrees).
struct CameraSet {
    float distance, height, angle, fov;
};
const CameraSet kCameraSets[] = {{8, 3, 17, 60}, {12, 4, 26, 70}, {0.5f, 1.6f, 0, 60}};

// One ride of the player's car round a ring road of radius 60, steered at
// the track four nodes ahead, through the ten kinds of bonus object laid on
// the road, behind the race camera whose set changes every 4 s. An
// obstacle leaves the list once it has reacted, so that the ride goes on.
class LoopRide {
public:
    explicit LoopRide(RaceHarness& race) : m_race(race) {}

    bool Start()
    {
        if (!m_race.Ready() || !m_race.StartAudio())
            return false;
        m_race.LoadStrings();
        m_track = m_race.MakeCircleTrack(kRadius, 8);
        if (!m_track)
            return false;
        StandInRaceLevel& level = m_race.Level();
        level.centrePath = m_track.Get();
        // The race runs: its touch reactions with it.
        level.running = true;
        // The nose (-y) points clockwise at (60, 0): the driving direction.
        m_car = m_race.AddCar(Vec3(kRadius, 0, 1), true);
        if (!m_car)
            return false;
        m_car->SetCarIndex(kSideFirstTeam | kSideSecondTeam | kSidePlayer);
        m_car->m_playerFlag = true;
        m_camera = new CPRaceCamera;
        level.camera = m_camera.Get();
        m_race.Run(30);
        const float z = m_car->GetRenderBox().centre.z;
        for (int i = 0; i < kBonusCount; ++i) {
            const float angle = -(25.0f + 30.0f * static_cast<float>(i)) * kPi / 180.0f;
            CPRefPtr<CPGameObject> bonus = m_race.AddBonus(kBonuses[i].description, Vec3());
            if (!bonus)
                return false;
            const Vec3 offset = bonus->GetRenderBox().centre - bonus->GetPosition();
            bonus->SetPosition(Vec3(kRadius * std::cos(angle), kRadius * std::sin(angle), z) - offset);
            bonus->SetRotation(QuaternionRotationAxis(Vec3(0, 0, 1), angle));
            bonus->UpdateTransforms();
            m_bonuses.push_back(bonus);
        }
        SetGameCommandSink([this](const std::string& script, const std::string& command, const std::string& params) {
            ++m_commands[script + ":" + command + ":" + params];
        });
        return true;
    }

    // One frame: the driver, the car, the physics, the camera.
    void Frame()
    {
        ++m_frame;
        CPRaceCar& model = *m_car->GetRaceCar();
        const Vec3 position = m_car->GetPosition();
        const Matrix4& world = m_car->GetWorldMatrix();
        const Vec3 nose(-world.m[1][0], -world.m[1][1], 0);
        CPLine* node = m_track->GetFirstNode();
        float radius = 30;
        m_track->FindNearestNode(position, radius, 0, node);
        // The road 10 units ahead, clockwise.
        const float ahead = std::atan2(position.y, position.x) - 10.0f / kRadius;
        const Vec3 to = Vec3(kRadius * std::cos(ahead), kRadius * std::sin(ahead), 0) - Vec3(position.x, position.y, 0);
        const float turn = std::atan2(nose.x * to.y - nose.y * to.x, nose.x * to.x + nose.y * to.y);
        // Positive steering turns clockwise.
        const float steering = std::max(-0.7f, std::min(-1.5f * turn, 0.7f));
        m_car->SetDriveInput(model.GetSpeed() < 11.0f ? 1.0f : 0.0f, steering);

        m_car->Update(kStep);
        m_race.Run(1, kStep);
        TakeObstacles();

        StandInRaceLevel& level = m_race.Level();
        level.viewForward = NormalisedOrZero(nose);
        level.playerNode = node;
        level.playerHeading = node ? node->m_heading : 0;
        const CameraSet& set = kCameraSets[(m_frame / 240) % 3];
        m_camera->SetTargetDistance(set.distance);
        m_camera->SetPitch(set.angle * kPi / 180.0f);
        m_camera->SetTargetFieldOfView(set.fov);
        m_camera->SetBasePoint(m_car->GetPosition() + Vec3(0, 0, set.height));
        m_camera->SetSpeed(model.GetSpeed());
        g_frameDelta = kStep;
        m_camera->Update();
        g_frameDelta = 0;
    }

    // Whether every bonus object of the loop has reacted.
    bool AllTaken() const { return std::count(m_taken, m_taken + kBonusCount, true) == kBonusCount; }
    int Count(const std::string& command) const
    {
        const auto found = m_commands.find(command);
        return found == m_commands.end() ? 0 : found->second;
    }
    // What the frame shows: the terrain, the bonuses left, the car.
    void Draw(CPRender& render)
    {
        CPRefPtr<CPRenderBlock> block = render.GetRenderBlock();
        block->ClearFrame();
        block->AddObjectTree(m_race.TerrainObject());
        for (const CPRefPtr<CPGameObject>& bonus : m_bonuses)
            if (bonus)
                block->AddObjectTree(bonus.Get());
        m_car->CollectForDrawing(m_camera.Get(), *block);
    }

    CPRaceVehicleObject& Car() { return *m_car; }
    CPRaceCamera& Camera() { return *m_camera; }
    int FrameCount() const { return m_frame; }
    bool m_taken[kBonusCount] = {};
    std::map<std::string, int> m_commands;
    std::vector<CPRefPtr<CPGameObject>> m_bonuses;

private:
    void TakeObstacles()
    {
        CPRaceVehicleObject& car = *m_car;
        const bool reacted[kBonusCount] = {
            Count("main:update_bonus_list:repair") > 0, Count("main:update_bonus_list:axel") > 0,
            Count("main:update_bonus_list:brake") > 0,  Count("main:update_bonus_list:minus") > 0,
            Count("main:update_bonus_list:plus") > 0,   car.m_sphereBounceCount > 0,
            Count("main:update_bonus_list:gloom") > 0,  car.m_lastSpinTime > 0,
            car.m_timedEffect && car.m_locked,          car.m_lastHaloTime > 0,
        };
        std::list<LevelBonus>& list = CPGameData::GetInstance()->m_levelBonuses;
        for (int i = 0; i < kBonusCount; ++i) {
            if (!reacted[i] || m_taken[i])
                continue;
            m_taken[i] = true;
            list.remove_if(
                [&](const LevelBonus& entry) { return entry.object == m_bonuses[static_cast<std::size_t>(i)]; });
        }
    }

    RaceHarness& m_race;
    CPRefPtr<CPSpline> m_track;
    CPRefPtr<CPRaceVehicleObject> m_car;
    CPRefPtr<CPRaceCamera> m_camera;
    int m_frame = 0;
};

// The car runs the loop and meets each kind of bonus object with its
// reaction, its sound and its messages; rolled over, it is put back on the
// track upright. What a ride leaves on the heap is reported.
TEST(RaceLoop, TheCarRunsTheLoopThroughEveryKindOfBonus)
{
    RunIsolated([] {
        const std::size_t heapBefore = HeapInUse();
        const std::size_t objectsBefore = LiveObjectCount();
        {
            RaceHarness race(RaceTerrain::Loop);
            LoopRide ride(race);
            ASSERT_TRUE(ride.Start());
            for (int frame = 0; frame < 60 * 120 && !ride.AllTaken(); ++frame) {
                ride.Frame();
            }
            for (int i = 0; i < kBonusCount; ++i) {
                EXPECT_TRUE(ride.m_taken[i]) << kBonuses[i].description << " never reacted";
                if (kBonuses[i].sound) {
                    CPRefPtr<CNSound> sound = CNAudio::GetInstance()->GetSound(kBonuses[i].sound);
                    EXPECT_TRUE(sound && sound->IsPlaying()) << kBonuses[i].sound;
                }
            }
            std::printf("the loop's ten bonus objects reacted within %.1f s\n",
                        static_cast<double>(ride.FrameCount()) * kStep);
            EXPECT_GT(ride.Count("game_interface:show_message:remont!"), 0);
            EXPECT_GT(ride.Count("game_interface:update_arrows:0"), 0);

            // Rolled over: back on the track, upright, along it.
            CPRaceVehicleObject& car = ride.Car();
            car.m_locked = false;
            car.m_respawnCooldown = 0;
            car.SetRotation(QuaternionRotationAxis(Vec3(0, 1, 0), kPi));
            car.UpdateTransforms();
            ride.Frame();
            EXPECT_EQ(car.m_respawnCooldown, 1.0f - kStep);
            const float fromCentre = std::hypot(car.GetPosition().x, car.GetPosition().y);
            EXPECT_NEAR(fromCentre, kRadius, 1.5f) << "back on the ring road";
            EXPECT_GT(car.GetWorldMatrix().m[2][2], 0.99f);
            for (int frame = 0; frame < 120; ++frame)
                ride.Frame();
            EXPECT_GT(car.GetWorldMatrix().m[2][2], 0.9f) << "it drives on";
        }
        std::printf("one loop ride leaves %lld bytes on the heap in %lld engine objects\n",
                    static_cast<long long>(HeapInUse()) - static_cast<long long>(heapBefore),
                    static_cast<long long>(LiveObjectCount()) - static_cast<long long>(objectsBefore));
    });
}

// Screenshots of the ride on the GL backend, left where the test runs: the
// car on the loop behind the race camera, and the moment a bonus is taken.
TEST(RaceLoopGL, TheCarOnTheLoopBehindTheRaceCamera)
{
    // Where the test runs (the test build's folder), as the other GL tests
    // leave their pictures; the harness works in a folder of its own.
    const std::filesystem::path shots = std::filesystem::current_path();
    const auto shotPath = [&shots](const char* name) { return (shots / name).string(); };
    RunIsolated([&] {
        GLTest::WindowPtr window(GLTest::CreateWindow(kWidth, kHeight, "race loop"));
        if (!window)
            KORVANTA_GL_UNAVAILABLE("no GL window");
        CPRender::SetDesktopSizeQuery([](int& width, int& height) {
            width = kWidth;
            height = kHeight;
        });
        RaceHarness race(RaceTerrain::Loop, window.get());
        g_bloom = 0;
        LoopRide ride(race);
        ASSERT_TRUE(ride.Start());
        CPRender& render = race.Render();
        for (std::int32_t layer = 0; layer < CPRender::kScreenLayer; ++layer)
            render.SetLayerCamera(layer, CPRefPtr<CPBaseCamera>(ride.Camera().GetFirstView()));
        if (CPMaterialLibrary* library = CPMaterialLibrary::GetInstance())
            race.TerrainMesh()->SetMaterial(library->GetMaterial(100, "simple.fx", {"grass.tga"}));
        // No level lights the scene: a full ambient shows it.
        render.SetAmbient(0xFFB0B0B0u, 0.7f, 0.7f, 0.7f);

        const auto shoot = [&](const char* name) {
            CPPerspectiveCamera& view = *ride.Camera().GetFirstView();
            if (Vec3LengthSq(view.eye - view.target) == 0) {
                // A camera that placed nothing: a chase view of the first set.
                const Matrix4& world = ride.Car().GetWorldMatrix();
                const Vec3 nose = NormalisedOrZero(Vec3(-world.m[1][0], -world.m[1][1], 0));
                view.target = ride.Car().GetPosition() + Vec3(0, 0, 1);
                view.eye = ride.Car().GetPosition() - nose * 10.0f + Vec3(0, 0, 4);
                view.up = Vec3(0, 0, 1);
                view.fieldOfView = 60 * kPi / 180;
                view.nearDistance = 1;
                view.farDistance = 500;
                view.viewDirty = view.projectionDirty = true;
                view.Update();
            }
            ride.Draw(render);
            render.Update();
            Platform::SurfacePixels pixels;
            GLTest::ReadBackBuffer(render, pixels);
            EXPECT_TRUE(GLTest::WritePng(shotPath(name), pixels)) << shotPath(name);
        };
        for (int frame = 0; frame < 200; ++frame)
            ride.Frame();
        shoot("race_loop.png");
        int taken = 0;
        for (int frame = 0; frame < 60 * 60 && !ride.AllTaken(); ++frame) {
            ride.Frame();
            const int now = static_cast<int>(std::count(ride.m_taken, ride.m_taken + kBonusCount, true));
            if (now > taken && now == 2)
                shoot("race_bonus_taken.png");
            taken = now;
        }
    });
}

} // namespace
