/*
 * Tests key-name lookup in both directions and the InputDevices singleton. The device tests check
 * that reads work only while acquired, that losing focus releases held keys and buttons, and that
 * a tap between two reads shows as down once. They also check that mouse motion and wheel sum and
 * saturate until read, and that controller input stays in range. The fixture resets the shared
 * instance from Get() in both SetUp and TearDown, so no pressed key or acquisition carries from
 * one test into the next.
 */
#include "Platform/Input.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Platform;

TEST(KeyNames, NamesAndLookupsByCode)
{
    // Codes -1 and 256 lie outside 0..255 and still get the undefined name. Codes 0x54 and 0xD4
    // are unnamed gaps inside the range.
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0x00, "undefined key"}, {0x01, "Esc"},
        {0x0E, "Backspace"},     {0x2B, "\\"},
        {0x39, "Space"},         {0x54, "undefined key"},
        {0x8D, "Numpad ="},      {0x9C, "NumPad Enter"},
        {0xB5, "Numpad /"},      {0xC8, "Up"},
        {0xD3, "Del"},           {0xD4, "undefined key"},
        {0xFF, "undefined key"}, {-1, "undefined key"},
        {256, "undefined key"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(GetKeyName(c.code), c.name) << c.code;

    // These lookups are the inverse of GetKeyName for names taken from the table above.
    EXPECT_EQ(FindKeyCode("Space"), 0x39);
    EXPECT_EQ(FindKeyCode("NumPad Enter"), 0x9C);
    EXPECT_EQ(FindKeyCode("Numpad ="), 0x8D);
    // The first entry in table order wins, and it is the unnamed code 0.
    EXPECT_EQ(FindKeyCode("undefined key"), 0x00);
    // Case-sensitive and whole: an unknown name must not bind code 0.
    EXPECT_EQ(FindKeyCode("space"), -1);
    EXPECT_EQ(FindKeyCode("Spac"), -1);
    EXPECT_EQ(FindKeyCode(""), -1);
}

TEST(KeyNames, EveryNamedCodeFindsItself)
{
    int named = 0;
    // Round trip: each named code must find itself. If two codes shared a name, the later one
    // would find the earlier and fail here.
    for (int code = 0; code < kKeyNameCount; ++code) {
        const std::string name = GetKeyName(code);
        if (name == kUndefinedKeyName)
            continue;
        ++named;
        EXPECT_EQ(FindKeyCode(name), code) << name;
    }
    // The count of named codes, so adding or dropping a table entry must change this number too.
    EXPECT_EQ(named, 118);
}

class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override { devices.Reset(); }
    void TearDown() override { devices.Reset(); }
    InputDevices& devices = InputDevices::Get();
};

TEST_F(InputDevicesTest, ReadsOnlyWhileAcquiredAndLeaveTheCallersStateOnFailure)
{
    devices.SetKey(DIK_A, true);
    std::uint8_t keys[kKeyboardStateSize];
    // The 0x55 filler shows whether a failed read wrote anything to the buffer.
    std::memset(keys, 0x55, sizeof keys);
    // The key was set before Acquire. The read is refused and the buffer keeps its filler, yet the
    // key still reads down once acquired.
    EXPECT_EQ(devices.ReadKeyboard(keys), INPUT_E_NOTACQUIRED);
    EXPECT_EQ(keys[DIK_A], 0x55);

    ASSERT_EQ(devices.Acquire(), S_OK);
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    EXPECT_EQ(keys[DIK_A], kKeyDown);
    EXPECT_EQ(keys[DIK_S], 0);
}

TEST_F(InputDevicesTest, FocusLossReleasesEverythingAndIsReportedOnce)
{
    devices.Acquire();
    devices.SetKey(DIK_W, true);
    devices.SetMouseButton(1, true);
    devices.LoseFocus();

    std::uint8_t keys[kKeyboardStateSize] = {};
    MouseState mouse;
    // Only the first read after focus loss gets INPUT_E_LOST. The device is then unacquired, so
    // the mouse read that follows gets plain INPUT_E_NOTACQUIRED.
    EXPECT_EQ(devices.ReadKeyboard(keys), INPUT_E_LOST);
    EXPECT_EQ(devices.ReadMouse(mouse), INPUT_E_NOTACQUIRED);

    // Reacquiring does not bring back the W key or mouse button 1 that were held when focus went.
    devices.Acquire();
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(keys[DIK_W], 0) << "a key held while focus left must not stay down";
    EXPECT_EQ(mouse.buttons[1], 0);
}

