/*
 * Implements dialog running, including the headless backend used without the toolkit. DialogBox
 * hands a template and procedure to the backend set through SetDialogBackend, or to the GTK one
 * when none is set. DialogBase keeps the procedure and the ended flag, and turns Enter, Esc and
 * the close box into the commands a procedure expects. While it lives, HeadlessDialogs registers
 * itself as that backend and runs each dialog as a HeadlessDialog. It feeds the dialog queued
 * actions, which change control state and then send the matching message, and it records each
 * dialog as it was when it closed. MessageBox builds a fixed template and runs it through
 * DialogBox.
 */
#include "Platform/Dialog.h"
#include "Platform/System.h"

#include <algorithm>

namespace Platform {

namespace {

IDialogBackend* g_backend = nullptr;

} // namespace

// The units of an 8-point dialog font: 6 by 13 pixels per average character.
int DialogUnitsToPixelsX(int units)
{
    // Across, a unit is a quarter of 6 pixels: 200 units give 300 pixels, with integer division
    // truncating.
    return units * 6 / 4;
}
int DialogUnitsToPixelsY(int units)
{
    // Down, a unit is an eighth of 13 pixels: 62 units give 806/8, truncated to 100.
    return units * 13 / 8;
}

int DialogBox(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner)
{
    // The backend is looked up at each call, so one set or cleared between dialogs takes effect on
    // the next dialog.
    IDialogBackend& backend = g_backend ? *g_backend : GtkDialogBackend();
    return backend.Run(dialogTemplate, std::move(procedure), owner);
}

void SetDialogBackend(IDialogBackend* backend)
{
    g_backend = backend;
}

DialogBase::DialogBase(const DialogTemplate& dialogTemplate, DialogProcedure procedure)
    : m_template(dialogTemplate), m_procedure(std::move(procedure))
{
}

void DialogBase::EndDialog(int result)
{
    // Only marks the dialog as ended; the running loop checks the flag on its next turn.
    m_ended = true;
    m_result = result;
}

bool DialogBase::Send(std::uint32_t message, std::int64_t wParam, std::int64_t lParam)
{
    // Without a procedure, no message is handled.
    return m_procedure ? m_procedure(*this, message, wParam, lParam) : false;
}

void DialogBase::SendClose()
{
    // An unhandled WM_CLOSE becomes a Cancel click, the same as Esc.
    if (!Send(WM_CLOSE))
        SendCommand(IDCANCEL, BN_CLICKED);
}

void DialogBase::SendEnter()
{
    int id = IDOK;
    // The first default button in template order wins; without one, Enter sends IDOK even when no
    // control has that id.
    for (const ControlTemplate& control : m_template.controls) {
        if (control.kind == ControlKind::DefaultButton) {
            id = control.id;
            break;
        }
    }
    SendCommand(id, BN_CLICKED);
}

void DialogBase::SendEscape()
{
    SendCommand(IDCANCEL, BN_CLICKED);
}

int DialogBase::NextCheckState(ControlKind kind, int state)
{
    // Three-state boxes cycle unchecked, checked, indeterminate, unchecked; two-state ones turn
    // checked into unchecked and any other state into checked.
    if (kind == ControlKind::ThreeStateCheckBox) {
        if (state == BST_UNCHECKED)
            return BST_CHECKED;
        return state == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED;
    }
    return state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
}

const ControlTemplate* DialogBase::FindTemplate(int id) const
{
    for (const ControlTemplate& control : m_template.controls) {
        // kNoControlId never matches, so a label without an id cannot be looked up, even by asking
        // for that id.
        if (control.id == id && id != kNoControlId)
            return &control;
    }
    return nullptr;
}

HeadlessDialog::HeadlessDialog(const DialogTemplate& dialogTemplate, DialogProcedure procedure, int desktopWidth,
                               int desktopHeight)
    : DialogBase(dialogTemplate, std::move(procedure)), m_title(dialogTemplate.caption), m_desktopWidth(desktopWidth),
      m_desktopHeight(desktopHeight)
{
    for (const ControlTemplate& source : dialogTemplate.controls) {
        // Controls without an id get no state. A repeated id reuses one entry, so the later
        // template sets its kind, text and flags.
        if (source.id == kNoControlId)
            continue;
        Control& control = m_controls[source.id];
        control.kind = source.kind;
        control.text = source.text;
        control.visible = source.visible;
        control.enabled = source.enabled;
    }
}

HeadlessDialog::Control* HeadlessDialog::Find(int id)
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

const HeadlessDialog::Control* HeadlessDialog::Find(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : &it->second;
}

HeadlessDialog::Control* HeadlessDialog::FindUsable(int id, std::initializer_list<ControlKind> kinds)
{
    Control* control = Find(id);
    // Once the dialog has ended, no action reaches any control.
    if (!control || !control->enabled || !control->visible || HasEnded())
        return nullptr;
    return std::find(kinds.begin(), kinds.end(), control->kind) == kinds.end() ? nullptr : control;
}

bool HeadlessDialog::Click(int id)
{
    Control* control = FindUsable(id, {ControlKind::PushButton, ControlKind::DefaultButton, ControlKind::CheckBox,
                                       ControlKind::ThreeStateCheckBox});
    if (!control)
        return false;
    // The check state changes before the command is sent, so the procedure reads the new state.
    if (control->kind == ControlKind::CheckBox || control->kind == ControlKind::ThreeStateCheckBox)
        control->check = NextCheckState(control->kind, control->check);
    SendCommand(id, BN_CLICKED);
    return true;
}

bool HeadlessDialog::ChooseEntry(int id, int index)
{
    Control* control = FindUsable(id, {ControlKind::ComboBox, ControlKind::EditableComboBox});
    if (!control || index < 0 || index >= static_cast<int>(control->entries.size()))
        return false;
    // Selection and text change before CBN_SELCHANGE is sent.
    control->selection = index;
    control->text = control->entries[index];
    SendCommand(id, CBN_SELCHANGE);
    return true;
}

bool HeadlessDialog::TypeComboText(int id, const std::string& text)
{
    Control* control = FindUsable(id, {ControlKind::EditableComboBox});
    if (!control)
        return false;
    control->text = text;
    // Typed text selects no entry, even when it matches one.
    control->selection = CB_ERR;
    SendCommand(id, CBN_EDITCHANGE);
    return true;
}

bool HeadlessDialog::MoveTrackbar(int id, int position)
{
    Control* control = FindUsable(id, {ControlKind::Trackbar});
    if (!control)
        return false;
    // e.g. with a range of 0 to 100, moving to 105 stores 100. WM_HSCROLL carries the control id
    // in lParam.
    control->position = std::clamp(position, control->minimum, control->maximum);
    Send(WM_HSCROLL, 0, id);
    return true;
}

bool HeadlessDialog::MoveTrackbarBy(int id, int delta)
{
    const Control* control = Find(id);
    // Reads the current position without the usability check; MoveTrackbar applies that check.
    return control && MoveTrackbar(id, control->position + delta);
}

bool HeadlessDialog::StepTrackbarLines(int id, int steps)
{
    const Control* control = Find(id);
    // e.g. from position 50 with line size 1, -3 steps gives 47. StepTrackbarPages with the
    // default page size of 20 and 2 steps from 50 gives 90.
    return control && MoveTrackbarBy(id, steps * control->lineSize);
}

bool HeadlessDialog::StepTrackbarPages(int id, int steps)
{
    const Control* control = Find(id);
    return control && MoveTrackbarBy(id, steps * control->pageSize);
}

bool HeadlessDialog::FireTimer(int id)
{
    // Only a timer set through SetTimer and not killed can fire. The interval is stored but never
    // waited for, and WM_TIMER carries the id in wParam.
    if (m_timers.count(id) == 0 || HasEnded())
        return false;
    Send(WM_TIMER, id);
    return true;
}

std::vector<int> HeadlessDialog::Ticks(int id) const
{
    const Control* control = Find(id);
    return control ? control->ticks : std::vector<int>();
}

int HeadlessDialog::TrackbarMinimum(int id) const
{
    const Control* control = Find(id);
    return control ? control->minimum : 0;
}

int HeadlessDialog::TrackbarMaximum(int id) const
{
    const Control* control = Find(id);
    return control ? control->maximum : 0;
}

void HeadlessDialog::CenterOnDesktop()
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    GetRect(x, y, width, height);
    // e.g. the 300 by 100 pixel message box on a 1024 by 768 desktop lands at 362, 334; a dialog
    // wider than the desktop gets a negative x.
    m_x = (m_desktopWidth - width) / 2;
    m_y = (m_desktopHeight - height) / 2;
}

