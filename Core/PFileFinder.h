#pragma once

#include "Platform/Result.h"
#include "Platform/System.h"

#include <string>
#include <vector>

// Enumerates the entries of a folder that match a pattern ("data\*.*").
// Dot-names (temporary files among them) are never listed.
class CPFileFinder {
public:
    explicit CPFileFinder(const std::string& pattern);
    virtual ~CPFileFinder() = default;

    // 0 with the first entry current, or E_FAIL when nothing matches.
    HRESULT FindFirst();
    // True with the next entry current, false at the end.
    bool FindNext();

    const std::string& GetFileName() const { return m_name; }
    bool IsDirectory() const { return m_current < m_entries.size() && m_entries[m_current].isDirectory; }

private:
    std::string m_pattern;
    std::vector<Platform::FoundFile> m_entries; // the listing taken by FindFirst
    std::size_t m_current = 0;
    std::string m_name;
};
