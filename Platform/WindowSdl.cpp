/*
 * Runs the program's window on SDL. The video subsystem is started once; Create makes a hidden
 * OpenGL window with a context and installs the pump and the relative-mouse hook, and Destroy
 * removes them. Each Pump turns SDL events into WindowEvents, which the EventTranslator makes into
 * messages and input state. One controller is open at a time, and only its events pass. A window
 * watch reports a lost window or connection, which becomes a single close and skips the GL
 * tear-down. SdlEvents pushes synthetic SDL events and a virtual controller, so tests go through
 * the same pump.
 */
#include "Platform/WindowSdl.h"
#include "Platform/System.h"

#include "Platform/Input.h"
#include "Platform/Window.h"
#include "Platform/WindowX11.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace Platform {

namespace {

// SDL scancodes (USB usage ids) to keyboard scan codes; 0 where none.
class ScancodeTable {
public:
    // Builds the lookup once. Each pair writes its code at the SDL scancode's index, and every
    // other entry stays 0 from the member initialiser. Backslash and the non-US hash key share one
    // code.
    ScancodeTable()
    {
        static constexpr struct {
            SDL_Scancode sdl;
            std::uint8_t code;
        } kPairs[] = {
            {SDL_SCANCODE_ESCAPE, DIK_ESCAPE},
            {SDL_SCANCODE_1, DIK_1},
            {SDL_SCANCODE_2, DIK_2},
            {SDL_SCANCODE_3, DIK_3},
            {SDL_SCANCODE_4, DIK_4},
            {SDL_SCANCODE_5, DIK_5},
            {SDL_SCANCODE_6, DIK_6},
            {SDL_SCANCODE_7, DIK_7},
            {SDL_SCANCODE_8, DIK_8},
            {SDL_SCANCODE_9, DIK_9},
            {SDL_SCANCODE_0, DIK_0},
            {SDL_SCANCODE_MINUS, DIK_MINUS},
            {SDL_SCANCODE_EQUALS, DIK_EQUALS},
            {SDL_SCANCODE_BACKSPACE, DIK_BACK},
            {SDL_SCANCODE_TAB, DIK_TAB},
            {SDL_SCANCODE_Q, DIK_Q},
            {SDL_SCANCODE_W, DIK_W},
            {SDL_SCANCODE_E, DIK_E},
            {SDL_SCANCODE_R, DIK_R},
            {SDL_SCANCODE_T, DIK_T},
            {SDL_SCANCODE_Y, DIK_Y},
            {SDL_SCANCODE_U, DIK_U},
            {SDL_SCANCODE_I, DIK_I},
            {SDL_SCANCODE_O, DIK_O},
            {SDL_SCANCODE_P, DIK_P},
            {SDL_SCANCODE_LEFTBRACKET, DIK_LBRACKET},
            {SDL_SCANCODE_RIGHTBRACKET, DIK_RBRACKET},
            {SDL_SCANCODE_RETURN, DIK_RETURN},
            {SDL_SCANCODE_LCTRL, DIK_LCONTROL},
            {SDL_SCANCODE_A, DIK_A},
            {SDL_SCANCODE_S, DIK_S},
            {SDL_SCANCODE_D, DIK_D},
            {SDL_SCANCODE_F, DIK_F},
            {SDL_SCANCODE_G, DIK_G},
            {SDL_SCANCODE_H, DIK_H},
            {SDL_SCANCODE_J, DIK_J},
            {SDL_SCANCODE_K, DIK_K},
            {SDL_SCANCODE_L, DIK_L},
            {SDL_SCANCODE_SEMICOLON, DIK_SEMICOLON},
            {SDL_SCANCODE_APOSTROPHE, DIK_APOSTROPHE},
            {SDL_SCANCODE_GRAVE, DIK_GRAVE},
            {SDL_SCANCODE_LSHIFT, DIK_LSHIFT},
            {SDL_SCANCODE_BACKSLASH, DIK_BACKSLASH},
            {SDL_SCANCODE_NONUSHASH, DIK_BACKSLASH},
            {SDL_SCANCODE_Z, DIK_Z},
            {SDL_SCANCODE_X, DIK_X},
            {SDL_SCANCODE_C, DIK_C},
            {SDL_SCANCODE_V, DIK_V},
            {SDL_SCANCODE_B, DIK_B},
            {SDL_SCANCODE_N, DIK_N},
            {SDL_SCANCODE_M, DIK_M},
            {SDL_SCANCODE_COMMA, DIK_COMMA},
            {SDL_SCANCODE_PERIOD, DIK_PERIOD},
            {SDL_SCANCODE_SLASH, DIK_SLASH},
            {SDL_SCANCODE_RSHIFT, DIK_RSHIFT},
            {SDL_SCANCODE_KP_MULTIPLY, DIK_MULTIPLY},
            {SDL_SCANCODE_LALT, DIK_LMENU},
            {SDL_SCANCODE_SPACE, DIK_SPACE},
            {SDL_SCANCODE_CAPSLOCK, DIK_CAPITAL},
            {SDL_SCANCODE_F1, DIK_F1},
            {SDL_SCANCODE_F2, DIK_F2},
            {SDL_SCANCODE_F3, DIK_F3},
            {SDL_SCANCODE_F4, DIK_F4},
            {SDL_SCANCODE_F5, DIK_F5},
            {SDL_SCANCODE_F6, DIK_F6},
            {SDL_SCANCODE_F7, DIK_F7},
            {SDL_SCANCODE_F8, DIK_F8},
            {SDL_SCANCODE_F9, DIK_F9},
            {SDL_SCANCODE_F10, DIK_F10},
            {SDL_SCANCODE_NUMLOCKCLEAR, DIK_NUMLOCK},
            {SDL_SCANCODE_SCROLLLOCK, DIK_SCROLL},
            {SDL_SCANCODE_KP_7, DIK_NUMPAD7},
            {SDL_SCANCODE_KP_8, DIK_NUMPAD8},
            {SDL_SCANCODE_KP_9, DIK_NUMPAD9},
            {SDL_SCANCODE_KP_MINUS, DIK_SUBTRACT},
            {SDL_SCANCODE_KP_4, DIK_NUMPAD4},
            {SDL_SCANCODE_KP_5, DIK_NUMPAD5},
            {SDL_SCANCODE_KP_6, DIK_NUMPAD6},
            {SDL_SCANCODE_KP_PLUS, DIK_ADD},
            {SDL_SCANCODE_KP_1, DIK_NUMPAD1},
            {SDL_SCANCODE_KP_2, DIK_NUMPAD2},
            {SDL_SCANCODE_KP_3, DIK_NUMPAD3},
            {SDL_SCANCODE_KP_0, DIK_NUMPAD0},
            {SDL_SCANCODE_KP_PERIOD, DIK_DECIMAL},
            {SDL_SCANCODE_NONUSBACKSLASH, DIK_OEM_102},
            {SDL_SCANCODE_F11, DIK_F11},
            {SDL_SCANCODE_F12, DIK_F12},
            {SDL_SCANCODE_F13, DIK_F13},
            {SDL_SCANCODE_F14, DIK_F14},
            {SDL_SCANCODE_F15, DIK_F15},
            {SDL_SCANCODE_INTERNATIONAL2, DIK_KANA},
            {SDL_SCANCODE_INTERNATIONAL4, DIK_CONVERT},
            {SDL_SCANCODE_INTERNATIONAL5, DIK_NOCONVERT},
            {SDL_SCANCODE_INTERNATIONAL3, DIK_YEN},
            {SDL_SCANCODE_KP_EQUALS, DIK_NUMPADEQUALS},
            {SDL_SCANCODE_KP_ENTER, DIK_NUMPADENTER},
            {SDL_SCANCODE_RCTRL, DIK_RCONTROL},
            {SDL_SCANCODE_KP_COMMA, DIK_NUMPADCOMMA},
            {SDL_SCANCODE_KP_DIVIDE, DIK_DIVIDE},
            {SDL_SCANCODE_PRINTSCREEN, DIK_SYSRQ},
            {SDL_SCANCODE_RALT, DIK_RMENU},
            {SDL_SCANCODE_PAUSE, DIK_PAUSE},
            {SDL_SCANCODE_HOME, DIK_HOME},
            {SDL_SCANCODE_UP, DIK_UP},
            {SDL_SCANCODE_PAGEUP, DIK_PRIOR},
            {SDL_SCANCODE_LEFT, DIK_LEFT},
            {SDL_SCANCODE_RIGHT, DIK_RIGHT},
            {SDL_SCANCODE_END, DIK_END},
            {SDL_SCANCODE_DOWN, DIK_DOWN},
            {SDL_SCANCODE_PAGEDOWN, DIK_NEXT},
            {SDL_SCANCODE_INSERT, DIK_INSERT},
            {SDL_SCANCODE_DELETE, DIK_DELETE},
            {SDL_SCANCODE_LGUI, DIK_LWIN},
            {SDL_SCANCODE_RGUI, DIK_RWIN},
            {SDL_SCANCODE_APPLICATION, DIK_APPS},
        };
        for (const auto& pair : kPairs)
            m_codes[pair.sdl] = pair.code;
    }
    // Scancodes outside 0 to SDL_NUM_SCANCODES-1 give 0 rather than reading past the array, so
    // Handle drops them like unmapped keys.
    std::uint8_t operator[](int scancode) const
    {
        return scancode >= 0 && scancode < SDL_NUM_SCANCODES ? m_codes[scancode] : 0;
    }

private:
    // One entry per SDL scancode; 0 means the key is not reported.
    std::uint8_t m_codes[SDL_NUM_SCANCODES] = {};
};

// A function-local static: the table is built on first use and shared afterwards, and the language
// runs its initialisation only once.
const ScancodeTable& Scancodes()
{
    static const ScancodeTable table;
    return table;
}

// Maps SDL's button numbers to indices 0 to 3: left, right, middle, then the first extra button.
// Any other button, the second extra one included, gives -1, and Handle drops it.
int MouseButtonIndex(int sdlButton)
{
    switch (sdlButton) {
    case SDL_BUTTON_LEFT:
        return 0;
    case SDL_BUTTON_RIGHT:
        return 1;
    case SDL_BUTTON_MIDDLE:
        return 2;
    case SDL_BUTTON_X1:
        return 3;
    default:
        return -1;
    }
}

// Rescales SDL's signed 16-bit axis value so that 32767 gives kControllerAxisRange and 0 stays 0.
// The clamp holds every result within plus or minus the range, including -32768, which is one step
// beyond SDL's positive maximum.
std::int32_t ScaleAxis(int value)
{
    return static_cast<std::int32_t>(
        std::clamp(value * kControllerAxisRange / 32767, -kControllerAxisRange, kControllerAxisRange));
}

// Turns SDL's hat bits into a point-of-view angle in hundredths of a degree, clockwise from up.
// Right-up gives 4500 (45 degrees) and left gives 27000. Centred, or any combination not listed,
// gives kPovCentred.
std::uint32_t HatToPov(int hat)
{
    switch (hat) {
    case SDL_HAT_UP:
        return 0;
    case SDL_HAT_RIGHTUP:
        return 4500;
    case SDL_HAT_RIGHT:
        return 9000;
    case SDL_HAT_RIGHTDOWN:
        return 13500;
    case SDL_HAT_DOWN:
        return 18000;
    case SDL_HAT_LEFTDOWN:
        return 22500;
    case SDL_HAT_LEFT:
        return 27000;
    case SDL_HAT_LEFTUP:
        return 31500;
    default:
        return kPovCentred;
    }
}

// Create installs this as the exclusive-mouse hook. In relative mode SDL reports motion as deltas,
// which Handle forwards as xrel and yrel.
void SetRelativeMouse(bool exclusive)
{
    SDL_SetRelativeMouseMode(exclusive ? SDL_TRUE : SDL_FALSE);
}

// Why the video subsystem could not start, for the report of the caller.
std::string g_videoError;

// SDL's video subsystem and the GL library, once started, stay for the rest
// of the program: windows come and go (tests make many), and unloading the
// GL driver between them would only load it again.
bool StartVideo()
{
    // Set only after success, so a failed start is tried again on the next call. Once it is set,
    // later callers such as GetDesktopSize, GetDisplayModes and OpenDisplay return at once.
    static bool started = false;
    if (started)
        return true;
    // A window close must arrive as a close alone, not also as a quit.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Unless the environment chooses the driver, only a real display will
    // do: SDL would otherwise try its offscreen driver when the display
    // cannot be reached, and the game would run where nobody sees it.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // An unset variable and an empty one both count as not chosen. SDL is then limited to X11 and
    // Wayland.
    if (!chosen || !*chosen)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    // The error is kept in g_videoError because OpenDisplay quotes it later, when SDL's own error
    // string may already hold something else.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        g_videoError = SDL_GetError();
        Report("SDL video cannot start: %s\n", g_videoError.c_str());
        return false;
    }
    // A missing GL library is reported but not fatal here: video still counts as started, and the
    // failure shows when Create asks for a context.
    if (SDL_GL_LoadLibrary(nullptr) != 0)
        Report("No OpenGL library: %s\n", SDL_GetError());
    started = true;
    return true;
}

