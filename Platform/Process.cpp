/*
 * Starts external programs, and opens documents through xdg-open, on POSIX. ProgramStarter returns
 * the starter installed with SetProgramStarter, or the built-in posix_spawn starter when none is
 * set. ShellOpen goes through that same selection, so a replacement starter also intercepts
 * document opening.
 */
#include "Platform/Process.h"

#include "Platform/System.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace Platform {

namespace {

class PosixProgramStarter : public IProgramStarter {
public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        // The program name becomes argv[0], followed by the arguments. `strings` must outlive the
        // spawn call, because argv points into its buffers.
        std::vector<std::string> strings;
        strings.reserve(arguments.size() + 1);
        strings.push_back(program);
        strings.insert(strings.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : strings)
            argv.push_back(text.data());
        // posix_spawn requires argv to end with a null pointer.
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A descriptor the engine opened without close-on-exec must not
        // leak into the game or the browser.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t child = 0;
        // A name without a slash is looked up in PATH with posix_spawnp. Anything containing a
        // slash is used as a path as given.
        const bool searched = program.find('/') == std::string::npos;
        const int error = searched ? posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ)
                                   : posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (error != 0) {
            // posix_spawn returns the error code directly instead of setting errno, so that code
            // is what gets passed to strerror.
            Report("\"%s\" cannot be started: %s\n", program.c_str(), std::strerror(error));
            return false;
        }
        // Nobody waits for the child, yet it must not linger as a zombie
        // while this program still runs.
        std::thread([child] {
            int status = 0;
            // The wait is retried when a signal interrupts it; any other failure ends the thread.
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return true;
    }
};

PosixProgramStarter g_posixStarter;
IProgramStarter* g_starter = nullptr;

} // namespace

IProgramStarter& ProgramStarter()
{
    // A null g_starter means no replacement is installed.
    return g_starter ? *g_starter : g_posixStarter;
}

void SetProgramStarter(IProgramStarter* starter)
{
    g_starter = starter;
}

bool ShellOpen(const std::string& target)
{
    return StartProgram("xdg-open", {target});
}

} // namespace Platform
