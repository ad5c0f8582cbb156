#include "Core/PFileReader.h"

#include "Core/PackArchive.h"
#include "Core/PackKey.h"
#include "Core/StringHelpers.h"
#include "Platform/System.h"

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when the scope ends.
class ScopedDescriptor {
public:
    explicit ScopedDescriptor(int fd) : m_fd(fd) {}
    ~ScopedDescriptor()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// Reads exactly `size` bytes at `offset`; false on an error or a short read.
bool ReadAt(int fd, std::uint8_t* destination, std::size_t size, std::uint64_t offset)
{
    while (size > 0) {
        const ssize_t got = pread(fd, destination, size, static_cast<off_t>(offset));
        if (got <= 0)
            return false;
        destination += got;
        size -= static_cast<std::size_t>(got);
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

} // namespace

CPFileReader::CPFileReader(const std::string& path, bool scrambled) : m_path(path), m_scrambled(scrambled)
{
    ToLower(m_path);
}

HRESULT CPFileReader::Load()
{
    m_data.clear();
    m_readPosition = 0;
    m_readPastEnd = false;
    bool onDisk = false;
    const std::string diskPath = Platform::ResolvePath(m_path, &onDisk);
    // Most files of a packed game are not on disk: no open is tried for them.
    ScopedDescriptor file(onDisk ? open(diskPath.c_str(), O_RDONLY | O_CLOEXEC) : -1);
    struct stat info {};
    if (file.Get() >= 0 && fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode)) {
        // A file on disk wins even when it cannot be read whole.
        if (info.st_size > INT_MAX)
            return E_FAIL;
        m_data.resize(static_cast<std::size_t>(info.st_size));
        if (!ReadAt(file.Get(), m_data.data(), m_data.size(), 0))
            return E_FAIL;
        if (m_scrambled)
            UnscrambleBlock(m_data.data(), m_data.size());
        return S_OK;
    }
    return LoadFromArchives();
}

HRESULT CPFileReader::LoadFromArchives()
{
    for (const PackArchive& archive : MountedArchives()) {
        const auto found = archive.index.find(m_path);
        if (found == archive.index.end())
            continue;
        ScopedDescriptor file(open(archive.diskPath.c_str(), O_RDONLY | O_CLOEXEC));
        if (file.Get() < 0)
            continue; // the next archive that holds the path may serve it
        const PackEntry& entry = found->second;
        if (entry.size > INT_MAX)
            return E_FAIL;
        m_data.resize(entry.size);
        if (!ReadAt(file.Get(), m_data.data(), m_data.size(), entry.position))
            return E_FAIL;
        UnscrambleBlock(m_data.data(), m_data.size());
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CPFileReader::Read(void* destination, std::int32_t n)
{
    if (n <= 0)
        return S_OK;
    const std::int32_t available = GetSize() - m_readPosition;
    const std::int32_t copied = n < available ? n : available;
    std::memcpy(destination, m_data.data() + m_readPosition, static_cast<std::size_t>(copied));
    if (copied < n) {
        std::memset(static_cast<std::uint8_t*>(destination) + copied, 0, static_cast<std::size_t>(n - copied));
        m_readPastEnd = true;
    }
    m_readPosition += copied;
    return S_OK;
}

std::int32_t CPFileReader::ReadInt()
{
    if (GetSize() - m_readPosition < 4) {
        m_readPastEnd = true;
        m_readPosition = GetSize();
        return 0;
    }
    std::uint8_t bytes[4];
    Read(bytes, 4);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                     static_cast<std::uint32_t>(bytes[2]) << 16 |
                                     static_cast<std::uint32_t>(bytes[3]) << 24);
}

float CPFileReader::ReadFloat()
{
    const std::int32_t bits = ReadInt();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string CPFileReader::ReadString()
{
    const std::int32_t length = ReadInt();
    const std::int32_t available = GetSize() - m_readPosition;
    if (length < 0 || length > available) {
        if (length != 0)
            m_readPastEnd = true;
        m_readPosition = GetSize();
        return std::string();
    }
    const char* start = reinterpret_cast<const char*>(m_data.data()) + m_readPosition;
    m_readPosition += length;
    return std::string(start, strnlen(start, static_cast<std::size_t>(length)));
}

void CPFileReader::SetReadPosition(std::int32_t position)
{
    m_readPosition = position < 0 ? 0 : (position > GetSize() ? GetSize() : position);
}
