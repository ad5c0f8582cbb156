#include "UserInterface/InterfaceFixture.h"

#include "Render/PRenderObject.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/ScriptReferences.h"
#include "UserInterface/PWindow.h"

namespace {

std::vector<std::string> g_ticks;

int Tick(lua_State* state)
{
    const char* text = lua_tostring(state, 1);
    g_ticks.push_back(text ? text : "-");
    return 0;
}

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
        EXPECT_TRUE(script->IsFinished());
        EXPECT_FALSE(script->IsKilled()) << m_log.Text();
    }

    static inline const ScriptFunction s_tick[] = {{"Tick", Tick}, {nullptr, nullptr}};
    ScopedScriptTables m_tables{{g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions, s_tick}};
};

std::size_t QuadCount(const FontText* text)
{
    return static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get())->GetVertices().size() / 4;
}

TEST_F(InterfaceFunctions, ElementsAndEditBoxesThroughAScript)
{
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

TEST_F(InterfaceFunctions, TextsInTheLayoutsFontOrAnother)
{
    CPRefPtr<CPInterface> face = LoadLayout("texts", kLayout);
    const FontText* text = face->FindText("t");
    auto* mesh = static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get());
    const std::string f = "local f = StringToPointer('" + ObjectToText(face.Get()) + "')\n";
    Run(f + "SetFont(f, 't', 'small', 'AA')\n");
    ASSERT_EQ(QuadCount(text), 2u);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 20.5f + 8);
    Run(f + "SetText(f, 't', 'AAA')\n");
    ASSERT_EQ(QuadCount(text), 3u);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 20.5f + 16) << "the layout's font again";
    Run(f + "SetTextString(f, 't', 'no such key')\n");
    EXPECT_EQ(QuadCount(text), 0u);
    Run(f + "SetText(f, 't', 12)\n");
    EXPECT_EQ(QuadCount(text), 2u) << "the number is read as its text";
    Run(f + "SetText(f, 't', {}) SetText(f, 'nobody', 'A') SetFont(f, 't', {}, 'A')\n");
    Run(f + "UpdateScore(f, 42.9)\n");
    EXPECT_EQ(QuadCount(face->FindText("score")), 5u) << "00042";
    Run(f + "SetWindowVisible(f, 'panel', false)\n");
    EXPECT_FALSE(face->FindElement("panel")->IsVisible());
    Run(f + "SetWindowVisible(f, 'panel', 0)\n");
    EXPECT_TRUE(face->FindElement("panel")->IsVisible());
}

} // namespace
