#pragma once

#include <string>
#include <vector>

namespace Platform {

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
};

IProgramStarter& ProgramStarter();
// Null restores the real starter; the caller keeps ownership.
void SetProgramStarter(IProgramStarter* starter);

inline bool StartProgram(const std::string& program, const std::vector<std::string>& arguments = {})
{
    return ProgramStarter().Start(program, arguments);
}

// Opens an address or a file in the desktop's default application
// ("xdg-open"). False when the opener cannot be started.
bool ShellOpen(const std::string& target);

} // namespace Platform