// The full-screen kind for a picture of this size: the display's own mode
// of that size when it offers one, else a window over the whole desktop,
// which the picture is scaled to fill (a mode of another size would show a
// part of it, or show it small).
Uint32 FullScreenKind(int display, int width, int height, SDL_DisplayMode* mode)
{
    // Asks SDL for the mode nearest width by height, at the caller's refresh rate if one is given,
    // and accepts it only when both sizes match exactly. Example: asking for 800×600 on a display
    // that offers only 1024×768 and 1920×1080 yields another size, so the desktop-wide kind is
    // returned and mode is left untouched.
    SDL_DisplayMode wanted{};
    wanted.w = width;
    wanted.h = height;
    SDL_DisplayMode closest{};
    if (mode)
        wanted.refresh_rate = mode->refresh_rate;
    if (SDL_GetClosestDisplayMode(display, &wanted, &closest) && closest.w == width && closest.h == height) {
        // Only an exact match is written back, so EnterFullScreen can set it as the window's
        // display mode.
        if (mode)
            *mode = closest;
        return SDL_WINDOW_FULLSCREEN;
    }
    return SDL_WINDOW_FULLSCREEN_DESKTOP;
}

// The test's virtual device: the handle SdlEvents uses to set its values, and the index needed to
// detach it. Null and -1 mean none is attached.
SDL_Joystick* g_virtualController = nullptr;
int g_virtualDeviceIndex = -1;

