// The launcher program: the engine's launcher profile, the installation
// folder, and the launcher's run. The command line is not read.
#include "Core/BuildProfile.h"
#include "Core/PLog.h"
#include "Launcher/PLauncherApplication.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/NRaceSound.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRacePhysics.h"
#include "Platform/Browser.h"
#include "Platform/System.h"

int main()
{
    SetEngineProfile(EngineProfile::Launcher);
    InstallRaceGameDataFactory();
    // The race physics and AI records stand where the game's would.
    InstallRaceAccessPoints();
    CNRaceSound::Install();
    InstallLauncherScriptBindings();
    Platform::SetDefaultBrowserBackend(&Platform::WebKitBrowserBackend());
    // Started from elsewhere (a menu, a terminal), the launcher still finds
    // its data, and the game it starts finds the same folder.
    const std::string folder = Platform::EnterInstallationFolder();
    if (!folder.empty())
        CPLog::GetInstance()->Write(0, "The working folder holds no \"Data\": the launcher runs from %s\n",
                                    folder.c_str());
    return LauncherWinMain();
}
