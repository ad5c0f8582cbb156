/*
 * Tests the platform layer's seeded random numbers, wrapping millisecond differences,
 * case-insensitive path resolution and wildcard listing, and the starting of programs and the
 * desktop opener. Path tests make a fresh TempFolder the working folder, so relative paths written
 * with backslashes resolve against it. Process tests see the child only through a file it writes,
 * the captured log and a redirected standard output and error.
 */
#include "Platform/System.h"
#include "Core/PLog.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Seeding with 1 must give these five values in this order; the second Srand(1) shows that seeding
// resets the generator rather than continuing it.
TEST(Rand, SeedOneFollowsTheOriginalSequence)
{
    Platform::Srand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(Platform::Rand(), value);
    Platform::Srand(1);
    EXPECT_EQ(Platform::Rand(), 41) << "reseeding restarts the sequence";
}

TEST(Clock, MillisecondDifferenceSurvivesTheWrap)
{
    // The difference is taken in 32-bit unsigned arithmetic, so a wrapped tick count still gives
    // the forward distance: 16 steps up to the wrap plus 16 after it make 0x20.
    EXPECT_EQ(Platform::MillisecondsBetween(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_EQ(Platform::MillisecondsBetween(100u, 250u), 150u);
}

class PathResolver : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder.WriteFile("Data/Scripts/List.DAT", "list");
        folder.WriteFile("Data/Scripts/main.lua", "main");
        folder.WriteFile("Data/Levels/Level1.lvl", "lvl");
        folder.WriteFile("Data/Levels/.hidden.tmp", "tmp");
        folder.WriteFile("Data/Levels/sub/x.dat", "x");
    }
    TempFolder folder;
};

TEST_F(PathResolver, FindsEveryComponentRegardlessOfCase)
{
    ScopedWorkingFolder cwd(folder.Path());
    struct Case {
        const char* systemPath;
        const char* diskPath;
    } cases[] = {
        {"Data\\Scripts\\list.dat", "Data/Scripts/List.DAT"},
        {"DATA\\scripts\\MAIN.LUA", "Data/Scripts/main.lua"},
        {"data/levels/level1.lvl", "Data/Levels/Level1.lvl"},
        // A missing file keeps its name, under the folders that exist.
        {"data\\saves\\save1.sav", "Data/saves/save1.sav"},
        {"Data\\Scripts\\new.lua", "Data/Scripts/new.lua"},
    };
    // Backslashes become slashes and each existing component takes its on-disk case; a component
    // that does not exist, such as saves, keeps the case it was given.
    for (const Case& c : cases)
        EXPECT_EQ(Platform::ResolvePath(c.systemPath), c.diskPath) << c.systemPath;

    std::string absolute = folder.Path() + "\\data\\SCRIPTS\\main.lua";
    EXPECT_EQ(Platform::ResolvePath(absolute), folder.Path() + "/Data/Scripts/main.lua");
}

TEST_F(PathResolver, SeesFilesCreatedAfterAFolderWasListed)
{
    ScopedWorkingFolder cwd(folder.Path());
    // The first lookup finds no match and returns the name as typed; the second must see the file
    // created in between, so an earlier listing of the folder cannot answer it.
    EXPECT_EQ(Platform::ResolvePath("data\\scripts\\late.LUA"), "Data/Scripts/late.LUA");
    folder.WriteFile("Data/Scripts/Late.lua", "late");
    EXPECT_EQ(Platform::ResolvePath("data\\scripts\\late.LUA"), "Data/Scripts/Late.lua");
}

TEST_F(PathResolver, FindFilesMatchesPatternsAndSkipsDotNames)
{
    ScopedWorkingFolder cwd(folder.Path());
    struct Case {
        const char* pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"data\\levels\\*.*", {"Level1.lvl", "sub"}},
        {"DATA\\LEVELS\\*.LVL", {"Level1.lvl"}},
        {"data\\scripts\\?ain.*", {"main.lua"}},
        {"data\\scripts\\*.txt", {}},
    };
    // Names are compared as an ordered vector, so the order FindFiles gives is checked too. A
    // pattern with no match in an existing folder still succeeds with an empty list, .hidden.tmp
    // never appears, and "*.*" also returns the dotless sub.
    for (const Case& c : cases) {
        std::vector<Platform::FoundFile> found;
        ASSERT_TRUE(Platform::FindFiles(c.pattern, found)) << c.pattern;
        std::vector<std::string> names;
        for (const auto& file : found)
            names.push_back(file.name);
        EXPECT_EQ(names, c.names) << c.pattern;
    }
    std::vector<Platform::FoundFile> found;
    EXPECT_FALSE(Platform::FindFiles("nowhere\\*.*", found));
    ASSERT_TRUE(Platform::FindFiles("data\\levels\\sub*", found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].isDirectory);
}

