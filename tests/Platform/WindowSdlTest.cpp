/*
 * Drives the SDL window backend on SDL's offscreen driver by pushing synthetic SDL events and
 * checking the window messages and device state they produce. Each test gets a fresh 320 by 240
 * window whose startup events are thrown away and whose input devices are acquired. A PeekMessage
 * or a Pump call processes pending SDL events: keyboard, mouse and controller input update only
 * InputDevices, while focus, size, close, quit and text become queued messages.
 */
#include "Platform/WindowSdl.h"
#include "Platform/Input.h"
#include "Platform/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace Platform;

namespace {

// Runs against SDL's offscreen driver: a real window, GL context and event
// queue without a display.
class SdlWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Overwrite flag 0 keeps a video driver already chosen in the environment; the joystick
        // setting below is forced.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        // Nothing has focus under the offscreen driver; the controller must
        // still report.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // Queue and devices are cleared before the window exists so nothing from an earlier test
        // leaks in.
        ClearMessages();
        InputDevices::Get().Reset();
        window = CreateSdlWindow();
        WindowDesc desc;
        desc.title = "Korvanta";
        desc.width = 320;
        desc.height = 240;
        ASSERT_EQ(window->Create(desc), S_OK);
        window->Show();
        // Whatever SDL queued about the window itself is not under test.
        window->Pump(0);
        ClearMessages();
        InputDevices::Get().Acquire();
    }
    void TearDown() override
    {
        // The virtual controller is detached before the window goes, and the queue and devices are
        // reset so the next test starts empty.
        SdlEvents::DetachVirtualController();
        window.reset();
        ClearMessages();
        InputDevices::Get().Reset();
    }

    std::vector<WindowMessage> TakeAll()
    {
        std::vector<WindowMessage> messages;
        WindowMessage message;
        while (PeekMessage(message))
            messages.push_back(message);
        return messages;
    }

    std::unique_ptr<IWindow> window;
};

} // namespace

TEST_F(SdlWindowTest, MadeForOpenGLAtTheAskedSize)
{
    EXPECT_NE(window->GetNativeWindow(), nullptr);
    EXPECT_NE(window->GetGLContext(), nullptr);
    int width = 0;
    int height = 0;
    window->GetClientSize(width, height);
    EXPECT_EQ(width, 320);
    EXPECT_EQ(height, 240);
    window->SwapBuffers();

    window->GetDesktopSize(width, height);
    EXPECT_GT(width, 0);
    EXPECT_GT(height, 0);
    // Every mode listed for a depth must carry that depth and a nonzero width.
    for (int depth : {16, 32}) {
        const std::vector<ScreenMode> modes = window->GetDisplayModes(depth);
        ASSERT_FALSE(modes.empty()) << depth;
        for (const ScreenMode& mode : modes) {
            EXPECT_EQ(mode.bitsPerPixel, depth);
            EXPECT_GT(mode.width, 0);
        }
    }
}

TEST_F(SdlWindowTest, AThousandMouseMovesThenACloseGiveOneCloseOnTheNextPass)
{
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(SdlEvents::PushMouseMotion(2, -1));
    ASSERT_TRUE(SdlEvents::PushWindowChange(SdlEvents::WindowChange::Close));

    WindowMessage message;
    // One PeekMessage must process all 1001 events yet return only the close: motion is summed
    // into the mouse state, 1000 × 2 = 2000 across and 1000 × -1 = -1000 down.
    ASSERT_TRUE(PeekMessage(message));
    EXPECT_EQ(message.message, WM_CLOSE);
    EXPECT_FALSE(PeekMessage(message)) << "motion must not queue as messages";

    MouseState mouse;
    ASSERT_EQ(InputDevices::Get().ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.x, 2000);
    EXPECT_EQ(mouse.y, -1000);
}

TEST_F(SdlWindowTest, KeyPressesAndReleasesSetTheScanCodes)
{
    const struct {
        const char* sdlName;
        std::uint8_t code;
    } keys[] = {
        {"Escape", DIK_ESCAPE},
        {"A", DIK_A},
        {"W", DIK_W},
        {"Right Shift", DIK_RSHIFT},
        {"Return", DIK_RETURN},
        {"Keypad Enter", DIK_NUMPADENTER},
        {"Right Ctrl", DIK_RCONTROL},
        {"Right Alt", DIK_RMENU},
        {"Keypad /", DIK_DIVIDE},
        {"Up", DIK_UP},
        {"Left", DIK_LEFT},
        {"Keypad 8", DIK_NUMPAD8},
        {"Delete", DIK_DELETE},
        {"PrintScreen", DIK_SYSRQ},
        {"Space", DIK_SPACE},
        {"F12", DIK_F12},
        {"`", DIK_GRAVE},
        {"\\", DIK_BACKSLASH},
    };
    InputDevices& devices = InputDevices::Get();
    std::uint8_t state[kKeyboardStateSize];
    // Each key is pressed and released in its own pump, and the whole array is checked, so a key
    // that sets another code, or leaves one set, fails.
    for (const auto& key : keys) {
        ASSERT_TRUE(SdlEvents::PushKey(key.sdlName, true)) << key.sdlName;
        window->Pump(0);
        ASSERT_EQ(devices.ReadKeyboard(state), S_OK);
        for (int code = 0; code < kKeyboardStateSize; ++code)
            EXPECT_EQ(state[code], code == key.code ? kKeyDown : 0) << key.sdlName << " " << code;

        ASSERT_TRUE(SdlEvents::PushKey(key.sdlName, false));
        window->Pump(0);
        ASSERT_EQ(devices.ReadKeyboard(state), S_OK);
        EXPECT_EQ(state[key.code], 0) << key.sdlName;
    }
}

