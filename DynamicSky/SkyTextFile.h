#pragma once

#include "Platform/Math.h"

#include <cstddef>
#include <string>
#include <vector>

// A positional sky text file: every line a label token, ignored, and its
// values after it, separated by single spaces. Lines read past the end are
// empty (their values read 0).
class SkyTextFile {
public:
    // Reads "Data\Clouds\<name>"; false when it cannot be read.
    bool Load(const std::string& name);
    // Takes the next line's values.
    void Next();
    int Int(std::size_t index = 0) const;
    float Float(std::size_t index = 0) const;
    Vec3 Triple() const { return Vec3(Float(0), Float(1), Float(2)); }
    std::string Name(std::size_t index = 0) const;
    // The next line read as a count; false (with a report naming the file,
    // and the count 0) when it is negative or above the lines left.
    bool Count(const char* what, int& count);
    std::size_t LinesLeft() const { return m_lines.size() - m_next; }
    const std::string& GetPath() const { return m_path; }

private:
    std::string m_path;
    std::vector<std::vector<std::string>> m_lines;
    std::size_t m_next = 0;
    const std::vector<std::string>* m_current = nullptr;
};
