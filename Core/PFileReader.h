#pragma once

#include "Platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

// The one way bytes enter the engine: a whole file, from disk first and else
// from the highest-numbered archive that holds its path, with typed reads.
class CPFileReader {
public:
    // The path as the system writes it ("Data\Scripts\list.dat"), any case.
    // `scrambled` means the file on disk is scrambled (archive data always is).
    CPFileReader(const std::string& path, bool scrambled);
    virtual ~CPFileReader() = default;

    // 0 with the whole file in the data, or E_FAIL.
    HRESULT Load();

    const std::uint8_t* GetData() const { return m_data.data(); }
    std::int32_t GetSize() const { return static_cast<std::int32_t>(m_data.size()); }
    const std::string& GetPath() const { return m_path; }

    // Copies n bytes from the read position and advances it. Bytes beyond
    // the end read as zeros and the position stops at the end.
    HRESULT Read(void* destination, std::int32_t n);
    // Little-endian 32-bit values; 0 when fewer than four bytes are left
    // (the position then goes to the end).
    std::int32_t ReadInt();
    float ReadFloat();
    // An int32 length and that many bytes; the text stops at the first zero
    // byte among them. A negative length or one beyond the end gives an empty
    // string and leaves the read position at the end.
    std::string ReadString();

    std::int32_t GetReadPosition() const { return m_readPosition; }
    // Clamped to the data.
    void SetReadPosition(std::int32_t position);
    // True once a read asked for bytes beyond the end.
    bool ReadPastEnd() const { return m_readPastEnd; }

private:
    HRESULT LoadFromDisk(const std::string& diskPath);
    HRESULT LoadFromArchives();

    std::vector<std::uint8_t> m_data;
    std::string m_path;
    bool m_scrambled;
    std::int32_t m_readPosition = 0;
    bool m_readPastEnd = false;
};
