#include "Core/IPMMObject.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsHeadless.h"
#include "Render/PMaterial.h"
#include "Render/PRender.h"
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
        // The fallback of an effect that does not build carries the same
        // name, so each must be shown to build from its own file.
        for (const char* name : {"simple.fx", "error.fx"}) {
            CPRefPtr<CPEffect> effect = library->GetEffectManager()->GetEffect(name);
            EXPECT_NE(effect->GetEffect(), nullptr) << name << " does not build";
            EXPECT_FALSE(effect->IsSimpleSubstitute()) << name << " is missing";
        }
        EXPECT_FALSE(log.Contains("DXError")) << log.Text();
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
