#include "Core/PApplication.h"

#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PLuaScript.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/AI_Task.h"
#include "Game/PGameData.h"
#include "Game/PWeaponsSystem.h"
#include "Input/NInput.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Render/PCamera.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "ScriptApi/BindingTables.h"
#include "Sound/NAudio.h"
#include "Sound/PMusic.h"
#include "Sound/SoundSettings.h"
#include "UserInterface/PFontManager.h"

#include <cstdio>
#include <iterator>

using namespace Platform;

bool g_endOfRun = false;

namespace {

CPApplication* g_application = nullptr;

const char kSettingsFile[] = "config.cfg";
const char kMainScript[] = "main";

constexpr std::int32_t kRenderPriority = 10000;
constexpr std::int32_t kMusicPriority = 12;
constexpr std::int32_t kTimerPriority = 10;
constexpr std::int32_t kMainScriptPriority = 20;
constexpr std::int32_t kInputPriority = 12;

// WM_SIZE: the window was hidden because another one was maximised.
constexpr std::int64_t kSizeMaxHide = 4;

// --- Options dialog ----------------------------------------------------------

const ScreenMode kVideoModes[] = {{640, 480, 16}, {800, 600, 16}, {1024, 768, 16},
                                  {640, 480, 32}, {800, 600, 32}, {1024, 768, 32}};
const std::int32_t kFrequencies[] = {11025, 22050, 44100};
const std::int32_t kBitrates[] = {8, 16};

struct CheckBoxSetting {
    int id;
    std::int32_t* setting;
};
const CheckBoxSetting kCheckBoxes[] = {
    {IDC_BLUR, &g_blur},   {IDC_LENSFLARE, &g_lensflare}, {IDC_BLOOM, &g_bloom},       {IDC_DUST, &g_dust},
    {IDC_WHEEL, &g_wheel}, {IDC_WEATHER, &g_weather},     {IDC_CONTRAST, &g_contrast}, {IDC_SHADOWS, &g_shadows},
};
constexpr int kCheckBoxCount = static_cast<int>(std::size(kCheckBoxes));

// What OK will store for each check box.
std::int32_t g_pendingChecks[kCheckBoxCount] = {};

// Which lists and sliders the player touched since the dialog opened.
struct OptionsChanges {
    bool videoMode = false;
    bool frequency = false;
    bool bitrate = false;
    bool particles = false;
    bool distance = false;
};
OptionsChanges g_optionsChanges;

int CheckBoxIndex(int id)
{
    for (int i = 0; i < kCheckBoxCount; ++i)
        if (kCheckBoxes[i].id == id)
            return i;
    return -1;
}

// Fills a list with "%d" texts (or the video modes) and selects the entry
// equal to the current value, else the first.
template <typename T, std::size_t N, typename Text, typename Equal>
void FillCombo(IDialog& dialog, int id, const T (&entries)[N], Text text, Equal isCurrent)
{
    int selected = 0;
    for (std::size_t i = 0; i < N; ++i) {
        const int index = dialog.AddComboString(id, text(entries[i]));
        dialog.SetComboItemData(id, index, static_cast<std::intptr_t>(i));
        if (isCurrent(entries[i]) && selected == 0 && index >= 0)
            selected = index;
    }
    dialog.SetComboSelection(id, selected);
}

std::string NumberText(std::int32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%d", value);
    return text;
}

std::string ModeText(const ScreenMode& mode)
{
    char text[40];
    std::snprintf(text, sizeof text, "%dx%dx%d", mode.width, mode.height, mode.bitsPerPixel);
    return text;
}

// The table index the selected entry stands for; -1 when no entry is
// selected (text typed into the list) or the data is out of the table.
int SelectedIndex(const IDialog& dialog, int id, int count)
{
    const int selection = dialog.GetComboSelection(id);
    if (selection == CB_ERR)
        return -1;
    const std::intptr_t data = dialog.GetComboItemData(id, selection);
    return data >= 0 && data < count ? static_cast<int>(data) : -1;
}

void InitOptionsDialog(IDialog& dialog)
{
    g_optionsChanges = OptionsChanges{};
    for (int i = 0; i < kCheckBoxCount; ++i) {
        g_pendingChecks[i] = *kCheckBoxes[i].setting;
        dialog.CheckButton(kCheckBoxes[i].id, *kCheckBoxes[i].setting != 0 ? BST_CHECKED : BST_UNCHECKED);
    }
    FillCombo(dialog, IDC_VIDEO_MODE, kVideoModes, ModeText, [](const ScreenMode& mode) {
        return mode.width == g_screenWidth && mode.height == g_screenHeight && mode.bitsPerPixel == g_screenBPP;
    });
    FillCombo(dialog, IDC_FREQUENCY, kFrequencies, NumberText, [](std::int32_t value) { return value == g_frequency; });
    FillCombo(dialog, IDC_BITRATE, kBitrates, NumberText, [](std::int32_t value) { return value == g_bitrate; });

    dialog.SetTrackbarRange(IDC_PARTICLES, 0, 25);
    dialog.SetTrackbarLineSize(IDC_PARTICLES, 2);
    dialog.SetTrackbarPageSize(IDC_PARTICLES, 2);
    dialog.SetTrackbarPosition(IDC_PARTICLES, g_psystems);

    dialog.SetTrackbarRange(IDC_DISTANCE, 100, 600);
    dialog.SetTrackbarLineSize(IDC_DISTANCE, 50);
    dialog.SetTrackbarPageSize(IDC_DISTANCE, 50);
    for (int tick = 150; tick <= 550; tick += 50)
        dialog.SetTrackbarTick(IDC_DISTANCE, tick);
    dialog.SetTrackbarPosition(IDC_DISTANCE, g_distance);

    dialog.CenterOnDesktop();
}

void StoreOptions(const IDialog& dialog)
{
    if (g_optionsChanges.videoMode) {
        const int index = SelectedIndex(dialog, IDC_VIDEO_MODE, static_cast<int>(std::size(kVideoModes)));
        if (index >= 0) {
            g_screenWidth = kVideoModes[index].width;
            g_screenHeight = kVideoModes[index].height;
            g_screenBPP = kVideoModes[index].bitsPerPixel;
        }
    }
    if (g_optionsChanges.frequency) {
        const int index = SelectedIndex(dialog, IDC_FREQUENCY, static_cast<int>(std::size(kFrequencies)));
        if (index >= 0)
            g_frequency = kFrequencies[index];
    }
    if (g_optionsChanges.bitrate) {
        const int index = SelectedIndex(dialog, IDC_BITRATE, static_cast<int>(std::size(kBitrates)));
        if (index >= 0)
            g_bitrate = kBitrates[index];
    }
    for (int i = 0; i < kCheckBoxCount; ++i)
        *kCheckBoxes[i].setting = g_pendingChecks[i];
    if (g_optionsChanges.particles)
        g_psystems = dialog.GetTrackbarPosition(IDC_PARTICLES);
    if (g_optionsChanges.distance)
        g_distance = dialog.GetTrackbarPosition(IDC_DISTANCE);
}

// --- Start-up failures -------------------------------------------------------

bool MessageBoxProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog.CenterOnDesktop();
        return true;
    case WM_COMMAND:
        if (CommandId(wParam) == IDOK || CommandId(wParam) == IDCANCEL)
            dialog.EndDialog(IDOK);
        return true;
    case WM_CLOSE:
        dialog.EndDialog(IDOK);
        return true;
    default:
        return false;
    }
}

