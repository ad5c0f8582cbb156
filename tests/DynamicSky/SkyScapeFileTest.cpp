/*
 * Loads sky files written by the SkyTest fixture through SkyScape::Load and checks what comes
 * back: header values, keyframes, billboards, cloud set names, the weather list and the first
 * weather the load starts. Each test builds a SkyFiles::Sky, changes fields or whole header lines,
 * writes and loads it with LoadSky, then reads the getters. Header values are taken by position,
 * so a left-out line shifts every later value. The broken-file cases also render 100 frames after
 * a partial load, and NaN colours, whether written in the file or produced by an infinite rate,
 * end up as 0.
 */
#include "SkyTestFixture.h"

#include "Platform/System.h"
#include "support/ResourceUse.h"

#include <cmath>
#include <functional>

using SkyFiles::Sky;

// Adds nothing to SkyTest, so each test starts with the renderer, level, effect and texture files
// that its SetUp writes.
class SkyScapeFileTest : public SkyTest {};

TEST_F(SkyScapeFileTest, ReadsHeaderKeyframesBillboardsAndStartsTheFirstWeather)
{
    Sky sky = StandardSky();
    sky.timeScale = 2.5f;
    // Angles are written in degrees and read as radians with the factor 0.0174533, so 90 becomes
    // 90 × 0.0174533.
    sky.keyframes[0].angleDegrees = 90;
    // The grey channel reads back one below the written value: 1 becomes 0.
    sky.keyframes[0].greyChannel = 1;
    sky.keyframes[1].sun = Vec3(200, 140, 10);
    sky.keyframes[1].ambient = Vec3(130, 20, 0);
    // Doubling applies to this keyframe only; keyframe 0 keeps its sun of (200, 180, 160).
    sky.keyframes[1].doubling = 1;
    // set_a.txt is now named twice in the list of cloud sets.
    sky.cloudSets.push_back("set_a.txt");
    bool loaded = false;
    auto scape = LoadSky(sky, &loaded);
    ASSERT_TRUE(loaded);

    EXPECT_FLOAT_EQ(scape->GetTimeScale(), 2.5f);
    EXPECT_EQ(scape->GetColoursPerGradient(), 3);
    EXPECT_EQ(scape->GetRingsPerSegment(), 2); // 16 / (4 x 2)
    const auto& keyframes = scape->GetKeyframes();
    ASSERT_EQ(keyframes.size(), 2u);
    // The factor as written, not pi / 180.
    EXPECT_EQ(keyframes[0].domeAngle, 90.0f * 0.0174533f);
    // Billboard 1 ends keyframe 1 at the 270 degrees StandardSky gives it.
    EXPECT_EQ(keyframes[1].billboardAngles[1], 270.0f * 0.0174533f);
    EXPECT_EQ(keyframes[0].greyChannel, 0);
    EXPECT_EQ(keyframes[1].greyChannel, 2);
    // Doubled as read, before any clamping to 0..255.
    EXPECT_EQ(keyframes[1].sun, Vec3(400, 280, 20));
    EXPECT_EQ(keyframes[1].ambient, Vec3(260, 40, 0));
    EXPECT_EQ(keyframes[0].sun, Vec3(200, 180, 160));
    // Keyframe 1's gradient starts at 110, so colour 2 sits 20 higher: (130, 131, 132).
    EXPECT_EQ(keyframes[1].gradient[2], Vec3(130, 131, 132));
    EXPECT_EQ(keyframes[1].billboardEffects, (std::vector<std::int32_t>{0, 1}));

    ASSERT_EQ(scape->GetBillboards().size(), 2u);
    EXPECT_NEAR(Vec3Length(scape->GetBillboards()[0]->GetOrbitAxis()), 1.0f, 1e-6f);
    // A repeated set name replaces its entry.
    EXPECT_EQ(scape->GetCloudSets().size(), 2u);
    EXPECT_EQ(scape->GetWeatherList().m_records.size(), 3u);
    // The load itself starts weather record 0, and that record's cloud set, set_a, is the only
    // active set and is fading in.
    EXPECT_EQ(scape->GetWeatherIndex(), 0);
    ASSERT_EQ(scape->GetActiveCloudSets().size(), 1u);
    EXPECT_EQ(scape->GetActiveCloudSets()[0], scape->GetCloudSets().at("set_a.txt").get());
    EXPECT_TRUE(scape->IsFadingIn());
    // The light effect always goes into the second slot.
    EXPECT_NE(scape->GetSecondEffect(), nullptr);
    EXPECT_NE(scape->GetEffect(), nullptr);
    EXPECT_NE(scape->GetTexture(), nullptr);
}

