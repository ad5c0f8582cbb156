/*
 * Tests the command queue as scripts see it: sending by name, category or object, stepping through
 * the queue, and reading the current command and its parameters. Recorder scripts drain their
 * queue every frame and tick what arrives, so the order and the parsed parameters can be compared.
 * The last two tests use class-level operator new to place first a script and then an object of
 * another class at the same static address. They check that a script's stale handle, and a handle
 * to a non-script, read as null for commands while AddRef and the text form still behave as the
 * ticks show.
 */
#include "ScriptFixture.h"

#include "Core/ScriptBindings.h"

#include <cstddef>
#include <new>

namespace {

using ScriptCommands = ScriptFixture;

// Drains its queue every frame and ticks "<me>:<command>(<params joined by |>)".
std::string Recorder(const std::string& me)
{
    // globalObject is the running script, and Update waits for the next frame, so each frame
    // drains whatever has queued since.
    return "while true do\n"
           "  while SetNextCommand(globalObject) do\n"
           "    Tick('" +
           me +
           ":' .. GetCurrentCommand(globalObject) .. '(' .. table.concat({GetCurrentParams(globalObject)}, '|') .. "
           "')')\n"
           "  end\n"
           "  Update()\n"
           "end";
}

TEST_F(ScriptCommands, ArriveOldestFirstByNameCategoryAndObject)
{
    // The sender waits for its first command, which carries the listener's text form.
    CPLuaScript* sender = AddScript("sender", "while not SetNextCommand(globalObject) do Update() end\n"
                                              "local target = GetCurrentParams(globalObject)\n"
                                              "SendCommandByName('listener', 'first', ' a , b ')\n"
                                              "SendCommandByCategory('ui', 'second', '')\n"
                                              "SendCommandByObject(StringToPointer(target), 'third', 'x,,y,')\n"
                                              // Text is not an object: only its pointer form is.
                                              "SendCommandByObject(target, 'fourth', '\"q,r\",s')\n"
                                              "SendCommandByName('Listener', 'dropped', '')\n"
                                              "SendCommandByCategory('nobody', 'dropped', '')\n");
    // From the expected ticks: parameters are trimmed, inner empty ones are kept and a trailing
    // one dropped; a text handle, a differently cased name and an unknown category deliver
    // nothing.
    CPLuaScript* listener = AddScript("listener", Recorder("listener"), {"ui"});
    // Added with false as the last argument; though it is in category ui, it ends with nothing
    // queued.
    CPLuaScript* idle = AddScript("idle", Recorder("idle"), {"ui"}, false);
    CPLuaScript* other = AddScript("other", Recorder("other"), {"ui"});
    m_manager->SendCommandByName("sender", "target", ObjectToText(listener));
    // Queued before any frame, so "zero" reaches the listener ahead of the sender's commands.
    m_manager->SendCommandByName("listener", "zero", "0");
    for (int frame = 0; frame < 2; ++frame)
        RunFrame({sender, listener, idle, other});
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"listener:zero(0)", "listener:first(a|b)", "listener:second()",
                                                 "listener:third(x||y)", "other:second()"}));
    EXPECT_EQ(idle->QueuedCommandCount(), 0u);
}

TEST_F(ScriptCommands, QueueSeenFromTheScript)
{
    // GetCurrentCommand returns no values before the first SetNextCommand, and again once the
    // queue runs dry. "two", sent while draining, arrives in the same loop. Nil and text handles
    // give nothing. All 60 parameters of the long list come back.
    AddScript("self", "SendCommandByName('self', 'one', '')\n"
                      "Tick(select('#', GetCurrentCommand(globalObject)))\n"
                      "while SetNextCommand(globalObject) do\n"
                      "  local c = GetCurrentCommand(globalObject)\n"
                      "  Tick(c)\n"
                      "  if c == 'one' then SendCommandByObject(globalObject, 'two', '') end\n"
                      "end\n"
                      "Tick(tostring(SetNextCommand(globalObject)))\n"
                      "Tick(select('#', GetCurrentCommand(globalObject)))\n"
                      "Tick(select('#', GetCurrentParams(globalObject)))\n"
                      "Tick(select('#', GetCurrentCommand(nil)))\n"
                      "Tick(tostring(SetNextCommand('not an object')))\n"
                      "SendCommandByName('self', 'many', string.rep('p,', 60))\n"
                      "SetNextCommand(globalObject)\n"
                      "Tick(select('#', GetCurrentParams(globalObject)))\n")
        ->Update();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"0", "one", "two", "false", "0", "0", "0", "false", "60"}));
}

