#include "Input/NInput.h"

#include "Core/PFileReader.h"
#include "Core/PFileWriter.h"
#include "Core/PKernel.h"
#include "Core/PLineReader.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PTokenizer.h"
#include "Platform/System.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

CNInput* g_input = nullptr;
InterfaceEventSink* g_interfaceEvents = nullptr;

const char* const kActionsFile = "Actions.cfg";
const char* const kActionListener = "action_listener";
const char* const kKeyAction = "key_action";
const char* const kStandardAction = "standart_action";

// An unplugged controller may answer "lost" for ever; the frame must go on.
constexpr int kMaxAcquireTries = 8;

const char* const kDefaultActions = "throttle;Throttle;Up;false\r\n"
                                    "reverse;Reverse;Down;false\r\n"
                                    "lean_back;Lean back;Left;false\r\n"
                                    "lean_forward;Lean forward;Right;false\r\n"
                                    "nitro;Nitro;Space;false\r\n"
                                    "jump;Jump;LCtrl;false\r\n"
                                    "restart;Restart;R;false\r\n"
                                    "camera;Camera;C;false\r\n"
                                    "pad_throttle;Throttle (controller);0;true\r\n"
                                    "pad_nitro;Nitro (controller);1;true\r\n"
                                    "fire;Fire;F;false\r\n"
                                    "super;Super weapon;B;false\r\n"
                                    "next_weapon;Next weapon;E;false\r\n"
                                    "prev_weapon;Previous weapon;Q;false\r\n"
                                    "tune_up;Tuning: previous value;F5;false\r\n"
                                    "tune_down;Tuning: next value;F6;false\r\n"
                                    "tune_less;Tuning: less;F7;false\r\n"
                                    "tune_more;Tuning: more;F8;false\r\n";

bool IsDown(std::uint8_t state)
{
    return (state & Platform::kKeyDown) != 0;
}

