#pragma once

#include "Platform/Result.h"

#include <cstdint>
#include <string>

namespace Platform {

// Keyboard scan codes, as the keyboard state array is indexed.
enum KeyCode : std::uint8_t {
    DIK_ESCAPE = 0x01,
    DIK_1 = 0x02,
    DIK_2 = 0x03,
    DIK_3 = 0x04,
    DIK_4 = 0x05,
    DIK_5 = 0x06,
    DIK_6 = 0x07,
    DIK_7 = 0x08,
    DIK_8 = 0x09,
    DIK_9 = 0x0A,
    DIK_0 = 0x0B,
    DIK_MINUS = 0x0C,
    DIK_EQUALS = 0x0D,
    DIK_BACK = 0x0E,
    DIK_TAB = 0x0F,
    DIK_Q = 0x10,
    DIK_W = 0x11,
    DIK_E = 0x12,
    DIK_R = 0x13,
    DIK_T = 0x14,
    DIK_Y = 0x15,
    DIK_U = 0x16,
    DIK_I = 0x17,
    DIK_O = 0x18,
    DIK_P = 0x19,
    DIK_LBRACKET = 0x1A,
    DIK_RBRACKET = 0x1B,
    DIK_RETURN = 0x1C,
    DIK_LCONTROL = 0x1D,
    DIK_A = 0x1E,
    DIK_S = 0x1F,
    DIK_D = 0x20,
    DIK_F = 0x21,
    DIK_G = 0x22,
    DIK_H = 0x23,
    DIK_J = 0x24,
    DIK_K = 0x25,
    DIK_L = 0x26,
    DIK_SEMICOLON = 0x27,
    DIK_APOSTROPHE = 0x28,
    DIK_GRAVE = 0x29,
    DIK_LSHIFT = 0x2A,
    DIK_BACKSLASH = 0x2B,
    DIK_Z = 0x2C,
    DIK_X = 0x2D,
    DIK_C = 0x2E,
    DIK_V = 0x2F,
    DIK_B = 0x30,
    DIK_N = 0x31,
    DIK_M = 0x32,
    DIK_COMMA = 0x33,
    DIK_PERIOD = 0x34,
    DIK_SLASH = 0x35,
    DIK_RSHIFT = 0x36,
    DIK_MULTIPLY = 0x37,
    DIK_LMENU = 0x38,
    DIK_SPACE = 0x39,
    DIK_CAPITAL = 0x3A,
    DIK_F1 = 0x3B,
    DIK_F2 = 0x3C,
    DIK_F3 = 0x3D,
    DIK_F4 = 0x3E,
    DIK_F5 = 0x3F,
    DIK_F6 = 0x40,
    DIK_F7 = 0x41,
    DIK_F8 = 0x42,
    DIK_F9 = 0x43,
    DIK_F10 = 0x44,
    DIK_NUMLOCK = 0x45,
    DIK_SCROLL = 0x46,
    DIK_NUMPAD7 = 0x47,
    DIK_NUMPAD8 = 0x48,
    DIK_NUMPAD9 = 0x49,
    DIK_SUBTRACT = 0x4A,
    DIK_NUMPAD4 = 0x4B,
    DIK_NUMPAD5 = 0x4C,
    DIK_NUMPAD6 = 0x4D,
    DIK_ADD = 0x4E,
    DIK_NUMPAD1 = 0x4F,
    DIK_NUMPAD2 = 0x50,
    DIK_NUMPAD3 = 0x51,
    DIK_NUMPAD0 = 0x52,
    DIK_DECIMAL = 0x53,
    DIK_OEM_102 = 0x56,
    DIK_F11 = 0x57,
    DIK_F12 = 0x58,
    DIK_F13 = 0x64,
    DIK_F14 = 0x65,
    DIK_F15 = 0x66,
    DIK_KANA = 0x70,
    DIK_CONVERT = 0x79,
    DIK_NOCONVERT = 0x7B,
    DIK_YEN = 0x7D,
    DIK_NUMPADEQUALS = 0x8D,
    DIK_NUMPADENTER = 0x9C,
    DIK_RCONTROL = 0x9D,
    DIK_NUMPADCOMMA = 0xB3,
    DIK_DIVIDE = 0xB5,
    DIK_SYSRQ = 0xB7,
    DIK_RMENU = 0xB8,
    DIK_PAUSE = 0xC5,
    DIK_HOME = 0xC7,
    DIK_UP = 0xC8,
    DIK_PRIOR = 0xC9,
    DIK_LEFT = 0xCB,
    DIK_RIGHT = 0xCD,
    DIK_END = 0xCF,
    DIK_DOWN = 0xD0,
    DIK_NEXT = 0xD1,
    DIK_INSERT = 0xD2,
    DIK_DELETE = 0xD3,
    DIK_LWIN = 0xDB,
    DIK_RWIN = 0xDC,
    DIK_APPS = 0xDD,
};

constexpr int kKeyboardStateSize = 256;
// A byte of the keyboard state or a button byte with this bit set is down.
constexpr std::uint8_t kKeyDown = 0x80;

// Results of a read. A device that lost its input (the window lost focus)
// answers "lost" once; until it is acquired again it answers "not acquired".
constexpr HRESULT INPUT_E_LOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT INPUT_E_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT INPUT_E_NODEVICE = static_cast<HRESULT>(0x80040154u);

// One notch of the wheel, as the mouse state counts it.
constexpr int kWheelNotch = 120;

// Relative movement and the wheel summed since the previous read.
struct MouseState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t wheel = 0;
    // 0 left, 1 right, 2 middle, 3 first side button.
    std::uint8_t buttons[4] = {};
};

