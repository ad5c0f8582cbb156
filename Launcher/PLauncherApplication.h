#pragma once

#include "Platform/Dialog.h"

#include <cstdint>

class CPWebBrowserHost;

// Control ids of the start dialog and the options dialog.
constexpr int IDC_LAUNCHER_START_GAME = 1000;
constexpr int IDC_LAUNCHER_OPTIONS = 1001;
constexpr int IDC_LAUNCHER_EXIT = 1002;
constexpr int IDC_LAUNCHER_START_WINDOWED = 1003;
constexpr int IDC_LAUNCHER_START_FULLSCREEN = 1004;
constexpr int IDC_LAUNCHER_BROWSER = 1026;
constexpr int IDC_LAUNCHER_BLUR = 1007;
constexpr int IDC_LAUNCHER_LENSFLARE = 1008;
constexpr int IDC_LAUNCHER_BLOOM = 1009;
constexpr int IDC_LAUNCHER_DUST = 1010;

// Resources 101 (the start dialog) and 105 (the options dialog).
const Platform::DialogTemplate& LauncherDialogTemplate();
const Platform::DialogTemplate& LauncherOptionsDialogTemplate();

bool LauncherDialogProc(Platform::IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
bool LauncherOptionsDialogProc(Platform::IDialog& dialog, std::uint32_t message, std::int64_t wParam,
                               std::int64_t lParam);
void InitLauncherOptionsDialog(Platform::IDialog& dialog);

// The host of the start page, from the start dialog's start until the
// launcher closes it.
extern CPWebBrowserHost* g_webBrowserHost;

// The launcher's whole run: the engine's services, the start dialog, then
// the game started in the chosen mode or the statistics page opened.
class CPLauncherApplication {
public:
    CPLauncherApplication();
    virtual ~CPLauncherApplication();
    CPLauncherApplication(const CPLauncherApplication&) = delete;
    CPLauncherApplication& operator=(const CPLauncherApplication&) = delete;

    static CPLauncherApplication* GetInstance();

    // The program's exit status: 0, or 1 when there was no display or the
    // game could not be started (both reported). Neither argument is read.
    int Run(void* instance = nullptr, int showCommand = 0);
};

// The program's entry after its profile is set; returns the exit status.
int LauncherWinMain();

// The engine's services live until the process ends; a test that ran the
// launcher lets them go here (latest first).
void ReleaseLauncherSingletons();
