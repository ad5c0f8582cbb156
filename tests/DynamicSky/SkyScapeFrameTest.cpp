/*
 * Drives a loaded SkyScape frame by frame through Render and SwitchWeather and checks what each
 * frame derives. That covers the current keyframe, colours moving towards the next keyframe at
 * per-second rates and clamped to bytes, billboard angles, effects and textures, weather picks and
 * cloud set fades, the overcast grey and the sun light. The sun position goes through g_skyShared
 * and the light through the current level, so several tests seed, reset or replace these between
 * renders. Random weather picks are made repeatable with Platform::Srand.
 */
#include "SkyTestFixture.h"

#include "Core/PLog.h"
#include "Platform/System.h"

using SkyFiles::Sky;

// Uses SkyTest unchanged.
class SkyScapeFrameTest : public SkyTest {};

TEST_F(SkyScapeFrameTest, GreyKeepsTheChosenChannelAndLowersTheOthersBy20)
{
    const struct {
        Vec3 colour;
        int channel;
        Vec3 grey;
    } cases[] = {
        {{30, 40, 50}, 2, {30, 30, 50}},
        {{30, 40, 50}, 0, {10, 10, 30}},
        {{30, 40, 20}, 2, {0, 0, 20}},
        {{30, 40, 50}, 1, {20, 20, 40}},
    };
    // The chosen channel's value goes to blue, and red and green take that value less 20. Channel
    // 0 of (30, 40, 50) picks 30 and gives (10, 10, 30); channel 2 of (30, 40, 20) picks 20 and
    // gives (0, 0, 20).
    for (const auto& c : cases)
        EXPECT_EQ(SkyGrey(c.colour, c.channel), c.grey) << c.channel;
}

TEST_F(SkyScapeFrameTest, KeyframeChangesOnTheFirstFrameItsClockIsGreater)
{
    Sky sky = StandardSky();
    sky.keyframes[0].duration = 1.0f;
    sky.keyframes[1].duration = 1.0f;
    auto scape = LoadSky(sky);
    // A clock exactly at the duration stays.
    scape->Render(1.0f);
    EXPECT_EQ(scape->GetCurrentKeyframe(), 0);
    std::vector<int> seen;
    for (int i = 0; i < 4; ++i) {
        // A change resets the clock. The 0.5 and then 1.0 that follow add up to 1.5, which passes
        // 1, so each 1.0 render switches keyframes and they alternate.
        scape->Render(1.0f);
        seen.push_back(scape->GetCurrentKeyframe());
        scape->Render(0.5f);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 0, 1, 0}));
}

TEST_F(SkyScapeFrameTest, ColoursMoveTowardsTheNextKeyframeAndClampWhereTheyMust)
{
    Sky sky = StandardSky();
    // Red goes from 250 towards 350 and green from 0 towards -100, at 10 per second.
    sky.keyframes[0].fog = Vec3(250, 0, 100);
    sky.keyframes[1].fog = Vec3(350, -100, 100);
    auto scape = LoadSky(sky);
    // 10 sky seconds from 10.. to 110..: 10 per second.
    EXPECT_EQ(scape->GetRates().gradient[0], Vec3(10, 10, 10));
    // After 2 seconds red is 270, clamped to 255, and green is -20, clamped to 0, so the fog reads
    // (255, 0, 100).
    scape->Render(2.0f);
    EXPECT_EQ(scape->GetWorking().gradient[0], Vec3(30, 31, 32));
    EXPECT_EQ(scape->GetWorking().fog, Vec3(255, 0, 100));
    EXPECT_EQ(m_render->GetFogColor(), 0xFFFF0064u);
}

