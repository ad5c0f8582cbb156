/*
 * Tests CPScriptManager: loading the script list and its Lua files from a temporary working
 * folder, cutting command parameters, routing commands by name, category and object, and the order
 * of CPLuaScript's command queue. The fixture releases the manager before collecting, so the
 * scripts it held can be deleted in that same collection.
 */
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Platform/System.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Keeps the order of the vector, so category checks compare order as well as content.
std::vector<std::string> Names(const std::vector<CPLuaScript*>& scripts)
{
    std::vector<std::string> names;
    for (const CPLuaScript* script : scripts)
        names.push_back(script->GetName());
    return names;
}

class ScriptManager : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The manager holds references to its scripts; releasing it first lets this collection
        // delete them.
        m_manager.reset();
        CollectGarbage();
    }

    LogCapture m_log;
    std::unique_ptr<CPScriptManager> m_manager = std::make_unique<CPScriptManager>();
};

TEST_F(ScriptManager, LoadsTheListAndSkipsAnUnreadableScript)
{
    TempFolder folder;
    // Each line holds a name, a type and categories; line comments and block comments are skipped,
    // a quoted name may contain a space, and names and categories end up lowercase.
    folder.WriteFile("Data/Scripts/list.dat", "// every script of the game\r\n"
                                              "MyScript t_level CatA CATb\r\n"
                                              "/* not yet\r\n"
                                              "   menu t_interface ui */\r\n"
                                              "\r\n"
                                              "bare\r\n"
                                              "missing t_system ui\r\n"
                                              "main t_system UI\r\n"
                                              "\"Game Menu\" t_interface ui\r\n");
    // No file exists for "missing", and menu.lua exists but its entry sits inside the block
    // comment.
    for (const char* file : {"Data/Scripts/myscript.lua", "Data/Scripts/bare.lua", "Data/Scripts/Main.lua",
                             "Data/Scripts/game menu.lua", "Data/Scripts/menu.lua"})
        folder.WriteFile(file, "Update()");
    ScopedWorkingFolder inFolder(folder.Path());
    Platform::ForgetCachedFolders();

    // The missing file makes the load fail, yet the four other scripts are registered.
    EXPECT_FALSE(m_manager->LoadScriptList()) << "an unreadable script is a failure, though the others load";
    const struct {
        const char* name;
        std::int32_t kind;
    } expected[] = {{"myscript", 1}, {"bare", 0}, {"main", 3}, {"game menu", 2}};
    for (const auto& e : expected) {
        CPRefPtr<CPLuaScript> script = m_manager->GetScript(e.name);
        ASSERT_TRUE(script) << e.name;
        EXPECT_EQ(script->GetType(), e.kind) << e.name;
        EXPECT_FALSE(script->IsRunning()) << e.name;
    }
    EXPECT_EQ(m_manager->ScriptNames().size(), 4u);
    EXPECT_FALSE(m_manager->GetScript("missing"));
    // Lookup is case-sensitive: the script was registered as "main".
    EXPECT_FALSE(m_manager->GetScript("Main"));
    // The name of the script that could not be read is logged in quotes.
    EXPECT_TRUE(m_log.Contains("\"missing\"")) << m_log.Text();
    EXPECT_EQ(Names(m_manager->CategoryScripts("cata")), std::vector<std::string>{"myscript"});
    EXPECT_EQ(Names(m_manager->CategoryScripts("catb")), std::vector<std::string>{"myscript"});
    // Category members come back in list-file order.
    EXPECT_EQ(Names(m_manager->CategoryScripts("ui")), (std::vector<std::string>{"main", "game menu"}));
    // The class name is "CPLuaScript-" followed by the script's name.
    EXPECT_EQ(m_manager->GetScript("main")->GetClassName(), "CPLuaScript-main");
}

TEST_F(ScriptManager, MissingListLoadsNothing)
{
    TempFolder folder;
    ScopedWorkingFolder inFolder(folder.Path());
    EXPECT_FALSE(m_manager->LoadScriptList());
    EXPECT_TRUE(m_manager->ScriptNames().empty());
}

TEST_F(ScriptManager, ParametersAreCutAtCommas)
{
    const struct {
        const char* params;
        std::vector<std::string> expected;
    } cases[] = {
        {"", {}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},
        {" 1.5 , -2 ", {"1.5", "-2"}},
        {"\"x,y\",z", {"x,y", "z"}},
        {",a", {"", "a"}},
    };
    // Spaces around each item are trimmed, quotes keep a comma inside an item and are removed, a
    // single trailing empty item is dropped, and leading and middle empty items are kept.
    for (const auto& c : cases) {
        ScriptCommand command = CPScriptManager::BuildCommand("Show_Message", c.params);
        EXPECT_EQ(command.name, "Show_Message");
        EXPECT_EQ(command.params, c.expected) << '"' << c.params << '"';
    }
}

