/*
 * Sets up a fixture that, before each test, writes the effect and texture files a sky refers to,
 * starts a headless renderer, makes a CPLevel current, clears g_skyShared and opens a scene.
 * TearDown closes the scene and clears the level and g_skyShared again, so no sun position or
 * light carries into the next test. StandardSky, ThreeWeathers and WriteClouds describe the
 * default sky, weather list and cloud sets. LoadSky writes all of them under Data/Clouds and loads
 * the sky through SkyScape::Load.
 */
#pragma once

#include "DynamicSky/SkyScape.h"
#include "DynamicSky/SkyShared.h"
#include "Game/PLevel.h"
#include "Render/RenderFixture.h"
#include "support/SkyFiles.h"

#include <memory>
#include <string>

// A started headless renderer with the sky's effects and textures on disk,
// and a current level for the sun light.
class SkyTest : public RenderTest {
protected:
    void SetUp() override
    {
        const std::string textured = "texture tex0;";
        Write("Data/Effects/dome.fx", MakeEffect(textured, "TextureFactor = 0xFF0000D0;\n Texture[0] = <tex0>;"));
        Write("Data/Effects/board0.fx", MakeEffect(textured, "TextureFactor = 0xFF0000B0;\n Texture[0] = <tex0>;"));
        Write("Data/Effects/board1.fx", MakeEffect(textured, "TextureFactor = 0xFF0000B1;\n Texture[0] = <tex0>;"));
        Write("Data/Effects/skyscape_light.fx", MakeEffect(textured));
        Write("Data/Effects/volume_cloud.fx",
              MakeEffect(textured, "TextureFactor = 0xFF0000C0;\n Texture[0] = <tex0>;"));
        // Each texture the sky names is a 2×2 white image.
        for (const char* name : {"sky", "sun", "moon", "cloud", "t0", "t1", "t2"})
            Write(std::string("Data/Textures/") + name + ".tga", MakeTga(2, 2, 0xFFFFFFFFu));
        UseAdapter();
        ASSERT_TRUE(StartRenderer());
        m_level = std::make_unique<CPLevel>();
        // Clears any sun position a previous sky left in the shared state.
        g_skyShared = SkyShared();
        // The sky draws inside the renderer's scene.
        Device()->BeginScene();
    }
    void TearDown() override
    {
        // A test may already have ended the scene.
        if (Device()->InScene())
            Device()->EndScene();
        m_level.reset();
        g_skyShared = SkyShared();
    }

    // Two keyframes of three colours, two billboards, two cloud sets and a
    // weather list of three records.
    static SkyFiles::Sky StandardSky()
    {
        SkyFiles::Sky sky;
        // Three gradient colours each; per the tests, gradients start at 10 and 110 and each
        // keyframe lasts 10 sky seconds.
        sky.keyframes = {SkyFiles::MakeKeyframe(3, 10, 10), SkyFiles::MakeKeyframe(3, 110, 10)};
        for (SkyFiles::Keyframe& k : sky.keyframes) {
            k.angles = {0, 180};
            k.effects = {0, 1};
            k.scales = {1, 1};
            k.nextTexture = {0, 0};
        }
        // Keyframe 1 gives the billboards new angles, so they turn between the keyframes.
        sky.keyframes[1].angles = {90, 270};
        SkyFiles::Billboard moon;
        moon.phaseDegrees = 180;
        moon.textures = {"Data\\Textures\\moon.tga"};
        // The first billboard, with default fields, is the one the sun light follows.
        sky.billboards = {SkyFiles::Billboard(), moon};
        sky.cloudSets = {"set_a.txt", "set_b.txt"};
        return sky;
    }
    void WriteClouds(const std::vector<SkyFiles::Weather>& weather)
    {
        SkyFiles::CloudFile cloud;
        // Both cloud sets use this two-particle puff.
        cloud.particles = {{Vec3(0, 0, 0), 0, 0, 0, 0, 2, 2}, {Vec3(3, 0, 1), 1, 1, 0.5f, 0, 2, 2}};
        Write("Data/Clouds/puff.txt", cloud.Text());
        Write("Data/Clouds/set_a.txt",
              SkyFiles::CloudSetFile(Vec3(0, 0, 0), 1, 1, Vec3(0, 0, 0), 100, {{"puff.txt", Vec3(10, 0, 50)}}));
        Write("Data/Clouds/set_b.txt",
              SkyFiles::CloudSetFile(Vec3(0, 0, 0), 1, 0, Vec3(0, 0, 0), 100, {{"puff.txt", Vec3(-10, 0, 50)}}));
        Write("Data/Clouds/weather.txt", SkyFiles::WeatherList(weather));
    }
    static std::vector<SkyFiles::Weather> ThreeWeathers()
    {
        SkyFiles::Weather overcast;
        // Record 1 brings set_b and the overcast grey.
        overcast.cloudSet = "set_b.txt";
        overcast.overcast = 1;
        SkyFiles::Weather rare;
        // Record 2 is accepted less often than the others.
        rare.probability = 0.3f;
        return {SkyFiles::Weather(), overcast, rare};
    }
    // Writes the sky as "Data/Clouds/skyscape1.txt" with the standard clouds
    // and loads it; the sky's load result goes to `loaded`.
    std::unique_ptr<SkyScape> LoadSky(const SkyFiles::Sky& sky, bool* loaded = nullptr,
                                      const std::vector<SkyFiles::Weather>& weather = ThreeWeathers())
    {
        // The cloud and weather files are written before the sky, because SkyScape::Load reads
        // them by name.
        WriteClouds(weather);
        Write("Data/Clouds/skyscape1.txt", sky.Text());
        auto scape = std::make_unique<SkyScape>();
        // The sky is returned whether or not the load succeeded, so tests can render a partly
        // loaded sky.
        const bool result = scape->Load("skyscape1.txt");
        if (loaded)
            *loaded = result;
        return scape;
    }

    // The level that receives the sun light. Tests reset it to check the sky with no level or with
    // another level.
    std::unique_ptr<CPLevel> m_level;
};
