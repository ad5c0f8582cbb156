#pragma once

#include "Platform/Messages.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
// The id of a control that commands never name (a group box, a label).
constexpr int kNoControlId = -1;

// Notification codes in the high word of a WM_COMMAND's wParam.
constexpr int BN_CLICKED = 0;
constexpr int CBN_SELCHANGE = 1;
constexpr int CBN_EDITCHANGE = 5;

constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
constexpr int BST_INDETERMINATE = 2;

constexpr int CB_ERR = -1;

// What DialogBox gives when the dialog could not run at all. Without a
// display the caller may carry on as if the dialog had not been asked for.
constexpr int kDialogFailed = -1;
constexpr int kDialogNoDisplay = -2;

inline int CommandId(std::int64_t wParam)
{
    return static_cast<int>(wParam & 0xFFFF);
}
inline int CommandCode(std::int64_t wParam)
{
    return static_cast<int>((wParam >> 16) & 0xFFFF);
}
inline std::int64_t MakeCommand(int id, int code)
{
    return (static_cast<std::int64_t>(code) << 16) | (id & 0xFFFF);
}

enum class ControlKind {
    PushButton,
    DefaultButton,
    CheckBox,
    ThreeStateCheckBox,
    // A drop-down list whose text is one of its entries.
    ComboBox,
    // A drop-down whose text may also be typed, leaving no entry selected.
    EditableComboBox,
    Trackbar,
    GroupBox,
    StaticText,
    // An empty black rectangle that something else fills (the browser).
    Placeholder,
};

// Positions and sizes are in dialog units: a quarter of the average
// character width across, an eighth of its height down.
struct ControlTemplate {
    int id = kNoControlId;
    ControlKind kind = ControlKind::PushButton;
    std::string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool visible = true;
    bool enabled = true;
};

struct DialogTemplate {
    std::string caption;
    // What reports call the dialog when it has no caption to go by.
    std::string name;
    int width = 0;
    int height = 0;
    bool captionBar = true;
    std::vector<ControlTemplate> controls;
};

// Pixels of the dialog font's units.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// A dialog as its procedure sees it while it runs. Calls naming a control
// that does not exist do nothing and read as empty, unchecked or CB_ERR.
// Setting a control's value from code sends no command.
class IDialog {
public:
    virtual ~IDialog() = default;

    virtual void EndDialog(int result) = 0;
    virtual void SetTitle(const std::string& title) = 0;
    virtual std::string GetTitle() const = 0;
    // Keeps the size; places the dialog in the middle of the desktop.
    virtual void CenterOnDesktop() = 0;
    // Outer position and size in pixels.
    virtual void GetRect(int& x, int& y, int& width, int& height) const = 0;

    virtual bool HasControl(int id) const = 0;
    virtual void EnableControl(int id, bool enable) = 0;
    virtual bool IsControlEnabled(int id) const = 0;
    virtual void ShowControl(int id, bool show) = 0;
    virtual bool IsControlVisible(int id) const = 0;
    virtual void SetControlText(int id, const std::string& text) = 0;
    virtual std::string GetControlText(int id) const = 0;

    virtual void CheckButton(int id, int state) = 0;
    virtual int IsButtonChecked(int id) const = 0;

    // Index of the new entry, or CB_ERR.
    virtual int AddComboString(int id, const std::string& text) = 0;
    virtual int GetComboCount(int id) const = 0;
    virtual void SetComboItemData(int id, int index, std::intptr_t data) = 0;
    // CB_ERR for an index outside the entries.
    virtual std::intptr_t GetComboItemData(int id, int index) const = 0;
    // CB_ERR clears the selection; an index outside the entries does too.
    virtual void SetComboSelection(int id, int index) = 0;
    virtual int GetComboSelection(int id) const = 0;

