#pragma once

#include <string>

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes. The working folder is not changed.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }
    // Writes `bytes` to `relative` (with "/" separators), creating folders.
    void WriteFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadFile(const std::string& relative) const;

private:
    std::string m_path;
};

// Makes a folder the working folder while it lives.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const std::string& path);
    ~ScopedWorkingFolder();
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    std::string m_previous;
};
