#pragma once

#include <string>

// Whitespace for every text helper: space, tab, carriage return, line feed.
bool IsSpace(char c);

// Removes leading and trailing whitespace in place; returns the same string.
std::string& Trim(std::string& text);

// Case mapping of A-Z and a-z only, in place; other bytes (cp1251 text among
// them) stay as they are.
std::string& ToLower(std::string& text);
std::string& ToUpper(std::string& text);

// Every character a digit, "." or "-" (true for the empty string); where the
// sign or the point stands is not checked.
bool IsNumber(const std::string& text);
// Every character a digit or "-" (true for the empty string).
bool IsInteger(const std::string& text);