TEST_F(SkyScapeFileTest, StartKeyframeOutsideTheListReadsZero)
{
    // With two keyframes only 0 and 1 are in range, so 2, 7 and -1 all fall back to 0.
    for (int start : {0, 1, 2, 7, -1}) {
        Sky sky = StandardSky();
        sky.startKeyframe = start;
        auto scape = LoadSky(sky);
        EXPECT_EQ(scape->GetCurrentKeyframe(), start == 1 ? 1 : 0) << start;
    }
}

TEST_F(SkyScapeFileTest, WithoutBillboardsTheKeyframesHoldEmptyLists)
{
    Sky sky = StandardSky();
    // With no billboards, the per-keyframe billboard lists have nothing to hold.
    sky.billboards.clear();
    bool loaded = false;
    auto scape = LoadSky(sky, &loaded);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(scape->GetBillboards().empty());
    for (const SkyKeyframe& k : scape->GetKeyframes()) {
        EXPECT_TRUE(k.billboardAngles.empty());
        EXPECT_TRUE(k.billboardNextTexture.empty());
    }
    // The cloud set names still follow the keyframes.
    EXPECT_EQ(scape->GetCloudSets().count("set_b.txt"), 1u);
}

TEST_F(SkyScapeFileTest, LabelsAreIgnoredAndALeftOutLineShiftsTheRest)
{
    Sky sky = StandardSky();
    sky.headerOverrides = {{0, "anything 3.5"}, {4, "xyz 16"}};
    auto scape = LoadSky(sky);
    EXPECT_FLOAT_EQ(scape->GetTimeScale(), 3.5f);
    EXPECT_EQ(scape->GetDomeSegments(), 16);

    // Without the time-scale line every value moves up one line: the start
    // keyframe line is read as the time scale.
    Sky shifted = StandardSky();
    shifted.startKeyframe = 1;
    std::string text = shifted.Text();
    // Drops the first line, which is the time scale line.
    text.erase(0, text.find('\n') + 1);
    Write("Data/Clouds/skyscape2.txt", text);
    SkyScape second;
    second.Load("skyscape2.txt");
    EXPECT_FLOAT_EQ(second.GetTimeScale(), 1.0f);
}

TEST_F(SkyScapeFileTest, WeatherListRecordsReadInOrder)
{
    SkyFiles::Weather w;
    w.fadeTime = 7.5f;
    w.duration = 33;
    w.spread = 0.25f;
    w.cloudSet = "named.txt";
    w.overcast = 1;
    w.probability = 0.4f;
    // Record 0 keeps the defaults and record 1 carries the changed values.
    Write("Data/Clouds/list.txt", SkyFiles::WeatherList({SkyFiles::Weather(), w}));
    SkyObjectList list;
    ASSERT_TRUE(list.Load("list.txt"));
    ASSERT_EQ(list.m_records.size(), 2u);
    const WeatherRecord& r = list.m_records[1];
    EXPECT_FLOAT_EQ(r.fadeTime, 7.5f);
    EXPECT_FLOAT_EQ(r.duration, 33);
    EXPECT_FLOAT_EQ(r.spread, 0.25f);
    EXPECT_EQ(r.cloudSetName, "named.txt");
    // The spare fields come back with the values the writer puts in them.
    EXPECT_EQ(r.spare1, 1);
    EXPECT_EQ(r.spare8, 8);
    EXPECT_EQ(r.overcast, 1);
    EXPECT_FLOAT_EQ(r.probability, 0.4f);
    EXPECT_EQ(r.spare9, 9);

    SkyObjectList missing;
    // A missing list fails the load and adds no records.
    EXPECT_FALSE(missing.Load("none.txt"));
    EXPECT_TRUE(missing.m_records.empty());
}

