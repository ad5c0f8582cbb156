#pragma once

#include "Platform/Dialog.h"
#include "Platform/Messages.h"
#include "Platform/Result.h"
#include "Platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Set by the entry point once CPApplication::Run has returned; late window
// messages then no longer pause or resume anything.
extern bool g_endOfRun;

// The dialog resources of the game program and their controls.
enum ApplicationResource : int {
    IDD_START = 101,
    IDD_OPTIONS = 105,
    IDC_START_GAME = 1000,
    IDC_OPTIONS = 1001,
    IDC_EXIT = 1002,
    IDC_VIDEO_MODE = 1004,
    IDC_FREQUENCY = 1005,
    IDC_BITRATE = 1006,
    IDC_BLUR = 1007,
    IDC_LENSFLARE = 1008,
    IDC_BLOOM = 1009,
    IDC_DUST = 1010,
    IDC_WHEEL = 1011,
    IDC_PARTICLES = 1014,
    IDC_DISTANCE = 1015,
    IDC_WEATHER = 1016,
    IDC_CONTRAST = 1017,
    IDC_SHADOWS = 1018,
};

constexpr char kMainWindowTitle[] = "Korvanta";

// Resource 101 "Demo": Start Game, Options, Exit.
Platform::DialogTemplate StartDialogTemplate();
// Resource 105 "Options": the video and audio settings.
Platform::DialogTemplate OptionsDialogTemplate();

bool StartDialogProc(Platform::IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
// OK stores only the choices the player made: a list entry picked, a box
// clicked, a slider moved. A configured value that no entry shows, or that
// lies outside a slider's range, stays as it was.
bool OptionsDialogProc(Platform::IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam);

// Creates and shows the main window (windowed or full screen, the client
// area at the given size) and makes MainWindowProc its procedure. 0 or
// E_FAIL.
HRESULT CreateMainWindow(Platform::IWindow& window, bool windowed, int width, int height, const std::string& title);
std::int64_t MainWindowProc(const Platform::WindowMessage& message);

// The game program's spine: creates every long-lived service, runs the
// start dialog, the main window and the frame loop, and writes the settings
// and key bindings back at a normal exit.
class CPApplication {
public:
    using WindowFactory = std::function<std::unique_ptr<Platform::IWindow>()>;

    // Without a factory the main window is an SDL window.
    explicit CPApplication(WindowFactory createWindow = nullptr);
    virtual ~CPApplication();

    CPApplication(const CPApplication&) = delete;
    CPApplication& operator=(const CPApplication&) = delete;

    static CPApplication* GetInstance();

    // S_OK when the game ran to its end or the player left the start dialog;
    // E_FAIL when start-up failed (reported, and shown when there is a
    // display).
    HRESULT Run();

    // Null outside Run.
    Platform::IWindow* GetMainWindow() const { return m_mainWindow.get(); }

private:
    WindowFactory m_createWindow;
    std::unique_ptr<Platform::IWindow> m_mainWindow;
};
