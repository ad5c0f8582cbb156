#pragma once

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

constexpr char kMainWindowTitle[] = "Korvanta";

// Creates and shows the main window (windowed or full screen, the client
// area at the given size) and makes MainWindowProc its procedure. 0 or
// E_FAIL.
HRESULT CreateMainWindow(Platform::IWindow& window, bool windowed, int width, int height, const std::string& title);
std::int64_t MainWindowProc(const Platform::WindowMessage& message);

// What the game's level asks of the folders built after it: the sky's sun,
// the interface's lens flare drawn where the level puts the sun, and the
// weapons system's shots. Installed by Run for its length; a test that runs
// a level without the application installs them itself.
void InstallGameLevelHooks();
void RemoveGameLevelHooks();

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
