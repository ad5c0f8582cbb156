#include "Core/PLog.h"
#include "Core/BuildProfile.h"
#include "Platform/Result.h"

#include <gtest/gtest.h>

TEST(CPLog, FormatsReportsAndRoutesThemToTheSink)
{
    CPLogCapture log;
    CPLog::GetInstance()->WriteDXError("Render\\PRender", 214, E_FAIL);
    CPLog::GetInstance()->Write(0, "\nScript Error!\n%s\n", "main.lua:3: boom");
    CPLog::GetInstance()->Write(0, "%dx%dx%d", 1024, 768, 32);
    ASSERT_EQ(log.Reports().size(), 3u);
    EXPECT_EQ(log.Reports()[0], "DXError if Render\\PRender on line 214\nE_FAIL\nUnspecified error.\n");
    EXPECT_EQ(log.Reports()[1], "\nScript Error!\nmain.lua:3: boom\n");
    EXPECT_EQ(log.Reports()[2], "1024x768x32");
    EXPECT_TRUE(CPLog::GetInstance()->IsReady());
}

TEST(EngineProfileDeathTest, SettingTheProfileTwiceFailsLoudly)
{
    EXPECT_DEATH(
        {
            SetEngineProfile(EngineProfile::Game);
            SetEngineProfile(EngineProfile::Launcher);
        },
        "build profile can be set only once");
}
