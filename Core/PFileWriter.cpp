#include "Core/PFileWriter.h"

#include "Core/PackKey.h"
#include "Platform/System.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CPFileWriter::CPFileWriter(const std::string& path, bool scrambled) : m_path(path), m_scrambled(scrambled)
{
}

HRESULT CPFileWriter::Write(const void* source, std::int32_t n)
{
    if (n > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        m_buffer.insert(m_buffer.end(), bytes, bytes + n);
    }
    return S_OK;
}

void CPFileWriter::WriteInt(std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
    Write(bytes, 4);
}

void CPFileWriter::WriteFloat(float value)
{
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInt(bits);
}

void CPFileWriter::WriteString(const std::string& text)
{
    WriteInt(static_cast<std::int32_t>(text.size()));
    Write(text.data(), static_cast<std::int32_t>(text.size()));
}

namespace {

constexpr int kMaxLinkHops = 40;

// The file a path names once symbolic links are followed, so that a save
// through a link replaces what it points at and the link stays a link.
// Empty for a loop of links.
std::string FollowLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::vector<char> buffer(4096);
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0)
            return path; // not a link, or nothing there yet
        std::string target(buffer.data(), static_cast<std::size_t>(length));
        if (!target.empty() && target[0] != '/') {
            const std::size_t slash = path.rfind('/');
            if (slash != std::string::npos)
                target = path.substr(0, slash + 1) + target;
        }
        path = target;
    }
    return std::string();
}

// Whether an existing file may be replaced. A file without any write bit
// is not writable, whoever saves it: root may open anything, yet a file
// someone made read-only stays as it is. Otherwise the file must open for
// writing, which also answers for ownership and read-only mounts.
bool MayReplace(const std::string& path, const struct stat& existing)
{
    if (!S_ISREG(existing.st_mode) || (existing.st_mode & 0222) == 0)
        return false;
    const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace

HRESULT CPFileWriter::Save()
{
    // Resolved like a read, so an existing "Config.cfg" is replaced, not twinned.
    const std::string target = FollowLinks(Platform::ResolvePath(m_path));
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.empty())
        return E_FAIL;
    struct stat existing {};
    const bool exists = stat(target.c_str(), &existing) == 0;
    if (exists && !MayReplace(target, existing))
        return E_FAIL;
    std::string temporary = folder + "." + name + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return E_FAIL;

    // mkstemp creates the file private to its owner; give it the mode an
    // ordinary new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t mode = exists ? (existing.st_mode & 07777) : (0666 & ~mask);
    bool ok = fchmod(fd, mode) == 0;

    std::vector<std::uint8_t> scrambledCopy;
    const std::uint8_t* bytes = m_buffer.data();
    if (m_scrambled) {
        scrambledCopy = m_buffer;
        ScrambleBlock(scrambledCopy.data(), scrambledCopy.size());
        bytes = scrambledCopy.data();
    }
    std::size_t left = m_buffer.size();
    while (ok && left > 0) {
        const ssize_t written = write(fd, bytes, left);
        if (written <= 0) {
            ok = false;
            break;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return E_FAIL;
    }
    return S_OK;
}
