/*
 * Tests the vertex effects built by CreateVertexEffect. Each test runs one copy of a fixed vertex
 * through an effect by setting g_frameDelta and calling Apply, then checks the output's uv, alpha
 * or colour. The fixture fixes the random seed and wraps g_frameDelta so that runs repeat. The
 * tests also cover Clone and Reset: a clone keeps the source's state and then advances on its own.
 */
#include "Core/PGlobalTimer.h"
#include "Platform/System.h"
#include "Render/PVertexEffects.h"
#include "support/ScopedGuards.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using Platform::SceneVertex;

namespace {

class VertexEffects : public ::testing::Test {
protected:
    // Fixed seed, so that any random start an effect picks (the flick level, the moving-tex
    // offset) is the same on every run.
    VertexEffects() { Platform::Srand(7); }

    // One vertex through the effect with `dt` as the frame time.
    SceneVertex Run(IPVertexEffect& effect, float dt, SceneVertex vertex = Vertex())
    {
        // Effects read their step from the global frame time, so the frame's time is set here
        // before Apply.
        g_frameDelta = dt;
        SceneVertex out;
        effect.Apply(&out, &vertex, 1);
        return out;
    }

    static SceneVertex Vertex()
    {
        SceneVertex v;
        v.position = Vec3(4, 6, 1);
        v.normal = Vec3(0.2f, -0.4f, 0.9f);
        v.diffuse = 0xFF102030u;
        v.uv0 = Vec2(0.5f, 0.5f);
        return v;
    }

    // Fails the test, naming the kind, when the factory returns null. The null pointer is still
    // returned, so the caller must not go on to use it.
    static std::unique_ptr<IPVertexEffect> Make(const std::string& kind, const std::vector<std::string>& params)
    {
        std::unique_ptr<IPVertexEffect> effect = CreateVertexEffect(kind, params);
        EXPECT_TRUE(effect) << kind;
        return effect;
    }

