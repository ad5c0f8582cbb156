#pragma once

#include <cstdint>
#include <functional>

namespace Platform {

// Window messages, numbered as the engine's window procedure expects them.
enum MessageId : std::uint32_t {
    WM_NULL = 0x0000,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_ACTIVATEAPP = 0x001C,
    WM_SETCURSOR = 0x0020,
    WM_CHAR = 0x0102,
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111,
    WM_TIMER = 0x0113,
    WM_HSCROLL = 0x0114,
};

// wParam of WM_ACTIVATE and WM_SIZE.
constexpr std::int64_t WA_INACTIVE = 0;
constexpr std::int64_t WA_ACTIVE = 1;
constexpr std::int64_t WA_CLICKACTIVE = 2;
constexpr std::int64_t SIZE_RESTORED = 0;
constexpr std::int64_t SIZE_MINIMIZED = 1;
constexpr std::int64_t SIZE_MAXIMIZED = 2;

struct WindowMessage {
    std::uint32_t message = WM_NULL;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
};

using WindowProcedure = std::function<void(const WindowMessage&)>;
using EventPump = std::function<void(int waitMilliseconds)>;

// The message queue the kernel takes one message from per pass. The window
// module's pump fills it; tests post into it directly.
void PostMessage(const WindowMessage& message);
void PostQuitMessage(int exitCode);
// Runs the event pump (if any), then takes the oldest message.
bool PeekMessage(WindowMessage& message);
// Waits up to `milliseconds` for a message to arrive, without taking it.
void WaitMessage(int milliseconds);
void DispatchMessage(const WindowMessage& message);
void ClearMessages();

void SetWindowProcedure(WindowProcedure procedure);
void SetEventPump(EventPump pump);

} // namespace Platform
