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

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// The toolkit's dialogs, with a timer added to the start dialog that waits
// for the page, looks at it and presses a start button.
class DrivenGtkDialogs : public IDialogBackend {
public:
    int Run(const DialogTemplate& dialogTemplate, DialogProcedure procedure, IDialog* owner) override
    {
        if (owner)
            return GtkDialogBackend().Run(dialogTemplate, procedure, owner);
        return GtkDialogBackend().Run(
            dialogTemplate,
            [this, procedure](IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam) {
                const bool handled = procedure(dialog, message, wParam, lParam);
                if (message == WM_INITDIALOG)
                    dialog.SetTimer(kTimer, 100);
                else if (message == WM_TIMER && wParam == kTimer)
                    Tick(dialog);
                return handled;
            },
            owner);
    }

    static constexpr int kTimer = 4242;
    // The button pressed once the page has loaded and shown for this many
    // tenths of a second.
    int press = IDC_LAUNCHER_START_WINDOWED;
    int settleTicks = 10;
    bool looked = false;
    bool viewMade = false;
    bool placed = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint32_t interior = 0;
    int ticks = 0;

private:
    void Tick(IDialog& dialog)
    {
        ++ticks;
        IBrowserView* view = g_webBrowserHost ? g_webBrowserHost->GetBrowser() : nullptr;
        viewMade = view != nullptr;
        // Twenty seconds at most for a page of one file.
        if (!view || ticks > 200) {
            dialog.KillTimer(kTimer);
            dialog.EndDialog(IDC_LAUNCHER_EXIT);
            return;
        }
        if (view->IsLoading() || ticks < settleTicks)
            return;
        dialog.KillTimer(kTimer);
        placed = view->GetPlacement(x, y, width, height);
        std::vector<std::uint32_t> pixels;
        int w = 0, h = 0;
        if (view->Snapshot(pixels, w, h) && w > 0 && h > 0)
            interior = pixels[static_cast<std::size_t>(h * 9 / 10) * w + w * 3 / 4] & 0xFFFFFF;
        looked = true;
        dialog.ClickButton(press);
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

} // namespace
