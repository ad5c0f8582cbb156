/*
 * Runs the launcher's entry, LauncherWinMain, with no real windows: the fixture swaps in headless
 * browsers, a recording program starter and scripted headless dialogs, then checks the events they
 * log, the exit status and the bytes left in "config.cfg". Browser and starter events go into one
 * shared list, so each expected vector fixes the order of browser creation, navigation, closing
 * and the final start or open. Dialog actions are queued with Then before a run, and the headless
 * dialogs consume them as the launcher's dialogs show. Other tests drive the options dialog
 * procedure, CPComObject's counting and the web browser host's messages directly.
 */
#include "Core/BuildProfile.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Game/PGameData.h"
#include "Launcher/PLauncherApplication.h"
#include "Launcher/PWebBrowserHost.h"
#include "LauncherExtras/PRaceGameData.h"
#include "Platform/Browser.h"
#include "Platform/Dialog.h"
#include "Platform/Messages.h"
#include "Platform/System.h"
#include "Sound/NAudio.h"

#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Platform::HeadlessDialog;

namespace {

// Every test here runs the launcher's profile.
class LauncherProfile : public ::testing::Environment {
public:
    // Runs once before any test: it resets the engine profile to Launcher and installs the race
    // factory, so CPGameData::GetInstance yields a CPRaceGameData, as the services test checks.
    void SetUp() override
    {
        EngineProfileInternal::ResetForTesting(EngineProfile::Launcher);
        // As the launcher's entry does.
        InstallRaceGameDataFactory();
    }
    // Clears the factory after the last test so nothing outside this program keeps it.
    void TearDown() override { CPGameData::SetFactory(nullptr); }
};
// The pointer is kept only so the registration runs during static initialisation; the test
// framework owns the environment.
const auto* const g_profile = ::testing::AddGlobalTestEnvironment(new LauncherProfile);

// Returns the text after the last '/', or the whole string when there is none: "/a/b/game" gives
// "game", "stats.html" stays as it is.
std::string BaseName(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Records starts into the same list as the browsers: "start <program>" or,
// for the shell's opener, "open <file name>".
class RecordingStarter : public Platform::IProgramStarter {
public:
    explicit RecordingStarter(std::vector<std::string>& events) : m_events(events) {}

    // "xdg-open" counts as the opener only with exactly one argument; any other call logs "start
    // <base name>", plus " with arguments" when there are some. Every call also appends the
    // program to programs and all its arguments to uris, so uris ends up holding the opener's file
    // URI. The call reports failure whenever fail is set.
    bool Start(const std::string& program, const std::vector<std::string>& arguments) override
    {
        if (program == "xdg-open" && arguments.size() == 1)
            m_events.push_back("open " + BaseName(arguments[0]));
        else
            m_events.push_back("start " + BaseName(program) + (arguments.empty() ? "" : " with arguments"));
        programs.push_back(program);
        uris.insert(uris.end(), arguments.begin(), arguments.end());
        return !fail;
    }

    // Set by a test to make every later start report failure.
    bool fail = false;
    std::vector<std::string> programs;
    std::vector<std::string> uris;

private:
    // Refers to the fixture's list, which must outlive the starter.
    std::vector<std::string>& m_events;
};

// Installs the starter on construction and sets null on destruction, so no pointer outlives the
// test; any earlier starter is not restored.
class ScopedStarter {
public:
    explicit ScopedStarter(Platform::IProgramStarter* starter) { Platform::SetProgramStarter(starter); }
    ~ScopedStarter() { Platform::SetProgramStarter(nullptr); }
};

class ScopedBrowsers {
public:
    explicit ScopedBrowsers(Platform::IBrowserBackend* backend) { Platform::SetBrowserBackend(backend); }
    ~ScopedBrowsers() { Platform::SetBrowserBackend(nullptr); }
};

// Members are built in declaration order and destroyed in reverse. That order puts m_events before
// the browsers and starter that refer to it, and builds each guard after the object it installs,
// so the guard clears the platform's pointer before that object goes.
class LauncherFixture : public ::testing::Test {
protected:
    // Releases the launcher's singletons before the members go, so the next test starts without
    // them.
    void TearDown() override { ReleaseLauncherSingletons(); }

    int RunLauncher() { return LauncherWinMain(); }

    ScopedGameFolder m_game;
    ScopedDefaultSettings m_settings;
    ScopedArchives m_archives;
    LogCapture m_log;
    std::vector<std::string> m_events;
    Platform::HeadlessBrowsers m_browsers{m_events};
    ScopedBrowsers m_browserBackend{&m_browsers};
    RecordingStarter m_starter{m_events};
    ScopedStarter m_starterGuard{&m_starter};
    Platform::HeadlessDialogs m_dialogs;
    ScopedDialogBackend m_dialogBackend{&m_dialogs};
};

using Action = Platform::HeadlessDialogs::Action;

Action Click(int id)
{
    // Captures the id by value, so the action outlives the caller's argument.
    return [id](HeadlessDialog& dialog) { dialog.Click(id); };
}
const Action kCloseBox = [](HeadlessDialog& dialog) { dialog.CloseBox(); };
const Action kEnter = [](HeadlessDialog& dialog) { dialog.PressEnter(); };
const Action kEscape = [](HeadlessDialog& dialog) { dialog.PressEscape(); };
// Sets the box to its third state and then sends the click notification by hand, so the procedure
// sees BN_CLICKED while the box is indeterminate; the "indeterminate box" run expects "bloom = 1"
// to be written afterwards.
const Action kBloomIndeterminate = [](HeadlessDialog& dialog) {
    dialog.CheckButton(IDC_LAUNCHER_BLOOM, Platform::BST_INDETERMINATE);
    dialog.SendCommand(IDC_LAUNCHER_BLOOM, Platform::BN_CLICKED);
};

// The browser events that precede the final start or open in every run that shows the page; the
// navigate entry is cut to its base name in the loop below.
const std::vector<std::string> kOpened = {"create 1026", "navigate start.html", "close"};

// Takes the vector by value and returns the copy with last appended, so kOpened itself is never
// changed.
std::vector<std::string> Then(std::vector<std::string> events, const std::string& last)
{
    events.push_back(last);
    return events;
}

struct ScriptedRun {
    const char* name;
    std::optional<std::string> config; // "config.cfg" before the run
    std::vector<Action> actions;
    // Makes browser creation fail for this run.
    bool failBrowser;
    // Tells the headless dialogs that no display is available.
    bool noDisplay;
    // The exit status expected from LauncherWinMain.
    int status;
    // Lines the written file holds; none: the file is as it was.
    std::vector<std::string> written;
    // The expected shared event list, in order.
    std::vector<std::string> events;
};

TEST_F(LauncherFixture, ScriptedRuns)
{
    using namespace Platform;
    // Both settings on, with the CRLF line ends the launcher writes.
    const std::string full = "fullScreen = 1\r\nbloom = 1\r\n";
    const std::vector<ScriptedRun> runs = {
        {"windowed over full screen",
         full,
         {Click(1003)},
         false,
         false,
         0,
         {"fullScreen = 0\r\n"},
         Then(kOpened, "start game")},
        {"full screen",
         "fullScreen = 0\r\n",
         {Click(1004)},
         false,
         false,
         0,
         {"fullScreen = 1\r\n"},
         Then(kOpened, "start game")},
        {"exit", full, {Click(1002)}, false, false, 0, {}, Then(kOpened, "open stats.html")},
        {"close command", full, {kCloseBox}, false, false, 0, {}, Then(kOpened, "open stats.html")},
        {"bloom off, OK, exit",
         full,
         {Click(1001), Click(1009), Click(IDOK), Click(1002)},
         false,
         false,
         0,
         {"bloom = 0\r\n", "fullScreen = 1\r\n"},
         Then(kOpened, "open stats.html")},
        {"options cancelled",
         full,
         {Click(1001), Click(1009), Click(IDCANCEL), Click(1002)},
         false,
         false,
         0,
         {},
         Then(kOpened, "open stats.html")},
        {"options escaped",
         full,
         {Click(1001), Click(1009), kEscape, Click(1002)},
         false,
         false,
         0,
         {},
         Then(kOpened, "open stats.html")},
        // Closed by its window: no write, and the setting stays as the file
        // had it for the next write.
        {"options closed by the window, exit",
         full,
         {Click(1001), Click(1009), kCloseBox, Click(1002)},
         false,
         false,
         0,
         {},
         Then(kOpened, "open stats.html")},
        {"options closed by the window, windowed",
         full,
         {Click(1001), Click(1009), kCloseBox, Click(1003)},
         false,
         false,
         0,
         {"fullScreen = 0\r\n", "bloom = 1\r\n"},
         Then(kOpened, "start game")},
        {"enter is OK",
         full,
         {Click(1001), Click(1009), kEnter, Click(1002)},
         false,
         false,
         0,
         {"bloom = 0\r\n"},
         Then(kOpened, "open stats.html")},
        {"indeterminate box",
         full,
         {Click(1001), kBloomIndeterminate, kEnter, Click(1002)},
         false,
         false,
         0,
         {"bloom = 1\r\n"},
         Then(kOpened, "open stats.html")},
        {"escape in the start dialog",
         full,
         {kEscape, Click(1003)},
         false,
         false,
         0,
         {"fullScreen = 0\r\n"},
         Then(kOpened, "start game")},
        {"no config.cfg",
         std::nullopt,
         {Click(1003)},
         false,
         false,
         0,
         {"fullScreen = 0\r\n", "bloom = "},
         Then(kOpened, "start game")},
        {"browser fails", full, {Click(1004)}, true, false, 0, {"fullScreen = 1\r\n"}, {"create failed", "start game"}},
        {"dialog fails", full, {}, false, false, 0, {}, Then(kOpened, "open stats.html")},
        {"no display", full, {Click(1003)}, false, true, 1, {}, {}},
    };
    for (const ScriptedRun& run : runs) {
        SCOPED_TRACE(run.name);
        // The fixture's TearDown runs only once, after the whole loop, so every pass releases the
        // singletons and restores the default settings itself.
        ReleaseLauncherSingletons();
        RestoreDefaultSettings();
        m_events.clear();
        // Writing and then removing the file leaves no "config.cfg", whatever the previous pass
        // left behind; the row's own content is written only when it has one.
        m_game.Folder().WriteFile("config.cfg", "");
        std::remove((m_game.Path() + "/config.cfg").c_str());
        if (run.config)
            m_game.Write("config.cfg", *run.config);
        // Cached folder lookups are forgotten so this pass looks them up again.
        Platform::ForgetCachedFolders();
        // Both flags are set on every pass, so one row's failure does not carry into the next.
        m_browsers.FailCreation(run.failBrowser);
        m_dialogs.SetNoDisplay(run.noDisplay);
        // Actions are consumed in queue order, one per dialog step.
        for (const Action& action : run.actions)
            m_dialogs.Then(action);

        EXPECT_EQ(RunLauncher(), run.status);

        // Navigate events carry the full file URI; cutting it to the base name keeps the table
        // free of the temporary folder's path.
        for (std::string& event : m_events)
            if (event.rfind("navigate ", 0) == 0)
                event = "navigate " + BaseName(event);
        EXPECT_EQ(m_events, run.events);
        // The host must be gone after every run, including the failing ones.
        EXPECT_EQ(g_webBrowserHost, nullptr);
        const std::string path = m_game.Path() + "/config.cfg";
        // Read in binary so CRLF bytes compare exactly; a missing file leaves bytes empty.
        FILE* file = std::fopen(path.c_str(), "rb");
        std::string bytes;
        if (file) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                bytes.append(buffer, n);
            std::fclose(file);
        }
        // An empty written list means the file is untouched: it exists only if it did before, with
        // the same bytes. Otherwise the bytes must differ and contain each listed line; "bloom = "
        // checks only the key when no file existed, leaving the value open.
        if (run.written.empty()) {
            EXPECT_EQ(file != nullptr, run.config.has_value());
            EXPECT_EQ(bytes, run.config.value_or(""));
        } else {
            EXPECT_NE(bytes, run.config.value_or(""));
            for (const std::string& line : run.written)
                EXPECT_NE(bytes.find(line), std::string::npos) << line << " in " << bytes;
        }
    }
    // Clears the last row's no-display state.
    m_dialogs.SetNoDisplay(false);
}

TEST_F(LauncherFixture, TheGameStartedIsTheOneBesideTheLauncherWithNoArguments)
{
    m_dialogs.Then(Click(IDC_LAUNCHER_START_WINDOWED));
    EXPECT_EQ(RunLauncher(), 0);
    ASSERT_EQ(m_starter.programs.size(), 1u);
    // The program started is the executable's folder plus "/game", with no arguments.
    EXPECT_EQ(m_starter.programs[0], Platform::ExecutableFolder() + "/game");
    EXPECT_TRUE(m_starter.uris.empty());
    EXPECT_EQ(m_events.back(), "start game");
}

TEST_F(LauncherFixture, PagesAreFileUrisOfTheLauncherFolder)
{
    m_game.Write("Data/Launcher/start.html", "<html></html>");
    m_dialogs.Then(Click(IDC_LAUNCHER_EXIT));
    RunLauncher();
    const std::string folder = "file://" + m_game.Path() + "/Data/Launcher/";
    // Four events: create, navigate, close, and the opener's "open".
    ASSERT_EQ(m_events.size(), 4u);
    EXPECT_EQ(m_events[1], "navigate " + folder + "start.html");
    ASSERT_EQ(m_starter.uris.size(), 1u);
    EXPECT_EQ(m_starter.uris[0], folder + "stats.html");
}

TEST_F(LauncherFixture, FailuresThePlayerMustHearOf)
{
    // The game cannot be started: reported, shown, and the exit status says so.
    m_starter.fail = true;
    // With the starter failing, the start attempt must return 1, log the failure and end with a
    // dialog titled "Korvanta".
    m_dialogs.Then(Click(IDC_LAUNCHER_START_FULLSCREEN));
    EXPECT_EQ(RunLauncher(), 1);
    EXPECT_TRUE(m_log.Contains("The game cannot be started"));
    ASSERT_FALSE(m_dialogs.History().empty());
    EXPECT_EQ(m_dialogs.History().back().title, "Korvanta");

    // The statistics page cannot be opened: the log only.
    ReleaseLauncherSingletons();
    m_log.Clear();
    // The count is taken before the second run; one more entry means the start dialog alone was
    // shown, so the failure to open the statistics page goes only to the log. m_starter.fail is
    // still set here, so the opener fails.
    const std::size_t shown = m_dialogs.History().size();
    m_dialogs.Then(Click(IDC_LAUNCHER_EXIT));
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_TRUE(m_log.Contains("The statistics page cannot be opened"));
    EXPECT_EQ(m_dialogs.History().size(), shown + 1);

    // "config.cfg" cannot be written: reported, and the game still starts.
    ReleaseLauncherSingletons();
    m_starter.fail = false;
    m_events.clear();
    // A file written inside "config.cfg" turns that name into a folder, so the settings write
    // cannot succeed.
    std::filesystem::remove(m_game.Path() + "/config.cfg");
    m_game.Folder().WriteFile("config.cfg/blocker", "");
    Platform::ForgetCachedFolders();
    // Then returns the dialogs, so the calls chain; the second action is consumed by the next
    // dialog shown after the start click.
    m_dialogs.Then(Click(IDC_LAUNCHER_START_WINDOWED)).Then(Click(Platform::IDOK));
    EXPECT_EQ(RunLauncher(), 0);
    EXPECT_TRUE(m_log.Contains("The settings cannot be written to \"config.cfg\""));
    EXPECT_EQ(m_events.back(), "start game");
}

TEST_F(LauncherFixture, ServicesExistAndAreLoadedWhenTheDialogShows)
{
    m_game.Write("config.cfg", "bloom = 0\r\n");
    m_game.Write("Data/strings.txt", "title~Korvanta Racing\r\n");
    bool checked = false;
    // The action runs while the start dialog is up, so every check sees the services as they stand
    // during the dialog.
    m_dialogs.Then([&](HeadlessDialog& dialog) {
        checked = true;
        EXPECT_NE(CPSettingsManager::GetInstance(), nullptr);
        EXPECT_NE(CPKernel::GetInstance(), nullptr);
        EXPECT_NE(CPScriptManager::GetInstance(), nullptr);
        EXPECT_NE(CNAudio::GetInstance(), nullptr);
        // The store's access point gives the race store, loaded.
        auto* race = dynamic_cast<CPRaceGameData*>(CPGameData::GetInstance());
        ASSERT_NE(race, nullptr);
        EXPECT_EQ(race->GetString("title"), "Korvanta Racing");
        // Levels 1 and 15 are the ends of the range that has records; 0 and 16 give null below.
        for (std::int32_t level : {1, 15}) {
            const CPLevelRecord* record = race->GetRaceRecord(level);
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->time, 0.0f);
            EXPECT_EQ(record->medal, 4);
        }
        EXPECT_EQ(race->GetRaceRecord(0), nullptr);
        EXPECT_EQ(race->GetRaceRecord(16), nullptr);
        EXPECT_EQ(race->GetCurrentRace(), 1);
        EXPECT_EQ(race->GetCurrentRound(), 1);
        EXPECT_EQ(race->m_lastLapIndex, -1);
        // The zero comes from the "config.cfg" written above, loaded before the dialog shows.
        EXPECT_EQ(g_bloom, 0);
        EXPECT_NE(CPLauncherApplication::GetInstance(), nullptr);
        EXPECT_EQ(dialog.GetTitle(), "Korvanta");
        dialog.Click(IDC_LAUNCHER_EXIT);
    });
    RunLauncher();
    EXPECT_TRUE(checked);
    // The application singleton is released once the run returns.
    EXPECT_EQ(CPLauncherApplication::GetInstance(), nullptr);
}

