/*
 * Gives the engine its platform services on Linux: a replaceable clock and program starter, a
 * seeded random generator, case-blind resolution of paths written the system's way, wildcard
 * folder listings, failure reports and names for result codes. ResolvePath walks a path one
 * component at a time and asks ListFolder for each folder's entries. Those listings are cached per
 * folder text under g_folderMutex and dropped by ForgetCachedFolders, which
 * EnterInstallationFolder calls after it changes the working folder. FindFiles resolves only the
 * folder part of its pattern and filters the names with MatchesPattern.
 */
#include "Platform/System.h"

#include "Platform/Audio.h"
#include "Platform/Input.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

extern char** environ;

namespace Platform {

namespace {

// Counts nanoseconds on CLOCK_MONOTONIC, so the frequency is a fixed 10^9 per second and the
// counter does not step back when the wall clock is set.
class MonotonicClock final : public IClock {
public:
    bool QueryFrequency(std::int64_t& frequency) override
    {
        frequency = 1000000000;
        return true;
    }
    std::int64_t QueryCounter() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    }
    // Truncating to 32 bits makes the value wrap after 2^32 ms, about 49.7 days;
    // MillisecondsBetween subtracts modulo 2^32, so a span across the wrap still comes out right.
    std::uint32_t Milliseconds() override { return static_cast<std::uint32_t>(QueryCounter() / 1000000); }
};

MonotonicClock g_monotonicClock;
IClock* g_clock = &g_monotonicClock;

std::uint32_t g_randState = 1;

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values; only
// ASCII letters change.
std::string Lower(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Listings of folders, kept while the folder stays the same one with the same
// modification time.
struct FolderListing {
    // Device, inode and modification time together tell whether the cached path still names the
    // same, unchanged folder; a folder replaced by another of the same name has a new inode.
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    // Folder times come from a coarse clock, so a change made just after the
    // listing can keep the listed time; such a listing is not trusted.
    bool settled = false;
    std::unordered_set<std::string> exact;
    std::unordered_map<std::string, std::string> byLowerName;
};

std::mutex g_folderMutex;
std::unordered_map<std::string, FolderListing>& FolderCache()
{
    // Never destroyed: resolving may happen from static destructors.
    static auto* cache = new std::unordered_map<std::string, FolderListing>();
    return *cache;
}

// Returns null when the path is missing or is not a folder. A cached listing is reused only when
// it is settled and its device, inode and modification time match the folder now; otherwise the
// folder is read again and replaces the entry. The returned pointer lives in the shared cache, so
// callers hold g_folderMutex while they use it.
const FolderListing* ListFolder(const std::string& folder)
{
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    auto& cache = FolderCache();
    auto found = cache.find(folder);
    if (found != cache.end() && found->second.settled && found->second.device == info.st_dev &&
        found->second.inode == info.st_ino && found->second.modified.tv_sec == info.st_mtim.tv_sec &&
        found->second.modified.tv_nsec == info.st_mtim.tv_nsec)
        return &found->second;

    FolderListing listing;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    listing.modified = info.st_mtim;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole-second folder times hint at a file system that keeps no finer ones.
    const std::int64_t kSettleNanoseconds = info.st_mtim.tv_nsec == 0 ? 2000000000 : 50000000;
    // The age of the folder's last change. Example: a folder with nanosecond times that changed 30
    // ms ago has an age of 30,000,000 ns, under the 50 ms bound, so this listing is used now but
    // read again on the next call.
    const std::int64_t age = (static_cast<std::int64_t>(now.tv_sec) - info.st_mtim.tv_sec) * 1000000000 +
                             (now.tv_nsec - info.st_mtim.tv_nsec);
    listing.settled = age > kSettleNanoseconds;
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Sorting first makes the spelling kept for names that differ only in case repeatable: emplace
    // keeps the first one, the smallest in byte order, so with "DATA" and "data" on disk the key
    // "data" maps to "DATA".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        listing.exact.insert(name);
        listing.byLowerName.emplace(Lower(name), name);
    }
    auto& slot = cache[folder];
    slot = std::move(listing);
    return &slot;
}

// An empty base gives the name alone, so a relative path stays relative, and a base of "/" gives
// "/name" without a doubled slash.
std::string JoinPath(const std::string& base, const std::string& name)
{
    if (base.empty())
        return name;
    if (base.back() == '/')
        return base + name;
    return base + "/" + name;
}

} // namespace

