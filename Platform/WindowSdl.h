#pragma once

struct SDL_Window;

namespace Platform {

// Full screen for a picture of `width` x `height`: the display's own mode of
// that size when it offers one, else the window covers the whole display
// and the picture is scaled to fill it. The window and the graphics device
// both ask for it.
void EnterFullScreen(SDL_Window* window, int width, int height, int refreshRate);

} // namespace Platform

// Puts real events into SDL's queue, as the system would, so that tests of
// the SDL window's pump need no SDL header. Each returns false when SDL
// refused the event. Key names are SDL's scancode names ("A", "Return",
// "Keypad Enter", "Right Ctrl"); buttons are 1 left, 2 middle, 3 right.
namespace Platform::SdlEvents {

bool PushKey(const char* sdlScancodeName, bool down, bool repeat = false);
bool PushText(const char* utf8);
bool PushMouseMotion(int dx, int dy);
bool PushMouseWheel(int dy, bool flipped = false);
bool PushMouseButton(int sdlButton, bool down);
enum class WindowChange { Close, FocusGained, FocusLost, Minimized, Restored };
bool PushWindowChange(WindowChange change);
bool PushQuit();
// Destroys the window's X window from another connection, or with
// `wholeConnection` has the server drop the program's connection, as
// another client could. False when the window is not on X11.
bool DestroyWindowElsewhere(bool wholeConnection);

// A virtual game controller stands in for a real one.
bool AttachVirtualController(int axes, int buttons, int hats);
bool SetVirtualControllerAxis(int axis, int value);
bool SetVirtualControllerButton(int button, bool down);
bool SetVirtualControllerHat(int hat, int sdlHatValue);
void DetachVirtualController();

} // namespace Platform::SdlEvents
