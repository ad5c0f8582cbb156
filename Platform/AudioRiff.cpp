/*
 * Holds a RIFF file whole in memory and walks its chunks through one shared read position. Descend
 * scans forward from that position, bounded by a parent chunk's end, and stops at a matching
 * chunk's data. Ascend steps past that chunk and its pad byte, so paired calls walk nested chunks.
 * ReadWaveFormat uses the pair to pull the "fmt " chunk out of a RIFF chunk already found.
 */
#include "Platform/AudioRiff.h"

#include "Platform/Audio.h"
#include "Platform/ByteCursor.h"
#include "Platform/System.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace Platform {

namespace {

// Form chunks carry a four-byte form type before their data; Descend reads it for these two ids
// only.
constexpr std::uint32_t kRiff = MakeFourCC('R', 'I', 'F', 'F');
constexpr std::uint32_t kList = MakeFourCC('L', 'I', 'S', 'T');

} // namespace

HRESULT RiffFile::OpenDisk(const std::string& systemPath)
{
    // Closing first means every failure below leaves the file closed, with no bytes held.
    Close();
    if (systemPath.empty())
        return E_INVALIDARG;
    const std::string path = ResolvePath(systemPath);
    std::error_code error;
    // A folder opens like a file on Linux but has no bytes to give.
    if (!std::filesystem::is_regular_file(path, error))
        return E_FAIL;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return E_FAIL;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    // Reads in 64 KiB pieces until fread returns 0, which happens both at end of file and on
    // error; ferror below tells them apart.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed)
        return E_FAIL;
    OpenMemory(std::move(bytes));
    return S_OK;
}

void RiffFile::OpenMemory(std::vector<std::uint8_t> bytes)
{
    m_bytes = std::move(bytes);
    m_position = 0;
    m_open = true;
}

void RiffFile::Close()
{
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_position = 0;
    m_open = false;
}

HRESULT RiffFile::Descend(RiffChunk& chunk, const RiffChunk* parent, std::uint32_t id, bool findRiff)
{
    if (!m_open)
        return E_FAIL;
    // The search never passes the parent's end, even when the parent claims more than the file
    // holds.
    const std::size_t limit = parent ? std::min(parent->end, m_bytes.size()) : m_bytes.size();
    ByteCursor cursor(m_bytes.data(), limit, m_position);
    while (cursor.Remaining() >= 8) {
        std::uint32_t chunkId = 0, size = 0;
        cursor.U32(chunkId);
        cursor.U32(size);
        // Skipping uses the declared size plus a pad byte when that size is odd: a header at 12
        // with size 5 gives dataStart 20 and the next header at 26.
        const std::size_t dataStart = cursor.Position();
        const std::size_t left = cursor.Remaining();
        const std::size_t available = std::min<std::size_t>(size, left);

        bool isForm = chunkId == kRiff || chunkId == kList;
        std::uint32_t formType = 0;
        if (isForm && (available < 4 || !cursor.U32(formType)))
            return E_FAIL;
        // With findRiff only RIFF chunks match, by their form type; otherwise id 0 matches the
        // first chunk found.
        const bool match = findRiff ? (chunkId == kRiff && formType == id) : (id == 0 || chunkId == id);
        if (match) {
            chunk.id = chunkId;
            chunk.size = size;
            chunk.formType = formType;
            chunk.dataOffset = dataStart + (isForm ? 4 : 0);
            // End is cut to the bytes present: a chunk declaring 100 bytes with 60 left gets end =
            // dataStart + 60, and available leaves out a form's four type bytes.
            chunk.end = dataStart + available;
            chunk.available = static_cast<std::uint32_t>(chunk.end - chunk.dataOffset);
            m_position = chunk.dataOffset;
            return S_OK;
        }
        // A chunk that claims more than is left hides whatever follows it.
        if (size > left || !cursor.Seek(dataStart + size + (size & 1u)))
            return E_FAIL;
    }
    return E_FAIL;
}

HRESULT RiffFile::Ascend(const RiffChunk& chunk)
{
    if (!m_open)
        return E_FAIL;
    std::size_t next = chunk.end;
    // The pad byte is skipped only when it lies within the file, and the position is clamped to
    // the file size.
    if ((chunk.size & 1u) && next < m_bytes.size())
        ++next;
    m_position = std::min(next, m_bytes.size());
    return S_OK;
}

std::size_t RiffFile::Read(void* destination, std::size_t bytes)
{
    if (!m_open || m_position >= m_bytes.size())
        return 0;
    // A request past the end is cut short, so the return can be less than asked; 0 means nothing
    // was left.
    const std::size_t count = std::min(bytes, m_bytes.size() - m_position);
    std::memcpy(destination, &m_bytes[m_position], count);
    m_position += count;
    return count;
}

HRESULT RiffFile::Seek(std::size_t offset)
{
    if (!m_open || offset > m_bytes.size())
        return E_FAIL;
    m_position = offset;
    return S_OK;
}

HRESULT ReadWaveFormat(RiffFile& file, const RiffChunk& riff, WaveFormat& format)
{
    // Starting at the RIFF data, not the current position, finds "fmt " wherever it stands among
    // the subchunks.
    if (FAILED(file.Seek(riff.dataOffset)))
        return E_FAIL;
    RiffChunk fmt;
    if (FAILED(file.Descend(fmt, &riff, MakeFourCC('f', 'm', 't', ' '))))
        return E_FAIL;
    if (fmt.size < 16 || fmt.available < fmt.size)
        return E_FAIL;
    // The chunk is all there (checked above), so the cursor ends where it does.
    ByteCursor cursor(file.Data(), fmt.end, fmt.dataOffset);
    WaveFormat read;
    if (!cursor.U16(read.formatTag) || !cursor.U16(read.channels) || !cursor.U32(read.samplesPerSec) ||
        !cursor.U32(read.avgBytesPerSec) || !cursor.U16(read.blockAlign) || !cursor.U16(read.bitsPerSample))
        return E_FAIL;
    if (read.formatTag != WAVE_FORMAT_PCM) {
        std::uint16_t extra = 0;
        if (!cursor.U16(extra))
            return E_FAIL;
        // The extra bytes must fit before fmt.end, or Bytes fails and so does the whole read.
        read.extra.resize(extra);
        if (!cursor.Bytes(read.extra.data(), extra))
            return E_FAIL;
    }
    if (FAILED(file.Ascend(fmt)))
        return E_FAIL;
    // The caller's format is written only on success; any failure above leaves it untouched.
    format = std::move(read);
    return S_OK;
}

} // namespace Platform
