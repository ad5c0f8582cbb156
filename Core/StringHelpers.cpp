/*
 * Byte-wise ASCII text helpers: trimming and case mapping change the string in place and return
 * the same object, so calls can chain.
 */
#include "Core/StringHelpers.h"

bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string& Trim(std::string& text)
{
    std::size_t end = text.size();
    while (end > 0 && IsSpace(text[end - 1]))
        --end;
    std::size_t start = 0;
    while (start < end && IsSpace(text[start]))
        ++start;
    // The tail is erased first so that start still indexes the same bytes; an all-whitespace
    // string stops with end at 0, so start stays 0 and the result is empty.
    text.erase(end);
    text.erase(0, start);
    return text;
}

std::string& ToLower(std::string& text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string& ToUpper(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool IsNumber(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-'))
            return false;
    return true;
}

bool IsInteger(const std::string& text)
{
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}
