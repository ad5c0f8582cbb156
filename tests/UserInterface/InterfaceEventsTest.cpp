/*
 * Drives loaded interfaces with broadcast pointer, focus, Enter and menu-key events, and checks
 * the commands that reach the fixture's script "menu" and which element ends up hovered. Active
 * loads a layout, activates it silently and drains what activation queued, so each test starts
 * from an empty queue. The outcomes depend on where elements stand and what covers them: the
 * button "high" lies over the window "low", and the window "tip" covers b3's focus point.
 */
#include "InterfaceFixture.h"

#include "UserInterface/PWindow.h"

namespace {

// A cursor; a window "low" under a button "high"; buttons b0..b3 in a row,
// and a window "tip" over b3's focus point.
const char kLayout[] = "menu\nui.tga,64,64\nx\n"
                       "window\ncursor 0,0,8,8,0,0,8,8\n"
                       "window\nlow 100,100,200,100,0,0,1,1\n"
                       "button\nhigh 150,120,50,20,0,0,1,1\nh1 0,0,50,20,0,0,1,1\nh2 0,0,50,20,0,0,1,1\n"
                       "button\nb0 500,500,20,20,0,0,1,1\nb01 0,0,20,20,0,0,1,1\nb02 0,0,20,20,0,0,1,1\n"
                       "button\nb1 530,500,20,20,0,0,1,1\nb11 0,0,20,20,0,0,1,1\nb12 0,0,20,20,0,0,1,1\n"
                       "button\nb2 560,500,20,20,0,0,1,1\nb21 0,0,20,20,0,0,1,1\nb22 0,0,20,20,0,0,1,1\n"
                       "button\nb3 590,500,20,20,0,0,1,1\nb31 0,0,20,20,0,0,1,1\nb32 0,0,20,20,0,0,1,1\n"
                       "window\ntip 590,500,3,3,0,0,1,1\n";

class EventsTest : public InterfaceTest {
protected:
    CPRefPtr<CPInterface> Active(const std::string& name, const std::string& layout = kLayout)
    {
        CPRefPtr<CPInterface> face = LoadLayout(name, layout);
        face->SilentActivate(1);
        Commands();
        return face;
    }