void HeadlessDialog::GetRect(int& x, int& y, int& width, int& height) const
{
    x = m_x;
    y = m_y;
    // The size comes from the template, so centering changes only the position.
    width = DialogUnitsToPixelsX(m_template.width);
    height = DialogUnitsToPixelsY(m_template.height);
}

void HeadlessDialog::EnableControl(int id, bool enable)
{
    if (Control* control = Find(id))
        control->enabled = enable;
}

bool HeadlessDialog::IsControlEnabled(int id) const
{
    const Control* control = Find(id);
    return control && control->enabled;
}

void HeadlessDialog::ShowControl(int id, bool show)
{
    if (Control* control = Find(id))
        control->visible = show;
}

bool HeadlessDialog::IsControlVisible(int id) const
{
    const Control* control = Find(id);
    return control && control->visible;
}

void HeadlessDialog::SetControlText(int id, const std::string& text)
{
    if (Control* control = Find(id)) {
        control->text = text;
        if (control->kind == ControlKind::ComboBox || control->kind == ControlKind::EditableComboBox) {
            // The first matching entry becomes the selection; text that matches no entry leaves
            // CB_ERR.
            const auto it = std::find(control->entries.begin(), control->entries.end(), text);
            control->selection =
                it == control->entries.end() ? CB_ERR : static_cast<int>(it - control->entries.begin());
        }
    }
}

