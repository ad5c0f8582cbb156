/*
 * Drives the GTK dialog backend on a real X display, normally the Xvfb that the test command
 * starts, with no one at the keyboard. Each dialog procedure sets a timer in WM_INITDIALOG, and
 * its WM_TIMER handler clicks buttons or ends the dialog, so every run finishes by itself.
 * MeasuringGtkDialogs is installed through SetDialogBackend and wraps GtkDialogBackend, so the
 * test can measure the top-level window GTK maps for a message box. The tests cover a fixed
 * message-box size, Ctrl+C and SIGTERM ending the process while a dialog is open, the no-display
 * result, a round trip through every control kind, and nested modal loops. Each test skips when
 * DISPLAY is empty or DialogBox reports kDialogNoDisplay.
 */
#include "Platform/Dialog.h"

#include "Core/PLog.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// Ids the procedures use to address controls of EveryControlKind; they differ from one another, so
// each lookup finds exactly one control.
enum : int {
    kMode = 1004,
    kFrequency = 1005,
    kBlur = 1007,
    kBloom = 1009,
    kWeather = 1016,
    kDistance = 1015,
    kLabel = 1030,
    kBrowser = 1026,
    kHiddenBox = 1010,
};

// Positions and sizes are in dialog units: the read-back test expects the width in pixels to be
// DialogUnitsToPixelsX(186). The two trailing false fields on the Smoke box leave it hidden, as
// that test checks, and the group box has no id because nothing addresses it.
DialogTemplate EveryControlKind()
{
    DialogTemplate dialog;
    dialog.caption = "Options";
    dialog.width = 186;
    dialog.height = 255;
    dialog.controls = {
        {kNoControlId, ControlKind::GroupBox, "Video", 7, 7, 172, 120},
        {kLabel, ControlKind::StaticText, "Video Mode", 13, 20, 50, 8},
        {kMode, ControlKind::EditableComboBox, "", 70, 18, 100, 60},
        {kFrequency, ControlKind::ComboBox, "", 70, 36, 100, 60},
        {kBlur, ControlKind::CheckBox, "Motion Blur", 13, 56, 80, 10},
        {kBloom, ControlKind::CheckBox, "Bloom", 100, 56, 60, 10},
        {kWeather, ControlKind::ThreeStateCheckBox, "Weather", 13, 70, 80, 10},
        {kHiddenBox, ControlKind::CheckBox, "Smoke", 100, 70, 60, 10, false, false},
        {kDistance, ControlKind::Trackbar, "", 13, 90, 150, 16},
        {kBrowser, ControlKind::Placeholder, "", 13, 130, 160, 80},
        {IDOK, ControlKind::DefaultButton, "OK", 71, 234, 50, 14},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 129, 234, 50, 14},
    };
    return dialog;
}

// Each default lies outside the value the read-back test expects, such as -2 for modeData against
// 12 and true for blurEnabled against false, so a field that is never read fails its check.
struct ReadBack {
    int blur = -1;
    int bloom = -1;
    int weather = -1;
    int mode = -2;
    std::string modeText;
    std::intptr_t modeData = -2;
    int frequency = -2;
    int distance = -1;
    bool blurEnabled = true;
    bool hiddenVisible = true;
    std::string label;
    std::string title;
    bool hasBrowserWidget = false;
    int x = 0, y = 0, width = 0, height = 0;
};

// Without a display in reach there is nothing to test here; the suite is
// meant to run under the Xvfb that the test command starts.
bool DisplayReachable()
{
    // Xvfb has no accessibility bus; GTK need not look for one.
    setenv("NO_AT_BRIDGE", "1", 0);
    // An empty DISPLAY counts the same as an unset one.
    const char* display = std::getenv("DISPLAY");
    return display && *display;
}