IClock& Clock()
{
    return *g_clock;
}
// Null puts back the built-in clock; the given clock is not owned and must outlive its
// installation.
void SetClock(IClock* clock)
{
    g_clock = clock ? clock : &g_monotonicClock;
}

// A linear congruential step modulo 2^32 (unsigned wrap); the result is bits 16 to 30 of the new
// state, in 0..32767. Example: after Srand(1) the state becomes 1*214013+2531011 = 2745024, and
// 2745024 >> 16 = 41, so Rand() returns 41.
int Rand()
{
    g_randState = g_randState * 214013u + 2531011u;
    return static_cast<int>((g_randState >> 16) & 0x7FFFu);
}

void Srand(unsigned int seed)
{
    g_randState = seed;
}

// An exact name is kept as written; otherwise a case-blind match takes the disk's spelling. The
// first component that is not found, or whose parent is not a folder, clears parentExists, and it
// and every later component are appended as given with no more lookups. Example:
// "Data\Scripts\list.dat" on a disk holding data/scripts/List.dat gives "data/scripts/List.dat"
// with exists true.
std::string ResolvePath(const std::string& systemPath, bool* exists)
{
    std::string path = systemPath;
    std::replace(path.begin(), path.end(), '\\', '/');

    std::lock_guard<std::mutex> lock(g_folderMutex);
    std::string resolved;
    std::size_t start = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    bool parentExists = true;
    // The loop runs once past the last slash to take the final component; start then becomes
    // size+1 and the loop ends.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(start, end - start);
        start = end + 1;
        // Empty components from doubled or trailing slashes are skipped, so "a//b/" resolves as
        // "a/b".
        if (component.empty()) {
            if (end == path.size())
                break;
            continue;
        }
        if (component == "." || component == ".." || !parentExists) {
            resolved = JoinPath(resolved, component);
            continue;
        }
        const FolderListing* listing = ListFolder(resolved.empty() ? "." : resolved);
        std::string actual = component;
        if (!listing) {
            parentExists = false;
        } else if (listing->exact.count(component) == 0) {
            auto match = listing->byLowerName.find(Lower(component));
            if (match != listing->byLowerName.end())
                actual = match->second;
            else
                parentExists = false;
        }
        resolved = JoinPath(resolved, actual);
    }
    if (exists)
        *exists = parentExists && !resolved.empty();
    return resolved;
}

// Needed when files appear or vanish faster than the folder's time shows, and after the working
// folder changes.
void ForgetCachedFolders()
{
    std::lock_guard<std::mutex> lock(g_folderMutex);
    FolderCache().clear();
}

std::string ExecutableFolder()
{
    std::error_code error;
    // /proc/self/exe is the kernel's link to the running executable; any error gives an empty
    // folder.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : program.parent_path().string();
}

std::string EnterInstallationFolder()
{
    bool exists = false;
    const std::string data = ResolvePath("Data", &exists);
    std::error_code error;
    if (exists && std::filesystem::is_directory(data, error))
        return {};
    const std::string folder = ExecutableFolder();
    if (folder.empty())
        return {};
    std::filesystem::current_path(folder, error);
    if (error) {
        Report("The program's folder %s cannot become the working folder: %s\n", folder.c_str(),
               error.message().c_str());
        return {};
    }
    // Cached listings are keyed by path text, and relative keys such as "." now name other
    // folders, so all of them are dropped.
    ForgetCachedFolders();
    return folder;
}

