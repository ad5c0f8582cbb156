/*
 * Drives whole application runs through the fixture and checks how each one ends. RunCases builds
 * a table of RunCase values, each pairing a start-up setup (config text, dialog clicks, one
 * injected failure) with the expected result, dialogs, window, loading progress, frame loop and
 * written files. RunEndsAsItsStartAllows arranges the game folder from a case, runs the
 * application once, then compares each record. Two further tests check the window icon and cursor,
 * and the order of the kernel's running tasks, sampled from inside the frame loop through an input
 * event sink.
 */
#include "ApplicationFixture.h"

#include "Core/POptionsDialog.h"

#include "Core/PLog.h"
#include "Input/NInput.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>

using namespace Platform;

namespace {

// Both scripts leave a mark when their opening code runs.
// Ends the run itself after three frames, as the sample game's script can.
const char kThreeFramesScript[] = "io.open('opened.txt', 'w'):close()\n"
                                  "local frames = 0\n"
                                  "while true do\n"
                                  "    frames = frames + 1\n"
                                  "    if frames == 3 then KillAllTasks() end\n"
                                  "    Update()\n"
                                  "end\n";
// Runs until the window closes.
const char kEndlessScript[] = "io.open('opened.txt', 'w'):close()\n"
                              "while true do Update() end\n";

// Each value other than None is arranged in the test body by damaging the game folder or a backend
// before the run.
enum class Failure { None, Window, Renderer, Input, NoMainScript, SettingsUnwritable };

// The fields down to closeWindow describe the setup; those from result on are the expectations,
// and their defaults describe a normal run that opens a 640x480 window and reaches the loop.
struct RunCase {
    const char* name = "";
    const char* config = "";
    std::vector<HeadlessDialogs::Action> dialog;
    bool noDisplay = false;
    Failure failure = Failure::None;
    // The bytes of "Data/game1.dat", when there is one.
    const char* archive = nullptr;
    bool closeWindow = false;

