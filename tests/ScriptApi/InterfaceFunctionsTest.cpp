/*
 * Tests the script functions that create interfaces and change their elements, texts, cursors and
 * buttons. InterfaceFunctions writes two fonts and a layout file that CreateInterface('face', ...)
 * loads. Run starts each snippet in a fresh script that must finish within one update without
 * being killed. PointerFunctions adds an active interface with the pointer at a chosen spot, so
 * tests can see hover, button state and the commands sent. Results come back through Tick into
 * g_ticks, or by inspecting vertices, visibility and layers.
 */
#include "UserInterface/InterfaceFixture.h"

#include "Render/PRenderObject.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/ScriptReferences.h"
#include "UserInterface/PWindow.h"

#include <climits>

namespace {

std::vector<std::string> g_ticks;

int Tick(lua_State* state)
{
    const char* text = lua_tostring(state, 1);
    g_ticks.push_back(text ? text : "-");
    return 0;
}

// A panel, two texts in the font 'big', and an edit box 'name' that starts as 'JO'. The test below
// shows it keeping only four characters.
const char kLayout[] = "menu\nui.tga,64,64\nx\n"
                       "window\npanel 10,20,30,40,0,0,1,1\n"
                       "text\nt big,10,20,k\n"
                       "text\nscore big,0,0,k\n"
                       "textedit\nname 200,400,big,4,,JO\n";

class InterfaceFunctions : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        g_ticks.clear();
        WriteFont();
        // Both fonts must be listed before LoadFonts; 'small' defines only 'A', 8 high.
        Write("Data/Fonts/fonts.dat", "big\nsmall\n");
        Write("Data/Fonts/small.fnt", "width\t128\nheight\t128\nx\t8\ny\t8\nA\t4\n");
        m_fonts->LoadFonts();
        Write("Data/Interface/face1024.int", kLayout);
    }

    // Runs the source in a script of its own; the script state closes at the end.
    void Run(const std::string& source)
    {
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource("probe", source.data(), source.size());
        script->Start();
        script->Update();
        // The snippet must run to its end in a single Update.
        EXPECT_TRUE(script->IsFinished());
        EXPECT_FALSE(script->IsKilled()) << m_log.Text();
    }

    static inline const ScriptFunction s_tick[] = {{"Tick", Tick}, {nullptr, nullptr}};
    ScopedScriptTables m_tables{{g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions, s_tick}};
};

// Each glyph is one quad of four vertices.
std::size_t QuadCount(const FontText* text)
{
    return static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get())->GetVertices().size() / 4;
}

TEST_F(InterfaceFunctions, ElementsAndEditBoxesThroughAScript)
{
    // SetWindowPosition places the panel at exactly (100, 50), while the Shop form lands at (99.5,
    // 49.5). A missing element or interface gives -1,-1. 'ABCDEF' is cut to 'ABCD'. An unknown box
    // gives length 0 and '', and a nil interface gets nothing back. f is also stored in the global
    // g_face.
    Run("local f = CreateInterface('face', 3)\n"
        "SetWindowPosition(f, 'panel', 100, 50) Tick(table.concat({GetWindowPosition(f, 'panel')}, ','))\n"
        "SetWindowPositionShop(f, 'panel', 100, 50) Tick(table.concat({GetWindowPosition(f, 'panel')}, ','))\n"
        "Tick(table.concat({GetWindowPosition(f, 'nobody')}, ','))\n"
        "Tick(table.concat({GetWindowPosition(nil, 'panel')}, ','))\n"
        "SetWindowVisible(f, 'panel', 0) Tick(tostring(true))\n"
        "SetEditBoxText(f, 'name', 'ABCDEF') Tick(GetEditBoxText(f, 'name')) Tick(EditBoxTextLength(f, 'name'))\n"
        "Tick(EditBoxTextLength(f, 'nobody')) Tick(GetEditBoxText(f, 'nobody'))\n"
        "Tick(select('#', GetEditBoxText(nil, 'name')))\n"
        "Tick(GetCursor(f))\n"
        "Tick(tostring(PointerToString(f) ~= '0'))\n"
        "g_face = f\n");
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"100,50", "99.5,49.5", "-1,-1", "-1,-1", "true", "ABCD", "4", "0", "",
                                                 "0", "", "true"}));
    // The script's reference went when its state closed.
    CollectGarbage();
    EXPECT_TRUE(InterfaceList().empty());
}

