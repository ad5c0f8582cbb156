#include "Core/PApplication.h"

#include "Core/PFileReader.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PLuaScript.h"
#include "Core/POptionsDialog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Core/ScriptBindings.h"
#include "DynamicSky/SkyScape.h"
#include "DynamicSky/SkyShared.h"
#include "Game/AI_Task.h"
#include "Game/LevelPhysics.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PWeaponsSystem.h"
#include "Input/NInput.h"
#include "Physics/LevelPhysicsService.h"
#include "Physics/PPhysics.h"
#include "Platform/Image.h"
#include "Render/PMaterial.h"
#include "Render/PObjectLoader.h"
#include "Render/PParticlesManager.h"
#include "Render/PRender.h"
#include "ScriptApi/BindingTables.h"
#include "Sound/NAudio.h"
#include "Sound/PMusic.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "UserInterface/PLensFlareInterface.h"

#include <cstdio>

using namespace Platform;

bool g_endOfRun = false;

namespace {

CPApplication* g_application = nullptr;

const char kSettingsFile[] = "config.cfg";
const char kMainScript[] = "main";
const char kIconFile[] = "Data\\Textures\\icon.tga";

// The longest side of a screen mode that graphics drivers commonly take.
constexpr std::int32_t kLargestScreenSide = 16384;

// WM_SIZE: the window was hidden because another one was maximised.
constexpr std::int64_t kSizeMaxHide = 4;

// --- Start-up failures -------------------------------------------------------

// A failure that ends the run: reported, and shown to the player when there
// is a display to show it on.
void ReportStartFailure(const std::string& text)
{
    CPLog::GetInstance()->Write(0, "%s\n", text.c_str());
    MessageBox(kMainWindowTitle, text);
}

// The mode the window and the device were asked for, as a report names it.
std::string ScreenModeText()
{
    char text[64];
    std::snprintf(text, sizeof text, "%dx%dx%d, %s", g_screenWidth, g_screenHeight, g_screenBPP,
                  g_fullScreen != 0 ? "full screen" : "windowed");
    return text;
}

// A side no display, window or back buffer takes: not positive, or beyond
// what graphics drivers offer.
bool IsUnusableScreenSide(std::int32_t side)
{
    return side <= 0 || side > kLargestScreenSide;
}

// A screen size from "config.cfg" that no display can take gives way to
// the default size, reported with the setting that held it.
void UseScreenSizeTheDisplayTakes()
{
    const bool badWidth = IsUnusableScreenSide(g_screenWidth);
    const bool badHeight = IsUnusableScreenSide(g_screenHeight);
    if (!badWidth && !badHeight)
        return;
    std::string settings;
    if (badWidth)
        settings += "screenWidth = " + std::to_string(g_screenWidth);
    if (badHeight)
        settings += std::string(badWidth ? ", " : "") + "screenHeight = " + std::to_string(g_screenHeight);
    g_screenWidth = kDefaultScreenWidth;
    g_screenHeight = kDefaultScreenHeight;
    CPLog::GetInstance()->Write(0, "%s: %s cannot be shown; the game uses %dx%d\n", kSettingsFile, settings.c_str(),
                                g_screenWidth, g_screenHeight);
}

// A view distance from "config.cfg" that ends the view before its near
// plane is reported with the setting that held it; the setting keeps its
// value and the view reaches the default distance.
void ReportUnusableViewDistance()
{
    if (ViewDistance() == g_distance)
        return;
    CPLog::GetInstance()->Write(0, "%s: distance = %d cannot be used; the view reaches %d\n", kSettingsFile, g_distance,
                                ViewDistance());
}

// Why the packed data may be missing: an archive skipped at mount, or no
// archive at all.
std::string ArchiveTrouble()
{
    std::string text;
    for (const PackArchive& archive : MountedArchives())
        if (!archive.skipReason.empty())
            text += " The archive " + archive.path + " was skipped: " + archive.skipReason + ".";
    if (MountedArchives().empty())
        text += " The archive Data\\game1.dat is missing.";
    return text;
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

void ResetDevice()
{
    if (CPRender* render = CPRender::GetInstance())
        render->ResetDevice();
}

void ResumeTimer()
{
    if (CPKernel* kernel = CPKernel::GetInstance())
        kernel->ResumeTask(FrameTimer());
}

// A restored window gets its device back before time runs again; an
// activation in full screen lets time run first.
void ResumeAfterRestore()
{
    ResetDevice();
    ResumeTimer();
    g_applicationActive = true;
}

void ResumeOnActivation()
{
    ResumeTimer();
    ResetDevice();
    g_applicationActive = true;
}

// The icon of the window class (the system's icon resource 118), from the
// game's data.
void SetMainWindowIcon(IWindow& window)
{
    CPFileReader file(kIconFile, false);
    DecodedImage icon;
    std::string error = "cannot be read";
    if (FAILED(file.Load()) ||
        FAILED(DecodeImage(file.GetData(), static_cast<std::size_t>(file.GetSize()), icon, error)) ||
        icon.faces.empty()) {
        CPLog::GetInstance()->Write(0, "The game window has no icon: %s %s\n", kIconFile, error.c_str());
        return;
    }
    const Image& face = icon.faces.front();
    window.SetIcon(face.width, face.height, face.texels.data());
}

} // namespace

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
    SetMainWindowIcon(window);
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
            ResumeAfterRestore();
        return 0;
    case WM_ACTIVATE:
        if (g_fullScreen != 0 && !g_endOfRun) {
            const std::int64_t state = message.wParam & 0xFFFF;
            const bool minimized = ((message.wParam >> 16) & 0xFFFF) != 0;
            // A click brings play back as surely as any other activation.
            if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) && !minimized)
                ResumeOnActivation();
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

