/*
 * Tests the bloom post-process against a headless device that records its calls. Init makes two
 * small render targets and loads two effects and a noise texture. Render copies the back buffer
 * into target 0, runs each effect pass from one target into the other, then adds the last result
 * and the noise onto the back buffer. Tests read the recorded call list to check this order, and
 * call OnLostDevice and Init to check that resources are released and rebuilt. The fixture sets
 * the screen to 640×480, which fixes the target size and screen edges the tests expect.
 */
#include "RenderFixture.h"

#include "Core/PLog.h"
#include "Render/PBloom.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// The pass body, which samples tex0, is shared by both bloom effects.
const char* const kBlurPass = "Lighting = false;\n        Texture[0] = <tex0>;";

class Bloom : public RenderTest {
protected:
    Bloom()
    {
        g_screenWidth = 640;
        g_screenHeight = 480;
        Write("Data/Effects/simple.fx", MakeEffect("texture tex0;"));
        Write("Data/Textures/error.tga", MakeTga(2, 2, 0xFFFF00FFu));
        // Two textures among other kinds of parameter.
        Write("Data/Effects/bloom.fx",
              MakeEffect("texture tex0;\nfloat amount;\nfloat4x4 m;\ntexture tex1;", kBlurPass));
        // Has one technique with two passes, so Render runs this effect twice and swaps source and
        // target between them.
        Write("Data/Effects/bloom2.fx", "texture tex0;\ntechnique T\n{\n    pass P0\n    {\n        " +
                                            std::string(kBlurPass) + "\n    }\n    pass P1\n    {\n        " +
                                            kBlurPass + "\n    }\n}\n");
        Write("Data/Textures/noise.tga", MakeTga(4, 4, 0x40808080u));
        UseAdapter();
        EXPECT_TRUE(StartRenderer());
    }

    // Releases the test's own bloom resources before the fixture's destructor tears the device
    // down.
    ~Bloom() override { m_bloom.OnLostDevice(); }

    // The device calls of one pass that say what is read, written and drawn.
    std::vector<std::string> PassCalls()
    {
        // Clears the call log first so that only this Render's calls are kept. The loop then keeps
        // only copies, target changes, draws, texture 0 and blend factors.
        Device()->ClearCalls();
        m_bloom.Render();
        std::vector<std::string> calls;
        for (const std::string& call : Device()->Calls())
            for (const char* kind : {"StretchRect", "SetRenderTarget", "SetDepthStencilSurface", "DrawPrimitiveUP",
                                     "SetTexture 0", "SetRenderState SrcBlend", "SetRenderState DestBlend"})
                if (call.rfind(kind, 0) == 0)
                    calls.push_back(call);
        return calls;
    }

    // Returns the name the headless device gives target i's texture, as it appears in SetTexture
    // calls.
    std::string Name(int target) const { return HeadlessName(m_bloom.GetTarget(target)); }

    CPBloom m_bloom;
};

TEST_F(Bloom, InitMakesTwoSmallTargetsAndReadsTheBackBuffer)
{
    ASSERT_EQ(m_bloom.Init(Device()), S_OK);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(m_bloom.GetTarget(i));
        SurfaceDesc desc;
        m_bloom.GetTarget(i)->GetLevelDesc(0, desc);
        // From a 640×480 screen both targets are 256×192, in the back buffer's format and usable
        // as render targets.
        EXPECT_EQ(desc.width, 256);
        EXPECT_EQ(desc.height, 192);
        EXPECT_EQ(desc.format, m_render->GetPresentParameters().backBufferFormat);
        EXPECT_TRUE(desc.usage & Usage::RenderTarget);
    }
    // The screen edges are the size less half a pixel: 640 − 0.5 and 480 − 0.5.
    EXPECT_EQ(m_bloom.GetScreenRight(), 639.5f);
    EXPECT_EQ(m_bloom.GetScreenBottom(), 479.5f);
    EXPECT_EQ(m_bloom.GetTextureHandles(0).size(), 2u) << "only texture parameters";
    EXPECT_EQ(m_bloom.GetTextureHandles(1).size(), 1u);
    EXPECT_TRUE(m_bloom.GetNoise());
    // Without a device Init fails, while the renderer's own bloom stays built.
    EXPECT_EQ(m_bloom.Init(nullptr), E_FAIL);
    EXPECT_TRUE(m_render->GetBloom().GetTarget(0)) << "the renderer's own, made at its start";
}