    static std::string Hovered(const CPInterface& face)
    {
        // Reports "-" when nothing is hovered, so each expected value fits in one string.
        return face.GetHoveredElement() ? face.GetHoveredElement()->GetName() : "-";
    }
};

TEST_F(EventsTest, PointerMovesHoverTopmostElementsAndReportOnce)
{
    CPRefPtr<CPInterface> face = LoadLayout("one", kLayout);
    struct Move {
        float x, y;
        std::vector<std::string> commands;
        const char* hovered;
    };
    // mouse_move carries the position as fractions of the 1024 x 768 screen: 110 / 1024 = 0.107422
    // and 110 / 768 = 0.143229.
    BroadcastMouseMove(110, 110);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mouse_move 0.107422,0.143229"})) << "inactive: no hover";
    EXPECT_EQ(Hovered(*face), "-");
    face->SilentActivate(1);
    Commands();

    // Each row holds a pointer position, the commands it should send and the element hovered after
    // it. An over notice is sent on every move, even when the hovered element stays the same.
    const Move moves[] = {
        {110, 110, {"mouse_move 0.107422,0.143229", "mouse_window_over low"}, "low"},
        {120, 110, {"mouse_move 0.117188,0.143229", "mouse_window_over low"}, "low"},
        // The button above takes over without an out notice for the window.
        {160, 125, {"mouse_move 0.156250,0.162760", "mouse_button_over high"}, "high"},
        {161, 125, {"mouse_move 0.157227,0.162760", "mouse_button_over high"}, "high"},
        {120, 110, {"mouse_move 0.117188,0.143229", "mouse_button_out high", "mouse_window_over low"}, "low"},
        {0, 0, {"mouse_move 0.000000,0.000000", "mouse_window_out low"}, "-"},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(std::to_string(m.x) + "," + std::to_string(m.y));
        BroadcastMouseMove(m.x, m.y);
        EXPECT_EQ(Commands(), m.commands);
        EXPECT_EQ(Hovered(*face), m.hovered);
        // The cursor element follows the pointer to every position.
        EXPECT_FLOAT_EQ(face->GetCursorObject()->GetPosition().x, m.x);
        EXPECT_FLOAT_EQ(face->GetCursorObject()->GetPosition().y, m.y);
    }
}

TEST_F(EventsTest, BroadcastsVisitTheNewestInterfaceFirst)
{
    CPRefPtr<CPInterface> older = Active("older");
    CPRefPtr<CPInterface> newer = Active("newer", "menu\nui.tga,64,64\nx\nwindow\ncursor 0,0,1,1,0,0,1,1\n"
                                                  "window\nother 100,100,10,10,0,0,1,1\n");
    CPRefPtr<CPInterface> bare = Active("bare", "menu\nui.tga,64,64\nx\nwindow\nplain 100,100,10,10,0,0,1,1\n");
    // Only one mouse_move arrives, followed by the over notices in order of the interfaces, newest
    // first: "other" of newer comes before "low" of older.
    BroadcastMouseMove(105, 105);
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mouse_move 0.102539,0.136719", "mouse_window_over other",
                                                    "mouse_window_over low"}));
    EXPECT_EQ(Hovered(*bare), "-") << "no cursor, no hover tracking";
    // bare has no cursor element, yet it still records the pointer position.
    EXPECT_FLOAT_EQ(bare->GetPointerX(), 105.0f);

    // A screen size of 0 gives no infinite fractions.
    g_screenWidth = 0;
    // With width 0 the x value is sent unscaled as 5.000000, while y is still 0 / 768.
    BroadcastMouseMove(5, 0);
    EXPECT_EQ(Commands().front(), "mouse_move 5.000000,0.000000");
}

