// The game program: the engine's build profile, the desktop graphics
// backend, the installation folder, and the application's run. The command
// line is not read.
//
// KORVANTA_SCREENSHOT=N:file in the environment writes the frame presented
// before the start of frame N to the file (an uncompressed TGA), for the
// checks that run the real program where nobody sees it.
#include "Core/BuildProfile.h"
#include "Core/PApplication.h"
#include "Core/PLog.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsGL.h"
#include "Platform/Messages.h"
#include "Platform/System.h"
#include "Platform/Window.h"
#include "Render/PRender.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Writes the renderer's back buffer, which still holds the frame last
// presented, as a 32-bit TGA with its rows from the top.
bool WriteBackBuffer(const std::string& path)
{
    CPRender* render = CPRender::GetInstance();
    Platform::IGraphicsDevice* device = render ? render->GetDevice() : nullptr;
    Platform::GraphicsPtr<Platform::ISurface> backBuffer;
    Platform::SurfacePixels pixels;
    if (!device || FAILED(device->GetRenderTarget(0, backBuffer)) ||
        FAILED(Platform::ReadGLSurface(device, backBuffer.Get(), pixels)))
        return false;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    unsigned char header[18] = {};
    header[2] = 2;
    header[12] = static_cast<unsigned char>(pixels.width & 0xFF);
    header[13] = static_cast<unsigned char>(pixels.width >> 8);
    header[14] = static_cast<unsigned char>(pixels.height & 0xFF);
    header[15] = static_cast<unsigned char>(pixels.height >> 8);
    header[16] = 32;
    header[17] = 0x28;
    bool written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
    for (std::uint32_t pixel : pixels.argb) {
        const unsigned char bgra[4] = {static_cast<unsigned char>(pixel), static_cast<unsigned char>(pixel >> 8),
                                       static_cast<unsigned char>(pixel >> 16),
                                       static_cast<unsigned char>(pixel >> 24)};
        written = written && std::fwrite(bgra, 1, 4, out) == 4;
    }
    return std::fclose(out) == 0 && written;
}

// The SDL window, counting the frames at its pump, where the capture is
// taken.
class CapturingWindow : public Platform::IWindow {
public:
    CapturingWindow(int frame, std::string path)
        : m_inner(Platform::CreateSdlWindow()), m_frame(frame), m_path(std::move(path))
    {
    }
    ~CapturingWindow() override { Destroy(); }

    HRESULT Create(const Platform::WindowDesc& desc) override
    {
        const HRESULT hr = m_inner->Create(desc);
        if (SUCCEEDED(hr))
            Platform::SetEventPump([this](int waitMilliseconds) { Pump(waitMilliseconds); });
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
    std::vector<Platform::ScreenMode> GetDisplayModes(int bitsPerPixel) override
    {
        return m_inner->GetDisplayModes(bitsPerPixel);
    }
    void Pump(int waitMilliseconds) override
    {
        if (++m_frames == m_frame && !WriteBackBuffer(m_path))
            CPLog::GetInstance()->Write(0, "The frame cannot be written to %s\n", m_path.c_str());
        m_inner->Pump(waitMilliseconds);
    }
    void SwapBuffers() override { m_inner->SwapBuffers(); }
    void* GetNativeWindow() const override { return m_inner->GetNativeWindow(); }
    void* GetGLContext() const override { return m_inner->GetGLContext(); }

private:
    std::unique_ptr<Platform::IWindow> m_inner;
    int m_frame;
    std::string m_path;
    int m_frames = 0;
};

// The capture asked for in the environment: "N:file".
CPApplication::WindowFactory WindowFromEnvironment()
{
    const char* capture = std::getenv("KORVANTA_SCREENSHOT");
    int frame = 0;
    int consumed = 0;
    if (!capture || std::sscanf(capture, "%d:%n", &frame, &consumed) != 1 || consumed == 0 || frame < 1 ||
        capture[consumed] == '\0')
        return nullptr;
    const std::string path = capture + consumed;
    return [frame, path] { return std::make_unique<CapturingWindow>(frame, path); };
}

} // namespace

int main()
{
    SetEngineProfile(EngineProfile::Game);
    // The numeric locale is never set: every number the engine reads or
    // writes uses the "C" locale, which a program starts in.
    Platform::SetGraphicsSystemFactory(Platform::CreateGLGraphicsSystem);
    // Without a display the game would run where nobody sees it.
    if (!Platform::DisplayConfigured()) {
        CPLog::GetInstance()->Write(0, "No display: the game needs DISPLAY or WAYLAND_DISPLAY (or a video driver "
                                       "chosen with SDL_VIDEODRIVER)\n");
        return 1;
    }
    // Nor where the display named cannot be reached.
    std::string problem;
    if (!Platform::OpenDisplay(problem)) {
        CPLog::GetInstance()->Write(0, "No display: %s\n", problem.c_str());
        return 1;
    }
    // Started from elsewhere (a menu, a terminal), the game still finds its data.
    const std::string folder = Platform::EnterInstallationFolder();
    if (!folder.empty())
        CPLog::GetInstance()->Write(0, "The working folder holds no \"Data\": the game runs from %s\n", folder.c_str());
    HRESULT result = E_FAIL;
    {
        CPApplication application(WindowFromEnvironment());
        result = application.Run();
    }
    g_endOfRun = true;
    // A start-up that failed is told to whoever started the program.
    return SUCCEEDED(result) ? 0 : 1;
}
