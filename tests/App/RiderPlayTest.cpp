#include "PlayThrough.h"

#include "Game/PCamera.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Physics/PCar.h"
#include "Platform/AudioRiff.h"
#include "Render/PRender.h"
#include "Sound/NSound.h"
#include "support/SunkParts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <ostream>

using namespace Platform;

namespace {

const char kPlayerConfig[] = "screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 0\r\n";

// A ride of level1 as a player rides it, watching the display: the countdown,
// the rider's life and weapon, the enemies' hits, the wreck and the restart.
class RiderPlay : public PlayThroughFixture {
protected:
    static constexpr int kCruisingSpeed = 14;

    void StartRide(const std::string& config = kPlayerConfig)
    {
        StartGame(config);
        ASSERT_TRUE(PlayUntil([] { return Shown("start") != nullptr; }, 50));
        ASSERT_TRUE(Click("start", "start"));
        ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr; }, 20));
    }

    static std::string Message() { return Text("hud", "message"); }
    static int Speed() { return std::atoi(Text("hud", "speed").c_str()); }

    bool CountdownEnds()
    {
        return PlayUntil([] { return Message() == "go!"; }, 150);
    }

    // Throttle by the speedometer until `seen` holds, at most `limit` frames.
    bool RideUntil(const std::function<bool()>& seen, int limit)
    {
        for (int i = 0; i < limit; ++i) {
            if (seen())
                break;
            if (Speed() < kCruisingSpeed)
                Hold(DIK_UP);
            else
                Release(DIK_UP);
            Play(1);
        }
        Release(DIK_UP);
        return seen();
    }

    // How many times a sound of the game folder's "Data/Sounds" started: its
    // buffers are told by the samples they hold.
    int SoundStarts(const std::string& file) const
    {
        const std::string wave = ReadGameFile("Data/Sounds/" + file);
        return std::accumulate(m_audio.buffers.begin(), m_audio.buffers.end(), 0, [&](int sum, const auto& buffer) {
            const std::string samples(buffer->data.begin(), buffer->data.end());
            return sum + (!samples.empty() && wave.find(samples) != std::string::npos ? buffer->starts : 0);
        });
    }

    // The 2D sound buffer that holds that file of the game folder's
    // "Data/Sounds" (the named sounds hold the same hum in 3D).
    const Platform::HeadlessSoundBuffer* Buffer2D(const std::string& file) const
    {
        const std::string wave = ReadGameFile("Data/Sounds/" + file);
        for (const auto& buffer : m_audio.buffers) {
            const std::string samples(buffer->data.begin(), buffer->data.end());
            if (buffer->alive && !(buffer->flags & Platform::SOUND_CTRL_3D) && !samples.empty() &&
                wave.find(samples) != std::string::npos)
                return buffer.get();
        }
        return nullptr;
    }

    // The game camera's field of view, degrees.
    static float ViewDegrees()
    {
        const CPLevel* level = CPLevel::GetInstance();
        if (!level || !level->m_camera || !level->m_camera->GetViewCamera())
            return 0;
        return level->m_camera->GetViewCamera()->fieldOfView * 180.0f / 3.14159265f;
    }

    // Brakes to a standstill (reverse while the bike still rolls).
    void Stop()
    {
        for (int i = 0; i < 200 && Speed() > 1; ++i) {
            Hold(DIK_DOWN);
            Play(1);
        }
        Release(DIK_DOWN);
    }

    static Vec3 BikePosition()
    {
        const CPLevel* level = CPLevel::GetInstance();
        return level && level->m_playerVehicle ? level->m_playerVehicle->GetPosition() : Vec3();
    }

    // The heavy rider waits behind the gun post's crates (level1's source
    // "src_crate"); its bolts reach 25 to 40 m.
    static float FromTheHeavyRider()
    {
        const Vec3 bike = BikePosition();
        return std::hypot(bike.x - 30, bike.y - 14);
    }

    // Rides by the heavy rider, which takes up arms as the bike comes near,
    // then backs up towards the start, into the reach of its bolts, and stops.
    void StopInTheHeavyRidersReach()
    {
        ASSERT_TRUE(RideUntil([] { return FromTheHeavyRider() < kNear; }, 300));
        Stop();
        for (int i = 0; i < 400 && BikePosition().x > kBackTo; ++i) {
            Hold(DIK_DOWN);
            Play(1);
        }
        Release(DIK_DOWN);
        for (int i = 0; i < 100 && Speed() > 1; ++i) {
            Hold(DIK_UP);
            Play(1);
        }
        Release(DIK_UP);
        Play(25);
        ASSERT_GT(FromTheHeavyRider(), 25);
        ASSERT_LT(FromTheHeavyRider(), 40);
    }

    // The hits the bike's script heard, by their amounts.
    std::vector<std::string> HitsSince(std::size_t first) const
    {
        std::vector<std::string> hits;
        const std::vector<HeardCommand> heard = Heard("jeep", "damage");
        for (std::size_t i = first; i < heard.size(); ++i)
            if (std::atof(heard[i].Params().c_str()) > 0)
                hits.push_back(heard[i].Params());
        return hits;
    }

    // R loads the level anew: the display shows the new countdown.
    bool RestartWithR()
    {
        Tap(DIK_R);
        return PlayUntil([] { return Shown("hud") != nullptr && Message() == "3"; }, 60);
    }

    // Nearer than this the riders take up arms; the bike backs up to this x.
    static constexpr float kNear = 22;
    static constexpr float kBackTo = 6;
};

