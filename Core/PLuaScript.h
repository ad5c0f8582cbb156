#pragma once

#include "Core/IPTask.h"
#include "Platform/Result.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct lua_State;

// An event for a script: a name and its parameters, copied into each
// receiving script's queue.
struct ScriptCommand {
    std::string name;
    std::vector<std::string> params;
};

// The value the global "Update" yields; a script that yields it is resumed
// in the next frame.
constexpr int kScriptUpdateYield = 7;

// One Lua script run as a coroutine inside a kernel task: its own state, its
// chunk resumed once per pass until it returns, yields something other than
// "Update"'s value, or fails.
class CPLuaScript : public IPTask {
public:
    CPLuaScript();
    ~CPLuaScript() override;

    // Reads "Data\Scripts\<name>.lua" and prepares it to run. A source that
    // does not compile still loads (and fails when it first runs); only an
    // unreadable file fails.
    HRESULT Load(const std::string& name);
    // The same from source bytes already in memory.
    HRESULT LoadSource(const std::string& name, const char* source, std::size_t size);

    bool Start() override;
    void Update() override;
    std::int32_t GetType() const override { return m_kind; }
    int GetSize() const override { return 152; }
    std::string GetClassName() const override { return "CPLuaScript-" + m_name; }

    // Shutdown: "release_all" reaches the script and it runs once more.
    void ReleaseAll();

    void SetKind(std::int32_t kind) { m_kind = kind; }
    const std::string& GetName() const { return m_name; }
    bool IsFinished() const { return m_finished; }

    // --- Command queue: newest at the front, the current one at the back ---
    void PushCommand(const ScriptCommand& command) { m_commands.push_front(command); }
    void PushCommand(ScriptCommand&& command) { m_commands.push_front(std::move(command)); }
    // Drops the current command and makes the oldest waiting one current;
    // false when none is left.
    bool SetNextCommand();
    // The command being read, or null.
    const ScriptCommand* GetCurrentCommand() const { return m_hasCurrent ? &m_commands.back() : nullptr; }
    std::size_t QueuedCommandCount() const { return m_commands.size(); }

private:
    void CreateState();
    void CloseState();
    void ReportError(lua_State* thread);

    std::int32_t m_kind = 0;
    std::string m_name;
    lua_State* m_state = nullptr;
    lua_State* m_coroutine = nullptr;
    std::vector<char> m_source;
    bool m_compiled = false;
    bool m_finished = true;
    std::deque<ScriptCommand> m_commands;
    bool m_hasCurrent = false;
};
