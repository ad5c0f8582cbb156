#pragma once

#include <cstdint>
#include <string>

// Cuts a text buffer into trimmed lines, dropping comments and blank lines
// and marking "[section]" lines. The buffer belongs to the caller and must
// outlive the reader.
class CPLineReader {
public:
    CPLineReader(const void* buffer, std::int32_t size);
    virtual ~CPLineReader() = default;

    // Produces the next line; false when the data is exhausted without one.
    bool ReadNextLine();
    // ReadNextLine, then a copy of the line (also when the result is false).
    bool ReadLine(std::string& line);
    // 1 after an ordinary line, 0 after a section header.
    std::int32_t IsValueLine() const { return m_valueLine; }

    const std::string& GetLine() const { return m_line; }
    // Line feeds consumed so far, dropped and blank lines included.
    std::int32_t GetLinesPassed() const { return m_linesPassed; }

private:
    const unsigned char* m_buffer;
    std::int32_t m_size;
    std::int32_t m_position = 0;
    std::string m_line;
    std::int32_t m_linesPassed = 0;
    bool m_inComment = false;
    std::int32_t m_valueLine = 0;
};
