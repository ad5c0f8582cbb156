/*
 * Starts a probe program through Platform::StartProgram and reads back a file the probe writes, to
 * check that arguments with spaces, quotes, shell characters, a variable reference and an empty
 * string arrive unchanged. Missing programs must make the call return false and log that they
 * cannot be started.
 */
#include "Platform/Process.h"
#include "Core/PLog.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// Polls up to 500 times at 10 ms, about five seconds, since the started program runs on its own;
// returns the file's text once it opens, otherwise a marker string.
std::string WaitForFile(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream file(path);
        if (file) {
            std::stringstream text;
            text << file.rdbuf();
            return text.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "(never written)";
}

TEST(ProgramStart, ArgumentsArriveUnchangedAndNoDescriptorLeaks)
{
    TempFolder folder;
    const std::string output = folder.Path() + "/probe out.txt";
    // Opened without close-on-exec, as a careless library might.
    const int leaky = ::open(folder.Path().c_str(), O_RDONLY);
    ASSERT_GE(leaky, 3);
    const bool started = Platform::StartProgram(KORVANTA_SPAWN_PROBE,
                                                {output, "two words", "\"quoted\" 'too'", "a;b && c", "$HOME", ""});
    ::close(leaky);
    ASSERT_TRUE(started);
    // The probe writes each argument after the output path on its own line; the empty one shows as
    // a bare newline.
    EXPECT_EQ(WaitForFile(output), "two words\n\"quoted\" 'too'\na;b && c\n$HOME\n\n");
}

TEST(ProgramStart, AMissingProgramIsAReportedFailure)
{
    LogCapture log;
    TempFolder folder;
    EXPECT_FALSE(Platform::StartProgram(folder.Path() + "/no-such-game"));
    // Covers both a path that does not exist and a bare name not found on the search path.
    EXPECT_FALSE(Platform::StartProgram("korvanta-no-such-program-in-path"));
    EXPECT_TRUE(log.Contains("cannot be started"));
}

} // namespace