// A failure that ends the run: reported, and shown to the player when there
// is a display to show it on.
void ReportStartFailure(const std::string& text)
{
    CPLog::GetInstance()->Write(0, "%s\n", text.c_str());
    DialogTemplate box;
    box.caption = kMainWindowTitle;
    box.width = 200;
    box.height = 62;
    box.controls = {
        {kNoControlId, ControlKind::StaticText, text, 7, 7, 186, 28},
        {IDOK, ControlKind::DefaultButton, "OK", 75, 41, 50, 14},
    };
    DialogBox(box, MessageBoxProc);
}

// --- Main window -------------------------------------------------------------

CPRefPtr<IPTask> FrameTimer()
{
    return CPRefPtr<IPTask>(CPGlobalTimer::GetInstance());
}

void PausePlay()
{
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->SuspendTask(FrameTimer());
    g_applicationActive = false;
}

void ResumePlay()
{
    if (CPRender* render = CPRender::GetInstance())
        render->ResetDevice();
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->ResumeTask(FrameTimer());
    g_applicationActive = true;
}

void ReadScreenSize(int& width, int& height)
{
    width = g_screenWidth;
    height = g_screenHeight;
}

} // namespace

// --- Dialogs -----------------------------------------------------------------

DialogTemplate StartDialogTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Demo";
    dialog.width = 65;
    dialog.height = 65;
    dialog.controls = {
        {IDC_START_GAME, ControlKind::PushButton, "Start Game", 7, 7, 51, 14},
        {IDC_OPTIONS, ControlKind::PushButton, "Options", 7, 25, 51, 14},
        {IDC_EXIT, ControlKind::PushButton, "Exit", 7, 43, 51, 14},
    };
    return dialog;
}

