/*
 * Shows modal dialogs described by DialogTemplate values with GTK, and copies rectangles of screen
 * pixels. GtkDialogs::Run starts GTK on first use, installs interrupt handling, builds a GtkDialog
 * whose window holds a fixed container with one widget per control template, and runs a nested
 * main loop until EndDialog quits it. Widget signals become commands, scroll and timer messages
 * for the dialog procedure through DialogBase, except while a Quiet scope has set m_quiet, so
 * changes made by code send none. Controls are found by id in a map, and the dialog owns each
 * Control record that its widget's signal handlers point to.
 */
#include "Platform/Dialog.h"
#include "Platform/System.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>

namespace Platform {

namespace {

// Set once gtk_init_check succeeds. A failed start leaves it false, so a later call tries again.
bool g_gtkReady = false;

// GTK starts only when a dialog is first shown, so programs that show none
// never need a display. It must not switch the numeric locale.
bool StartGtk()
{
    // gtk_disable_setlocale must come before the first gtk_init_check, and it needs calling only
    // once even if that init fails and is retried.
    static bool localeKept = false;
    if (g_gtkReady)
        return true;
    if (!localeKept)
        gtk_disable_setlocale();
    localeKept = true;
    g_gtkReady = gtk_init_check(nullptr, nullptr);
    if (g_gtkReady) {
        // Layouts are measured for a small dialog font: the theme's larger
        // text and padding would make controls outgrow their rectangles.
        GtkCssProvider* css = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            css,
            "* { font-size: 8pt; }"
            "button, combobox button, entry { padding: 0 4px; min-height: 0; min-width: 0; }"
            "checkbutton, radiobutton { padding: 0; min-height: 0; }",
            -1, nullptr);
        // The screen keeps its own reference to the provider, so releasing this one below leaves
        // the style in force.
        gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                                  GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(css);
    }
    return g_gtkReady;
}

// Falls back to 1024 by 768 when there is no display or no monitor. When no primary monitor is
// set, the first monitor is used.
void DesktopSize(int& width, int& height)
{
    width = 1024;
    height = 768;
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    width = area.width;
    height = area.height;
}

// How many characters of the widget's font a label counts in that many
// pixels, measured as the toolkit measures a label's width in characters.
int CharactersIn(GtkWidget* widget, int pixels)
{
    PangoContext* context = gtk_widget_get_pango_context(widget);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, pango_context_get_font_description(context),
                                                          pango_context_get_language(context));
    const int character = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                   pango_font_metrics_get_approximate_digit_width(metrics));
    pango_font_metrics_unref(metrics);
    // Pango widths are in units of 1/PANGO_SCALE pixel. Example: 200 pixels with a 7-pixel
    // character (7168 units) gives 200 * 1024 / 7168 = 28. The max calls keep a zero width from
    // dividing and keep the result at least 1.
    return std::max(1, pixels * PANGO_SCALE / std::max(1, character));
}

