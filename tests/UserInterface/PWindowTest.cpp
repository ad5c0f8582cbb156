/*
 * Tests CPWindow's parsing of one layout line: the eight numeric fields, the case-sensitive
 * visibility word, anchoring and stretching. It also tests hit testing, the button states and
 * commands behind mouse events, window mouse reports, and edit box key filtering. Parsing results
 * are read back from the window's position and its quad vertices. ElementTest loads one small
 * layout per test, and Commands() yields the commands queued since its last call.
 */
#include "InterfaceFixture.h"

#include "Core/PLineReader.h"
#include "Render/PRenderObject.h"
#include "UserInterface/PWindow.h"

namespace {

struct ParsedWindow {
    float x, y, w, h, u, v, du, dv;
    bool visible;
};

// Sets the screen size, parses one line into a window with no parent against a 200x100 texture,
// and reads the results back. Vertex 0 gives the texture start, vertex 2 gives the size and the
// end of the span, and m_x and m_y give the position.
ParsedWindow Parse(const std::string& line, int width = 1024, int height = 768)
{
    g_screenWidth = width;
    g_screenHeight = height;
    CPRefPtr<CPWindow> window = new CPWindow(nullptr);
    CPLineReader reader(line.data(), static_cast<std::int32_t>(line.size()));
    window->Parse(reader, 200, 100);
    const Platform::SceneVertex* q = window->GetVertices();
    return {window->m_x,        window->m_y, q[2].position.x,         q[2].position.y,
            q[0].uv0.x,         q[0].uv0.y,  q[2].uv0.x - q[0].uv0.x, q[2].uv0.y - q[0].uv0.y,
            window->IsVisible()};
}

TEST(WindowLineTest, FieldsShiftAnchorStretchAndVisibility)
{
    struct Case {
        const char* line;
        int width, height;
        ParsedWindow expected;
    };
    // The first row: 20/200 = 0.1, 10/100 = 0.1, 40/200 = 0.2 and 30/100 = 0.3. Missing fields
    // stay 0 and visible stays true. Only a lower-case "false" hides the window. "stretch" scales
    // 1024x768 to the 800x600 screen. "rd" shifts by 224 and 168 before the half-pixel offset:
    // 1000 - 224 - 0.5 = 775.5.
    const Case cases[] = {
        {"w 100,50,30,20,20,10,40,30", 1024, 768, {99.5f, 49.5f, 30, 20, 0.1f, 0.1f, 0.2f, 0.3f, true}},
        {"w", 1024, 768, {-0.5f, -0.5f, 0, 0, 0, 0, 0, 0, true}},
        {"w 0,0,1,1,0,0,0,0,false", 1024, 768, {-0.5f, -0.5f, 1, 1, 0, 0, 0, 0, false}},
        {"w 0,0,1,1,0,0,0,0,False", 1024, 768, {-0.5f, -0.5f, 1, 1, 0, 0, 0, 0, true}},
        {"w 0,0,1024,768,0,0,0,0,true,stretch", 800, 600, {-0.5f, -0.5f, 800, 600, 0, 0, 0, 0, true}},
        {"w 1000,700,10,10,0,0,0,0,true,rd", 800, 600, {775.5f, 531.5f, 10, 10, 0, 0, 0, 0, true}},
        // An unquoted blank ends the field list.
        {"w 5,6,7 ,8", 1024, 768, {4.5f, 5.5f, 7, 0, 0, 0, 0, 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParsedWindow got = Parse(c.line, c.width, c.height);
        const ParsedWindow& e = c.expected;
        EXPECT_FLOAT_EQ(got.x, e.x);
        EXPECT_FLOAT_EQ(got.y, e.y);
        EXPECT_FLOAT_EQ(got.w, e.w);
        EXPECT_FLOAT_EQ(got.h, e.h);
        EXPECT_FLOAT_EQ(got.u, e.u);
        EXPECT_FLOAT_EQ(got.v, e.v);
        EXPECT_FLOAT_EQ(got.du, e.du);
        EXPECT_FLOAT_EQ(got.dv, e.dv);
        EXPECT_EQ(got.visible, e.visible);
    }
    // The cases leave the global screen size changed.
    RestoreDefaultSettings();
}

// The window spans 99.5 to 149.5 across and 99.5 to 119.5 down. Points on either edge hit, and a
// tenth of a pixel outside misses.
TEST(WindowLineTest, HitTestIncludesBothEdges)
{
    const std::string line = "w 100,100,50,20";
    CPRefPtr<CPWindow> window = new CPWindow(nullptr);
    CPLineReader reader(line.data(), static_cast<std::int32_t>(line.size()));
    window->Parse(reader, 1, 1);
    EXPECT_TRUE(window->HitTest(99.5f, 110));
    EXPECT_TRUE(window->HitTest(149.5f, 119.5f));
    EXPECT_FALSE(window->HitTest(149.6f, 110));
    EXPECT_FALSE(window->HitTest(99.4f, 110));
}

class ElementTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        WriteFont();
        // This button's hover and press images use the _o and _p suffixes. The edit box holds at
        // most 3 characters and starts with "AB".
        m_face = LoadLayout("elements", "menu\nui.tga,100,100\nx\n"
                                        "window\nplate 10,10,20,20,0,0,1,1\n"
                                        "button\nok 100,100,50,20,0,0,1,1\nok_o 0,0,50,20,0,0,1,1\n"
                                        "ok_p 0,0,50,20,0,0,1,1\n"
                                        "textedit\nentry 0,0,big,3,,AB\n");
        // Drains any commands loading produced, so each case compares only its own.
        Commands();
    }
    void TearDown() override
    {
        // The interface is released before the fixture it depends on is torn down.
        m_face.Reset();
        InterfaceTest::TearDown();
    }

    CPRefPtr<CPInterface> m_face;
};

// OnMouseOver and OnMouseOut report true. Press and release report true only for button 0. A click
// needs over, press and release on the button, and emits "button ok". Releasing elsewhere,
// leaving, or hiding the button drops back to normal without the click command.
TEST_F(ElementTest, ButtonStateMachine)
{
    enum Kind { Over, Out, Down, Up, Visible, Enabled };
    struct Step {
        Kind kind;
        int button;
        float x, y;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int state;
        std::vector<std::string> commands;
    };
    const Case cases[] = {
        {"click",
         {{Over, 0, 110, 110}, {Down, 0, 110, 110}, {Up, 0, 110, 110}},
         CPButton::STATE_OVER,
         {"mouse_button_over ok", "button ok"}},
        {"release elsewhere",
         {{Over, 0, 110, 110}, {Down, 0, 110, 110}, {Up, 0, 300, 300}},
         CPButton::STATE_NORMAL,
         {"mouse_button_over ok"}},
        {"right button",
         {{Over, 0, 110, 110}, {Down, 1, 110, 110}, {Up, 1, 110, 110}},
         CPButton::STATE_OVER,
         {"mouse_button_over ok"}},
        {"out",
         {{Over, 0, 110, 110}, {Down, 0, 110, 110}, {Out, 0, 300, 300}},
         CPButton::STATE_NORMAL,
         {"mouse_button_over ok", "mouse_button_out ok"}},
        {"hidden", {{Down, 0, 0, 0}, {Visible, 1, 0, 0}}, CPButton::STATE_NORMAL, {}},
        // A disabled button still takes a press: only hover keeps it from one.
        {"disabled",
         {{Over, 0, 0, 0}, {Enabled, 0, 0, 0}, {Down, 0, 110, 110}},
         CPButton::STATE_PRESSED,
         {"mouse_button_over ok"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* button = static_cast<CPButton*>(m_face->FindElement("ok"));
        // Each case restores enabled and visible. The state a case ends in carries into the next
        // case.
        button->SetEnabled(true);
        button->SetVisible(true);
        for (const Step& s : c.steps) {
            switch (s.kind) {
            case Over:
                EXPECT_TRUE(button->OnMouseOver(s.x, s.y));
                break;
            case Out:
                EXPECT_TRUE(button->OnMouseOut(s.x, s.y));
                break;
            case Down:
                EXPECT_EQ(button->OnMouseDown(s.button, s.x, s.y), s.button == 0);
                break;
            case Up:
                EXPECT_EQ(button->OnMouseUp(s.button, s.x, s.y), s.button == 0);
                break;
            case Visible:
                button->SetVisible(s.button != 0);
                break;
            case Enabled:
                button->SetEnabled(s.button != 0);
                break;
            }
        }
        EXPECT_EQ(button->GetState(), c.state);
        EXPECT_EQ(Commands(), c.commands);
    }
}

// A window answers false to every mouse event but still queues over and out reports. A release
// over it, here with button 2, reports the pointer with six decimals. A press, or a release
// outside at (50, 50), queues nothing.
TEST_F(ElementTest, WindowReportsPassesAndReleasesOverIt)
{
    CPWindow* plate = m_face->FindElement("plate");
    EXPECT_FALSE(plate->OnMouseOver(12, 12));
    EXPECT_FALSE(plate->OnMouseOut(50, 50));
    EXPECT_FALSE(plate->OnMouseDown(0, 12, 12));
    EXPECT_FALSE(plate->OnMouseUp(2, 12.5f, 7.25f + 5));
    EXPECT_FALSE(plate->OnMouseUp(0, 50, 50));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"mouse_window_over plate", "mouse_window_out plate",
                                                    "window plate,12.500000,12.250000"}));
}

