#pragma once

#include "Core/IPTask.h"
#include "Core/PHashTable.h"
#include "Platform/Input.h"
#include "Platform/Result.h"

#include <cstdint>
#include <string>
#include <vector>

// One binding: a key or a controller button and the action it stands for.
struct InputAction {
    InputAction() = default;
    // A binding as a line of "Actions.cfg" gives it: the key field and the
    // label (or, in the tables, the action's name).
    InputAction(const std::string& keyText, const std::string& label, bool controller);

    // Binds a default record to a key by its name.
    void SetKey(const std::string& keyName, const std::string& actionName);

    // Scan code of a keyboard binding, -1 when the key text names no key;
    // the whole button number of a controller binding, so that any number
    // the file held is written back as it was.
    std::int32_t code = 0;
    std::string keyText;
    std::string actionText;
    bool bound = false;
    bool controller = false;
};

// What the input task tells the interfaces: pointer, Enter and menu events.
// The user interface installs its broadcasts here; the input comes first in
// the build and cannot call them directly.
class InterfaceEventSink {
public:
    virtual ~InterfaceEventSink() = default;
    virtual void BroadcastMouseMove(float x, float y) = 0;
    virtual void BroadcastMouseDown(int button, float x, float y) = 0;
    virtual void BroadcastMouseUp(int button, float x, float y) = 0;
    virtual void BroadcastEnterDown() = 0;
    virtual void BroadcastEnterUp() = 0;
    virtual void BroadcastMenuUp() = 0;
    virtual void BroadcastMenuDown() = 0;
    virtual void BroadcastMenuLeft() = 0;
    virtual void BroadcastMenuRight() = 0;
};

// The game's input task: polls the keyboard, the mouse and the first game
// controller once per frame, keeps a software pointer, and turns every change
// into script commands and interface events. It also holds the key bindings
// of "Actions.cfg".
class CNInput : public IPTask {
public:
    // The application runs input with the music, before the scripts.
    static constexpr std::int32_t kPriority = 12;
    static constexpr int kKeyTableSize = Platform::kKeyboardStateSize;
    static constexpr int kControllerTableSize = Platform::kControllerButtons;

    CNInput();
    ~CNInput() override;

    CNInput(const CNInput&) = delete;
    CNInput& operator=(const CNInput&) = delete;

    static CNInput* GetInstance();

    // Where the interface events go; null drops them. The events object must
    // outlive its installation.
    static void SetInterfaceEvents(InterfaceEventSink* events);
    static InterfaceEventSink* GetInterfaceEvents();

    bool Start() override;
    void Update() override;
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }
    int GetSize() const override { return static_cast<int>(sizeof(*this)); }
    std::string GetClassName() const override { return "CNInput"; }

    void AcquireDevices();
    void ReleaseDevices();
    // The pointer in screen pixels, truncated toward zero.
    void GetMousePosition(std::int32_t& x, std::int32_t& y) const;

    // --- Bindings ---
    // Reads "Actions.cfg", or takes the default bindings when there is none
    // (as Start does); false when the file is there but cannot be read.
    bool LoadBindings();
    // 0, or E_FAIL (nothing changed) when the file is not on disk or cannot
    // be read. Only the working folder's file counts, never an archive copy.
    HRESULT ReadActionsFile(const std::string& path);
    // Writes "Actions.cfg" from the action map in list order.
    HRESULT SaveActionsFile();
    // The same write, then the tables follow the map.
    HRESULT SaveAndReloadActions();
    // Gives the action with that label the named key (in the map only).
    void AssignAction(const std::string& label, const std::string& keyName);
    // The write of a normal exit: only bindings that were read, or built
    // from the defaults because no file existed, may replace the file.
    HRESULT SaveActionsAtExit();
    bool MayWriteActionsAtExit() const { return m_actionsLoaded; }

    // Written by the key-binding script functions.
    void SetBindingsEnabled(bool enabled) { m_bindingsEnabled = enabled; }
    bool AreBindingsEnabled() const { return m_bindingsEnabled; }
    void SetKeyAssign(bool on) { m_keyAssign = on; }
    bool IsKeyAssign() const { return m_keyAssign; }

    // Read access for the key-binding script functions and tests.
    const InputAction* FindAction(const std::string& name) const { return m_actionMap.Find(name); }
    const std::vector<std::string>& GetActionNameList() const { return m_actionNames; }
    const InputAction& GetKeyBinding(int code) const { return m_keyTable[code & 0xFF]; }
    const InputAction& GetControllerBinding(int button) const { return m_controllerTable[button & 0x7F]; }

    // The bindings used when the working folder has no "Actions.cfg".
    static const char* DefaultActionsText();

private:
    void ClearBindings();
    // Fills the tables from the text of a bindings file; `source` names it
    // in the reports of lines that cannot be used.
    void ParseActions(const std::uint8_t* data, std::int32_t size, const std::string& source);
    void BuildActionsText(std::string& text) const;
    bool OpenDevices();
    void SendKeyAction(const std::string& action, bool down);
    void PollMouse();
    void PollKeyboard();
    void PollController();

    bool m_devicesOpen = false;
    bool m_previousMouseButtons[3] = {};
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    std::uint8_t m_keyState[kKeyTableSize] = {};
    std::uint8_t m_previousKeyState[kKeyTableSize] = {};
    std::uint8_t m_controllerButtons[kControllerTableSize] = {};
    InputAction m_keyTable[kKeyTableSize];
    InputAction m_controllerTable[kControllerTableSize];
    HashTable<InputAction> m_actionMap{100};
    std::vector<std::string> m_actionNames;
    bool m_bindingsEnabled = true;
    bool m_keyAssign = false;
    bool m_actionsLoaded = false;
};