// Holds at most one window, one GL context and one open controller. Every event that Handle
// accepts goes to the translator.
class SdlWindow : public IWindow {
public:
    // Destroy returns at once when there is no window, so destroying a window that was never
    // created, or was already destroyed, does nothing.
    ~SdlWindow() override { Destroy(); }

    HRESULT Create(const WindowDesc& desc) override
    {
        // A second Create on a live window fails instead of replacing it.
        if (m_window)
            return E_FAIL;
        if (!StartVideo())
            return E_FAIL;
        // GL attributes are global to SDL, so they are reset first; a version or core profile
        // asked for by an earlier window would otherwise carry over.
        SDL_GL_ResetAttributes();
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        // Version 0 keeps the reset defaults, so the driver gives its default context. The minor
        // version is set only together with a major one.
        if (desc.glMajorVersion > 0) {
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, desc.glMajorVersion);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, desc.glMinorVersion);
        }
        if (desc.glCoreProfile)
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        // Full screen comes once the window exists (as the graphics device
        // asks for it again later): see EnterFullScreen.
        const Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
        // Created hidden at position 0,0; Show makes it visible later.
        m_window = SDL_CreateWindow(desc.title.c_str(), 0, 0, desc.width, desc.height, flags);
        if (!m_window) {
            Report("The window cannot be created: %s\n", SDL_GetError());
            return E_FAIL;
        }
        // The context needs the window. If it fails, the window is destroyed again, so IsCreated
        // stays false and Create can be tried again.
        m_context = SDL_GL_CreateContext(m_window);
        if (!m_context) {
            Report("The window has no OpenGL context: %s\n", SDL_GetError());
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
            return E_FAIL;
        }
        // Full screen comes only after the context exists; a refresh rate of 0 accepts any rate.
        if (!desc.windowed)
            EnterFullScreen(m_window, desc.width, desc.height, 0);
        // Frames are presented as soon as they are drawn.
        SDL_GL_SetSwapInterval(0);
        // The translator needs the size before the first event arrives; size-change events keep it
        // current afterwards.
        m_translator.SetClientSize(desc.width, desc.height);
        // No controller is not a failure: keyboard and mouse work alone.
        m_joystickStarted = SDL_InitSubSystem(SDL_INIT_JOYSTICK) == 0;
        // Without text input SDL sends no SDL_TEXTINPUT events, and the translator would then post
        // no characters.
        SDL_StartTextInput();
        // The watch is made once the window exists. Pump asks it whether the window was lost, and
        // Destroy asks whether the connection was lost.
        m_watch = std::make_unique<X11WindowWatch>(m_window);
        // Cleared so that a recreated window can deliver its own single loss close.
        m_lossDelivered = false;
        SetExclusiveMouseHook(&SetRelativeMouse);
        // The hooks go in last, once everything they use exists. The pump lambda captures this, so
        // Destroy must remove it before the object dies.
        SetEventPump([this](int waitMilliseconds) { Pump(waitMilliseconds); });
        return S_OK;
    }

    void Destroy() override
    {
        if (!m_window)
            return;
        // The hooks come off first, so nothing can pump or switch the mouse mode on a window that
        // is being torn down.
        SetEventPump(nullptr);
        SetExclusiveMouseHook(nullptr);
        // The controller is closed before its subsystem quits.
        CloseController();
        if (m_joystickStarted)
            SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        m_joystickStarted = false;
        // Without its connection the window's tear-down would wait for
        // replies that never come; what it holds goes with the process.
        if (!m_watch || !m_watch->ConnectionLost()) {
            // When the connection is lost, the context and window are only forgotten, not freed.
            SDL_GL_DeleteContext(m_context);
            SDL_DestroyWindow(m_window);
        }
        m_context = nullptr;
        m_window = nullptr;
        // The watch is reset last because the check above still needs it.
        m_watch.reset();
    }

    bool IsCreated() const override { return m_window != nullptr; }
    void Show() override
    {
        if (m_window)
            SDL_ShowWindow(m_window);
    }
    // Acts on SDL's global cursor, not on m_window, so it needs no window check.
    void SetCursorVisible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
    void SetIcon(int width, int height, const std::uint32_t* texels) override
    {
        // Does nothing without a window, a positive size or texels. The pitch is width*4 because
        // the rows of 32-bit texels are packed; a width of 32 gives 128 bytes. ARGB8888 reads each
        // texel as a 0xAARRGGBB word.
        if (!m_window || width <= 0 || height <= 0 || !texels)
            return;
        // The surface only borrows the texels; SDL copies them into the icon.
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint32_t*>(texels), width, height, 32,
                                                               width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (!icon) {
            Report("The window icon cannot be made: %s\n", SDL_GetError());
            return;
        }
        SDL_SetWindowIcon(m_window, icon);
        SDL_FreeSurface(icon);
    }
    void GetClientSize(int& width, int& height) const override
    {
        // Zeroed first, so a caller without a window gets 0×0.
        width = height = 0;
        if (m_window)
            SDL_GetWindowSize(m_window, &width, &height);
    }

    void GetDesktopSize(int& width, int& height) override
    {
        // Gives 0×0 if video cannot start or display 0 cannot be queried; only display 0, the
        // primary one, is asked.
        width = height = 0;
        SDL_DisplayMode mode;
        if (StartVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        }
    }

    std::vector<ScreenMode> GetDisplayModes(int bitsPerPixel) override
    {
        // The GL backend asks for its colour depth itself, so every
        // resolution of the display serves both depths.
        std::vector<ScreenMode> modes;
        if (!StartVideo())
            return modes;
        // SDL lists modes per refresh rate and format, so one size can appear several times; the
        // find below keeps the first of each. Example: 1920×1080 at 60 Hz and at 144 Hz gives one
        // entry. A negative count, which is an error, runs no loop at all.
        const int count = SDL_GetNumDisplayModes(0);
        for (int i = 0; i < count; ++i) {
            SDL_DisplayMode sdlMode;
            if (SDL_GetDisplayMode(0, i, &sdlMode) != 0 || sdlMode.w <= 0 || sdlMode.h <= 0)
                continue;
            const ScreenMode mode{sdlMode.w, sdlMode.h, bitsPerPixel};
            if (std::find(modes.begin(), modes.end(), mode) == modes.end())
                modes.push_back(mode);
        }
        // A display that lists no modes still offers its desktop.
        if (modes.empty()) {
            int width = 0;
            int height = 0;
            GetDesktopSize(width, height);
            // A failed desktop query leaves the list empty.
            if (width > 0 && height > 0)
                modes.push_back(ScreenMode{width, height, bitsPerPixel});
        }
        return modes;
    }

    void Pump(int waitMilliseconds) override
    {
        SDL_Event event;
        // Waits only when asked. The first event found within the timeout is handled, and the loop
        // then drains the rest without waiting. A wait of 0 or less only polls.
        if (waitMilliseconds > 0 && SDL_WaitEventTimeout(&event, waitMilliseconds))
            Handle(event);
        while (SDL_PollEvent(&event))
            Handle(event);
        // A window destroyed behind the program's back closes like one the
        // player closed, so the shutdown still writes what it keeps.
        if (m_watch && m_watch->Lost() && !m_lossDelivered) {
            // The flag makes the close arrive once, however many pumps follow.
            m_lossDelivered = true;
            m_translator.Deliver(WindowEvent::Make(WindowEvent::Close));
        }
    }

    void SwapBuffers() override
    {
        if (m_window)
            SDL_GL_SwapWindow(m_window);
    }
    void* GetNativeWindow() const override { return m_window; }
    void* GetGLContext() const override { return m_context; }