// One modal GTK window built from a template. Its widgets sit at fixed pixel positions converted
// from dialog units. It stays on screen from RunModal until EndDialog, and it is destroyed with
// the object.
class GtkDialog : public DialogBase {
public:
    GtkDialog(const DialogTemplate& dialogTemplate, DialogProcedure procedure, GtkDialog* owner)
        : DialogBase(dialogTemplate, std::move(procedure))
    {
        m_width = DialogUnitsToPixelsX(dialogTemplate.width);
        m_height = DialogUnitsToPixelsY(dialogTemplate.height);
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(m_window);
        gtk_window_set_title(window, dialogTemplate.caption.c_str());
        gtk_window_set_resizable(window, FALSE);
        gtk_window_set_modal(window, TRUE);
        gtk_window_set_decorated(window, dialogTemplate.captionBar ? TRUE : FALSE);
        gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
        // The window stays above its owner only when the owner is also a GtkDialog. Run passes
        // null for any other owner.
        if (owner)
            gtk_window_set_transient_for(window, GTK_WINDOW(owner->m_window));
        GtkWidget* fixed = gtk_fixed_new();
        gtk_widget_set_size_request(fixed, m_width, m_height);
        gtk_container_add(GTK_CONTAINER(m_window), fixed);
        gtk_widget_show(fixed);
        for (const ControlTemplate& control : dialogTemplate.controls)
            AddControl(GTK_FIXED(fixed), control);
        g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);
        g_signal_connect(m_window, "key-press-event", G_CALLBACK(OnKey), this);
    }

    ~GtkDialog() override
    {
        // Set first, so that widgets torn down here, and events handled below, send no command to
        // the procedure.
        m_quiet = true;
        // Each source is removed before its Timer record is freed, because the callback holds a
        // raw pointer to that record.
        for (auto& timer : m_timers)
            g_source_remove(timer.second->source);
        m_timers.clear();
        gtk_widget_destroy(m_window);
        // Events still pending are handled now, while every Control record is still alive.
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
    }

    int RunModal()
    {
        // The procedure sees WM_INITDIALOG before the window is shown. It may position the window
        // there or end the dialog at once, and then the loop is never entered.
        Send(WM_INITDIALOG);
        if (!HasEnded()) {
            gtk_widget_show(m_window);
            // Moves the window to the position last stored by CenterOnDesktop, or to 0,0 if it was
            // never called.
            gtk_window_move(GTK_WINDOW(m_window), m_x, m_y);
            m_loop = g_main_loop_new(nullptr, FALSE);
            g_main_loop_run(m_loop);
            g_main_loop_unref(m_loop);
            m_loop = nullptr;
        }
        return Result();
    }

    void EndDialog(int result) override
    {
        // The result is stored first, and then the nested loop in RunModal is stopped. m_loop is
        // null outside that loop, so ending during WM_INITDIALOG only records the result.
        DialogBase::EndDialog(result);
        if (m_loop)
            g_main_loop_quit(m_loop);
    }

    void SetTitle(const std::string& title) override { gtk_window_set_title(GTK_WINDOW(m_window), title.c_str()); }
    std::string GetTitle() const override
    {
        const char* title = gtk_window_get_title(GTK_WINDOW(m_window));
        return title ? title : "";
    }

    void CenterOnDesktop() override
    {
        int desktopWidth = 0;
        int desktopHeight = 0;
        DesktopSize(desktopWidth, desktopHeight);
        // Example: a 1920 by 1080 desktop and a 400 by 300 dialog give 760, 390. A dialog larger
        // than the desktop gets a negative offset.
        m_x = (desktopWidth - m_width) / 2;
        m_y = (desktopHeight - m_height) / 2;
        gtk_window_move(GTK_WINDOW(m_window), m_x, m_y);
    }

    // Reports the stored position and template size, not where the window is after the user moves
    // it.
    void GetRect(int& x, int& y, int& width, int& height) const override
    {
        x = m_x;
        y = m_y;
        width = m_width;
        height = m_height;
    }

    bool HasControl(int id) const override { return m_controls.count(id) != 0; }

    void EnableControl(int id, bool enable) override
    {
        if (Control* control = Find(id))
            gtk_widget_set_sensitive(control->widget, enable ? TRUE : FALSE);
    }
    bool IsControlEnabled(int id) const override
    {
        const Control* control = Find(id);
        return control && gtk_widget_get_sensitive(control->widget);
    }
    void ShowControl(int id, bool show) override
    {
        if (Control* control = Find(id))
            gtk_widget_set_visible(control->widget, show ? TRUE : FALSE);
    }
    bool IsControlVisible(int id) const override
    {
        const Control* control = Find(id);
        return control && gtk_widget_get_visible(control->widget);
    }

    void SetControlText(int id, const std::string& text) override
    {
        Control* control = Find(id);
        if (!control)
            return;
        // Setting text or selection here must not look like a user change to the procedure.
        Quiet quiet(this);
        switch (control->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultButton:
        case ControlKind::CheckBox:
        case ControlKind::ThreeStateCheckBox:
            gtk_button_set_label(GTK_BUTTON(control->widget), text.c_str());
            break;
        case ControlKind::EditableComboBox:
            gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(control->widget))), text.c_str());
            break;
        case ControlKind::ComboBox:
            // Selects the first entry whose text equals the given text. It does not add an entry.
            SetComboSelection(id, IndexOfEntry(*control, text));
            break;
        case ControlKind::GroupBox:
            gtk_frame_set_label(GTK_FRAME(control->widget), text.c_str());
            break;
        case ControlKind::StaticText:
            gtk_label_set_text(GTK_LABEL(control->widget), text.c_str());
            break;
        case ControlKind::Trackbar:
        case ControlKind::Placeholder:
            break;
        }
    }

    std::string GetControlText(int id) const override
    {
        const Control* control = Find(id);
        if (!control)
            return std::string();
        const char* text = nullptr;
        switch (control->kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultButton:
        case ControlKind::CheckBox:
        case ControlKind::ThreeStateCheckBox:
            text = gtk_button_get_label(GTK_BUTTON(control->widget));
            break;
        case ControlKind::ComboBox:
        case ControlKind::EditableComboBox: {
            // For a combo with an entry, this returns the entry's current text, including typed
            // text that matches no item. The returned copy is ours to g_free.
            gchar* active = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(control->widget));
            std::string result = active ? active : "";
            g_free(active);
            return result;
        }
        case ControlKind::GroupBox:
            text = gtk_frame_get_label(GTK_FRAME(control->widget));
            break;
        case ControlKind::StaticText:
            text = gtk_label_get_text(GTK_LABEL(control->widget));
            break;
        case ControlKind::Trackbar:
        case ControlKind::Placeholder:
            break;
        }
        return text ? text : "";
    }

    void CheckButton(int id, int state) override
    {
        Control* control = FindKind(id, {ControlKind::CheckBox, ControlKind::ThreeStateCheckBox});
        // States outside the three BST_ values are ignored, and so are controls that are not check
        // boxes.
        if (!control || state < BST_UNCHECKED || state > BST_INDETERMINATE)
            return;
        if (state == BST_INDETERMINATE && control->kind != ControlKind::ThreeStateCheckBox)
            return;
        ApplyCheck(*control, state);
    }

    int IsButtonChecked(int id) const override
    {
        const Control* control = Find(id);
        if (!control || (control->kind != ControlKind::CheckBox && control->kind != ControlKind::ThreeStateCheckBox))
            return BST_UNCHECKED;
        GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(control->widget);
        // Tested before the active flag, because ApplyCheck also sets a three-state box active
        // when it is indeterminate.
        if (gtk_toggle_button_get_inconsistent(toggle))
            return BST_INDETERMINATE;
        return gtk_toggle_button_get_active(toggle) ? BST_CHECKED : BST_UNCHECKED;
    }

    int AddComboString(int id, const std::string& text) override
    {
        Control* control = FindKind(id, {ControlKind::ComboBox, ControlKind::EditableComboBox});
        if (!control)
            return CB_ERR;
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(control->widget), text.c_str());
        // entryData holds one slot per appended item, parallel to the model's rows. A new item
        // starts with data 0.
        control->entryData.push_back(0);
        // Gives the new item's index. Example: with two items already present, the third is
        // appended and 2 is returned.
        return GetComboCount(id) - 1;
    }

    int GetComboCount(int id) const override
    {
        const Control* control = FindKind(id, {ControlKind::ComboBox, ControlKind::EditableComboBox});
        if (!control)
            return 0;
        return gtk_tree_model_iter_n_children(gtk_combo_box_get_model(GTK_COMBO_BOX(control->widget)), nullptr);
    }

    void SetComboItemData(int id, int index, std::intptr_t data) override
    {
        Control* control = Find(id);
        // Bounds are checked against entryData, which only AddComboString fills. An index out of
        // range is ignored.
        if (control && index >= 0 && index < static_cast<int>(control->entryData.size()))
            control->entryData[index] = data;
    }

    std::intptr_t GetComboItemData(int id, int index) const override
    {
        const Control* control = Find(id);
        if (!control || index < 0 || index >= static_cast<int>(control->entryData.size()))
            return CB_ERR;
        return control->entryData[index];
    }

    void SetComboSelection(int id, int index) override
    {
        Control* control = FindKind(id, {ControlKind::ComboBox, ControlKind::EditableComboBox});
        if (!control)
            return;
        Quiet quiet(this);
        // Any index that is negative or past the end clears the selection. An editable combo also
        // has its typed text emptied.
        if (index < 0 || index >= GetComboCount(id)) {
            gtk_combo_box_set_active(GTK_COMBO_BOX(control->widget), -1);
            if (control->kind == ControlKind::EditableComboBox)
                gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(control->widget))), "");
            return;
        }
        gtk_combo_box_set_active(GTK_COMBO_BOX(control->widget), index);
    }

    int GetComboSelection(int id) const override
    {
        const Control* control = FindKind(id, {ControlKind::ComboBox, ControlKind::EditableComboBox});
        if (!control)
            return CB_ERR;
        const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(control->widget));
        return active < 0 ? CB_ERR : active;
    }

    void SetTrackbarRange(int id, int minimum, int maximum) override
    {
        Control* control = FindKind(id, {ControlKind::Trackbar});
        // A reversed range is ignored. Narrowing the range can move the value, so this runs
        // quietly.
        if (!control || minimum > maximum)
            return;
        Quiet quiet(this);
        gtk_range_set_range(GTK_RANGE(control->widget), minimum, maximum);
    }

    void SetTrackbarLineSize(int id, int size) override
    {
        if (Control* control = FindKind(id, {ControlKind::Trackbar})) {
            control->lineSize = size;
            // Both sizes are stored, so that changing one re-applies the other unchanged.
            gtk_range_set_increments(GTK_RANGE(control->widget), control->lineSize, control->pageSize);
        }
    }

    void SetTrackbarPageSize(int id, int size) override
    {
        if (Control* control = FindKind(id, {ControlKind::Trackbar})) {
            control->pageSize = size;
            gtk_range_set_increments(GTK_RANGE(control->widget), control->lineSize, control->pageSize);
        }
    }

    // Draws a tick mark below the scale at the given value.
    void SetTrackbarTick(int id, int position) override
    {
        if (Control* control = FindKind(id, {ControlKind::Trackbar}))
            gtk_scale_add_mark(GTK_SCALE(control->widget), position, GTK_POS_BOTTOM, nullptr);
    }

    void SetTrackbarPosition(int id, int position) override
    {
        if (Control* control = FindKind(id, {ControlKind::Trackbar})) {
            Quiet quiet(this);
            gtk_range_set_value(GTK_RANGE(control->widget), position);
        }
    }

    int GetTrackbarPosition(int id) const override
    {
        const Control* control = FindKind(id, {ControlKind::Trackbar});
        // The value can be fractional after a drag, and it is rounded to the nearest integer. For
        // example, 41.6 gives 42.
        return control ? static_cast<int>(std::lround(gtk_range_get_value(GTK_RANGE(control->widget)))) : 0;
    }

    void ClickButton(int id) override
    {
        Control* control = FindKind(id, {ControlKind::PushButton, ControlKind::DefaultButton, ControlKind::CheckBox,
                                         ControlKind::ThreeStateCheckBox});
        // Acts like a user click only on an enabled, visible button. The emitted signal reaches
        // OnClicked or OnToggled, and m_quiet is not set here, so the procedure receives
        // BN_CLICKED.
        if (control && gtk_widget_is_sensitive(control->widget) && gtk_widget_get_visible(control->widget))
            gtk_button_clicked(GTK_BUTTON(control->widget));
    }

    void SetTimer(int id, int milliseconds) override
    {
        // Starting a timer with an id already in use replaces the old one.
        KillTimer(id);
        auto timer = std::make_unique<Timer>();
        timer->dialog = this;
        timer->id = id;
        // A zero or negative period becomes 1 ms. The Timer lives on the heap, owned by m_timers,
        // so the pointer handed to GLib stays valid until KillTimer removes the source.
        timer->source = g_timeout_add(static_cast<guint>(milliseconds > 0 ? milliseconds : 1), OnTimer, timer.get());
        m_timers[id] = std::move(timer);
    }

    void KillTimer(int id) override
    {
        const auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        g_source_remove(it->second->source);
        m_timers.erase(it);
    }

    void* GetNativeControl(int id) const override
    {
        // Only placeholders expose their widget, an event box the caller can draw into or embed
        // in.
        const Control* control = FindKind(id, {ControlKind::Placeholder});
        return control ? control->widget : nullptr;
    }