DialogTemplate OptionsDialogTemplate()
{
    DialogTemplate dialog;
    dialog.caption = "Options";
    dialog.width = 186;
    dialog.height = 255;
    dialog.controls = {
        {kNoControlId, ControlKind::GroupBox, "Video", 7, 7, 172, 172},
        {kNoControlId, ControlKind::StaticText, "Video Mode", 14, 21, 54, 8},
        {IDC_VIDEO_MODE, ControlKind::EditableComboBox, "", 70, 18, 95, 13},
        {IDC_BLUR, ControlKind::CheckBox, "Motion Blur", 14, 38, 76, 10},
        {IDC_LENSFLARE, ControlKind::CheckBox, "Lens Flare", 96, 38, 76, 10},
        {IDC_BLOOM, ControlKind::CheckBox, "Bloom", 14, 50, 76, 10},
        {IDC_DUST, ControlKind::CheckBox, "Dust", 96, 50, 76, 10},
        {IDC_WHEEL, ControlKind::CheckBox, "Wheel Trails", 14, 62, 76, 10},
        {IDC_WEATHER, ControlKind::CheckBox, "Weather", 96, 62, 76, 10},
        {IDC_SHADOWS, ControlKind::CheckBox, "Shadows", 14, 74, 76, 10},
        {IDC_CONTRAST, ControlKind::CheckBox, "Contrast Picture", 96, 74, 76, 10},
        {kNoControlId, ControlKind::StaticText, "(recommended for LCD)", 96, 85, 76, 8},
        {kNoControlId, ControlKind::StaticText, "Particles", 14, 98, 80, 8},
        {IDC_PARTICLES, ControlKind::Trackbar, "", 14, 108, 158, 14},
        {kNoControlId, ControlKind::StaticText, "few", 16, 123, 30, 8},
        {kNoControlId, ControlKind::StaticText, "many", 150, 123, 22, 8},
        {kNoControlId, ControlKind::StaticText, "Clip Distance", 14, 136, 80, 8},
        {IDC_DISTANCE, ControlKind::Trackbar, "", 14, 146, 158, 18},
        {kNoControlId, ControlKind::StaticText, "near", 16, 166, 30, 8},
        {kNoControlId, ControlKind::StaticText, "far", 156, 166, 16, 8},
        {kNoControlId, ControlKind::GroupBox, "Audio", 7, 182, 172, 50},
        {kNoControlId, ControlKind::StaticText, "Frequency", 14, 196, 54, 8},
        {IDC_FREQUENCY, ControlKind::EditableComboBox, "", 70, 193, 95, 13},
        {kNoControlId, ControlKind::StaticText, "Bitrate", 14, 214, 54, 8},
        {IDC_BITRATE, ControlKind::EditableComboBox, "", 70, 211, 95, 13},
        {IDOK, ControlKind::DefaultButton, "OK", 71, 236, 50, 14},
        {IDCANCEL, ControlKind::PushButton, "Cancel", 129, 236, 50, 14},
    };
    return dialog;
}