std::string HeadlessDialog::GetControlText(int id) const
{
    const Control* control = Find(id);
    return control ? control->text : std::string();
}

void HeadlessDialog::CheckButton(int id, int state)
{
    Control* control = Find(id);
    if (!control || (control->kind != ControlKind::CheckBox && control->kind != ControlKind::ThreeStateCheckBox))
        return;
    // Indeterminate is refused on a two-state box, and any state outside the three constants is
    // ignored.
    if (state == BST_INDETERMINATE && control->kind != ControlKind::ThreeStateCheckBox)
        return;
    if (state == BST_UNCHECKED || state == BST_CHECKED || state == BST_INDETERMINATE)
        control->check = state;
}

int HeadlessDialog::IsButtonChecked(int id) const
{
    const Control* control = Find(id);
    return control ? control->check : BST_UNCHECKED;
}

int HeadlessDialog::AddComboString(int id, const std::string& text)
{
    Control* control = Find(id);
    if (!control || (control->kind != ControlKind::ComboBox && control->kind != ControlKind::EditableComboBox))
        return CB_ERR;
    control->entries.push_back(text);
    // Item data starts at 0 and grows alongside the entries, so one index names both.
    control->entryData.push_back(0);
    return static_cast<int>(control->entries.size()) - 1;
}

int HeadlessDialog::GetComboCount(int id) const
{
    const Control* control = Find(id);
    return control ? static_cast<int>(control->entries.size()) : 0;
}

void HeadlessDialog::SetComboItemData(int id, int index, std::intptr_t data)
{
    Control* control = Find(id);
    if (control && index >= 0 && index < static_cast<int>(control->entryData.size()))
        control->entryData[index] = data;
}

std::intptr_t HeadlessDialog::GetComboItemData(int id, int index) const
{
    const Control* control = Find(id);
    if (!control || index < 0 || index >= static_cast<int>(control->entryData.size()))
        return CB_ERR;
    return control->entryData[index];
}

void HeadlessDialog::SetComboSelection(int id, int index)
{
    Control* control = Find(id);
    if (!control)
        return;
    // An out-of-range index, CB_ERR included, also clears the text.
    if (index < 0 || index >= static_cast<int>(control->entries.size())) {
        control->selection = CB_ERR;
        control->text.clear();
        return;
    }
    control->selection = index;
    control->text = control->entries[index];
}

int HeadlessDialog::GetComboSelection(int id) const
{
    const Control* control = Find(id);
    return control ? control->selection : CB_ERR;
}

