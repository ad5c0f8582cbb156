/*
 * Tests CPLensFlareInterface, which reads one flare per tab-separated line: a texture, a position
 * along the sun axis, two scales, a colour, a pixel size and texture coordinates. Load turns each
 * line into a screen-scaled sprite window. Draw places the sprites on the line from the sun
 * through the screen centre, and fades their alpha with the elapsed time on the fake clock.
 * FollowSun projects the sky's sun through the current camera into m_sunX, m_sunY and
 * m_sunVisible, which Draw then reads.
 */
#include "InterfaceFixture.h"

#include "Render/PCamera.h"
#include "Render/PEffect.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PTexture.h"
#include "UserInterface/PLensFlareInterface.h"
#include "support/FakeClock.h"

#include <cmath>
#include <memory>

namespace {

class LensFlareTest : public InterfaceTest {
protected:
    // Every test loads from the same file name with 198, the value behind the material layer 398.
    CPRefPtr<CPLensFlareInterface> Load(const std::string& layout)
    {
        Write("Data/Interface/flares.int", layout);
        CPRefPtr<CPLensFlareInterface> flare = new CPLensFlareInterface;
        flare->Load("flares", 198);
        return flare;
    }

    // The fade test advances this clock between draws, and Draw's fade step follows the
    // milliseconds added.
    FakeClock m_clock;
};

// Axis 0, 50, 100 and -50; the second has scale 0.5; one of scale 0 is left out.
const char kFlares[] = "flare.tga\t0\t1\t1\t16711680\t100\t50\t0\t0\n"
                       "other.tga\t50\t0.5\t0.5\t4278255360\t100\t100\t100\t0\n"
                       "flare.tga\t20\t0\t1\t255\t10\t10\t0\t0\n"
                       "flare.tga\t100\t1\t1\t255\t20\t20\t0\t0\n"
                       "flare.tga\t-50\t1\t1\t255\t20\t20\t0\t0\n";

TEST_F(LensFlareTest, LoadScalesSpritesToTheScreen)
{
    CPRefPtr<CPLensFlareInterface> flare = Load(kFlares);
    const auto& flares = flare->GetFlares();
    ASSERT_EQ(flares.size(), 4u);
    ASSERT_EQ(flare->GetDrawList().size(), 4u);
    // Draw-list windows are named by their index among the kept flares.
    EXPECT_EQ(flare->GetDrawList()[1]->GetName(), "1");
    // ftol(1024 x 100 x 0.00234375) = 240, ftol(768 x 50 x 0.003125) = 120.
    EXPECT_EQ(flares[0].width, 240);
    EXPECT_EQ(flares[0].height, 120);
    EXPECT_EQ(flares[0].halfWidth, 120);
    // The second flare: 1024 x 100 x 0.00234375 x 0.5 = 120 wide, half 60.
    EXPECT_EQ(flares[1].halfWidth, 60);
    // A colour with its top bit set is read whole.
    EXPECT_EQ(flares[1].color, 4278255360u);

    const Platform::SceneVertex* quad = flare->GetDrawList()[0]->GetVertices();
    EXPECT_FLOAT_EQ(quad[2].position.x, 240.0f);
    // Texture coordinates use the unscaled pixel sizes over 512, so scale 0.5 leaves the span at
    // 100/512.
    EXPECT_NEAR(quad[2].uv0.x, 100.0f / 512, 1e-3);
    EXPECT_NEAR(quad[2].uv0.y, 50.0f / 512, 1e-3);
    const Platform::SceneVertex* half = flare->GetDrawList()[1]->GetVertices();
    EXPECT_NEAR(half[0].uv0.x, 100.0f / 512, 1e-3);
    EXPECT_NEAR(half[2].uv0.x - half[0].uv0.x, 100.0f / 512, 1e-3);

    CPRefPtr<CPMaterial> material = flare->GetInterfaceRenderObject()->GetMaterial();
    ASSERT_TRUE(material);
    EXPECT_EQ(material->GetLayer(), 398);
    EXPECT_EQ(material->GetEffect()->GetName(), "lensflare.fx");
    // The material takes the first line's texture, even though the second line names other.tga.
    EXPECT_EQ(material->GetTextureBlock()->GetTexture(0)->GetName(), "flare.tga");
}

// A NaN scale or a 1e999 (infinite) scale drops its line. Scales of 1e30 clamp the half sizes to
// 8192. Pixel sizes of plus and minus 2e9 clamp to 16384 and -16384, keeping the sign.
TEST_F(LensFlareTest, AScaleThatIsNotFiniteDropsTheFlareAndHugeSizesAreClamped)
{
    CPRefPtr<CPLensFlareInterface> flare = Load("flare.tga\t0\tnan\t1\t255\t10\t10\t0\t0\n"
                                                "flare.tga\t0\t1\t1e999\t255\t10\t10\t0\t0\n"
                                                "flare.tga\t0\t1e30\t1e30\t255\t10\t10\t5\t5\n"
                                                "flare.tga\t0\t1\t1\t255\t2000000000\t-2000000000\t0\t0\n");
    const auto& flares = flare->GetFlares();
    ASSERT_EQ(flares.size(), 2u);
    ASSERT_EQ(flare->GetDrawList().size(), 2u);
    for (const auto& kept : flares) {
        EXPECT_LE(std::abs(kept.halfWidth), 8192);
        EXPECT_LE(std::abs(kept.halfHeight), 8192);
    }
    EXPECT_EQ(flares[0].halfWidth, 8192);
    EXPECT_EQ(flares[1].width, 16384);
    EXPECT_EQ(flares[1].height, -16384);
}

// Each flare goes to sun + axis / 50 x (centre - sun), less its half size. Axis 50 lands on the
// centre and axis 100 on the sun's mirror image. With the sun at (0, 0), axis -50 gives -512 - 24
// = -536.
TEST_F(LensFlareTest, DrawStringsFlaresFromTheSunThroughTheCentre)
{
    CPRefPtr<CPLensFlareInterface> flare = Load(kFlares);
    struct Case {
        int sunX, sunY;
        float x[4], y[4];
    };
    // Half sizes: (120, 60), (60, 60), (24, 24), (24, 24).
    const Case cases[] = {
        {512, 384, {392, 452, 488, 488}, {324, 324, 360, 360}},
        {0, 0, {-120, 452, 1000, -536}, {-60, 324, 744, -408}},
        {101, 0, {-19, 452, 899, -334}, {-60, 324, 744, -408}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sunX) + "," + std::to_string(c.sunY));
        // The test writes the sun position directly, so FollowSun and the sky play no part here.
        flare->m_sunX = c.sunX;
        flare->m_sunY = c.sunY;
        flare->Draw();
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(flare->GetDrawList()[k]->m_x, c.x[k]) << k;
            EXPECT_FLOAT_EQ(flare->GetDrawList()[k]->m_y, c.y[k]) << k;
        }
    }
    // The rebuilt quads follow.
    EXPECT_FLOAT_EQ(flare->GetInterfaceRenderObject()->GetVertices()[0].position.x, -19.0f);
}

