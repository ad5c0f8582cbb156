/*
 * Creates a uniquely named folder under the system temporary folder, and its destructor deletes it
 * with everything inside. WriteFile and ReadFile address files relative to that folder.
 * ScopedWorkingFolder switches the process's current folder and switches it back when destroyed.
 * Both destructors use the error_code overloads, so teardown failures are ignored rather than
 * thrown.
 */
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

TempFolder::TempFolder()
{
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string
    // passed through data().
    std::string pattern = (std::filesystem::temp_directory_path() / "korvanta-XXXXXX").string();
    // Throwing here means no TempFolder ever exists without a real folder behind it.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TempFolder::~TempFolder()
{
    std::error_code error;
    // Removal errors are swallowed, because a destructor that threw would end the test run.
    std::filesystem::remove_all(m_path, error);
}

void TempFolder::WriteFile(const std::string& relative, const std::string& bytes) const
{
    std::filesystem::path path = std::filesystem::path(m_path) / relative;
    // Missing parent folders are made first. The throwing overload is used, so a failure here
    // raises an exception.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempFolder::ReadFile(const std::string& relative) const
{
    // A file that cannot be opened yields an empty string, because its buffer supplies no
    // characters.
    std::ifstream in(std::filesystem::path(m_path) / relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ScopedWorkingFolder::ScopedWorkingFolder(const std::string& path)
{
    // The current folder is saved before the switch so that the destructor can restore it. If the
    // switch throws, the constructor fails and nothing is restored.
    m_previous = std::filesystem::current_path().string();
    std::filesystem::current_path(path);
}

ScopedWorkingFolder::~ScopedWorkingFolder()
{
    std::error_code error;
    // Restore errors are ignored for the same reason as in TempFolder's destructor.
    std::filesystem::current_path(m_previous, error);
}
