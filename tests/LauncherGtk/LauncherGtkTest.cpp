#include "Core/BuildProfile.h"
#include "Core/PLog.h"
#include "Launcher/PLauncherApplication.h"
#include "Launcher/PWebBrowserHost.h"
#include "LauncherExtras/PRaceGameData.h"
#include "Platform/Browser.h"
#include "Platform/Dialog.h"
#include "Platform/Messages.h"
#include "Platform/System.h"

#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// Xlib's macros (None, Bool, Status) break the test framework's headers, so
// the X headers come after everything else.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

using namespace Platform;

namespace {

class LauncherProfile : public ::testing::Environment {
public:
    void SetUp() override
    {
        EngineProfileInternal::ResetForTesting(EngineProfile::Launcher);
        InstallRaceGameDataFactory();
        SetDefaultBrowserBackend(&WebKitBrowserBackend());
    }
    void TearDown() override
    {
        SetDefaultBrowserBackend(nullptr);
        CPGameData::SetFactory(nullptr);
    }
};
const auto* const g_profile = ::testing::AddGlobalTestEnvironment(new LauncherProfile);

std::string ReadSource(const std::string& relative)
{
    std::ifstream file(std::string(KORVANTA_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class RecordingStarter : public IProgramStarter {
public:
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        programs.push_back(program);
        std::string line = program;
        for (const std::string& argument : arguments)
            line += " " + argument;
        lines.push_back(line);
        return true;
    }
    std::vector<std::string> programs;
    std::vector<std::string> lines;
};

// What the screen showed of the options dialog, opened over the page.
struct OptionsShot {
    std::vector<std::uint32_t> pixels;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int tries = 0;
    bool done = false;

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    // The colour most of the dialog shows.
    std::uint32_t Background() const
    {
        std::map<std::uint32_t, int> counts;
        for (std::uint32_t pixel : pixels)
            ++counts[pixel];
        std::uint32_t most = 0;
        int count = 0;
        for (const auto& entry : counts)
            if (entry.second > count) {
                most = entry.first;
                count = entry.second;
            }
        return most;
    }

    // Pixels inside a control's rectangle (dialog units) that stand out
    // from the background: text, borders, the box of a check box.
    int Marks(int x, int y, int w, int h) const
    {
        const auto light = [](std::uint32_t c) { return ((c >> 16) & 255) + ((c >> 8) & 255) + (c & 255); };
        const int ground = static_cast<int>(light(Background()));
        int marks = 0;
        const int right = std::min(width, DialogUnitsToPixelsX(x + w));
        const int bottom = std::min(height, DialogUnitsToPixelsY(y + h));
        for (int row = DialogUnitsToPixelsY(y); row < bottom; ++row)
            for (int column = DialogUnitsToPixelsX(x); column < right; ++column)
                if (std::abs(static_cast<int>(light(At(column, row))) - ground) > 150)
                    ++marks;
        return marks;
    }
};

// The page drawn again where the options dialog was: nothing black, and
// mostly the page's background.
bool ShowsThePage(const std::vector<std::uint32_t>& screen)
{
    const auto count = [&screen](std::uint32_t colour) { return std::count(screen.begin(), screen.end(), colour); };
    return !screen.empty() && count(0) == 0 && count(0x1d3a5fu) * 2 > static_cast<std::ptrdiff_t>(screen.size());
}

// The toolkit's dialogs, with a timer added to the start dialog that waits
// for the page, looks at it and presses a start button. The options dialog,
// when the start dialog opens it, is looked at on the screen until its OK
// button shows and closed with Cancel or OK. A busy machine loads, paints
// and answers late, so each wait ends on what it waits for; its ceiling
// only stops a launcher that never gets there.
class DrivenGtkDialogs : public IDialogBackend {
public:
    int Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner) override
    {
        // The options dialog is the one with an owner.
        const bool options = owner != nullptr;
        return GtkDialogBackend().Run(
            dialogTemplate,
            [this, procedure, options](IDialog& dialog, std::uint32_t message, std::int64_t wParam,
                                       std::int64_t lParam) {
                const bool handled = procedure(dialog, message, wParam, lParam);
                if (message == WM_INITDIALOG)
                    dialog.SetTimer(kTimer, 100);
                else if (message == WM_TIMER && wParam == kTimer)
                    options ? LookAtOptions(dialog) : Tick(dialog);
                return handled;
            },
            owner);
    }

    static constexpr int kTimer = 4242;
    // The button pressed once the page has loaded and shown for this many
    // tenths of a second.
    int press = IDC_LAUNCHER_START_WINDOWED;
    int settleTicks = 10;
    // Besides, what the page must have done before the press, if anything.
    std::function<bool()> settled;
    // Press the button with the pointer, through the X server, rather than
    // from the code: the player's click is handled inside the toolkit's own
    // event dispatch.
    bool pressWithPointer = false;
    bool pointerPressed = false;
    int ticksSincePress = 0;
    bool looked = false;
    bool viewMade = false;
    bool placed = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t interior = 0;
    int ticks = 0;
    // Pressed in the start dialog once the options dialog is over.
    int thenPress = 0;
    OptionsShot options;
    // The button that closes the options dialog.
    int optionsPress = IDCANCEL;
    // The screen where the options dialog was, a second after it closed
    // (longer while the page is not drawn there yet).
    bool lookWhereOptionsWere = false;
    int ticksSinceOptions = 0;
    std::vector<std::uint32_t> uncovered;

private:
    // The options dialog's paints: a busy X server shows the dialog where the
    // toolkit first mapped it, before its move, and unpainted a while.
    struct PaintWatch {
        GdkFrameClock* clock = nullptr;
        gulong handler = 0;
        GdkWindow* window = nullptr;
        int x = 0, y = 0;
        bool paintedInPlace = false;

        static void AfterPaint(GdkFrameClock*, gpointer data)
        {
            auto* watch = static_cast<PaintWatch*>(data);
            int x = 0, y = 0;
            gdk_window_get_origin(watch->window, &x, &y);
            watch->paintedInPlace = x == watch->x && y == watch->y;
        }
    } m_paint;

    // Whether the toolkit has painted the dialog of that title where it
    // stands at the rectangle's corner.
    bool PaintedInPlace(const std::string& title, int x, int y)
    {
        if (m_paint.clock)
            return m_paint.paintedInPlace;
        GtkWidget* window = FindWindow(title);
        if (!window || !gtk_widget_get_mapped(window))
            return false;
        m_paint.window = gtk_widget_get_window(window);
        m_paint.clock = gdk_window_get_frame_clock(m_paint.window);
        m_paint.x = x;
        m_paint.y = y;
        m_paint.handler = g_signal_connect(m_paint.clock, "after-paint", G_CALLBACK(PaintWatch::AfterPaint), &m_paint);
        // Painted again, in case its last paint came before the watch.
        gtk_widget_queue_draw(window);
        return false;
    }

    void LookAtOptions(IDialog& dialog)
    {
        dialog.GetRect(options.x, options.y, options.width, options.height);
        ++options.tries;
        // Thirty seconds at most, for this wait and the one below.
        if (!PaintedInPlace(dialog.GetTitle(), options.x, options.y) && options.tries < 300)
            return;
        const bool taken = CaptureDesktop(options.x, options.y, options.width, options.height, options.pixels);
        // Until the dialog is painted the screen shows the page beneath it,
        // whose text could pass for the OK button's.
        const bool painted = options.Background() != 0x1d3a5fu && options.Marks(71, 59, 50, 14) > 0;
        if (taken && options.tries < 300 && !painted)
            return;
        if (!taken)
            options.pixels.clear();
        if (m_paint.clock)
            g_signal_handler_disconnect(m_paint.clock, m_paint.handler);
        dialog.KillTimer(kTimer);
        options.done = true;
        dialog.ClickButton(optionsPress);
    }

    // The toolkit's window of that title.
    static GtkWidget* FindWindow(const std::string& title)
    {
        GtkWidget* found = nullptr;
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item && !found; item = item->next) {
            const char* name = gtk_window_get_title(GTK_WINDOW(item->data));
            if (name && title == name)
                found = GTK_WIDGET(item->data);
        }
        g_list_free(windows);
        return found;
    }

    // The toolkit's button of that label in the window of that title.
    static GtkWidget* FindButton(const std::string& title, const std::string& label)
    {
        struct Search {
            std::string label;
            GtkWidget* found = nullptr;
            static void Visit(GtkWidget* widget, gpointer data)
            {
                auto* search = static_cast<Search*>(data);
                if (search->found)
                    return;
                if (GTK_IS_BUTTON(widget)) {
                    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
                    if (text && search->label == text) {
                        search->found = widget;
                        return;
                    }
                }
                if (GTK_IS_CONTAINER(widget))
                    gtk_container_forall(GTK_CONTAINER(widget), Visit, data);
            }
        } search{label};
        if (GtkWidget* window = FindWindow(title))
            Search::Visit(window, &search);
        return search.found;
    }

    // Moves the pointer to the middle of the button and clicks it, as a
    // player's mouse does.
    static bool PressWithPointer(GtkWidget* button)
    {
        GdkDisplay* display = gdk_display_get_default();
        if (!button || !gtk_widget_get_realized(button) || !display || !GDK_IS_X11_DISPLAY(display))
            return false;
        Display* x = gdk_x11_display_get_xdisplay(display);
        int major = 0, minor = 0, event = 0, error = 0;
        if (!XTestQueryExtension(x, &event, &error, &major, &minor))
            return false;
        GtkWidget* top = gtk_widget_get_toplevel(button);
        int left = 0, topEdge = 0, originX = 0, originY = 0;
        if (!gtk_widget_translate_coordinates(button, top, 0, 0, &left, &topEdge))
            return false;
        gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
        const int centreX = originX + left + gtk_widget_get_allocated_width(button) / 2;
        const int centreY = originY + topEdge + gtk_widget_get_allocated_height(button) / 2;
        XTestFakeMotionEvent(x, DefaultScreen(x), centreX, centreY, CurrentTime);
        XTestFakeButtonEvent(x, 1, True, CurrentTime);
        XTestFakeButtonEvent(x, 1, False, CurrentTime);
        XFlush(x);
        return true;
    }

    void Tick(IDialog& dialog)
    {
        ++ticks;
        if (pointerPressed) {
            if (options.done && lookWhereOptionsWere && !ShowsThePage(uncovered) && ++ticksSinceOptions <= 300) {
                if (ticksSinceOptions >= 10)
                    CaptureDesktop(options.x, options.y, options.width, options.height, uncovered);
                return;
            }
            // Waits for the options dialog to come and go; a minute at most.
            if (options.done || ++ticksSincePress > 600) {
                dialog.KillTimer(kTimer);
                options.done ? dialog.ClickButton(thenPress) : dialog.EndDialog(IDC_LAUNCHER_EXIT);
            }
            return;
        }
        IBrowserView* view = g_webBrowserHost ? g_webBrowserHost->GetBrowser() : nullptr;
        viewMade = view != nullptr;
        // A minute at most for a page of one file, and for what it does once shown.
        const bool waited = ticks >= 600;
        if (!view || (waited && view->IsLoading())) {
            dialog.KillTimer(kTimer);
            dialog.EndDialog(IDC_LAUNCHER_EXIT);
            return;
        }
        if (!waited && (view->IsLoading() || ticks < settleTicks || (settled && !settled())))
            return;
        if (!pressWithPointer)
            dialog.KillTimer(kTimer);
        placed = view->GetPlacement(x, y, width, height);
        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        if (view->Snapshot(pixels, w, h) && w > 0 && h > 0)
            interior = pixels[static_cast<std::size_t>(h * 9 / 10) * w + w * 3 / 4] & 0xFFFFFF;
        looked = true;
        if (pressWithPointer) {
            // The press takes effect once this timer returns and the start
            // dialog's loop reads the pointer's events.
            pointerPressed = PressWithPointer(FindButton(dialog.GetTitle(), dialog.GetControlText(press)));
            if (!pointerPressed) {
                dialog.KillTimer(kTimer);
                dialog.EndDialog(IDC_LAUNCHER_EXIT);
            }
            return;
        }
        dialog.ClickButton(press);
        if (thenPress)
            dialog.ClickButton(thenPress);
    }
};

// Skips without a display, except under CI.
#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        setenv("NO_AT_BRIDGE", "1", 0);                                                                                \
        const char* display = std::getenv("DISPLAY");                                                                  \
        if (!display || !*display) {                                                                                   \
            if (std::getenv("CI"))                                                                                     \
                FAIL() << "an X display is required under CI";                                                         \
            GTEST_SKIP() << "no X display; the test command runs this under Xvfb";                                     \
        }                                                                                                              \
    } while (false)

