#include "LauncherExtras/LauncherSetUp.h"

#include "Core/PLog.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/NRaceSound.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PRaceObjectLoader.h"
#include "LauncherExtras/PRacePhysics.h"
#include "Platform/Browser.h"
#include "Platform/System.h"

#include <string>

void SetUpLauncher(Platform::IBrowserBackend& browser)
{
    InstallRaceGameDataFactory();
    // The race physics and AI records stand where the game's would.
    InstallRaceAccessPoints();
    InstallRaceLevelBranches();
    InstallRaceObjectLoader();
    CNRaceSound::Install();
    InstallLauncherScriptBindings();
    Platform::SetDefaultBrowserBackend(&browser);
    // Started from elsewhere (a menu, a terminal), the launcher still finds
    // its data, and the game it starts finds the same folder.
    const std::string folder = Platform::EnterInstallationFolder();
    if (!folder.empty())
        CPLog::GetInstance()->Write(0, "The working folder holds no \"Data\": the launcher runs from %s\n",
                                    folder.c_str());
}