// While the sun is visible the fade rises 5 per 100 ms, and while it is hidden it falls at the
// same rate. It stays within 0 to 255, and one draw counts at most 100 ms, so 100000 ms adds only
// 5.
TEST_F(LensFlareTest, FadeFollowsTheSunByElapsedTimeInSteps)
{
    CPRefPtr<CPLensFlareInterface> flare = Load(kFlares);
    struct Step {
        bool visible;
        std::uint32_t ms;
        float fade;
    };
    const Step steps[] = {
        {true, 0, 0},       {true, 100, 5},     {true, 50, 7.5f},   {true, 100000, 12.5f}, // a stall counts as 100 ms
        {false, 40, 10.5f}, {false, 100, 5.5f}, {false, 100, 0.5f}, {false, 100, 0},
    };
    for (const Step& s : steps) {
        m_clock.AdvanceMilliseconds(s.ms);
        flare->m_sunVisible = s.visible;
        flare->Draw();
        EXPECT_FLOAT_EQ(flare->GetFade(), s.fade) << s.ms;
    }
    // Sixty visible steps add 300, more than enough to reach the 255 cap.
    for (int i = 0; i < 60; ++i) {
        m_clock.AdvanceMilliseconds(100);
        flare->m_sunVisible = true;
        flare->Draw();
    }
    EXPECT_FLOAT_EQ(flare->GetFade(), 255.0f);
    const CPWindow& first = *flare->GetDrawList()[1];
    EXPECT_EQ(first.GetColor(), 0xFF00FF00u) << "the alpha byte is the fade";
    EXPECT_EQ(first.GetVertices()[3].diffuse, 0xFF00FF00u);
}

