/*
 * Shows the launcher dialog with a browser pane and start, options and exit buttons, lets the
 * player change four video settings in an options dialog, and saves the settings to "config.cfg".
 * Run mounts the archives, creates the engine services once in a heap block that outlives it,
 * loads the script list, settings and game data, and then blocks in the modal launcher dialog. The
 * dialog procedures change global settings and call SaveSettings before ending. After the dialog
 * closes, Run tears down the browser host and then starts the game program from the executable's
 * folder or opens the statistics page. ReleaseLauncherSingletons frees the services in a fixed
 * order, collecting garbage between steps.
 */
#include "Launcher/PLauncherApplication.h"

#include "Core/IPMMObject.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/PGameData.h"
#include "Launcher/PWebBrowserHost.h"
#include "Platform/System.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Sound/NAudio.h"

#include <memory>

using namespace Platform;

// Created by the launcher dialog's WM_INITDIALOG; Run closes, releases and clears it after
// DialogBox returns, so a nonnull value means a browser was created.
CPWebBrowserHost* g_webBrowserHost = nullptr;

namespace {

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so destroying an older instance never clears a newer one.
CPLauncherApplication* g_launcherApplication = nullptr;

const char kSettingsFile[] = "config.cfg";
const char kLauncherTitle[] = "Korvanta";
const char kGameProgram[] = "game";

// The settings the options dialog works on, in their order.
struct WorkingCopies {
    // Filled from the globals when the options dialog opens; check boxes change only these copies,
    // so Cancel or closing leaves the globals untouched. Shadows, wheel, weather and contrast are
    // copied in but never written back.
    std::int32_t shadows = 0;
    std::int32_t bloom = 0;
    std::int32_t lensflare = 0;
    std::int32_t dust = 0;
    std::int32_t wheel = 0;
    std::int32_t weather = 0;
    std::int32_t blur = 0;
    std::int32_t contrast = 0;
};
WorkingCopies g_workingCopies;

// Created once by Run; ReleaseLauncherSingletons resets the members in its own order, not in
// declaration order.
struct LauncherSingletons {
    std::unique_ptr<CPSettingsManager> settings;
    std::unique_ptr<CPKernel> kernel;
    std::unique_ptr<CPScriptManager> scripts;
    std::unique_ptr<CPMaterialLibrary> materials;
    std::unique_ptr<CPObjectLoader> objectLoader;
    std::unique_ptr<CNAudio> audio;
    std::unique_ptr<CPResourceRegistry> registry;
    std::unique_ptr<CPGameData> gameData;
};
// Never deleted by the program: the services stay reachable until exit.
LauncherSingletons* g_singletons = nullptr;

// Reported, and shown to the player over `owner` (or alone).
void ReportFailure(const std::string& text, IDialog* owner)
{
    CPLog::GetInstance()->Write(0, "%s\n", text.c_str());
    MessageBox(kLauncherTitle, text, owner);
}

// The game still starts after a failed write, with what the file held.
void SaveSettings(IDialog& dialog)
{
    if (FAILED(CPSettingsManager::GetInstance()->SaveToFile(kSettingsFile)))
        ReportFailure("The settings cannot be written to \"config.cfg\".", &dialog);
}

void SetScreenMode(int choice)
{
    // Any other id, the windowed button included, selects windowed mode (0).
    g_fullScreen = choice == IDC_LAUNCHER_START_FULLSCREEN ? 1 : 0;
}

// WM_COMMAND of a check box: 1 when set, 0 when clear; an indeterminate
// box leaves the copy alone.
void TakeCheck(IDialog& dialog, int id, std::int32_t& copy)
{
    const int state = dialog.IsButtonChecked(id);
    if (state == BST_CHECKED)
        copy = 1;
    else if (state == BST_UNCHECKED)
        copy = 0;
}

} // namespace

const DialogTemplate& LauncherDialogTemplate()
{
    // Built on the first call and kept in a function-local static, so every caller gets the same
    // object by reference.
    static const DialogTemplate dialog = [] {
        DialogTemplate t;
        t.caption = "";
        // Its title comes at its start; until then reports need a name.
        t.name = "Korvanta launcher";
        t.width = 443;
        t.height = 331;
        t.captionBar = false;
        t.controls = {
            {IDC_LAUNCHER_START_GAME, ControlKind::PushButton, "Start Game", 7, 289, 90, 14, false, false},
            {IDC_LAUNCHER_OPTIONS, ControlKind::PushButton, "Options", 250, 310, 68, 14},
            {IDC_LAUNCHER_EXIT, ControlKind::PushButton, "Exit", 373, 310, 63, 14},
            {IDC_LAUNCHER_BROWSER, ControlKind::Placeholder, "", 7, 7, 429, 298},
            {IDC_LAUNCHER_START_WINDOWED, ControlKind::PushButton, "Start in windowed mode", 103, 310, 85, 14},
            {IDC_LAUNCHER_START_FULLSCREEN, ControlKind::PushButton, "Start in fullscreen mode", 7, 310, 90, 14},
        };
        return t;
    }();
    return dialog;
}

