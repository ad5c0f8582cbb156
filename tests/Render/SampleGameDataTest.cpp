/*
 * Checks the renderer, the particle manager, the object loader and the settings manager against
 * the sample game's real data, which is found through the KORVANTA_GAME_FOLDER environment
 * variable; each test is skipped when that variable is not set. Each test runs inside that folder
 * with default settings and, where it loads assets, mounted archives. The library and the renderer
 * are built in an inner scope. Each test ends by stopping the renderer, dropping its references
 * and collecting garbage inside the scope, then collecting again, unmounting and restoring the
 * settings, so the next test starts from the same state.
 */
#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsHeadless.h"
#include "Render/PAnimation.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticleSystem.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PRenderObject.h"
#include "Render/PTexture.h"
#include "Render/PVertexEffects.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

// The renderer starts on the sample game's own data: every start-up effect
// builds from its own file and the loading screen finds both images.
TEST(SampleGameData, RendererStartsWithItsOwnEffectsAndLoadingImages)
{
    const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
    if (!folder)
        GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
    ScopedWorkingFolder working(folder);
    // Defaults come first, so a setting left behind by an earlier test cannot change what the
    // renderer loads.
    RestoreDefaultSettings();
    // The effects, textures and objects below are read through the mounted archives as well as
    // from loose files.
    ASSERT_EQ(MountArchives(), S_OK);
    // Set before Start, so the renderer starts with a known screen size.
    g_screenWidth = 1024;
    g_screenHeight = 768;
    {
        // The library lives for the whole scope, and its effect and texture managers are asked for
        // by name below.
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        // Captures the log from here on, covering Start and the loading screen.
        LogCapture log;
        ASSERT_TRUE(render->Start());
        render->ShowLoadingScreen(10);
        EXPECT_FALSE(log.Contains("DXError")) << log.Text();

        CPRefPtr<CPMaterial> shadow = render->GetShadowMaterial();
        // The shadow material must come from shad2.fx itself and not from a substitute that
        // carries that name.
        EXPECT_EQ(shadow->GetEffect()->GetName(), "shad2.fx");
        EXPECT_FALSE(shadow->GetEffect()->IsSimpleSubstitute());
        // The fallback of an effect that does not build carries the same
        // name, so each must be shown to build from its own file.
        for (const char* name : {"simple.fx", "error.fx"}) {
            CPRefPtr<CPEffect> effect = library->GetEffectManager()->GetEffect(name);
            // A null device effect means the file was found but did not build.
            EXPECT_NE(effect->GetEffect(), nullptr) << name << " does not build";
            EXPECT_FALSE(effect->IsSimpleSubstitute()) << name << " is missing";
        }
        EXPECT_FALSE(log.Contains("DXError")) << log.Text();
        // The bloom's effects (with their programs) and its noise too.
        EXPECT_NE(render->GetBloom().GetEffect(0), nullptr);
        EXPECT_NE(render->GetBloom().GetEffect(1), nullptr);
        EXPECT_NE(render->GetBloom().GetNoise(), nullptr);
        EXPECT_NE(render->GetLoadingBackground(), nullptr);
        EXPECT_NE(render->GetLoadingBar(), nullptr);
        // This is the placeholder texture, and its width of 8 tells it apart from the sample
        // textures.
        CPRefPtr<CPTexture> error = library->GetTextureManager()->GetTexture("error.tga");
        EXPECT_EQ(error->GetWidth(), 8);

        // The renderer stops before its own reference and the material and texture references are
        // dropped, and garbage is collected while the library still exists.
        render->Stop();
        render.Reset();
        shadow.Reset();
        error.Reset();
        CollectGarbage();
    }
    // A second collection runs after the library itself has gone out of scope.
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}