// Memory shared by a script and, after it is collected, an object of another
// class: a raw address kept by a script would now reach the stranger.
alignas(std::max_align_t) unsigned char g_slot[4096];

// Each class's operator new returns g_slot and its delete does nothing, so an object made after a
// collected one takes its exact address.
class SlotScript : public CPLuaScript {
public:
    static void* operator new(std::size_t size)
    {
        EXPECT_LE(size, sizeof(g_slot));
        return g_slot;
    }
    static void operator delete(void*) {}
};

class SlotStranger : public IPMMObject {
public:
    static void* operator new(std::size_t size)
    {
        EXPECT_LE(size, sizeof(g_slot));
        return g_slot;
    }
    static void operator delete(void*) {}
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "SlotStranger"; }
};

TEST_F(ScriptCommands, HandlesOfACollectedScriptReadAsNull)
{
    CPLuaScript* holder = AddScript("holder", "local asText, asData\n"
                                              "while true do\n"
                                              "  while SetNextCommand(globalObject) do\n"
                                              "    local c, p = GetCurrentCommand(globalObject), "
                                              "GetCurrentParams(globalObject)\n"
                                              "    if c == 'take' then asText = p; asData = StringToPointer(p) end\n"
                                              "    if c == 'use' then\n"
                                              "      SendCommandByObject(asData, 'by_data', '')\n"
                                              "      SendCommandByObject(asText, 'by_text', '')\n"
                                              "      AddRef(asData) AddRef(asData) AddRef(asText) Release(asData)\n"
                                              "      Tick(tostring(SetNextCommand(asData)))\n"
                                              "      Tick(select('#', GetCurrentCommand(asData)))\n"
                                              "      Tick(PointerToString(asData))\n"
                                              "    end\n"
                                              "  end\n"
                                              "  Update()\n"
                                              "end");
    CPRefPtr<CPLuaScript> victim(new SlotScript());
    // 26 is the length of the source text.
    victim->LoadSource("victim", "while true do Update() end", 26);
    victim->Start();
    const std::string serial = ObjectToText(victim.Get());
    void* address = victim.Get();

    m_manager->SendCommandByObject(holder, "take", serial);
    m_manager->SendCommandByObject(holder, "use", "");
    holder->Update();
    // Alive, the handles reach the script in both forms.
    EXPECT_EQ(victim->QueuedCommandCount(), 1u);
    EXPECT_EQ(victim->GetRefCount(), 2);
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"true", "1", serial}));

    // Our reference goes, then the one the script took; the script keeps its handles.
    IPMMObject* raw = victim.Get();
    victim.Reset();
    // Drops the reference the script took, so the count reaches zero and CollectGarbage can free
    // the victim.
    raw->Release();
    CollectGarbage();
    ASSERT_EQ(FindObjectBySerial(std::stoi(serial)), nullptr);

    CPRefPtr<SlotStranger> stranger(new SlotStranger());
    ASSERT_EQ(static_cast<void*>(stranger.Get()), address);
    s_ticks.clear();
    m_manager->SendCommandByObject(holder, "use", "");
    holder->Update();
    EXPECT_EQ(stranger->GetRefCount(), 1);
    // The stale handle queues nothing and adds no references to the stranger now at that address,
    // while PointerToString still gives the old serial; the holder keeps running.
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"false", "0", serial}));
    EXPECT_FALSE(holder->IsKilled());
}

TEST_F(ScriptCommands, ObjectOfAnotherClassReadsAsNull)
{
    CPRefPtr<SlotStranger> stranger(new SlotStranger());
    CPLuaScript* script = AddScript("probe", "while not SetNextCommand(globalObject) do Update() end\n"
                                             "local other = GetCurrentParams(globalObject)\n"
                                             "SendCommandByObject(other, 'x', '')\n"
                                             "Tick(tostring(SetNextCommand(other)))\n"
                                             "AddRef(StringToPointer(other))\n"
                                             "Tick(select('#', GetCurrentParams(StringToPointer(other))))\n");
    m_manager->SendCommandByObject(script, "other", ObjectToText(stranger.Get()));
    script->Update();
    EXPECT_EQ(s_ticks, (std::vector<std::string>{"false", "0"}));
    // Through the text form, sending and SetNextCommand do nothing, and a non-script's current
    // parameters are empty.
    EXPECT_EQ(stranger->GetRefCount(), 2); // AddRef works on any engine object
}

} // namespace