// The ride starts with a countdown that holds the rider.
TEST_F(RiderPlay, TheCountdownHoldsTheRiderThenLetsGo)
{
    StartRide();
    Play(1);
    EXPECT_EQ(Text("hud", "life"), "100");
    EXPECT_EQ(Text("hud", "weapon"), "Machine gun");
    EXPECT_EQ(Message(), "3");
    Hold(DIK_UP);
    ASSERT_TRUE(PlayUntil([] { return Message() == "1"; }, 100));
    EXPECT_EQ(Text("hud", "time"), "00:00") << "the clock waits for the start";
    // Nothing is chosen before the start either.
    Tap(DIK_E);
    EXPECT_EQ(Text("hud", "weapon"), "Machine gun");
    ASSERT_TRUE(CountdownEnds());
    EXPECT_EQ(Speed(), 0) << "the throttle does nothing before the start";
    Play(70);
    Release(DIK_UP);
    EXPECT_GT(Speed(), 0);
    EXPECT_EQ(Text("hud", "time"), "00:01");
}

// The jump key (LCtrl, "jump" in Actions.cfg) hops the bike off the road
// and back; another press before the pause is over does nothing.
TEST_F(RiderPlay, TheJumpKeyHopsTheBikeOncePerPause)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    Play(25);
    // How high the bike rises within a second after a press, and how high
    // it stands at the end of that second.
    float top = 0;
    const auto hop = [this, &top] {
        const float from = BikePosition().z;
        Hold(DIK_LCONTROL);
        top = from;
        for (int i = 0; i < 60; ++i) {
            Play(1);
            Release(DIK_LCONTROL);
            top = std::max(top, BikePosition().z);
        }
        return top - from;
    };
    EXPECT_GT(hop(), 0.3f) << "the bike hops";
    EXPECT_LT(BikePosition().z, top - 0.15f) << "and lands";
    EXPECT_LT(hop(), 0.1f) << "a second press within the pause is no hop";
    Play(10);
    EXPECT_GT(hop(), 0.3f) << "after the pause it hops again";
}

// Each weapon chosen shows on the display, by the name the shop gives it,
// and sounds.
TEST_F(RiderPlay, WeaponsCycleOnTheDisplay)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    const std::size_t keys = Heard("gamemenu", "key_action").size();
    const int changes = SoundStarts("change_weapon.wav");
    const int undos = SoundStarts("undo_weapon.wav");
    Tap(DIK_E);
    EXPECT_EQ(Text("hud", "weapon"), "Rocket launcher");
    Tap(DIK_E);
    EXPECT_EQ(Text("hud", "weapon"), "Machine gun");
    Tap(DIK_Q);
    EXPECT_EQ(Text("hud", "weapon"), "Rocket launcher");
    Tap(DIK_Q);
    EXPECT_EQ(Text("hud", "weapon"), "Machine gun");
    EXPECT_EQ(Heard("gamemenu", "key_action").size(), keys + 8);
    // Both guns are loaded: every step changes the weapon, none is undone.
    EXPECT_EQ(SoundStarts("change_weapon.wav"), changes + 4);
    EXPECT_EQ(SoundStarts("undo_weapon.wav"), undos);

    // The tuning keys step through the car's values and show the value they
    // select or change, as the bike's description names it.
    Tap(DIK_F5);
    EXPECT_EQ(Message(), "wheels x = 0");
    for (int i = 0; i < 8; ++i)
        Tap(DIK_F6);
    EXPECT_EQ(Message(), "wheels damping = 600");
    Tap(DIK_F8);
    EXPECT_EQ(Message(), "wheels damping = 610");
    Tap(DIK_F7);
    EXPECT_EQ(Message(), "wheels damping = 600");
}

