/*
 * Exercises the headless dialog runner. A HeadlessDialogs object holds a queue of actions added
 * with Then, and DialogBox takes them from it without being passed it: each action gets the dialog
 * that is open at that moment, so its clicks and keys reach the procedure as messages.
 * RecordingProcedure logs those messages and ends its dialog the way an options dialog would. The
 * tests compare that log, DialogBox's return value and the History of shown dialogs. A nested
 * DialogBox takes the later actions in queue order, and a dialog left open with no actions left
 * fails with kDialogFailed and a log report.
 */
#include "Platform/Dialog.h"

#include "Core/PLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Platform;

namespace {

// Control ids shared by the template, the procedure and the test actions; every click, message and
// query names its control only through these.
enum : int {
    kVideoMode = 1004,
    kBlur = 1007,
    kBloom = 1009,
    kTriState = 1012,
    kDistance = 1015,
    kHidden = 1020,
};

// One control of each kind the tests drive. The kHidden button is the only one built with the two
// extra trailing flags, and that is what makes the hidden-button case unable to click it.
DialogTemplate OptionsLikeTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Options";
    dialog.width = 186;
    dialog.height = 80;
    dialog.controls = {
        {IDOK, ControlKind::DefaultButton, "OK", 71, 59, 50, 14},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 129, 59, 50, 14},
        {kVideoMode, ControlKind::EditableComboBox, "", 60, 5, 80, 60},
        {kBlur, ControlKind::CheckBox, "Motion Blur", 13, 18, 96, 10},
        {kBloom, ControlKind::CheckBox, "Bloom", 123, 18, 35, 10},
        {kTriState, ControlKind::ThreeStateCheckBox, "Weather", 13, 32, 60, 10},
        {kDistance, ControlKind::Trackbar, "", 13, 44, 100, 12},
        {kHidden, ControlKind::PushButton, "Secret", 0, 0, 10, 10, false, true},
        {kNoControlId, ControlKind::GroupBox, "Video", 7, 7, 172, 47},
    };
    return dialog;
}

// One logged message reduced to the message, a control id and a notification code; operator== lets
// EXPECT_EQ compare whole logs.
struct Received {
    std::uint32_t message;
    int id;
    int code;
    bool operator==(const Received& other) const
    {
        return message == other.message && id == other.id && code == other.code;
    }
};

// Lets gtest print a mismatching entry, with the message in hex.
std::ostream& operator<<(std::ostream& out, const Received& r)
{
    return out << "{0x" << std::hex << r.message << std::dec << ", " << r.id << ", " << r.code << "}";
}

// Records what reaches it; ends with 1 on OK, 2 on Cancel, 1002 on close;
// the blur box follows the bloom box as the options dialog wants.
struct RecordingProcedure {
    std::vector<Received> received;
    // When false, WM_CLOSE returns false so the runner handles the close itself; the keys test
    // expects that to end the dialog with IDCANCEL.
    bool handleClose = true;

    DialogProcedure Get()
    {
        // The lambda captures this, so the RecordingProcedure must outlive the DialogBox call that
        // uses it; every test keeps it as a local declared before that call.
        return [this](IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
            switch (message) {
            // These setup values are what other tests count from: a trackbar range of 100 to 600
            // with a line of 50, a page of 100 and a position of 300, three combo entries with
            // entry 1 selected, and bloom checked. None of these calls may produce a WM_COMMAND.
            case WM_INITDIALOG:
                received.push_back({message, 0, 0});
                dialog.CheckButton(kBloom, BST_CHECKED);
                dialog.SetTrackbarRange(kDistance, 100, 600);
                dialog.SetTrackbarLineSize(kDistance, 50);
                dialog.SetTrackbarPageSize(kDistance, 100);
                dialog.SetTrackbarPosition(kDistance, 300);
                for (const char* mode : {"640x480x16", "800x600x32", "1024x768x32"})
                    dialog.AddComboString(kVideoMode, mode);
                dialog.SetComboSelection(kVideoMode, 1);
                return true;
            case WM_COMMAND:
                received.push_back({message, CommandId(wParam), CommandCode(wParam)});
                // Bloom starts checked, so the first click unchecks it and disables blur; a Click
                // on blur after that returns false and sends nothing.
                if (CommandId(wParam) == kBloom)
                    dialog.EnableControl(kBlur, dialog.IsButtonChecked(kBloom) == BST_CHECKED);
                // Only OK and Cancel end the dialog; every other command leaves it open for the
                // next action.
                if (CommandId(wParam) == IDOK || CommandId(wParam) == IDCANCEL)
                    dialog.EndDialog(CommandId(wParam));
                return true;
            case WM_HSCROLL:
                // The first test expects kDistance in this field, so the runner passes the
                // trackbar's id in lParam.
                received.push_back({message, static_cast<int>(lParam), 0});
                return true;
            case WM_CLOSE:
                received.push_back({message, 0, 0});
                if (!handleClose)
                    return false;
                // 1002 differs from IDOK and IDCANCEL, which lets the tests tell a closed dialog
                // from a pressed button.
                dialog.EndDialog(1002);
                return true;
            default:
                return false;
            }
        };
    }
};

} // namespace

