/*
 * Picks the browser backend in use: an installed one first, then a default one, then one that
 * makes no views. HeadlessBrowsers logs each request to a caller's list instead of showing pages,
 * and its views write to the same list, so the list must outlive them.
 */
#include "Platform/Browser.h"

#include "Platform/Dialog.h"

namespace Platform {

namespace {

IBrowserBackend* g_browserBackend = nullptr;
IBrowserBackend* g_defaultBrowserBackend = nullptr;

class NoBrowsers : public IBrowserBackend {
public:
    std::unique_ptr<IBrowserView> Create(IDialog&, int) override { return nullptr; }
};

class HeadlessBrowserView : public IBrowserView {
public:
    explicit HeadlessBrowserView(std::vector<std::string>& events) : m_events(events) {}

    void Navigate(const std::string& uri) override
    {
        if (!m_closed)
            m_events.push_back("navigate " + uri);
    }
    void Close() override
    {
        if (!m_closed)
            m_events.push_back("close");
        // Set after logging, so only the first close is recorded and later navigations are
        // dropped.
        m_closed = true;
    }

    bool IsLoading() const override { return false; }
    bool GetPlacement(int&, int&, int&, int&) const override { return false; }
    bool Snapshot(std::vector<std::uint32_t>&, int&, int&) override { return false; }

private:
    std::vector<std::string>& m_events;
    bool m_closed = false;
};

} // namespace

IBrowserBackend& BrowserBackend()
{
    // A function-local static, so the fallback reference stays valid for the whole program.
    static NoBrowsers none;
    if (g_browserBackend)
        return *g_browserBackend;
    return g_defaultBrowserBackend ? *g_defaultBrowserBackend : none;
}

void SetDefaultBrowserBackend(IBrowserBackend* backend)
{
    g_defaultBrowserBackend = backend;
}

void SetBrowserBackend(IBrowserBackend* backend)
{
    g_browserBackend = backend;
}

std::unique_ptr<IBrowserView> HeadlessBrowsers::Create(IDialog& dialog, int placeholderId)
{
    // A forced failure and a missing placeholder log the same entry.
    if (m_failCreation || !dialog.HasControl(placeholderId)) {
        m_events.push_back("create failed");
        return nullptr;
    }
    m_events.push_back("create " + std::to_string(placeholderId));
    return std::make_unique<HeadlessBrowserView>(m_events);
}

} // namespace Platform