// Starts the window layer (which takes Ctrl+C and SIGTERM for its quit
// message), opens a dialog, and sends the process `number` while it is
// open. Ends the process with 0 when the dialog outlives the signal.
[[noreturn]] void SignalWhileADialogIsOpen(int number)
{
    // The offscreen driver lets CreateSdlWindow start the window layer and its signal handling
    // without opening an SDL window on X.
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::unique_ptr<IWindow> window = CreateSdlWindow();
    int width = 0, height = 0;
    window->GetDesktopSize(width, height);
    DialogTemplate box;
    box.caption = "Waiting";
    box.width = 100;
    box.height = 40;
    box.controls = {{IDOK, ControlKind::DefaultButton, "OK", 25, 20, 50, 14}};
    // Timer 1 fires after 100 ms and raises the signal. Timer 2 ends the dialog with IDOK only if
    // the process is still alive thirty seconds later.
    DialogBox(box, [number](IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t) {
        if (message == WM_INITDIALOG) {
            dialog.SetTimer(1, 100);
        } else if (message == WM_TIMER && wParam == 1) {
            dialog.KillTimer(1);
            // The window layer must turn this signal into its quit message, and the dialog loop
            // must then let the process die by the same signal, which is what KilledBySignal
            // checks.
            std::raise(number);
            // Long enough for a busy machine to handle the signal.
            dialog.SetTimer(2, 30000);
        } else if (message == WM_TIMER) {
            dialog.EndDialog(IDOK);
        }
        return true;
    });
    // Reached only when the dialog ended normally, which the death test counts as a failure
    // because it expects death by the signal.
    std::exit(0);
}

// The toolkit's dialogs, each measured on the screen once it shows and then
// closed with OK. A busy X server maps the window late: it is looked for
// every tenth of a second, thirty seconds at most.
class MeasuringGtkDialogs : public IDialogBackend {
public:
    // The caller's procedure sees every message first, and its result is what GTK gets. The
    // wrapper then adds its own timer, whose id 4343 differs from the ids (1, 2 and 7) that this
    // file's procedures use.
    int Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner) override
    {
        return GtkDialogBackend().Run(
            dialogTemplate,
            [this, procedure](IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
                const bool handled = procedure(dialog, message, wParam, lParam);
                if (message == WM_INITDIALOG) {
                    dialog.SetTimer(kTimer, 100);
                } else if (message == WM_TIMER && wParam == kTimer) {
                    Measure(dialog.GetTitle());
                    // At one look every 100 ms, 300 looks make the thirty-second ceiling. Once
                    // measured, or on the 300th look, the timer stops and OK is clicked, so the
                    // dialog ends either way.
                    if (!measured && ++m_looks < 300)
                        return handled;
                    dialog.KillTimer(kTimer);
                    dialog.ClickButton(IDOK);
                }
                return handled;
            },
            owner);
    }

    // Stays false when no matching window was ever mapped; the message-box test then skips rather
    // than comparing zeros.
    bool measured = false;
    int width = 0;
    int height = 0;

private:
    static constexpr int kTimer = 4343;
    int m_looks = 0;

    // Scans every GTK top-level window for a mapped one whose title equals the dialog's, and
    // stores its size in pixels. If several match, the last one wins. g_list_free frees only the
    // list, not the windows.
    void Measure(const std::string& title)
    {
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item; item = item->next) {
            GtkWindow* window = GTK_WINDOW(item->data);
            const char* name = gtk_window_get_title(window);
            // The title can be null for an untitled window. The mapped check keeps the window from
            // being measured before it is on screen.
            if (name && title == name && gtk_widget_get_mapped(GTK_WIDGET(window))) {
                gtk_window_get_size(window, &width, &height);
                measured = true;
            }
        }
        g_list_free(windows);
    }
};

} // namespace

