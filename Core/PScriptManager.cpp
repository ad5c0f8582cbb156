/*
 * Loads the script list into two tables, one by name and one by category, and turns command text
 * into queued ScriptCommand objects for running scripts. A script enters the tables only through
 * RegisterScript, after its Load succeeded. The three senders share BuildCommand and the IsRunning
 * test, so a stopped or missing script never receives anything. The constructor publishes the
 * manager through GetInstance until it is destroyed.
 */
#include "Core/PScriptManager.h"

#include "Core/PFileReader.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PTokenizer.h"
#include "Core/StringHelpers.h"

namespace {
CPScriptManager* g_scriptManager = nullptr;

const char* const kScriptListPath = "Data\\Scripts\\list.dat";

bool IsRunning(const CPLuaScript* script)
{
    return script && script->IsRunning();
}

std::int32_t KindOfWord(const std::string& word)
{
    if (word == "t_system")
        return TASK_TYPE_SYSTEM;
    if (word == "t_level")
        return TASK_TYPE_LEVEL;
    if (word == "t_interface")
        return TASK_TYPE_INTERFACE;
    return 0;
}
} // namespace

CPScriptManager::CPScriptManager()
{
    g_scriptManager = this;
}

CPScriptManager::~CPScriptManager()
{
    // Each script is told to release before the tables drop their references; the category lists
    // hold the same objects, so releasing them through the name table covers every script once.
    m_scriptsByName.ForEach([](const std::string&, CPRefPtr<CPLuaScript>& script) {
        if (script)
            script->ReleaseAll();
    });
    m_scriptsByCategory.Clear();
    m_scriptsByName.Clear();
    // Only clears the global if it still points here, so destroying an older manager after a newer
    // one was built leaves the newer one reachable.
    if (g_scriptManager == this)
        g_scriptManager = nullptr;
}

CPScriptManager* CPScriptManager::GetInstance()
{
    return g_scriptManager;
}

bool CPScriptManager::LoadScriptList()
{
    CPFileReader file(kScriptListPath, false);
    if (FAILED(file.Load())) {
        CPLog::GetInstance()->Write(0, "Cannot read the script list %s\n", kScriptListPath);
        return false;
    }
    CPLineReader lines(file.GetData(), file.GetSize());
    bool allRead = true;
    // Each line reads "name kind category…", split at spaces; blank categories are dropped, and a
    // category named twice puts the script twice in that list.
    while (lines.ReadNextLine()) {
        CPTokenizer tokens(lines.GetLine(), " ", true);
        std::string name;
        std::string word;
        tokens.NextToken(name);
        ToLower(Trim(name));
        tokens.NextToken(word);
        std::vector<std::string> categories;
        std::string category;
        while (tokens.NextToken(category))
            if (!ToLower(Trim(category)).empty())
                categories.push_back(category);

        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        // An unknown or missing kind word gives kind 0; the kind is set before Load runs.
        script->SetKind(KindOfWord(Trim(word)));
        // One unreadable script must not cost the ones listed after it.
        if (name.empty() || FAILED(script->Load(name))) {
            CPLog::GetInstance()->Write(0, "Cannot read the script \"%s\" listed in %s\n", name.c_str(),
                                        kScriptListPath);
            allRead = false;
            continue;
        }
        RegisterScript(script, categories);
    }
    return allRead;
}

void CPScriptManager::RegisterScript(const CPRefPtr<CPLuaScript>& script, const std::vector<std::string>& categories)
{
    if (!script)
        return;
    // The key is the name the loaded script reports, not the text from the list line.
    m_scriptsByName[script->GetName()] = script;
    for (const std::string& category : categories)
        m_scriptsByCategory[category].push_back(script);
}

CPRefPtr<CPLuaScript> CPScriptManager::GetScript(const std::string& name)
{
    CPRefPtr<CPLuaScript>* found = m_scriptsByName.Find(name);
    return found ? *found : CPRefPtr<CPLuaScript>();
}

std::vector<CPLuaScript*> CPScriptManager::CategoryScripts(const std::string& category) const
{
    std::vector<CPLuaScript*> scripts;
    // The pointers are not owned by the caller; they stay valid only while the category list keeps
    // its references.
    if (const auto* list = m_scriptsByCategory.Find(category))
        for (const CPRefPtr<CPLuaScript>& script : *list)
            scripts.push_back(script.Get());
    return scripts;
}

ScriptCommand CPScriptManager::BuildCommand(const std::string& command, const std::string& params)
{
    ScriptCommand built{command, {}};
    CPTokenizer tokens(params, ",", true);
    std::string token;
    while (tokens.NextToken(token))
        built.params.push_back(Trim(token));
    return built;
}

void CPScriptManager::SendCommandByName(const std::string& scriptName, const std::string& command,
                                        const std::string& params)
{
    CPRefPtr<CPLuaScript>* found = m_scriptsByName.Find(scriptName);
    // The lookup and the running test come first, so no command is built for a script that cannot
    // take it.
    if (!found || !IsRunning(found->Get()))
        return;
    (*found)->PushCommand(std::make_shared<const ScriptCommand>(BuildCommand(command, params)));
}

void CPScriptManager::SendCommandByCategory(const std::string& category, const std::string& command,
                                            const std::string& params)
{
    auto* list = m_scriptsByCategory.Find(category);
    if (!list)
        return;
    bool anyRunning = false;
    for (const CPRefPtr<CPLuaScript>& script : *list)
        anyRunning = anyRunning || IsRunning(script.Get());
    if (!anyRunning)
        return;
    // One shared command object goes to every running script in the list. A script listed twice in
    // the category gets it twice.
    const SharedScriptCommand built = std::make_shared<const ScriptCommand>(BuildCommand(command, params));
    for (const CPRefPtr<CPLuaScript>& script : *list)
        if (IsRunning(script.Get()))
            script->PushCommand(built);
}

void CPScriptManager::SendCommandByObject(CPLuaScript* script, const std::string& command, const std::string& params)
{
    // A null script fails IsRunning, so it is ignored as well.
    if (!IsRunning(script))
        return;
    script->PushCommand(std::make_shared<const ScriptCommand>(BuildCommand(command, params)));
}
