#pragma once

#include "Core/IPTask.h"
#include "Platform/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct lua_State;

// An event for a script: a name and its parameters.
struct ScriptCommand {
    std::string name;
    std::vector<std::string> params;
};

// A queued command: built once and shared by every script it is sent to, so
// a command sent to many scripts is neither copied nor allocated per script.
using SharedScriptCommand = std::shared_ptr<const ScriptCommand>;

// The value the global "Update" yields; a script that yields it is resumed
// in the next frame.
constexpr int kScriptUpdateYield = 7;

// One Lua script run as a coroutine inside a kernel task: its own state, its
// chunk resumed once per pass until it returns, yields something other than
// "Update"'s value, or fails.
class CPLuaScript : public IPTask {
public:
    // The script "main" runs after the timer, music and input, before the
    // scene objects' scripts.
    static constexpr std::int32_t kMainScriptPriority = 20;

    CPLuaScript();
    ~CPLuaScript() override;

    // Reads "Data\Scripts\<name>.lua" and prepares it to run. A source that
    // does not compile still loads (and fails when it first runs); only an
    // unreadable file fails. Errors name the file.
    HRESULT Load(const std::string& name);
    // The same from source bytes already in memory; errors name the script.
    HRESULT LoadSource(const std::string& name, const char* source, std::size_t size);

    bool Start() override;
    void Update() override;
    std::int32_t GetType() const override { return m_kind; }
    int GetSize() const override { return 152; }
    std::string GetClassName() const override { return "CPLuaScript-" + m_name; }

    // Shutdown: "release_all" reaches the script and it runs once more. A
    // script that never ran hears nothing: its opening code must not run
    // while the engine is going down.
    void ReleaseAll();

    void SetKind(std::int32_t kind) { m_kind = kind; }
    const std::string& GetName() const { return m_name; }
    bool IsFinished() const { return m_finished; }

    // --- Command queue: oldest first; the current one is the oldest ---
    void PushCommand(SharedScriptCommand command);
    // Sees every command as it is queued on a script, for diagnostics and for
    // tests that follow the game as its scripts hear it; null for none.
    using CommandTrace = std::function<void(const CPLuaScript& script, const ScriptCommand& command)>;
    static void SetCommandTrace(CommandTrace trace);
    void PushCommand(ScriptCommand command) { PushCommand(std::make_shared<const ScriptCommand>(std::move(command))); }
    // Drops the current command and makes the oldest waiting one current;
    // false when none is left.
    bool SetNextCommand();
    // The command being read, or null.
    const ScriptCommand* GetCurrentCommand() const { return m_hasCurrent ? m_commands[m_firstCommand].get() : nullptr; }
    std::size_t QueuedCommandCount() const { return m_commandCount; }

private:
    HRESULT LoadChunk(const std::string& name, const char* source, std::size_t size, const std::string& chunkName);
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
    bool m_resumed = false;
    // A ring whose size is a power of two, grown when full and never shrunk,
    // so a steady flow of commands costs no allocation.
    std::vector<SharedScriptCommand> m_commands;
    std::size_t m_firstCommand = 0;
    std::size_t m_commandCount = 0;
    bool m_hasCurrent = false;
};
