/*
 * Wraps a single read-only descriptor for a regular file, together with the file's size. It is
 * move-only: a move hands the descriptor over and leaves the source at -1 and size 0. Open
 * replaces any file already held, and ReadAt performs positioned reads that leave no file offset
 * behind.
 */
#include "Platform/ReadOnlyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

ReadOnlyFile::~ReadOnlyFile()
{
    Close();
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1)), m_size(std::exchange(other.m_size, 0))
{
}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept
{
    if (this != &other) {
        Close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool ReadOnlyFile::Open(const std::string& diskPath)
{
    // Closing first means a failed Open leaves the object closed rather than still holding the old
    // file.
    Close();
    // Close-on-exec: programs the game starts do not inherit its data files.
    const int descriptor = open(diskPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat info {};
    // Directories, pipes and other non-regular files are rejected, so m_size is always a real file
    // length.
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(descriptor);
        return false;
    }
    m_descriptor = descriptor;
    m_size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void ReadOnlyFile::Close()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
    m_size = 0;
}

bool ReadOnlyFile::ReadAt(void* destination, std::size_t size, std::uint64_t position) const
{
    if (m_descriptor < 0)
        return false;
    auto* bytes = static_cast<std::uint8_t*>(destination);
    while (size > 0) {
        // pread takes an explicit offset and leaves the descriptor's offset unchanged, which is
        // why this method can be const.
        const ssize_t got = pread(m_descriptor, bytes, size, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        // A return of 0 means end of file came before `size` bytes were read, so the request
        // fails. Bytes already copied stay in `destination`.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
        position += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace Platform
