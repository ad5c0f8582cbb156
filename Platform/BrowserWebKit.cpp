#include "Platform/Browser.h"
#include "Platform/Dialog.h"
#include "Platform/System.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace Platform {

namespace {

// One observer for all views; SetBrowserRequestObserver replaces it rather than adding another,
// and it is called only while it holds a target.
BrowserRequestObserver g_requestObserver;

bool IsLocalFile(const char* uri)
{
    // A null URI counts as not local, so the caller refuses it.
    return uri && g_str_has_prefix(uri, "file://");
}

// The view stays on its page: a followed link or a new window goes to the
// desktop's browser, and nothing but local files loads here.
gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    // Other decision types, such as responses, return FALSE so that WebKit applies its own
    // default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const WebKitNavigationType how = webkit_navigation_action_get_navigation_type(action);
    // A new window, a clicked link or a submitted form counts as followed; a load started by
    // Navigate, a reload, or back and forward does not, and falls through to the local-file check.
    const bool followed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                          how == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || how == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED;
    if (followed) {
        if (uri)
            ShellOpen(uri);
        // The decision is ignored even without a URI; returning TRUE tells WebKit that the
        // decision is taken.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (!IsLocalFile(uri)) {
        Report("The start page may not load \"%s\"\n", uri ? uri : "");
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void OnResourceLoadStarted(WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer)
{
    // This fires for the page and for each resource it pulls in, local ones included.
    if (g_requestObserver)
        g_requestObserver(webkit_uri_request_get_uri(request));
}

class WebKitView : public IBrowserView {
public:
    explicit WebKitView(GtkWidget* view) : m_view(view)
    {
        // Kept until Close, even when the dialog's window went first.
        g_object_ref_sink(m_view);
    }
    // Close leaves m_view null, so if Close ran before destruction this call does nothing.
    ~WebKitView() override { Close(); }

    void Navigate(const std::string& uri) override
    {
        if (m_view)
            webkit_web_view_load_uri(WEBKIT_WEB_VIEW(m_view), uri.c_str());
    }

    void Close() override
    {
        if (!m_view)
            return;
        // Stopping and disconnecting first keeps the shared handlers from running against a widget
        // that is being destroyed.
        webkit_web_view_stop_loading(WEBKIT_WEB_VIEW(m_view));
        g_signal_handlers_disconnect_by_func(m_view, reinterpret_cast<gpointer>(OnDecidePolicy), nullptr);
        g_signal_handlers_disconnect_by_func(m_view, reinterpret_cast<gpointer>(OnResourceLoadStarted), nullptr);
        // Destroying takes the widget out of its placeholder; the unref then drops the reference
        // sunk in the constructor.
        gtk_widget_destroy(m_view);
        g_object_unref(m_view);
        m_view = nullptr;
    }

    // False once the view is closed.
    bool IsLoading() const override { return m_view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(m_view)); }

    bool GetPlacement(int& x, int& y, int& width, int& height) const override
    {
        // An unrealized view has no window to measure, so false is returned.
        if (!m_view || !gtk_widget_get_realized(m_view))
            return false;
        GtkWidget* top = gtk_widget_get_toplevel(m_view);
        // x and y are relative to the toplevel window, not to the screen.
        if (!gtk_widget_translate_coordinates(m_view, top, 0, 0, &x, &y))
            return false;
        width = gtk_widget_get_allocated_width(m_view);
        height = gtk_widget_get_allocated_height(m_view);
        return true;
    }

    bool Snapshot(std::vector<std::uint32_t>& pixels, int& width, int& height) override
    {
        if (!m_view)
            return false;
        struct Taking {
            GMainLoop* loop;
            cairo_surface_t* surface;
        } taking{g_main_loop_new(nullptr, FALSE), nullptr};
        // The snapshot is asynchronous. The nested loop below runs the default context until the
        // callback quits it, so `taking`, which lives on this stack, is still alive when the
        // callback writes to it. Other pending events may be dispatched meanwhile.
        webkit_web_view_get_snapshot(
            WEBKIT_WEB_VIEW(m_view), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* t = static_cast<Taking*>(data);
                // A failed snapshot leaves surface null, and the check below then returns false.
                t->surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
                g_main_loop_quit(t->loop);
            },
            &taking);
        g_main_loop_run(taking.loop);
        g_main_loop_unref(taking.loop);
        if (!taking.surface)
            return false;
        // Mapping gives an image surface whose bytes can be read, with rows `stride` bytes apart.
        cairo_surface_t* image = cairo_surface_map_to_image(taking.surface, nullptr);
        width = cairo_image_surface_get_width(image);
        height = cairo_image_surface_get_height(image);
        const int stride = cairo_image_surface_get_stride(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        // The copy goes row by row because stride may exceed width times 4; e.g. a 3-pixel-wide
        // image with a 16-byte stride drops the 4 padding bytes of each row.
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels[static_cast<std::size_t>(row) * width + column] =
                    reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(row) * stride)[column];
        // Unmap before destroying the snapshot surface the image belongs to.
        cairo_surface_unmap_image(taking.surface, image);
        cairo_surface_destroy(taking.surface);
        return true;
    }

private:
    GtkWidget* m_view;
};

class WebKitBrowsers : public IBrowserBackend {
public:
    std::unique_ptr<IBrowserView> Create(IDialog& dialog, int placeholderId) override
    {
        auto* placeholder = static_cast<GtkWidget*>(dialog.GetNativeControl(placeholderId));
        // The placeholder must be a container, because the view is added to it below.
        if (!placeholder || !GTK_IS_CONTAINER(placeholder)) {
            Report("No place for a web view (control %d)\n", placeholderId);
            return nullptr;
        }
        GtkWidget* view = webkit_web_view_new();
        if (!view) {
            Report("A web view cannot be made\n");
            return nullptr;
        }
        // The page is drawn by the processor. Drawn through GL, the view
        // turns the window's painting to GL, which on a software GL leaves
        // an area black when a closed dialog or a moved window uncovers it.
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // Wrapping at once sinks the new widget's floating reference, so every later path owns it
        // through `browser`.
        auto browser = std::make_unique<WebKitView>(view);
        // Both handlers are connected with null user data, which is what Close disconnects them
        // by.
        g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
        g_signal_connect(view, "resource-load-started", G_CALLBACK(OnResourceLoadStarted), nullptr);
        // The placeholder gives the view its whole rectangle.
        gtk_container_add(GTK_CONTAINER(placeholder), view);
        gtk_widget_show(view);
        return browser;
    }
};

} // namespace

void SetBrowserRequestObserver(BrowserRequestObserver observer)
{
    g_requestObserver = std::move(observer);
}

IBrowserBackend& WebKitBrowserBackend()
{
    // Created on the first call and shared by every caller.
    static WebKitBrowsers backend;
    return backend;
}

} // namespace Platform