// Each broken sky loads as far as it can and then runs 100 frames without
// reading anything that is not there.
TEST_F(SkyScapeFileTest, BrokenFilesLoadWhatTheyCanAndRenderSafely)
{
    // Each case has a label, an edit made to the sky and weather before they are written, the
    // expected load result, and a check run after the frames.
    struct Case {
        const char* what;
        std::function<void(Sky&, std::vector<SkyFiles::Weather>&)> change;
        bool loads;
        std::function<void(const SkyScape&)> check;
    };
    const Case cases[] = {
        {"one colour per gradient",
         [](Sky& s, auto&) {
             // With a single colour per gradient the rings per segment read 0, where the
             // three-colour sky gets 2.
             s.colours = 1;
             for (auto& k : s.keyframes)
                 k.gradient.resize(1);
         },
         true, [](const SkyScape& sky) { EXPECT_EQ(sky.GetRingsPerSegment(), 0); }},
        {"no keyframes", [](Sky& s, auto&) { s.keyframes.clear(); }, true,
         [](const SkyScape& sky) { EXPECT_TRUE(sky.GetKeyframes().empty()); }},
        {"negative keyframe count",
         [](Sky& s, auto&) {
             s.headerOverrides = {{9, "keyframes -2"}};
         },
         false, [](const SkyScape& sky) { EXPECT_TRUE(sky.GetKeyframes().empty()); }},
        {"keyframe count beyond the file",
         [](Sky& s, auto&) {
             // A count larger than the file can supply is refused in the same way, and nothing is
             // read past the end.
             s.headerOverrides = {{9, "keyframes 100000"}};
         },
         false, [](const SkyScape& sky) { EXPECT_TRUE(sky.GetKeyframes().empty()); }},
        {"negative billboard count",
         [](Sky& s, auto&) {
             s.headerOverrides = {{10, "billboards -1"}};
         },
         false, [](const SkyScape& sky) { EXPECT_TRUE(sky.GetBillboards().empty()); }},
        {"no weather records", [](Sky&, auto& w) { w.clear(); }, true,
         [](const SkyScape& sky) { EXPECT_TRUE(sky.GetActiveCloudSets().empty()); }},
        {"one weather record",
         [](Sky&, auto& w) {
             // With one record there is no other weather to switch to. The 100 frames of 0.25 span
             // many durations of 2, yet the index stays 0 and the clock stays below 2.
             w.resize(1);
             w[0].duration = 2;
             w[0].spread = 0;
         },
         true,
         [](const SkyScape& sky) {
             EXPECT_EQ(sky.GetWeatherIndex(), 0);
             EXPECT_FLOAT_EQ(sky.GetWeatherDuration(), 2);
             EXPECT_LT(sky.GetWeatherClock(), 2.0f + 1e-3f);
         }},
        {"unknown cloud set",
         [](Sky&, auto& w) {
             // No loaded set has this name, so no set becomes active.
             for (auto& r : w)
                 r.cloudSet = "nowhere.txt";
         },
         true, [](const SkyScape& sky) { EXPECT_TRUE(sky.GetActiveCloudSets().empty()); }},
        {"spread 0",
         [](Sky&, auto& w) {
             // A spread of 0 makes the duration exactly the written 3.
             for (auto& r : w) {
                 r.spread = 0;
                 r.duration = 3;
             }
         },
         true, [](const SkyScape& sky) { EXPECT_FLOAT_EQ(sky.GetWeatherDuration(), 3); }},
        {"keyframe and fade times of 0",
         [](Sky& s, auto& w) {
             // Zero keyframe and fade times must still give finite rates; the dome alpha rate
             // reads 0.
             for (auto& k : s.keyframes)
                 k.duration = 0;
             for (auto& r : w) {
                 r.fadeTime = 0;
                 r.overcast = 1;
             }
         },
         true, [](const SkyScape& sky) { EXPECT_EQ(sky.GetRates().domeAlpha, 0.0f); }},
        {"dome beyond the buffers", [](Sky& s, auto&) { s.segments = 204; }, true,
         [](const SkyScape& sky) { EXPECT_TRUE(sky.GetModelVertices().empty()); }},
        {"billboard axes along the vertical",
         [](Sky& s, auto&) {
             // Axes straight up and straight down still give finite billboard positions. The
             // second billboard also has no textures.
             s.billboards[0].axis = Vec3(0, 0, 1);
             s.billboards[1].axis = Vec3(0, 0, -1);
             s.billboards[1].textures.clear();
         },
         true,
         [](const SkyScape& sky) {
             for (const auto& b : sky.GetBillboards())
                 for (float v : {b->GetPosition().x, b->GetPosition().y, b->GetPosition().z})
                     EXPECT_TRUE(std::isfinite(v));
         }},
    };
    // Each case starts from a fresh standard sky and three weathers, so no edit carries into the
    // next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sky sky = StandardSky();
        std::vector<SkyFiles::Weather> weather = ThreeWeathers();
        c.change(sky, weather);
        LogCapture log;
        bool loaded = false;
        // LoadSky returns the sky even when loading fails, so every case is rendered.
        auto scape = LoadSky(sky, &loaded, weather);
        EXPECT_EQ(loaded, c.loads);
        if (!c.loads) {
            // A refused count is reported in the log.
            EXPECT_TRUE(log.Contains("do not fit")) << log.Text();
        }
        for (int frame = 0; frame < 100; ++frame)
            scape->Render(0.25f);
        c.check(*scape);
    }
}