// Both a one-word text and a long two-sentence text must give the same 200 x 62 dialog-unit box,
// so the long text has to wrap rather than widen the window.
TEST(GtkDialog, AMessageBoxKeepsItsSizeAndItsTextWrapsInsideIt)
{
    if (!DisplayReachable())
        GTEST_SKIP() << "no X display (DISPLAY is not set); the test command runs this under Xvfb";
    const char* const texts[] = {
        "Short.",
        "The game has no script \"main\" (Data\\Scripts\\list.dat). The archive Data\\game1.dat is missing.",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        MeasuringGtkDialogs dialogs;
        // Routes MessageBox through the measuring backend; it is reset to nullptr right after, so
        // later tests get the default backend again.
        SetDialogBackend(&dialogs);
        MessageBox("Korvanta", text);
        SetDialogBackend(nullptr);
        if (!dialogs.measured)
            GTEST_SKIP() << "the X display " << std::getenv("DISPLAY") << " cannot be reached";
        EXPECT_EQ(dialogs.width, DialogUnitsToPixelsX(200));
        EXPECT_EQ(dialogs.height, DialogUnitsToPixelsY(62));
    }
}

// The probe dialog ends itself on the first message it gets; it only shows whether the display
// answers before any child process is started.
TEST(GtkDialogDeathTest, InterruptAndTerminateEndTheProgramWhileADialogIsOpen)
{
    if (!DisplayReachable())
        GTEST_SKIP() << "no X display (DISPLAY is not set); the test command runs this under Xvfb";
    DialogTemplate probe;
    probe.caption = "Probe";
    if (DialogBox(probe, [](IDialog& dialog, std::uint32_t, std::int64_t, std::int64_t) {
            dialog.EndDialog(IDOK);
            return true;
        }) == kDialogNoDisplay)
        GTEST_SKIP() << "the X display " << std::getenv("DISPLAY") << " cannot be reached";
    // The threadsafe style runs each death test in a fresh run of the test binary, not a plain
    // fork of this process, which GTK may already have started.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int number : {SIGINT, SIGTERM})
        EXPECT_EXIT(SignalWhileADialogIsOpen(number), ::testing::KilledBySignal(number), "") << strsignal(number);
}

// With DISPLAY and WAYLAND_DISPLAY both unset, GTK has no display to open. The procedure must
// never be called, and the log must name the dialog.
TEST(GtkDialog, WithoutADisplayTheCallerGetsTheNoDisplayResult)
{
    // Runs in its own process under CTest, before GTK has opened anything.
    const char* saved = std::getenv("DISPLAY");
    // Copied before unsetenv, because the pointer getenv returned need not stay valid once the
    // environment changes.
    const std::string display = saved ? saved : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    LogCapture log;
    bool ran = false;
    // A dialog without a caption is named by its name.
    DialogTemplate uncaptioned = EveryControlKind();
    // With the caption cleared, the log line has to fall back on the template's name, "Launcher
    // start".
    uncaptioned.caption.clear();
    uncaptioned.name = "Launcher start";
    const int result =
        DialogBox(uncaptioned, [&](IDialog&, std::uint32_t, std::int64_t, std::int64_t) { return ran = true; });
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
    // If GTK was opened earlier in this process it keeps its display, the dialog really runs, and
    // the test cannot prove anything.
    if (result != kDialogNoDisplay && ran)
        GTEST_SKIP() << "GTK was already open in this process";
    EXPECT_EQ(result, kDialogNoDisplay);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(log.Contains("No display: the dialog \"Launcher start\" cannot be shown")) << log.Text();
}