const DialogTemplate& LauncherOptionsDialogTemplate()
{
    static const DialogTemplate dialog = [] {
        DialogTemplate t;
        t.caption = "Options";
        t.width = 186;
        t.height = 80;
        t.controls = {
            {IDOK, ControlKind::DefaultButton, "OK", 71, 59, 50, 14},
            {IDCANCEL, ControlKind::PushButton, "Cancel", 129, 59, 50, 14},
            {IDC_LAUNCHER_BLUR, ControlKind::CheckBox, "Motion Blur", 13, 18, 96, 10, false, false},
            {IDC_LAUNCHER_LENSFLARE, ControlKind::CheckBox, "Lens Flare", 13, 32, 49, 10, false, false},
            {IDC_LAUNCHER_BLOOM, ControlKind::CheckBox, "Bloom", 123, 18, 35, 10},
            {IDC_LAUNCHER_DUST, ControlKind::CheckBox, "Smoke", 123, 32, 38, 10, false, false},
            {kNoControlId, ControlKind::GroupBox, "Video", 7, 7, 172, 47},
        };
        return t;
    }();
    return dialog;
}

bool LauncherDialogProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog.SetTitle(kLauncherTitle);
        dialog.CenterOnDesktop();
        // Kept in the global because Run, not this procedure, closes and releases it once
        // DialogBox has returned.
        g_webBrowserHost = new CPWebBrowserHost();
        g_webBrowserHost->Create(&dialog, IDC_LAUNCHER_BROWSER);
        return true;
    case WM_COMMAND:
        switch (CommandId(wParam)) {
        case IDC_LAUNCHER_OPTIONS:
            // Modal over the launcher; its result is ignored, since the options OK saves the
            // settings itself.
            DialogBox(LauncherOptionsDialogTemplate(), LauncherOptionsDialogProc, &dialog);
            break;
        case IDC_LAUNCHER_EXIT:
            dialog.EndDialog(IDC_LAUNCHER_EXIT);
            break;
        case IDC_LAUNCHER_START_WINDOWED:
        case IDC_LAUNCHER_START_FULLSCREEN:
            // The mode is set before the save so the written file carries it; the button id then
            // becomes Run's choice.
            SetScreenMode(CommandId(wParam));
            SaveSettings(dialog);
            dialog.EndDialog(CommandId(wParam));
            break;
        default:
            break;
        }
        return true;
    case WM_CLOSE:
        // Closing the window counts as Exit, so Run goes on to open the statistics page.
        dialog.EndDialog(IDC_LAUNCHER_EXIT);
        return true;
    default:
        return false;
    }
}

void InitLauncherOptionsDialog(IDialog& dialog)
{
    // Snapshot of all eight globals, so edits stay local until OK.
    g_workingCopies = {g_shadows, g_bloom, g_lensflare, g_dust, g_wheel, g_weather, g_blur, g_contrast};
    dialog.CheckButton(IDC_LAUNCHER_BLUR, g_blur != 0 ? BST_CHECKED : BST_UNCHECKED);
    dialog.CheckButton(IDC_LAUNCHER_BLOOM, g_bloom != 0 ? BST_CHECKED : BST_UNCHECKED);
    // Motion blur can be changed only while bloom is on; greying it out keeps the blur copy's
    // value.
    dialog.EnableControl(IDC_LAUNCHER_BLUR, g_bloom != 0);
    dialog.CheckButton(IDC_LAUNCHER_LENSFLARE, g_lensflare != 0 ? BST_CHECKED : BST_UNCHECKED);
    dialog.CheckButton(IDC_LAUNCHER_DUST, g_dust != 0 ? BST_CHECKED : BST_UNCHECKED);
}

bool LauncherOptionsDialogProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t)
{
    switch (message) {
    case WM_INITDIALOG:
        InitLauncherOptionsDialog(dialog);
        dialog.CenterOnDesktop();
        return true;
    case WM_COMMAND:
        switch (CommandId(wParam)) {
        case IDOK:
            // The globals change before the save, so they keep the new values even when the write
            // fails.
            g_bloom = g_workingCopies.bloom;
            g_lensflare = g_workingCopies.lensflare;
            g_dust = g_workingCopies.dust;
            g_blur = g_workingCopies.blur;
            SaveSettings(dialog);
            dialog.EndDialog(IDOK);
            break;
        case IDCANCEL:
            dialog.EndDialog(IDCANCEL);
            break;
        case IDC_LAUNCHER_BLUR:
            TakeCheck(dialog, IDC_LAUNCHER_BLUR, g_workingCopies.blur);
            break;
        case IDC_LAUNCHER_LENSFLARE:
            TakeCheck(dialog, IDC_LAUNCHER_LENSFLARE, g_workingCopies.lensflare);
            break;
        case IDC_LAUNCHER_DUST:
            TakeCheck(dialog, IDC_LAUNCHER_DUST, g_workingCopies.dust);
            break;
        case IDC_LAUNCHER_BLOOM: {
            TakeCheck(dialog, IDC_LAUNCHER_BLOOM, g_workingCopies.bloom);
            // Read again because TakeCheck returns nothing; an indeterminate bloom box leaves the
            // blur box's enabled state alone.
            const int state = dialog.IsButtonChecked(IDC_LAUNCHER_BLOOM);
            if (state != BST_INDETERMINATE)
                dialog.EnableControl(IDC_LAUNCHER_BLUR, state == BST_CHECKED);
            break;
        }
        default:
            break;
        }
        return true;
    case WM_CLOSE:
        // DialogBox's result is ignored by the launcher procedure, so closing behaves like Cancel.
        dialog.EndDialog(IDC_LAUNCHER_EXIT);
        return true;
    default:
        return false;
    }
}