// Trace: clicking bloom unchecks it and disables blur, so the blur click fails and logs nothing.
// The trackbar move logs WM_HSCROLL, choosing entry 2 logs CBN_SELCHANGE, and the close box logs
// WM_CLOSE, which ends the dialog with 1002.
TEST(HeadlessDialog, TheProcedureGetsInitCommandsAndCloseInOrderAndEndsWithItsResult)
{
    HeadlessDialogs dialogs;
    RecordingProcedure procedure;
    int blurWhileBloomOff = -1;
    dialogs.Then([](HeadlessDialog& d) { EXPECT_TRUE(d.Click(kBloom)); })
        .Then([&](HeadlessDialog& d) { blurWhileBloomOff = d.Click(kBlur) ? 1 : 0; })
        .Then([](HeadlessDialog& d) { EXPECT_TRUE(d.MoveTrackbar(kDistance, 450)); })
        .Then([](HeadlessDialog& d) { EXPECT_TRUE(d.ChooseEntry(kVideoMode, 2)); })
        .Then([](HeadlessDialog& d) { d.CloseBox(); });

    EXPECT_EQ(DialogBox(OptionsLikeTemplate(), procedure.Get()), 1002);
    EXPECT_EQ(blurWhileBloomOff, 0) << "a disabled box must not react to the player";
    const std::vector<Received> expected = {
        {WM_INITDIALOG, 0, 0},      {WM_COMMAND, kBloom, BN_CLICKED},
        {WM_HSCROLL, kDistance, 0}, {WM_COMMAND, kVideoMode, CBN_SELCHANGE},
        {WM_CLOSE, 0, 0},
    };
    // The procedure's own setup calls on WM_INITDIALOG must not show up here as commands.
    EXPECT_EQ(procedure.received, expected) << "setting values from code sends no command";
    ASSERT_EQ(dialogs.History().size(), 1u);
    EXPECT_EQ(dialogs.History()[0].result, 1002);
}

// Each case gets a fresh runner, procedure and LogCapture, so the actions and failure reports of
// one case cannot reach the next.
TEST(HeadlessDialog, KeysAndAnIgnoredCloseBoxMapToTheDialogsButtons)
{
    const struct {
        const char* name;
        HeadlessDialogs::Action action;
        bool handleClose;
        int result;
    } cases[] = {
        {"Enter presses the default button", [](HeadlessDialog& d) { d.PressEnter(); }, true, IDOK},
        {"Esc is Cancel", [](HeadlessDialog& d) { d.PressEscape(); }, true, IDCANCEL},
        {"an ignored close is Cancel", [](HeadlessDialog& d) { d.CloseBox(); }, false, IDCANCEL},
        {"a hidden button cannot be pressed", [](HeadlessDialog& d) { EXPECT_FALSE(d.Click(kHidden)); }, true,
         kDialogFailed},
    };
    // In the hidden-button case the click fails, no action is left and the dialog is still open,
    // so DialogBox gives kDialogFailed; LogCapture collects the report this produces.
    for (const auto& c : cases) {
        LogCapture log;
        HeadlessDialogs dialogs;
        RecordingProcedure procedure;
        procedure.handleClose = c.handleClose;
        dialogs.Then(c.action);
        EXPECT_EQ(DialogBox(OptionsLikeTemplate(), procedure.Get()), c.result) << c.name;
    }
}