TEST_F(SkyScapeFrameTest, OrbitAngleOfTheLastKeyframeTurnsOnIntoTheFirst)
{
    Sky sky = StandardSky();
    sky.startKeyframe = 1;
    // Starting at keyframe 1, billboard 0 turns from 300 degrees back round to keyframe 0's 60
    // degrees.
    sky.keyframes[1].angles = {300, 0};
    sky.keyframes[0].angles = {60, 0};
    sky.keyframes[1].duration = 4;
    auto scape = LoadSky(sky);
    ASSERT_EQ(scape->GetCurrentKeyframe(), 1);
    // 300 degrees is taken as 300 - 360 = -60, so the turn is +120 degrees in radians over
    // keyframe 1's 4 seconds, not -240.
    const float expected = (60.0f * 0.0174533f - (300.0f * 0.0174533f - 6.2831855f)) / 4.0f;
    EXPECT_NEAR(scape->GetRates().billboardAngles[0], expected, 1e-6f);
    EXPECT_GT(scape->GetRates().billboardAngles[0], 0.0f);
}

TEST_F(SkyScapeFrameTest, KeyframeChangeSelectsEffectsAndAdvancesTextures)
{
    Sky sky = StandardSky();
    sky.billboards[0].textures = {"Data\\Textures\\t0.tga", "Data\\Textures\\t1.tga", "Data\\Textures\\t2.tga"};
    sky.keyframes[0].effects = {1, 0};
    // Each keyframe entered steps billboard 0's texture by one.
    sky.keyframes[0].nextTexture = {1, 0};
    sky.keyframes[1].effects = {0, 0};
    sky.keyframes[1].nextTexture = {1, 0};
    sky.keyframes[0].duration = sky.keyframes[1].duration = 1;
    auto scape = LoadSky(sky);
    SkyBillboard& sun = *scape->GetBillboards()[0];
    // The load's update already stepped past the built texture.
    EXPECT_EQ(sun.GetTextureIndex(), 1);
    EXPECT_EQ(sun.GetEffectIndex(), 1);
    std::vector<int> textures, effects;
    for (int i = 0; i < 4; ++i) {
        // Each 1.5 passes a duration of 1, so every render changes keyframe. The texture steps 1,
        // 2, 0, 1, 2, wrapping at three textures, and the effect follows the keyframe entered: 0
        // for keyframe 1, 1 for keyframe 0.
        scape->Render(1.5f);
        textures.push_back(sun.GetTextureIndex());
        effects.push_back(sun.GetEffectIndex());
    }
    EXPECT_EQ(textures, (std::vector<int>{2, 0, 1, 2}));
    EXPECT_EQ(effects, (std::vector<int>{0, 1, 0, 1}));
}

TEST_F(SkyScapeFrameTest, WeatherNeverRepeatsAndItsDurationStaysWithinTheSpread)
{
    // A fixed seed makes the 300 picks repeatable.
    Platform::Srand(1234);
    auto scape = LoadSky(StandardSky());
    int previous = scape->GetWeatherIndex();
    int changes[3] = {};
    for (int i = 0; i < 300; ++i) {
        scape->SwitchWeather();
        const int index = scape->GetWeatherIndex();
        // A pick never returns the weather already running.
        ASSERT_NE(index, previous);
        ++changes[index];
        previous = index;
        // 20 sky seconds, spread 0.5: 10 to 30 in steps of 0.1.
        EXPECT_GE(scape->GetWeatherDuration(), 10.0f - 1e-3f);
        EXPECT_LT(scape->GetWeatherDuration(), 30.0f);
        // At most the outgoing and the incoming set are active.
        EXPECT_LE(scape->GetActiveCloudSets().size(), 2u);
    }
    // The record drawn with probability 0.3 is accepted less often.
    EXPECT_GT(changes[1], changes[2]);
}

