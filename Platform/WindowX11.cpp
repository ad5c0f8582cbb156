// Apart from the rest of the window module: Xlib's macros (None, Status,
// Bool...) would collide with the project's names.
#include "Platform/WindowX11.h"

#include <SDL.h>
#include <SDL_syswm.h>

#ifdef SDL_VIDEO_DRIVER_X11

#include <X11/Xlib.h>

#include <map>
#include <set>

namespace Platform {

namespace {

// X windows being watched and whether each is lost; the ids of lost windows
// stay known, since the requests of their final clean-up fail as well.
std::map<unsigned long, bool> g_watched;
std::set<unsigned long> g_gone;
std::set<Display*> g_displays;
std::set<Display*> g_deadDisplays;
XErrorHandler g_previousHandler = nullptr;
XIOErrorHandler g_previousIOHandler = nullptr;
bool g_installed = false;

int OnXError(Display* display, XErrorEvent* error)
{
    // A request that names one of our windows failed: it no longer exists.
    const auto watched = g_watched.find(error->resourceid);
    if (watched != g_watched.end()) {
        watched->second = true;
        g_gone.insert(error->resourceid);
        return 0;
    }
    if (g_gone.count(error->resourceid))
        return 0;
    return g_previousHandler ? g_previousHandler(display, error) : 0;
}

// The connection is gone and with it every window on it (the engine keeps
// its windows on one display). Returning lets the program go on; Xlib
// answers every later request on this display at once.
void OnConnectionLost(Display* display, void*)
{
    g_deadDisplays.insert(display);
    for (auto& watched : g_watched) {
        watched.second = true;
        g_gone.insert(watched.first);
    }
}

int OnIOError(Display* display)
{
    if (g_displays.count(display)) {
        OnConnectionLost(display, nullptr);
        return 0;
    }
    return g_previousIOHandler ? g_previousIOHandler(display) : 0;
}

bool X11Window(SDL_Window* window, Display*& display, ::Window& xid)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
        return false;
    display = info.info.x11.display;
    xid = info.info.x11.window;
    return display && xid;
}

} // namespace

X11WindowWatch::X11WindowWatch(SDL_Window* window)
{
    Display* display = nullptr;
    ::Window xid = 0;
    if (!X11Window(window, display, xid))
        return;
    if (!g_installed) {
        g_previousHandler = XSetErrorHandler(OnXError);
        g_previousIOHandler = XSetIOErrorHandler(OnIOError);
        g_installed = true;
    }
    if (g_displays.insert(display).second)
        XSetIOErrorExitHandler(display, OnConnectionLost, nullptr);
    m_window = xid;
    m_display = display;
    g_watched[xid] = false;
}

X11WindowWatch::~X11WindowWatch()
{
    g_watched.erase(m_window);
}

bool X11WindowWatch::ConnectionLost() const
{
    return m_display && g_deadDisplays.count(static_cast<Display*>(m_display));
}

bool X11WindowWatch::Lost() const
{
    const auto watched = g_watched.find(m_window);
    return watched != g_watched.end() && watched->second;
}

bool DestroyX11WindowElsewhere(SDL_Window* window, bool connection)
{
    Display* own = nullptr;
    ::Window xid = 0;
    if (!X11Window(window, own, xid))
        return false;
    Display* other = XOpenDisplay(DisplayString(own));
    if (!other)
        return false;
    if (connection)
        XKillClient(other, xid);
    else
        XDestroyWindow(other, xid);
    XSync(other, False);
    XCloseDisplay(other);
    return true;
}

bool GetX11WindowSize(SDL_Window* window, int& width, int& height)
{
    Display* display = nullptr;
    ::Window xid = 0;
    if (!X11Window(window, display, xid))
        return false;
    XSync(display, False);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, xid, &attributes))
        return false;
    width = attributes.width;
    height = attributes.height;
    return true;
}

} // namespace Platform

#else

namespace Platform {

X11WindowWatch::X11WindowWatch(SDL_Window*)
{
}
X11WindowWatch::~X11WindowWatch() = default;
bool X11WindowWatch::ConnectionLost() const
{
    return m_display && g_deadDisplays.count(static_cast<Display*>(m_display));
}

bool X11WindowWatch::Lost() const
{
    return false;
}
bool X11WindowWatch::ConnectionLost() const
{
    return false;
}
bool DestroyX11WindowElsewhere(SDL_Window*, bool)
{
    return false;
}
bool GetX11WindowSize(SDL_Window*, int&, int&)
{
    return false;
}

} // namespace Platform

#endif