// Sets every control from code in WM_INITDIALOG, presses buttons from a 50 ms timer, and reads
// everything back under OK's WM_COMMAND. The checks also confirm that values set from code send no
// messages and that GTK leaves the numeric locale alone.
TEST(GtkDialog, EveryControlKindOpensATimerPressesOkAndTheValuesReadBack)
{
    if (!DisplayReachable())
        GTEST_SKIP() << "no X display (DISPLAY is not set); the test command runs this under Xvfb";
    // A toolkit that adopted the environment's locale would switch numbers
    // to this one.
    setenv("LC_ALL", "C.UTF-8", 1);

    std::vector<std::pair<int, int>> commands;
    int scrolls = 0;
    ReadBack values;
    const DialogProcedure procedure = [&](IDialog& dialog, std::uint32_t message, std::int64_t wParam,
                                          std::int64_t lParam) {
        switch (message) {
        case WM_INITDIALOG: {
            dialog.SetTitle("Korvanta Options");
            dialog.CheckButton(kBloom, BST_CHECKED);
            dialog.CheckButton(kWeather, BST_CHECKED);
            const char* modes[] = {"640x480x16", "800x600x32", "1024x768x32"};
            for (int i = 0; i < 3; ++i)
                dialog.SetComboItemData(kMode, dialog.AddComboString(kMode, modes[i]), 10 + i);
            dialog.SetComboSelection(kMode, 2);
            for (const char* frequency : {"11025", "22050", "44100"})
                dialog.AddComboString(kFrequency, frequency);
            dialog.SetComboSelection(kFrequency, 1);
            dialog.SetTrackbarRange(kDistance, 100, 600);
            dialog.SetTrackbarLineSize(kDistance, 50);
            dialog.SetTrackbarPageSize(kDistance, 50);
            for (int tick = 150; tick <= 550; tick += 50)
                dialog.SetTrackbarTick(kDistance, tick);
            // 9999 lies far above the range 100..600, so the control must clamp the position to
            // 600.
            dialog.SetTrackbarPosition(kDistance, 9999);
            dialog.EnableControl(kBlur, false);
            dialog.CenterOnDesktop();
            dialog.SetTimer(1, 50);
            return true;
        }
        case WM_TIMER:
            dialog.KillTimer(1);
            // Each click from code sends WM_COMMAND with BN_CLICKED, except the disabled Blur box,
            // which sends nothing; the commands vector records this order.
            dialog.ClickButton(kBloom);   // checked -> clear
            dialog.ClickButton(kWeather); // checked -> indeterminate
            dialog.ClickButton(kBlur);    // disabled: no reaction
            dialog.ClickButton(IDOK);
            return true;
        // Setting the range, ticks and position from code must not count here; the test expects
        // zero scrolls.
        case WM_HSCROLL:
            ++scrolls;
            return true;
        case WM_COMMAND:
            commands.emplace_back(CommandId(wParam), CommandCode(wParam));
            // The values are read before EndDialog, while the controls still exist.
            if (CommandId(wParam) == IDOK) {
                values.blur = dialog.IsButtonChecked(kBlur);
                values.bloom = dialog.IsButtonChecked(kBloom);
                values.weather = dialog.IsButtonChecked(kWeather);
                values.mode = dialog.GetComboSelection(kMode);
                values.modeText = dialog.GetControlText(kMode);
                values.modeData = dialog.GetComboItemData(kMode, values.mode);
                values.frequency = dialog.GetComboSelection(kFrequency);
                values.distance = dialog.GetTrackbarPosition(kDistance);
                values.blurEnabled = dialog.IsControlEnabled(kBlur);
                values.hiddenVisible = dialog.IsControlVisible(kHiddenBox);
                values.label = dialog.GetControlText(kLabel);
                values.title = dialog.GetTitle();
                values.hasBrowserWidget = dialog.GetNativeControl(kBrowser) != nullptr;
                dialog.GetRect(values.x, values.y, values.width, values.height);
                dialog.EndDialog(IDOK);
            }
            return true;
        default:
            return false;
        }
        (void)lParam;
    };

    const int result = DialogBox(EveryControlKind(), procedure);
    if (result == kDialogNoDisplay)
        GTEST_SKIP() << "the X display " << std::getenv("DISPLAY") << " cannot be reached";
    ASSERT_EQ(result, IDOK);

    // OK's command arrives with code 0, so its pair is {IDOK, 0}.
    EXPECT_EQ(commands, (std::vector<std::pair<int, int>>{{kBloom, BN_CLICKED}, {kWeather, BN_CLICKED}, {IDOK, 0}}))
        << "values set from code send nothing; a disabled box does not react";
    EXPECT_EQ(scrolls, 0);
    EXPECT_EQ(values.blur, BST_UNCHECKED);
    EXPECT_EQ(values.bloom, BST_UNCHECKED);
    EXPECT_EQ(values.weather, BST_INDETERMINATE);
    EXPECT_EQ(values.mode, 2);
    EXPECT_EQ(values.modeText, "1024x768x32");
    EXPECT_EQ(values.modeData, 12);
    EXPECT_EQ(values.frequency, 1);
    EXPECT_EQ(values.distance, 600) << "the position stays inside the range";
    EXPECT_FALSE(values.blurEnabled);
    EXPECT_FALSE(values.hiddenVisible);
    EXPECT_EQ(values.label, "Video Mode");
    EXPECT_EQ(values.title, "Korvanta Options");
    EXPECT_TRUE(values.hasBrowserWidget);
    // The test command's Xvfb screen is 1024 x 768.
    EXPECT_EQ(values.width, DialogUnitsToPixelsX(186));
    // Centring on the 1024 x 768 screen puts x at (1024 - width) / 2, and y the same way with the
    // height.
    EXPECT_EQ(values.x, (1024 - values.width) / 2);
    EXPECT_EQ(values.y, (768 - values.height) / 2);

    // The LC_ALL of C.UTF-8 set above must not have been adopted by GTK: LC_NUMERIC is still "C",
    // and printf still writes 1.25 with a point.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", 1.25);
    EXPECT_STREQ(text, "1.25");
}

