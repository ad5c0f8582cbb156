#pragma once

#include "Core/PHashTable.h"
#include "Core/PLuaScript.h"

#include <string>
#include <vector>

// Loads the scripts of "Data\Scripts\list.dat", finds them by name and by
// category, and is the engine's only way to talk to a script: it queues
// commands, it never calls a script function.
class CPScriptManager {
public:
    CPScriptManager();
    virtual ~CPScriptManager();

    CPScriptManager(const CPScriptManager&) = delete;
    CPScriptManager& operator=(const CPScriptManager&) = delete;

    static CPScriptManager* GetInstance();

    // False when the list, or a script it names, cannot be read; the scripts
    // that can be read are loaded all the same.
    bool LoadScriptList();

    // Enters a loaded script under its name (replacing one of the same name
    // there) and at the end of each category's list.
    void RegisterScript(const CPRefPtr<CPLuaScript>& script, const std::vector<std::string>& categories);

    // The script of that exact name, or an empty reference.
    CPRefPtr<CPLuaScript> GetScript(const std::string& name);

    // Parameters are one text cut at ","; a script that is not running
    // receives nothing.
    void SendCommandByName(const std::string& scriptName, const std::string& command, const std::string& params);
    void SendCommandByCategory(const std::string& category, const std::string& command, const std::string& params);
    void SendCommandByObject(CPLuaScript* script, const std::string& command, const std::string& params);

    // The command the senders queue: the name as given, the parameters cut
    // at "," (quotes group), each trimmed.
    static ScriptCommand BuildCommand(const std::string& command, const std::string& params);

    // Diagnostics and tests: the names in the name table's order.
    std::vector<std::string> ScriptNames() const { return m_scriptsByName.Keys(); }
    std::vector<CPLuaScript*> CategoryScripts(const std::string& category) const;

private:
    HashTable<CPRefPtr<CPLuaScript>> m_scriptsByName{100};
    HashTable<std::vector<CPRefPtr<CPLuaScript>>> m_scriptsByCategory{100};
};