TEST(Pattern, WildcardsWithoutCase)
{
    struct Case {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"game1.dat", "game*.dat", true},
        {"GAME12.DAT", "game*.dat", true},
        {"game.dat", "game?.dat", false},
        {"readme", "*.*", true},
        {"a.b.c", "*.c", true},
        {"abc", "a*b", false},
        {"", "*", true},
    };
    // A match covers the whole name: "a*b" fails on "abc" because nothing is left for the final b,
    // "?" needs exactly one character, and "*.*" accepts a name with no dot.
    for (const Case& c : cases)
        EXPECT_EQ(Platform::MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
}

namespace {

// A minute at most: a busy machine starts the probe late.
std::string WaitForFile(const std::string& path)
{
    // Polls every 10 ms up to 6000 times and returns the text as soon as the file opens; the
    // fallback string can never equal an expected output, so a file that never appears fails with
    // a readable value.
    for (int i = 0; i < 6000; ++i) {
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
    // Descriptors 0 to 2 belong to the standard streams, so an extra one is at least 3. It stays
    // open across StartProgram and is closed only afterwards.
    ASSERT_GE(leaky, 3);
    const bool started = Platform::StartProgram(KORVANTA_SPAWN_PROBE,
                                                {output, "two words", "\"quoted\" 'too'", "a;b && c", "$HOME", ""});
    ::close(leaky);
    ASSERT_TRUE(started);
    // Each argument after the output path comes back on its own line, the empty last one as a bare
    // newline; quotes, ;, && and $HOME must arrive literally, with no shell splitting or expanding
    // them.
    EXPECT_EQ(WaitForFile(output), "two words\n\"quoted\" 'too'\na;b && c\n$HOME\n\n");
}

// This process's standard output and error go to a file while the guard
// lives; what the guard's life wrote is read back from it.
class StandardOutputCapture {
public:
    // Flushing first sends text that stdio still buffers to the real terminal before the
    // descriptors switch. dup keeps the originals, then both 1 and 2 point at the file, and
    // programs started meanwhile inherit those targets.
    explicit StandardOutputCapture(const std::string& path) : m_path(path)
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        m_out = ::dup(STDOUT_FILENO);
        m_err = ::dup(STDERR_FILENO);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardOutputCapture() { Restore(); }

    // The descriptors are put back only once, marked done by -1, so the destructor's call after an
    // explicit one changes nothing; every call still reads back the whole file.
    std::string Restore()
    {
        if (m_out >= 0) {
            std::fflush(stdout);
            std::fflush(stderr);
            ::dup2(m_out, STDOUT_FILENO);
            ::dup2(m_err, STDERR_FILENO);
            ::close(m_out);
            ::close(m_err);
            m_out = m_err = -1;
        }
        std::ifstream file(m_path);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

private:
    std::string m_path;
    int m_out = -1;
    int m_err = -1;
};

// The desktop's opener, stood in for by a script in PATH: one that finds no
// application (xdg-open's exit status 3) fails the open, with a report. What
// the opener and the programs it tries print never reaches the terminal.
TEST(ProgramStart, AnOpenerThatFindsNoApplicationIsAReportedFailure)
{
    TempFolder folder;
    const char* previous = std::getenv("PATH");
    const std::string savedPath = previous ? previous : "";
    // The opener's shell and echo, and nothing else, are found.
    setenv("PATH", (folder.Path() + ":/bin:/usr/bin").c_str(), 1);
    const char* const chatter = "echo opener-out; echo opener-err >&2; sh -c 'echo tried-err >&2'\n";
    const struct {
        std::string script;
        bool opened;
    } cases[] = {{std::string("#!/bin/sh\n") + chatter + "exit 3\n", false},
                 {std::string("#!/bin/sh\n") + chatter + "exit 0\n", true}};
    // Exit status 3 must make ShellOpen return false and log the cannot-open line, exit 0 must
    // succeed without it, so the result depends on the opener's exit status.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        folder.WriteFile("xdg-open", c.script);
        ::chmod((folder.Path() + "/xdg-open").c_str(), 0755);
        LogCapture log;
        // Restore runs right after ShellOpen, before the checks, so gtest's own output reaches the
        // real terminal.
        StandardOutputCapture terminal(folder.Path() + "/terminal.txt");
        const bool opened = Platform::ShellOpen("file:///nowhere/stats.html");
        const std::string printed = terminal.Restore();
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(log.Contains("cannot open file:///nowhere/stats.html"), !c.opened) << log.Text();
        for (const char* line : {"opener-out", "opener-err", "tried-err"})
            EXPECT_EQ(printed.find(line), std::string::npos) << line << " reached this program's terminal:\n"
                                                             << printed;
    }
    setenv("PATH", savedPath.c_str(), 1);
}

TEST(ProgramStart, AMissingProgramIsAReportedFailure)
{
    LogCapture log;
    TempFolder folder;
    EXPECT_FALSE(Platform::StartProgram(folder.Path() + "/no-such-game"));
    EXPECT_FALSE(Platform::StartProgram("korvanta-no-such-program-in-path"));
    EXPECT_TRUE(log.Contains("cannot be started"));
}

} // namespace
