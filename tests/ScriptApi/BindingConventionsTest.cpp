/*
 * Checks the conventions the three script binding tables share. Each table must list its names in
 * the order kept in BindingOrder. Aliases and placeholder names must resolve to one shared C
 * function. A later table's entry must win over an earlier entry with the same name. The argument
 * readers are checked for what they make of each kind of Lua value. Two tests cover reference
 * bookkeeping: a script gives back only the references it took and releases the rest when it
 * closes, and a Lua state releases its owned results when it is closed. ScriptFixture collects
 * every Tick or Record string in s_ticks for the assertions.
 */
#include "ScriptFixture.h"
#include "support/BindingOrder.h"

#include "Game/PGameObject.h"
#include "ScriptApi/ScriptArguments.h"
#include "ScriptApi/ScriptReferences.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>

namespace {

using namespace BindingOrder;

// Walks the table until it reaches the entry whose name is null and collects the names in table
// order. The table must end with that entry.
std::vector<std::string> Names(const ScriptFunction* table)
{
    std::vector<std::string> names;
    for (; table->name; ++table)
        names.push_back(table->name);
    return names;
}

using BindingTables = ScriptFixture;

TEST_F(BindingTables, EveryTableHoldsEveryNameInOrder)
{
    // Comparing the vectors checks both the contents and the order, so a name that is moved, added
    // or dropped fails here.
    EXPECT_EQ(Names(g_baseScriptFunctions), kBaseOrder);
    // Of the names in both tables only the later table's function is
    // reached, so the game table may leave those two out, and only those.
    EXPECT_EQ(Names(g_gameScriptFunctions), Without(kGameOrder, {"SetCursor", "GetWindowPosition"}));
    EXPECT_EQ(Names(g_renderScriptFunctions), kRenderOrder);
}

int First(lua_State* state)
{
    lua_pushstring(state, "first");
    return 1;
}
int Second(lua_State* state)
{
    lua_pushstring(state, "second");
    return 1;
}

// Returns the function of the first entry whose name matches, or nullptr if no entry matches.
// Names are compared by their text, so names from different tables can match.
lua_CFunction Find(const ScriptFunction* table, const char* name)
{
    for (; table->name; ++table)
        if (std::string(table->name) == name)
            return table->function;
    return nullptr;
}

TEST_F(BindingTables, AliasesShareOneFunction)
{
    // Equal function pointers show that the two names run one C function.
    EXPECT_EQ(Find(g_gameScriptFunctions, "DeactivateInterface"), Find(g_baseScriptFunctions, "DeactivateObject"));
    EXPECT_EQ(Find(g_renderScriptFunctions, "ClearGlobalTimer"), Find(g_gameScriptFunctions, "ClearTimer"));
    for (const char* name : {"SetBrightness", "DumpAIInfo", "DrawArrow"})
        EXPECT_EQ(Find(g_gameScriptFunctions, name), &ScriptApi::EmptyFunction) << name;
    for (const char* name : {"PlayVideo", "PlayVideoNoSound", "PlayVideo1", "StopVideo", "StopVideo1"})
        EXPECT_EQ(Find(g_renderScriptFunctions, name), &ScriptApi::EmptyFunction) << name;
}

TEST_F(BindingTables, LaterTablesOverrideEarlierNamesAndUpdateComesFirst)
{
    static const ScriptFunction early[] = {{"Shared", First}, {"Update", First}, {nullptr, nullptr}};
    static const ScriptFunction late[] = {{"Shared", Second}, {nullptr, nullptr}};
    // The test tables come first, so Tick from s_testFunctions is still available after them.
    ScopedScriptTables tables({early, late, s_testFunctions});
    AddScript("order", "Tick(Shared()) Tick(Update())")->Update();
    // Shared gives "second" because the late table's entry wins. Update gives "first" because only
    // the early table names it.
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"second", "first"}));
}

TEST_F(BindingTables, EmptyFunctionReturnsNothing)
{
    // Each placeholder gets three arguments of different kinds. select('#', ...) counts the
    // returned values, so "0" means nothing was returned, not even nil.
    AddScript("empty", "for _, n in ipairs({'SetBrightness', 'DumpAIInfo', 'DrawArrow', 'PlayVideo',\n"
                       "    'PlayVideoNoSound', 'PlayVideo1', 'StopVideo', 'StopVideo1'}) do\n"
                       "  Tick(select('#', _G[n]('x', 1, {})))\n"
                       "end\n")
        ->Update();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"0", "0", "0", "0", "0", "0", "0", "0"}));
}

// What each reader makes of argument 1.
int ReadAll(lua_State* state)
{
    std::string_view text;
    // When this is false, the text slot of the line is printed as "-".
    const bool hasText = ScriptApi::ReadPlainString(state, 1, text);
    char line[160];
    // The fields are, in order: number, int, bool, text, and whether an object was found. The
    // expected strings in EachKindOfValue follow this order.
    std::snprintf(line, sizeof(line), "%g %d %d %s %d", ScriptApi::ReadNumber(state, 1), ScriptApi::ReadInt(state, 1),
                  ScriptApi::ReadBool(state, 1), hasText ? std::string(text).c_str() : "-",
                  ScriptApi::ReadObject<IPMMObject>(state, 1) != nullptr);
    ScriptFixture::Record(line);
    return 0;
}

