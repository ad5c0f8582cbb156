// The game program: the engine's build profile, the desktop graphics
// backend, and the application's run. The command line is not read.
#include "Core/BuildProfile.h"
#include "Core/PApplication.h"
#include "Platform/Graphics.h"
#include "Platform/GraphicsGL.h"

int main()
{
    SetEngineProfile(EngineProfile::Game);
    // The numeric locale is never set: every number the engine reads or
    // writes uses the "C" locale, which a program starts in.
    Platform::SetGraphicsSystemFactory(Platform::CreateGLGraphicsSystem);
    HRESULT result = E_FAIL;
    {
        CPApplication application;
        result = application.Run();
    }
    g_endOfRun = true;
    // A start-up that failed is told to whoever started the program.
    return SUCCEEDED(result) ? 0 : 1;
}