private:
    // Per-control record. Signal handlers receive it as their data pointer, so it must live as
    // long as its widget.
    struct Control {
        int id = kNoControlId;
        ControlKind kind = ControlKind::PushButton;
        GtkWidget* widget = nullptr;
        GtkDialog* dialog = nullptr;
        // The three-state value that GTK cannot hold, since a toggle button only knows on and off.
        // OnToggled reads it to choose the next state.
        int check = BST_UNCHECKED;
        // Step sizes kept so that each setter can pass both to gtk_range_set_increments. Defaults:
        // 1 per step, 20 per page.
        int lineSize = 1;
        int pageSize = 20;
        // Application data per combo item, indexed like the model's rows.
        std::vector<std::intptr_t> entryData;
    };
    // Ties a GLib timeout source back to its dialog and the id reported in WM_TIMER.
    struct Timer {
        GtkDialog* dialog = nullptr;
        int id = 0;
        guint source = 0;
    };
    // Changes made by code send no command.
    class Quiet {
    public:
        // The previous flag is saved and restored, so nested scopes, such as SetControlText
        // calling SetComboSelection, leave m_quiet as they found it.
        explicit Quiet(GtkDialog* dialog) : m_dialog(dialog), m_was(dialog->m_quiet) { dialog->m_quiet = true; }
        ~Quiet() { m_dialog->m_quiet = m_was; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        GtkDialog* m_dialog;
        bool m_was;
    };

    Control* Find(int id)
    {
        const auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : it->second.get();
    }
    const Control* Find(int id) const
    {
        const auto it = m_controls.find(id);
        return it == m_controls.end() ? nullptr : it->second.get();
    }
    // Gives null when the id is unknown or the control is of a kind outside the list.
    Control* FindKind(int id, std::initializer_list<ControlKind> kinds)
    {
        Control* control = Find(id);
        return control && std::find(kinds.begin(), kinds.end(), control->kind) != kinds.end() ? control : nullptr;
    }
    const Control* FindKind(int id, std::initializer_list<ControlKind> kinds) const
    {
        const Control* control = Find(id);
        return control && std::find(kinds.begin(), kinds.end(), control->kind) != kinds.end() ? control : nullptr;
    }

    int IndexOfEntry(const Control& control, const std::string& text) const
    {
        // A text combo's model holds each item's string in column 0. The loop returns the first
        // row that matches, or CB_ERR.
        GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(control.widget));
        GtkTreeIter iter;
        int index = 0;
        for (gboolean valid = gtk_tree_model_get_iter_first(model, &iter); valid;
             valid = gtk_tree_model_iter_next(model, &iter), ++index) {
            gchar* entry = nullptr;
            gtk_tree_model_get(model, &iter, 0, &entry, -1);
            const bool same = entry && text == entry;
            g_free(entry);
            if (same)
                return index;
        }
        return CB_ERR;
    }

    void ApplyCheck(Control& control, int state)
    {
        Quiet quiet(this);
        GtkToggleButton* toggle = GTK_TOGGLE_BUTTON(control.widget);
        // Inconsistent is set before active, and both change under Quiet, so the toggled signal
        // raised by set_active sends no second command.
        gtk_toggle_button_set_inconsistent(toggle, state == BST_INDETERMINATE ? TRUE : FALSE);
        gtk_toggle_button_set_active(toggle, state != BST_UNCHECKED ? TRUE : FALSE);
        // Recorded so that OnToggled can compute the next state from the value this code last set.
        control.check = state;
    }

    void AddControl(GtkFixed* fixed, const ControlTemplate& source)
    {
        auto control = std::make_unique<Control>();
        control->id = source.id;
        control->kind = source.kind;
        control->dialog = this;
        GtkWidget* widget = nullptr;
        switch (source.kind) {
        case ControlKind::PushButton:
        case ControlKind::DefaultButton:
            widget = gtk_button_new_with_label(source.text.c_str());
            // The handler receives the Control record, not the widget, so it can report the
            // control's id.
            g_signal_connect(widget, "clicked", G_CALLBACK(OnClicked), control.get());
            break;
        case ControlKind::CheckBox:
        case ControlKind::ThreeStateCheckBox:
            widget = gtk_check_button_new_with_label(source.text.c_str());
            g_signal_connect(widget, "toggled", G_CALLBACK(OnToggled), control.get());
            break;
        case ControlKind::ComboBox:
            widget = gtk_combo_box_text_new();
            g_signal_connect(widget, "changed", G_CALLBACK(OnComboChanged), control.get());
            break;
        case ControlKind::EditableComboBox:
            widget = gtk_combo_box_text_new_with_entry();
            // The entry would otherwise ask for a width beyond its rectangle.
            gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(widget))), 1);
            g_signal_connect(widget, "changed", G_CALLBACK(OnComboChanged), control.get());
            break;
        case ControlKind::Trackbar:
            // Starts with the range 0 to 100 and step 1. Zero digits and zero round digits keep
            // dragged values whole.
            widget = gtk_scale_new_with_range(GTK_ORIENTATION_HORIZONTAL, 0, 100, 1);
            gtk_scale_set_draw_value(GTK_SCALE(widget), FALSE);
            gtk_scale_set_digits(GTK_SCALE(widget), 0);
            gtk_range_set_round_digits(GTK_RANGE(widget), 0);
            gtk_range_set_increments(GTK_RANGE(widget), control->lineSize, control->pageSize);
            g_signal_connect(widget, "value-changed", G_CALLBACK(OnTrackbarMoved), control.get());
            break;
        case ControlKind::GroupBox:
            widget = gtk_frame_new(source.text.c_str());
            break;
        case ControlKind::StaticText:
            widget = gtk_label_new(source.text.c_str());
            gtk_label_set_xalign(GTK_LABEL(widget), 0.0f);
            // Text wraps inside its rectangle, as a dialog's static text
            // does, instead of running past the dialog's edge.
            gtk_label_set_line_wrap(GTK_LABEL(widget), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(widget), PANGO_WRAP_WORD_CHAR);
            // Wrapped no wider than its rectangle: the text's length on one
            // line would widen the dialog and leave the text in its left part.
            gtk_label_set_max_width_chars(GTK_LABEL(widget), CharactersIn(widget, DialogUnitsToPixelsX(source.width)));
            break;
        case ControlKind::Placeholder:
            widget = gtk_event_box_new();
            g_signal_connect(widget, "draw", G_CALLBACK(OnDrawPlaceholder), nullptr);
            break;
        }
        control->widget = widget;
        gtk_widget_set_size_request(widget, DialogUnitsToPixelsX(source.width), DialogUnitsToPixelsY(source.height));
        gtk_fixed_put(fixed, widget, DialogUnitsToPixelsX(source.x), DialogUnitsToPixelsY(source.y));
        // show_all also shows inner widgets such as a combo's entry. The template's visibility is
        // then applied to the control itself.
        gtk_widget_show_all(widget);
        gtk_widget_set_visible(widget, source.visible ? TRUE : FALSE);
        gtk_widget_set_sensitive(widget, source.enabled ? TRUE : FALSE);
        if (source.kind == ControlKind::DefaultButton) {
            // Marks the button as the window's default widget. Enter itself is handled in OnKey.
            gtk_widget_set_can_default(widget, TRUE);
            gtk_window_set_default(GTK_WINDOW(m_window), widget);
        }
        // Controls without an id cannot be addressed, but their records are kept so that the
        // signal data pointers stay valid.
        if (source.id == kNoControlId)
            m_anonymous.push_back(std::move(control));
        else
            m_controls[source.id] = std::move(control);
    }

    static void OnClicked(GtkButton*, gpointer data)
    {
        auto* control = static_cast<Control*>(data);
        if (!control->dialog->m_quiet)
            control->dialog->SendCommand(control->id, BN_CLICKED);
    }

    static void OnToggled(GtkToggleButton*, gpointer data)
    {
        auto* control = static_cast<Control*>(data);
        GtkDialog* dialog = control->dialog;
        if (dialog->m_quiet)
            return;
        // The toolkit flips only between two states; the box's kind decides.
        dialog->ApplyCheck(*control, NextCheckState(control->kind, control->check));
        dialog->SendCommand(control->id, BN_CLICKED);
    }

    static void OnComboChanged(GtkComboBox* combo, gpointer data)
    {
        auto* control = static_cast<Control*>(data);
        if (control->dialog->m_quiet)
            return;
        // A row chosen from the list gives an active index. Typing in an editable combo leaves it
        // at -1 and reports an edit instead.
        const int code = gtk_combo_box_get_active(combo) >= 0 ? CBN_SELCHANGE : CBN_EDITCHANGE;
        control->dialog->SendCommand(control->id, code);
    }

    static void OnTrackbarMoved(GtkRange*, gpointer data)
    {
        auto* control = static_cast<Control*>(data);
        if (!control->dialog->m_quiet)
            control->dialog->Send(WM_HSCROLL, 0, control->id);
    }

    // Paints the placeholder's area black. Returning FALSE lets drawing carry on past this
    // handler.
    static gboolean OnDrawPlaceholder(GtkWidget*, cairo_t* cairo, gpointer)
    {
        cairo_set_source_rgb(cairo, 0, 0, 0);
        cairo_paint(cairo);
        return FALSE;
    }

    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
    {
        static_cast<GtkDialog*>(data)->SendClose();
        // Returning TRUE stops GTK from destroying the window, so closing goes through SendClose
        // and the procedure.
        return TRUE;
    }

    static gboolean OnKey(GtkWidget* window, GdkEventKey* event, gpointer data)
    {
        auto* dialog = static_cast<GtkDialog*>(data);
        if (event->keyval == GDK_KEY_Escape) {
            dialog->SendEscape();
            return TRUE;
        }
        if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
            // A focused push button takes Enter itself.
            GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
            // Toggle buttons, including check boxes, are excluded, so Enter on a focused check box
            // still goes to SendEnter.
            if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus))
                return FALSE;
            dialog->SendEnter();
            return TRUE;
        }
        // Other keys go on to GTK's own handling, such as focus movement and typing.
        return FALSE;
    }

    static gboolean OnTimer(gpointer data)
    {
        auto* timer = static_cast<Timer*>(data);
        // The procedure may kill this timer; nothing here reads it after.
        timer->dialog->Send(WM_TIMER, timer->id);
        return G_SOURCE_CONTINUE;
    }

    GtkWidget* m_window = nullptr;
    GMainLoop* m_loop = nullptr;
    std::map<int, std::unique_ptr<Control>> m_controls;
    std::vector<std::unique_ptr<Control>> m_anonymous;
    std::map<int, std::unique_ptr<Timer>> m_timers;
    int m_x = 0;
    int m_y = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_quiet = false;
};

