#pragma once

struct SDL_Window;

namespace Platform {

// The loss of a window's X window behind the program's back: another client
// destroyed it (the next request naming it gets an X error), or the X
// connection itself ended. Xlib's default handlers end the process on
// either, before the program could write its settings; here the loss is
// noted instead, for the window's pump to deliver as a close.
class X11WindowWatch {
public:
    // Watches `window` when it lives on X11; on other drivers nothing is
    // ever lost.
    explicit X11WindowWatch(SDL_Window* window);
    ~X11WindowWatch();
    X11WindowWatch(const X11WindowWatch&) = delete;
    X11WindowWatch& operator=(const X11WindowWatch&) = delete;

    bool Lost() const;
    // The whole X connection is gone: nothing more can be asked of the
    // display, not even to tear the window down.
    bool ConnectionLost() const;

private:
    unsigned long m_window = 0;
    void* m_display = nullptr;
};

// For tests: destroys the X window of `window` from a connection of its own,
// as another client would; or, with `connection`, makes the server drop the
// window's whole connection (as xkill does). False when the window is not on
// X11 or the display cannot be reached.
bool DestroyX11WindowElsewhere(SDL_Window* window, bool connection);

// For tests: the size of the window as the X server has it (SDL's own
// record may differ). False when the window is not on X11.
bool GetX11WindowSize(SDL_Window* window, int& width, int& height);

} // namespace Platform