    virtual void SetTrackbarRange(int id, int minimum, int maximum) = 0;
    virtual void SetTrackbarLineSize(int id, int size) = 0;
    virtual void SetTrackbarPageSize(int id, int size) = 0;
    virtual void SetTrackbarTick(int id, int position) = 0;
    // Kept inside the range.
    virtual void SetTrackbarPosition(int id, int position) = 0;
    virtual int GetTrackbarPosition(int id) const = 0;

    // Presses a button or check box as the player would (a disabled or
    // hidden one does not react).
    virtual void ClickButton(int id) = 0;
    // WM_TIMER with the id every `milliseconds` until killed.
    virtual void SetTimer(int id, int milliseconds) = 0;
    virtual void KillTimer(int id) = 0;

    // The toolkit widget of a placeholder, for what will fill it; null
    // without one.
    virtual void* GetNativeControl(int id) const = 0;
};

// Returns whether the procedure handled the message.
using DialogProcedure =
    std::function<bool(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam)>;

// Shared behaviour of both backends: the control states, the procedure and
// the defaults a dialog gives to messages that its procedure leaves.
class DialogBase : public IDialog {
public:
    DialogBase(const DialogTemplate& dialogTemplate, DialogProcedure procedure);

    void EndDialog(int result) override;
    bool HasEnded() const { return m_ended; }
    int Result() const { return m_result; }

    bool Send(std::uint32_t message, std::int64_t wParam = 0, std::int64_t lParam = 0);
    void SendCommand(int id, int code) { Send(WM_COMMAND, MakeCommand(id, code)); }
    // The close box: WM_CLOSE, which a procedure that ignores it turns into
    // Cancel.
    void SendClose();
    // Enter presses the default button (OK when there is none); Esc is Cancel.
    void SendEnter();
    void SendEscape();

    static int NextCheckState(ControlKind kind, int state);

protected:
    const ControlTemplate* FindTemplate(int id) const;

    DialogTemplate m_template;
    DialogProcedure m_procedure;
    bool m_ended = false;
    int m_result = 0;
};

// Runs a dialog's own loop: the procedure gets WM_INITDIALOG, then the
// player's commands, until it calls EndDialog. Returns that result, or
// kDialogNoDisplay or kDialogFailed when the dialog could not be shown.
class IDialogBackend {
public:
    virtual ~IDialogBackend() = default;
    virtual int Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner) = 0;
};

int DialogBox(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner = nullptr);
// A message with one OK button, centred on the desktop, shown over `owner`
// (or alone); returns when it is closed.
void MessageBox(const std::string& caption, const std::string& text, IDialog* owner = nullptr);
// Null returns to the toolkit's dialogs.
void SetDialogBackend(IDialogBackend* backend);
IDialogBackend& GtkDialogBackend();
// The display's pixels in that rectangle of the desktop, as 0xRRGGBB rows:
// what a screenshot shows there. False without a display.
bool CaptureDesktop(int x, int y, int width, int height, std::vector<std::uint32_t>& pixels);

// The headless dialog as the player sees it: each action reaches the
// procedure the way the toolkit would deliver it. Actions on a control that
// is disabled or hidden do nothing and return false.
class HeadlessDialog : public DialogBase {
public:
    HeadlessDialog(const DialogTemplate& dialogTemplate, DialogProcedure procedure, int desktopWidth,
                   int desktopHeight);

    bool Click(int id);
    bool ChooseEntry(int id, int index);
    bool TypeComboText(int id, const std::string& text);
    bool MoveTrackbar(int id, int position);
    // Arrow keys (line) and page keys on a trackbar; `steps` may be negative.
    bool StepTrackbarLines(int id, int steps);
    bool StepTrackbarPages(int id, int steps);
    void CloseBox() { SendClose(); }
    void PressEnter() { SendEnter(); }
    void PressEscape() { SendEscape(); }
    // Fires a timer that the procedure set; false when none has that id.
    bool FireTimer(int id);
    std::vector<int> Ticks(int id) const;
    int TrackbarMinimum(int id) const;
    int TrackbarMaximum(int id) const;