private:
    // Turns one SDL event into at most one WindowEvent. Events it does not know, and keys without
    // a code, are dropped.
    void Handle(const SDL_Event& event)
    {
        switch (event.type) {
        case SDL_QUIT:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::Quit));
            break;
        case SDL_WINDOWEVENT:
            HandleWindowEvent(event.window);
            break;
        case SDL_TEXTINPUT:
            m_translator.Deliver(WindowEvent::MakeText(event.text.text));
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const int code = Scancodes()[event.key.keysym.scancode];
            if (code == 0)
                break;
            WindowEvent key =
                WindowEvent::Make(event.type == SDL_KEYDOWN ? WindowEvent::KeyDown : WindowEvent::KeyUp, code);
            // SDL marks auto-repeated presses with a nonzero repeat, so a held key gives one plain
            // KeyDown and then KeyDowns flagged as repeats.
            key.repeat = event.key.repeat != 0;
            m_translator.Deliver(key);
            break;
        }
        case SDL_MOUSEMOTION:
            // Only relative motion is passed on; the absolute pointer position is not used.
            m_translator.Deliver(WindowEvent::Make(WindowEvent::MouseMotion, 0, event.motion.xrel, event.motion.yrel));
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports the opposite sign, and negating it restores the physical
            // direction. One notch up becomes kWheelNotch in y.
            int notches = event.wheel.y;
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
                notches = -notches;
            m_translator.Deliver(WindowEvent::Make(WindowEvent::MouseWheel, 0, 0, notches * kWheelNotch));
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const int button = MouseButtonIndex(event.button.button);
            if (button >= 0) {
                m_translator.Deliver(WindowEvent::Make(event.type == SDL_MOUSEBUTTONDOWN ? WindowEvent::MouseButtonDown
                                                                                         : WindowEvent::MouseButtonUp,
                                                       button));
            }
            break;
        }
        case SDL_JOYDEVICEADDED:
            // Only one controller is opened. A device added while another is open is not opened
            // later, even after the first one is removed.
            if (!m_controller) {
                // On an add, jdevice.which is a device index, but on a removal and on input events
                // it is an instance id. That is why the instance id is stored and compared.
                m_controller = SDL_JoystickOpen(event.jdevice.which);
                if (m_controller) {
                    m_controllerId = SDL_JoystickInstanceID(m_controller);
                    m_translator.Deliver(WindowEvent::Make(WindowEvent::ControllerAdded));
                }
            }
            break;
        case SDL_JOYDEVICEREMOVED:
            // The removal of any device other than the open one is ignored.
            if (m_controller && event.jdevice.which == m_controllerId) {
                CloseController();
                m_translator.Deliver(WindowEvent::Make(WindowEvent::ControllerRemoved));
            }
            break;
        case SDL_JOYAXISMOTION:
            // Axis, hat and button events from other joysticks are ignored by the same id check.
            if (m_controller && event.jaxis.which == m_controllerId)
                m_translator.Deliver(
                    WindowEvent::Make(WindowEvent::ControllerAxis, event.jaxis.axis, ScaleAxis(event.jaxis.value)));
            break;
        case SDL_JOYHATMOTION:
            if (m_controller && event.jhat.which == m_controllerId)
                m_translator.Deliver(WindowEvent::Make(WindowEvent::ControllerPov, event.jhat.hat,
                                                       static_cast<int>(HatToPov(event.jhat.value))));
            break;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (m_controller && event.jbutton.which == m_controllerId)
                m_translator.Deliver(WindowEvent::Make(event.type == SDL_JOYBUTTONDOWN
                                                           ? WindowEvent::ControllerButtonDown
                                                           : WindowEvent::ControllerButtonUp,
                                                       event.jbutton.button));
            break;
        default:
            break;
        }
    }

    // Only the window events listed here pass on. A size change updates the translator's size
    // without producing an event.
    void HandleWindowEvent(const SDL_WindowEvent& window)
    {
        switch (window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::Close));
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::FocusGained));
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::FocusLost));
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::Minimized));
            break;
        case SDL_WINDOWEVENT_RESTORED:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::Restored));
            break;
        case SDL_WINDOWEVENT_MAXIMIZED:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::Maximized));
            break;
        case SDL_WINDOWEVENT_ENTER:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::CursorEntered));
            break;
        case SDL_WINDOWEVENT_LEAVE:
            m_translator.Deliver(WindowEvent::Make(WindowEvent::CursorLeft));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            m_translator.SetClientSize(window.data1, window.data2);
            break;
        default:
            break;
        }
    }

    void CloseController()
    {
        // Opening is counted, so this leaves any other holder's handle open.
        if (m_controller)
            SDL_JoystickClose(m_controller);
        m_controller = nullptr;
        // -1 matches no instance id, so events that arrive after the close are ignored.
        m_controllerId = -1;
    }

    EventTranslator m_translator;
    SDL_Window* m_window = nullptr;
    SDL_GLContext m_context = nullptr;
    SDL_Joystick* m_controller = nullptr;
    // Compared against the which field of removal and input events; -1 when no controller is open.
    SDL_JoystickID m_controllerId = -1;
    bool m_joystickStarted = false;
    // Null before Create and after Destroy; Pump and Destroy check it before asking.
    std::unique_ptr<X11WindowWatch> m_watch;
    bool m_lossDelivered = false;
};