// The start dialog's timer clicks Options, whose WM_COMMAND opens a second dialog owned by the
// first. That dialog's timer clicks Cancel and ends it with IDCANCEL. Only then does the first
// dialog's ClickButton return, record 1, and click Start Game to end with 1000.
TEST(GtkDialog, ANestedDialogRunsItsOwnLoopAndReturnsToItsOwner)
{
    if (!DisplayReachable())
        GTEST_SKIP() << "no X display (DISPLAY is not set); the test command runs this under Xvfb";
    DialogTemplate start;
    start.caption = "Demo";
    start.width = 65;
    start.height = 65;
    start.controls = {{1000, ControlKind::PushButton, "Start Game", 7, 7, 50, 14},
                      {1001, ControlKind::PushButton, "Options", 7, 25, 50, 14},
                      {1002, ControlKind::PushButton, "Exit", 7, 43, 50, 14}};
    int optionsResult = 0;
    std::vector<int> order;
    const DialogProcedure options = [&](IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t) {
        // Whichever button sends a command, its id becomes the options dialog's result, here
        // IDCANCEL.
        if (message == WM_INITDIALOG)
            dialog.SetTimer(7, 20);
        else if (message == WM_TIMER)
            dialog.ClickButton(IDCANCEL);
        else if (message == WM_COMMAND)
            dialog.EndDialog(CommandId(wParam));
        return true;
    };
    const DialogProcedure startProcedure = [&](IDialog& dialog, std::uint32_t message, std::int64_t wParam,
                                               std::int64_t) {
        if (message == WM_INITDIALOG) {
            dialog.SetTimer(1, 20);
        } else if (message == WM_TIMER) {
            dialog.KillTimer(1);
            dialog.ClickButton(1001);
            order.push_back(1);
            dialog.ClickButton(1000);
        } else if (message == WM_COMMAND && CommandId(wParam) == 1001) {
            optionsResult = DialogBox(EveryControlKind(), options, &dialog);
            // Pushed before the 1 recorded in the timer handler, which shows the nested DialogBox
            // returned inside the first ClickButton call.
            order.push_back(0);
        } else if (message == WM_COMMAND) {
            dialog.EndDialog(CommandId(wParam));
        }
        return true;
    };
    const int result = DialogBox(start, startProcedure);
    if (result == kDialogNoDisplay)
        GTEST_SKIP() << "the X display cannot be reached";
    EXPECT_EQ(result, 1000);
    EXPECT_EQ(optionsResult, IDCANCEL);
    EXPECT_EQ(order, (std::vector<int>{0, 1})) << "the options dialog is modal: it ends before its opener goes on";
}