// A script's layer number beyond the int range is the last layer at that
// end, above or below the interfaces' base of 200, never a wrapped one.
TEST_F(InterfaceFunctions, ALayerBeyondTheIntRangeStaysAtThatEnd)
{
    // The number is held to the int range before the base of 200 is added, and the sum stops at
    // INT_MAX. Traced: 2147483446 + 200 is INT_MAX - 1, and 2147483447 + 200 reaches INT_MAX.
    // -1e300 becomes INT_MIN, then INT_MIN + 200. NaN from 0/0 counts as 0.
    const struct {
        const char* layer;
        std::int32_t expected;
    } cases[] = {{"3", 203},
                 {"1e300", INT_MAX},
                 {"2147483647", INT_MAX},
                 {"2147483447", INT_MAX},
                 {"2147483446", INT_MAX - 1},
                 {"-1e300", INT_MIN + 200},
                 {"0/0", 200}};
    for (const auto& c : cases) {
        Run(std::string("Tick(PointerToString(CreateInterface('face', ") + c.layer + ")))\n");
        ASSERT_EQ(InterfaceList().size(), 1u) << c.layer;
        CPRenderObject* quad = InterfaceList().front()->GetInterfaceRenderObject();
        ASSERT_TRUE(quad && quad->GetMaterial()) << c.layer;
        EXPECT_EQ(quad->GetMaterial()->GetLayer(), c.expected) << c.layer;
        // Frees the interface so that the next case finds exactly one.
        CollectGarbage();
    }
}

TEST_F(InterfaceFunctions, TextsInTheLayoutsFontOrAnother)
{
    CPRefPtr<CPInterface> face = LoadLayout("texts", kLayout);
    const FontText* text = face->FindText("t");
    auto* mesh = static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get());
    const std::string f = "local f = StringToPointer('" + ObjectToText(face.Get()) + "')\n";
    // 'AA' in 'small' makes two quads, with the bottom edge 8 below the text's 20.5.
    Run(f + "SetFont(f, 't', 'small', 'AA')\n");
    ASSERT_EQ(QuadCount(text), 2u);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 20.5f + 8);
    Run(f + "SetText(f, 't', 'AAA')\n");
    ASSERT_EQ(QuadCount(text), 3u);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 20.5f + 16) << "the layout's font again";
    // A key with no text leaves the element empty.
    Run(f + "SetTextString(f, 't', 'no such key')\n");
    EXPECT_EQ(QuadCount(text), 0u);
    Run(f + "SetText(f, 't', 12)\n");
    EXPECT_EQ(QuadCount(text), 2u) << "the number is read as its text";
    // Wrong argument types and unknown names are ignored without killing the script.
    Run(f + "SetText(f, 't', {}) SetText(f, 'nobody', 'A') SetFont(f, 't', {}, 'A')\n");
    Run(f + "UpdateScore(f, 42.9)\n");
    // 42.9 shows as five digits.
    EXPECT_EQ(QuadCount(face->FindText("score")), 5u) << "00042";
    Run(f + "SetWindowVisible(f, 'panel', false)\n");
    EXPECT_FALSE(face->FindElement("panel")->IsVisible());
    Run(f + "SetWindowVisible(f, 'panel', 0)\n");
    EXPECT_TRUE(face->FindElement("panel")->IsVisible());
}

// A cursor, a window "low" and a button "high" over it.
const char kPointerLayout[] = "menu\nui.tga,64,64\nx\n"
                              "window\ncursor 0,0,8,8,0,0,8,8\n"
                              "window\nlow 100,100,200,100,0,0,1,1\n"
                              "button\nhigh 150,120,50,20,0,0,1,1\nh1 0,0,50,20,0,0,1,1\nh2 0,0,50,20,0,0,1,1\n";

class PointerFunctions : public InterfaceFunctions {
protected:
    // An active interface with the pointer at (x, y); its commands so far are dropped.
    CPRefPtr<CPInterface> PointedAt(float x, float y)
    {
        CPRefPtr<CPInterface> face = LoadLayout("pointer", kPointerLayout);
        // The interface is activated and moved first, so the pointer's position applies to it.
        face->SilentActivate(1);
        BroadcastMouseMove(x, y);
        // Drains the commands so far, so each test sees only those its script causes.
        Commands();
        m_face = "local f = StringToPointer('" + ObjectToText(face.Get()) + "')\n";
        return face;
    }
    static std::string Hovered(const CPInterface& face)
    {
        return face.GetHoveredElement() ? face.GetHoveredElement()->GetName() : "-";
    }
    std::string m_face;
};