TEST_F(EventsTest, FocusMovesAlongTheEnabledVisibleButtonsAndWraps)
{
    struct Case {
        const char* start; // hovered before, "-" for none
        int step;
        const char* disabled;
        const char* hidden;
        const char* hovered;
    };
    // In list order the buttons are high, b0, b1, b2 and b3. Stepping skips disabled or hidden
    // ones and wraps at either end. With no eligible button the hover stays as it was: "-" in the
    // all-disabled row, and b1 in the last row even though b1 itself is hidden.
    const Case cases[] = {
        {"-", 1, "", "", "high"},
        // b3's focus point lies under the window "tip": it hears the over
        // notice but does not stay hovered.
        {"-", -1, "", "", "-"},
        {"b1", 1, "", "", "b2"},
        {"b1", -1, "", "", "b0"},
        {"b0", -1, "high b3", "", "b2"},
        {"b2", 1, "b3", "high", "b0"},
        {"b1", 1, "b2", "b3", "high"},
        {"-", 1, "high b0 b1 b2 b3", "", "-"},
        {"b1", 1, "high b0 b2 b3", "b1", "b1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + (c.step > 0 ? " next" : " previous"));
        CPRefPtr<CPInterface> face = Active("focus");
        // The pointer is parked at 700,700, where no element stands.
        face->OnMouseMove(700, 700);
        if (std::string(c.start) != "-") {
            CPWindow* start = face->FindElement(c.start);
            face->MovePointerTo(start->m_x + 1, start->m_y + 1);
            ASSERT_EQ(Hovered(*face), c.start);
        }
        for (const CPRefPtr<CPWindow>& button : face->GetButtonList()) {
            // Names are padded with spaces on both sides, so "b1" matches only the whole name and
            // not part of "b12".
            const std::string name = " " + button->GetName() + " ";
            if ((" " + std::string(c.disabled) + " ").find(name) != std::string::npos)
                button->SetEnabled(false);
            if ((" " + std::string(c.hidden) + " ").find(name) != std::string::npos)
                button->SetVisible(false);
        }
        Commands();
        if (c.step > 0)
            BroadcastFocusNext();
        else
            BroadcastFocusPrevious();
        EXPECT_EQ(Hovered(*face), c.hovered);
        // Focus changes the hovered element but leaves the pointer reading and the cursor at 700.
        EXPECT_FLOAT_EQ(face->GetPointerX(), 700.0f);
        EXPECT_FLOAT_EQ(face->GetCursorObject()->GetPosition().x, 700.0f);
        // Deactivating and collecting the interface, then draining its commands, keeps each case
        // from seeing the interface of the one before.
        face->Deactivate();
        face.Reset();
        CollectGarbage();
        Commands();
    }
}

TEST_F(EventsTest, EnterClicksTheHoveredButtonOfAnActiveInterface)
{
    CPRefPtr<CPInterface> face = Active("enter");
    // With nothing hovered, Enter sends nothing; these commands are drained below together with
    // the move's.
    BroadcastEnterDown();
    BroadcastEnterUp();
    BroadcastMouseMove(110, 110);
    Commands();
    BroadcastEnterDown();
    BroadcastEnterUp();
    EXPECT_EQ(Commands(), std::vector<std::string>{}) << "a hovered window is no button";

    BroadcastMouseMove(160, 125);
    Commands();
    BroadcastEnterDown();
    // Enter down only presses the button, and the "button high" command comes with Enter up.
    EXPECT_EQ(static_cast<CPButton*>(face->FindElement("high"))->GetState(), CPButton::STATE_PRESSED);
    BroadcastEnterUp();
    EXPECT_EQ(Commands(), std::vector<std::string>{"button high"});

    BroadcastMenuUp();
    BroadcastMenuDown();
    BroadcastMenuLeft();
    BroadcastMenuRight();
    EXPECT_EQ(Commands(), (std::vector<std::string>{"menu_up", "menu_down", "menu_left", "menu_right"}));

    // Deactivated: Enter and the menu keys do nothing, but the element left
    // hovered still takes mouse presses.
    face->Deactivate();
    // Drains whatever the deactivation queued.
    Commands();
    BroadcastEnterDown();
    BroadcastEnterUp();
    BroadcastMenuUp();
    EXPECT_EQ(Commands(), std::vector<std::string>{});
    // A press and release of mouse button 0 at the hovered button still clicks it.
    BroadcastMouseDown(0, 160, 125);
    BroadcastMouseUp(0, 160, 125);
    EXPECT_EQ(Commands(), std::vector<std::string>{"button high"});
}

TEST_F(EventsTest, AMovedButtonIsHoveredFocusedAndClickedWhereItStands)
{
    CPRefPtr<CPInterface> face = Active("moved");
    // b0 is moved to 50,400 and the buffers are rebuilt before any pointer event.
    face->SetElementPosition("b0", 50, 400);
    face->RebuildBuffers();

    // 505,505 lies inside b0's layout rectangle, which spans 500 to 520, and that place is now
    // empty.
    BroadcastMouseMove(505, 505);
    EXPECT_EQ(Hovered(*face), "-") << "nothing is left at the layout's place";
    BroadcastMouseMove(55, 405);
    EXPECT_EQ(Hovered(*face), "b0");
    Commands();
    BroadcastMouseDown(0, 55, 405);
    BroadcastMouseUp(0, 55, 405);
    EXPECT_EQ(Commands(), std::vector<std::string>{"button b0"});

    // The focus after "high" lands on the button's new place and stays.
    BroadcastMouseMove(160, 125);
    ASSERT_EQ(Hovered(*face), "high");
    // Next after high is b0 in button order, and the hover lands on its new place.
    BroadcastFocusNext();
    EXPECT_EQ(Hovered(*face), "b0");
}

} // namespace