// The decimal value at the start of the text, as the C library reads it,
// held within 32 bits.
std::int32_t DecimalValue(const std::string& text)
{
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

// Appends the text, in double quotes (doubled inside) when it holds one of
// the special characters, so that a reader honouring quotes gets it whole.
void AppendQuotedIfNeeded(std::string& out, const std::string& text, const char* specials)
{
    if (text.find_first_of(specials) == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

// A field of "Actions.cfg": the key named ";" must not split its line.
void AppendField(std::string& text, const std::string& field)
{
    AppendQuotedIfNeeded(text, field, ";\"");
}

// The file as the working folder holds it, whatever its case; archives do
// not count, as the player's bindings never live there.
bool ExistsOnDisk(const std::string& path)
{
    std::error_code error;
    return std::filesystem::exists(Platform::ResolvePath(path), error);
}

void SendToListeners(const char* command, const std::string& params)
{
    if (CPScriptManager* scripts = CPScriptManager::GetInstance())
        scripts->SendCommandByCategory(kActionListener, command, params);
}

} // namespace

// --- InputAction ---

InputAction::InputAction(const std::string& keyText, const std::string& label, bool controller)
    : code(controller ? DecimalValue(keyText) : Platform::FindKeyCode(keyText)), keyText(keyText), actionText(label),
      bound(true), controller(controller)
{
}

void InputAction::SetKey(const std::string& keyName, const std::string& actionName)
{
    keyText = keyName;
    actionText = actionName;
    bound = true;
    code = Platform::FindKeyCode(keyName);
}

// --- CNInput ---

CNInput::CNInput()
{
    g_input = this;
}

CNInput::~CNInput()
{
    ReleaseDevices();
    if (g_input == this)
        g_input = nullptr;
}

CNInput* CNInput::GetInstance()
{
    return g_input;
}

void CNInput::SetInterfaceEvents(InterfaceEventSink* events)
{
    g_interfaceEvents = events;
}

InterfaceEventSink* CNInput::GetInterfaceEvents()
{
    return g_interfaceEvents;
}

const char* CNInput::DefaultActionsText()
{
    return kDefaultActions;
}

bool CNInput::LoadBindings()
{
    if (ExistsOnDisk(kActionsFile)) {
        // A file that is there but cannot be read stops the start, and it is
        // never overwritten at exit: the player's bindings stay.
        if (FAILED(ReadActionsFile(kActionsFile)))
            return false;
    } else {
        ClearBindings();
        ParseActions(reinterpret_cast<const std::uint8_t*>(kDefaultActions),
                     static_cast<std::int32_t>(std::strlen(kDefaultActions)), kActionsFile);
        CPLog::GetInstance()->Write(0, "Input: no \"%s\", the default key bindings are used\n", kActionsFile);
    }
    m_actionsLoaded = true;
    return true;
}

bool CNInput::Start()
{
    if (!LoadBindings() || !OpenDevices())
        return false;
    return IPTask::Start();
}

bool CNInput::OpenDevices()
{
    Platform::InputDevices& devices = Platform::InputDevices::Get();
    // The mouse is held exclusively: hidden, with unbounded relative moves.
    devices.SetExclusiveMouse(true);
    m_devicesOpen = true;
    AcquireDevices();
    return true;
}

void CNInput::AcquireDevices()
{
    if (!m_devicesOpen)
        return;
    Platform::InputDevices& devices = Platform::InputDevices::Get();
    if (!g_applicationActive) {
        devices.Unacquire();
        return;
    }
    for (int tries = 0; tries < kMaxAcquireTries && !devices.IsAcquired(); ++tries) {
        if (devices.Acquire() != Platform::INPUT_E_LOST)
            break;
    }
}

void CNInput::ReleaseDevices()
{
    if (!m_devicesOpen)
        return;
    Platform::InputDevices& devices = Platform::InputDevices::Get();
    devices.Unacquire();
    devices.SetExclusiveMouse(false);
    m_devicesOpen = false;
}

void CNInput::GetMousePosition(std::int32_t& x, std::int32_t& y) const
{
    x = static_cast<std::int32_t>(m_mouseX);
    y = static_cast<std::int32_t>(m_mouseY);
}

void CNInput::SendKeyAction(const std::string& action, bool down)
{
    SendToListeners(kKeyAction, action + (down ? ",1" : ",0"));
}

void CNInput::Update()
{
    AcquireDevices();
    PollMouse();
    PollKeyboard();
    PollController();
}

void CNInput::PollMouse()
{
    Platform::InputDevices& devices = Platform::InputDevices::Get();
    Platform::MouseState mouse;
    const HRESULT read = devices.ReadMouse(mouse);
    if (FAILED(read)) {
        if (read == Platform::INPUT_E_LOST)
            AcquireDevices();
        // A frame without a reading moves nothing and changes no button.
        mouse = Platform::MouseState();
        for (int button = 0; button < 3; ++button)
            mouse.buttons[button] = m_previousMouseButtons[button] ? Platform::kKeyDown : 0;
    }

    const float scale = g_mouse + 1.0f;
    const float dx = scale * static_cast<float>(mouse.x);
    const float dy = scale * static_cast<float>(mouse.y);

    if (mouse.wheel > 0)
        SendToListeners(kKeyAction, "prev_weapon,0");
    else if (mouse.wheel < 0)
        SendToListeners(kKeyAction, "next_weapon,0");

    const float oldX = m_mouseX;
    const float oldY = m_mouseY;
    const auto move = [](float& position, float delta, std::int32_t screenSize) {
        position += delta;
        if (delta > 0.0f) {
            const float last = static_cast<float>(screenSize) - 1.0f;
            if (position > last)
                position = last;
        } else if (position <= 0.0f) {
            position = 0.0f;
        }
    };
    move(m_mouseX, dx, g_screenWidth);
    move(m_mouseY, dy, g_screenHeight);

    static const char* const kPressed[3] = {nullptr, "mouse1,0", "mouse2,0"};
    static const char* const kReleased[3] = {nullptr, "mouse1,1", "mouse2,1"};
    for (int button = 0; button < 3; ++button) {
        const bool down = IsDown(mouse.buttons[button]);
        if (down == m_previousMouseButtons[button])
            continue;
        m_previousMouseButtons[button] = down;
        if (down) {
            if (g_interfaceEvents)
                g_interfaceEvents->BroadcastMouseDown(button, m_mouseX, m_mouseY);
            if (kPressed[button])
                SendToListeners(kKeyAction, kPressed[button]);
        } else {
            if (g_interfaceEvents)
                g_interfaceEvents->BroadcastMouseUp(button, m_mouseX, m_mouseY);
            if (kReleased[button])
                SendToListeners(kKeyAction, kReleased[button]);
        }
    }

    if ((m_mouseX != oldX || m_mouseY != oldY) && g_interfaceEvents)
        g_interfaceEvents->BroadcastMouseMove(m_mouseX, m_mouseY);
}

void CNInput::PollKeyboard()
{
    Platform::InputDevices& devices = Platform::InputDevices::Get();
    std::memcpy(m_previousKeyState, m_keyState, sizeof m_keyState);
    // A failed read leaves the copied state: no key changes this frame.
    if (devices.ReadKeyboard(m_keyState) == Platform::INPUT_E_LOST)
        devices.Acquire();

    bool released = false;
    for (int code = 0; code < kKeyTableSize; ++code) {
        const bool was = IsDown(m_previousKeyState[code]);
        const bool is = IsDown(m_keyState[code]);
        if (was == is)
            continue;
        const InputAction& binding = m_keyTable[code];
        if (!is) {
            if (m_keyAssign) {
                m_keyAssign = false;
                // Quoted where needed: the key named "," would otherwise
                // reach the script as two empty parameters.
                std::string params;
                AppendQuotedIfNeeded(params, Platform::GetKeyName(code), ",\"");
                params += ",false";
                if (CPScriptManager* scripts = CPScriptManager::GetInstance())
                    scripts->SendCommandByCategory("interface", "key_assign", params);
            }
            if (m_bindingsEnabled && binding.bound)
                SendKeyAction(binding.actionText, false);
            released = true;
        } else if (m_bindingsEnabled && binding.bound) {
            SendKeyAction(binding.actionText, true);
        }

        // The fixed keys answer whether or not bindings are enabled.
        switch (code) {
        case Platform::DIK_ESCAPE:
            SendToListeners(kStandardAction, is ? "escape,1" : "escape,0");
            break;
        case Platform::DIK_BACK:
            SendToListeners(kStandardAction, is ? "backspace,1" : "backspace,0");
            break;
        case Platform::DIK_W:
            SendToListeners(kKeyAction, is ? "up,1" : "up,0");
            break;
        case Platform::DIK_A:
            SendToListeners(kKeyAction, is ? "right,1" : "right,0");
            break;
        case Platform::DIK_S:
            SendToListeners(kKeyAction, is ? "down,1" : "down,0");
            break;
        case Platform::DIK_D:
            SendToListeners(kKeyAction, is ? "left,1" : "left,0");
            break;
        case Platform::DIK_RSHIFT:
            SendToListeners(kKeyAction, is ? "brake,1" : "brake,0");
            break;
        case Platform::DIK_RETURN:
        case Platform::DIK_NUMPADENTER:
            SendToListeners(kStandardAction, is ? "enter,1" : "enter,0");
            if (g_interfaceEvents) {
                if (is)
                    g_interfaceEvents->BroadcastEnterDown();
                else
                    g_interfaceEvents->BroadcastEnterUp();
            }
            break;
        case Platform::DIK_NUMPAD4:
        case Platform::DIK_LEFT:
            SendToListeners(kStandardAction, is ? "left,1" : "left,0");
            if (is && g_interfaceEvents)
                g_interfaceEvents->BroadcastMenuLeft();
            break;
        case Platform::DIK_NUMPAD6:
        case Platform::DIK_RIGHT:
            SendToListeners(kStandardAction, is ? "right,1" : "right,0");
            if (is && g_interfaceEvents)
                g_interfaceEvents->BroadcastMenuRight();
            break;
        case Platform::DIK_NUMPAD8:
        case Platform::DIK_UP:
            // The menus count rows the other way round.
            if (is && g_interfaceEvents)
                g_interfaceEvents->BroadcastMenuDown();
            break;
        case Platform::DIK_NUMPAD2:
        case Platform::DIK_DOWN:
            if (is && g_interfaceEvents)
                g_interfaceEvents->BroadcastMenuUp();
            break;
        default:
            break;
        }
    }
    if (released) {
        if (CPScriptManager* scripts = CPScriptManager::GetInstance())
            scripts->SendCommandByName("main", "any_key", "");
    }
}

void CNInput::PollController()
{
    Platform::InputDevices& devices = Platform::InputDevices::Get();
    if (!devices.HasController())
        return;
    Platform::ControllerState state;
    if (FAILED(devices.ReadController(state)))
        return; // unchanged buttons
    for (int button = 0; button < kControllerTableSize; ++button) {
        const bool was = IsDown(m_controllerButtons[button]);
        const bool is = IsDown(state.buttons[button]);
        m_controllerButtons[button] = state.buttons[button];
        const InputAction& binding = m_controllerTable[button];
        if (was != is && m_bindingsEnabled && binding.bound)
            SendKeyAction(binding.actionText, is);
    }
}

// --- Bindings ---

void CNInput::ClearBindings()
{
    for (InputAction& record : m_keyTable)
        record = InputAction();
    // Controller bindings are read as well, so a new file replaces them too.
    for (InputAction& record : m_controllerTable)
        record = InputAction();
    m_actionMap.Clear();
    m_actionNames.clear();
}

HRESULT CNInput::ReadActionsFile(const std::string& path)
{
    if (!ExistsOnDisk(path))
        return E_FAIL;
    CPFileReader reader(path, false);
    if (FAILED(reader.Load()))
        return E_FAIL;
    ClearBindings();
    ParseActions(reader.GetData(), reader.GetSize(), path);
    return S_OK;
}

namespace {

// One line of "Actions.cfg" as its fields give it: missing fields are
// empty, fields after the fourth are ignored, and a fourth field other than
// "true" makes a keyboard binding.
struct ActionLine {
    std::string name;
    std::string label;
    std::string key;
    bool controller = false;
    // The key or button names something the tables can hold.
    bool usable = false;
    // What is wrong with the line, for its one report; empty for a sound line.
    std::string fault;
};

std::vector<ActionLine> ReadActionLines(const std::uint8_t* data, std::int32_t size)
{
    std::vector<ActionLine> result;
    CPLineReader lines(data, size);
    std::string line;
    std::string fields[4];
    while (lines.ReadLine(line)) {
        CPTokenizer tokens(line, ";", true);
        int count = 0;
        for (std::string& field : fields) {
            if (tokens.NextToken(field))
                ++count;
            else
                field.clear();
        }
        ActionLine entry;
        entry.name = fields[0];
        entry.label = fields[1];
        entry.key = fields[2];
        entry.controller = fields[3] == "true";
        if (entry.controller) {
            const bool digits = !entry.key.empty() && entry.key.find_first_not_of("0123456789") == std::string::npos;
            entry.usable = digits && DecimalValue(entry.key) < CNInput::kControllerTableSize;
        } else {
            entry.usable = Platform::FindKeyCode(entry.key) >= 0;
        }
        if (entry.name.empty()) {
            entry.fault = "the line \"" + line + "\" has no action name";
        } else {
            std::string faults;
            if (count < 4 || (fields[3] != "true" && fields[3] != "false"))
                faults = "the line \"" + line + "\" is not \"action;label;key;false\" (or \"true\" for a button)";
            if (!entry.usable) {
                faults += faults.empty() ? "" : ", and ";
                faults += "\"" + entry.key + "\" of \"" + entry.name + "\" is no " +
                          (entry.controller ? "controller button (0 to 127)" : "key name");
            }
            entry.fault = faults;
        }
        result.push_back(std::move(entry));
    }
    return result;
}

// The bindings of the game's actions when the working folder holds no file.
const std::vector<ActionLine>& DefaultBindings()
{
    static const std::vector<ActionLine> defaults =
        ReadActionLines(reinterpret_cast<const std::uint8_t*>(kDefaultActions),
                        static_cast<std::int32_t>(std::strlen(kDefaultActions)));
    return defaults;
}

const ActionLine* DefaultBinding(const std::string& name)
{
    for (const ActionLine& entry : DefaultBindings()) {
        if (entry.name == name)
            return &entry;
    }
    return nullptr;
}

bool HoldsKey(const std::vector<ActionLine>& lines, const ActionLine& binding)
{
    for (const ActionLine& entry : lines) {
        if (entry.usable && entry.controller == binding.controller && entry.key == binding.key)
            return true;
    }
    return false;
}

} // namespace

void CNInput::ParseActions(const std::uint8_t* data, std::int32_t size, const std::string& source)
{
    std::vector<ActionLine> lines = ReadActionLines(data, size);

    // A later line of the same action replaces the earlier one in its place:
    // the file is written back with one line per action.
    std::vector<ActionLine> actions;
    for (ActionLine& entry : lines) {
        if (entry.name.empty()) {
            CPLog::GetInstance()->Write(0, "%s: %s; it is dropped\n", source.c_str(), entry.fault.c_str());
            continue;
        }
        auto same = std::find_if(actions.begin(), actions.end(),
                                 [&entry](const ActionLine& known) { return known.name == entry.name; });
        if (same == actions.end()) {
            actions.push_back(std::move(entry));
            continue;
        }
        CPLog::GetInstance()->Write(0, "%s: \"%s\" is bound on two lines; the later one counts\n", source.c_str(),
                                    entry.name.c_str());
        *same = std::move(entry);
    }

    // The key tables take what each line binds. A key or button that names
    // nothing gives way to the action's default, unless another action of
    // the file holds that key; without one the action is left unbound.
    // Either way the action keeps the player's own line in the map, so that
    // it is written back as the player wrote it.
    std::vector<const ActionLine*> bindings;
    bindings.reserve(actions.size());
    for (const ActionLine& entry : actions) {
        const ActionLine* binding = &entry;
        std::string outcome;
        if (entry.usable) {
            outcome = "read as \"" + entry.name + ";" + entry.label + ";" + entry.key + ";" +
                      (entry.controller ? "true" : "false") + "\"";
        } else if (const ActionLine* fallback = DefaultBinding(entry.name); fallback && !HoldsKey(actions, *fallback)) {
            binding = fallback;
            outcome = "\"" + entry.name + "\" keeps its default " + (fallback->controller ? "button " : "key ") +
                      fallback->key;
        } else {
            binding = nullptr;
            outcome = "\"" + entry.name + "\" is left unbound";
        }
        if (!entry.fault.empty())
            CPLog::GetInstance()->Write(0, "%s: %s; %s\n", source.c_str(), entry.fault.c_str(), outcome.c_str());
        bindings.push_back(binding);
    }

    // The game's actions that the file leaves out stay unbound: named once.
    std::string unbound;
    for (const ActionLine& known : DefaultBindings()) {
        const bool listed = std::any_of(actions.begin(), actions.end(),
                                        [&known](const ActionLine& entry) { return entry.name == known.name; });
        if (!listed)
            unbound += (unbound.empty() ? "\"" : ", \"") + known.name + "\"";
    }
    if (!unbound.empty())
        CPLog::GetInstance()->Write(0, "%s: no line for %s; left unbound\n", source.c_str(), unbound.c_str());

    for (std::size_t i = 0; i < actions.size(); ++i) {
        const ActionLine& entry = actions[i];
        const std::string& name = entry.name;
        if (const ActionLine* binding = bindings[i]) {
            if (binding->controller) {
                const std::int32_t button = DecimalValue(binding->key);
                InputAction& record = m_controllerTable[button];
                record = InputAction();
                record.code = button;
                record.actionText = name;
                record.bound = true;
                record.controller = true;
            } else {
                InputAction record;
                record.SetKey(binding->key, name);
                m_keyTable[record.code] = record;
            }
        }
        m_actionMap[name] = InputAction(entry.key, entry.label, entry.controller);
        m_actionNames.push_back(name);
    }
}

void CNInput::BuildActionsText(std::string& text) const
{
    text.clear();
    for (const std::string& name : m_actionNames) {
        const InputAction* entry = m_actionMap.Find(name);
        const InputAction empty;
        if (!entry)
            entry = &empty;
        AppendField(text, name);
        text += ';';
        AppendField(text, entry->actionText);
        text += ';';
        // A button is written as the player gave its number.
        AppendField(text, entry->keyText);
        text += entry->controller ? ";true\r\n" : ";false\r\n";
    }
}

HRESULT CNInput::SaveActionsFile()
{
    std::string text;
    BuildActionsText(text);
    CPFileWriter writer(kActionsFile, false);
    writer.Write(text.data(), static_cast<std::int32_t>(text.size()));
    return writer.Save();
}

HRESULT CNInput::SaveAndReloadActions()
{
    std::string text;
    BuildActionsText(text);
    CPFileWriter writer(kActionsFile, false);
    writer.Write(text.data(), static_cast<std::int32_t>(text.size()));
    const HRESULT saved = writer.Save();
    // The tables follow what was written, also when the disk refused it:
    // reading the old file back would undo the player's reassignment.
    ClearBindings();
    ParseActions(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<std::int32_t>(text.size()),
                 kActionsFile);
    return saved;
}

HRESULT CNInput::SaveActionsAtExit()
{
    if (!m_actionsLoaded)
        return S_OK;
    return SaveActionsFile();
}

void CNInput::AssignAction(const std::string& label, const std::string& keyName)
{
    // The key leaves every keyboard binding that holds it, in list order so
    // the outcome never depends on the map's layout; a controller button
    // whose number reads like a key name is not that key.
    InputAction* target = nullptr;
    for (const std::string& name : m_actionNames) {
        InputAction* entry = m_actionMap.Find(name);
        if (!entry)
            continue;
        if (!entry->controller && entry->keyText == keyName) {
            entry->code = 0;
            entry->keyText = Platform::kUndefinedKeyName;
            entry->bound = true;
        }
        if (!target && entry->actionText == label)
            target = entry;
    }
    if (!target)
        return;
    const int code = Platform::FindKeyCode(keyName);
    if (code < 0)
        return;
    target->keyText = keyName;
    target->code = code;
    // A key now drives the action; a button number would be written
    // otherwise.
    target->controller = false;
}
