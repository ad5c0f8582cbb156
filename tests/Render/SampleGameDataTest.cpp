#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsHeadless.h"
#include "Render/PMaterial.h"
#include "Render/PParticleRenderObject.h"
#include "Render/PParticleSystem.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "Render/PTexture.h"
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
    RestoreDefaultSettings();
    ASSERT_EQ(MountArchives(), S_OK);
    g_screenWidth = 1024;
    g_screenHeight = 768;
    {
        auto library = std::make_unique<CPMaterialLibrary>();
        CPRefPtr<CPRender> render = new CPRender;
        CPLogCapture log;
        ASSERT_TRUE(render->Start());
        render->ShowLoadingScreen(10);
        EXPECT_FALSE(log.Contains("DXError")) << log.Text();

        CPRefPtr<CPMaterial> shadow = render->GetShadowMaterial();
        EXPECT_EQ(shadow->GetEffect()->GetName(), "shad2.fx");
        EXPECT_FALSE(shadow->GetEffect()->IsSimpleSubstitute());
        for (const char* name : {"simple.fx", "error.fx"}) {
            CPRefPtr<CPEffect> effect = library->GetEffectManager()->GetEffect(name);
            EXPECT_EQ(effect->GetName(), name);
            EXPECT_FALSE(effect->IsSimpleSubstitute()) << name;
        }
        EXPECT_NE(render->GetLoadingBackground(), nullptr);
        EXPECT_NE(render->GetLoadingBar(), nullptr);
        CPRefPtr<CPTexture> error = library->GetTextureManager()->GetTexture("error.tga");
        EXPECT_EQ(error->GetWidth(), 8);

        render->Stop();
        render.Reset();
        shadow.Reset();
        error.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}

// The particle tables of the sample game load whole: every template draws with
// its own effect and texture, every emitter names a template and the fire has
// its emitters.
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
        for (const char* name : {"pil2", "smoke", "fire", "spark", "scorch"}) {
            CPParticleRenderObject* batch = manager->FindTemplate(name);
            ASSERT_TRUE(batch) << name;
            const CPRefPtr<CPMaterial> material = batch->GetMaterial();
            EXPECT_EQ(material->GetEffect()->GetName(), "particle.fx") << name;
            EXPECT_FALSE(material->GetEffect()->IsSimpleSubstitute()) << name;
            EXPECT_NE(material->GetTextureBlock()->GetTexture(0)->GetSourcePath().find(".tga"), std::string::npos)
                << name;
            EXPECT_EQ(material->GetTextureBlock()->GetTexture(0)->GetSourcePath().find("error.tga"), std::string::npos)
                << name;
        }
        EXPECT_TRUE(manager->FindTemplate("fire")->HasGrid());
        for (const char* emitter : {"chimney", "flame", "flamesmoke"}) {
            ASSERT_TRUE(manager->FindEmitter(emitter)) << emitter;
            EXPECT_TRUE(manager->FindTemplate(manager->FindEmitter(emitter)->templateName)) << emitter;
        }
        ASSERT_EQ(manager->GetFlames().size(), 1u);
        EXPECT_EQ(manager->GetFlames()[0]->GetEmitters().size(), 2u);

        manager.Reset();
        render->Stop();
        render.Reset();
        CollectGarbage();
    }
    CollectGarbage();
    UnmountArchives();
    RestoreDefaultSettings();
}
