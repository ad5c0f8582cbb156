#pragma once

#include "Platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// --- Clock -----------------------------------------------------------------

// The source of time. The real one reads CLOCK_MONOTONIC; tests install a fake.
class IClock {
public:
    virtual ~IClock() = default;
    // False when no high-resolution counter exists.
    virtual bool QueryFrequency(std::int64_t& frequency) = 0;
    virtual std::int64_t QueryCounter() = 0;
    // Milliseconds since an arbitrary start, wrapping as a 32-bit value.
    virtual std::uint32_t Milliseconds() = 0;
};

IClock& Clock();
// Installs a clock for the whole process; null restores the real one. The
// caller keeps ownership and must restore before the clock dies.
void SetClock(IClock* clock);

inline bool QueryPerformanceFrequency(std::int64_t& frequency)
{
    return Clock().QueryFrequency(frequency);
}
inline std::int64_t QueryPerformanceCounter()
{
    return Clock().QueryCounter();
}
inline std::uint32_t TimeGetTime()
{
    return Clock().Milliseconds();
}

// Milliseconds elapsed from `earlier` to `later` on the wrapping 32-bit clock.
inline std::uint32_t MillisecondsBetween(std::uint32_t earlier, std::uint32_t later)
{
    return later - earlier;
}

// --- Random numbers --------------------------------------------------------

// The original C runtime's generator: linear congruential, 15-bit results.
constexpr int RAND_MAX_VALUE = 32767;
int Rand();
void Srand(unsigned int seed);

// --- Paths and files -------------------------------------------------------

// Turns a path as the system writes it ("Data\Scripts\list.dat") into one for
// this disk: "\" becomes "/", and every component that exists is matched
// regardless of case. Components that do not exist (yet) are kept as given,
// so the result also names a file about to be created. `exists`, when given,
// tells whether every component was found.
std::string ResolvePath(const std::string& systemPath, bool* exists = nullptr);

// Drops cached folder listings (after files were created or removed behind
// the resolver's back: the cache also checks folder times on its own).
void ForgetCachedFolders();

struct FoundFile {
    std::string name; // the name as on disk, without its folder
    bool isDirectory = false;
    std::uint64_t size = 0;
};

// Lists the entries of a folder matching a "*"/"?" pattern ("Data\Levels\*.lvl",
// "*.*"), compared without case. Dot-names (temporary files, "." and "..")
// are never listed. Returns false when the folder does not exist.
bool FindFiles(const std::string& systemPattern, std::vector<FoundFile>& found);

// Wildcard match without case; "*.*" matches every name, as on the original.
bool MatchesPattern(const std::string& name, const std::string& pattern);

// --- The installation folder ---------------------------------------------

// The folder holding the running program; empty when it cannot be told.
std::string ExecutableFolder();
// The programs read "Data", "config.cfg" and "Actions.cfg" from the working
// folder. When it holds no "Data" folder (any case), the program's own
// folder becomes the working folder and is returned; otherwise nothing
// changes and the result is empty.
std::string EnterInstallationFolder();

// --- Starting programs and opening documents -----------------------------

// Starts programs and opens documents for the player. The real starter uses
// posix_spawn with an argument vector (never a shell): the child keeps the
// working folder and the environment, inherits no descriptor beyond 0-2, and
// is not waited for.
class IProgramStarter {
public:
    virtual ~IProgramStarter() = default;
    // `program` is a path, or a bare name looked up in PATH. False (with a
    // report) when it cannot be started.
    virtual bool Start(const std::string& program, const std::vector<std::string>& arguments) = 0;
    // Opens an address or a file with the desktop's opener ("xdg-open").
    // The real starter also waits a while for the opener's verdict, so that
    // an opener that finds no application to open it with is a failure; the
    // opener's own output goes to /dev/null.
    virtual bool Open(const std::string& target) { return Start("xdg-open", {target}); }
};

IProgramStarter& ProgramStarter();
// Null restores the real starter; the caller keeps ownership.
void SetProgramStarter(IProgramStarter* starter);

inline bool StartProgram(const std::string& program, const std::vector<std::string>& arguments = {})
{
    return ProgramStarter().Start(program, arguments);
}

// Opens an address or a file in the desktop's default application
// ("xdg-open"). False (with a report) when the opener cannot be started or
// soon says that it cannot open the target.
bool ShellOpen(const std::string& target);

// --- Reports ---------------------------------------------------------------

// The layer's own failure reports (printf-style). The engine's log installs
// itself as their sink; without it they go to standard error.
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
using ReportSink = void (*)(const std::string& text);
void SetReportSink(ReportSink sink);

// --- COM and error strings -------------------------------------------------

HRESULT CoInitialize();
void CoUninitialize();

// Name and description of a result code, for DXError reports.
const char* ErrorName(HRESULT hr);
const char* ErrorDescription(HRESULT hr);

} // namespace Platform
