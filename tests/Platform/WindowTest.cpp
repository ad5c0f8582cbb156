/*
 * Tests the headless window, which turns injected WindowEvents into the same message queue and
 * input-device state the real backends feed, and the conversion of code points to single-byte
 * character codes. The fixture clears the global queue and the InputDevices singleton around one
 * 800 by 600 window. TakeAll drains the queue through PeekMessage, and Characters keeps only the
 * WM_CHAR codes. Later tests install a window procedure for messages sent without queueing and run
 * a CPKernel against the queue.
 */
#include "Platform/Window.h"
#include "Platform/Input.h"

#include "Core/PKernel.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Platform;

namespace {

std::vector<WindowMessage> TakeAll()
{
    std::vector<WindowMessage> messages;
    WindowMessage message;
    while (PeekMessage(message))
        messages.push_back(message);
    return messages;
}

std::vector<std::int64_t> Characters(const std::vector<WindowMessage>& messages)
{
    std::vector<std::int64_t> characters;
    for (const WindowMessage& message : messages) {
        if (message.message == WM_CHAR)
            characters.push_back(message.wParam);
    }
    return characters;
}

class HeadlessWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearMessages();
        InputDevices::Get().Reset();
        WindowDesc desc;
        desc.title = "Korvanta";
        desc.width = 800;
        desc.height = 600;
        ASSERT_EQ(window.Create(desc), S_OK);
    }
    void TearDown() override
    {
        window.Destroy();
        ClearMessages();
        InputDevices::Get().Reset();
    }
    HeadlessWindow window;
};

} // namespace

// ASCII maps to itself up to 0x7F, mapped characters give a byte from 0x80 up, and -1 means no
// byte: accented Latin, a C1 control such as 0x98, or anything beyond the Basic Multilingual
// Plane.
TEST(CharacterCode, CodePointsBecomeTheInterfacesSingleByteCodes)
{
    const struct {
        std::uint32_t codePoint;
        int code;
    } cases[] = {
        {'a', 'a'},
        {0x7F, 0x7F},
        {0x0410, 0xC0} /* А */,
        {0x044F, 0xFF} /* я */,
        {0x0401, 0xA8} /* Ё */,
        {0x0451, 0xB8} /* ё */,
        {0x2116, 0xB9} /* № */,
        {0x20AC, 0x88} /* € */,
        {0x00A0, 0xA0},
        {0x0402, 0x80},
        {0x045F, 0x9F},
        {0x00E9, -1} /* é has no byte here */,
        {0x0098, -1},
        {0x1F600, -1},
        {0x4E2D, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CharacterCodeFromCodePoint(c.codePoint), c.code) << std::hex << c.codePoint;
}

TEST(CharacterCode, EveryByteOfTheUpperHalfComesFromExactlyOneCodePoint)
{
    std::vector<int> hits(256, 0);
    // Walks every non-ASCII code point of the Basic Multilingual Plane; none may map below 0x80,
    // and each upper byte must then have exactly one source, except 0x98, which nothing produces.
    for (std::uint32_t codePoint = 0x80; codePoint < 0x10000; ++codePoint) {
        const int code = CharacterCodeFromCodePoint(codePoint);
        if (code >= 0) {
            ASSERT_GE(code, 0x80) << std::hex << codePoint;
            ++hits[code];
        }
    }
    for (int code = 0x80; code < 0x100; ++code)
        EXPECT_EQ(hits[code], code == 0x98 ? 0 : 1) << std::hex << code;
}

TEST_F(HeadlessWindowTest, TypedTextBecomesOneCharacterMessagePerCodePointInOrder)
{
    window.InjectText("aЖ");
    window.InjectText("é€\xF0\x9F\x98\x80z"); // é and the emoji have no byte and are dropped
    window.InjectText("\xC3(b\xE2\x82");      // malformed and cut-off sequences are dropped
    // Ж gives 0xC6 and € 0x88, while é and the emoji are dropped. A lone lead byte followed by (
    // loses only itself, so ( and b survive, and the cut-off sequence at the end adds nothing.
    EXPECT_EQ(Characters(TakeAll()), (std::vector<std::int64_t>{'a', 0xC6, 0x88, 'z', '(', 'b'}));
}

TEST_F(HeadlessWindowTest, EditingKeysTypeControlCharactersAndRepeat)
{
    WindowEvent back = WindowEvent::Make(WindowEvent::KeyDown, DIK_BACK);
    window.Inject(back);
    back.repeat = true;
    window.Inject(back);
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_RETURN));
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_NUMPADENTER));
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_ESCAPE));
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_TAB));
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_A));
    window.Inject(WindowEvent::Make(WindowEvent::KeyUp, DIK_BACK));
    // Backspace and its repeat give 8, both Enter keys 13, Escape 27 and Tab 9; the letter key and
    // the key release type nothing, as letters arrive only as text.
    EXPECT_EQ(Characters(TakeAll()), (std::vector<std::int64_t>{8, 8, 13, 13, 27, 9}));
}