// While a dialog is open nothing pumps the window's events, where the
// window layer turns Ctrl+C and SIGTERM into a quit: a player who
// interrupts the program at a dialog would be ignored. Here they end the
// program as they do one that handles neither. The previous handlers come
// back when the outermost dialog closes.
class EndOnInterrupt {
public:
    EndOnInterrupt()
    {
        // Only the outermost dialog installs handlers. Nested dialogs only count depth.
        if (s_depth++ > 0)
            return;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            // The current action is saved, because g_unix_signal_add replaces it with GLib's own.
            sigaction(kSignals[i], nullptr, &s_previous[i]);
            // GLib dispatches these sources from the running main loop, so the dialog's nested
            // loop receives them.
            s_sources[i] = g_unix_signal_add(kSignals[i], End, GINT_TO_POINTER(kSignals[i]));
        }
    }
    ~EndOnInterrupt()
    {
        if (--s_depth > 0)
            return;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            g_source_remove(s_sources[i]);
            // Put back in the same order they were saved, after the GLib sources are gone.
            sigaction(kSignals[i], &s_previous[i], nullptr);
        }
    }
    EndOnInterrupt(const EndOnInterrupt&) = delete;
    EndOnInterrupt& operator=(const EndOnInterrupt&) = delete;

private:
    static constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};

    static gboolean End(gpointer data)
    {
        const int number = GPOINTER_TO_INT(data);
        // Restores the default action and raises the signal again, so the process ends as it would
        // with no handler installed.
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
        raise(number);
        return G_SOURCE_REMOVE;
    }

    static int s_depth;
    static std::array<guint, 2> s_sources;
    static std::array<struct sigaction, 2> s_previous;
};

