/*
 * Runs the input task on real SDL events under the offscreen video driver. SetUp creates and shows
 * a 320x240 window. Each step pushes synthetic events that the window's Pump moves into the input
 * state, and Run then polls that state as one frame. The steps check SDL key names, including
 * extended keys and key repeats, motion summed within a frame, SDL's button numbering and wheel
 * direction, and that a tap entirely between two pumps is still seen.
 */
#include "InputFixture.h"

#include "Platform/Window.h"
#include "Platform/WindowSdl.h"

#include <cstdlib>

using namespace Platform;
using Lines = std::vector<std::string>;

namespace {

// Real SDL events under the offscreen driver, drained by the window's pump
// into the input state that the task polls.
class SdlInput : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // Because the overwrite argument is 0, a driver already set in the environment is kept.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ClearMessages();
        m_window = CreateSdlWindow();
        WindowDesc desc;
        desc.title = "Korvanta";
        desc.width = 320;
        desc.height = 240;
        ASSERT_EQ(m_window->Create(desc), S_OK);
        m_window->Show();
        m_window->Pump(0);
        // Discards the messages left by creating and showing the window, so they do not mix with
        // the test's.
        ClearMessages();
    }
    void TearDown() override
    {
        // The window is destroyed before the base TearDown releases the task and the scripts.
        m_window.reset();
        ClearMessages();
        InputFixture::TearDown();
    }

    Lines PumpAndRun()
    {
        // Each step's pushed events are moved into the input state by exactly one pump, then read
        // by exactly one frame.
        m_window->Pump(0);
        return Run();
    }

    std::unique_ptr<IWindow> m_window;
};

TEST_F(SdlInput, KeysMouseAndWheelFromTheQueueBecomeCommands)
{
    // NumPad Enter is both bound and a fixed key, so its press sends the binding, then
    // standart_action enter, then the enter-down event.
    StartWith("nitro;Nitro;Space;false\r\nmenu;Menu;NumPad Enter;false\r\nfire;Fire;RCtrl;false\r\n");
    const struct {
        const char* what;
        bool (*push)();
        Lines sent;
    } steps[] = {
        {"a bound key", [] { return SdlEvents::PushKey("Space", true); }, {"key_action nitro,1"}},
        {"held with key repeats", [] { return SdlEvents::PushKey("Space", true, true); }, {}},
        {"extended keys",
         [] { return SdlEvents::PushKey("Keypad Enter", true) && SdlEvents::PushKey("Right Ctrl", true); },
         {"key_action menu,1", "standart_action enter,1", "[enter down]", "key_action fire,1"}},
        {"the Up arrow", [] { return SdlEvents::PushKey("Up", true); }, {"[menu down]"}},
        {"releases",
         [] {
             // The releases come out in key-code order with a single any_key, and Up's release
             // adds nothing else.
             return SdlEvents::PushKey("Space", false) && SdlEvents::PushKey("Keypad Enter", false) &&
                    SdlEvents::PushKey("Right Ctrl", false) && SdlEvents::PushKey("Up", false);
         },
         {"key_action nitro,0", "key_action menu,0", "standart_action enter,0", "[enter up]", "key_action fire,0",
          "any_key"}},
        {"motion summed over the frame",
         [] { return SdlEvents::PushMouseMotion(5, 2) && SdlEvents::PushMouseMotion(7, 1); },
         {"[move " + At(12, 3) + "]"}},
        {"right button is button 1",
         [] { return SdlEvents::PushMouseButton(3, true); },
         {"[down 1 " + At(12, 3) + "]", "key_action mouse1,0"}},
        {"middle button is button 2",
         [] { return SdlEvents::PushMouseButton(3, false) && SdlEvents::PushMouseButton(2, true); },
         {"[up 1 " + At(12, 3) + "]", "key_action mouse1,1", "[down 2 " + At(12, 3) + "]", "key_action mouse2,0"}},
        {"wheel forward", [] { return SdlEvents::PushMouseWheel(2); }, {"key_action prev_weapon,0"}},
        {"wheel back", [] { return SdlEvents::PushMouseWheel(-1); }, {"key_action next_weapon,0"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // A push that fails stops the test instead of being reported as missing output. Motion
        // adds up to (5+7, 2+1) = (12,3), SDL button 3 maps to button 1, and wheel +2 and -1
        // become prev_weapon and next_weapon.
        ASSERT_TRUE(s.push());
        EXPECT_EQ(PumpAndRun(), s.sent);
    }
}

// A tap whose press and release both wait in the queue for one pump.
TEST_F(SdlInput, ATapShorterThanAFrameIsSeen)
{
    StartWith("nitro;Nitro;Space;false\r\n");
    ASSERT_TRUE(SdlEvents::PushKey("Space", true) && SdlEvents::PushKey("Space", false));
    // Both events are queued before a single pump: the press is reported in this frame and the
    // release in the next.
    EXPECT_EQ(PumpAndRun(), Lines{"key_action nitro,1"});
    EXPECT_EQ(PumpAndRun(), (Lines{"key_action nitro,0", "any_key"}));
}

} // namespace
