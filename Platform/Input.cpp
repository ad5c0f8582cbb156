/*
 * Keeps the program's single keyboard, mouse and controller state, fed by the event pump through
 * the Set/Add methods and drained by the Read methods. Held state (m_keys, m_mouse.buttons)
 * follows the latest event, while m_keysPressed and m_buttonsPressed latch any press until the
 * next read ORs it in and clears it. Mouse motion and wheel are summed between reads and zeroed by
 * each ReadMouse. Acquire, Unacquire and LoseFocus move the acquired and lost flags that gate the
 * keyboard and mouse reads, and pass the mouse mode to an optional hook. Key names come from a
 * table built on first use.
 */
#include "Platform/Input.h"

#include <cstring>

namespace Platform {

namespace {

// Null until a backend registers; every caller checks it before calling.
ExclusiveMouseHook g_exclusiveMouseHook = nullptr;

struct NamedKey {
    std::uint8_t code;
    const char* name;
};

// The named codes; every other code up to 0xD3 is "undefined key".
constexpr NamedKey kNamedKeys[] = {
    {0x01, "Esc"},        {0x02, "1"},         {0x03, "2"},
    {0x04, "3"},          {0x05, "4"},         {0x06, "5"},
    {0x07, "6"},          {0x08, "7"},         {0x09, "8"},
    {0x0A, "9"},          {0x0B, "0"},         {0x0C, "-"},
    {0x0D, "="},          {0x0E, "Backspace"}, {0x0F, "Tab"},
    {0x10, "Q"},          {0x11, "W"},         {0x12, "E"},
    {0x13, "R"},          {0x14, "T"},         {0x15, "Y"},
    {0x16, "U"},          {0x17, "I"},         {0x18, "O"},
    {0x19, "P"},          {0x1A, "["},         {0x1B, "]"},
    {0x1C, "Enter"},      {0x1D, "LCtrl"},     {0x1E, "A"},
    {0x1F, "S"},          {0x20, "D"},         {0x21, "F"},
    {0x22, "G"},          {0x23, "H"},         {0x24, "J"},
    {0x25, "K"},          {0x26, "L"},         {0x27, ";"},
    {0x28, "'"},          {0x29, "`"},         {0x2A, "LShift"},
    {0x2B, "\\"},         {0x2C, "Z"},         {0x2D, "X"},
    {0x2E, "C"},          {0x2F, "V"},         {0x30, "B"},
    {0x31, "N"},          {0x32, "M"},         {0x33, ","},
    {0x34, "."},          {0x35, "/"},         {0x36, "RShift"},
    {0x37, "*"},          {0x38, "LAlt"},      {0x39, "Space"},
    {0x3A, "CapsLock"},   {0x3B, "F1"},        {0x3C, "F2"},
    {0x3D, "F3"},         {0x3E, "F4"},        {0x3F, "F5"},
    {0x40, "F6"},         {0x41, "F7"},        {0x42, "F8"},
    {0x43, "F9"},         {0x44, "F10"},       {0x45, "NumLock"},
    {0x46, "ScrollLock"}, {0x47, "NumPad 7"},  {0x48, "NumPad 8"},
    {0x49, "NumPad 9"},   {0x4A, "NumPad -"},  {0x4B, "NumPad 4"},
    {0x4C, "NumPad 5"},   {0x4D, "NumPad 6"},  {0x4E, "NumPad +"},
    {0x4F, "NumPad 1"},   {0x50, "NumPad 2"},  {0x51, "NumPad 3"},
    {0x52, "NumPad 0"},   {0x53, "NumPad ."},  {0x57, "F11"},
    {0x58, "F12"},        {0x64, "F13"},       {0x65, "F14"},
    {0x66, "F15"},        {0x70, "Kana"},      {0x79, "Convert"},
    {0x7B, "NoConvert"},  {0x7D, "Yen"},       {0x8D, "Numpad ="},
    {0x90, "CircumFlex"}, {0x91, "@"},         {0x92, ":"},
    {0x93, "_"},          {0x94, "Kanji"},     {0x95, "Stop"},
    {0x96, "Ax"},         {0x97, "Unlabeled"}, {0x9C, "NumPad Enter"},
    {0x9D, "RCtrl"},      {0xB3, "Numpad ,"},  {0xB5, "Numpad /"},
    {0xB7, "SysRq"},      {0xB8, "RAlt"},      {0xC5, "Pause"},
    {0xC7, "Home"},       {0xC8, "Up"},        {0xC9, "PgUp"},
    {0xCB, "Left"},       {0xCD, "Right"},     {0xCF, "End"},
    {0xD0, "Down"},       {0xD1, "PgDn"},      {0xD2, "Ins"},
    {0xD3, "Del"},
};

// Built with every slot set to the undefined name, then the named codes overwrite theirs. The
// largest code in kNamedKeys is 0xD3, which is 211, so every code indexes inside the 212 entries.
struct KeyNames {
    const char* names[kKeyNameCount];
    KeyNames()
    {
        for (const char*& name : names)
            name = kUndefinedKeyName;
        for (const NamedKey& key : kNamedKeys)
            names[key.code] = key.name;
    }
};

const KeyNames& Names()
{
    // A function-local static, so the table is built once, on the first lookup, and its
    // initialization is thread-safe in C++11.
    static const KeyNames names;
    return names;
}

// For example, 1500 gives 1000 and -2000 gives -1000.
std::int32_t ClampAxis(std::int32_t value)
{
    if (value < -kControllerAxisRange)
        return -kControllerAxisRange;
    if (value > kControllerAxisRange)
        return kControllerAxisRange;
    return value;
}

} // namespace

const char* const kUndefinedKeyName = "undefined key";

const char* GetKeyName(int code)
{
    // Negative codes and codes from 212 up fall back to the undefined name instead of indexing
    // outside the table.
    if (code < 0 || code >= kKeyNameCount)
        return kUndefinedKeyName;
    return Names().names[code];
}

int FindKeyCode(const std::string& name)
{
    const KeyNames& names = Names();
    // A linear scan in code order, so the first code with an equal name wins.
    for (int code = 0; code < kKeyNameCount; ++code) {
        if (name == names.names[code])
            return code;
    }
    return -1;
}

void SetExclusiveMouseHook(ExclusiveMouseHook hook)
{
    g_exclusiveMouseHook = hook;
}

InputDevices& InputDevices::Get()
{
    static InputDevices devices;
    return devices;
}

HRESULT InputDevices::CheckAcquired()
{
    // The keyboard and the mouse share this flag, so after a loss of focus the first of them to be
    // read reports the loss and the other then reads "not acquired".
    if (m_lost) {
        m_lost = false;
        return INPUT_E_LOST;
    }
    return m_acquired ? S_OK : INPUT_E_NOTACQUIRED;
}

HRESULT InputDevices::ReadKeyboard(std::uint8_t (&state)[kKeyboardStateSize])
{
    const HRESULT result = CheckAcquired();
    if (FAILED(result))
        return result;
    // Held keys OR the latched presses: a key pressed and released between two reads has m_keys 0
    // but m_keysPressed 0x80, so it reads 0x80 once.
    for (int code = 0; code < kKeyboardStateSize; ++code)
        state[code] = m_keys[code] | m_keysPressed[code];
    std::memset(m_keysPressed, 0, sizeof m_keysPressed);
    return S_OK;
}

HRESULT InputDevices::ReadMouse(MouseState& state)
{
    const HRESULT result = CheckAcquired();
    if (FAILED(result))
        return result;
    state = m_mouse;
    for (int button = 0; button < 4; ++button)
        state.buttons[button] |= m_buttonsPressed[button];
    // Held buttons stay in m_mouse; only the latches and the summed motion and wheel are cleared.
    std::memset(m_buttonsPressed, 0, sizeof m_buttonsPressed);
    m_mouse.x = 0;
    m_mouse.y = 0;
    m_mouse.wheel = 0;
    return S_OK;
}

HRESULT InputDevices::ReadController(ControllerState& state)
{
    // Attachment is checked before acquisition, and the lost flag is not consulted, so the
    // controller never reports a loss. The state is a snapshot with no press latching.
    if (!m_controllerAttached)
        return INPUT_E_NODEVICE;
    if (!m_acquired)
        return INPUT_E_NOTACQUIRED;
    state = m_controller;
    return S_OK;
}

HRESULT InputDevices::Acquire()
{
    // The reset happens only when acquisition starts; acquiring again while acquired keeps the
    // gathered motion and presses.
    if (!m_acquired) {
        m_mouse.x = 0;
        m_mouse.y = 0;
        m_mouse.wheel = 0;
        std::memset(m_keysPressed, 0, sizeof m_keysPressed);
        std::memset(m_buttonsPressed, 0, sizeof m_buttonsPressed);
    }
    m_acquired = true;
    m_lost = false;
    // The hook receives the stored mouse mode on every Acquire, so a mode set while unacquired
    // takes effect here.
    if (g_exclusiveMouseHook)
        g_exclusiveMouseHook(m_exclusiveMouse);
    return S_OK;
}

void InputDevices::Unacquire()
{
    // Held keys and the lost flag are left as they are; only LoseFocus clears them.
    m_acquired = false;
    if (g_exclusiveMouseHook)
        g_exclusiveMouseHook(false);
}

void InputDevices::SetExclusiveMouse(bool exclusive)
{
    m_exclusiveMouse = exclusive;
    // While unacquired the mode is only stored, for Acquire to apply later.
    if (m_acquired && g_exclusiveMouseHook)
        g_exclusiveMouseHook(exclusive);
}

void InputDevices::SetKey(std::uint8_t code, bool down)
{
    // Code is a uint8_t, so it always indexes inside the 256-byte arrays. A press latches only on
    // an up-to-down change; a repeated down event does not latch again.
    if (down && m_keys[code] == 0)
        m_keysPressed[code] = kKeyDown;
    m_keys[code] = down ? kKeyDown : 0;
}

void InputDevices::AddMouseMotion(int dx, int dy)
{
    // Saturate rather than wrap: a flood of motion must not turn around.
    const auto add = [](std::int32_t& sum, int delta) {
        const std::int64_t total = static_cast<std::int64_t>(sum) + delta;
        // For example, a sum of INT32_MAX - 1 plus 10 is 2147483656 as int64, which is clamped to
        // INT32_MAX.
        sum = static_cast<std::int32_t>(total > INT32_MAX ? INT32_MAX : (total < INT32_MIN ? INT32_MIN : total));
    };
    add(m_mouse.x, dx);
    add(m_mouse.y, dy);
}

void InputDevices::AddWheel(int delta)
{
    // Saturates the same way as the motion; a notch adds 120 or -120.
    const std::int64_t total = static_cast<std::int64_t>(m_mouse.wheel) + delta;
    m_mouse.wheel = static_cast<std::int32_t>(total > INT32_MAX ? INT32_MAX : (total < INT32_MIN ? INT32_MIN : total));
}

void InputDevices::SetMouseButton(int button, bool down)
{
    // Buttons outside 0..3 are ignored.
    if (button < 0 || button >= 4)
        return;
    if (down && m_mouse.buttons[button] == 0)
        m_buttonsPressed[button] = kKeyDown;
    m_mouse.buttons[button] = down ? kKeyDown : 0;
}

void InputDevices::AttachController(bool attached)
{
    m_controllerAttached = attached;
    // Attaching and detaching both reset the state: axes to 0, points of view to kPovCentred,
    // buttons up.
    m_controller = ControllerState();
}

void InputDevices::SetControllerAxis(int axis, std::int32_t value)
{
    // Out-of-range indices here and in the two setters below are ignored without error.
    if (axis >= 0 && axis < kControllerAxes)
        m_controller.axes[axis] = ClampAxis(value);
}

void InputDevices::SetControllerPov(int pov, std::uint32_t value)
{
    if (pov >= 0 && pov < kControllerPovs)
        m_controller.povs[pov] = value;
}

void InputDevices::SetControllerButton(int button, bool down)
{
    if (button >= 0 && button < kControllerButtons)
        m_controller.buttons[button] = down ? kKeyDown : 0;
}

void InputDevices::LoseFocus()
{
    // Held mouse motion and controller axes are left; Acquire drops the motion when input comes
    // back.
    std::memset(m_keys, 0, sizeof m_keys);
    std::memset(m_keysPressed, 0, sizeof m_keysPressed);
    std::memset(m_buttonsPressed, 0, sizeof m_buttonsPressed);
    std::memset(m_mouse.buttons, 0, sizeof m_mouse.buttons);
    std::memset(m_controller.buttons, 0, sizeof m_controller.buttons);
    // The loss is reported only if input was acquired, so a second loss of focus before a read
    // does not add anything.
    if (m_acquired)
        m_lost = true;
    m_acquired = false;
    if (g_exclusiveMouseHook)
        g_exclusiveMouseHook(false);
}

void InputDevices::Reset()
{
    std::memset(m_keys, 0, sizeof m_keys);
    std::memset(m_keysPressed, 0, sizeof m_keysPressed);
    std::memset(m_buttonsPressed, 0, sizeof m_buttonsPressed);
    // The hook is neither called nor cleared, so a registered backend stays registered.
    m_mouse = MouseState();
    m_controller = ControllerState();
    m_controllerAttached = false;
    m_acquired = false;
    m_lost = false;
    m_exclusiveMouse = false;
}

} // namespace Platform