TEST(LauncherOnGtk, TheStartPageFillsTheRectangleAndStartWindowedStartsTheGame)
{
    REQUIRE_DISPLAY();
    ScopedGameFolder game;
    ScopedDefaultSettings settings;
    ScopedArchives archives;
    LogCapture log;
    game.Write("Data/Launcher/start.html", ReadSource("SampleGame/Data/Launcher/start.html"));
    game.Write("Data/Launcher/stats.html", ReadSource("SampleGame/Data/Launcher/stats.html"));
    std::vector<std::string> requests;
    SetBrowserRequestObserver([&requests](const std::string& uri) { requests.push_back(uri); });
    RecordingStarter starter;
    SetProgramStarter(&starter);
    DrivenGtkDialogs dialogs;
    SetDialogBackend(&dialogs);

    const int status = LauncherWinMain();

    SetDialogBackend(nullptr);
    SetProgramStarter(nullptr);
    SetBrowserRequestObserver(nullptr);
    ReleaseLauncherSingletons();

    ASSERT_TRUE(dialogs.viewMade) << log.Text();
    ASSERT_TRUE(dialogs.looked) << "the page never finished loading";
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(dialogs.placed);
    EXPECT_EQ(dialogs.x, DialogUnitsToPixelsX(7));
    EXPECT_EQ(dialogs.y, DialogUnitsToPixelsY(7));
    EXPECT_EQ(dialogs.width, DialogUnitsToPixelsX(429));
    EXPECT_EQ(dialogs.height, DialogUnitsToPixelsY(298));
    // The page's background, #1d3a5f.
    EXPECT_EQ(dialogs.interior, 0x1d3a5fu);
    const std::string folder = "file://" + game.Path() + "/Data/Launcher/";
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), folder + "start.html");
    for (const std::string& uri : requests)
        EXPECT_EQ(uri.rfind(folder, 0), 0u) << uri;
    ASSERT_EQ(starter.programs.size(), 1u);
    EXPECT_EQ(starter.programs[0].substr(starter.programs[0].rfind('/') + 1), "game");
    EXPECT_NE(game.Folder().ReadFile("config.cfg").find("fullScreen = 0\r\n"), std::string::npos);
}

