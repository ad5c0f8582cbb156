/*
 * Describes the start and options dialogs and handles their messages. When the options dialog
 * opens, it loads the current global settings into its controls. It then records check-box states
 * in a pending array, notes which lists and sliders the player changed, and writes them to the
 * globals only on OK; Cancel and closing discard them. Each list entry carries its table index as
 * item data, so a stored list value always comes from the tables here. The dialog's state lives in
 * file-scope variables that are reset each time an options dialog initialises.
 */
#include "Core/POptionsDialog.h"

#include "Core/PSettingsManager.h"
#include "Platform/Messages.h"
#include "Platform/Window.h"

#include <cstdio>
#include <iterator>

using namespace Platform;

namespace {

// A current mode missing from this table leaves the list showing its first entry, but the setting
// is kept unless the player selects another entry.
const ScreenMode kVideoModes[] = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16},
                                  {640, 480, 32}, {800, 600, 32}, {1024, 768, 32}};
const std::int32_t kFrequencies[] = {11025, 22050, 44100};
const std::int32_t kBitrates[] = {8, 16};

struct CheckBoxSetting {
    int id;
    std::int32_t* setting;
};
// Maps each check box id to the global it edits; a box's position in this table is also its index
// into g_pendingChecks.
const CheckBoxSetting kCheckBoxes[] = {
    {IDC_BLUR, &g_blur},   {IDC_LENSFLARE, &g_lensflare}, {IDC_BLOOM, &g_bloom},       {IDC_DUST, &g_dust},
    {IDC_WHEEL, &g_wheel}, {IDC_WEATHER, &g_weather},     {IDC_CONTRAST, &g_contrast}, {IDC_SHADOWS, &g_shadows},
};
constexpr int kCheckBoxCount = static_cast<int>(std::size(kCheckBoxes));

// What OK will store for each check box.
std::int32_t g_pendingChecks[kCheckBoxCount] = {};

// Which lists and sliders the player touched since the dialog opened.
struct OptionsChanges {
    bool videoMode = false;
    bool frequency = false;
    bool bitrate = false;
    bool particles = false;
    bool distance = false;
};
// A list or slider left untouched is not written back on OK, so a value outside the lists or the
// slider ranges survives a visit to the dialog.
OptionsChanges g_optionsChanges;

// Linear search over the eight boxes; any other control gives -1.
int CheckBoxIndex(int id)
{
    for (int i = 0; i < kCheckBoxCount; ++i)
        if (kCheckBoxes[i].id == id)
            return i;
    return -1;
}

// Fills a list with "%d" texts (or the video modes) and selects the entry
// equal to the current value, else the first.
template <typename T, std::size_t N, typename Text, typename Equal>
void FillCombo(IDialog& dialog, int id, const T (&entries)[N], Text text, Equal isCurrent)
{
    int selected = 0;
    for (std::size_t i = 0; i < N; ++i) {
        // The list position returned for the string is kept apart from the table index i, which
        // goes into item data for SelectedIndex to read back; a negative position is never
        // selected.
        const int index = dialog.AddComboString(id, text(entries[i]));
        dialog.SetComboItemData(id, index, static_cast<std::intptr_t>(i));
        // The first matching entry is selected; with no match, entry 0 is.
        if (isCurrent(entries[i]) && selected == 0 && index >= 0)
            selected = index;
    }
    dialog.SetComboSelection(id, selected);
}