bool StartDialogProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t)
{
    switch (message) {
    case WM_INITDIALOG:
        dialog.CenterOnDesktop();
        return true;
    case WM_COMMAND:
        switch (CommandId(wParam)) {
        case IDC_START_GAME:
            dialog.EndDialog(IDC_START_GAME);
            break;
        case IDC_EXIT:
            dialog.EndDialog(IDC_EXIT);
            break;
        case IDC_OPTIONS:
            DialogBox(OptionsDialogTemplate(), OptionsDialogProc);
            break;
        default:
            break;
        }
        return true;
    case WM_CLOSE:
        dialog.EndDialog(IDC_EXIT);
        return true;
    default:
        return false;
    }
}

bool OptionsDialogProc(IDialog& dialog, std::uint32_t message, std::int64_t wParam, std::int64_t lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        InitOptionsDialog(dialog);
        return true;
    case WM_HSCROLL:
        if (lParam == IDC_PARTICLES)
            g_optionsChanges.particles = true;
        else if (lParam == IDC_DISTANCE)
            g_optionsChanges.distance = true;
        return true;
    case WM_COMMAND: {
        const int id = CommandId(wParam);
        const int code = CommandCode(wParam);
        if (const int box = CheckBoxIndex(id); box >= 0) {
            const int state = dialog.IsButtonChecked(id);
            if (state == BST_CHECKED)
                g_pendingChecks[box] = 1;
            else if (state == BST_UNCHECKED)
                g_pendingChecks[box] = 0;
            return true;
        }
        if (code == CBN_SELCHANGE) {
            g_optionsChanges.videoMode |= id == IDC_VIDEO_MODE;
            g_optionsChanges.frequency |= id == IDC_FREQUENCY;
            g_optionsChanges.bitrate |= id == IDC_BITRATE;
            return true;
        }
        if (id == IDOK) {
            StoreOptions(dialog);
            dialog.EndDialog(IDOK);
        } else if (id == IDCANCEL) {
            dialog.EndDialog(IDCANCEL);
        }
        return true;
    }
    case WM_CLOSE:
        dialog.EndDialog(IDC_EXIT);
        return true;
    default:
        return false;
    }
}

// --- Main window -------------------------------------------------------------

HRESULT CreateMainWindow(IWindow& window, bool windowed, int width, int height, const std::string& title)
{
    WindowDesc desc;
    desc.title = title;
    desc.windowed = windowed;
    desc.width = width;
    desc.height = height;
    SetWindowProcedure([](const WindowMessage& message) { MainWindowProc(message); });
    if (FAILED(window.Create(desc))) {
        SetWindowProcedure(nullptr);
        return E_FAIL;
    }
    window.Show();
    return S_OK;
}

std::int64_t MainWindowProc(const WindowMessage& message)
{
    switch (message.message) {
    case WM_CLOSE:
    case WM_DESTROY:
        PostQuitMessage(0);
        if (CPKernel* kernel = CPKernel::GetInstance())
            kernel->KillAllTasks();
        return 0;
    case WM_SIZE:
        if (message.wParam == SIZE_MINIMIZED || message.wParam == kSizeMaxHide)
            PausePlay();
        else
            ResumePlay();
        return 0;
    case WM_ACTIVATE:
        if (g_fullScreen != 0 && !g_endOfRun) {
            const std::int64_t state = message.wParam & 0xFFFF;
            const bool minimized = ((message.wParam >> 16) & 0xFFFF) != 0;
            // A click brings play back as surely as any other activation.
            if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) && !minimized)
                ResumePlay();
            else
                PausePlay();
        }
        return 0;
    case WM_SETCURSOR:
        if (CPApplication* application = CPApplication::GetInstance())
            if (IWindow* window = application->GetMainWindow())
                window->SetCursorVisible(false);
        return 1;
    case WM_CHAR:
        if (CPScriptManager* scripts = CPScriptManager::GetInstance()) {
            char code[16];
            std::snprintf(code, sizeof code, "%u", static_cast<unsigned>(message.wParam));
            scripts->SendCommandByCategory("interface", "key", code);
        }
        return 0;
    default:
        return 0;
    }
}

