/*
 * FindFirst takes the whole matching listing at once; FindNext only steps an index through it, and
 * the accessors read the entry at that index.
 */
#include "Core/PFileFinder.h"

CPFileFinder::CPFileFinder(const std::string& pattern) : m_pattern(pattern)
{
}

HRESULT CPFileFinder::FindFirst()
{
    m_entries.clear();
    m_current = 0;
    m_name.clear();
    if (!Platform::FindFiles(m_pattern, m_entries) || m_entries.empty())
        return E_FAIL;
    m_name = m_entries[0].name;
    return S_OK;
}

bool CPFileFinder::FindNext()
{
    if (m_current + 1 >= m_entries.size()) {
        // Parking the index past the end makes IsDirectory false.
        m_current = m_entries.size();
        return false;
    }
    m_name = m_entries[++m_current].name;
    return true;
}