class Readers : public ScriptFixture {
protected:
    // ReadAll is added after the full binding set, and the empty entry ends the table as Names and
    // Find expect.
    const ScriptFunction m_readers[2] = {{"ReadAll", ReadAll}, {nullptr, nullptr}};
    // Declared after m_readers because members are initialized in declaration order, and this
    // initializer reads m_readers.
    ScopedScriptTables m_withReaders{
        {g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions, s_testFunctions, m_readers}};
};

TEST_F(Readers, EachKindOfValue)
{
    CPRefPtr<CPGameObject> live(new CPGameObject("live"));
    // The serial of an object that is destroyed when its scope ends and then collected, so
    // StringToPointer with it finds no object.
    std::int32_t staleSerial = 0;
    {
        CPRefPtr<CPGameObject> gone(new CPGameObject("gone"));
        staleSerial = gone->GetSerial();
    }
    CollectGarbage();
    const std::string serial = std::to_string(live->GetSerial());
    // Some worked rows: '12' reads as the number 12. 1e300 and -1e300 saturate the int to
    // 2147483647 and -2147483648. -2.7 truncates to -2. ReadBool gives 1 for every row except nil
    // and a missing argument. Only the live object's handle sets the last field, while its serial
    // passed as plain text does not.
    const struct {
        std::string argument;
        std::string expected;
    } cases[] = {
        {"12", "12 12 1 12 0"},
        {"'12'", "12 12 1 12 0"},
        {"-2.7", "-2.7 -2 1 -2.7 0"},
        {"'abc'", "0 0 1 abc 0"},
        {"nil", "0 0 0 - 0"},
        {"", "0 0 0 - 0"},
        {"{}", "0 0 1 - 0"},
        {"true", "0 0 1 - 0"},
        {"0", "0 0 1 0 0"},
        {"''", "0 0 1  0"},
        {"1e300", "1e+300 2147483647 1 1e+300 0"},
        {"-1e300", "-1e+300 -2147483648 1 -1e+300 0"},
        {"0/0", "-nan 0 1 -nan 0"},
        {"StringToPointer('0')", "0 0 1 - 0"},
        {"StringToPointer('" + std::to_string(staleSerial) + "')", "0 0 1 - 0"},
        {"StringToPointer('" + serial + "')", "0 0 1 - 1"},
        // The serial's text is not the object.
        {"'" + serial + "'", serial + " " + serial + " 1 " + serial + " 0"},
        {"io.stdout", "0 0 1 - 0"},
    };
    std::string source;
    std::vector<std::string> expected;
    // All the calls go into one script, one ReadAll per line, so the recorded lines come back in
    // case order.
    for (const auto& c : cases) {
        source += "ReadAll(" + c.argument + ")\n";
        expected.push_back(c.expected);
    }
    AddScript("readers", source)->Update();
    EXPECT_EQ(s_ticks, expected);
}

// A minimal object with a fixed size and class name, so its reference count can be watched with
// nothing else holding it.
class Probe : public IPMMObject {
public:
    int GetSize() const override { return 16; }
    std::string GetClassName() const override { return "Probe"; }
};

TEST_F(BindingTables, ScriptReleasesOnlyWhatItTookAndTheRestWhenItCloses)
{
    CPRefPtr<Probe> probe(new Probe());
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    const std::string source = "local p = StringToPointer('" + ObjectToText(probe.Get()) +
                               "')\n"
                               "Release(p) Release(p)\n" // holds none: the engine's reference stays
                               "AddRef(p) AddRef(p) Release(p) AddRef(p)\n";
    script->LoadSource("ledger", source.data(), source.size());
    script->Start();
    script->Update();
    EXPECT_FALSE(script->IsKilled());
    // The count is 3: the test's own reference plus the script's net 2 (three AddRef calls and one
    // Release).
    EXPECT_EQ(probe->GetRefCount(), 3);
    EXPECT_TRUE(m_log.Contains("holds no reference")) << m_log.Text();
    script.Reset();
    CollectGarbage();
    // Destroying the script and collecting returns its two remaining references, which leaves only
    // the test's own.
    EXPECT_EQ(probe->GetRefCount(), 1);
}

TEST_F(BindingTables, OwnedResultsAreCountedForTheirScript)
{
    // A bare Lua state with no CPLuaScript around it, so only PushOwnedObject's own bookkeeping is
    // counted.
    lua_State* state = luaL_newstate();
    CPRefPtr<Probe> probe(new Probe());
    ScriptApi::PushOwnedObject(state, probe.Get());
    ScriptApi::PushOwnedObject(state, nullptr);
    // The null push still adds a stack slot (the top is 2) but counts nothing, and the probe is
    // counted once for this state.
    EXPECT_EQ(ScriptApi::ScriptReferenceCount(state, probe->GetSerial()), 1);
    EXPECT_EQ(probe->GetRefCount(), 2);
    EXPECT_EQ(lua_gettop(state), 2);
    lua_close(state);
    // Closing the state gives back the reference the owned result held.
    EXPECT_EQ(probe->GetRefCount(), 1);
}

} // namespace