// The renderer's sky as the flare sees it: a sun where the test puts it.
class SunOnlySky : public LevelSky {
public:
    explicit SunOnlySky(const Vec3& sun) : m_sun(sun) {}
    bool Load(const std::string&) override { return true; }
    void Render(float) override {}
    Vec3 GetSunPosition() const override { return m_sun; }

private:
    // A reference to the test's Vec3, so the loop moves the sun without a new sky. The sky must be
    // deleted before that Vec3 goes out of scope.
    const Vec3& m_sun;
};

TEST_F(LensFlareTest, FollowSunReadsTheSkysSunThroughTheGameView)
{
    CPRefPtr<CPLensFlareInterface> flare = Load(kFlares);
    // No sky yet: the sun is hidden.
    flare->m_sunVisible = true;
    flare->FollowSun();
    EXPECT_FALSE(flare->m_sunVisible);

    Vec3 sun;
    // The factory captures sun by reference, and CreateSky builds the sky from it.
    CPRender::SetSkyFactory([&sun] { return std::make_unique<SunOnlySky>(sun); });
    m_render->CreateSky(0);
    CPRefPtr<CPPerspectiveCamera> view = new CPPerspectiveCamera;
    view->eye = Vec3(50, 20, 3);
    view->target = Vec3(60, 20, 3); // along +x, wherever the eye stands
    view->up = Vec3(0, 0, 1);
    g_currentCamera = view.Get();
    m_render->Update(); // the frame's view, which projections use

    // The sky's lens sees 60 degrees upright on a 4:3 screen: a point 0.2
    // up per unit ahead lands 384 x 0.2 x cot 30 = 133 pixels above the
    // centre, and 0.3 to the right (+y, left-handed with z up) 200 pixels.
    const struct {
        Vec3 sun;
        bool visible;
        int x, y;
    } rows[] = {
        {Vec3(1000, 0, 200), true, 512, 251},
        {Vec3(1000, 0, -200), false, 512, 251}, // below the horizon: x and y stay
        {Vec3(-1000, 0, 200), false, 512, 251}, // behind the view
        {Vec3(1000, 300, 200), true, 711, 251},
        {Vec3(), false, 711, 251}, // a sky without a sun
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.sun.x << "," << row.sun.y << "," << row.sun.z);
        sun = row.sun;
        // Starting from the opposite value proves that FollowSun wrote the flag.
        flare->m_sunVisible = !row.visible;
        flare->FollowSun();
        EXPECT_EQ(flare->m_sunVisible, row.visible);
        // Rows that hide the sun expect the previous position, so their order matters.
        EXPECT_NEAR(flare->m_sunX, row.x, 1);
        EXPECT_NEAR(flare->m_sunY, row.y, 1);
    }
    g_currentCamera = nullptr;
    flare->m_sunVisible = true;
    flare->FollowSun();
    EXPECT_FALSE(flare->m_sunVisible) << "no view";
    m_render->DeleteSky();
    // The factory is cleared so that later skies do not hold this test's sun.
    CPRender::SetSkyFactory({});
}

// With no flares there is no material, and Draw queues no block.
TEST_F(LensFlareTest, AnEmptyLayoutHasNoMaterialAndDrawsNothing)
{
    CPRefPtr<CPLensFlareInterface> flare = Load("");
    EXPECT_TRUE(flare->GetFlares().empty());
    EXPECT_FALSE(flare->GetInterfaceRenderObject()->GetMaterial());
    flare->Draw();
    EXPECT_TRUE(m_render->GetRenderBlock()->FrameBlocks().empty());
}

} // namespace