// A page whose link follows itself once loaded, as a player's click would.
const char kSelfClickingPage[] = "<!DOCTYPE html><html><body style=\"margin:0;background:#1d3a5f\" "
                                 "onload=\"document.getElementById('rules').click()\">"
                                 "<a id=\"rules\" href=\"rules.html\">Rules</a></body></html>";

TEST(LauncherOnGtk, AFollowedLinkOpensTheDefaultBrowserAndTheViewStaysOnItsPage)
{
    REQUIRE_DISPLAY();
    ScopedGameFolder game;
    ScopedDefaultSettings settings;
    ScopedArchives archives;
    LogCapture log;
    game.Write("Data/Launcher/start.html", kSelfClickingPage);
    game.Write("Data/Launcher/rules.html", "<html><body style=\"background:#ff0000\">Rules</body></html>");
    std::vector<std::string> requests;
    SetBrowserRequestObserver([&requests](const std::string& uri) { requests.push_back(uri); });
    RecordingStarter starter;
    SetProgramStarter(&starter);
    DrivenGtkDialogs dialogs;
    dialogs.press = IDC_LAUNCHER_EXIT;
    dialogs.settleTicks = 20;
    dialogs.settled = [&starter] { return !starter.lines.empty(); };
    SetDialogBackend(&dialogs);

    const int status = LauncherWinMain();

    SetDialogBackend(nullptr);
    SetProgramStarter(nullptr);
    SetBrowserRequestObserver(nullptr);
    ReleaseLauncherSingletons();

    ASSERT_TRUE(dialogs.looked) << log.Text();
    EXPECT_EQ(status, 0);
    const std::string folder = "file://" + game.Path() + "/Data/Launcher/";
    // The link went to the desktop's browser, then Exit opened the statistics.
    EXPECT_EQ(starter.lines,
              (std::vector<std::string>{"xdg-open " + folder + "rules.html", "xdg-open " + folder + "stats.html"}));
    for (const std::string& uri : requests)
        EXPECT_EQ(uri.find("rules.html"), std::string::npos) << "the view followed the link";
    EXPECT_EQ(dialogs.interior, 0x1d3a5fu) << "the view left its page";
}