    void EndDialog(int result) override { DialogBase::EndDialog(result); }
    void SetTitle(const std::string& title) override { m_title = title; }
    std::string GetTitle() const override { return m_title; }
    void CenterOnDesktop() override;
    void GetRect(int& x, int& y, int& width, int& height) const override;
    bool HasControl(int id) const override { return m_controls.count(id) != 0; }
    void EnableControl(int id, bool enable) override;
    bool IsControlEnabled(int id) const override;
    void ShowControl(int id, bool show) override;
    bool IsControlVisible(int id) const override;
    void SetControlText(int id, const std::string& text) override;
    std::string GetControlText(int id) const override;
    void CheckButton(int id, int state) override;
    int IsButtonChecked(int id) const override;
    int AddComboString(int id, const std::string& text) override;
    int GetComboCount(int id) const override;
    void SetComboItemData(int id, int index, std::intptr_t data) override;
    std::intptr_t GetComboItemData(int id, int index) const override;
    void SetComboSelection(int id, int index) override;
    int GetComboSelection(int id) const override;
    void SetTrackbarRange(int id, int minimum, int maximum) override;
    void SetTrackbarLineSize(int id, int size) override;
    void SetTrackbarPageSize(int id, int size) override;
    void SetTrackbarTick(int id, int position) override;
    void SetTrackbarPosition(int id, int position) override;
    int GetTrackbarPosition(int id) const override;
    void ClickButton(int id) override { Click(id); }
    void SetTimer(int id, int milliseconds) override { m_timers[id] = milliseconds; }
    void KillTimer(int id) override { m_timers.erase(id); }
    void* GetNativeControl(int) const override { return nullptr; }

private:
    struct Control {
        ControlKind kind = ControlKind::PushButton;
        std::string text;
        bool visible = true;
        bool enabled = true;
        int check = BST_UNCHECKED;
        std::vector<std::string> entries;
        std::vector<std::intptr_t> entryData;
        int selection = CB_ERR;
        int minimum = 0;
        int maximum = 100;
        int lineSize = 1;
        int pageSize = 20;
        int position = 0;
        std::vector<int> ticks;
    };
    Control* Find(int id);
    const Control* Find(int id) const;
    Control* FindUsable(int id, std::initializer_list<ControlKind> kinds);
    bool MoveTrackbarBy(int id, int delta);

    std::map<int, Control> m_controls;
    std::map<int, int> m_timers;
    std::string m_title;
    int m_desktopWidth;
    int m_desktopHeight;
    int m_x = 0;
    int m_y = 0;
};

// Stands in for the toolkit while it lives: dialogs open headless, and the
// player's actions queued here drive them, one action per turn of the
// dialog's loop, on the dialog open at that moment (nested dialogs take
// their actions from the same queue). A dialog still open when the actions
// run out ends with kDialogFailed.
class HeadlessDialogs : public IDialogBackend {
public:
    using Action = std::function<void(HeadlessDialog& dialog)>;

    struct Shown {
        std::string title;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        int result = 0;
    };

    HeadlessDialogs();
    ~HeadlessDialogs() override;
    HeadlessDialogs(const HeadlessDialogs&) = delete;
    HeadlessDialogs& operator=(const HeadlessDialogs&) = delete;

    HeadlessDialogs& Then(Action action);
    // No display: every dialog gives kDialogNoDisplay without running.
    void SetNoDisplay(bool noDisplay) { m_noDisplay = noDisplay; }
    void SetDesktop(int width, int height);

    // Every dialog that ran, in the order they closed, as they were when
    // they closed.
    const std::vector<Shown>& History() const { return m_history; }

    int Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner) override;

private:
    std::deque<Action> m_actions;
    std::vector<Shown> m_history;
    int m_desktopWidth = 1024;
    int m_desktopHeight = 768;
    bool m_noDisplay = false;
};

} // namespace Platform
