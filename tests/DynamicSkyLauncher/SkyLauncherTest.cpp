// The sky in the launcher's engine build: its own executable, since the
// build profile is set once per process.
#include "Core/BuildProfile.h"
#include "DynamicSky/SkyTestFixture.h"

#include "support/MathExpect.h"

namespace {

const bool kLauncherProfile = [] {
    EngineProfileInternal::ResetForTesting(EngineProfile::Launcher);
    return true;
}();

} // namespace

class SkyLauncherTest : public SkyTest {};

TEST_F(SkyLauncherTest, DomeWrapsTwiceAndTurnsAboutY)
{
    ASSERT_TRUE(kLauncherProfile && IsLauncherBuild());
    SkyScape sky;
    sky.BuildDome(10, 16, Vec3(5, 0, 0), 1);
    EXPECT_FLOAT_EQ(sky.GetModelVertices()[16].uv0.x, 2.0f);
    sky.ColourDome({Vec3(), Vec3()}, 255, 1.5707964f);
    // Row vectors: centre + (10, 0, 0) turned by -pi/2 about y goes to +z.
    ExpectNear(Vec3(5, 0, 10), sky.GetDrawnVertices()[0].position, 1e-4f);
}

TEST_F(SkyLauncherTest, AmbientIsOpaqueAndNoCloudIsDrawn)
{
    auto scape = LoadSky(StandardSky());
    Device()->ClearCalls();
    scape->Render(0.5f);
    EXPECT_EQ(m_render->GetAmbientColor(), 0xFF3C3C46u);
    EXPECT_EQ(scape->GetCloudBatch().GetQueueSize(), 0u);
    EXPECT_EQ(scape->GetActiveCloudSets()[0]->m_members[0].first->m_position, Vec3(10, 0, 50));
    // The dome and two billboards: no cloud draw after them.
    EXPECT_EQ(Device()->Draws().size(), 3u);
}