// --- CPApplication -----------------------------------------------------------

CPApplication::CPApplication(WindowFactory createWindow) : m_createWindow(std::move(createWindow))
{
    if (!m_createWindow)
        m_createWindow = CreateSdlWindow;
    g_application = this;
}

CPApplication::~CPApplication()
{
    if (g_application == this)
        g_application = nullptr;
}

CPApplication* CPApplication::GetInstance()
{
    return g_application;
}

namespace {

// Everything Run creates, released in one order whichever way the run ends.
struct RunServices {
    std::unique_ptr<CPSettingsManager> settings;
    std::unique_ptr<CPKernel> kernel;
    std::unique_ptr<CPScriptManager> scripts;
    std::unique_ptr<CPMaterialLibrary> materials;
    std::unique_ptr<CPObjectLoader> objectLoader;
    std::unique_ptr<CNAudio> audio;
    std::unique_ptr<CPResourceRegistry> registry;
    std::unique_ptr<CPGameData> gameData;
    std::unique_ptr<CPFontManager> fonts;

    CPRefPtr<CPRender> render;
    CPRefPtr<CPMusic> music;
    CPRefPtr<CPGlobalTimer> timer;
    CPRefPtr<CPLuaScript> mainScript;
    CPRefPtr<CPParticlesManager> particles;
    CPRefPtr<CPWeaponsSystem> weapons;
    CPRefPtr<CNInput> input;
    CPRefPtr<AI_Task> aiTask;
    CPRefPtr<CPPhysics> physics;

    SoundSettings previousSoundSettings = GetSoundSettings();

    void ConnectSettings()
    {
        GetSoundSettings() = SoundSettings{&g_channels, &g_frequency, &g_bitrate, &g_soundVolume, &g_musicVolume};
        SetCameraScreenSizeReader(ReadScreenSize);
    }

    // The frame loop is over: the fonts and scripts go first, every script
    // running once more, then the sounds.
    void EndLoop()
    {
        fonts.reset();
        scripts.reset();
        if (audio) {
            audio->ReleaseNamedSounds();
            audio->GetNamedSounds().Clear();
        }
        if (CNSoundCache* cache = CNSoundCache::GetInstance())
            cache->StopAll();
        CollectGarbage();
    }

    // Key bindings and settings go back to disk; the input keeps a file it
    // could not read.
    void WriteConfiguration()
    {
        if (input)
            input->SaveActionsAtExit();
        settings->SaveToFile(kSettingsFile);
    }

    // The rest, whichever way the run ended. The renderer and the tasks go
    // while the material library that their materials came from still
    // lives, and before the window their device draws into.
    void Release()
    {
        fonts.reset();
        scripts.reset();
        objectLoader.reset();
        gameData.reset();
        registry.reset();
        CollectGarbage();
        physics.Reset();
        aiTask.Reset();
        input.Reset();
        weapons.Reset();
        particles.Reset();
        mainScript.Reset();
        timer.Reset();
        music.Reset();
        kernel.reset();
        render.Reset();
        CollectGarbage();
        materials.reset();
        settings.reset();
        audio.reset();
        CollectGarbage();
        CPRender::SetDesktopSizeQuery(nullptr);
        SetCameraScreenSizeReader(nullptr);
        GetSoundSettings() = previousSoundSettings;
    }
};

} // namespace