int EndOnInterrupt::s_depth = 0;
std::array<guint, 2> EndOnInterrupt::s_sources = {};
std::array<struct sigaction, 2> EndOnInterrupt::s_previous = {};

// Names the dialog by its caption, or by its template name when the caption is empty.
const std::string& DialogName(const DialogTemplate& dialogTemplate)
{
    return dialogTemplate.caption.empty() ? dialogTemplate.name : dialogTemplate.caption;
}

class GtkDialogs : public IDialogBackend {
public:
    int Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner) override
    {
        if (!StartGtk()) {
            // Without a display, no window is made and the procedure is never called.
            Report("No display: the dialog \"%s\" cannot be shown\n", DialogName(dialogTemplate).c_str());
            return kDialogNoDisplay;
        }
        // Declared before the dialog, so it is destroyed after it, and the previous signal
        // handlers return only once the window is gone.
        EndOnInterrupt interrupts;
        GtkDialog dialog(dialogTemplate, std::move(procedure), dynamic_cast<GtkDialog*>(owner));
        return dialog.RunModal();
    }
};

} // namespace

// Copies a screen rectangle into pixels, row by row, as 0x00RRGGBB. For example, a pixel with red
// 255, green 128 and blue 0 becomes 0x00FF8000. The vector is emptied first, so every failure
// leaves it empty.
bool CaptureDesktop(int x, int y, int width, int height, std::vector<std::uint32_t>& pixels)
{
    pixels.clear();
    if (width <= 0 || height <= 0 || !StartGtk())
        return false;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (!shot)
        return false;
    // A rectangle reaching past the screen comes back cut short.
    if (gdk_pixbuf_get_width(shot) != width || gdk_pixbuf_get_height(shot) != height) {
        g_object_unref(shot);
        return false;
    }
    // The channel count is 3 or 4. Only the first three bytes of each pixel are read, so any alpha
    // is dropped. The stride may exceed width times channels because of row padding.
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* data = gdk_pixbuf_read_pixels(shot);
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const guchar* p =
                data + static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(column) * channels;
            pixels[static_cast<std::size_t>(row) * width + column] =
                (static_cast<std::uint32_t>(p[0]) << 16) | (static_cast<std::uint32_t>(p[1]) << 8) | p[2];
        }
    g_object_unref(shot);
    return true;
}

IDialogBackend& GtkDialogBackend()
{
    // Created on first call and shared by every later caller.
    static GtkDialogs backend;
    return backend;
}

} // namespace Platform