constexpr int kControllerAxes = 8;
constexpr int kControllerPovs = 4;
constexpr int kControllerButtons = 128;
constexpr std::int32_t kControllerAxisRange = 1000;
constexpr std::uint32_t kPovCentred = 0xFFFFFFFFu;

// The first game controller, axes scaled to -1000..1000.
struct ControllerState {
    // x, y, z, x rotation, y rotation, z rotation, slider 0, slider 1.
    std::int32_t axes[kControllerAxes] = {};
    // Hundredths of a degree clockwise from up, or kPovCentred.
    std::uint32_t povs[kControllerPovs] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    std::uint8_t buttons[kControllerButtons] = {};
};

// The polled keyboard, mouse and first game controller of the program. The
// window's event pump feeds it (tests feed it directly); the input task reads
// it once per frame. One per program, as there is one keyboard.
class InputDevices {
public:
    static InputDevices& Get();

    // Reads leave `state` untouched when they fail. A key pressed since the
    // previous read reads as down once, even if it was let go meanwhile: a
    // tap shorter than a frame is not lost.
    HRESULT ReadKeyboard(std::uint8_t (&state)[kKeyboardStateSize]);
    // Takes the movement and wheel summed since the previous read; a button
    // pressed since then reads as down once, as a key does.
    HRESULT ReadMouse(MouseState& state);
    HRESULT ReadController(ControllerState& state);
    bool HasController() const { return m_controllerAttached; }

    // Foreground devices: they read only while acquired. Acquiring drops the
    // movement gathered meanwhile, so a long pause does not jump the pointer.
    HRESULT Acquire();
    void Unacquire();
    bool IsAcquired() const { return m_acquired; }
    // Whether the mouse is held exclusively (hidden, unbounded relative moves).
    void SetExclusiveMouse(bool exclusive);
    bool IsExclusiveMouse() const { return m_exclusiveMouse; }

    // Feeding, from the pump or from tests.
    void SetKey(std::uint8_t code, bool down);
    void AddMouseMotion(int dx, int dy);
    void AddWheel(int delta);
    void SetMouseButton(int button, bool down);
    void AttachController(bool attached);
    void SetControllerAxis(int axis, std::int32_t value);
    void SetControllerPov(int pov, std::uint32_t value);
    void SetControllerButton(int button, bool down);
    // Focus went elsewhere: nothing stays held, and the next read reports
    // the loss.
    void LoseFocus();

    // Back to the state of a fresh program (tests).
    void Reset();

private:
    InputDevices() = default;

    HRESULT CheckAcquired();

    std::uint8_t m_keys[kKeyboardStateSize] = {};
    // Keys and buttons pressed since the previous read.
    std::uint8_t m_keysPressed[kKeyboardStateSize] = {};
    std::uint8_t m_buttonsPressed[4] = {};
    MouseState m_mouse;
    ControllerState m_controller;
    bool m_controllerAttached = false;
    bool m_acquired = false;
    bool m_lost = false;
    bool m_exclusiveMouse = false;
};

// Where the program's mouse mode goes (the SDL backend hooks itself here).
using ExclusiveMouseHook = void (*)(bool exclusive);
void SetExclusiveMouseHook(ExclusiveMouseHook hook);

// Key names by scan code: codes 0x00 to 0xD3 carry a name or "undefined key",
// codes beyond have none and read as "undefined key" too.
constexpr int kKeyNameCount = 212;
extern const char* const kUndefinedKeyName;
const char* GetKeyName(int code);
// The first code in table order whose name is equal (case-sensitive), or -1
// when no entry has it ("undefined key" gives 0x00).
int FindKeyCode(const std::string& name);

} // namespace Platform