// A change of weather shows in the sky alone: it writes no note to the
// player's terminal.
TEST_F(SkyScapeFrameTest, AChangeOfWeatherWritesNoNote)
{
    // Same seed as above. The log is captured after the load, so only the switches and the frames
    // are checked.
    Platform::Srand(1234);
    auto scape = LoadSky(StandardSky());
    LogCapture log;
    for (int i = 0; i < 3; ++i)
        scape->SwitchWeather();
    for (int frame = 0; frame < 10; ++frame)
        scape->Render(0.5f);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(SkyScapeFrameTest, WeatherPickGivesUpOnRecordsThatAreNeverAccepted)
{
    std::vector<SkyFiles::Weather> weather(2);
    // Record 1 is never accepted on its probability, yet the pick still ends on it after trying,
    // since it is the only record other than the current one.
    weather[1].probability = -1;
    auto scape = LoadSky(StandardSky(), nullptr, weather);
    scape->SwitchWeather();
    EXPECT_EQ(scape->GetWeatherIndex(), 1);
}

TEST_F(SkyScapeFrameTest, WeatherChangeFadesTheOutgoingSetAndBringsInTheNew)
{
    std::vector<SkyFiles::Weather> weather = ThreeWeathers();
    for (SkyFiles::Weather& w : weather) {
        // Long durations with no spread keep the frames below from starting a weather change of
        // their own.
        w.duration = 1000;
        w.spread = 0;
    }
    auto scape = LoadSky(StandardSky(), nullptr, weather);
    CloudSet* a = scape->GetCloudSets().at("set_a.txt").get();
    CloudSet* b = scape->GetCloudSets().at("set_b.txt").get();
    Platform::Srand(7);
    // Switches until record 1, the one that uses set_b.
    while (scape->GetWeatherIndex() != 1)
        scape->SwitchWeather();
    ASSERT_EQ(scape->GetActiveCloudSets(), (std::vector<CloudSet*>{a, b}));
    EXPECT_TRUE(a->m_fadingOut);
    EXPECT_TRUE(b->m_fadingIn);
    // An incoming set's members start fully faded, at the position their set file gives them.
    EXPECT_FLOAT_EQ(b->m_members[0].first->m_fadeB, 0);
    EXPECT_EQ(b->m_members[0].first->m_position, Vec3(-10, 0, 50));
    // Back to a record of set a: the second set is the outgoing one now.
    scape->SwitchWeather();
    ASSERT_EQ(scape->GetActiveCloudSets(), (std::vector<CloudSet*>{b, a}));
    EXPECT_TRUE(b->m_fadingOut);
    EXPECT_TRUE(a->m_fadingIn);
    // Fade A then fade B take 20 sky seconds each; then b leaves the list.
    for (int frame = 0; frame < 200 && scape->GetActiveCloudSets().size() > 1; ++frame)
        scape->Render(0.5f);
    // Once both fades end, the outgoing set is marked finished and leaves the list.
    EXPECT_EQ(scape->GetActiveCloudSets(), (std::vector<CloudSet*>{a}));
    EXPECT_TRUE(b->m_finished);
}

TEST_F(SkyScapeFrameTest, SunLightIsQuantisedToBytesOver256)
{
    const struct {
        float in;
        float out;
    } cases[] = {{1.0f, 255 / 256.0f}, {1.5f, 255 / 256.0f}, {0.5f, 128 / 256.0f},
                 {0.2f, 51 / 256.0f},  {0.0f, 0.0f},         {-0.3f, 0.0f}};
    for (const auto& c : cases) {
        // A direction of (0, 0, -2) is normalised to (0, 0, -1). Each colour channel becomes a
        // byte from 0 to 255 and is then divided by 256, so 1.0 and 1.5 both give 255/256 and -0.3
        // gives 0.
        SetSkySun(Vec3(0, 0, -2), ColorValue(c.in, 0.5f, 0, 1));
        const Platform::Light& light = m_level->m_sunLight;
        EXPECT_FLOAT_EQ(light.diffuse.r, c.out) << c.in;
        EXPECT_FLOAT_EQ(light.specular.r, c.out) << c.in;
        EXPECT_FLOAT_EQ(light.diffuse.a, 1.0f);
        EXPECT_EQ(light.direction, Vec3(0, 0, -1));
    }
    // The light reached the device.
    Platform::Light applied;
    // Slot 0 holds the last light set, whose green of 0.5 became 128/256.
    ASSERT_EQ(Device()->GetLight(0, applied), S_OK);
    EXPECT_FLOAT_EQ(applied.diffuse.g, 128 / 256.0f);
    EXPECT_TRUE(Device()->IsLightEnabled(0));
}

TEST_F(SkyScapeFrameTest, SunLightFollowsTheFirstBillboardAndNeedsOne)
{
    auto scape = LoadSky(StandardSky());
    // Before the first frame the sun stands at its orbit point for angle 0.
    EXPECT_NEAR(Vec3Length(g_skyShared.sunPosition), 8000.0f, 1.0f);
    // A marker direction, so the test can see whether Render writes the light.
    m_level->m_sunLight.direction = Vec3(9, 9, 9);
    scape->Render(0.1f);
    const Vec3 sun = g_skyShared.sunPosition;
    EXPECT_NEAR(Vec3Length(sun), 8000.0f, 1.0f); // orbit 80 x 100
    // The light points from the sun towards the origin: its direction is minus the normalised sun
    // position.
    EXPECT_LT(Vec3Length(m_level->m_sunLight.direction + Vec3Normalize(sun)), 1e-3f);
    // What the renderer's sky interface hands the lens flare.
    EXPECT_EQ(scape->GetSunPosition(), sun);

    Sky bare = StandardSky();
    bare.billboards.clear();
    auto noBillboards = LoadSky(bare);
    // The sun of the sky before does not linger in one without a sun.
    EXPECT_EQ(noBillboards->GetSunPosition(), Vec3());
    EXPECT_EQ(g_skyShared.sunPosition, Vec3());
    // Markers in the shared sun, the light and the renderer show what Render writes without a
    // first billboard: fog and ambient change, the sun and the light do not.
    g_skyShared.sunPosition = Vec3(1, 2, 3);
    m_level->m_sunLight.direction = Vec3(9, 9, 9);
    m_render->SetFogColor(0);
    m_render->SetAmbient(0, 0, 0, 0);
    noBillboards->Render(0.1f);
    EXPECT_EQ(g_skyShared.sunPosition, Vec3(1, 2, 3));
    EXPECT_EQ(m_level->m_sunLight.direction, Vec3(9, 9, 9));
    EXPECT_EQ(m_render->GetFogColor(), 0xFF78828Cu);
    EXPECT_EQ(m_render->GetAmbientColor(), 0x003C3C46u);
}

TEST_F(SkyScapeFrameTest, RenderWithoutALevelWritesNoSunLight)
{
    auto scape = LoadSky(StandardSky());
    // With no current level there is nowhere to hand the sun light, so no light is added.
    m_level.reset();
    scape->Render(0.1f);
    EXPECT_EQ(m_render->GetLightCount(), 0);
}

// The sky hands its sun light to whatever level is current, which queues it
// on the renderer: the game's level while the list has room, a level of
// another kind as that level does it.
TEST_F(SkyScapeFrameTest, TheSunLightIsQueuedByTheCurrentLevel)
{
    auto scape = LoadSky(StandardSky());
    scape->Render(0.1f);
    Platform::Light applied;
    ASSERT_EQ(Device()->GetLight(0, applied), S_OK);
    EXPECT_TRUE(Device()->IsLightEnabled(0));
    // The fixture's CPLevel queues its sun light in slot 0 and nothing else.
    EXPECT_EQ(applied.direction, m_level->m_sunLight.direction);
    EXPECT_FALSE(Device()->IsLightEnabled(1));

    // A full list takes no sun.
    Platform::Light lamp;
    lamp.type = Platform::LightType::Point;
    // Fills every light slot with a point light before the sky renders.
    for (int i = 0; i < CPRender::kMaxLights; ++i)
        ASSERT_TRUE(m_render->AddLight(lamp));
    scape->Render(0.1f);
    for (int i = 0; i < CPRender::kMaxLights; ++i) {
        ASSERT_EQ(Device()->GetLight(i, applied), S_OK);
        EXPECT_EQ(applied.type, Platform::LightType::Point) << i;
    }

    // A level of its own kind decides what becomes of the light.
    struct OwnLevel : IPLevel {
        OwnLevel() { MakeCurrent(this); }
        ~OwnLevel() override { LeaveCurrent(this); }
        std::string GetClassName() const override { return "OwnLevel"; }
        void Stop() override {}
        Platform::Light* GetMainLight() override { return &light; }
        void AddSunLight() override { queued.push_back(light.direction); }
        Platform::Light light;
        std::vector<Vec3> queued;
    };
    // Removes the fixture's level so that OwnLevel is the only current one.
    m_level.reset();
    OwnLevel own;
    scape->Render(0.1f);
    ASSERT_EQ(own.queued.size(), 1u);
    // One render hands the light over once, pointing opposite the sun.
    EXPECT_LT(Vec3Length(own.queued[0] + Vec3Normalize(g_skyShared.sunPosition)), 1e-3f);
    EXPECT_FALSE(Device()->IsLightEnabled(0)) << "the renderer queued no light of its own";
}

TEST_F(SkyScapeFrameTest, OvercastWeatherTurnsTheSkyGreyAndFadesTheBillboards)
{
    std::vector<SkyFiles::Weather> weather(2);
    weather[0].overcast = 1;
    weather[0].fadeTime = 4;
    weather[0].duration = 100;
    weather[0].spread = 0;
    Sky sky = StandardSky();
    for (auto& k : sky.keyframes) {
        k.fog = Vec3(100, 60, 200);
        // Grey channel 3 reads as 2, blue, so the full grey of (100, 60, 200) is (180, 180, 200).
        k.greyChannel = 3;
    }
    auto scape = LoadSky(sky, nullptr, weather);
    // One second of a fade time of 4 gives k = 1/4: (100, 60, 200) moves a quarter of the way to
    // (120, 90, 200).
    scape->Render(1.0f);
    // k = 1 / 4: fog a quarter of the way to grey (180, 180, 200).
    EXPECT_FLOAT_EQ(scape->GetOvercastFade(), 1.0f);
    EXPECT_EQ(m_render->GetFogColor(), 0xFF785AC8u);
    const auto& billboards = scape->GetBillboards();
    // Billboard alphas drop by k times 200 for the first billboard and k times 255 for the second.
    EXPECT_EQ(billboards[0]->GetDrawnVertices()[0].diffuse >> 24, static_cast<std::uint32_t>(255 - 200 * 0.25f));
    EXPECT_EQ(billboards[1]->GetDrawnVertices()[0].diffuse >> 24, static_cast<std::uint32_t>(255 - 255 * 0.25f));
    // Ten more seconds; the fade stops at the fade time of 4 and the fog is fully grey.
    for (int i = 0; i < 10; ++i)
        scape->Render(1.0f);
    EXPECT_FLOAT_EQ(scape->GetOvercastFade(), 4.0f);
    EXPECT_EQ(m_render->GetFogColor(), 0xFFB4B4C8u);
}

TEST_F(SkyScapeFrameTest, OvercastWithoutAFadeTimeIsFullyGreyAtOnce)
{
    std::vector<SkyFiles::Weather> weather(2);
    weather[0].overcast = 1;
    // With a fade time of 0 the full grey applies on the first frame, and the first billboard's
    // alpha is 255 - 200 = 55.
    weather[0].fadeTime = 0;
    weather[0].duration = 100;
    Sky sky = StandardSky();
    for (auto& k : sky.keyframes)
        k.fog = Vec3(100, 60, 200);
    auto scape = LoadSky(sky, nullptr, weather);
    scape->Render(0.5f);
    EXPECT_EQ(m_render->GetFogColor(), 0xFFB4B4C8u);
    EXPECT_EQ(scape->GetBillboards()[0]->GetDrawnVertices()[0].diffuse >> 24, 55u);
}
