/*
 * Keeps, for each Lua state, a count of the engine references its scripts hold, keyed by object
 * serial in a ledger stored in the registry. Taking and giving back adjust that count alongside
 * AddRef and Release. The ledger's collector releases whatever remains when the state closes.
 */
#include "ScriptApi/ScriptReferences.h"

#include "Core/PLog.h"
#include "Core/ScriptBindings.h"

#include <new>
#include <unordered_map>

namespace ScriptApi {

namespace {

using Ledger = std::unordered_map<std::int32_t, int>;

// Its address is the ledger's key in the state's registry.
const char kLedgerKey = 0;

int CloseLedger(lua_State* state)
{
    // Objects that no longer resolve from their serial are skipped, and their counts are dropped
    // without a release. The destructor is run by hand because Lua frees the userdata memory
    // without running C++ destructors.
    auto* ledger = static_cast<Ledger*>(lua_touserdata(state, 1));
    for (const auto& [serial, count] : *ledger)
        if (IPMMObject* object = FindObjectOfClass<IPMMObject>(serial))
            for (int i = 0; i < count; ++i)
                object->Release();
    ledger->~Ledger();
    return 0;
}

// The state's ledger; made on first use when `create` is set. It lives in
// the registry as a userdata whose collector gives the references back when
// the state closes.
Ledger* FindLedger(lua_State* state, bool create)
{
    lua_pushlightuserdata(state, const_cast<char*>(&kLedgerKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    auto* ledger = static_cast<Ledger*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    if (ledger || !create)
        return ledger;
    // Four slots are needed, because the key, the userdata, its metatable and the collector
    // function are all on the stack at once.
    luaL_checkstack(state, 4, "no room for the reference ledger");
    lua_pushlightuserdata(state, const_cast<char*>(&kLedgerKey));
    void* memory = lua_newuserdata(state, sizeof(Ledger));
    ledger = new (memory) Ledger();
    lua_newtable(state);
    lua_pushcfunction(state, CloseLedger);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    // The key was pushed before the userdata, so this sets registry[key] to the ledger and leaves
    // the stack as it was.
    lua_rawset(state, LUA_REGISTRYINDEX);
    return ledger;
}

} // namespace

void TakeScriptReference(lua_State* state, IPMMObject* object)
{
    if (!object)
        return;
    Ledger* ledger = FindLedger(state, true);
    // References are counted by serial, not address. Taking twice gives a count of 2, which needs
    // two give-backs.
    ++(*ledger)[object->GetSerial()];
    object->AddRef();
}

bool GiveBackScriptReference(lua_State* state, IPMMObject* object)
{
    if (!object)
        return false;
    Ledger* ledger = FindLedger(state, false);
    auto found = ledger ? ledger->find(object->GetSerial()) : Ledger::iterator();
    if (!ledger || found == ledger->end()) {
        CPLog::GetInstance()->Write(0, "Release: the script holds no reference on %s\n",
                                    object->GetClassName().c_str());
        return false;
    }
    // The entry is removed at zero, so ScriptReferenceCount reads 0 and any further give-back is
    // refused.
    if (--found->second == 0)
        ledger->erase(found);
    object->Release();
    return true;
}

int ScriptReferenceCount(lua_State* state, std::int32_t serial)
{
    const Ledger* ledger = FindLedger(state, false);
    if (!ledger)
        return 0;
    auto found = ledger->find(serial);
    return found == ledger->end() ? 0 : found->second;
}

void PushOwnedObject(lua_State* state, IPMMObject* object)
{
    TakeScriptReference(state, object);
    PushScriptObject(state, object);
}

} // namespace ScriptApi
