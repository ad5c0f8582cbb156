#pragma once

// Small guards for the process-wide state that engine code reads (globals,
// installed backends and factories, the working folder). Each one puts the
// state in a known shape when made and back when it goes, so fixtures compose
// by holding the guards they need as members, in the order they need them.

#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Core/ScriptBindings.h"
#include "Platform/Audio.h"
#include "Platform/Dialog.h"
#include "Platform/Graphics.h"
#include "Platform/Input.h"
#include "Platform/Messages.h"
#include "Platform/System.h"
#include "support/TempFolder.h"

#include <string>
#include <utility>
#include <vector>

// Keeps a global's value and gives it back at the end; optionally sets a new
// one for the guard's life.
template <typename T> class ScopedGlobal {
public:
    explicit ScopedGlobal(T& global) : m_global(global), m_saved(global) {}
    ScopedGlobal(T& global, T value) : m_global(global), m_saved(global) { m_global = std::move(value); }
    ~ScopedGlobal() { m_global = std::move(m_saved); }
    ScopedGlobal(const ScopedGlobal&) = delete;
    ScopedGlobal& operator=(const ScopedGlobal&) = delete;

private:
    T& m_global;
    T m_saved;
};

// Every standard setting at its default, at the start and at the end.
class ScopedDefaultSettings {
public:
    ScopedDefaultSettings() { RestoreDefaultSettings(); }
    ~ScopedDefaultSettings() { RestoreDefaultSettings(); }
    ScopedDefaultSettings(const ScopedDefaultSettings&) = delete;
    ScopedDefaultSettings& operator=(const ScopedDefaultSettings&) = delete;
};

// No pack archive mounted, at the start and at the end.
class ScopedArchives {
public:
    ScopedArchives() { UnmountArchives(); }
    ~ScopedArchives() { UnmountArchives(); }
    ScopedArchives(const ScopedArchives&) = delete;
    ScopedArchives& operator=(const ScopedArchives&) = delete;
};

// A fresh folder as the working folder, with the folder-listing cache
// forgotten on the way in and out (a listing of another test's folder must
// not answer for this one).
class ScopedGameFolder {
public:
    ScopedGameFolder() : m_working(m_folder.Path()) { Platform::ForgetCachedFolders(); }
    ~ScopedGameFolder() { Platform::ForgetCachedFolders(); }
    ScopedGameFolder(const ScopedGameFolder&) = delete;
    ScopedGameFolder& operator=(const ScopedGameFolder&) = delete;

    const std::string& Path() const { return m_folder.Path(); }
    TempFolder& Folder() { return m_folder; }
    // Writes a file under the folder and lets the next lookup see it.
    void Write(const std::string& relative, const std::string& bytes)
    {
        m_folder.WriteFile(relative, bytes);
        Platform::ForgetCachedFolders();
    }

private:
    TempFolder m_folder;
    ScopedWorkingFolder m_working;
};

// The graphics system factory for the guard's life; none afterwards.
class ScopedGraphicsFactory {
public:
    explicit ScopedGraphicsFactory(Platform::GraphicsSystemFactory factory = {})
    {
        Platform::SetGraphicsSystemFactory(std::move(factory));
    }
    ~ScopedGraphicsFactory() { Platform::SetGraphicsSystemFactory({}); }
    ScopedGraphicsFactory(const ScopedGraphicsFactory&) = delete;
    ScopedGraphicsFactory& operator=(const ScopedGraphicsFactory&) = delete;

    void Set(Platform::GraphicsSystemFactory factory) { Platform::SetGraphicsSystemFactory(std::move(factory)); }
};

// An audio backend installed for the guard's life.
class ScopedAudioBackend {
public:
    explicit ScopedAudioBackend(Platform::IAudioBackend* backend) { Platform::SetAudioBackend(backend); }
    ~ScopedAudioBackend() { Platform::SetAudioBackend(nullptr); }
    ScopedAudioBackend(const ScopedAudioBackend&) = delete;
    ScopedAudioBackend& operator=(const ScopedAudioBackend&) = delete;
};

// A dialog backend installed for the guard's life.
class ScopedDialogBackend {
public:
    explicit ScopedDialogBackend(Platform::IDialogBackend* backend) { Platform::SetDialogBackend(backend); }
    ~ScopedDialogBackend() { Platform::SetDialogBackend(nullptr); }
    ScopedDialogBackend(const ScopedDialogBackend&) = delete;
    ScopedDialogBackend& operator=(const ScopedDialogBackend&) = delete;
};

// The polled input state and the window-message queue empty, at the start
// and at the end.
class ScopedInputState {
public:
    ScopedInputState() { Reset(); }
    ~ScopedInputState() { Reset(); }
    ScopedInputState(const ScopedInputState&) = delete;
    ScopedInputState& operator=(const ScopedInputState&) = delete;

private:
    static void Reset()
    {
        Platform::InputDevices::Get().Reset();
        Platform::ClearMessages();
    }
};

// The script binding tables that new script states receive.
class ScopedScriptTables {
public:
    explicit ScopedScriptTables(std::vector<const ScriptFunction*> tables)
    {
        SetScriptBindingTables(std::move(tables));
    }
    ~ScopedScriptTables() { SetScriptBindingTables({}); }
    ScopedScriptTables(const ScopedScriptTables&) = delete;
    ScopedScriptTables& operator=(const ScopedScriptTables&) = delete;
};