// A bike held at the start after "go!" is out of every enemy's sight: the
// riders fire only at a rider who comes by them.
TEST_F(RiderPlay, NoEnemyFiresAtABikeHeldAtTheStart)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    const std::size_t hits = Heard("jeep", "damage").size();
    for (int i = 0; i < 250; ++i) {
        Play(1);
        ASSERT_EQ(Text("hud", "life"), "100") << "frame " << i << " after go!";
    }
    EXPECT_EQ(HitsSince(hits), std::vector<std::string>{});
}

// The gun post shows its pulse by the crates as a rider who set off late
// passes them (the pulse reaches the road): the show hurts nobody.
TEST_F(RiderPlay, ThePostsShowHurtsNoRiderPassingItsCrates)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    Play(200);
    const std::size_t hits = Heard("jeep", "damage").size();
    for (int i = 0; i < 300 && BikePosition().x < 40; ++i) {
        Hold(DIK_UP);
        Play(1);
    }
    Release(DIK_UP);
    ASSERT_GE(BikePosition().x, 40) << "past the post's crates";
    EXPECT_EQ(HitsSince(hits), std::vector<std::string>{});
    EXPECT_EQ(Text("hud", "life"), "100");
}

// The heavy rider behind the gun post's crates calls bolts down on a bike
// that has come by it and stopped in its reach.
TEST_F(RiderPlay, EnemyHitsWreckTheRiderAndRestartMendsIt)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    StopInTheHeavyRidersReach();
    ASSERT_TRUE(PlayUntil([] { return Text("hud", "life") != "100"; }, 150)) << "an enemy hits";
    EXPECT_EQ(Text("hud", "life"), "080");
    // The fifth bolt leaves nothing: life 0 wrecks.
    ASSERT_TRUE(PlayUntil([] { return Message() == "wrecked! R rides again"; }, 700)) << "the rider wrecks";
    EXPECT_EQ(Text("hud", "life"), "000");
    EXPECT_EQ(Heard("main", "say_critical").size(), 1u);
    EXPECT_EQ(Heard("gamemenu", "say_critical").size(), 1u);
    const std::size_t strikes = Heard("gamemenu", "bolt_strike").size();
    // The clock stops at the wreck.
    Play(1);
    const std::string wreckedAt = Text("hud", "time");
    Play(200);
    EXPECT_EQ(Heard("gamemenu", "bolt_strike").size(), strikes) << "nobody fires at a wreck";
    EXPECT_EQ(Text("hud", "time"), wreckedAt) << "the clock stands";

    // A wreck does not ride.
    Hold(DIK_UP);
    Play(30);
    Release(DIK_UP);
    EXPECT_EQ(Speed(), 0);

    const std::size_t rides = Heard("main", "ride").size();
    ASSERT_TRUE(RestartWithR());
    ASSERT_EQ(Heard("main", "ride").size(), rides + 1);
    EXPECT_EQ(Heard("main", "ride").back().Params(), "restart");
    EXPECT_EQ(Text("hud", "life"), "100");
    EXPECT_EQ(Text("hud", "time"), "00:00");
    EXPECT_LT(BikePosition().x, 1) << "at the start posts";
    ASSERT_TRUE(CountdownEnds());
    ASSERT_TRUE(RideUntil([] { return Speed() >= kCruisingSpeed; }, 300)) << "the rider rides again";
    EXPECT_NE(Text("hud", "time"), "00:00") << "the clock runs again";

    // Wrecked again, as often as the life runs out.
    StopInTheHeavyRidersReach();
    ASSERT_TRUE(PlayUntil([] { return Message() == "wrecked! R rides again"; }, 700));
    EXPECT_EQ(Text("hud", "life"), "000");
}

// A wreck silences the engine as the finish does, for as long as the wreck
// stands; R brings it back with the new bike.
TEST_F(RiderPlay, AWreckSilencesTheEngineUntilR)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    ASSERT_GT(EngineHumsPlaying(), 0) << "the engine hums through the ride";
    StopInTheHeavyRidersReach();
    ASSERT_TRUE(PlayUntil([] { return Message() == "wrecked! R rides again"; }, 900)) << "the rider wrecks";
    Play(1);
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(EngineHumsPlaying(), 0) << "frame " << i << " after the wreck";
        Play(1);
    }
    ASSERT_TRUE(RestartWithR());
    Play(2);
    EXPECT_GT(EngineHumsPlaying(), 0) << "the new bike's engine";
}

