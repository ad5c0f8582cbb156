#pragma once

#include "Platform/Messages.h"
#include "Platform/Result.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

struct ScreenMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool operator==(const ScreenMode& other) const
    {
        return width == other.width && height == other.height && bitsPerPixel == other.bitsPerPixel;
    }
};

struct WindowDesc {
    std::string title;
    bool windowed = true;
    int width = 640;
    int height = 480;
    // Version 0 asks the driver for its default (compatibility) context.
    int glMajorVersion = 0;
    int glMinorVersion = 0;
    bool glCoreProfile = false;
};

// What a backend's event source reports, before it becomes window messages
// or input state. Text carries UTF-8; keys carry scan codes.
struct WindowEvent {
    enum Kind : std::uint8_t {
        Close,
        Quit,
        FocusGained,
        FocusLost,
        Minimized,
        Restored,
        Maximized,
        Text,
        KeyDown,
        KeyUp,
        MouseMotion,
        MouseWheel,
        MouseButtonDown,
        MouseButtonUp,
        ControllerAdded,
        ControllerRemoved,
        ControllerAxis,
        ControllerPov,
        ControllerButtonDown,
        ControllerButtonUp,
        // The pointer came over the window, or left it.
        CursorEntered,
        CursorLeft,
    };
    Kind kind = Close;
    // Scan code, button, axis or hat number.
    int code = 0;
    // Motion, wheel delta, axis or hat value, window size.
    int x = 0;
    int y = 0;
    bool repeat = false;
    char text[32] = {};

    static WindowEvent Make(Kind kind, int code = 0, int x = 0, int y = 0);
    static WindowEvent MakeText(const char* utf8);
};

// The single-byte character code of a Unicode code point, as the interface
// and its bitmap fonts count characters: Windows-1251 (ASCII below 128, then
// Cyrillic and the page's punctuation). -1 when the page has no such byte;
// such characters are dropped from typing.
int CharacterCodeFromCodePoint(std::uint32_t codePoint);

// Turns backend events into window messages (one WM_CHAR per typed character,
// activation, minimise and restore, close, quit) and input state (keys,
// mouse, controller). Mouse motion never becomes a message. The pointer's
// arrival over the window is sent to the window procedure at once as
// WM_SETCURSOR (once per arrival), as a system sends it rather than queueing.
class EventTranslator {
public:
    void Deliver(const WindowEvent& event);
    void SetClientSize(int width, int height);
    bool IsMinimized() const { return m_minimized; }

private:
    void PostText(const char* utf8);
    void SendCursorOnce();

    bool m_minimized = false;
    // A window can appear under a pointer that never "enters" it: its first
    // motion counts as the arrival.
    bool m_cursorSent = false;
    int m_width = 0;
    int m_height = 0;
};

// The main window: made for OpenGL so the graphics backend renders into it,
// and the source of the events that the kernel takes one per pass. Creating
// it hooks its pump to the message queue; destroying it unhooks it.
class IWindow {
public:
    virtual ~IWindow() = default;

    virtual HRESULT Create(const WindowDesc& desc) = 0;
    virtual void Destroy() = 0;
    virtual bool IsCreated() const = 0;
    virtual void Show() = 0;
    virtual void SetCursorVisible(bool visible) = 0;
    // The window's icon from texels 0xAARRGGBB, row after row, top row first.
    virtual void SetIcon(int width, int height, const std::uint32_t* texels) = 0;
    virtual void GetClientSize(int& width, int& height) const = 0;

    // The desktop of the primary display, valid before any window exists.
    virtual void GetDesktopSize(int& width, int& height) = 0;
    // The display's resolutions offered at this colour depth (16 or 32).
    virtual std::vector<ScreenMode> GetDisplayModes(int bitsPerPixel) = 0;

    // Drains the pending events; waits up to `waitMilliseconds` for one
    // when none is pending.
    virtual void Pump(int waitMilliseconds) = 0;
    virtual void SwapBuffers() = 0;

    // The backend's window and GL context for the graphics backend
    // (an SDL_Window* and an SDL_GLContext); null for the headless window.
    virtual void* GetNativeWindow() const = 0;
    virtual void* GetGLContext() const = 0;
};

std::unique_ptr<IWindow> CreateSdlWindow();

// Whether windows can be shown at all: the environment names an X or Wayland
// display, or chooses a video driver itself (SDL_VIDEODRIVER).
bool DisplayConfigured();
// Whether the display the environment names can be opened; `problem` then
// says why not. Only a video driver that the environment chooses itself
// (SDL_VIDEODRIVER=offscreen, as tests do) stands in for a real display:
// a display that cannot be reached never falls back to an unseen window.
bool OpenDisplay(std::string& problem);

// A window without a display: it records what was asked of it and its pump
// delivers the events that tests inject, through the same translation as
// the real one.
class HeadlessWindow : public IWindow {
public:
    HeadlessWindow();
    ~HeadlessWindow() override;

    HRESULT Create(const WindowDesc& desc) override;
    void Destroy() override;
    bool IsCreated() const override { return m_created; }
    void Show() override { m_shown = true; }
    void SetCursorVisible(bool visible) override { m_cursorVisible = visible; }
    void SetIcon(int width, int height, const std::uint32_t* texels) override;
    void GetClientSize(int& width, int& height) const override;
    void GetDesktopSize(int& width, int& height) override;
    std::vector<ScreenMode> GetDisplayModes(int bitsPerPixel) override;
    void Pump(int waitMilliseconds) override;
    void SwapBuffers() override { ++m_swapCount; }
    void* GetNativeWindow() const override { return nullptr; }
    void* GetGLContext() const override { return nullptr; }

    void Inject(const WindowEvent& event) { m_pending.push_back(event); }
    void InjectText(const char* utf8) { Inject(WindowEvent::MakeText(utf8)); }

    // What tests configure and read.
    void SetDesktop(int width, int height, std::vector<ScreenMode> modes);
    void FailNextCreate() { m_failNextCreate = true; }
    const WindowDesc& Desc() const { return m_desc; }
    bool IsShown() const { return m_shown; }
    bool IsCursorVisible() const { return m_cursorVisible; }
    int IconWidth() const { return m_iconWidth; }
    int IconHeight() const { return m_iconHeight; }
    const std::vector<std::uint32_t>& IconTexels() const { return m_icon; }
    int SwapCount() const { return m_swapCount; }
    int LastWait() const { return m_lastWait; }

private:
    EventTranslator m_translator;
    std::deque<WindowEvent> m_pending;
    WindowDesc m_desc;
    std::vector<ScreenMode> m_modes;
    std::vector<std::uint32_t> m_icon;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    int m_desktopWidth = 1024;
    int m_desktopHeight = 768;
    int m_swapCount = 0;
    int m_lastWait = 0;
    bool m_created = false;
    bool m_shown = false;
    bool m_cursorVisible = true;
    bool m_failNextCreate = false;
};

} // namespace Platform