TEST_F(Bloom, EachPassReadsWhatThePreviousWroteAndTheLastIsAdded)
{
    ASSERT_EQ(m_bloom.Init(Device()), S_OK);
    GraphicsPtr<ISurface> backBuffer;
    Device()->GetRenderTarget(0, backBuffer);
    const std::string back = HeadlessName(backBuffer.Get());
    const std::string s0 = HeadlessName(m_bloom.GetTargetSurface(0));
    const std::string s1 = HeadlessName(m_bloom.GetTargetSurface(1));
    const std::string t0 = "SetTexture 0 " + Name(0);
    const std::string t1 = "SetTexture 0 " + Name(1);
    GraphicsPtr<ISurface> depth;
    Device()->GetDepthStencilSurface(depth);

    // Target 0 starts as a linear copy of the back buffer, and each pass reads the target the
    // previous pass wrote. The final target 1 is added with One/One blending, and then the noise
    // is drawn alpha-blended.
    const std::vector<std::string> expected = {
        "StretchRect " + back + " " + s0 + " Linear",
        // bloom.fx, one pass: 0 -> 1
        "SetRenderTarget 0 " + s1,
        t0,
        "DrawPrimitiveUP TriangleStrip 2 28",
        "SetTexture 0 null",
        // bloom2.fx, two passes: 1 -> 0, 0 -> 1
        "SetRenderTarget 0 " + s0,
        t1,
        "DrawPrimitiveUP TriangleStrip 2 28",
        "SetRenderTarget 0 " + s1,
        t0,
        "DrawPrimitiveUP TriangleStrip 2 28",
        "SetTexture 0 null",
        "SetDepthStencilSurface " + HeadlessName(depth.Get()),
        "SetRenderTarget 0 " + back,
        "SetRenderState SrcBlend One",
        "SetRenderState DestBlend One",
        t1,
        "DrawPrimitiveUP TriangleStrip 2 28",
        "SetRenderState SrcBlend SrcAlpha",
        "SetRenderState DestBlend InvSrcAlpha",
        "SetTexture 0 " + HeadlessName(m_bloom.GetNoise()),
        "DrawPrimitiveUP TriangleStrip 2 28",
    };
    EXPECT_EQ(PassCalls(), expected);
    // The states the frame relies on come back.
    EXPECT_EQ(Device()->CallsStartingWith("SetVertexFormat").back(), "SetVertexFormat 0x2D2");
    EXPECT_EQ(Device()->CallsStartingWith("SetRenderState ZEnable").back(), "SetRenderState ZEnable true");
    EXPECT_EQ(Device()->CallsStartingWith("SetSamplerState 0 AddressU").back(), "SetSamplerState 0 AddressU Wrap");
}

TEST_F(Bloom, AMissingOrBrokenEffectSkipsItsPasses)
{
    std::remove((m_folder.Path() + "/Data/Effects/bloom.fx").c_str());
    LogCapture log;
    ASSERT_EQ(m_bloom.Init(Device()), S_OK);
    EXPECT_FALSE(log.Contains("Bloom")) << "a missing file is not reported";
    // With bloom.fx gone only bloom2's two passes run before the add and the noise, which makes
    // four draws, and the missing file is not logged.
    std::vector<std::string> calls = PassCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DrawPrimitiveUP TriangleStrip 2 28"), 4)
        << "two passes, add, noise";

    // Both effects now fail to parse. Init still succeeds and reports under the Render\Bloom path,
    // and Render then draws nothing, not even the noise.
    Write("Data/Effects/bloom.fx", "texture tex0;\ntechnique {");
    Write("Data/Effects/bloom2.fx", "texture tex0;\ntechnique {");
    // The first Init's targets and effects are released before Init runs again.
    m_bloom.OnLostDevice();
    log.Clear();
    ASSERT_EQ(m_bloom.Init(Device()), S_OK);
    EXPECT_TRUE(log.Contains("Render\\Bloom")) << log.Text();
    EXPECT_TRUE(PassCalls().empty()) << "no effect: nothing to add";
}

TEST_F(Bloom, DeviceLossReleasesEverythingAndAResetMakesItAgain)
{
    ASSERT_EQ(m_bloom.Init(Device()), S_OK);
    const int withBloom = Device()->LiveDefaultPoolResources();
    m_bloom.OnLostDevice();
    // The count drops by 2, one per render target. The effect and noise are released as well, and
    // Render then records no calls.
    EXPECT_EQ(Device()->LiveDefaultPoolResources(), withBloom - 2);
    EXPECT_FALSE(m_bloom.GetEffect(0));
    EXPECT_FALSE(m_bloom.GetNoise());
    EXPECT_TRUE(PassCalls().empty());

    // The renderer's own pass lets go before the reset and is made again after.
    Device()->LoseDevice();
    Device()->AllowReset();
    m_render->ResetDevice();
    // After the reset the device is usable again, and the renderer's bloom has its second target,
    // its second effect and its 479.5 bottom edge back.
    EXPECT_EQ(m_render->GetDevice()->TestCooperativeLevel(), S_OK);
    EXPECT_TRUE(m_render->GetBloom().GetTarget(1));
    EXPECT_TRUE(m_render->GetBloom().GetEffect(1));
    EXPECT_EQ(m_render->GetBloom().GetScreenBottom(), 479.5f);
}

} // namespace
