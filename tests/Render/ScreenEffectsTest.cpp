/*
 * Drives the renderer's blur grid and screen effect settings without starting it. The grid is a 17
 * by 13 field of unit directions pointing away from a centre that the argument moves, and it is
 * filled only while g_blur is on.
 */
#include "RenderFixture.h"

#include "support/MathExpect.h"

namespace {

TEST(ScreenEffects, BlurGridPointsAwayFromTheCentreOnlyWithTheSetting)
{
    ScopedDefaultSettings settings;
    g_screenWidth = 640;
    g_screenHeight = 480;
    CPRefPtr<CPRender> render = new CPRender;
    g_blur = 0;
    render->UpdateBlurGrid(0);
    EXPECT_TRUE(render->GetBlurGrid().empty());

    g_blur = 1;
    const struct {
        float centre;
        int column, row;
        Vec2 direction;
    } cases[] = {
        {0, 8, 6, Vec2(0, 0)}, // the vertex on the centre
        {0, 0, 0, Vec2(-0.8f, -0.6f)}, {0, 16, 12, Vec2(0.8f, 0.6f)}, {-1, 8, 0, Vec2(0, 0)}, {-1, 8, 12, Vec2(0, 1)},
    };
    // Worked: for centre 0 the corner (0, 0) lies (-8, -6) from the middle vertex (8, 6), a length
    // of 10, giving (-0.8, -0.6); for -1 the centre is the top vertex (8, 0), so (8, 12) points
    // along (0, 1).
    for (const auto& c : cases) {
        render->UpdateBlurGrid(c.centre);
        // 17 columns by 13 rows, with the vertex at row * 17 + column.
        ASSERT_EQ(render->GetBlurGrid().size(), 17u * 13u);
        const Vec2 v = render->GetBlurGrid()[static_cast<std::size_t>(c.row * 17 + c.column)];
        EXPECT_NEAR(v.x, c.direction.x, 1e-6f) << c.centre << " " << c.column << "," << c.row;
        EXPECT_NEAR(v.y, c.direction.y, 1e-6f) << c.centre << " " << c.column << "," << c.row;
    }

    render->SetScreenEffect(0.5f);
    EXPECT_TRUE(render->IsScreenEffectOn());
    render->SetScreenEffect(0);
    EXPECT_FALSE(render->IsScreenEffectOn());
    // The alpha is clamped to 255.
    render->SetScreenEffectAlpha(300);
    EXPECT_EQ(render->GetScreenEffectAlpha(), 255);
    render.Reset();
    CollectGarbage();
}

} // namespace
