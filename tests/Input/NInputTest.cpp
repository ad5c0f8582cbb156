/*
 * Tests of CNInput against the scriptable Platform input devices. They cover key transitions into
 * bound and fixed commands, key-assign mode, pointer scaling and clamping, mouse buttons and
 * wheel, focus loss and regain, controller bindings, and the task's registration as the single
 * instance. Each test writes Actions.cfg, starts the task, changes device state, and compares what
 * one frame sent. In each binding line, the first field is the action that key_action carries.
 */
#include "InputFixture.h"

#include <cstdint>

using namespace Platform;
using Lines = std::vector<std::string>;

namespace {

// The third field names the key, so pressing Space sends "key_action nitro,1". Lines end in CRLF.
const char* const kBindings = "nitro;Nitro;Space;false\r\n"
                              "accel;Accelerate;W;false\r\n"
                              "jump;Jump;LCtrl;false\r\n";

// An empty subclass that only gives these tests their group name.
class InputTask : public InputFixture {};

TEST_F(InputTask, KeyTransitionsSendTheBoundAndFixedCommands)
{
    // Only the last frame's output is compared; earlier frames set up which keys were already
    // down. A release sends one any_key per frame however many keys went up, and an unbound key
    // such as Q adds only to that. Keys pressed together come out in key-code order, so LCtrl's
    // jump comes before Space's nitro.
    const struct {
        const char* what;
        std::vector<std::vector<int>> frames; // keys down in each frame
        bool bindings;
        Lines last; // what the last frame sent
    } cases[] = {
        {"press a bound key", {{}, {DIK_SPACE}}, true, {"key_action nitro,1"}},
        {"hold it", {{DIK_SPACE}, {DIK_SPACE}, {DIK_SPACE}}, true, {}},
        {"release it", {{DIK_SPACE}, {}}, true, {"key_action nitro,0", "any_key"}},
        {"bound and fixed: the binding first", {{}, {DIK_W}}, true, {"key_action accel,1", "key_action up,1"}},
        {"two keys in one frame, in code order",
         {{}, {DIK_SPACE, DIK_LCONTROL}},
         true,
         {"key_action jump,1", "key_action nitro,1"}},
        {"two releases, one any_key",
         {{DIK_SPACE, DIK_LCONTROL, DIK_Q}, {}},
         true,
         {"key_action jump,0", "key_action nitro,0", "any_key"}},
        {"bindings off: bound keys are silent", {{}, {DIK_SPACE}}, false, {}},
        {"bindings off: fixed keys still answer", {{}, {DIK_W, DIK_SPACE}}, false, {"key_action up,1"}},
        {"A goes right and D goes left", {{}, {DIK_A, DIK_D}}, true, {"key_action right,1", "key_action left,1"}},
        {"S and right Shift", {{DIK_S, DIK_RSHIFT}, {}}, true, {"key_action down,0", "key_action brake,0", "any_key"}},
        {"Esc and Backspace",
         {{}, {DIK_ESCAPE, DIK_BACK}},
         true,
         {"standart_action escape,1", "standart_action backspace,1"}},
        {"Enter raises the interface event after the command",
         {{}, {DIK_NUMPADENTER}},
         true,
         {"standart_action enter,1", "[enter down]"}},
        {"Enter released", {{DIK_RETURN}, {}}, true, {"standart_action enter,0", "[enter up]", "any_key"}},
        {"Left and Right arrows", {{}, {DIK_LEFT}}, true, {"standart_action left,1", "[menu left]"}},
        {"NumPad 6", {{}, {DIK_NUMPAD6}}, true, {"standart_action right,1", "[menu right]"}},
        {"released arrows tell no menu", {{DIK_RIGHT}, {}}, true, {"standart_action right,0", "any_key"}},
        {"Up raises menu down", {{}, {DIK_UP}}, true, {"[menu down]"}},
        {"Down raises menu up", {{}, {DIK_NUMPAD2}}, true, {"[menu up]"}},
        {"released Up only counts as a release", {{DIK_UP}, {}}, true, {"any_key"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh task and reset devices, so no held key or running instance
        // carries over. The old task is released and collected before the new one is made.
        m_input.Reset();
        CollectGarbage();
        Platform::InputDevices::Get().Reset();
        m_input = new CNInput();
        StartWith(kBindings);
        // Applied after Start. With bindings off, keys bound in Actions.cfg are silent, but the
        // fixed keys (W, A, S, D, the arrows, Enter, Esc) still send their commands.
        m_input->SetBindingsEnabled(c.bindings);
        Lines sent;
        for (const std::vector<int>& keys : c.frames) {
            Platform::InputDevices& devices = Platform::InputDevices::Get();
            for (int code = 0; code < kKeyboardStateSize; ++code)
                devices.SetKey(static_cast<std::uint8_t>(code), false);
            for (int code : keys)
                devices.SetKey(static_cast<std::uint8_t>(code), true);
            // Overwritten each frame, so only the last frame survives for the comparison.
            sent = Run();
        }
        EXPECT_EQ(sent, c.last);
    }
}

TEST_F(InputTask, AKeyPressedAndReleasedBetweenPollsIsDownForOnePoll)
{
    StartWith(kBindings);
    Frame({});
    // The press and the release both happen before one Update. The task reports the key down on
    // this poll and the release on the next, so a tap is not lost.
    InputDevices::Get().SetKey(DIK_SPACE, true);
    InputDevices::Get().SetKey(DIK_SPACE, false);
    EXPECT_EQ(Run(), Lines{"key_action nitro,1"});
    EXPECT_EQ(Run(), (Lines{"key_action nitro,0", "any_key"}));
    EXPECT_EQ(Run(), Lines{});
}

TEST_F(InputTask, CommandsReachTheirTargets)
{
    m_main.Reset();
    // A fresh manager drops the SetUp registration, so "main" is re-added with no categories. It
    // then receives only commands sent to it by name.
    m_scripts = std::make_unique<CPScriptManager>();
    m_main = AddScript("main", {});
    CPRefPtr<CPLuaScript> listener = AddScript("bike", {"action_listener"});
    CPRefPtr<CPLuaScript> menu = AddScript("options", {"interface"});
    StartWith(kBindings);
    // Key-assign mode is on before Space goes down. The press and the release still reach the
    // action listener, and the release also sends key_assign to the interface script.
    m_input->SetKeyAssign(true);
    Frame({DIK_SPACE});
    Frame({});

    // Drains one script's queue the way Drain does, but returns the lines instead of logging them.
    const auto take = [](CPLuaScript& script) {
        Lines names;
        while (script.SetNextCommand())
            names.push_back(Describe(*script.GetCurrentCommand()));
        return names;
    };
    EXPECT_EQ(take(*listener), (Lines{"key_action nitro,1", "key_action nitro,0"}));
    EXPECT_EQ(take(*menu), Lines{"key_assign Space,false"});
    EXPECT_EQ(m_log, Lines{"any_key"}); // "main" by name only
}

TEST_F(InputTask, KeyAssignReportsTheFirstReleaseOnly)
{
    StartWith(kBindings);
    const struct {
        std::vector<int> held;
        Lines sent;
        std::vector<std::string> params; // of the key_assign command
    } cases[] = {
        {{DIK_ESCAPE}, {"key_assign Esc,false", "standart_action escape,0", "any_key"}, {"Esc", "false"}},
        {{0xFF}, {"key_assign undefined key,false", "any_key"}, {"undefined key", "false"}},
        {{0x54}, {"key_assign undefined key,false", "any_key"}, {"undefined key", "false"}},
        // The key named "," arrives whole, not as two empty parameters.
        {{DIK_COMMA}, {"key_assign ,,false", "any_key"}, {",", "false"}},
        {{DIK_NUMPADCOMMA}, {"key_assign Numpad ,,false", "any_key"}, {"Numpad ,", "false"}},
        {{DIK_SPACE}, {"key_assign Space,false", "key_action nitro,0", "any_key"}, {"Space", "false"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.front());
        Frame({});
        Platform::InputDevices& devices = Platform::InputDevices::Get();
        // The keys are held for one frame before the mode is turned on, so the release that
        // follows is the first one the mode sees.
        for (int code : c.held)
            devices.SetKey(static_cast<std::uint8_t>(code), true);
        Run();
        m_input->SetKeyAssign(true);
        for (int code : c.held)
            devices.SetKey(static_cast<std::uint8_t>(code), false);

        m_log.clear();
        // Update is called directly instead of Run so that key_assign's raw parameters can be
        // kept. Describe alone is ambiguous here: {",","false"} prints as "key_assign ,,false".
        m_input->Update();
        std::vector<std::string> params;
        while (m_main->SetNextCommand()) {
            const ScriptCommand& command = *m_main->GetCurrentCommand();
            if (command.name == "key_assign")
                params = command.params;
            m_log.push_back(Describe(command));
        }
        EXPECT_EQ(m_log, c.sent);
        EXPECT_EQ(params, c.params);
        // Reporting one release turns the mode off, and an unnamed code is reported as "undefined
        // key".
        EXPECT_FALSE(m_input->IsKeyAssign());
    }
    // With the mode off, the next release is an ordinary one.
    Frame({DIK_ESCAPE});
    // With the mode off, Escape's release sends only its ordinary command and any_key.
    EXPECT_EQ(Frame({}), (Lines{"standart_action escape,0", "any_key"}));
}

TEST_F(InputTask, PointerMovesByTheScaledCountsWithinTheScreen)
{
    StartWith("");
    InputDevices& devices = InputDevices::Get();
    const struct {
        float mouseSetting;
        int dx, dy;
        float x, y;
        bool moved;
    } steps[] = {
        {0.0f, 10, 20, 10.0f, 20.0f, true},       {0.5f, 10, 2, 25.0f, 23.0f, true},
        {0.5f, 1, 0, 26.5f, 23.0f, true},         {0.0f, 0, 0, 26.5f, 23.0f, false},
        {0.0f, 5000, 5000, 639.0f, 479.0f, true}, {0.0f, 7, 7, 639.0f, 479.0f, false},
        {0.0f, -700, -20, 0.0f, 459.0f, true},    {0.0f, -1, 0, 0.0f, 459.0f, false},
    };
    // The steps share one pointer, so each starts where the previous one ended. Motion is scaled
    // by 1 + g_mouse: with 0.5, (10,2) becomes (15,3) and moves (10,20) to (25,23). The position
    // clamps to 0..639 and 0..479, and a step that does not change the position sends no move
    // event.
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.dx << "," << s.dy);
        g_mouse = s.mouseSetting;
        devices.AddMouseMotion(s.dx, s.dy);
        const Lines sent = Run();
        EXPECT_EQ(sent, s.moved ? Lines{"[move " + At(s.x, s.y) + "]"} : Lines{});
        std::int32_t x = -1, y = -1;
        // The position is read back as integers, truncating the float, so 26.5 becomes 26.
        m_input->GetMousePosition(x, y);
        EXPECT_EQ(x, static_cast<std::int32_t>(s.x));
        EXPECT_EQ(y, static_cast<std::int32_t>(s.y));
    }
}

TEST_F(InputTask, MouseButtonsAndWheel)
{
    StartWith(kBindings);
    InputDevices& devices = InputDevices::Get();
    devices.AddMouseMotion(3, 4);
    // The pointer rests at (3,4) so that every button event below carries that position.
    Run();
    m_input->SetBindingsEnabled(false); // gates neither buttons nor wheel
    const std::string at = At(3, 4);
    const struct {
        const char* what;
        void (*act)(InputDevices&);
        Lines sent;
    } cases[] = {
        {"button 0 tells only the interfaces",
         [](InputDevices& d) { d.SetMouseButton(0, true); },
         {"[down 0 " + at + "]"}},
        {"button 0 up", [](InputDevices& d) { d.SetMouseButton(0, false); }, {"[up 0 " + at + "]"}},
        {"button 1 pressed sends ,0",
         [](InputDevices& d) { d.SetMouseButton(1, true); },
         {"[down 1 " + at + "]", "key_action mouse1,0"}},
        {"button 1 held", [](InputDevices&) {}, {}},
        {"button 1 released sends ,1",
         [](InputDevices& d) { d.SetMouseButton(1, false); },
         {"[up 1 " + at + "]", "key_action mouse1,1"}},
        {"buttons 2 and 3",
         [](InputDevices& d) {
             d.SetMouseButton(2, true);
             // Button 3 sends nothing: the expected output has only button 2's lines.
             d.SetMouseButton(3, true);
         },
         {"[down 2 " + at + "]", "key_action mouse2,0"}},
        {"button 2 released",
         [](InputDevices& d) { d.SetMouseButton(2, false); },
         {"[up 2 " + at + "]", "key_action mouse2,1"}},
        {"wheel forward", [](InputDevices& d) { d.AddWheel(kWheelNotch); }, {"key_action prev_weapon,0"}},
        {"wheel back, summed",
         [](InputDevices& d) {
             d.AddWheel(-kWheelNotch);
             // Two back notches in one frame are added up and send a single next_weapon.
             d.AddWheel(-kWheelNotch);
         },
         {"key_action next_weapon,0"}},
        {"wheel turned and back",
         [](InputDevices& d) {
             d.AddWheel(kWheelNotch);
             // Opposite notches cancel before the task reads the wheel, so nothing is sent.
             d.AddWheel(-kWheelNotch);
         },
         {}},
    };
    // The cases run in sequence on one task, so each depends on the buttons left down by earlier
    // cases. Buttons 1 and 2 send ,0 on press and ,1 on release, the opposite of keys.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act(devices);
        EXPECT_EQ(Run(), c.sent);
    }
}

TEST_F(InputTask, InactiveFramesReadNothingAndFocusRegainedReleasesWhatWentUp)
{
    StartWith(kBindings);
    InputDevices& devices = InputDevices::Get();
    devices.SetMouseButton(1, true);
    devices.SetKey(DIK_SPACE, true);
    // Button 1 and Space are down before focus is lost.
    Run();
    // Focus goes: the devices let go, and what the task reads meanwhile
    // fails, which must neither move the pointer nor change a button.
    devices.LoseFocus();
    g_applicationActive = false;
    devices.SetKey(DIK_LCONTROL, true);
    devices.AddMouseMotion(50, 50);
    // While inactive, LCtrl's press and the (50,50) motion produce nothing, and the devices stay
    // unacquired.
    EXPECT_EQ(Run(), Lines{});
    EXPECT_FALSE(devices.IsAcquired());
    // Back in focus, the keys that went up meanwhile are released once.
    g_applicationActive = true;
    // LCtrl goes up before focus returns, so it was never seen down and sends nothing. Button 1
    // and Space, which LoseFocus let go, are each released once. The pointer is still at (0,0)
    // because the motion made while inactive was dropped.
    devices.SetKey(DIK_LCONTROL, false);
    EXPECT_EQ(Run(), (Lines{"[up 1 0.000000 0.000000]", "key_action mouse1,1", "key_action nitro,0", "any_key"}));
    EXPECT_TRUE(devices.IsAcquired());
    EXPECT_TRUE(devices.IsExclusiveMouse());
}

TEST_F(InputTask, BoundControllerButtonsSendTheirActions)
{
    // With a last field of true, the third field is a controller button number.
    StartWith("pad_nitro;Nitro;3;true\r\npad_jump;Jump;127;true\r\n");
    InputDevices& devices = InputDevices::Get();
    // Polling before a controller is attached sends nothing and does not fail.
    EXPECT_EQ(Run(), Lines{}); // no controller is no failure
    devices.AttachController(true);
    devices.SetControllerButton(3, true);
    devices.SetControllerButton(5, true);
    // Button 5 is unbound and stays silent.
    EXPECT_EQ(Run(), Lines{"key_action pad_nitro,1"});
    EXPECT_EQ(Run(), Lines{});
    devices.SetControllerButton(3, false);
    devices.SetControllerButton(127, true);
    EXPECT_EQ(Run(), (Lines{"key_action pad_nitro,0", "key_action pad_jump,1"}));
    m_input->SetBindingsEnabled(false);
    devices.SetControllerButton(127, false);
    // With bindings off, even the release of a bound controller button is silent.
    EXPECT_EQ(Run(), Lines{});
}

TEST_F(InputTask, IsASystemTaskNamedCNInput)
{
    // Constructing the task makes it the instance; releasing and collecting it clears that.
    EXPECT_EQ(CNInput::GetInstance(), m_input.Get());
    EXPECT_EQ(m_input->GetType(), 3);
    EXPECT_EQ(m_input->GetClassName(), "CNInput");
    EXPECT_FALSE(InputDevices::Get().IsExclusiveMouse());
    StartWith("");
    EXPECT_TRUE(m_input->IsRunning());
    // The mouse becomes exclusive only once the task has started, and destroying the task gives it
    // up along with the devices.
    EXPECT_TRUE(InputDevices::Get().IsExclusiveMouse());
    m_input.Reset();
    CollectGarbage();
    EXPECT_EQ(CNInput::GetInstance(), nullptr);
    EXPECT_FALSE(InputDevices::Get().IsExclusiveMouse());
    EXPECT_FALSE(InputDevices::Get().IsAcquired());
}

} // namespace