HRESULT CPApplication::Run()
{
    // The system's COM start has no counterpart here.
    MountArchives();
    if (!CPLog::GetInstance()->IsReady())
        return E_FAIL;

    RunServices services;
    services.settings = std::make_unique<CPSettingsManager>();
    services.ConnectSettings();
    services.kernel = std::make_unique<CPKernel>();
    services.scripts = std::make_unique<CPScriptManager>();
    services.materials = std::make_unique<CPMaterialLibrary>();
    services.objectLoader = std::make_unique<CPObjectLoader>();
    services.audio = std::make_unique<CNAudio>();
    services.registry = std::make_unique<CPResourceRegistry>();
    services.gameData = std::make_unique<CPGameData>();

    InstallScriptBindings();
    InstallObjectPhysics();
    services.scripts->LoadScriptList();
    services.settings->LoadFromFile(kSettingsFile);
    services.gameData->Load();

    if (g_startmenu != 0) {
        const int choice = DialogBox(StartDialogTemplate(), StartDialogProc);
        if (choice == kDialogNoDisplay) {
            CPLog::GetInstance()->Write(0, "No display for the start dialog: the game starts at once\n");
        } else if (choice != IDC_START_GAME) {
            services.Release();
            if (choice == kDialogFailed) {
                CPLog::GetInstance()->Write(0, "The start dialog cannot be shown\n");
                return E_FAIL;
            }
            return S_OK;
        }
    }

    m_mainWindow = m_createWindow();
    if (!m_mainWindow ||
        FAILED(CreateMainWindow(*m_mainWindow, g_fullScreen == 0, g_screenWidth, g_screenHeight, kMainWindowTitle))) {
        services.Release();
        m_mainWindow.reset();
        ReportStartFailure("The game window cannot be created.");
        return E_FAIL;
    }
    services.kernel->m_hMainWindow = m_mainWindow.get();
    IWindow* window = m_mainWindow.get();
    CPRender::SetDesktopSizeQuery([window](int& width, int& height) { window->GetDesktopSize(width, height); });

    HRESULT result = S_OK;
    services.render = new CPRender();
    services.render->SetPriority(kRenderPriority);
    if (!services.kernel->AddTask(services.render)) {
        services.Release();
        m_mainWindow.reset();
        SetWindowProcedure(nullptr);
        ReportStartFailure("The graphics device cannot start.");
        return E_FAIL;
    }
    CPRender& render = *services.render;

    render.ShowLoadingScreen(10);
    services.music = new CPMusic();
    services.music->SetPriority(kMusicPriority);
    services.kernel->AddTask(services.music);

    render.ShowLoadingScreen(20);
    services.audio->Init(window);
    services.audio->SetListenerPosition(Vec3(0, 0, 0), Vec3(0, 0, 0));
    services.audio->SetListenerOrientation(Vec3(0, 0, 1), Vec3(0, -1, 0));

    services.timer = new CPGlobalTimer();
    services.timer->SetPriority(kTimerPriority);
    render.ShowLoadingScreen(35);
    services.kernel->AddTask(services.timer);

    services.mainScript = services.scripts->GetScript(kMainScript);
    if (!services.mainScript) {
        ReportStartFailure("The game has no script \"main\" (Data\\Scripts\\list.dat).");
        result = E_FAIL;
    } else {
        services.mainScript->SetPriority(kMainScriptPriority);
        render.ShowLoadingScreen(45);
        services.kernel->AddTask(services.mainScript);

        services.particles = new CPParticlesManager();
        services.particles->SetPriority(CPParticlesManager::kPriority);
        services.kernel->AddTask(services.particles);
        services.weapons = new CPWeaponsSystem();
        services.weapons->SetPriority(CPWeaponsSystem::kPriority);
        render.ShowLoadingScreen(65);
        services.kernel->AddTask(services.weapons);

        services.input = new CNInput();
        services.input->SetPriority(kInputPriority);
        services.aiTask = new AI_Task();
        services.physics = new CPPhysics();
        InstallLevelPhysics();
        render.ShowLoadingScreen(75);

        if (!services.kernel->AddTask(services.input)) {
            ReportStartFailure("The keyboard and mouse cannot be read (is \"Actions.cfg\" readable?).");
            result = E_FAIL;
        } else {
            render.ShowLoadingScreen(85);
            services.fonts = std::make_unique<CPFontManager>();
            services.fonts->LoadFonts();
            render.ShowLoadingScreen(100);

            services.kernel->Execute();
            services.EndLoop();
        }
    }

    services.WriteConfiguration();
    services.Release();
    m_mainWindow.reset();
    SetWindowProcedure(nullptr);
    // The quit that ended the loop has no reader any more.
    ClearMessages();
    return result;
}
