#include "Core/PTokenizer.h"

#include "Core/StringHelpers.h"

CPTokenizer::CPTokenizer(const std::string& text, const std::string& separator, bool quotes)
    : m_text(text), m_separator(separator), m_quotes(quotes)
{
    Trim(m_text);
}

bool CPTokenizer::NextToken(std::string& token)
{
    token.clear();
    const std::size_t size = m_text.size();
    std::size_t position = static_cast<std::size_t>(m_position);
    if (size == 0 || position >= size)
        return false;

    // An empty separator would match after no character at all and never
    // advance; the rest of the text is then one token.
    if (m_separator.empty()) {
        token.assign(m_text, position, std::string::npos);
        m_position = static_cast<std::int32_t>(size);
        Trim(token);
        return true;
    }

    bool inQuotes = false;
    std::size_t matched = 0; // separator characters matched so far
    while (position < size) {
        const char c = m_text[position++];
        if (inQuotes) {
            if (c == '"') {
                if (position < size && m_text[position] == '"') {
                    token += '"';
                    ++position;
                } else {
                    inQuotes = false;
                }
            } else {
                token += c;
            }
            continue;
        }
        if (m_quotes && c == '"') {
            token.append(m_separator, 0, matched);
            matched = 0;
            inQuotes = true;
            continue;
        }
        if (c == m_separator[matched]) {
            if (++matched == m_separator.size())
                break;
            continue;
        }
        // A broken partial match goes back into the token; the breaking
        // character is not tried as the start of a new match.
        token.append(m_separator, 0, matched);
        matched = 0;
        token += c;
    }
    m_position = static_cast<std::int32_t>(position);
    if (token != " ")
        Trim(token);
    return true;
}