// Chooses the window that synthetic events name: the one with keyboard focus, otherwise the window
// with ID 1, otherwise 0. Events still name a window when nothing has focus.
Uint32 CurrentWindowId()
{
    SDL_Window* window = SDL_GetKeyboardFocus();
    if (!window)
        window = SDL_GetWindowFromID(1);
    return window ? SDL_GetWindowID(window) : 0;
}

} // namespace

std::unique_ptr<IWindow> CreateSdlWindow()
{
    return std::make_unique<SdlWindow>();
}

// A failed display lookup, which is negative, falls back to display 0.
void EnterFullScreen(SDL_Window* window, int width, int height, int refreshRate)
{
    const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
    SDL_DisplayMode mode{};
    mode.refresh_rate = refreshRate;
    const Uint32 kind = FullScreenKind(display, width, height, &mode);
    // An exact mode is set on the window before it switches, so the switch uses that size and
    // rate.
    if (kind == SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowDisplayMode(window, &mode);
    } else if ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0) {
        // The window covers the display before it asks for full screen:
        // without a window manager to grant that, it would stay at its own
        // size and show a corner of the scaled picture.
        SDL_Rect bounds{};
        if (SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        }
    }
    // A refusal is only reported; the window stays as it was and the caller is not told.
    if (SDL_SetWindowFullscreen(window, kind) != 0)
        Report("Full screen refused: %s\n", SDL_GetError());
}

