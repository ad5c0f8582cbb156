/*
 * Splits a byte buffer owned by the caller into lines, each ending at a line feed or a zero byte,
 * then drops comments, surrounding whitespace and blank lines and marks bracketed section headers.
 */
#include "Core/PLineReader.h"

#include "Core/StringHelpers.h"

CPLineReader::CPLineReader(const void* buffer, std::int32_t size)
    : m_buffer(static_cast<const unsigned char*>(buffer)), m_size(buffer && size > 0 ? size : 0)
{
}

bool CPLineReader::ReadNextLine()
{
    for (;;) {
        m_line.clear();
        while (m_position < m_size) {
            const unsigned char c = m_buffer[m_position++];
            if (c == '\n') {
                ++m_linesPassed;
                break;
            }
            if (c == 0)
                break;
            m_line += static_cast<char>(c);
        }

        if (m_line.find("//") != std::string::npos)
            m_line.clear();
        if (m_line.find("/*") != std::string::npos)
            m_inComment = true;
        if (m_line.find("*/") != std::string::npos) {
            m_inComment = false;
            m_line.clear();
        }
        if (m_inComment)
            m_line.clear();

        Trim(m_line);
        // Blank lines are skipped until the data runs out; a blank line at the very end is
        // returned with false.
        if (!m_line.empty() || m_position >= m_size)
            break;
    }

    // For example "[Video]" becomes "Video" with m_valueLine 0, while "[]" becomes empty and the
    // read returns false.
    if (m_line.size() >= 2 && m_line.front() == '[' && m_line.back() == ']') {
        m_line = m_line.substr(1, m_line.size() - 2);
        m_valueLine = 0;
    } else {
        m_valueLine = 1;
    }
    return !m_line.empty();
}

bool CPLineReader::ReadLine(std::string& line)
{
    const bool result = ReadNextLine();
    line = m_line;
    return result;
}
