// The game program as a player starts it, in-process on the GL backend under
// SDL's offscreen driver, from a copy of the assembled game folder: the time
// from the start of the run to the first presented frame of the start menu.
#include "Core/PApplication.h"
#include "Core/PSettingsManager.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Messages.h"
#include "Platform/System.h"
#include "Platform/Window.h"
#include "UserInterface/PInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

using namespace Platform;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A copy of the game's data and key bindings with a player's settings,
// the working folder while it lives.
class GameFolderCopy {
public:
    GameFolderCopy() : m_previous(fs::current_path())
    {
        std::string pattern = (fs::temp_directory_path() / "korvanta-game-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        const fs::path assembled = KORVANTA_GAME_FOLDER;
        std::error_code error;
        fs::copy(assembled / "Data", m_path / "Data", fs::copy_options::recursive, error);
        if (!error)
            fs::copy_file(assembled / "Actions.cfg", m_path / "Actions.cfg", error);
        m_ok = !error;
        fs::current_path(m_path);
    }
    ~GameFolderCopy()
    {
        fs::current_path(m_previous);
        if (!m_path.empty()) {
            std::error_code error;
            fs::remove_all(m_path, error);
        }
    }
    GameFolderCopy(const GameFolderCopy&) = delete;
    GameFolderCopy& operator=(const GameFolderCopy&) = delete;

    bool Ok() const { return m_ok; }
    void WriteSettings(const std::string& text) const { std::ofstream(m_path / "config.cfg") << text; }

private:
    fs::path m_previous;
    fs::path m_path;
    bool m_ok = false;
};

// The SDL window with a hook at the start of every frame (its pump).
class HookedWindow : public IWindow {
public:
    using FrameHook = std::function<void()>;

    HookedWindow(std::unique_ptr<IWindow> inner, FrameHook hook) : m_inner(std::move(inner)), m_hook(std::move(hook)) {}
    ~HookedWindow() override { Destroy(); }

    HRESULT Create(const WindowDesc& desc) override
    {
        const HRESULT hr = m_inner->Create(desc);
        if (SUCCEEDED(hr))
            SetEventPump([this](int waitMilliseconds) { Pump(waitMilliseconds); });
        return hr;
    }
    void Destroy() override { m_inner->Destroy(); }
    bool IsCreated() const override { return m_inner->IsCreated(); }
    void Show() override { m_inner->Show(); }
    void SetCursorVisible(bool visible) override { m_inner->SetCursorVisible(visible); }
    void SetIcon(int width, int height, const std::uint32_t* texels) override
    {
        m_inner->SetIcon(width, height, texels);
    }
    void GetClientSize(int& width, int& height) const override { m_inner->GetClientSize(width, height); }
    void GetDesktopSize(int& width, int& height) override { m_inner->GetDesktopSize(width, height); }
    std::vector<ScreenMode> GetDisplayModes(int bitsPerPixel) override
    {
        return m_inner->GetDisplayModes(bitsPerPixel);
    }
    void Pump(int waitMilliseconds) override
    {
        m_hook();
        m_inner->Pump(waitMilliseconds);
    }
    void SwapBuffers() override { m_inner->SwapBuffers(); }
    void* GetNativeWindow() const override { return m_inner->GetNativeWindow(); }
    void* GetGLContext() const override { return m_inner->GetGLContext(); }

private:
    std::unique_ptr<IWindow> m_inner;
    FrameHook m_hook;
};

bool StartMenuShown()
{
    for (CPInterface* face : InterfaceList())
        if (std::string(face->GetName()) == "start" && face->IsInterfaceActive())
            return true;
    return false;
}

// Runs the game until `done` tells, at the start of a frame, that what was
// measured has been drawn; the game is then closed as its window is. The
// seconds from the start of the run to that frame start, or a negative
// value when the game ended first.
double RunUntil(const std::function<bool()>& done)
{
    const Clock::time_point start = Clock::now();
    double seconds = -1;
    SetGraphicsSystemFactory([] { return CreateGLGraphicsSystem(); });
    {
        CPApplication application([&] {
            return std::make_unique<HookedWindow>(CreateSdlWindow(), [&] {
                if (seconds < 0 && done()) {
                    seconds = std::chrono::duration<double>(Clock::now() - start).count();
                    PostMessage({WM_CLOSE, 0, 0});
                }
            });
        });
        application.Run();
    }
    SetGraphicsSystemFactory({});
    RestoreDefaultSettings();
    return seconds;
}

void StartToTheMenusFirstFrame(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    GameFolderCopy folder;
    if (!folder.Ok()) {
        state.SkipWithError("the assembled game folder cannot be copied");
        return;
    }
    for (auto _ : state) {
        folder.WriteSettings("screenWidth = 1024\r\nscreenHeight = 768\r\nstartmenu = 0\r\n");
        // The menu is drawn in the frame that shows it: the next frame's
        // start follows its present.
        const double seconds = RunUntil(StartMenuShown);
        if (seconds < 0) {
            state.SkipWithError("the start menu never showed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace

BENCHMARK(StartToTheMenusFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