// Succeeds whenever video starts. Otherwise the message names each display the environment gives.
// Example: DISPLAY=":1" with no Wayland value gives the display ":1" cannot be opened, followed by
// SDL's reason. With neither set, it says the environment chose the display.
bool OpenDisplay(std::string& problem)
{
    if (StartVideo())
        return true;
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            named += std::string(named.empty() ? "" : " or ") + "\"" + value + "\"";
    }
    problem = "the display " + (named.empty() ? std::string("the environment chose") : named) + " cannot be opened (" +
              g_videoError + ")";
    return false;
}

namespace SdlEvents {

namespace {

// SDL_PushEvent gives 1 when queued, 0 when filtered and a negative value on error; only 1 counts
// as success.
bool Push(SDL_Event& event)
{
    return SDL_PushEvent(&event) == 1;
}

} // namespace

// An unknown name fails without pushing anything. Handle reads only the scancode and the repeat
// flag; the key symbol and state make the event match one of SDL's own.
bool PushKey(const char* sdlScancodeName, bool down, bool repeat)
{
    const SDL_Scancode scancode = SDL_GetScancodeFromName(sdlScancodeName);
    if (scancode == SDL_SCANCODE_UNKNOWN)
        return false;
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = CurrentWindowId();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return Push(event);
}

// SDL_strlcpy cuts the text to SDL's fixed buffer and always terminates it.
bool PushText(const char* utf8)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    event.text.windowID = CurrentWindowId();
    SDL_strlcpy(event.text.text, utf8, sizeof event.text.text);
    return Push(event);
}