TEST_F(LauncherFixture, BothDialogsAreCentredWithIntegerDivision)
{
    // Odd desktop sizes make the halving round down: a dialog w pixels wide sits at (1025 - w) /
    // 2, with the remainder dropped.
    m_dialogs.SetDesktop(1025, 769);
    m_dialogs.Then(Click(IDC_LAUNCHER_OPTIONS)).Then(Click(Platform::IDCANCEL)).Then(Click(IDC_LAUNCHER_EXIT));
    RunLauncher();
    const auto& history = m_dialogs.History();
    ASSERT_EQ(history.size(), 2u);
    for (const auto& shown : history) {
        SCOPED_TRACE(shown.title);
        EXPECT_EQ(shown.x, (1025 - shown.width) / 2);
        EXPECT_EQ(shown.y, (769 - shown.height) / 2);
    }
    // The options dialog is recorded first, and the start dialog second, at 443 dialog units wide.
    EXPECT_EQ(history[0].title, "Options");
    EXPECT_EQ(history[1].width, Platform::DialogUnitsToPixelsX(443));
}

TEST(LauncherOptionsDialog, ChecksFollowTheSettingsAndBlurNeedsBloom)
{
    ScopedDefaultSettings defaults;
    struct Row {
        int bloom, blur, lensflare, dust;
    };
    // Each nonzero value counts as checked, including 2, 5 and -1.
    for (const Row& row : {Row{1, 1, 0, 0}, Row{0, 1, 1, 1}, Row{2, 0, 5, 0}, Row{0, 0, 0, -1}}) {
        SCOPED_TRACE(testing::Message() << row.bloom << row.blur << row.lensflare << row.dust);
        g_bloom = row.bloom;
        g_blur = row.blur;
        g_lensflare = row.lensflare;
        g_dust = row.dust;
        // The dialog is built on a 1024 by 768 desktop, and WM_INITDIALOG is sent by hand.
        HeadlessDialog dialog(LauncherOptionsDialogTemplate(), LauncherOptionsDialogProc, 1024, 768);
        dialog.Send(Platform::WM_INITDIALOG);
        auto state = [](int value) { return value != 0 ? Platform::BST_CHECKED : Platform::BST_UNCHECKED; };
        EXPECT_EQ(dialog.IsButtonChecked(IDC_LAUNCHER_BLOOM), state(row.bloom));
        EXPECT_EQ(dialog.IsButtonChecked(IDC_LAUNCHER_BLUR), state(row.blur));
        EXPECT_EQ(dialog.IsButtonChecked(IDC_LAUNCHER_LENSFLARE), state(row.lensflare));
        EXPECT_EQ(dialog.IsButtonChecked(IDC_LAUNCHER_DUST), state(row.dust));
        // Motion Blur is enabled only while bloom is on.
        EXPECT_EQ(dialog.IsControlEnabled(IDC_LAUNCHER_BLUR), row.bloom != 0);
        // Only Bloom is there to press; its box carries Motion Blur along.
        EXPECT_FALSE(dialog.IsControlVisible(IDC_LAUNCHER_BLUR));
        ASSERT_TRUE(dialog.Click(IDC_LAUNCHER_BLOOM));
        // A click on Bloom flips its box and, with it, whether Motion Blur is enabled.
        EXPECT_EQ(dialog.IsControlEnabled(IDC_LAUNCHER_BLUR), row.bloom == 0);
        // Click reports false for Lens Flare, which cannot be pressed.
        EXPECT_FALSE(dialog.Click(IDC_LAUNCHER_LENSFLARE));
    }
}

