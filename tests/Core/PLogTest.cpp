/*
 * Tests CPLog: printf-style formatting and the DX error layout as seen through a LogCapture, which
 * reports reach standard error when no capture is in place, that IsReady leaves descriptor 2
 * occupied after it has been closed, and that setting the engine profile twice ends the process
 * with a message.
 */
#include "Core/PLog.h"
#include "Core/BuildProfile.h"
#include "Platform/Result.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

TEST(CPLog, FormatsReportsAndRoutesThemToTheSink)
{
    LogCapture log;
    // The report is built from the file, the line, the result's name and its message text.
    CPLog::GetInstance()->WriteDXError("Render\\PRender", 214, E_FAIL);
    CPLog::GetInstance()->Write(0, "\nScript Error!\n%s\n", "main.lua:3: boom");
    CPLog::GetInstance()->Write(0, "%dx%dx%d", 1024, 768, 32);
    ASSERT_EQ(log.Reports().size(), 3u);
    EXPECT_EQ(log.Reports()[0], "DXError if Render\\PRender on line 214\nE_FAIL\nUnspecified error.\n");
    EXPECT_EQ(log.Reports()[1], "\nScript Error!\nmain.lua:3: boom\n");
    EXPECT_EQ(log.Reports()[2], "1024x768x32");
}

// Without a sink, standard error shows every report but the engine's running
// notes (the collector's objects, the renderer's start and display modes),
// which stream by the hundred during play.
TEST(CPLog, StandardErrorShowsEveryReportButTheRunningNotes)
{
    std::FILE* captured = std::tmpfile();
    ASSERT_NE(captured, nullptr);
    // Flushed before each descriptor switch so that buffered text lands in the stream it was
    // written to.
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    // Descriptor 2 now writes into the temporary file; saved lets it be put back afterward.
    dup2(fileno(captured), STDERR_FILENO);
    CPLog* log = CPLog::GetInstance();
    // The first seven writes are running notes, object reports, rendering notes and mode lines,
    // none of which may reach standard error.
    log->Write(0, "неудаленный объект: класс - %s, размер - %d bytes", "CPWindow", 296);
    log->Write(0, "Удаленный объект: ссылок - %d, класс - %s, размер - %d bytes", 2, "CPButton", 328);
    log->Write(0, "Инициализация рендеринга");
    log->Write(0, "\nДоступные видеорежимы");
    log->Write(0, "%dx%dx%d", 800, 600, 32);
    log->Write(0, "\n");
    log->WriteDXError("Sound\\NSound", 142, E_FAIL);
    log->Write(0, "\nScript Error!\n%s\n", "main.lua:3: boom");
    log->Write(0, "Settings: %s = %s is no number; %s is kept\n", "screenWidth", "wide", "1024");
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);

    // Reads back at most 4096 bytes, which is enough for the three reports expected.
    std::string text(4096, '\0');
    std::rewind(captured);
    text.resize(std::fread(text.data(), 1, text.size(), captured));
    std::fclose(captured);
    // Only the DX error, the script error and the settings report were written through.
    EXPECT_EQ(text, "DXError if Sound\\NSound on line 142\nE_FAIL\nUnspecified error.\n"
                    "\nScript Error!\nmain.lua:3: boom\n"
                    "Settings: screenWidth = wide is no number; 1024 is kept\n");
}

TEST(CPLog, ReadinessKeepsAClosedStandardErrorFromTheNextFileOpened)
{
    const int saved = dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    // Leaves descriptor 2 free, so the next open would be given that number.
    close(STDERR_FILENO);
    const bool ready = CPLog::GetInstance()->IsReady();
    // IsReady must have left something open on descriptor 2.
    const bool standardErrorOpen = fcntl(STDERR_FILENO, F_GETFD) != -1;
    const int next = open("/dev/null", O_RDONLY);
    dup2(saved, STDERR_FILENO);
    close(saved);
    if (next >= 0)
        close(next);

    EXPECT_TRUE(ready);
    EXPECT_TRUE(standardErrorOpen);
    // Otherwise later reports written to descriptor 2 would go into the opened file.
    EXPECT_NE(next, STDERR_FILENO) << "a file opened later would receive the reports";
}

TEST(EngineProfileDeathTest, SettingTheProfileTwiceFailsLoudly)
{
    // EXPECT_DEATH runs the block in a child process; the second call must end that process with
    // the quoted message.
    EXPECT_DEATH(
        {
            SetEngineProfile(EngineProfile::Game);
            SetEngineProfile(EngineProfile::Launcher);
        },
        "build profile can be set only once");
}