// Only relative motion is filled in, which is all Handle forwards.
bool PushMouseMotion(int dx, int dy)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = CurrentWindowId();
    event.motion.xrel = dx;
    event.motion.yrel = dy;
    return Push(event);
}

// A flipped event lets tests check that Handle negates the notches.
bool PushMouseWheel(int dy, bool flipped)
{
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.windowID = CurrentWindowId();
    event.wheel.y = dy;
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return Push(event);
}

// sdlButton is an SDL button number; MouseButtonIndex maps it, and SDL_BUTTON_X2 or higher would
// be dropped.
bool PushMouseButton(int sdlButton, bool down)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = CurrentWindowId();
    event.button.button = static_cast<Uint8>(sdlButton);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    return Push(event);
}

// Covers the five changes listed; each becomes the SDL window event that HandleWindowEvent turns
// back into a WindowEvent.
bool PushWindowChange(WindowChange change)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = CurrentWindowId();
    switch (change) {
    case WindowChange::Close:
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        break;
    case WindowChange::FocusGained:
        event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
        break;
    case WindowChange::FocusLost:
        event.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        break;
    case WindowChange::Minimized:
        event.window.event = SDL_WINDOWEVENT_MINIMIZED;
        break;
    case WindowChange::Restored:
        event.window.event = SDL_WINDOWEVENT_RESTORED;
        break;
    }
    return Push(event);
}