// The procedure ignores every message, so the boxes start unchecked. Blur goes unchecked, checked,
// unchecked, checked. The three-state box goes checked, indeterminate, unchecked. The action has
// to end the dialog itself.
TEST(HeadlessDialog, CheckBoxesCycleThroughTheirStates)
{
    HeadlessDialogs dialogs;
    std::vector<int> plain;
    std::vector<int> triple;
    dialogs.Then([&](HeadlessDialog& d) {
        d.CheckButton(kBlur, BST_INDETERMINATE); // a two-state box refuses it
        plain.push_back(d.IsButtonChecked(kBlur));
        for (int i = 0; i < 3; ++i) {
            d.Click(kBlur);
            plain.push_back(d.IsButtonChecked(kBlur));
            d.Click(kTriState);
            triple.push_back(d.IsButtonChecked(kTriState));
        }
        d.EndDialog(IDOK);
    });
    DialogBox(OptionsLikeTemplate(), [](IDialog&, std::uint32_t, std::int64_t, std::int64_t) { return false; });
    EXPECT_EQ(plain, (std::vector<int>{BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_CHECKED}));
    EXPECT_EQ(triple, (std::vector<int>{BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED}));
}

// Trace from the procedure's range 100 to 600: 300; one line up gives 350; one page down gives
// 250; five pages up give 750, held at 600; setting 50 is raised to 100; the range 200 to 250
// pulls 100 up to 200; the reversed range is refused, so 200 stays.
TEST(HeadlessDialog, TrackbarsKeepInsideTheirRangeAndStepByLineAndPage)
{
    HeadlessDialogs dialogs;
    std::vector<int> positions;
    dialogs.Then([&](HeadlessDialog& d) {
        const auto at = [&] { positions.push_back(d.GetTrackbarPosition(kDistance)); };
        at(); // 300 from the procedure
        // Ticks 150, 400 and 650 are tried; 650 lies above 600, so only two are kept.
        for (int tick = 150; tick <= 650; tick += 250)
            d.SetTrackbarTick(kDistance, tick);
        EXPECT_EQ(d.Ticks(kDistance), (std::vector<int>{150, 400})) << "a tick outside the range is refused";
        d.StepTrackbarLines(kDistance, 1);
        at();
        d.StepTrackbarPages(kDistance, -1);
        at();
        d.StepTrackbarPages(kDistance, 5);
        at();
        d.SetTrackbarPosition(kDistance, 50);
        at();
        d.SetTrackbarRange(kDistance, 200, 250);
        at();
        d.SetTrackbarRange(kDistance, 300, 100); // refused
        at();
        d.EndDialog(IDOK);
    });
    RecordingProcedure procedure;
    DialogBox(OptionsLikeTemplate(), procedure.Get());
    EXPECT_EQ(positions, (std::vector<int>{300, 350, 250, 600, 100, 200, 200}));
}

// The combo starts from the procedure's three entries with entry 1 selected. Every read outside
// that table must give CB_ERR and not index past it.
TEST(HeadlessDialog, CombosGiveNoEntryOutsideTheirTable)
{
    HeadlessDialogs dialogs;
    dialogs.Then([](HeadlessDialog& d) {
        ASSERT_EQ(d.GetComboCount(kVideoMode), 3);
        EXPECT_EQ(d.GetComboSelection(kVideoMode), 1);
        EXPECT_EQ(d.GetControlText(kVideoMode), "800x600x32");
        d.SetComboItemData(kVideoMode, 2, 5);
        EXPECT_EQ(d.GetComboItemData(kVideoMode, 2), 5);

        // Typed text that names no entry leaves nothing selected, and a
        // selection read then must not index the tables.
        EXPECT_TRUE(d.TypeComboText(kVideoMode, "1600x1200x32"));
        EXPECT_EQ(d.GetComboSelection(kVideoMode), CB_ERR);
        EXPECT_EQ(d.GetComboItemData(kVideoMode, CB_ERR), CB_ERR);
        EXPECT_EQ(d.GetComboItemData(kVideoMode, 3), CB_ERR);

        // The selection is already CB_ERR after the typed text, and asking for index 7 of three
        // entries must not select anything either.
        d.SetComboSelection(kVideoMode, 7);
        EXPECT_EQ(d.GetComboSelection(kVideoMode), CB_ERR);
        EXPECT_FALSE(d.ChooseEntry(kVideoMode, 3));
        EXPECT_EQ(d.AddComboString(kBloom, "not a combo"), CB_ERR);
        d.EndDialog(IDOK);
    });
    RecordingProcedure procedure;
    DialogBox(OptionsLikeTemplate(), procedure.Get());
    // The typed text is the last thing that sends a command; the refused calls after it send
    // nothing.
    EXPECT_EQ(procedure.received.back(), (Received{WM_COMMAND, kVideoMode, CBN_EDITCHANGE}));
}