// Locking the hovered button disables it, resets it to normal and sends mouse_button_out. Locking
// 'low', which is not a button, changes nothing.
TEST_F(PointerFunctions, LockingOrDeselectingTheHoveredButtonLetsItGo)
{
    const struct {
        const char* call;
        float x, y;
        std::vector<std::string> commands;
        const char* hovered;
        bool enabled;
        int state;
    } cases[] = {
        {"LockButton(f, 'high')", 160, 125, {"mouse_button_out high"}, "-", false, CPButton::STATE_NORMAL},
        {"LockButton(f, 'low')", 160, 125, {}, "high", true, CPButton::STATE_OVER},
        {"DeselectCurrentButton(f)", 160, 125, {"mouse_button_out high"}, "-", true, CPButton::STATE_NORMAL},
        // A plain window under the pointer is no button: nothing changes, nobody is told.
        {"DeselectCurrentButton(f)", 110, 110, {}, "low", true, CPButton::STATE_NORMAL},
        {"DeselectCurrentButton(nil) DeselectCurrentButton(f, 'extra', {})",
         300,
         300,
         {},
         "-",
         true,
         CPButton::STATE_NORMAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        CPRefPtr<CPInterface> face = PointedAt(c.x, c.y);
        Run(m_face + c.call + "\n");
        EXPECT_EQ(Commands(), c.commands);
        EXPECT_EQ(Hovered(*face), c.hovered);
        EXPECT_EQ(face->FindElement("high")->IsEnabled(), c.enabled);
        EXPECT_EQ(static_cast<CPButton*>(face->FindElement("high"))->GetState(), c.state);
        // Each case loads a fresh interface, so the previous one is deactivated first.
        face->Deactivate();
    }
}

// An unknown cursor name hides the old cursor object and leaves none, though GetCursor still
// reports the name.
TEST_F(PointerFunctions, CursorsByNameShowAtThePointer)
{
    CPRefPtr<CPInterface> face = PointedAt(40, 30);
    CPGameObject* cursor = face->GetCursorObject();
    Run(m_face + "SetCursor(f, 'bullet') Tick(GetCursor(f))\n");
    EXPECT_FALSE(cursor->IsVisible()) << "no layout makes a cursor of that name";
    EXPECT_EQ(face->GetCursorObject(), nullptr);
    BroadcastMouseMove(70, 80);
    Run(m_face + "SetCursor(f, 'cursor') Tick(GetCursor(f))\n");
    EXPECT_TRUE(cursor->IsVisible());
    EXPECT_EQ(face->GetCursorObject(), cursor);
    EXPECT_FLOAT_EQ(cursor->GetPosition().x, 70);
    EXPECT_FLOAT_EQ(cursor->GetPosition().y, 80);
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"bullet", "cursor"}));

    // The name's type is checked before the interface: a table stops the
    // script even with no interface at all.
    CPRefPtr<CPLuaScript> script(new CPLuaScript());
    const std::string source = "SetCursor(nil, {})\nTick('after')\n";
    script->LoadSource("probe", source.data(), source.size());
    script->Start();
    script->Update();
    EXPECT_TRUE(script->IsKilled());
    EXPECT_TRUE(m_log.Contains("string expected, got table")) << m_log.Text();
    // Only the two earlier ticks are present: the script stops before 'after'.
    EXPECT_EQ(g_ticks.size(), 2u);
    face->Deactivate();
}

TEST_F(PointerFunctions, WindowSizeStretchesTheQuadOnceTheBuffersAreRebuilt)
{
    CPRefPtr<CPInterface> face = PointedAt(0, 0);
    // A reference, so the later checks see the rebuilt vertices without fetching them again.
    const std::vector<Platform::SceneVertex>& drawn = face->GetInterfaceRenderObject()->GetVertices();
    face->RebuildBuffers();
    const std::vector<Platform::SceneVertex> before = drawn;
    // The sizes change on the elements only; the drawn quads wait for UpdateInterfaceBuffers.
    Run(m_face + "SetWindowSize(f, 'low', 30, 40) SetWindowSize(f, 'high', 5, 6)\n");
    EXPECT_EQ(drawn.size(), before.size());
    EXPECT_FLOAT_EQ(drawn[2].position.x, before[2].position.x) << "nothing shows before the rebuild";
    Run(m_face + "UpdateInterfaceBuffers(f)\n");
    // "low" at (99.5, 99.5) and the button's normal image at (149.5, 119.5).
    const float expected[][2] = {{99.5f, 99.5f},   {129.5f, 99.5f},  {129.5f, 139.5f}, {99.5f, 139.5f},
                                 {149.5f, 119.5f}, {154.5f, 119.5f}, {154.5f, 125.5f}, {149.5f, 125.5f}};
    ASSERT_EQ(drawn.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_FLOAT_EQ(drawn[i].position.x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(drawn[i].position.y, expected[i][1]) << i;
        EXPECT_EQ(drawn[i].uv0.x, before[i].uv0.x) << "the texture stretches over the new size";
    }
    face->Deactivate();
}

} // namespace