class CountedObject : public CPComObject {
public:
    explicit CountedObject(bool& deleted) : m_deleted(deleted) {}
    // Sets the caller's flag on deletion, so the test can see when the last Release deletes the
    // object.
    ~CountedObject() override { m_deleted = true; }
    std::int32_t OnMessage(std::int32_t, std::intptr_t, std::intptr_t, std::intptr_t) override { return 0; }

private:
    bool& m_deleted;
};

// Starting from one, AddRef returns the count before it rose and Release the count after it fell:
// 1, then 2 on the way up, and 2, 1, 0 on the way down. Only the release that reaches zero deletes
// the object.
TEST(ComObject, CountsAndDeletesAtZero)
{
    bool deleted = false;
    auto* object = new CountedObject(deleted);
    EXPECT_EQ(object->GetRefCount(), 1);
    EXPECT_EQ(object->AddRef(), 1);
    EXPECT_EQ(object->AddRef(), 2);
    EXPECT_EQ(object->Release(), 2);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_TRUE(deleted);
}

TEST(WebBrowserHost, MessagesCreateWithoutWindowAndCloseWithQuit)
{
    std::vector<std::string> events;
    Platform::HeadlessBrowsers browsers(events);
    ScopedBrowsers guard(&browsers);
    ScopedInputState input;
    HeadlessDialog dialog(LauncherDialogTemplate(), nullptr, 1024, 768);

    auto* host = new CPWebBrowserHost();
    // Before Create, message 1 is answered with 1 and makes no browser.
    EXPECT_EQ(host->OnMessage(1, 0, 0, 0), 1);
    EXPECT_FALSE(host->HasBrowser());
    EXPECT_TRUE(host->Create(&dialog));
    EXPECT_EQ(host->OnMessage(7, 0, 0, 0), 0);
    // Message 2 removes the browser, logs "close" as the third event and posts WM_QUIT to the
    // message queue.
    EXPECT_EQ(host->OnMessage(2, 0, 0, 0), 1);
    EXPECT_FALSE(host->HasBrowser());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2], "close");
    Platform::WindowMessage message;
    ASSERT_TRUE(Platform::PeekMessage(message));
    EXPECT_EQ(message.message, Platform::WM_QUIT);
    // The host was made with new and is freed by its count; this Release reaches zero.
    EXPECT_EQ(host->Release(), 0);
}

} // namespace