TEST_F(ScriptManager, OnlyRunningScriptsReceiveCommands)
{
    auto add = [&](const std::string& name, bool start) {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource(name, "", 0);
        // Registered under the category "menu" whether or not it is started.
        m_manager->RegisterScript(script, {"menu"});
        if (start)
            script->Start();
        return script;
    };
    CPRefPtr<CPLuaScript> main = add("main", true);
    CPRefPtr<CPLuaScript> listed = add("listed", false);
    CPRefPtr<CPLuaScript> stopped = add("stopped", true);
    stopped->Stop();

    // Both lookups are case-sensitive, so "Main" and "Menu" reach nobody, and an unknown name is
    // dropped.
    m_manager->SendCommandByName("Main", "dropped", "");
    m_manager->SendCommandByName("nobody", "dropped", "");
    m_manager->SendCommandByCategory("Menu", "dropped", "");
    for (CPLuaScript* script : {main.Get(), listed.Get(), stopped.Get()}) {
        m_manager->SendCommandByName(script->GetName(), "by_name", "");
        m_manager->SendCommandByObject(script, "by_object", "");
    }
    m_manager->SendCommandByCategory("menu", "by_category", "");
    // A null script is dropped.
    m_manager->SendCommandByObject(nullptr, "dropped", "");

    // Registered but never started, so it took no command.
    EXPECT_EQ(listed->QueuedCommandCount(), 0u);
    // Stopped before sending, so it took none either.
    EXPECT_EQ(stopped->QueuedCommandCount(), 0u);
    std::vector<std::string> received;
    while (main->SetNextCommand())
        received.push_back(main->GetCurrentCommand()->name);
    // Only the running script received its three commands, in the order they were sent.
    EXPECT_EQ(received, (std::vector<std::string>{"by_name", "by_object", "by_category"}));
}

TEST_F(ScriptManager, SetNextCommandWalksTheQueueOldestFirst)
{
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    // An empty queue gives false and no current command.
    EXPECT_FALSE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand(), nullptr);
    script->PushCommand(ScriptCommand{"a", {}});
    script->PushCommand(ScriptCommand{"b", {}});
    ASSERT_TRUE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand()->name, "a");
    script->PushCommand(ScriptCommand{"c", {}}); // arrives while "a" is read
    ASSERT_TRUE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand()->name, "b");
    ASSERT_TRUE(script->SetNextCommand());
    EXPECT_EQ(script->GetCurrentCommand()->name, "c");
    // SetNextCommand removes the previous current command before advancing, so "c" still counts
    // here.
    EXPECT_EQ(script->QueuedCommandCount(), 1u); // the current one stays queued until the next call
    EXPECT_FALSE(script->SetNextCommand());
    // Once the queue runs dry, the current command becomes null and the count drops to 0.
    EXPECT_EQ(script->GetCurrentCommand(), nullptr);
    EXPECT_EQ(script->QueuedCommandCount(), 0u);
    EXPECT_FALSE(script->SetNextCommand());
}

// Enough commands to wrap the queue's storage and to grow it while wrapped.
TEST_F(ScriptManager, LongQueuesKeepTheirOrder)
{
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    int sent = 0;
    int read = 0;
    std::vector<int> received;
    // 12 + 9 + 30 + 3 + 70 = 124 commands in all, each burst sent while about four are still
    // unread.
    for (int burst : {12, 9, 30, 3, 70}) {
        for (int i = 0; i < burst; ++i)
            script->PushCommand(ScriptCommand{std::to_string(sent++), {}});
        // Read all but a few, so the next burst lands behind the ones left.
        while (sent - read > 4 && script->SetNextCommand()) {
            received.push_back(std::stoi(script->GetCurrentCommand()->name));
            ++read;
        }
    }
    while (script->SetNextCommand())
        received.push_back(std::stoi(script->GetCurrentCommand()->name));
    // Every command arrives exactly once and in the order sent: 0 to 123.
    ASSERT_EQ(received.size(), static_cast<std::size_t>(sent));
    for (int i = 0; i < sent; ++i)
        EXPECT_EQ(received[static_cast<std::size_t>(i)], i);
}

} // namespace