TEST_F(HeadlessWindowTest, WindowChangesBecomeTheProceduresMessages)
{
    const std::int64_t minimisedFlag = std::int64_t{1} << 16;
    const struct {
        WindowEvent::Kind kind;
        std::uint32_t message;
        std::int64_t wParam;
        std::int64_t lParam;
    } cases[] = {
        {WindowEvent::FocusLost, WM_ACTIVATE, WA_INACTIVE, 0},
        {WindowEvent::Minimized, WM_SIZE, SIZE_MINIMIZED, 0},
        // Activated while still minimised: not a plain WA_ACTIVE, so the
        // game stays paused until it is restored.
        {WindowEvent::FocusGained, WM_ACTIVATE, WA_ACTIVE | minimisedFlag, 0},
        {WindowEvent::Restored, WM_SIZE, SIZE_RESTORED, (600 << 16) | 800},
        {WindowEvent::FocusGained, WM_ACTIVATE, WA_ACTIVE, 0},
        {WindowEvent::Close, WM_CLOSE, 0, 0},
        {WindowEvent::Quit, WM_QUIT, 0, 0},
    };
    // The restore carries the client size, height in the high 16 bits and width in the low: (600
    // << 16) | 800 for the fixture's window.
    for (const auto& c : cases)
        window.Inject(WindowEvent::Make(c.kind));
    const std::vector<WindowMessage> messages = TakeAll();
    ASSERT_EQ(messages.size(), std::size(cases));
    for (size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(messages[i].message, cases[i].message) << i;
        EXPECT_EQ(messages[i].wParam, cases[i].wParam) << i;
        EXPECT_EQ(messages[i].lParam, cases[i].lParam) << i;
    }
}

TEST_F(HeadlessWindowTest, InputEventsFeedTheDevicesAndQueueNoMessage)
{
    InputDevices& devices = InputDevices::Get();
    devices.Acquire();
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_LEFT));
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_W));
    window.Inject(WindowEvent::Make(WindowEvent::KeyUp, DIK_W));
    window.Inject(WindowEvent::Make(WindowEvent::MouseMotion, 0, 4, -1));
    window.Inject(WindowEvent::Make(WindowEvent::MouseWheel, 0, 0, -kWheelNotch));
    window.Inject(WindowEvent::Make(WindowEvent::MouseButtonDown, 2));
    // Key, motion, wheel and button events update only InputDevices; none becomes a queued
    // message.
    EXPECT_TRUE(TakeAll().empty());

    std::uint8_t keys[kKeyboardStateSize] = {};
    MouseState mouse;
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    ASSERT_EQ(devices.ReadMouse(mouse), S_OK);
    EXPECT_EQ(keys[DIK_LEFT], kKeyDown);
    // A tap between two reads is down for the first of them only.
    EXPECT_EQ(keys[DIK_W], kKeyDown);
    EXPECT_EQ(mouse.x, 4);
    EXPECT_EQ(mouse.y, -1);
    EXPECT_EQ(mouse.wheel, -kWheelNotch);
    EXPECT_EQ(mouse.buttons[2], kKeyDown);
    // The second read shows the held Left still down and the tapped W cleared.
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    EXPECT_EQ(keys[DIK_LEFT], kKeyDown);
    EXPECT_EQ(keys[DIK_W], 0);
}

TEST_F(HeadlessWindowTest, ThePointersArrivalIsSentOnceWithoutQueueing)
{
    int cursorMessages = 0;
    // WM_SETCURSOR goes straight to the procedure, so it is counted there while the queue stays
    // empty.
    SetWindowProcedure([&](const WindowMessage& message) { cursorMessages += message.message == WM_SETCURSOR; });
    const struct {
        const char* name;
        std::vector<WindowEvent> events;
        int sent;
    } cases[] = {
        {"entering", {WindowEvent::Make(WindowEvent::CursorEntered)}, 1},
        {"moving after entering", {WindowEvent::Make(WindowEvent::MouseMotion, 0, 1, 1)}, 0},
        {"leaving", {WindowEvent::Make(WindowEvent::CursorLeft)}, 0},
        // A window can appear under the pointer: a motion is an arrival too.
        {"moving after leaving",
         {WindowEvent::Make(WindowEvent::MouseMotion, 0, 1, 1), WindowEvent::Make(WindowEvent::MouseMotion, 0, 2, 2)},
         1},
    };
    // The cases share one window and run in order, each starting from the state the last left: one
    // arrival on entering, none for motion inside or for leaving, and one for the first motion
    // after leaving.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cursorMessages = 0;
        for (const WindowEvent& event : c.events)
            window.Inject(event);
        EXPECT_TRUE(TakeAll().empty());
        EXPECT_EQ(cursorMessages, c.sent);
    }
    // Removing the procedure keeps its captured local from outliving this test.
    SetWindowProcedure(nullptr);
}