void HeadlessDialog::SetTrackbarRange(int id, int minimum, int maximum)
{
    Control* control = Find(id);
    // A reversed range is ignored. A valid one pulls the position inside it; e.g. 90 in a new
    // range of 0 to 50 becomes 50.
    if (!control || minimum > maximum)
        return;
    control->minimum = minimum;
    control->maximum = maximum;
    control->position = std::clamp(control->position, minimum, maximum);
}

void HeadlessDialog::SetTrackbarLineSize(int id, int size)
{
    if (Control* control = Find(id))
        control->lineSize = size;
}

void HeadlessDialog::SetTrackbarPageSize(int id, int size)
{
    if (Control* control = Find(id))
        control->pageSize = size;
}

void HeadlessDialog::SetTrackbarTick(int id, int position)
{
    Control* control = Find(id);
    // A tick outside the current range is dropped.
    if (control && position >= control->minimum && position <= control->maximum)
        control->ticks.push_back(position);
}

void HeadlessDialog::SetTrackbarPosition(int id, int position)
{
    if (Control* control = Find(id))
        control->position = std::clamp(position, control->minimum, control->maximum);
}

int HeadlessDialog::GetTrackbarPosition(int id) const
{
    const Control* control = Find(id);
    return control ? control->position : 0;
}

HeadlessDialogs::HeadlessDialogs()
{
    // From here until destruction, every DialogBox runs headless through this object; the
    // destructor returns to the GTK backend.
    SetDialogBackend(this);
}

HeadlessDialogs::~HeadlessDialogs()
{
    SetDialogBackend(nullptr);
}

HeadlessDialogs& HeadlessDialogs::Then(Action action)
{
    m_actions.push_back(std::move(action));
    return *this;
}

void HeadlessDialogs::SetDesktop(int width, int height)
{
    m_desktopWidth = width;
    m_desktopHeight = height;
}

int HeadlessDialogs::Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog*)
{
    // Without a display, the procedure never runs and nothing is recorded in History.
    if (m_noDisplay)
        return kDialogNoDisplay;
    HeadlessDialog dialog(dialogTemplate, std::move(procedure), m_desktopWidth, m_desktopHeight);
    // WM_INITDIALOG goes out before any queued action, so the procedure can fill its controls
    // first.
    dialog.Send(WM_INITDIALOG);
    while (!dialog.HasEnded()) {
        if (m_actions.empty()) {
            Report("Dialog \"%s\" is still open and nothing more is done to it\n", dialog.GetTitle().c_str());
            dialog.EndDialog(kDialogFailed);
            break;
        }
        // The action is popped before it runs. An action that opens a nested dialog lets that
        // dialog take the next actions from the same queue, and this loop resumes with whatever
        // remains after it closes.
        Action action = std::move(m_actions.front());
        m_actions.pop_front();
        action(dialog);
    }
    // Recorded after closing, so a nested dialog appears in History before the dialog that opened
    // it.
    Shown shown;
    shown.title = dialog.GetTitle();
    dialog.GetRect(shown.x, shown.y, shown.width, shown.height);
    shown.result = dialog.Result();
    m_history.push_back(shown);
    return dialog.Result();
}

namespace {

bool MessageBoxProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog.CenterOnDesktop();
        return true;
    case WM_COMMAND:
        // OK and Cancel both end the box with IDOK, and every command counts as handled.
        if (CommandId(wParam) == IDOK || CommandId(wParam) == IDCANCEL)
            dialog.EndDialog(IDOK);
        return true;
    case WM_CLOSE:
        // The close box also gives IDOK, so a message box never ends with Cancel.
        dialog.EndDialog(IDOK);
        return true;
    default:
        return false;
    }
}

} // namespace

void MessageBox(const std::string& caption, const std::string& text, IDialog* owner)
{
    DialogTemplate box;
    box.caption = caption;
    box.width = 200;
    box.height = 62;
    // The text has no id, so it cannot be addressed. OK is the default button, so Enter presses
    // it.
    box.controls = {
        {kNoControlId, ControlKind::StaticText, text, 7, 7, 186, 28},
        {IDOK, ControlKind::DefaultButton, "OK", 75, 41, 50, 14},
    };
    // The result is discarded; the call returns once the box closes.
    DialogBox(box, MessageBoxProc, owner);
}

} // namespace Platform
