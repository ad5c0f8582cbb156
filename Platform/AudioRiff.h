#pragma once

#include "Platform/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

constexpr std::uint32_t MakeFourCC(char a, char b, char c, char d)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24);
}

// One chunk found by RiffFile::Descend.
struct RiffChunk {
    std::uint32_t id = 0;
    // The size the file declares.
    std::uint32_t size = 0;
    // The bytes of it that are really there (size, less what runs past the
    // parent or the end of the file).
    std::uint32_t available = 0;
    // The form type of a "RIFF" or "LIST" chunk.
    std::uint32_t formType = 0;
    // Where the chunk's data starts (after the form type for RIFF and LIST).
    std::size_t dataOffset = 0;
    // Where the chunk's bytes end in the file (clamped to the parent's end).
    std::size_t end = 0;
};

// A RIFF file held whole in memory, walked chunk by chunk. Every size is
// checked against the bytes left, so a corrupt file fails to parse instead
// of reading past its end.
class RiffFile {
public:
    // Reads a file from disk (the path as the system writes it).
    HRESULT OpenDisk(const std::string& systemPath);
    void OpenMemory(std::vector<std::uint8_t> bytes);
    void Close();
    bool IsOpen() const { return m_open; }

    // Finds the next chunk with the given id (any chunk for 0) from the
    // current position inside `parent` (the whole file when null), and moves
    // to its data. For `findRiff`, `id` names the form type of a "RIFF" chunk.
    HRESULT Descend(RiffChunk& chunk, const RiffChunk* parent, std::uint32_t id, bool findRiff = false);
    // Moves past the chunk and its pad byte.
    HRESULT Ascend(const RiffChunk& chunk);

    // Copies at most `bytes` from the current position; returns how many.
    std::size_t Read(void* destination, std::size_t bytes);
    HRESULT Seek(std::size_t offset);
    std::size_t Position() const { return m_position; }
    std::size_t Size() const { return m_bytes.size(); }
    const std::uint8_t* Data() const { return m_bytes.data(); }

private:
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_position = 0;
    bool m_open = false;
};

struct WaveFormat;

// Reads the "fmt " chunk inside a RIFF "WAVE" chunk: at least 16 bytes; for
// a format other than PCM, the 16-bit count of extra bytes and those bytes,
// which must fit in the chunk. Leaves the position after the chunk.
HRESULT ReadWaveFormat(RiffFile& file, const RiffChunk& riff, WaveFormat& format);

} // namespace Platform