// Lean back held at a standstill from "go!" for three seconds: the bike
// rears up and goes over onto its back, which starts the ride again; the
// countdown holds the new bike upright whatever the rider holds, and the lean
// takes it up again from "go!". Nothing of it goes more than 5 cm into the
// road, or 15 cm as the new bike drops onto it.
TEST_F(RiderPlay, ALeanHeldAtAStandstillLeavesNothingInTheRoad)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    Hold(DIK_LEFT);
    bool restarted = false, reared = false;
    for (int i = 0; i < 180; ++i) {
        ASSERT_TRUE(Play(1));
        const CPLevel* level = CPLevel::GetInstance();
        ASSERT_TRUE(level && level->m_playerVehicle);
        CPVehicleObject& bike = *level->m_playerVehicle;
        auto* car = dynamic_cast<CPCar*>(bike.m_car.Get());
        ASSERT_TRUE(car && car->GetBody());
        Platform::PhysicsBody& body = *car->GetBody();
        const float up = Vec3Rotate(Vec3(0, 0, 1), body.GetRotation()).z;
        const bool counting = Message() == "3" || Message() == "2" || Message() == "1";
        restarted = restarted || counting;
        if (counting)
            EXPECT_GT(up, 0.99f) << "frame " << i << ": the countdown holds the bike";
        else if (restarted)
            reared = reared || up < 0.7f;
        const float allowed = body.GetVelocity().z < -3 ? 0.15f : 0.05f;
        EXPECT_LE(BoxSunk(bike, body), allowed) << "frame " << i;
        EXPECT_LE(DrawnSunk(*car->m_wheels[0].object), allowed) << "front wheel, frame " << i;
        EXPECT_LE(DrawnSunk(*car->m_wheels[1].object), allowed) << "rear wheel, frame " << i;
        if (HasFailure())
            break;
    }
    Release(DIK_LEFT);
    EXPECT_TRUE(restarted) << "the bike went over onto its back";
    EXPECT_TRUE(reared) << "the lean takes the new bike up from go!";
}

// The keys are kept as the player holds them while R loads the level anew:
// a throttle held through the restart, or pressed while the level loads,
// drives the new bike from "go!" on; one let go meanwhile does not.
struct ThrottleThroughR {
    const char* name;
    bool heldBefore;
    bool heldAfter;
    bool underWay;
};

void PrintTo(const ThrottleThroughR& item, std::ostream* os)
{
    *os << item.name;
}

class RidingThroughR : public RiderPlay, public ::testing::WithParamInterface<ThrottleThroughR> {};

TEST_P(RidingThroughR, TheThrottleIsAsThePlayerHoldsIt)
{
    const ThrottleThroughR& item = GetParam();
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    ASSERT_TRUE(RideUntil([] { return BikePosition().x > 5; }, 200));
    if (item.heldBefore)
        Hold(DIK_UP);
    Play(2);
    Hold(DIK_R);
    Play(1);
    Release(DIK_R);
    if (item.heldAfter)
        Hold(DIK_UP);
    else
        Release(DIK_UP);
    ASSERT_TRUE(PlayUntil([] { return Shown("hud") != nullptr && Message() == "3"; }, 60)) << "the countdown again";
    EXPECT_LT(BikePosition().x, 1) << "at the start posts";
    ASSERT_TRUE(CountdownEnds());
    // Within a second of "go!".
    Play(50);
    if (item.underWay) {
        EXPECT_GT(Speed(), 0);
        EXPECT_GT(BikePosition().x, 1);
    } else {
        EXPECT_EQ(Speed(), 0);
    }
    Release(DIK_UP);
}

INSTANTIATE_TEST_SUITE_P(Keys, RidingThroughR,
                         ::testing::Values(ThrottleThroughR{"HeldThroughR", true, true, true},
                                           ThrottleThroughR{"PressedWhileTheLevelLoads", false, true, true},
                                           ThrottleThroughR{"LetGoWhileTheLevelLoads", true, false, false}),
                         [](const ::testing::TestParamInfo<ThrottleThroughR>& info) { return info.param.name; });