// "?" matches one character and "*" any run, compared case-blind. On a mismatch after a star, the
// match restarts from that star one character further into the name. Example: "intro.LVL" against
// "*.lvl" lets the star absorb "intro" by retrying at each position until "." lines up; "LVL" then
// matches "lvl".
bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    // These two match every name, including one without a dot, which the general loop would reject
    // for "*.*".
    if (pattern == "*.*" || pattern == "*")
        return true;
    // Iterative wildcard match with one backtrack point.
    std::size_t n = 0, p = 0, starP = std::string::npos, starN = 0;
    auto same = [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// The pattern is split at its last slash: the folder part is resolved case-blind through
// ResolvePath, and the name part is only matched against entries. Matches are appended to `found`,
// which is not cleared first. An unreadable folder returns false and appends nothing.
bool FindFiles(const std::string& systemPattern, std::vector<FoundFile>& found)
{
    std::string pattern = systemPattern;
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    std::string folder;
    std::string namePattern = pattern;
    std::size_t slash = pattern.rfind('/');
    if (slash != std::string::npos) {
        folder = pattern.substr(0, slash);
        namePattern = pattern.substr(slash + 1);
    }
    std::string diskFolder = folder.empty() ? std::string(".") : ResolvePath(folder);
    std::error_code error;
    std::filesystem::directory_iterator it(diskFolder, error);
    if (error)
        return false;
    std::vector<FoundFile> entries;
    for (const auto& entry : it) {
        std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.' || !MatchesPattern(name, namePattern))
            continue;
        FoundFile file;
        file.name = name;
        file.isDirectory = entry.is_directory(error);
        file.size = file.isDirectory ? 0 : static_cast<std::uint64_t>(entry.file_size(error));
        entries.push_back(std::move(file));
    }
    // Directory order is arbitrary on Linux; a sorted listing keeps runs repeatable.
    std::sort(entries.begin(), entries.end(), [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    found.insert(found.end(), entries.begin(), entries.end());
    return true;
}

namespace {
ReportSink g_reportSink = nullptr;
}

// A first vsnprintf into no buffer measures the text, and a second writes it into a string of that
// size. va_copy is needed because the measuring pass uses up its argument list. A negative length
// gives an empty text. With a sink installed the text goes only to the sink.
void Report(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    if (g_reportSink) {
        g_reportSink(text);
        return;
    }
    std::fputs(text.c_str(), stderr);
}

void SetReportSink(ReportSink sink)
{
    g_reportSink = sink;
}

HRESULT CoInitialize()
{
    return S_OK;
}
void CoUninitialize()
{
}

namespace {

// How long the opener's verdict is waited for: it fails within seconds when
// no application takes the target, while one it starts in the foreground
// may run for hours.
constexpr auto kOpenerVerdictWait = std::chrono::seconds(10);

// Spawns children with posix_spawn and reaps them on detached threads; only Open waits on a child,
// and only for its short verdict.
class PosixProgramStarter : public IProgramStarter {
public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        pid_t child = 0;
        if (!Spawn(program, arguments, child, Output::Shared))
            return false;
        ReapLater(child);
        return true;
    }

    // Runs xdg-open with its output discarded and polls its exit every 20 ms for up to
    // kOpenerVerdictWait. Exit status 0 succeeds, and any other exit or a signal is reported and
    // fails. A waitpid error other than EINTR counts as success because the verdict can no longer
    // be had.
    bool Open(const std::string& target) override
    {
        const char* const opener = "xdg-open";
        pid_t child = 0;
        // The opener and what it tries talk on the terminal of their own
        // accord; a failure is told by this program's one report below.
        if (!Spawn(opener, {target}, child, Output::Discarded))
            return false;
        const auto deadline = std::chrono::steady_clock::now() + kOpenerVerdictWait;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                    return true;
                Report("\"%s\" cannot open %s (exit status %d)\n", opener, target.c_str(),
                       WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                return false;
            }
            if (done < 0 && errno != EINTR)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Still running: it opened the target in an application it waits for.
        ReapLater(child);
        return true;
    }

private:
    // Whether the child writes to this program's standard output and error
    // or to /dev/null.
    enum class Output { Shared, Discarded };

    // argv points into `strings`, which must live until the spawn returns, and it ends with a
    // null. A name without a slash is searched in PATH by posix_spawnp. posix_spawn returns its
    // error number rather than setting errno, hence strerror(error).
    static bool Spawn(const std::string& program, const std::vector<std::string>& arguments, pid_t& child,
                      Output output)
    {
        std::vector<std::string> strings;
        strings.reserve(arguments.size() + 1);
        strings.push_back(program);
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : strings)
            argv.push_back(text.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A descriptor the engine opened without close-on-exec must not
        // leak into the game or the browser.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        if (output == Output::Discarded) {
            // Standard output is opened on /dev/null first, then copied onto standard error; dup2
            // copies whatever descriptor 1 is at that point, so this order silences both.
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        }
        const bool searched = program.find('/') == std::string::npos;
        const int error = searched ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
                                   : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            Report("\"%s\" cannot be started: %s\n", program.c_str(), std::strerror(error));
            return false;
        }
        return true;
    }

    // Nobody waits for the child, yet it must not linger as a zombie while
    // this program still runs.
    static void ReapLater(pid_t child)
    {
        // The detached thread blocks in waitpid until the child exits and retries when a signal
        // interrupts the wait.
        std::thread([child] {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
};

PosixProgramStarter g_posixStarter;
IProgramStarter* g_starter = nullptr;

} // namespace

IProgramStarter& ProgramStarter()
{
    return g_starter ? *g_starter : g_posixStarter;
}

void SetProgramStarter(IProgramStarter* starter)
{
    g_starter = starter;
}

// Goes through ProgramStarter, so an installed starter's Open, or its default Start of "xdg-open",
// takes the place of the real one.
bool ShellOpen(const std::string& target)
{
    return ProgramStarter().Open(target);
}

// Codes not listed give "Unknown"; the results are string literals that stay valid for the
// program's life.
const char* ErrorName(HRESULT hr)
{
    switch (hr) {
    case S_OK:
        return "S_OK";
    case S_FALSE:
        return "S_FALSE";
    case E_FAIL:
        return "E_FAIL";
    case E_OUTOFMEMORY:
        return "E_OUTOFMEMORY";
    case E_INVALIDARG:
        return "E_INVALIDARG";
    case E_NOTIMPL:
        return "E_NOTIMPL";
    case GFXERR_OUTOFVIDEOMEMORY:
        return "GFXERR_OUTOFVIDEOMEMORY";
    case GFXERR_DEVICELOST:
        return "GFXERR_DEVICELOST";
    case GFXERR_DEVICENOTRESET:
        return "GFXERR_DEVICENOTRESET";
    case GFXERR_NOTAVAILABLE:
        return "GFXERR_NOTAVAILABLE";
    case GFXERR_INVALIDCALL:
        return "GFXERR_INVALIDCALL";
    case GFXERR_INVALIDDATA:
        return "GFXERR_INVALIDDATA";
    case E_NOINTERFACE:
        return "E_NOINTERFACE";
    case SOUND_E_BUFFERLOST:
        return "SOUND_E_BUFFERLOST";
    case SOUND_E_NODRIVER:
        return "SOUND_E_NODRIVER";
    case INPUT_E_LOST:
        return "INPUT_E_LOST";
    case INPUT_E_NOTACQUIRED:
        return "INPUT_E_NOTACQUIRED";
    case INPUT_E_NODEVICE:
        return "INPUT_E_NODEVICE";
    default:
        return "Unknown";
    }
}

const char* ErrorDescription(HRESULT hr)
{
    switch (hr) {
    case S_OK:
        return "The operation completed successfully.";
    case S_FALSE:
        return "The operation completed with a false result.";
    case E_FAIL:
        return "Unspecified error.";
    case E_OUTOFMEMORY:
        return "Ran out of memory.";
    case E_INVALIDARG:
        return "An invalid parameter was passed.";
    case E_NOTIMPL:
        return "Not implemented.";
    case GFXERR_OUTOFVIDEOMEMORY:
        return "Out of video memory.";
    case GFXERR_DEVICELOST:
        return "The device is lost and cannot be reset yet.";
    case GFXERR_DEVICENOTRESET:
        return "The device is lost and can be reset now.";
    case GFXERR_NOTAVAILABLE:
        return "The requested format or mode is not available.";
    case GFXERR_INVALIDCALL:
        return "Invalid call: a parameter or the device state is wrong.";
    case GFXERR_INVALIDDATA:
        return "The data is invalid or cannot be decoded.";
    case E_NOINTERFACE:
        return "No such interface is supported.";
    case SOUND_E_BUFFERLOST:
        return "The sound buffer's memory was lost; restore it before playing.";
    case SOUND_E_NODRIVER:
        return "No sound device is available.";
    case INPUT_E_LOST:
        return "Access to the input device was lost.";
    case INPUT_E_NOTACQUIRED:
        return "The input device is not acquired.";
    case INPUT_E_NODEVICE:
        return "The input device is not present.";
    default:
        return "n/a";
    }
}

} // namespace Platform