// The particle tables of the sample game load whole: every template draws with
// its own effect and texture (the vehicle's wreck smoke and gloom sparks too),
// every emitter names a template and the fire has its emitters.
TEST(SampleGameData, ParticleTablesNameWhatTheGameShips)
{
    const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
    if (!folder)
        GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    ASSERT_EQ(MountArchives(), S_OK);
    {
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        ASSERT_TRUE(render->Start());
        CPRefPtr<CPParticlesManager> manager = new CPParticlesManager;
        ASSERT_TRUE(manager->Start());
        // These are templates named by the game's particle tables, including the vehicle's wreck
        // smoke and its blue sparks.
        for (const char* name : {"pil2", "smoke", "fire", "spark", "scorch", "smoke3car", "iskra3blue"}) {
            CPParticleRenderObject* batch = manager->FindTemplate(name);
            ASSERT_TRUE(batch) << name;
            const CPRefPtr<CPMaterial> material = batch->GetMaterial();
            EXPECT_EQ(material->GetEffect()->GetName(), "particle.fx") << name;
            EXPECT_FALSE(material->GetEffect()->IsSimpleSubstitute()) << name;
            // Texture 0 must come from a .tga file and must not be the error.tga placeholder, so
            // each template found its own image.
            EXPECT_NE(material->GetTextureBlock()->GetTexture(0)->GetSourcePath().find(".tga"), std::string::npos)
                << name;
            EXPECT_EQ(material->GetTextureBlock()->GetTexture(0)->GetSourcePath().find("error.tga"), std::string::npos)
                << name;
        }
        // Only the fire template is checked for a grid.
        EXPECT_TRUE(manager->FindTemplate("fire")->HasGrid());
        for (const char* emitter : {"chimney", "flame", "flamesmoke"}) {
            ASSERT_TRUE(manager->FindEmitter(emitter)) << emitter;
            // Each emitter's template name must resolve to a loaded template, so no emitter points
            // at a template that was not loaded.
            EXPECT_TRUE(manager->FindTemplate(manager->FindEmitter(emitter)->templateName)) << emitter;
        }
        // There is exactly one flame, made of two emitters.
        ASSERT_EQ(manager->GetFlames().size(), 1u);
        EXPECT_EQ(manager->GetFlames()[0]->GetEmitters().size(), 2u);

        // The manager is released before the renderer is stopped.
        manager.Reset();
        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}

// The sample game's animated flag, scrolling banner, flickering lamp, burning
// barrel and smoking chimney load with what makes them move.
TEST(SampleGameData, EffectObjectsLoadWithTheirAnimationsEffectsAndFires)
{
    const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
    if (!folder)
        GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
    ScopedWorkingFolder working(folder);
    RestoreDefaultSettings();
    ASSERT_EQ(MountArchives(), S_OK);
    {
        auto library = std::make_unique<CPMaterialLibrary>();
        // Kept on the stack for the whole scope, alongside the library and the renderer.
        CPResourceRegistry registry;
        CPRefPtr<CPRender> render = new CPRender;
        ASSERT_TRUE(render->Start());
        CPRefPtr<CPParticlesManager> particles = new CPParticlesManager;
        ASSERT_TRUE(particles->Start());
        CPObjectLoader loader;
        LogCapture log;

        CPRefPtr<CPGameObject> flag = loader.LoadObject("flag.rdf", 0);
        ASSERT_TRUE(flag) << log.Text();
        CPRefPtr<CPGameObject> cloth = flag->FindDirectChild("cloth");
        ASSERT_TRUE(cloth);
        // The flag's cloth child must hold an animated object whose idle and wave animations have
        // 3 and 4 frames.
        auto* animated = dynamic_cast<CPAnimatedObject*>(cloth->GetRenderObjectReference().Get());
        ASSERT_TRUE(animated);
        EXPECT_EQ(animated->GetAnimation("idle")->GetFrameCount(), 3);
        EXPECT_EQ(animated->GetAnimation("wave")->GetFrameCount(), 4);

        // Loads a file, finds the named direct child and returns the first vertex effect of its
        // mesh; any missing step yields null, so the dynamic_cast below fails rather than
        // dereferencing nothing.
        const auto effectOf = [&](const char* file, const char* part) -> IPVertexEffect* {
            CPRefPtr<CPGameObject> root = loader.LoadObject(file, 0);
            CPRefPtr<CPGameObject> object = root ? root->FindDirectChild(part) : CPRefPtr<CPGameObject>();
            auto* mesh = object ? dynamic_cast<CPRenderObject*>(object->GetRenderObject()) : nullptr;
            return mesh && !mesh->GetVertexEffects().empty() ? mesh->GetVertexEffects()[0].get() : nullptr;
        };
        EXPECT_TRUE(dynamic_cast<CPMovingTexVertexEffect*>(effectOf("banner.rdf", "strip")));
        EXPECT_TRUE(dynamic_cast<CPFlickVertexEffect*>(effectOf("lamp.rdf", "glass")));

        CPRefPtr<CPGameObject> barrel = loader.LoadObject("barrel.rdf", 0);
        ASSERT_TRUE(barrel);
        // The barrel's flame type is 0, and CloneFlame must find a flame for that type in the
        // manager.
        EXPECT_EQ(barrel->m_flameType, 0);
        EXPECT_TRUE(particles->CloneFlame(barrel->m_flameType));

        CPRefPtr<CPGameObject> chimney = loader.LoadObject("chimney.rdf", 0);
        ASSERT_TRUE(chimney);
        CPRefPtr<CPGameObject> smoke = chimney->FindDirectChild("smoke");
        ASSERT_TRUE(smoke);
        auto* system = dynamic_cast<CPParticleSystem*>(smoke->GetRenderObjectReference().Get());
        ASSERT_TRUE(system);
        // The chimney's smoke child is a particle system with a single emitter.
        EXPECT_EQ(system->GetEmitters().size(), 1u);
        // Any load above that logged "corrupt" fails the test.
        EXPECT_FALSE(log.Contains("corrupt")) << log.Text();

        // Every object reference is dropped before the particle manager and the renderer are
        // released.
        flag.Reset();
        cloth.Reset();
        barrel.Reset();
        smoke.Reset();
        chimney.Reset();
        particles.Reset();
        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}

// The sample game's own settings file, beside the game, turns the bloom, the
// wheels' dust and the particle systems on whatever the defaults say.
TEST(SampleGameData, TheShippedSettingsSwitchTheBloomAndTheDustOn)
{
    const char* folder = std::getenv("KORVANTA_GAME_FOLDER");
    if (!folder)
        GTEST_SKIP() << "KORVANTA_GAME_FOLDER is not set";
    ScopedWorkingFolder working(folder);
    // No archives are mounted here, so config.cfg is read from the game folder itself.
    RestoreDefaultSettings();
    {
        CPSettingsManager settings;
        // The three values are zeroed first, so the values checked below can only come from
        // config.cfg.
        g_bloom = 0;
        g_dust = 0;
        g_psystems = 0;
        settings.LoadFromFile("config.cfg");
        EXPECT_EQ(g_bloom, 1);
        EXPECT_EQ(g_dust, 1);
        // The file sets the particle systems value to 25.
        EXPECT_EQ(g_psystems, 25);
    }
    CollectGarbage();
    RestoreDefaultSettings();
}