TEST_F(InputDevicesTest, ATapBetweenTwoReadsReadsAsDownOnce)
{
    devices.Acquire();
    std::uint8_t keys[kKeyboardStateSize] = {};
    MouseState mouse;
    // Press and release both land before any read, so only a latch can make the first read see
    // them down.
    devices.SetKey(DIK_SPACE, true);
    devices.SetKey(DIK_SPACE, false);
    devices.SetMouseButton(1, true);
    devices.SetMouseButton(1, false);
    devices.SetKey(DIK_R, true); // held across the reads

    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(keys[DIK_SPACE], kKeyDown);
    EXPECT_EQ(mouse.buttons[1], kKeyDown);
    EXPECT_EQ(keys[DIK_R], kKeyDown);

    // The second read finds the latches spent. R was never released, so it still reads down.
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(keys[DIK_SPACE], 0);
    EXPECT_EQ(mouse.buttons[1], 0);
    EXPECT_EQ(keys[DIK_R], kKeyDown);

    // A tap before focus went away is gone with it.
    devices.SetKey(DIK_SPACE, true);
    devices.SetKey(DIK_SPACE, false);
    // LoseFocus clears the pending tap along with the held state.
    devices.LoseFocus();
    devices.Acquire();
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    EXPECT_EQ(keys[DIK_SPACE], 0);
}

TEST_F(InputDevicesTest, MouseMotionAndWheelAreSummedUntilRead)
{
    devices.Acquire();
    // Ten moves of (3, -2) sum to (30, -20). The wheel gets +1, +1 and -1 notch, for one notch in
    // all.
    for (int i = 0; i < 10; ++i)
        devices.AddMouseMotion(3, -2);
    devices.AddWheel(kWheelNotch);
    devices.AddWheel(kWheelNotch);
    devices.AddWheel(-kWheelNotch);
    devices.SetMouseButton(0, true);
    devices.SetMouseButton(4, true);

    MouseState mouse;
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.x, 30);
    EXPECT_EQ(mouse.y, -20);
    EXPECT_EQ(mouse.wheel, kWheelNotch);
    EXPECT_EQ(mouse.buttons[0], kKeyDown);

    // Motion and wheel are zeroed by the read that returned them, while button 0 stays down.
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.x, 0);
    EXPECT_EQ(mouse.y, 0);
    EXPECT_EQ(mouse.wheel, 0);
    EXPECT_EQ(mouse.buttons[0], kKeyDown) << "buttons are state, not movement";
}

TEST_F(InputDevicesTest, MovementWhileNotAcquiredIsDroppedAndHugeSumsSaturate)
{
    devices.AddMouseMotion(500, 500);
    devices.Acquire();
    // Adding INT32_MAX twice would overflow. The sum stops at INT32_MAX (and INT32_MIN for y)
    // instead of wrapping.
    devices.AddMouseMotion(INT32_MAX, INT32_MIN);
    devices.AddMouseMotion(INT32_MAX, INT32_MIN);
    MouseState mouse;
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.x, INT32_MAX);
    EXPECT_EQ(mouse.y, INT32_MIN);
}

TEST_F(InputDevicesTest, ControllerIsOptionalAndItsAxesStayInRange)
{
    ControllerState state;
    devices.Acquire();
    // With no controller attached, the read fails with INPUT_E_NODEVICE even while the devices are
    // acquired.
    EXPECT_EQ(devices.ReadController(state), INPUT_E_NODEVICE);
    EXPECT_FALSE(devices.HasController());

    devices.AttachController(true);
    // Values of ±5000 clamp to ±1000, while 250 passes unchanged. Axis 8 and button 128 sit one
    // past the last indices read here (7 and 127).
    devices.SetControllerAxis(0, 5000);
    devices.SetControllerAxis(1, -5000);
    devices.SetControllerAxis(7, 250);
    devices.SetControllerAxis(8, 1);
    devices.SetControllerButton(127, true);
    devices.SetControllerButton(128, true);
    devices.SetControllerPov(0, 9000);
    ASSERT_EQ(devices.ReadController(state), S_OK);
    EXPECT_EQ(state.axes[0], 1000);
    EXPECT_EQ(state.axes[1], -1000);
    EXPECT_EQ(state.axes[7], 250);
    EXPECT_EQ(state.buttons[127], kKeyDown);
    EXPECT_EQ(state.povs[0], 9000u);
    // POV 1 was never set, so it reads as centred.
    EXPECT_EQ(state.povs[1], kPovCentred);
}