// The start procedure opens the options dialog from inside its own WM_COMMAND, so the second and
// third actions run against the options dialog. Only after Cancel ends it does the fourth action
// see "Demo" again.
TEST(HeadlessDialog, NestedDialogsTakeTheNextActionsAndCentreOnTheDesktop)
{
    DialogTemplate start;
    start.caption = "Demo";
    start.width = 65;
    start.height = 65;
    start.controls = {{1000, ControlKind::PushButton, "Start Game", 7, 7, 50, 14},
                      {1001, ControlKind::PushButton, "Options", 7, 25, 50, 14},
                      {1002, ControlKind::PushButton, "Exit", 7, 43, 50, 14}};
    HeadlessDialogs dialogs;
    dialogs.SetDesktop(1280, 1024);
    RecordingProcedure options;
    int optionsResult = 0;
    const DialogProcedure startProcedure = [&](IDialog& dialog, std::uint32_t message, std::int64_t wParam,
                                               std::int64_t) {
        if (message == WM_INITDIALOG) {
            dialog.CenterOnDesktop();
            return true;
        }
        if (message == WM_COMMAND && CommandId(wParam) == 1001)
            optionsResult = DialogBox(OptionsLikeTemplate(), options.Get(), &dialog);
        else if (message == WM_COMMAND)
            dialog.EndDialog(CommandId(wParam));
        // Every command counts as handled, including the one that opened the nested dialog.
        return message == WM_COMMAND;
    };
    dialogs.Then([](HeadlessDialog& d) { d.Click(1001); })
        .Then([](HeadlessDialog& d) {
            EXPECT_EQ(d.GetTitle(), "Options");
            d.Click(kBloom);
        })
        .Then([](HeadlessDialog& d) { d.Click(IDCANCEL); })
        .Then([](HeadlessDialog& d) {
            EXPECT_EQ(d.GetTitle(), "Demo");
            d.Click(1000);
        });

    EXPECT_EQ(DialogBox(start, startProcedure), 1000);
    EXPECT_EQ(optionsResult, IDCANCEL);
    // The options dialog closes first, so it is entry 0 and the start dialog is entry 1.
    ASSERT_EQ(dialogs.History().size(), 2u);
    const HeadlessDialogs::Shown& shown = dialogs.History()[1];
    EXPECT_EQ(shown.title, "Demo");
    // The shown size is the template's dialog units turned into pixels, and centring uses that
    // pixel width on the 1280 by 1024 desktop set above.
    EXPECT_EQ(shown.width, DialogUnitsToPixelsX(65));
    EXPECT_EQ(shown.x, (1280 - shown.width) / 2);
    EXPECT_EQ(shown.y, (1024 - shown.height) / 2);
}

// With no display DialogBox returns kDialogNoDisplay before WM_INITDIALOG, so the procedure is
// never called.
TEST(HeadlessDialog, WithoutADisplayTheProcedureNeverRuns)
{
    HeadlessDialogs dialogs;
    dialogs.SetNoDisplay(true);
    bool ran = false;
    EXPECT_EQ(DialogBox(OptionsLikeTemplate(),
                        [&](IDialog&, std::uint32_t, std::int64_t, std::int64_t) { return ran = true; }),
              kDialogNoDisplay);
    EXPECT_FALSE(ran);
}

// No action is queued, so the dialog cannot be closed and the run fails; the report names the
// dialog by its caption.
TEST(HeadlessDialog, ADialogLeftOpenWhenTheActionsRunOutFailsWithAReport)
{
    LogCapture log;
    HeadlessDialogs dialogs;
    RecordingProcedure procedure;
    EXPECT_EQ(DialogBox(OptionsLikeTemplate(), procedure.Get()), kDialogFailed);
    EXPECT_TRUE(log.Contains("Options"));
}
