#pragma once

#include <cstdint>
#include <string>

// Cuts a text into tokens at a separator string, optionally grouping with
// double quotes. A small value object created on the stack by its caller.
class CPTokenizer {
public:
    CPTokenizer(const std::string& text, const std::string& separator, bool quotes);
    virtual ~CPTokenizer() = default;

    // False when no token is left (the token is then empty); else true with
    // the next token, which may be empty.
    bool NextToken(std::string& token);

private:
    std::string m_text;
    std::string m_separator;
    std::int32_t m_position = 0;
    bool m_quotes;
};