    HRESULT result = S_OK;
    std::vector<std::string> dialogsShown;
    bool windowCreated = true;
    bool windowed = true;
    int width = 640;
    int height = 480;
    std::vector<int> progress;
    bool loopRan = true;
    // When true the test expects the full 31-line settings file; when false the file must still
    // hold the case's config text unchanged.
    bool settingsWritten = true;
    bool actionsWritten = true;
    // Lines of the written "config.cfg".
    std::vector<std::string> settingsHold;
    const char* report = nullptr;
};

// Test names and failure messages name the case, not its bytes.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}

// The loading screen draws these steps in a full start; failing cases expect a shorter prefix that
// ends where the start stopped.
const std::vector<int> kFullProgress = {10, 20, 35, 45, 65, 75, 85, 100};

// The id is captured by value, since the action runs later, when the dialog is shown.
HeadlessDialogs::Action Click(int id)
{
    return [id](HeadlessDialog& dialog) { dialog.Click(id); };
}

RunCase Case(const char* name, const char* config, std::vector<HeadlessDialogs::Action> dialog = {})
{
    RunCase c;
    c.name = name;
    c.config = config;
    c.dialog = std::move(dialog);
    return c;
}

std::vector<RunCase> RunCases()
{
    std::vector<RunCase> cases;
    {
        // Leaving from the start dialog ends the run before any window, loop or file write.
        RunCase c = Case("StartDialogExit", "startmenu = 1\r\n", {Click(IDC_EXIT)});
        c.dialogsShown = {"Demo"};
        c.windowCreated = false;
        c.loopRan = false;
        c.settingsWritten = false;
        c.actionsWritten = false;
        cases.push_back(c);
    }
    {
        RunCase c = Case("StartDialogClosed", "startmenu = 1\r\n", {[](HeadlessDialog& d) { d.CloseBox(); }});
        c.dialogsShown = {"Demo"};
        c.windowCreated = false;
        c.loopRan = false;
        c.settingsWritten = false;
        c.actionsWritten = false;
        cases.push_back(c);
    }
    {
        RunCase c = Case("StartGame", "startmenu = 1\r\n", {Click(IDC_START_GAME)});
        c.dialogsShown = {"Demo"};
        c.progress = kFullProgress;
        cases.push_back(c);
    }
    {
        // The three actions are used in order by the dialogs as they appear: open Options, cancel
        // it, then start from the start dialog.
        RunCase c = Case("OptionsThenStartGame", "startmenu = 1\r\n",
                         {Click(IDC_OPTIONS), Click(IDCANCEL), Click(IDC_START_GAME)});
        c.dialogsShown = {"Options", "Demo"};
        c.progress = kFullProgress;
        cases.push_back(c);
    }
    {
        RunCase c = Case("NoStartMenuFullScreen",
                         "startmenu = 0\r\nfullScreen = 1\r\nscreenWidth = 800\r\nscreenHeight = 600\r\n");
        c.windowed = false;
        c.width = 800;
        c.height = 600;
        c.progress = kFullProgress;
        cases.push_back(c);
    }
    {
        // A size no display takes is replaced, and the replacement saved.
        RunCase c = Case("UnusableScreenSize", "startmenu = 0\r\nscreenWidth = -5\r\nscreenHeight = 0\r\n");
        c.progress = kFullProgress;
        c.settingsHold = {"screenWidth = 640\r\n", "screenHeight = 480\r\n"};
        c.report = "config.cfg: screenWidth = -5, screenHeight = 0 cannot be shown; the game uses 640x480";
        cases.push_back(c);
    }
    {
        // A height that no display can show is reported; this case does not check which
        // replacement value is saved.
        RunCase c = Case("OversizedScreenHeight", "startmenu = 0\r\nscreenHeight = 100000\r\n");
        c.progress = kFullProgress;
        c.report = "config.cfg: screenHeight = 100000 cannot be shown";
        cases.push_back(c);
    }
    {
        // The start dialog has nowhere to appear, and the run goes on to a full start with a
        // logged report.
        RunCase c = Case("NoDisplayForTheStartDialog", "startmenu = 1\r\n");
        c.noDisplay = true;
        c.progress = kFullProgress;
        c.report = "No display for the start dialog";
        cases.push_back(c);
    }
    {
        // This case uses the endless script, so only the injected close event can end the run.
        RunCase c = Case("WindowClosedByThePlayer", "startmenu = 0\r\n");
        c.closeWindow = true;
        c.progress = kFullProgress;
        cases.push_back(c);
    }
    {
        RunCase c = Case("WindowCannotBeCreated", "startmenu = 0\r\n");
        c.failure = Failure::Window;
        c.result = E_FAIL;
        c.windowCreated = false;
        c.dialogsShown = {"Korvanta"};
        c.loopRan = false;
        c.settingsWritten = false;
        c.actionsWritten = false;
        c.report = "The game window cannot be created";
        cases.push_back(c);
    }
    {
        RunCase c = Case("RendererCannotStart", "startmenu = 0\r\n");
        c.failure = Failure::Renderer;
        c.result = E_FAIL;
        c.dialogsShown = {"Korvanta"};
        c.loopRan = false;
        c.settingsWritten = false;
        c.actionsWritten = false;
        c.report = "The graphics device cannot start (640x480x16, windowed)";
        cases.push_back(c);
    }
    {
        // The bindings file cannot be read: the loop is skipped, the settings
        // are written, and the unreadable bindings are left alone.
        RunCase c = Case("InputCannotStart", "startmenu = 0\r\n");
        // The loading progress stops after 75, and the settings are still written, since
        // settingsWritten keeps its default.
        c.failure = Failure::Input;
        c.result = E_FAIL;
        c.dialogsShown = {"Korvanta"};
        c.progress = {10, 20, 35, 45, 65, 75};
        c.loopRan = false;
        c.actionsWritten = false;
        c.report = "The keyboard and mouse cannot be read";
        cases.push_back(c);
    }
    {
        // Both files are written whenever the renderer started.
        RunCase c = Case("NoMainScript", "startmenu = 0\r\n");
        // The test body lists only a script named menu, so main cannot be found, and with no
        // archive written the report also names the missing archive.
        c.failure = Failure::NoMainScript;
        c.result = E_FAIL;
        c.dialogsShown = {"Korvanta"};
        c.progress = {10, 20, 35};
        c.loopRan = false;
        c.report = "no script \"main\" (Data\\Scripts\\list.dat). The archive Data\\game1.dat is missing.";
        cases.push_back(c);
    }
    {
        RunCase c = Case("TruncatedArchive", "startmenu = 0\r\n");
        c.failure = Failure::NoMainScript;
        // A three-byte file stands in for the archive; the run skips it and reports a truncated
        // header.
        c.archive = "\xC4\x27\x16";
        c.result = E_FAIL;
        c.dialogsShown = {"Korvanta"};
        c.progress = {10, 20, 35};
        c.loopRan = false;
        c.report = "The archive Data\\game1.dat was skipped: truncated header.";
        cases.push_back(c);
    }
    {
        // A game folder that refuses the save: the run reports it and fails.
        RunCase c = Case("SettingsCannotBeWritten", "");
        c.failure = Failure::SettingsUnwritable;
        c.dialog = {Click(IDC_START_GAME)};
        c.dialogsShown = {"Demo"};
        c.result = E_FAIL;
        c.progress = kFullProgress;
        c.settingsWritten = false;
        c.report = "The settings cannot be written to \"config.cfg\"";
        cases.push_back(c);
    }
    return cases;
}

class ApplicationRunTest : public ApplicationFixture, public ::testing::WithParamInterface<RunCase> {};

// Counts newline characters, so a last line without a trailing newline is not counted.
int CountLines(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST_P(ApplicationRunTest, RunEndsAsItsStartAllows)
{
    const RunCase& c = GetParam();
    if (c.failure != Failure::NoMainScript) {
        WriteFile("Data/Scripts/list.dat", "main t_system\r\n");
        WriteFile("Data/Scripts/main.lua", c.closeWindow ? kEndlessScript : kThreeFramesScript);
    } else {
        WriteFile("Data/Scripts/list.dat", "menu t_interface interface\r\n");
        WriteFile("Data/Scripts/menu.lua", kEndlessScript);
    }
    // Writing a file inside config.cfg makes config.cfg a folder, so the application can neither
    // read it as settings nor save over it.
    if (c.failure == Failure::SettingsUnwritable)
        WriteFile("config.cfg/kept", "");
    else
        WriteFile("config.cfg", c.config);
    if (c.archive)
        WriteFile("Data/game1.dat", c.archive);
    // A folder at the bindings path makes the bindings unreadable, which is how the input failure
    // is produced.
    if (c.failure == Failure::Input)
        std::filesystem::create_directory(m_folder.Path() + "/Actions.cfg");
    // The adapter copies these settings when the application creates it, so setting them here is
    // early enough to make CreateDevice fail.
    if (c.failure == Failure::Renderer)
        m_graphicsSettings.createDeviceResult = E_FAIL;
    for (const HeadlessDialogs::Action& action : c.dialog)
        m_dialogs.Then(action);
    m_dialogs.SetNoDisplay(c.noDisplay);
    std::vector<WindowEvent> events;
    if (c.closeWindow) {
        // One message per pass: three typed characters give three frames
        // before the close arrives.
        events.push_back(WindowEvent::MakeText("abc"));
        events.push_back(WindowEvent::Make(WindowEvent::Close));
    }

    LogCapture log;
    // Only the window failure case makes the first Create fail.
    EXPECT_EQ(RunApplication(events, c.failure == Failure::Window), c.result);

    std::vector<std::string> shown;
    for (const HeadlessDialogs::Shown& dialog : m_dialogs.History())
        shown.push_back(dialog.title);
    EXPECT_EQ(shown, c.dialogsShown);

    EXPECT_EQ(m_window.created, c.windowCreated);
    if (c.windowCreated) {
        EXPECT_EQ(m_window.desc.title, "Korvanta");
        EXPECT_EQ(m_window.desc.windowed, c.windowed);
        EXPECT_EQ(m_window.desc.width, c.width);
        EXPECT_EQ(m_window.desc.height, c.height);
        EXPECT_TRUE(m_window.shown);
    }
    // Whatever happened, the window does not outlive the run.
    EXPECT_EQ(m_window.destroyed, m_window.creations > 0);

    EXPECT_EQ(LoadingProgress(), c.progress);
    EXPECT_EQ(g_frameCounter > 0, c.loopRan) << "frames: " << g_frameCounter;
    // A script that never ran has not run its opening code either, not even
    // when shutdown told it "release_all".
    EXPECT_EQ(std::filesystem::exists(m_folder.Path() + "/opened.txt"), c.loopRan);

    if (c.failure == Failure::SettingsUnwritable) {
        EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() + "/config.cfg"));
    } else {
        const std::string settings = m_folder.ReadFile("config.cfg");
        if (c.settingsWritten) {
            // A full settings save writes 31 lines; the file is printed on failure.
            EXPECT_EQ(CountLines(settings), 31) << settings;
        } else {
            EXPECT_EQ(settings, c.config);
        }
        for (const std::string& line : c.settingsHold)
            EXPECT_NE(settings.find(line), std::string::npos) << line;
    }
    const std::filesystem::path actions = m_folder.Path() + "/Actions.cfg";
    EXPECT_EQ(std::filesystem::is_regular_file(actions), c.actionsWritten);
    if (c.failure == Failure::Input) {
        EXPECT_TRUE(std::filesystem::is_directory(actions));
    }
    if (c.report) {
        EXPECT_TRUE(log.Contains(c.report)) << log.Text();
    }
    // Every engine object of the run is gone with it.
    EXPECT_EQ(LiveObjectCount(), 0u);
}