// A bolt still falling when R takes the rider back to the start hurts
// nobody: nothing strikes while the countdown holds the bike.
TEST_F(RiderPlay, NothingStrikesDuringTheCountdown)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    StopInTheHeavyRidersReach();
    ASSERT_TRUE(PlayUntil([] { return Text("hud", "life") != "100"; }, 150)) << "an enemy hits";
    // The next bolt comes two seconds after the last and falls for 0.3 s:
    // from the frame of a strike, R while the next one falls.
    ASSERT_TRUE(PlayUntil([] { return Text("hud", "life") == "060"; }, 150)) << "the next bolt strikes";
    Play(108);
    ASSERT_EQ(Text("hud", "life"), "060") << "the next bolt has not struck yet";
    const std::size_t strikes = Heard("gamemenu", "bolt_strike").size();
    ASSERT_TRUE(RestartWithR());
    for (int i = 0; i < 150 && Message() != "go!"; ++i) {
        EXPECT_EQ(Text("hud", "life"), "100");
        Play(1);
    }
    EXPECT_EQ(Message(), "go!");
    EXPECT_EQ(Heard("gamemenu", "bolt_strike").size(), strikes);
}

// The repair on the riding line at x 62 gives back the life a bolt took.
TEST_F(RiderPlay, TheRepairShowsOnTheDisplay)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    StopInTheHeavyRidersReach();
    ASSERT_TRUE(PlayUntil([] { return Text("hud", "life") != "100"; }, 150)) << "the heavy rider's bolt strikes";
    int before = 0;
    const auto repaired = [this] {
        for (const HeardCommand& heard : Heard("main", "update_bonus_list"))
            if (heard.Params() == "repair")
                return true;
        return false;
    };
    ASSERT_TRUE(RideUntil(
        [&] {
            if (repaired())
                return true;
            before = std::atoi(Text("hud", "life").c_str());
            return false;
        },
        600))
        << "the repair is taken";
    Play(2);
    EXPECT_LT(before, 100);
    EXPECT_EQ(std::atoi(Text("hud", "life").c_str()), std::min(before + 20, 100));
}

TEST_F(RiderPlay, TheBoltsStrikeFlashesTheScene)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    StopInTheHeavyRidersReach();
    const std::size_t strikes = Heard("gamemenu", "bolt_strike").size();
    ASSERT_TRUE(PlayUntil([&] { return Heard("gamemenu", "bolt_strike").size() > strikes; }, 150));
    Play(1);
    ASSERT_NE(CPRender::GetInstance(), nullptr);
    EXPECT_GT(CPRender::GetInstance()->GetLightCoeff(), 2.0f);
    EXPECT_TRUE(PlayUntil([] { return CPRender::GetInstance()->GetLightCoeff() == 2.0f; }, 40)) << "the flash fades";
}

// The boost on the road at x 30 fills the meter; nitro held burns it, a
// third of a second for a full meter, and widens the view towards the second
// camera's 70 degrees while it burns, which eases back to the first's 60
// once the meter is empty.
TEST_F(RiderPlay, TheBoostWidensTheView)
{
    StartRide();
    ASSERT_TRUE(CountdownEnds());
    EXPECT_NEAR(ViewDegrees(), 60, 0.01);
    const int boosts = SoundStarts("bonus_fast.wav");
    ASSERT_TRUE(RideUntil([&] { return SoundStarts("bonus_fast.wav") > boosts; }, 300)) << "the boost is taken";
    Hold(DIK_SPACE);
    ASSERT_TRUE(PlayUntil([] { return ViewDegrees() > 60.5f; }, 5));
    float widest = 0;
    EXPECT_TRUE(PlayUntil(
        [&] {
            widest = std::max(widest, ViewDegrees());
            return widest > 65 && ViewDegrees() < widest;
        },
        40))
        << "the meter runs out: " << ViewDegrees();
    EXPECT_TRUE(PlayUntil([] { return std::fabs(ViewDegrees() - 60) < 0.01f; }, 100)) << ViewDegrees();
    Release(DIK_SPACE);
}

