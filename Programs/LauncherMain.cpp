// The launcher program: the engine's launcher profile, set before any engine
// object exists, the launcher build's engine, and the launcher's run. The
// command line is not read.
#include "Core/BuildProfile.h"
#include "Launcher/PLauncherApplication.h"
#include "LauncherExtras/LauncherSetUp.h"
#include "Platform/Browser.h"

int main()
{
    SetEngineProfile(EngineProfile::Launcher);
    SetUpLauncher(Platform::WebKitBrowserBackend());
    return LauncherWinMain();
}
