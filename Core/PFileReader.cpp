/*
 * Load fills a byte buffer from a file on disk, unscrambled only when asked, or else from the
 * first mounted archive whose index holds the lowered path, always unscrambled. The typed reads
 * then walk one read position through that buffer, zero-filling and setting the past-end flag
 * instead of failing.
 */
#include "Core/PFileReader.h"

#include "Core/PackArchive.h"
#include "Core/PackKey.h"
#include "Core/StringHelpers.h"
#include "Platform/ReadOnlyFile.h"
#include "Platform/System.h"

#include <climits>
#include <cstring>

CPFileReader::CPFileReader(const std::string& path, bool scrambled) : m_path(path), m_scrambled(scrambled)
{
    // Lowered here because the archive lookup uses this path as its exact key.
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
    Platform::ReadOnlyFile file;
    if (onDisk && file.Open(diskPath)) {
        // A file on disk wins even when it cannot be read whole.
        if (file.Size() > INT_MAX)
            return E_FAIL;
        m_data.resize(static_cast<std::size_t>(file.Size()));
        if (!file.ReadAt(m_data.data(), m_data.size(), 0))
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
        // An archive mounts with an empty index unless its file stayed open.
        const PackEntry& entry = found->second;
        // Refused because GetSize and the read position are int32, and larger data would make them
        // negative.
        if (entry.size > INT_MAX)
            return E_FAIL;
        m_data.resize(entry.size);
        if (!archive.file.ReadAt(m_data.data(), m_data.size(), entry.position))
            return E_FAIL;
        // Archive data is unscrambled whatever the constructor's flag says.
        UnscrambleBlock(m_data.data(), m_data.size());
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CPFileReader::Read(void* destination, std::int32_t n)
{
    if (n <= 0)
        return S_OK;
    // Copies at most what is left. For example, with 10 bytes, position 8 and n of 4, it copies 2
    // bytes, zeroes the other 2 and sets the past-end flag.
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
    // Checked up front, so a partial int reads as 0 rather than as the leftover bytes padded with
    // zeros.
    if (GetSize() - m_readPosition < 4) {
        m_readPastEnd = true;
        m_readPosition = GetSize();
        return 0;
    }
    std::uint8_t bytes[4];
    Read(bytes, 4);
    // Bytes 01 02 00 00 give 0x0201, which is 513.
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
    // A bad length ends the reading: the position jumps to the end, so later reads also come back
    // empty.
    if (length < 0 || length > available) {
        if (length != 0)
            m_readPastEnd = true;
        m_readPosition = GetSize();
        return std::string();
    }
    const char* start = reinterpret_cast<const char*>(m_data.data()) + m_readPosition;
    m_readPosition += length;
    // strnlen cuts the text at the first zero byte, yet the position above still advanced by the
    // full length.
    return std::string(start, strnlen(start, static_cast<std::size_t>(length)));
}

void CPFileReader::SetReadPosition(std::int32_t position)
{
    // For example, -5 gives 0, and 20 on 10 bytes gives 10. The past-end flag is left unchanged.
    m_readPosition = position < 0 ? 0 : (position > GetSize() ? GetSize() : position);
}