TEST_F(SkyScapeFileTest, MissingFileLeavesTheDefaultsAndDrawsNothing)
{
    // Device calls are cleared so that only the sky's draws are counted.
    Device()->ClearCalls();
    SkyScape scape;
    // Nothing wrote skyscape9.txt, so Load fails before it reads anything.
    EXPECT_FALSE(scape.Load("skyscape9.txt"));
    // 4 is the time scale a SkyScape has before any load.
    EXPECT_FLOAT_EQ(scape.GetTimeScale(), 4.0f);
    // The second effect exists without a sky file; the first effect does not.
    EXPECT_NE(scape.GetSecondEffect(), nullptr);
    EXPECT_EQ(scape.GetEffect(), nullptr);
    // The fog colour is kept so the test can show that rendering leaves it untouched.
    const std::uint32_t fog = m_render->GetFogColor();
    for (int frame = 0; frame < 100; ++frame)
        scape.Render(0.5f);
    EXPECT_TRUE(Device()->Draws().empty());
    EXPECT_EQ(m_render->GetFogColor(), fog);
}

// A colour or alpha written "nan" reads as 0. Keyframes at the two ends of
// the float range move at an infinite rate, which makes the first frame's
// colour NaN; a NaN colour is taken as 0 when it is clamped. Either way the
// fog and ambient colours stay bytes of the colours that are numbers.
TEST_F(SkyScapeFileTest, NaNColoursInTheFileOrFromTheirRatesAreTakenAsZero)
{
    const float nan = std::nanf("");
    const struct {
        const char* what;
        float first, second; // the red of fog, ambient and sun, the dome alpha, gradient colour 0
    } cases[] = {{"nan in the file", nan, 120}, {"an infinite rate", -3e38f, 3e38f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sky sky = StandardSky();
        for (std::size_t i = 0; i < 2; ++i) {
            SkyFiles::Keyframe& k = sky.keyframes[i];
            const float v = i == 0 ? c.first : c.second;
            // The same value goes into the red of fog, ambient and sun, the dome alpha and
            // gradient colour 0 of keyframe i.
            k.fog.x = k.ambient.x = k.sun.x = k.alpha = k.gradient[0].x = v;
        }
        // Created before the load so that it measures the load's memory and CPU time.
        const ResourceUse use;
        bool loaded = false;
        auto scape = LoadSky(sky, &loaded);
        use.ExpectWithinMemoryBudget();
        // Colours size nothing the load makes, so only its CPU time bounds
        // their cost: some 0.04 s in the sanitizer build, 0.1 s on a busy
        // machine.
        EXPECT_LT(use.CpuSecondsSinceStart(), 2.0);
        EXPECT_TRUE(loaded);
        scape->Render(0.0f);
        EXPECT_EQ(m_render->GetFogColor(), 0xFF00828Cu);     // (0, 130, 140)
        EXPECT_EQ(m_render->GetAmbientColor(), 0x00003C46u); // (0, 60, 70)
        EXPECT_EQ(m_render->GetAmbientVector().x, 0.0f);
        // A NaN dome alpha also becomes 0.
        EXPECT_EQ(scape->GetWorking().domeAlpha, 0.0f);
        // Later frames must stay finite even with an infinite rate.
        for (int frame = 0; frame < 20; ++frame) {
            scape->Render(0.25f);
            EXPECT_TRUE(std::isfinite(m_render->GetAmbientVector().x));
            EXPECT_TRUE(std::isfinite(scape->GetWorking().domeAlpha));
        }
    }
}