// Quit is not tied to a window, so no window id is set.
bool PushQuit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    return Push(event);
}

// Acts on the window that CurrentWindowId picks. A lost connection is what Destroy then detects
// through the watch.
bool DestroyWindowElsewhere(bool wholeConnection)
{
    return DestroyX11WindowElsewhere(SDL_GetWindowFromID(CurrentWindowId()), wholeConnection);
}

// Only one virtual device at a time; a second attach returns false.
bool AttachVirtualController(int axes, int buttons, int hats)
{
    if (g_virtualController)
        return false;
    g_virtualDeviceIndex = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, axes, buttons, hats);
    // A negative index means SDL refused the device.
    if (g_virtualDeviceIndex < 0)
        return false;
    // Values are set through a handle of our own; the pump opens its own.
    g_virtualController = SDL_JoystickOpen(g_virtualDeviceIndex);
    return g_virtualController != nullptr;
}

// Values are in SDL's raw range, -32768 to 32767; the pump later scales them with ScaleAxis.
bool SetVirtualControllerAxis(int axis, int value)
{
    return g_virtualController &&
           SDL_JoystickSetVirtualAxis(g_virtualController, axis, static_cast<Sint16>(value)) == 0;
}

bool SetVirtualControllerButton(int button, bool down)
{
    return g_virtualController &&
           SDL_JoystickSetVirtualButton(g_virtualController, button, down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

// sdlHatValue is an SDL hat value such as SDL_HAT_RIGHTUP, which HatToPov turns into 4500.
bool SetVirtualControllerHat(int hat, int sdlHatValue)
{
    return g_virtualController &&
           SDL_JoystickSetVirtualHat(g_virtualController, hat, static_cast<Uint8>(sdlHatValue)) == 0;
}

// The handle is closed before the device is detached, and both globals are reset so a later attach
// can succeed.
void DetachVirtualController()
{
    if (!g_virtualController)
        return;
    SDL_JoystickClose(g_virtualController);
    SDL_JoystickDetachVirtual(g_virtualDeviceIndex);
    g_virtualController = nullptr;
    g_virtualDeviceIndex = -1;
}

} // namespace SdlEvents

} // namespace Platform