TEST_F(HeadlessWindowTest, FocusLossReachesTheInputBeforeTheGameSeesTheMessage)
{
    InputDevices& devices = InputDevices::Get();
    devices.Acquire();
    window.Inject(WindowEvent::Make(WindowEvent::KeyDown, DIK_UP));
    window.Inject(WindowEvent::Make(WindowEvent::FocusLost));
    TakeAll();
    std::uint8_t keys[kKeyboardStateSize] = {};
    // The focus loss must drop the acquisition by the time the queue is drained, so the read
    // fails; after acquiring again, the key held before the loss reads as up.
    EXPECT_EQ(devices.ReadKeyboard(keys), INPUT_E_LOST);
    devices.Acquire();
    ASSERT_EQ(devices.ReadKeyboard(keys), S_OK);
    EXPECT_EQ(keys[DIK_UP], 0);
}

TEST_F(HeadlessWindowTest, DestroyingUnhooksThePumpAndRecreatingHooksIt)
{
    window.Destroy();
    window.Inject(WindowEvent::Make(WindowEvent::Close));
    WindowMessage message;
    // With the window destroyed, PeekMessage no longer pumps its events, so the injected close
    // stays pending.
    EXPECT_FALSE(PeekMessage(message));

    WindowDesc desc;
    ASSERT_EQ(window.Create(desc), S_OK);
    // A second Create while one window exists is refused. The close injected while destroyed is
    // delivered once the pump is hooked again.
    EXPECT_EQ(window.Create(desc), E_FAIL) << "one window at a time";
    ASSERT_TRUE(PeekMessage(message));
    EXPECT_EQ(message.message, WM_CLOSE);
}

namespace {

// Counts the passes in which tasks ran.
class PassCounter : public IPTask {
public:
    void Update() override { ++passes; }
    std::int32_t GetType() const override { return TASK_TYPE_SYSTEM; }
    int GetSize() const override { return sizeof(*this); }
    std::string GetClassName() const override { return "PassCounter"; }
    int passes = 0;
};

} // namespace

TEST_F(HeadlessWindowTest, AFloodOfMouseMotionDoesNotDelayACloseInTheKernel)
{
    InputDevices::Get().Acquire();
    for (int i = 0; i < 1000; ++i)
        window.Inject(WindowEvent::Make(WindowEvent::MouseMotion, 0, 1, 2));
    window.Inject(WindowEvent::Make(WindowEvent::Close));

    CPKernel kernel;
    CPRefPtr<PassCounter> counter(new PassCounter());
    ASSERT_TRUE(kernel.AddTask(CPRefPtr<IPTask>(counter.Get())));
    int passesBeforeClose = -1;
    // On the close the procedure records how many passes ran, then posts a quit and kills every
    // task so Execute ends.
    SetWindowProcedure([&](const WindowMessage& message) {
        if (message.message == WM_CLOSE) {
            passesBeforeClose = counter->passes;
            PostQuitMessage(0);
            kernel.KillAllTasks();
        }
    });
    kernel.Execute();
    SetWindowProcedure(nullptr);

    // Zero passes means the kernel took the close before running any task, although 1000 motion
    // events were injected ahead of it; their motion still sums to (1000, 2000).
    EXPECT_EQ(passesBeforeClose, 0) << "the close must be the first message the kernel takes";
    MouseState mouse;
    ASSERT_EQ(InputDevices::Get().ReadMouse(mouse), S_OK);
    EXPECT_EQ(mouse.x, 1000);
    EXPECT_EQ(mouse.y, 2000);
    // The last reference is dropped before CollectGarbage so the counter can be collected.
    counter = CPRefPtr<PassCounter>();
    CollectGarbage();
}

TEST(HeadlessWindow, AFailedCreateLeavesNoWindowAndNoPump)
{
    ClearMessages();
    HeadlessWindow window;
    // Only the next Create fails. It leaves no window and no pump, so the injected close waits
    // until the second Create succeeds, which also keeps the desc it was given.
    window.FailNextCreate();
    WindowDesc desc;
    desc.title = "Korvanta";
    desc.windowed = false;
    EXPECT_EQ(window.Create(desc), E_FAIL);
    EXPECT_FALSE(window.IsCreated());
    window.Inject(WindowEvent::Make(WindowEvent::Close));
    WindowMessage message;
    EXPECT_FALSE(PeekMessage(message));

    ASSERT_EQ(window.Create(desc), S_OK);
    EXPECT_EQ(window.Desc().title, "Korvanta");
    EXPECT_FALSE(window.Desc().windowed);
    EXPECT_TRUE(PeekMessage(message));
}
