// The launcher program's set-up, as its entry runs it: the race classes
// stand behind the game's access points (the object loader among them), new
// script states get the launcher build's tables, the given browser makes the
// pages' views, and a launcher started from elsewhere runs in its own folder.
#include "RaceHarness.h"

#include "Core/PLuaScript.h"
#include "Core/ScriptBindings.h"
#include "Game/PGameData.h"
#include "Game/PLevelBranch.h"
#include "LauncherExtras/LauncherBindingTables.h"
#include "LauncherExtras/LauncherSetUp.h"
#include "LauncherExtras/PRaceGameData.h"
#include "LauncherExtras/PRaceLevel.h"
#include "LauncherExtras/PRaceObjectLoader.h"
#include "LauncherExtras/PRacePhysics.h"
#include "Platform/Browser.h"
#include "Platform/System.h"
#include "ScriptApi/BindingTables.h"

#include <filesystem>

namespace {

TEST(LauncherSetUp, InstallsTheRaceClassesTheLauncherTablesAndTheBrowser)
{
    RunIsolated([] {
        LogCapture log;
        TempFolder elsewhere;
        ScopedWorkingFolder started(elsewhere.Path());
        std::vector<std::string> events;
        Platform::HeadlessBrowsers browsers(events);
        ScopedDefaultSettings settings;
        CPScriptManager scripts;

        SetUpLauncher(browsers);

        // The race game data is the store every new game data comes from.
        std::unique_ptr<CPGameData> data = CPGameData::Create();
        EXPECT_NE(dynamic_cast<CPRaceGameData*>(data.get()), nullptr);
        data.reset();
        CPRefPtr<CPLevelBranch> branch = CPLevelBranch::Create();
        EXPECT_NE(dynamic_cast<CPRaceLevelBranch*>(branch.Get()), nullptr);
        CPRefPtr<CPPhysics> physics = CPPhysics::Create();
        EXPECT_NE(dynamic_cast<CPRacePhysics*>(physics.Get()), nullptr);
        physics.Reset();
        branch.Reset();
        // The program's object loader reads meshes by the launcher's rules.
        EXPECT_NE(dynamic_cast<CPRaceObjectLoader*>(CPObjectLoader::Create().get()), nullptr);

        const std::vector<const ScriptFunction*> tables = {g_baseScriptFunctions, LauncherGameScriptFunctions(),
                                                           LauncherFullRenderScriptFunctions()};
        EXPECT_EQ(ScriptBindingTables(), tables);
        // A new script sees the race-only functions and not the game's medals.
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        const std::string source = "assert(type(IsTimeMode) == 'function' and type(GetBestTimeAttack) == 'function' "
                                   "and GetMedalsCount == nil)";
        ASSERT_EQ(script->LoadSource("probe", source.data(), source.size()), S_OK);
        script->Start();
        script->Update();
        EXPECT_TRUE(script->IsFinished());
        EXPECT_FALSE(script->IsKilled()) << log.Text();

        EXPECT_EQ(&Platform::BrowserBackend(), &browsers);

        // Started in a folder without "Data": the program's own folder.
        std::error_code error;
        EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), Platform::ExecutableFolder(), error))
            << std::filesystem::current_path();
        EXPECT_NE(log.Text().find("the launcher runs from"), std::string::npos) << log.Text();
        script.Reset();
        CollectGarbage();
    });
}

} // namespace
