#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

class IDialog;

// A web view placed over a dialog's placeholder control, at its size. It
// shows one page; a link the player follows, or a page asking for a new
// window, goes to the desktop's default browser instead.
class IBrowserView {
public:
    virtual ~IBrowserView() = default;
    virtual void Navigate(const std::string& uri) = 0;
    // Discards the page and removes the view; later calls do nothing.
    virtual void Close() = 0;

    virtual bool IsLoading() const = 0;
    // Where the view stands inside its dialog, in pixels; false when it
    // has no place on screen.
    virtual bool GetPlacement(int& x, int& y, int& width, int& height) const = 0;
    // The visible page as 0xAARRGGBB rows; false when it cannot be taken.
    virtual bool Snapshot(std::vector<std::uint32_t>& pixels, int& width, int& height) = 0;
};

class IBrowserBackend {
public:
    virtual ~IBrowserBackend() = default;
    // Null when no view can be made there (no toolkit, no such control).
    virtual std::unique_ptr<IBrowserView> Create(IDialog& dialog, int placeholderId) = 0;
};

// The installed backend; when none is installed the default one, and
// without a default one that makes no views.
IBrowserBackend& BrowserBackend();
// Null returns to the default; the caller keeps ownership.
void SetBrowserBackend(IBrowserBackend* backend);
// The program's own views (the launcher's WebKit ones); null for none.
void SetDefaultBrowserBackend(IBrowserBackend* backend);
// WebKitGTK's views, from the korvanta_browser library, which only the
// launcher links: the game maps no web engine.
IBrowserBackend& WebKitBrowserBackend();

// Told the address of every request the toolkit's views make (pages and
// what they load); null stops it.
using BrowserRequestObserver = std::function<void(const std::string& uri)>;
void SetBrowserRequestObserver(BrowserRequestObserver observer);

// Records what views were asked to do, in one list shared with whoever
// passes it in (so a test can see the order against other events).
class HeadlessBrowsers : public IBrowserBackend {
public:
    explicit HeadlessBrowsers(std::vector<std::string>& events) : m_events(events) {}

    void FailCreation(bool fail) { m_failCreation = fail; }
    // "create <id> <x>,<y> <width>x<height>" (the placeholder's rectangle
    // in pixels inside the dialog), "navigate <uri>", "close".
    std::unique_ptr<IBrowserView> Create(IDialog& dialog, int placeholderId) override;

private:
    std::vector<std::string>& m_events;
    bool m_failCreation = false;
};

} // namespace Platform