// The options dialog, opened by a pointer's click on Options over the page,
// shows its controls on the screen: OK, Cancel, Bloom and the "Video" group
// drawn, the three hidden boxes absent, on the dialog's own background. The
// screen is read as one image of the root window: readers that assemble it
// window by window per visual (xwd, for one) show a toolkit window lying
// wholly inside another as black, though the screen shows it.
TEST(LauncherOnGtk, TheOptionsDialogOverThePageIsDrawn)
{
    REQUIRE_DISPLAY();
    ScopedGameFolder game;
    ScopedDefaultSettings settings;
    ScopedArchives archives;
    LogCapture log;
    game.Write("Data/Launcher/start.html", ReadSource("SampleGame/Data/Launcher/start.html"));
    game.Write("config.cfg", "bloom = 1\r\n");
    RecordingStarter starter;
    SetProgramStarter(&starter);
    DrivenGtkDialogs dialogs;
    dialogs.press = IDC_LAUNCHER_OPTIONS;
    dialogs.pressWithPointer = true;
    dialogs.thenPress = IDC_LAUNCHER_EXIT;
    SetDialogBackend(&dialogs);

    const int status = LauncherWinMain();

    SetDialogBackend(nullptr);
    SetProgramStarter(nullptr);
    ReleaseLauncherSingletons();

    ASSERT_TRUE(dialogs.looked) << log.Text();
    ASSERT_TRUE(dialogs.pointerPressed) << "the X server takes no test input";
    ASSERT_TRUE(dialogs.options.done) << "the pointer's click opened no options dialog";
    EXPECT_EQ(status, 0);
    const OptionsShot& shot = dialogs.options;
    ASSERT_FALSE(shot.pixels.empty()) << "the screen could not be read";
    EXPECT_EQ(shot.width, DialogUnitsToPixelsX(186));
    EXPECT_EQ(shot.height, DialogUnitsToPixelsY(80));
    EXPECT_NE(shot.Background(), 0u) << "the dialog is a black box";
    struct Seen {
        const char* name;
        int x, y, width, height;
        bool drawn;
    };
    const Seen controls[] = {
        {"OK", 71, 59, 50, 14, true},           {"Cancel", 129, 59, 50, 14, true},
        {"Bloom", 123, 18, 35, 10, true},       {"Video", 7, 7, 30, 8, true},
        {"Motion Blur", 13, 18, 96, 10, false}, {"Lens Flare", 13, 32, 49, 10, false},
        {"Smoke", 123, 32, 38, 10, false},
    };
    for (const Seen& control : controls) {
        const int marks = shot.Marks(control.x, control.y, control.width, control.height);
        if (control.drawn)
            EXPECT_GT(marks, 10) << control.name << " is not drawn";
        else
            EXPECT_EQ(marks, 0) << control.name << " shows, but is hidden";
    }
    // Cancel kept the setting, and Exit wrote nothing.
    EXPECT_EQ(game.Folder().ReadFile("config.cfg"), "bloom = 1\r\n");
}

