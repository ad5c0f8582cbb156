#pragma once

#include "Platform/Browser.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Platform {
class IDialog;
}

// A reference-counted object that starts with one reference.
class CPComObject {
public:
    CPComObject() = default;
    virtual ~CPComObject() = default;
    CPComObject(const CPComObject&) = delete;
    CPComObject& operator=(const CPComObject&) = delete;

    // The count before the increment.
    std::int32_t AddRef();
    // The new count; at zero the object is deleted.
    std::int32_t Release();
    virtual std::int32_t OnMessage(std::int32_t kind, std::intptr_t a, std::intptr_t b, std::intptr_t c) = 0;

    std::int32_t GetRefCount() const { return m_refCount; }

private:
    std::int32_t m_refCount = 1;
};

// Shows the start page in a web view over the start dialog's black
// rectangle. Without a view (none can be made) the rectangle stays.
class CPWebBrowserHost : public CPComObject {
public:
    static constexpr int kBrowserControlId = 1026;

    CPWebBrowserHost() = default;
    ~CPWebBrowserHost() override = default;

    // Places a view over the host control of `hostWindow` (null: none) and
    // loads the start page; false when no view could be made.
    bool Create(Platform::IDialog* hostWindow, int hostControlId = kBrowserControlId);
    // 1: create with no window; 2: close the browser and post the quit
    // message; both give 1. Any other kind gives 0.
    std::int32_t OnMessage(std::int32_t kind, std::intptr_t a, std::intptr_t b, std::intptr_t c) override;

    bool HasBrowser() const { return m_browser != nullptr; }
    Platform::IBrowserView* GetBrowser() const { return m_browser.get(); }
    // Closes the page without keeping anything and lets the view go.
    void CloseBrowser();

    Platform::IDialog* GetHostWindow() const { return m_hostWindow; }

private:
    Platform::IDialog* m_hostWindow = nullptr;
    std::unique_ptr<Platform::IBrowserView> m_browser;
};

// The start page and the statistics page, local files of the game folder.
extern const char kLauncherStartPage[];
extern const char kLauncherStatsPage[];

// "file://" and the absolute path of a file of the working folder (a path
// as the system writes it), with the characters a URI cannot hold escaped.
std::string LocalFileUri(const std::string& systemPath);
