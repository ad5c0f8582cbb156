/*
 * Shows local pages in a web view. LocalFileUri turns a game-folder path into an escaped file URI,
 * Create makes a view through the platform's browser backend and loads the start page, and
 * CloseBrowser closes the view and drops it.
 */
#include "Launcher/PWebBrowserHost.h"

#include "Core/PLog.h"
#include "Platform/Dialog.h"
#include "Platform/Messages.h"
#include "Platform/System.h"

#include <filesystem>

const char kLauncherStartPage[] = "Data\\Launcher\\start.html";
const char kLauncherStatsPage[] = "Data\\Launcher\\stats.html";

std::int32_t CPComObject::AddRef()
{
    return m_refCount++;
}

std::int32_t CPComObject::Release()
{
    // The object is deleted only when the decrement lands exactly on zero; the local copy is
    // returned because the member is gone by then.
    const std::int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return count;
}

std::string LocalFileUri(const std::string& systemPath)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(Platform::ResolvePath(systemPath), error);
    const std::string text = path.lexically_normal().string();
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Each byte of the normalized path outside letters, digits and / - _ . ~ becomes '%' and two
    // uppercase hex digits, high nibble first: a space gives %20.
    for (unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                           c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri;
}

bool CPWebBrowserHost::Create(Platform::IDialog* hostWindow, int hostControlId)
{
    // The window is recorded before the null check, so a null call leaves GetHostWindow null.
    m_hostWindow = hostWindow;
    if (!hostWindow)
        return false;
    m_browser = Platform::BrowserBackend().Create(*hostWindow, hostControlId);
    if (!m_browser) {
        CPLog::GetInstance()->Write(0, "The start page cannot be shown: no web view\n");
        return false;
    }
    m_browser->Navigate(LocalFileUri(kLauncherStartPage));
    return true;
}

void CPWebBrowserHost::CloseBrowser()
{
    if (!m_browser)
        return;
    m_browser->Close();
    m_browser.reset();
}

std::int32_t CPWebBrowserHost::OnMessage(std::int32_t kind, std::intptr_t, std::intptr_t, std::intptr_t)
{
    switch (kind) {
    case 1:
        // With no window, Create returns false at once, so this only clears the host window; the
        // result is still 1.
        Create(nullptr);
        return 1;
    case 2:
        CloseBrowser();
        Platform::PostQuitMessage(0);
        return 1;
    default:
        return 0;
    }
}