// Each instance is named after its case, so the names in RunCases must stay unique and be valid
// test names.
INSTANTIATE_TEST_SUITE_P(Outcomes, ApplicationRunTest, ::testing::ValuesIn(RunCases()),
                         [](const ::testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// A 2x2 uncompressed 32-bit TGA, top row first: red, green / blue, white.
std::string IconTga()
{
    // An 18-byte header: offset 2 is image type 2, uncompressed true colour; offsets 12 and 14
    // hold the little-endian width and height, 2 each; offset 16 is 32 bits per pixel; 0x28 at
    // offset 17 marks top row first with 8 alpha bits.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 32;
    tga[17] = 0x28;
    // Each ARGB value is written low byte first, giving blue, green, red, alpha; for example
    // 0xFFFF0000 becomes 00 00 FF FF.
    for (std::uint32_t argb : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu})
        for (int shift : {0, 8, 16, 24})
            tga += static_cast<char>((argb >> shift) & 0xFF);
    return tga;
}

TEST_F(ApplicationFixture, MainWindowShowsTheGameIconAndHidesTheCursorOverIt)
{
    WriteFile("config.cfg", "startmenu = 0\r\n");
    WriteFile("Data/Scripts/list.dat", "main t_system\r\n");
    WriteFile("Data/Scripts/main.lua", kThreeFramesScript);
    WriteFile("Data/Textures/icon.tga", IconTga());
    // A pointer motion at (3, 4) puts the cursor over the window, which the cursor check below
    // relies on.
    EXPECT_EQ(RunApplication({WindowEvent::Make(WindowEvent::MouseMotion, 0, 3, 4)}), S_OK);

    EXPECT_EQ(m_window.iconWidth, 2);
    EXPECT_EQ(m_window.iconHeight, 2);
    EXPECT_EQ(m_window.icon, (std::vector<std::uint32_t>{0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu}));
    EXPECT_FALSE(m_window.cursorVisible);
}

// Reads the kernel's running list the first time the input reports the
// pointer, which happens inside the frame loop, after start-up.
class RunningTasksSpy : public InterfaceEventSink {
public:
    // Only the first report is recorded; later moves return at once because the list is already
    // filled.
    void BroadcastMouseMove(float, float) override
    {
        if (!tasks.empty())
            return;
        for (IPTask* task : CPKernel::GetInstance()->RunningTasks())
            tasks.push_back(task->GetClassName() + " " + std::to_string(task->GetPriority()));
    }
    void BroadcastMouseDown(int, float, float) override {}
    void BroadcastMouseUp(int, float, float) override {}
    void BroadcastEnterDown() override {}
    void BroadcastEnterUp() override {}
    void BroadcastMenuUp() override {}
    void BroadcastMenuDown() override {}
    void BroadcastMenuLeft() override {}
    void BroadcastMenuRight() override {}

    std::vector<std::string> tasks;
};

TEST_F(ApplicationFixture, FrameLoopRunsTheStartUpTasksInPriorityOrder)
{
    WriteFile("config.cfg", "startmenu = 0\r\n");
    WriteFile("Data/Scripts/list.dat", "main t_system\r\n");
    WriteFile("Data/Scripts/main.lua", kThreeFramesScript);
    // The particles task runs once its tables can be read, even empty ones.
    for (const char* table : {"particles.dat", "spots.dat", "particlesystems.dat", "flames.dat"})
        WriteFile(std::string("Data/") + table, "");
    // So does the weapons system once its table can be read.
    WriteFile("Data/weapons.dat", "");
    RunningTasksSpy spy;
    CNInput::SetInterfaceEvents(&spy);
    EXPECT_EQ(RunApplication({WindowEvent::Make(WindowEvent::MouseMotion, 0, 5, 5)}), S_OK);
    CNInput::SetInterfaceEvents(nullptr);

    // The music was added before the input, so it runs first among equals;
    // the physics and AI tasks are held but not listed.
    const std::vector<std::string> expected = {
        "CPGlobalTimer 10",        "CPMusic 12",     "CNInput 12", "CPLuaScript-main 20", "CPWeaponsSystem 390",
        "CPParticlesManager 9000", "CPRender 10000",
    };
    EXPECT_EQ(spy.tasks, expected);
}

} // namespace
