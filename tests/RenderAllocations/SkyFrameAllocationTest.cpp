// A steady sky frame allocates nothing; counted by the operators of this
// executable (FillBlockAllocationTest.cpp).
#include "AllocationCount.h"
#include "DynamicSky/SkyScape.h"
#include "Game/PLevel.h"
#include "Render/RenderFixture.h"
#include "support/SkyFiles.h"

// The sky's own work of a frame (colours, dome, billboards, the cloud queue
// and its vertices) between keyframe and weather changes, without a device
// whose call log would allocate.
TEST_F(RenderTest, SteadySkyFramesAllocateNothing)
{
    SkyFiles::Sky sky;
    sky.keyframes = {SkyFiles::MakeKeyframe(3, 10, 1000), SkyFiles::MakeKeyframe(3, 110, 1000)};
    for (SkyFiles::Keyframe& k : sky.keyframes) {
        k.angles = {0};
        k.effects = {0};
        k.scales = {1};
        k.nextTexture = {0};
    }
    sky.billboards = {SkyFiles::Billboard()};
    sky.cloudSets = {"set.txt"};
    SkyFiles::CloudFile cloud;
    cloud.particles = {{Vec3(0, 0, 0), 0, 0, 0, 0, 2, 2}, {Vec3(4, 0, 2), 1, 1, 0.3f, 0, 2, 2}};
    Write("Data/Clouds/puff.txt", cloud.Text());
    Write("Data/Clouds/set.txt", SkyFiles::CloudSetFile(Vec3(), 1, 1, Vec3(), 100,
                                                        {{"puff.txt", Vec3(0, 0, 50)}, {"puff.txt", Vec3(9, 0, 60)}}));
    SkyFiles::Weather weather;
    weather.cloudSet = "set.txt";
    weather.duration = 1000;
    Write("Data/Clouds/weather.txt", SkyFiles::WeatherList({weather, weather}));
    Write("Data/Clouds/skyscape1.txt", sky.Text());
    CPLevel level;
    SkyScape scape;
    scape.Load("skyscape1.txt");
    std::size_t allocations = 0;
    for (int frame = 0; frame < 3; ++frame) {
        const std::size_t before = CountedAllocations();
        scape.Render(0.02f);
        allocations = CountedAllocations() - before;
    }
    EXPECT_EQ(scape.GetCloudBatch().GetQueueSize(), 4u);
    EXPECT_EQ(allocations, 0u) << "the third sky frame allocated";
}