CPLauncherApplication::CPLauncherApplication()
{
    // The most recently constructed instance is the one GetInstance returns.
    g_launcherApplication = this;
}

CPLauncherApplication::~CPLauncherApplication()
{
    if (g_launcherApplication == this)
        g_launcherApplication = nullptr;
}

CPLauncherApplication* CPLauncherApplication::GetInstance()
{
    return g_launcherApplication;
}

int CPLauncherApplication::Run(void*, int)
{
    // Mounted before the services are created and before the loads below read anything.
    MountArchives();

    // Services are created only on the first Run; a later Run reuses them and repeats only the
    // loads below.
    if (!g_singletons) {
        g_singletons = new LauncherSingletons();
        LauncherSingletons& s = *g_singletons;
        s.settings = std::make_unique<CPSettingsManager>();
        s.kernel = std::make_unique<CPKernel>();
        s.scripts = std::make_unique<CPScriptManager>();
        s.materials = std::make_unique<CPMaterialLibrary>();
        // The race loader, once the launcher's entry has installed its factory.
        s.objectLoader = CPObjectLoader::Create();
        // Made so the engine finds it, never started: no sound device opens.
        s.audio = std::make_unique<CNAudio>();
        s.registry = std::make_unique<CPResourceRegistry>();
        // The race store, once the launcher's entry has installed its factory.
        s.gameData = CPGameData::Create();
    }
    g_singletons->scripts->LoadScriptList();
    // Read before the dialog opens, so the options dialog and the screen buttons start from the
    // file's values.
    g_singletons->settings->LoadFromFile(kSettingsFile);
    g_singletons->gameData->Load();

    // Blocks until EndDialog; the result is the id passed to it, or kDialogNoDisplay when no
    // window could be shown.
    const int choice = DialogBox(LauncherDialogTemplate(), LauncherDialogProc);

    // Done for every result, before the no-display check, so the host never outlives the dialog.
    if (g_webBrowserHost) {
        g_webBrowserHost->CloseBrowser();
        g_webBrowserHost->Release();
        g_webBrowserHost = nullptr;
    }

    if (choice == kDialogNoDisplay) {
        CPLog::GetInstance()->Write(0, "No display: the launcher needs DISPLAY or WAYLAND_DISPLAY\n");
        return 1;
    }
    if (choice == IDC_LAUNCHER_START_WINDOWED || choice == IDC_LAUNCHER_START_FULLSCREEN) {
        const std::string folder = ExecutableFolder();
        // A folder of "/opt/k" gives "/opt/k/game"; an empty folder gives "./game".
        const std::string game = (folder.empty() ? std::string(".") : folder) + "/" + kGameProgram;
        if (!StartProgram(game)) {
            ReportFailure("The game cannot be started (" + game + ").", nullptr);
            return 1;
        }
        return 0;
    }
    // Exit by button or by closing the window ends here; a failure to open the page is only
    // logged, and the status stays 0.
    if (!ShellOpen(LocalFileUri(kLauncherStatsPage)))
        CPLog::GetInstance()->Write(0, "The statistics page cannot be opened\n");
    return 0;
}

int LauncherWinMain()
{
    // COM initialisation brackets the application object's whole life; the inner scope destroys
    // the object before CoUninitialize.
    CoInitialize();
    int status = 0;
    {
        CPLauncherApplication application;
        status = application.Run(nullptr, 0);
    }
    CoUninitialize();
    return status;
}

void ReleaseLauncherSingletons()
{
    // Does nothing when Run never created the services, or when they were already released.
    if (!g_singletons)
        return;
    LauncherSingletons& s = *g_singletons;
    // Game data, registry, loader and scripts go first; CollectGarbage runs after the scripts,
    // after the kernel, and after the last services.
    s.gameData.reset();
    s.registry.reset();
    s.objectLoader.reset();
    s.scripts.reset();
    CollectGarbage();
    s.kernel.reset();
    CollectGarbage();
    s.materials.reset();
    s.settings.reset();
    s.audio.reset();
    CollectGarbage();
    delete g_singletons;
    // Cleared so a later Run builds the services anew.
    g_singletons = nullptr;
}