std::string NumberText(std::int32_t value)
{
    char text[16];
    // Sixteen bytes hold any 32-bit value in decimal, sign and terminator included.
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string ModeText(const ScreenMode& mode)
{
    char text[40];
    std::snprintf(text, sizeof text, "%dx%dx%d", mode.width, mode.height, mode.bitsPerPixel);
    return text;
}

// The table index the selected entry stands for; -1 when no entry is
// selected (text typed into the list) or the data is out of the table.
int SelectedIndex(const IDialog& dialog, int id, int count)
{
    const int selection = dialog.GetComboSelection(id);
    // CB_ERR means no entry is selected, for example after the player typed into the editable
    // list.
    if (selection == CB_ERR)
        return -1;
    const std::intptr_t data = dialog.GetComboItemData(id, selection);
    // The bounds check keeps an unexpected item data value from indexing past the table.
    return data >= 0 && data < count ? static_cast<int>(data) : -1;
}

void InitOptionsDialog(IDialog& dialog)
{
    g_optionsChanges = OptionsChanges{};
    for (int i = 0; i < kCheckBoxCount; ++i) {
        // Pending states start as the current values, so pressing OK without touching a box writes
        // the same value back.
        g_pendingChecks[i] = *kCheckBoxes[i].setting;
        dialog.CheckButton(kCheckBoxes[i].id, *kCheckBoxes[i].setting != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
    FillCombo(dialog, IDC_VIDEO_MODE, kVideoModes, ModeText, [](const ScreenMode& mode) {
        return mode.width == g_screenWidth && mode.height == g_screenHeight && mode.bitsPerPixel == g_screenBPP;
    });
    FillCombo(dialog, IDC_FREQUENCY, kFrequencies, NumberText, [](std::int32_t value) { return value == g_frequency; });
    FillCombo(dialog, IDC_BITRATE, kBitrates, NumberText, [](std::int32_t value) { return value == g_bitrate; });

    // Particles slider: 0 to 25, with both line and page moves stepping by 2.
    dialog.SetTrackbarRange(IDC_PARTICLES, 0, 25);
    dialog.SetTrackbarLineSize(IDC_PARTICLES, 2);
    dialog.SetTrackbarPageSize(IDC_PARTICLES, 2);
    dialog.SetTrackbarPosition(IDC_PARTICLES, g_psystems);

    // Distance slider: 100 to 600, stepping by 50, with ticks every 50 between the ends, nine in
    // all (150 through 550).
    dialog.SetTrackbarRange(IDC_DISTANCE, 100, 600);
    dialog.SetTrackbarLineSize(IDC_DISTANCE, 50);
    dialog.SetTrackbarPageSize(IDC_DISTANCE, 50);
    for (int tick = 150; tick <= 550; tick += 50)
        dialog.SetTrackbarTick(IDC_DISTANCE, tick);
    dialog.SetTrackbarPosition(IDC_DISTANCE, g_distance);

    dialog.CenterOnDesktop();
}

void StoreOptions(const IDialog& dialog)
{
    // Each list is read only after it reported a selection change; if no entry is selected or the
    // index is out of range, the setting stays as it was.
    if (g_optionsChanges.videoMode) {
        const int index = SelectedIndex(dialog, IDC_VIDEO_MODE, static_cast<int>(std::size(kVideoModes)));
        if (index >= 0) {
            g_screenWidth = kVideoModes[index].width;
            g_screenHeight = kVideoModes[index].height;
            g_screenBPP = kVideoModes[index].bitsPerPixel;
        }
    }
    if (g_optionsChanges.frequency) {
        const int index = SelectedIndex(dialog, IDC_FREQUENCY, static_cast<int>(std::size(kFrequencies)));
        if (index >= 0)
            g_frequency = kFrequencies[index];
    }
    if (g_optionsChanges.bitrate) {
        const int index = SelectedIndex(dialog, IDC_BITRATE, static_cast<int>(std::size(kBitrates)));
        if (index >= 0)
            g_bitrate = kBitrates[index];
    }
    // Check boxes are always written, since their pending values default to the current ones.
    for (int i = 0; i < kCheckBoxCount; ++i)
        *kCheckBoxes[i].setting = g_pendingChecks[i];
    // A slider is read only after it sent a WM_HSCROLL: moving just the distance slider to 300
    // stores g_distance = 300 and leaves g_psystems alone.
    if (g_optionsChanges.particles)
        g_psystems = dialog.GetTrackbarPosition(IDC_PARTICLES);
    if (g_optionsChanges.distance)
        g_distance = dialog.GetTrackbarPosition(IDC_DISTANCE);
}

} // namespace

DialogTemplate StartDialogTemplate()
{
    // Sizes are in dialog units: three 51x14 buttons stacked 18 apart inside a 65x65 box.
    DialogTemplate dialog;
    dialog.caption = "Demo";
    dialog.width = 65;
    dialog.height = 65;
    dialog.controls = {
        {IDC_START_GAME, ControlKind::PushButton, "Start Game", 7, 7, 51, 14},
        {IDC_OPTIONS, ControlKind::PushButton, "Options", 7, 25, 51, 14},
        {IDC_EXIT, ControlKind::PushButton, "Exit", 7, 43, 51, 14},
    };
    return dialog;
}

DialogTemplate OptionsDialogTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Options";
    dialog.width = 186;
    dialog.height = 255;
    dialog.controls = {
        {kNoControlId, ControlKind::GroupBox, "Video", 7, 7, 172, 172},
        {kNoControlId, ControlKind::StaticText, "Video Mode", 14, 21, 54, 8},
        {IDC_VIDEO_MODE, ControlKind::EditableComboBox, "", 70, 18, 95, 13},
        {IDC_BLUR, ControlKind::CheckBox, "Motion Blur", 14, 38, 76, 10},
        {IDC_LENSFLARE, ControlKind::CheckBox, "Lens Flare", 96, 38, 76, 10},
        {IDC_BLOOM, ControlKind::CheckBox, "Bloom", 14, 50, 76, 10},
        {IDC_DUST, ControlKind::CheckBox, "Dust", 96, 50, 76, 10},
        {IDC_WHEEL, ControlKind::CheckBox, "Wheel Trails", 14, 62, 76, 10},
        {IDC_WEATHER, ControlKind::CheckBox, "Weather", 96, 62, 76, 10},
        {IDC_SHADOWS, ControlKind::CheckBox, "Shadows", 14, 74, 76, 10},
        {IDC_CONTRAST, ControlKind::CheckBox, "Contrast Picture", 96, 74, 76, 10},
        {kNoControlId, ControlKind::StaticText, "(recommended for LCD)", 96, 85, 76, 8},
        {kNoControlId, ControlKind::StaticText, "Particles", 14, 98, 80, 8},
        {IDC_PARTICLES, ControlKind::Trackbar, "", 14, 108, 158, 14},
        {kNoControlId, ControlKind::StaticText, "few", 16, 123, 30, 8},
        {kNoControlId, ControlKind::StaticText, "many", 150, 123, 22, 8},
        {kNoControlId, ControlKind::StaticText, "Clip Distance", 14, 136, 80, 8},
        {IDC_DISTANCE, ControlKind::Trackbar, "", 14, 146, 158, 18},
        {kNoControlId, ControlKind::StaticText, "near", 16, 166, 30, 8},
        {kNoControlId, ControlKind::StaticText, "far", 156, 166, 16, 8},
        {kNoControlId, ControlKind::GroupBox, "Audio", 7, 182, 172, 50},
        {kNoControlId, ControlKind::StaticText, "Frequency", 14, 196, 54, 8},
        {IDC_FREQUENCY, ControlKind::EditableComboBox, "", 70, 193, 95, 13},
        {kNoControlId, ControlKind::StaticText, "Bitrate", 14, 214, 54, 8},
        {IDC_BITRATE, ControlKind::EditableComboBox, "", 70, 211, 95, 13},
        {IDOK, ControlKind::DefaultButton, "OK", 71, 236, 50, 14},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 129, 236, 50, 14},
    };
    return dialog;
}