// Where the options dialog was, after OK or Cancel, the screen shows the
// page again: its background and its text, nothing black.
TEST(LauncherOnGtk, ThePageShowsAgainWhereTheOptionsDialogWas)
{
    REQUIRE_DISPLAY();
    for (const int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button == IDOK ? "OK" : "Cancel");
        ScopedGameFolder game;
        ScopedDefaultSettings settings;
        ScopedArchives archives;
        LogCapture log;
        game.Write("Data/Launcher/start.html", ReadSource("SampleGame/Data/Launcher/start.html"));
        RecordingStarter starter;
        SetProgramStarter(&starter);
        DrivenGtkDialogs dialogs;
        dialogs.press = IDC_LAUNCHER_OPTIONS;
        dialogs.pressWithPointer = true;
        dialogs.optionsPress = button;
        dialogs.lookWhereOptionsWere = true;
        dialogs.thenPress = IDC_LAUNCHER_EXIT;
        SetDialogBackend(&dialogs);

        LauncherWinMain();

        SetDialogBackend(nullptr);
        SetProgramStarter(nullptr);
        ReleaseLauncherSingletons();

        ASSERT_TRUE(dialogs.pointerPressed) << "the X server takes no test input";
        ASSERT_TRUE(dialogs.options.done) << log.Text();
        ASSERT_FALSE(dialogs.uncovered.empty()) << "the screen could not be read";
        const auto count = [&dialogs](std::uint32_t colour) {
            return std::count(dialogs.uncovered.begin(), dialogs.uncovered.end(), colour);
        };
        EXPECT_EQ(count(0), 0) << "the page is not drawn again where the dialog was";
        EXPECT_GT(count(0x1d3a5fu) * 2, static_cast<std::ptrdiff_t>(dialogs.uncovered.size()));
    }
}

} // namespace