void InstallGameLevelHooks()
{
    LevelHooks hooks;
    hooks.sunPosition = [] { return g_skyShared.sunPosition; };
    hooks.drawLensFlare = [](IPMMObject& object, bool onScreen, bool sunVisible, std::int32_t x, std::int32_t y) {
        auto* flare = dynamic_cast<CPLensFlareInterface*>(&object);
        if (!flare)
            return;
        flare->m_sunVisible = sunVisible;
        if (onScreen) {
            flare->m_sunX = x;
            flare->m_sunY = y;
        }
        flare->Draw();
    };
    hooks.spawnShot = [](const std::string& prototype, const Vec3& position, const Vec3& direction) {
        if (CPWeaponsSystem* weapons = GetWeaponsSystem())
            weapons->Spawn(prototype, position, direction, -1.0f, nullptr, 0);
    };
    SetLevelHooks(std::move(hooks));
}

void RemoveGameLevelHooks()
{
    SetLevelHooks({});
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

    // Every factory and hook through which an earlier folder reaches a later
    // one (or the running program), installed before the first service
    // needs it and removed in Release, after the last.
    static void InstallFactoriesAndHooks(const CPApplication& application)
    {
        // The scripts' states are made when the script list is loaded.
        InstallScriptBindings();
        CPRender::SetDesktopSizeQuery([&application](int& width, int& height) {
            width = height = 0;
            if (IWindow* window = application.GetMainWindow())
                window->GetDesktopSize(width, height);
        });
        CPRender::SetSkyFactory([] { return std::make_unique<SkyScape>(); });
        InstallLevelPhysics();
        InstallObjectPhysics();
        InstallGameLevelHooks();
        // A caller that installed its own interface events keeps them.
        if (!CNInput::GetInterfaceEvents())
            CNInput::SetInterfaceEvents(InterfaceEvents());
    }

    static void RemoveFactoriesAndHooks()
    {
        if (CNInput::GetInterfaceEvents() == InterfaceEvents())
            CNInput::SetInterfaceEvents(nullptr);
        RemoveGameLevelHooks();
        SetLevelPhysics(nullptr);
        CPRender::SetSkyFactory({});
        SetObjectPhysicsFactory(nullptr);
        CPRender::SetDesktopSizeQuery(nullptr);
        SetScriptBindingTables({});
    }

    void CreateSingletons()
    {
        settings = std::make_unique<CPSettingsManager>();
        kernel = std::make_unique<CPKernel>();
        scripts = std::make_unique<CPScriptManager>();
        materials = std::make_unique<CPMaterialLibrary>();
        objectLoader = std::make_unique<CPObjectLoader>();
        audio = std::make_unique<CNAudio>();
        registry = std::make_unique<CPResourceRegistry>();
        gameData = std::make_unique<CPGameData>();
    }

    // The frame loop is over: the fonts and scripts go first, every script
    // that ran running once more, then the sounds.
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
    // could not read. A refused write (a read-only game folder) is reported
    // and fails the run.
    HRESULT WriteConfiguration()
    {
        HRESULT result = S_OK;
        if (input && FAILED(input->SaveActionsAtExit())) {
            CPLog::GetInstance()->Write(0, "The key bindings cannot be written to \"Actions.cfg\"\n");
            result = E_FAIL;
        }
        if (FAILED(settings->SaveToFile(kSettingsFile))) {
            CPLog::GetInstance()->Write(0, "The settings cannot be written to \"%s\"\n", kSettingsFile);
            result = E_FAIL;
        }
        return result;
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
        RemoveFactoriesAndHooks();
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
    RunServices::InstallFactoriesAndHooks(*this);
    services.CreateSingletons();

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

    UseScreenSizeTheDisplayTakes();
    ReportUnusableViewDistance();
    m_mainWindow = m_createWindow();
    if (!m_mainWindow ||
        FAILED(CreateMainWindow(*m_mainWindow, g_fullScreen == 0, g_screenWidth, g_screenHeight, kMainWindowTitle))) {
        services.Release();
        m_mainWindow.reset();
        ReportStartFailure("The game window cannot be created (" + ScreenModeText() + ").");
        return E_FAIL;
    }
    CPKernel& kernel = *services.kernel;
    kernel.m_hMainWindow = m_mainWindow.get();

    services.render = new CPRender();
    services.render->SetPriority(CPRender::kPriority);
    if (!kernel.AddTask(services.render)) {
        services.Release();
        m_mainWindow.reset();
        SetWindowProcedure(nullptr);
        ReportStartFailure("The graphics device cannot start (" + ScreenModeText() + ").");
        return E_FAIL;
    }
    CPRender& render = *services.render;

    render.ShowLoadingScreen(10);
    services.music = new CPMusic();
    services.music->SetPriority(CPMusic::kPriority);
    kernel.AddTask(services.music);

    render.ShowLoadingScreen(20);
    services.audio->Init(m_mainWindow.get());
    services.audio->SetListenerPosition(Vec3(0, 0, 0), Vec3(0, 0, 0));
    services.audio->SetListenerOrientation(Vec3(0, 0, 1), Vec3(0, -1, 0));

    services.timer = new CPGlobalTimer();
    services.timer->SetPriority(CPGlobalTimer::kPriority);
    render.ShowLoadingScreen(35);
    kernel.AddTask(services.timer);

    HRESULT result = S_OK;
    services.mainScript = services.scripts->GetScript(kMainScript);
    if (!services.mainScript) {
        ReportStartFailure("The game has no script \"main\" (Data\\Scripts\\list.dat)." + ArchiveTrouble());
        result = E_FAIL;
        // The bindings are still written back at the end, as after any
        // start-up that got the renderer going.
        services.input = new CNInput();
        services.input->LoadBindings();
    } else {
        services.mainScript->SetPriority(CPLuaScript::kMainScriptPriority);
        render.ShowLoadingScreen(45);
        kernel.AddTask(services.mainScript);

        services.particles = new CPParticlesManager();
        services.particles->SetPriority(CPParticlesManager::kPriority);
        kernel.AddTask(services.particles);
        services.weapons = new CPWeaponsSystem();
        services.weapons->SetPriority(CPWeaponsSystem::kPriority);
        render.ShowLoadingScreen(65);
        kernel.AddTask(services.weapons);

        services.input = new CNInput();
        services.input->SetPriority(CNInput::kPriority);
        services.aiTask = new AI_Task();
        services.physics = CPPhysics::Create();
        render.ShowLoadingScreen(75);

        if (!kernel.AddTask(services.input)) {
            ReportStartFailure("The keyboard and mouse cannot be read (is \"Actions.cfg\" readable?).");
            result = E_FAIL;
        } else {
            render.ShowLoadingScreen(85);
            services.fonts = std::make_unique<CPFontManager>();
            services.fonts->LoadFonts();
            render.ShowLoadingScreen(100);

            kernel.Execute();
            services.EndLoop();
        }
    }

    if (FAILED(services.WriteConfiguration()))
        result = E_FAIL;
    services.Release();
    m_mainWindow.reset();
    SetWindowProcedure(nullptr);
    // The quit that ended the loop has no reader any more.
    ClearMessages();
    return result;
}