// The engine hums from the countdown on, looping, at the sound volume's
// level, the music's level at the same setting, and higher the faster the
// bike goes.
TEST_F(RiderPlay, TheEngineHumsThroughTheRide)
{
    StartRide();
    Play(2);
    const Platform::HeadlessSoundBuffer* engine = Buffer2D("main.wav");
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->playing) << "it idles through the countdown";
    ASSERT_TRUE(CountdownEnds());
    const std::uint32_t idle = engine->frequency;
    // The sample's sound and music volumes are both 0.5.
    EXPECT_EQ(engine->volume, VolumeToAttenuation(0.5f));
    for (int i = 0; i < 120; ++i) {
        Hold(DIK_UP);
        Play(1);
        ASSERT_TRUE(engine->playing && engine->looping) << "frame " << i;
    }
    Release(DIK_UP);
    EXPECT_GT(engine->frequency, idle * 1.3) << "at speed " << Speed();
    EXPECT_EQ(engine->starts, 1);
}

// The mix a player hears, written by OpenAL Soft's wave writer in place of a
// sound card (16-bit stereo at 22050 Hz, in real time), with frames at a
// player's pace so that the sounds overlap as they do for a player.
class RiderHearing : public RiderPlay {
protected:
    void SetUp() override
    {
        RiderPlay::SetUp();
        m_mixFile = m_output.Path() + "/mix.wav";
        m_output.WriteFile("alsoft.conf", "[general]\nchannels = stereo\nsample-type = int16\nfrequency = 22050\n"
                                          "hrtf = false\n[wave]\nfile = " +
                                              m_mixFile + "\n");
        // Read by OpenAL Soft once, when the game first opens the device.
        m_conf = std::make_unique<ScopedEnvironment>("ALSOFT_CONF", m_output.Path() + "/alsoft.conf");
        m_driver = std::make_unique<ScopedEnvironment>("ALSOFT_DRIVERS", "wave");
        SetAudioBackend(nullptr);
        m_playerPace = true;
    }

    void TearDown() override
    {
        RiderPlay::TearDown();
        m_driver.reset();
        m_conf.reset();
    }

    // Closes the game as a player closes its window; the sound device closes
    // with it and the writer completes its file. The mix's samples, both
    // channels.
    std::vector<std::int16_t> HeardToTheEnd()
    {
        CloseWindow();
        EXPECT_TRUE(PlayToTheEnd(300)) << "the game ends";
        std::vector<std::int16_t> samples;
        RiffFile file;
        RiffChunk riff;
        WaveFormat format;
        RiffChunk data;
        if (FAILED(file.OpenDisk(m_mixFile)) ||
            FAILED(file.Descend(riff, nullptr, MakeFourCC('W', 'A', 'V', 'E'), true)) ||
            FAILED(ReadWaveFormat(file, riff, format)) || FAILED(file.Seek(riff.dataOffset)) ||
            FAILED(file.Descend(data, &riff, MakeFourCC('d', 'a', 't', 'a')))) {
            ADD_FAILURE() << "no mix was written";
            return samples;
        }
        EXPECT_EQ(format.bitsPerSample, 16);
        samples.resize(data.available / 2);
        std::memcpy(samples.data(), file.Data() + data.dataOffset, samples.size() * 2);
        return samples;
    }

    std::string m_mixFile;
    TempFolder m_output;
    std::unique_ptr<ScopedEnvironment> m_conf;
    std::unique_ptr<ScopedEnvironment> m_driver;
};

// At Sound 100% nothing reaches full scale, from the menu through a ride's
// start (its countdown, the engine's start, the weapon chosen) to a bolt
// that strikes the bike.
TEST_F(RiderHearing, NothingNearsFullScaleFromTheRidesStartToABolt)
{
    StartRide("screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 0\r\nsoundVolume = 1\r\n"
              "musicVolume = 1\r\n");
    const auto rideStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(CountdownEnds());
    StopInTheHeavyRidersReach();
    ASSERT_TRUE(PlayUntil([] { return Text("hud", "life") != "100"; }, 150)) << "a bolt strikes";
    // The strike's crackle to its end.
    Play(60);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - rideStart).count();

    const std::vector<std::int16_t> mix = HeardToTheEnd();
    ASSERT_GT(mix.size() / 2, static_cast<std::size_t>(22050 * seconds)) << "the whole ride is heard";
    int peak = 0;
    std::size_t at = 0;
    for (std::size_t i = 0; i < mix.size(); ++i)
        if (std::abs(mix[i]) > peak) {
            peak = std::abs(mix[i]);
            at = i;
        }
    EXPECT_GT(peak, 3000) << "the ride is heard at all";
    EXPECT_LT(peak, 0.95 * 32768) << "at " << at / 2 / 22050.0 << " s of the mix, whose last " << seconds
                                  << " s are the ride";
}

} // namespace