bool StartDialogProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog.CenterOnDesktop();
        return true;
    case WM_COMMAND:
        switch (CommandId(wParam)) {
        case IDC_START_GAME:
            dialog.EndDialog(IDC_START_GAME);
            break;
        case IDC_EXIT:
            dialog.EndDialog(IDC_EXIT);
            break;
        // Options runs as a nested modal dialog; the start dialog stays open and ends only through
        // Start Game, Exit or closing.
        case IDC_OPTIONS:
            DialogBox(OptionsDialogTemplate(), OptionsDialogProc);
            break;
        default:
            break;
        }
        return true;
    case WM_CLOSE:
        // Closing the start dialog counts as Exit.
        dialog.EndDialog(IDC_EXIT);
        return true;
    default:
        return false;
    }
}

bool OptionsDialogProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitOptionsDialog(dialog);
        return true;
    case WM_HSCROLL:
        // lParam is compared with the trackbar ids to flag which slider moved; any other value is
        // ignored.
        if (lParam == IDC_PARTICLES)
            g_optionsChanges.particles = true;
        else if (lParam == IDC_DISTANCE)
            g_optionsChanges.distance = true;
        return true;
    case WM_COMMAND: {
        const int id = CommandId(wParam);
        const int code = CommandCode(wParam);
        // Check boxes are matched by id first, whatever the notification code. Only a definite
        // checked or unchecked state is recorded; any other state keeps the pending value.
        if (const int box = CheckBoxIndex(id); box >= 0) {
            const int state = dialog.IsButtonChecked(id);
            if (state == BST_CHECKED)
                g_pendingChecks[box] = 1;
            else if (state == BST_UNCHECKED)
                g_pendingChecks[box] = 0;
            return true;
        }
        // A selection change sets only its own list's flag, and |= keeps flags already set by
        // earlier changes.
        if (code == CBN_SELCHANGE) {
            g_optionsChanges.videoMode |= id == IDC_VIDEO_MODE;
            g_optionsChanges.frequency |= id == IDC_FREQUENCY;
            g_optionsChanges.bitrate |= id == IDC_BITRATE;
            return true;
        }
        if (id == IDOK) {
            // The controls are read before the dialog is ended.
            StoreOptions(dialog);
            dialog.EndDialog(IDOK);
        } else if (id == IDCANCEL) {
            dialog.EndDialog(IDCANCEL);
        }
        return true;
    }
    case WM_CLOSE:
        // Closing ends the options dialog with IDC_EXIT instead of IDCANCEL; in both cases nothing
        // is stored.
        dialog.EndDialog(IDC_EXIT);
        return true;
    default:
        return false;
    }
}
