#pragma once

#include "Platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

// Collects a whole file in memory and saves it to disk at once.
class CPFileWriter {
public:
    // Only the score file is written scrambled.
    CPFileWriter(const std::string& path, bool scrambled);
    virtual ~CPFileWriter() = default;

    // Appends n bytes; n of 0 or less appends nothing. Returns 0.
    HRESULT Write(const void* source, std::int32_t n);
    void WriteInt(std::int32_t value);
    void WriteFloat(float value);
    // The length as int32, then the bytes without a terminator.
    void WriteString(const std::string& text);

    // Writes the buffer to a temporary dot-file in the target's folder and
    // renames it over the target, so a failed or interrupted save leaves the
    // old file whole. E_FAIL when any step fails. The buffer is kept as it
    // was, so saving twice writes the same bytes.
    HRESULT Save();

    const std::vector<std::uint8_t>& GetBuffer() const { return m_buffer; }

private:
    std::vector<std::uint8_t> m_buffer;
    std::string m_path;
    bool m_scrambled;
};
