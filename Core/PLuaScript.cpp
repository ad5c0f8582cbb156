#include "Core/PLuaScript.h"

#include "Core/PFileReader.h"
#include "Core/PLog.h"
#include "Core/ScriptBindings.h"
#include "Platform/System.h"

#include <cmath>

namespace {

const char* const kScriptErrorReport = "\nScript Error!\n%s\n";

// The global "Update": hands the frame back to the engine.
int ScriptUpdate(lua_State* state)
{
    lua_pushnumber(state, kScriptUpdateYield);
    return lua_yield(state, 1);
}

int CheckScriptInt(lua_State* state, int index)
{
    return ScriptNumberToInt(luaL_checknumber(state, index));
}

// math.random as the engine's generator answers it: one generator for the
// engine and every script, drawing as the C runtime's rand() did.
int ScriptRandom(lua_State* state)
{
    // The remainder keeps r below 1.
    lua_Number r = static_cast<lua_Number>(Platform::Rand() % Platform::RAND_MAX_VALUE) /
                   static_cast<lua_Number>(Platform::RAND_MAX_VALUE);
    switch (lua_gettop(state)) {
    case 0:
        lua_pushnumber(state, r);
        break;
    case 1: {
        int upper = CheckScriptInt(state, 1);
        luaL_argcheck(state, 1 <= upper, 1, "interval is empty");
        lua_pushnumber(state, std::floor(r * upper) + 1);
        break;
    }
    case 2: {
        int lower = CheckScriptInt(state, 1);
        int upper = CheckScriptInt(state, 2);
        luaL_argcheck(state, lower <= upper, 2, "interval is empty");
        // In doubles: the width of the full int range does not fit an int.
        lua_Number width = static_cast<lua_Number>(upper) - lower + 1;
        lua_pushnumber(state, std::floor(r * width) + lower);
        break;
    }
    default:
        return luaL_error(state, "wrong number of arguments");
    }
    return 1;
}

int ScriptRandomSeed(lua_State* state)
{
    Platform::Srand(static_cast<unsigned int>(CheckScriptInt(state, 1)));
    return 0;
}

// Reached only by an error outside any protected call; Lua ends the program
// when it returns.
int ScriptPanic(lua_State* state)
{
    const char* message = lua_tostring(state, -1);
    CPLog::GetInstance()->Write(0, kScriptErrorReport, message ? message : "(no message)");
    return 0;
}

void OpenLibraries(lua_State* state)
{
    // No package loader and no debug library; os is its own library here.
    static const luaL_Reg libraries[] = {
        {"", luaopen_base},
        {LUA_IOLIBNAME, luaopen_io},
        {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
        {LUA_TABLIBNAME, luaopen_table},
    };
    for (const luaL_Reg& library : libraries) {
        lua_pushcfunction(state, library.func);
        lua_pushstring(state, library.name);
        lua_call(state, 1, 0);
    }
    lua_getglobal(state, LUA_MATHLIBNAME);
    lua_pushcfunction(state, ScriptRandom);
    lua_setfield(state, -2, "random");
    lua_pushcfunction(state, ScriptRandomSeed);
    lua_setfield(state, -2, "randomseed");
    lua_pop(state, 1);
}

} // namespace

CPLuaScript::CPLuaScript() = default;

CPLuaScript::~CPLuaScript()
{
    CloseState();
}

void CPLuaScript::CloseState()
{
    if (m_state)
        lua_close(m_state);
    m_state = nullptr;
    m_coroutine = nullptr;
    m_compiled = false;
}

void CPLuaScript::CreateState()
{
    m_state = luaL_newstate();
    OpenLibraries(m_state);
    lua_atpanic(m_state, ScriptPanic);
    lua_pushcfunction(m_state, ScriptUpdate);
    lua_setglobal(m_state, "Update");
    for (const ScriptFunction* table : ScriptBindingTables())
        RegisterScriptFunctions(m_state, table);
    // Stays on the main stack, which keeps it from the collector.
    m_coroutine = lua_newthread(m_state);
}

HRESULT CPLuaScript::Load(const std::string& name)
{
    m_name = name;
    const std::string path = "Data\\Scripts\\" + name + ".lua";
    CPFileReader reader(path, false);
    HRESULT hr = reader.Load();
    if (FAILED(hr))
        return hr;
    // "@" makes Lua print the chunk name as a file name: "Data\Scripts\x.lua:3: ...".
    return LoadChunk(name, reinterpret_cast<const char*>(reader.GetData()), static_cast<std::size_t>(reader.GetSize()),
                     "@" + path);
}

HRESULT CPLuaScript::LoadSource(const std::string& name, const char* source, std::size_t size)
{
    return LoadChunk(name, source, size, "=" + name);
}

HRESULT CPLuaScript::LoadChunk(const std::string& name, const char* source, std::size_t size,
                               const std::string& chunkName)
{
    m_name = name;
    m_source.assign(source, source + size);
    m_resumed = false;
    CloseState();
    CreateState();
    m_compiled = luaL_loadbuffer(m_coroutine, m_source.data(), m_source.size(), chunkName.c_str()) == 0;
    if (m_compiled) {
        PushScriptObject(m_state, this);
        lua_setglobal(m_state, "globalObject");
    } else {
        // The message sits where the chunk would; the script fails at its first run.
        ReportError(m_coroutine);
    }
    return S_OK;
}

bool CPLuaScript::Start()
{
    if (m_running)
        return false;
    m_finished = false;
    return IPTask::Start();
}

void CPLuaScript::ReportError(lua_State* thread)
{
    const char* message = lua_gettop(thread) > 0 ? lua_tostring(thread, -1) : nullptr;
    if (message) {
        CPLog::GetInstance()->Write(0, kScriptErrorReport, message);
    } else {
        std::string text = m_name + ": error object is not a string";
        CPLog::GetInstance()->Write(0, kScriptErrorReport, text.c_str());
    }
}

void CPLuaScript::Update()
{
    if (m_finished || !m_coroutine)
        return;
    if (!m_compiled) {
        Kill();
        m_finished = true;
        return;
    }
    m_resumed = true;
    int status = lua_resume(m_coroutine, 0);
    if (status != 0 && status != LUA_YIELD) {
        // The message is on top of the failed coroutine's stack.
        if (lua_gettop(m_coroutine) > 0 && lua_isstring(m_coroutine, -1))
            Kill();
        ReportError(m_coroutine);
        m_finished = true;
        lua_settop(m_coroutine, 0);
        return;
    }
    m_finished = true;
    if (lua_gettop(m_coroutine) > 0 && lua_isnumber(m_coroutine, 1) &&
        std::trunc(lua_tonumber(m_coroutine, 1)) == kScriptUpdateYield)
        m_finished = false;
    // What it handed back is read; the next resume starts from a clean stack.
    lua_settop(m_coroutine, 0);
}

void CPLuaScript::ReleaseAll()
{
    if (!m_resumed)
        return;
    PushCommand(ScriptCommand{"release_all", {}});
    if (m_coroutine)
        Update();
}

namespace {

CPLuaScript::CommandTrace& Trace()
{
    static CPLuaScript::CommandTrace trace;
    return trace;
}

} // namespace

void CPLuaScript::SetCommandTrace(CommandTrace trace)
{
    Trace() = std::move(trace);
}

void CPLuaScript::PushCommand(SharedScriptCommand command)
{
    if (Trace() && command)
        Trace()(*this, *command);
    if (m_commandCount == m_commands.size()) {
        std::vector<SharedScriptCommand> grown(m_commands.empty() ? 16 : m_commands.size() * 2);
        for (std::size_t i = 0; i < m_commandCount; ++i)
            grown[i] = std::move(m_commands[(m_firstCommand + i) & (m_commands.size() - 1)]);
        m_commands.swap(grown);
        m_firstCommand = 0;
    }
    m_commands[(m_firstCommand + m_commandCount) & (m_commands.size() - 1)] = std::move(command);
    ++m_commandCount;
}

bool CPLuaScript::SetNextCommand()
{
    if (m_commandCount == 0)
        return false;
    if (m_hasCurrent) {
        m_commands[m_firstCommand].reset();
        m_firstCommand = (m_firstCommand + 1) & (m_commands.size() - 1);
        --m_commandCount;
    }
    m_hasCurrent = m_commandCount > 0;
    return m_hasCurrent;
}