// Letters, digits and space are taken and upper-cased, up to the maximum. Code 8 deletes the last
// character, and nothing happens on an empty box. Code 13 and '!' add nothing. Only the low byte
// of the code is used, so 0x161 adds "A".
TEST_F(ElementTest, EditBoxKeys)
{
    CPEditBox* box = m_face->FindEditBox("entry");
    FontText* text = m_face->FindText("entry");
    auto* mesh = static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get());
    struct Case {
        int code;
        const char* text;
        std::size_t quads; // laid out with the caret; unchanged when the key is refused
    };
    // Maximum length 3, starting from "AB" (shown without the caret).
    const Case cases[] = {{'c', "ABC", 4},
                          {'d', "ABC", 4},
                          {' ', "ABC", 4},
                          {8, "AB", 3},
                          {13, "AB", 3},
                          {' ', "AB ", 4},
                          {8, "AB", 3},
                          {8, "A", 2},
                          {8, "", 1},
                          {8, "", 1},
                          // Only the low byte counts; 0xE4 is a letter of the Western
                          // code page, which the engine's upper-casing leaves as it is.
                          {'!', "", 1},
                          {0x1E4, "\xE4", 2},
                          {0x161,
                           "\xE4"
                           "A",
                           3},
                          {0x100 + '7',
                           "\xE4"
                           "A7",
                           4}};
    EXPECT_EQ(mesh->GetVertices().size(), 2u * 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        box->ProcessKey(c.code);
        EXPECT_EQ(box->GetText(), c.text);
        EXPECT_EQ(mesh->GetVertices().size(), c.quads * 4);
    }
    // SetText cuts to the maximum length, while InitWithText stores the text as given.
    box->SetText("ABCDE");
    EXPECT_EQ(box->GetText(), "ABC");
    box->InitWithText(*text, 3, "ABCDE");
    EXPECT_EQ(box->GetText(), "ABCDE");

    // A negative maximum length becomes 0, so SetText leaves the box empty.
    CPRefPtr<CPEditBox> negative = new CPEditBox(*text, -5);
    EXPECT_EQ(negative->GetMaximumLength(), 0);
    negative->SetText("XYZ");
    EXPECT_EQ(negative->GetText(), "");
}

} // namespace
