// The game program: the engine's build profile, the desktop graphics
// backend, the installation folder, and the application's run. The command
// line is not read.
#include "Core/BuildProfile.h"
#include "Core/PApplication.h"
#include "Core/PLog.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsGL.h"
#include "Platform/System.h"
#include "Platform/Window.h"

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
    // Started from elsewhere (a menu, a terminal), the game still finds its data.
    const std::string folder = Platform::EnterInstallationFolder();
    if (!folder.empty())
        CPLog::GetInstance()->Write(0, "The working folder holds no \"Data\": the game runs from %s\n", folder.c_str());
    HRESULT result = E_FAIL;
    {
        CPApplication application;
        result = application.Run();
    }
    g_endOfRun = true;
    // A start-up that failed is told to whoever started the program.
    return SUCCEEDED(result) ? 0 : 1;
}
