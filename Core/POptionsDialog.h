#pragma once

#include "Platform/Dialog.h"

#include <cstdint>

// The game program's start-up dialogs: the start dialog and the Options
// dialog it opens, which edits the settings before the game window exists.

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

// Resource 101 "Demo": Start Game, Options, Exit.
Platform::DialogTemplate StartDialogTemplate();
// Resource 105 "Options": the video and audio settings.
Platform::DialogTemplate OptionsDialogTemplate();

bool StartDialogProc(Platform::IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
// OK stores only the choices the player made: a list entry picked, a box
// clicked, a slider moved. A configured value that no entry shows, or that
// lies outside a slider's range, stays as it was.
bool OptionsDialogProc(Platform::IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam);