    // Run writes g_frameDelta, so the global is held in a ScopedGlobal that starts it at 0.
    ScopedGlobal<float> m_delta{g_frameDelta, 0.0f};
};

// The first two anim rows show that kind names are matched whatever their case. A row fails with a
// wrong parameter count, a non-number, a zero size or a negative value. Grid sizes whose product
// passes 2^31-1 (46341² = 2147488281) fail, and so does the 10000-by-1 grid.
TEST_F(VertexEffects, FactoryChecksKindCountNumbersAndUsableValues)
{
    const struct {
        const char* kind;
        std::vector<std::string> params;
        bool made;
    } cases[] = {
        {"Fade", {"1"}, true},
        {"fade", {"1", "2"}, false},
        {"anim", {"4", "2", "8"}, true},
        {"ANIM", {"4", "2", "x"}, false},
        {"anim", {"0", "2", "8"}, false},
        {"anim", {"4", "-1", "8"}, false},
        {"anim", {"4", "2", "-1"}, false},
        {"anim", {"256", "256", "8"}, true},
        {"anim", {"65536", "65536", "8"}, false},
        {"anim", {"46341", "46341", "8"}, false},
        {"anim", {"10000", "1", "8"}, false},
        {"flick", {"3", "100", "200"}, true},
        {"flick", {"3", "100"}, false},
        {"movingtex", {"0.5", "0"}, true},
        {"environment", {"2"}, true},
        {"environment", {"0"}, false},
        {"sparkle", {"1"}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CreateVertexEffect(c.kind, c.params) != nullptr, c.made) << c.kind << " " << c.params.size();
}

TEST_F(VertexEffects, AnimMapsTheTextureIntoTheCurrentFramesCell)
{
    // Each case uses a new effect, so the clock is that one frame's time. With 4 columns, 2 rows
    // and 8 fps, 0.3 s gives frame floor(2.4) = 2, so u = 0.5·0.25 + 2·0.25 = 0.625 and v =
    // 0.5·0.5 = 0.25.
    const struct {
        float clock;
        Vec2 uv;
    } cases[] = {
        {1.0f, Vec2(0.125f, 0.25f)},  // 8 frames at 8 per second: frame 0 again
        {0.3f, Vec2(0.625f, 0.25f)},  // frame 2, cell (0.5, 0)
        {0.55f, Vec2(0.125f, 0.75f)}, // frame 4 starts the second row
    };
    for (const auto& c : cases) {
        std::unique_ptr<IPVertexEffect> anim = Make("anim", {"4", "2", "8"});
        const SceneVertex out = Run(*anim, c.clock);
        EXPECT_FLOAT_EQ(out.uv0.x, c.uv.x) << c.clock;
        EXPECT_FLOAT_EQ(out.uv0.y, c.uv.y) << c.clock;
        EXPECT_EQ(out.diffuse, Vertex().diffuse);
    }
}

// The vertex colour is replaced with white, and only alpha changes. After 0.5 s in total the alpha
// is 0x7F, and after 1 s it is 0.
TEST_F(VertexEffects, FadeRunsOnDrawnFramesAndResets)
{
    std::unique_ptr<IPVertexEffect> fade = Make("fade", {"255"});
    Run(*fade, 0.25f);
    EXPECT_EQ(Run(*fade, 0.25f).diffuse, 0x7FFFFFFFu);
    std::unique_ptr<IPVertexEffect> copy = fade->Clone();
    EXPECT_EQ(Run(*fade, 0.5f).diffuse, 0x00FFFFFFu);
    EXPECT_EQ(Run(*fade, 1.0f).diffuse, 0x00FFFFFFu) << "it stays at 0";
    EXPECT_EQ(Run(*copy, 0.0f).diffuse, 0x7FFFFFFFu) << "the clone kept the state and runs alone";
    fade->Reset();
    EXPECT_EQ(Run(*fade, 0.0f).diffuse, 0xFFFFFFFFu);
}

// Reset (run when an animated object starts an animation) brings the fade
// back to full alpha and leaves every other kind where it was.
TEST_F(VertexEffects, ResetRestartsOnlyTheFade)
{
    const struct {
        const char* kind;
        std::vector<std::string> params;
        std::uint32_t resetDiffuse; // 0: as the effect that was not reset
    } cases[] = {
        {"anim", {"4", "2", "8"}, 0},   {"flick", {"7", "100", "200"}, 0}, {"movingtex", {"0.5", "0.25"}, 0},
        {"fade", {"100"}, 0xFFFFFFFFu}, {"environment", {"2"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<IPVertexEffect> effect = Make(c.kind, c.params);
        Run(*effect, 0.3f);
        Run(*effect, 0.4f);
        // The clone is taken before Reset, so it shows what the effect would output if it had not
        // been reset.
        std::unique_ptr<IPVertexEffect> untouched = effect->Clone();
        effect->Reset();
        const SceneVertex reset = Run(*effect, 0.0f);
        const SceneVertex kept = Run(*untouched, 0.0f);
        EXPECT_EQ(reset.diffuse, c.resetDiffuse ? c.resetDiffuse : kept.diffuse);
        EXPECT_EQ(reset.uv0, kept.uv0);
        EXPECT_EQ(reset.position, kept.position);
        if (c.resetDiffuse) {
            EXPECT_NE(kept.diffuse, c.resetDiffuse) << "the fade had faded";
        }
    }
}

// Run with speed 0.5 and a 1 s frame, the u offset moves by 0.5, wrapped into 0..1. For example, a
// start of 0.7 ends at 0.2, and -0.5 + 1 gives 0.5. The output u is the vertex's 0.5 plus the new
// offset.
TEST_F(VertexEffects, MovingTexScrollsWithinOneTexture)
{
    auto* scroll = new CPMovingTexVertexEffect(0.5f, 0.0f);
    std::unique_ptr<IPVertexEffect> owner(scroll);
    const float start = scroll->GetOffsetU();
    EXPECT_GE(start, 0.0f);
    EXPECT_LE(start, 1.0f);
    const SceneVertex out = Run(*scroll, 1.0f);
    float moved = scroll->GetOffsetU() - start;
    if (moved < 0)
        moved += 1.0f;
    EXPECT_NEAR(moved, 0.5f, 1e-4f);
    EXPECT_FLOAT_EQ(out.uv0.x, 0.5f + scroll->GetOffsetU());
    EXPECT_FLOAT_EQ(out.uv0.y, 0.5f) << "v never changes";

    // A speed whose start offset is far beyond what subtracting 1 can bring
    // down must still come to rest in 0..1.
    for (const char* speed : {"1000000", "-1000000", "300000"}) {
        // The cast checks that the factory builds the moving-tex type for this kind.
        auto* fast = dynamic_cast<CPMovingTexVertexEffect*>(CreateVertexEffect("movingtex", {speed, "0"}).release());
        ASSERT_TRUE(fast);
        std::unique_ptr<IPVertexEffect> hold(fast);
        Run(*fast, 0.016f);
        EXPECT_GE(fast->GetOffsetU(), 0.0f) << speed;
        EXPECT_LE(fast->GetOffsetU(), 1.0f) << speed;
    }
}

TEST_F(VertexEffects, FlickStaysBetweenItsLevelsAndScalesAlpha)
{
    std::unique_ptr<IPVertexEffect> flick = Make("flick", {"7", "100", "200"});
    for (int frame = 0; frame < 200; ++frame) {
        // The input alpha is 0, so the output alpha is the flick level alone, and RGB comes out as
        // 0xFFFFFF.
        const SceneVertex out = Run(*flick, 0.037f, [] {
            SceneVertex v = Vertex();
            v.diffuse = 0xFF000000u;
            return v;
        }());
        const int level = static_cast<CPFlickVertexEffect*>(flick.get())->GetLevel();
        ASSERT_GE(level, 100);
        ASSERT_LE(level, 200);
        ASSERT_EQ(out.diffuse, static_cast<std::uint32_t>(level) << 24 | 0xFFFFFFu) << frame;
    }
    // A level above a byte is held at 255, not wrapped to 44.
    std::unique_ptr<IPVertexEffect> bright = Make("flick", {"0", "300", "300"});
    Run(*bright, 0.1f);
    EXPECT_EQ(static_cast<CPFlickVertexEffect*>(bright.get())->GetLevel(), 255);
}

TEST_F(VertexEffects, EnvironmentDerivesTheSecondPairFromPositionAndNormal)
{
    // The output's second uv pair is (2.1, 2.8) for this position and normal. The first pair is
    // left as it came in.
    std::unique_ptr<IPVertexEffect> environment = Make("environment", {"2"});
    const SceneVertex out = Run(*environment, 0.1f);
    EXPECT_FLOAT_EQ(out.uv1.x, 2.1f);
    EXPECT_FLOAT_EQ(out.uv1.y, 2.8f);
    EXPECT_EQ(out.uv0, Vertex().uv0);
}

} // namespace