TEST_F(SdlWindowTest, TextInputBecomesCharacterMessagesInOrder)
{
    ASSERT_TRUE(SdlEvents::PushText("Hi"));
    ASSERT_TRUE(SdlEvents::PushKey("Backspace", true));
    ASSERT_TRUE(SdlEvents::PushText("Яё€\xE4\xB8\xAD!"));
    std::vector<std::int64_t> characters;
    for (const WindowMessage& message : TakeAll()) {
        EXPECT_EQ(message.message, WM_CHAR);
        characters.push_back(message.wParam);
    }
    // Backspace adds its control code 8 between the two texts; Я, ё and € map to single bytes,
    // while the escaped three-byte sequence produces no message.
    EXPECT_EQ(characters, (std::vector<std::int64_t>{'H', 'i', 8, 0xDF, 0xB8, 0x88, '!'}));
}

TEST_F(SdlWindowTest, FocusAndMinimiseBecomeActivationAndSizeMessages)
{
    using Change = SdlEvents::WindowChange;
    for (Change change : {Change::FocusLost, Change::FocusGained, Change::Minimized, Change::Restored})
        ASSERT_TRUE(SdlEvents::PushWindowChange(change));
    ASSERT_TRUE(SdlEvents::PushQuit());
    const std::vector<WindowMessage> messages = TakeAll();
    // Four window changes and a quit give five messages in push order: focus as WM_ACTIVATE,
    // minimise and restore as WM_SIZE.
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].message, WM_ACTIVATE);
    EXPECT_EQ(messages[0].wParam, WA_INACTIVE);
    EXPECT_EQ(messages[1].message, WM_ACTIVATE);
    EXPECT_EQ(messages[1].wParam, WA_ACTIVE);
    EXPECT_EQ(messages[2].message, WM_SIZE);
    EXPECT_EQ(messages[2].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(messages[3].message, WM_SIZE);
    EXPECT_EQ(messages[3].wParam, SIZE_RESTORED);
    EXPECT_EQ(messages[4].message, WM_QUIT);
}

TEST_F(SdlWindowTest, MouseButtonsAndWheelReachTheMouseState)
{
    // SDL buttons 1, 3 and 2 land in mouse.buttons 0, 1 and 2.
    ASSERT_TRUE(SdlEvents::PushMouseButton(1, true)); // left
    ASSERT_TRUE(SdlEvents::PushMouseButton(3, true)); // right
    ASSERT_TRUE(SdlEvents::PushMouseButton(2, true)); // middle
    ASSERT_TRUE(SdlEvents::PushMouseButton(3, false));
    ASSERT_TRUE(SdlEvents::PushMouseWheel(1));
    ASSERT_TRUE(SdlEvents::PushMouseWheel(2));
    ASSERT_TRUE(SdlEvents::PushMouseWheel(1, true)); // a flipped wheel turns the other way
    window->Pump(0);

    MouseState mouse;
    ASSERT_EQ(InputDevices::Get().ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.buttons[0], kKeyDown);
    // Pressed and let go within the pump: down for this read only.
    EXPECT_EQ(mouse.buttons[1], kKeyDown);
    EXPECT_EQ(mouse.buttons[2], kKeyDown);
    // Wheel steps add up within a pump and a flipped one counts negative: 1 + 2 - 1 = 2 notches.
    EXPECT_EQ(mouse.wheel, 2 * kWheelNotch);
    // On the second read the held left button is still down, while the released right one is now
    // 0.
    ASSERT_EQ(InputDevices::Get().ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.buttons[0], kKeyDown);
    EXPECT_EQ(mouse.buttons[1], 0);
}

TEST_F(SdlWindowTest, TheFirstControllerIsPolledWithScaledAxes)
{
    InputDevices& devices = InputDevices::Get();
    EXPECT_FALSE(devices.HasController());
    // Without SDL support for virtual controllers the test is skipped rather than failed.
    if (!SdlEvents::AttachVirtualController(2, 16, 1))
        GTEST_SKIP() << "this SDL offers no virtual controller";
    window->Pump(0);
    ASSERT_TRUE(devices.HasController());

    ASSERT_TRUE(SdlEvents::SetVirtualControllerAxis(0, 32767));
    ASSERT_TRUE(SdlEvents::SetVirtualControllerAxis(1, -16384));
    ASSERT_TRUE(SdlEvents::SetVirtualControllerButton(15, true));
    ASSERT_TRUE(SdlEvents::SetVirtualControllerHat(0, 2)); // right
    window->Pump(0);
    ControllerState state;
    ASSERT_EQ(devices.ReadController(state), S_OK);
    // Axes are rescaled to ±1000: SDL's full 32767 gives 1000 and -16384, half the negative range,
    // gives -500. Hat value 2, right, reads as 9000, an angle of 90 degrees in hundredths.
    EXPECT_EQ(state.axes[0], 1000);
    EXPECT_EQ(state.axes[1], -500);
    EXPECT_EQ(state.buttons[15], kKeyDown);
    EXPECT_EQ(state.povs[0], 9000u);

    SdlEvents::DetachVirtualController();
    // A pump after detaching is what lets the devices notice the controller is gone.
    window->Pump(0);
    EXPECT_FALSE(devices.HasController());
}
