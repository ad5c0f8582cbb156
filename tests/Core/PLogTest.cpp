#include "Core/PLog.h"
#include "Core/BuildProfile.h"
#include "Platform/Result.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

TEST(CPLog, FormatsReportsAndRoutesThemToTheSink)
{
    LogCapture log;
    CPLog::GetInstance()->WriteDXError("Render\\PRender", 214, E_FAIL);
    CPLog::GetInstance()->Write(0, "\nScript Error!\n%s\n", "main.lua:3: boom");
    CPLog::GetInstance()->Write(0, "%dx%dx%d", 1024, 768, 32);
    ASSERT_EQ(log.Reports().size(), 3u);
    EXPECT_EQ(log.Reports()[0], "DXError if Render\\PRender on line 214\nE_FAIL\nUnspecified error.\n");
    EXPECT_EQ(log.Reports()[1], "\nScript Error!\nmain.lua:3: boom\n");
    EXPECT_EQ(log.Reports()[2], "1024x768x32");
}

TEST(CPLog, ReadinessKeepsAClosedStandardErrorFromTheNextFileOpened)
{
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    close(STDERR_FILENO);
    const bool ready = CPLog::GetInstance()->IsReady();
    const bool standardErrorOpen = fcntl(STDERR_FILENO, F_GETFD) != -1;
    const int next = open("/dev/null", O_RDONLY);
    dup2(saved, STDERR_FILENO);
    close(saved);
    if (next >= 0)
        close(next);

    EXPECT_TRUE(ready);
    EXPECT_TRUE(standardErrorOpen);
    EXPECT_NE(next, STDERR_FILENO) << "a file opened later would receive the reports";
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
