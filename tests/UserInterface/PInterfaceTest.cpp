/*
 * Drives CPInterface end to end: the screen-size correction of ApplyAnchor, loading a layout into
 * windows, buttons, texts, an edit box, a cursor object and a light, rebuilding the one quad
 * buffer all drawn windows share, drawing into the renderer, and the interface's hold on its
 * script. Most tests write a layout through the fixture's LoadLayout and read the result back
 * through the interface's finders and the vertices of its render objects. Windows are expected
 * half a pixel before their written position, texts half a pixel after it.
 */
#include "InterfaceFixture.h"

#include "Render/PEffect.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PTexture.h"
#include "UserInterface/PLensFlareInterface.h"
#include "UserInterface/PWindow.h"

#include <cmath>

namespace {

// Counts a text's glyph quads at four vertices each. With an edit box's caret the count is the
// characters plus one, so "JOEA" with the caret gives 5.
std::size_t QuadCount(const FontText* text)
{
    return static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get())->GetVertices().size() / 4;
}

// Only "title_key" resolves, to three letters, so the title lays out three quads. Any other key
// gets an empty string, so "missing" lays out none.
std::string Strings(const std::string& key)
{
    return key == "title_key" ? "ABC" : "";
}

// Positions are written for a 1024x768 screen, and 800x600 is 224 narrower and 168 lower. A named
// edge takes the full shift and a centred axis half of it: "rd" moves 999.5 to 775.5, and "cd"
// moves (512, 700) to (400, 532). At 1024x768 no anchor moves the point. Anchors are
// case-sensitive, so "RD" and "" change nothing.
TEST(ApplyAnchorTest, EveryAnchorKeepsItsEdgesDistance)
{
    struct Case {
        const char* anchor;
        int width, height;
        float x, y;
        float expectedX, expectedY;
    };
    const Case cases[] = {
        {"center", 1024, 768, 100, 200, 100, 200}, {"lu", 1024, 768, 100, 200, 100, 200},
        {"ld", 1024, 768, 100, 200, 100, 200},     {"ru", 1024, 768, 100, 200, 100, 200},
        {"rd", 1024, 768, 100, 200, 100, 200},     {"cd", 1024, 768, 100, 200, 100, 200},
        {"cu", 1024, 768, 100, 200, 100, 200},     {"rd", 800, 600, 999.5f, 699.5f, 775.5f, 531.5f},
        {"center", 800, 600, 512, 384, 400, 300},  {"ld", 800, 600, 10, 700, 10, 532},
        {"ru", 800, 600, 1000, 10, 776, 10},       {"cd", 800, 600, 512, 700, 400, 532},
        {"cu", 800, 600, 512, 10, 400, 10},        {"RD", 800, 600, 1000, 700, 1000, 700},
        {"", 800, 600, 1000, 700, 1000, 700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.anchor) + " at " + std::to_string(c.width));
        g_screenWidth = c.width;
        g_screenHeight = c.height;
        float x = c.x;
        float y = c.y;
        ApplyAnchor(x, y, c.anchor);
        EXPECT_FLOAT_EQ(x, c.expectedX);
        EXPECT_FLOAT_EQ(y, c.expectedY);
    }
    // The loop left the global screen size at 800x600.
    RestoreDefaultSettings();
}

// The layout opens with the script name, the texture with its size, and the light line (on,
// direction 0,0,1, no colour fields). Each keyword line then sets the kind of the lines below it.
// "Window" and "WINDOW" both count as windows, the stray "not a keyword" adds no element, and
// start_over and start_down are images of the button start.
TEST_F(InterfaceTest, LoadBuildsEveryElementOfTheLayout)
{
    WriteFont();
    SetInterfaceStringLookup(Strings);
    CPRefPtr<CPInterface> face = LoadLayout("fixture",
                                            "menu\n"
                                            "ui.tga,256,128\n"
                                            "x,on,0,0,1,,,,smooth\n"
                                            "window\n"
                                            "back 0,0,1024,768,0,0,256,128,true,stretch\n"
                                            "Window\n"
                                            "panel 100,100,200,50,0,0,64,32\n"
                                            "not a keyword\n"
                                            "WINDOW\n"
                                            "panel 300,100,200,50,64,0,64,32\n"
                                            "window\n"
                                            "Cursor 10,10,8,8,0,0,8,8\n"
                                            "window\n"
                                            "cursor 500,500,16,24,128,0,16,24\n"
                                            "button\n"
                                            "start 400,300,200,40,0,32,64,16\n"
                                            "start_over 1,1,200,40,0,48,64,16\n"
                                            "start_down 1,1,200,40,0,64,64,16\n"
                                            "text\n"
                                            "title big,50,60,title_key\n"
                                            "text\n"
                                            "missing big,50,100,no_such_key\n"
                                            "textedit\n"
                                            "name 200,400,big,8,,JOE\n",
                                            5);
    EXPECT_STREQ(face->GetName(), "fixture");
    EXPECT_EQ(face->GetInterfaceScript(), m_menu);
    EXPECT_EQ(face->GetScript(), m_menu.Get());

    // Both "panel"s are drawn, the map keeps the later; "Cursor" is a window.
    EXPECT_EQ(face->GetElementCount(), 4u);
    ASSERT_EQ(face->GetDrawList().size(), 5u);
    EXPECT_EQ(face->GetButtonList().size(), 1u);
    // The later panel at 300 replaces the first in the name map: 300 - 0.5 = 299.5.
    EXPECT_FLOAT_EQ(face->FindElement("panel")->m_x, 299.5f);
    EXPECT_EQ(face->GetDrawList()[3]->GetName(), "Cursor");
    // Vertex 2 is the corner opposite vertex 0, so its x is the back window's full width.
    EXPECT_FLOAT_EQ(face->FindElement("back")->GetVertices()[2].position.x, 1024.0f);

    // The light is on without colour fields: black, alpha 1.
    ASSERT_TRUE(face->IsLightOn());
    const Platform::Light& light = face->GetInterfaceLight();
    EXPECT_EQ(light.type, Platform::LightType::Directional);
    EXPECT_FLOAT_EQ(light.direction.z, 1.0f);
    EXPECT_FLOAT_EQ(light.diffuse.r, 0.0f);
    EXPECT_FLOAT_EQ(light.diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(light.specular.a, 1.0f);
    EXPECT_FLOAT_EQ(light.range, 10000.0f);

    CPRefPtr<CPMaterial> material = face->GetInterfaceRenderObject()->GetMaterial();
    ASSERT_TRUE(material);
    // Layer 205 pairs with the 5 passed to LoadLayout, as layer 398 pairs with 198 in the
    // lens-flare tests.
    EXPECT_EQ(material->GetLayer(), 205);
    EXPECT_EQ(material->GetEffect()->GetName(), "interface2.fx");
    EXPECT_EQ(material->GetTextureBlock()->GetTexture(0)->GetName(), "ui.tga");

    // "cursor" builds the cursor object: layer 210 and the plain effect, its
    // quad at the hot spot.
    CPGameObject* cursor = face->GetCursorObject();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(face->FindCursor("cursor"), cursor);
    auto* cursorMesh = static_cast<CPRenderObject*>(cursor->GetRenderObjectReference().Get());
    EXPECT_EQ(cursorMesh->GetMaterial()->GetLayer(), 210);
    EXPECT_EQ(cursorMesh->GetMaterial()->GetEffect()->GetName(), "interface.fx");
    ASSERT_EQ(cursorMesh->GetVertices().size(), 4u);
    EXPECT_FLOAT_EQ(cursorMesh->GetVertices()[0].position.x, 0.0f);
    EXPECT_FLOAT_EQ(cursorMesh->GetVertices()[2].position.y, 24.0f);
    // The cursor's u runs from 128 to 128 + 16 = 144 pixels, divided by the texture width 256 from
    // the layout.
    EXPECT_FLOAT_EQ(cursorMesh->GetVertices()[1].uv0.x, 144.0f / 256.0f);

    // Texts sit 0.5 further; a missing key draws nothing; the edit box shows
    // its initial text without the caret.
    const FontText* title = face->FindText("title");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->x, 50.5f);
    EXPECT_FLOAT_EQ(title->y, 60.5f);
    EXPECT_EQ(QuadCount(title), 3u);
    EXPECT_EQ(QuadCount(face->FindText("missing")), 0u);
    EXPECT_EQ(face->GetEditBoxText("name"), "JOE");
    EXPECT_EQ(QuadCount(face->FindText("name")), 3u);
    EXPECT_EQ(face->GetEditBoxText("nobody"), "");
    // The key is stored upper-cased, and "JOEA" fits the maximum length 8. The caret shows once a
    // key has been taken.
    face->FindEditBox("name")->ProcessKey('a');
    EXPECT_EQ(QuadCount(face->FindText("name")), 5u) << "JOEA and the caret";
    EXPECT_EQ(face->GetChildren().size(), 4u) << "three texts and the cursor";
}

// A fonts.dat naming both fonts is written and reloaded, so "small" exists next to the fixture's
// "big". Both lay out "AA" as two quads. The height of vertex 2 below the text's 20.5 shows which
// font did it: 8 for small, 16 for big.
TEST_F(InterfaceTest, TextsTakeNewStringsInTheirOwnOrAnotherFont)
{
    WriteFont();
    Write("Data/Fonts/fonts.dat", "big\nsmall\n");
    Write("Data/Fonts/small.fnt", "width\t128\nheight\t128\nx\t8\ny\t8\nA\t4\n");
    m_fonts->LoadFonts();
    CPRefPtr<CPInterface> face = LoadLayout("texts", "menu\nui.tga,64,64\nx\ntext\nt big,10,20,k\n");
    auto* mesh = static_cast<CPRenderObject*>(face->FindText("t")->object->GetRenderObjectReference().Get());
    face->SetTextInFont("t", "small", "AA");
    ASSERT_EQ(mesh->GetVertices().size(), 8u);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 20.5f + 8);
    face->SetTextByName("t", "AA");
    // SetTextInFont switched fonts for one string only. SetTextByName lays out in the font the
    // layout named.
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 20.5f + 16) << "the layout's font again";
    EXPECT_FLOAT_EQ(mesh->GetVertices()[0].position.x, 10.5f);
    // There is no expectation here: the call only has to return for an unknown name.
    face->SetTextByName("nosuchtext", "AA");
}

// Only visible elements reach the shared buffer, in the order the layout lists them. "a" and
// button "b" give 8 vertices and "hidden" gives none. Each quad adds the indices 0,1,2,0,2,3,
// offset by four per quad.
TEST_F(InterfaceTest, RebuildBuffersStacksVisibleQuadsInFileOrder)
{
    CPRefPtr<CPInterface> face = LoadLayout("stack", "menu\nui.tga,100,100\nx\n"
                                                     "window\na 10,20,30,40,0,0,10,10\n"
                                                     "window\nhidden 0,0,5,5,0,0,1,1,false\n"
                                                     "button\nb 100,200,50,60,0,0,10,10\n"
                                                     "b1 0,0,70,80,10,0,10,10\nb2 0,0,90,95,20,0,10,10\n");
    CPRenderObject* mesh = face->GetInterfaceRenderObject();
    ASSERT_EQ(mesh->GetVertices().size(), 8u);
    EXPECT_EQ(mesh->GetIndices(), (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    // a's far corner: 10 - 0.5 + width 30, and 20 - 0.5 + height 40.
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.x, 9.5f + 30);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[2].position.y, 19.5f + 40);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[6].position.x, 99.5f + 50);

    // A pressed button draws its pressed image at the button's place.
    auto* button = static_cast<CPButton*>(face->FindElement("b"));
    // The press at (0, 0) lies outside the button and still selects the pressed image. The buffer
    // shows it only after RebuildBuffers.
    button->OnMouseDown(0, 0, 0);
    face->RebuildBuffers();
    // The pressed image b2 is 90 by 95 and sits at b's own place, 99.5 and 199.5. Its u of 20 over
    // the texture width 100 gives 0.2.
    EXPECT_FLOAT_EQ(mesh->GetVertices()[6].position.x, 99.5f + 90);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[6].position.y, 199.5f + 95);
    EXPECT_FLOAT_EQ(mesh->GetVertices()[4].uv0.x, 0.2f);
    EXPECT_EQ(mesh->GetWorldVertices().size(), mesh->GetVertices().size());
    EXPECT_FLOAT_EQ(mesh->GetWorldVertices()[6].position.x, mesh->GetVertices()[6].position.x);
}

TEST_F(InterfaceTest, AMissingLayoutLeavesAnEmptyInterfaceThatDrawsSafely)
{
    CPRefPtr<CPInterface> face = new CPInterface;
    face->Load("nothere", 0);
    EXPECT_EQ(face->GetScript(), nullptr);
    EXPECT_FALSE(face->IsLightOn());
    EXPECT_FALSE(face->GetInterfaceRenderObject()->GetMaterial());
    EXPECT_TRUE(face->GetInterfaceRenderObject()->GetVertices().empty());
    face->Draw();
    m_render->Update();
}

// The first Draw adds one light and queues two material blocks. After the test fills the renderer
// up to kMaxLights, a second Draw must not add beyond it.
TEST_F(InterfaceTest, DrawAddsTheLightOnlyBelowThirtyAndQueuesTheTree)
{
    WriteFont();
    CPRefPtr<CPInterface> face = LoadLayout("lit", "menu\nui.tga,64,64\nx,on,0,1,0,1,1,1\n"
                                                   "window\na 0,0,10,10,0,0,1,1\ntext\nt big,0,0,k\n");
    face->Draw();
    EXPECT_EQ(m_render->GetLightCount(), 1);
    EXPECT_EQ(m_render->GetRenderBlock()->FrameBlocks().size(), 2u) << "the quads and the text's material";
    for (int i = m_render->GetLightCount(); i < CPRender::kMaxLights; ++i)
        m_render->AddLight(face->GetInterfaceLight());
    face->Draw();
    EXPECT_EQ(m_render->GetLightCount(), CPRender::kMaxLights);
    m_render->Update();
}

TEST_F(InterfaceTest, ZeroTextureSizeIsTakenAsOneWithAReport)
{
    CPRefPtr<CPInterface> face = LoadLayout("flat", "menu\nui.tga,0,64\nx\nwindow\na 0,0,10,10,0,0,8,8\n");
    const Platform::SceneVertex* quad = face->FindElement("a")->GetVertices();
    EXPECT_FLOAT_EQ(quad[1].uv0.x, 8.0f);
    EXPECT_TRUE(std::isfinite(quad[1].uv0.x));
    EXPECT_TRUE(m_log.Contains("flat1024.int line 2")) << m_log.Text();
}

// The test finds the script by its serial after dropping the fixture's reference and the script
// manager. Collection frees the script only once the interface is released.
TEST_F(InterfaceTest, TheInterfaceKeepsItsScriptWhileItLives)
{
    CPRefPtr<CPInterface> face = LoadLayout("held", "menu\nui.tga,64,64\nx\n");
    const std::int32_t serial = m_menu->GetSerial();
    m_menu.Reset();
    m_scripts.reset();
    CollectGarbage();
    ASSERT_NE(FindObjectBySerial(serial), nullptr) << "the script outlives its manager while the interface holds it";
    EXPECT_EQ(face->GetScript(), FindObjectBySerial(serial));
    face.Reset();
    CollectGarbage();
    EXPECT_EQ(FindObjectBySerial(serial), nullptr);
}

// Each new interface is appended to the global list. Collecting one removes it and keeps the
// others in order.
TEST_F(InterfaceTest, InterfaceListFollowsConstructionAndDestruction)
{
    CPRefPtr<CPInterface> first = new CPInterface;
    CPRefPtr<CPInterface> second = new CPInterface;
    CPRefPtr<CPInterface> third = new CPInterface;
    EXPECT_EQ(InterfaceList(), (std::vector<CPInterface*>{first.Get(), second.Get(), third.Get()}));
    second.Reset();
    CollectGarbage();
    EXPECT_EQ(InterfaceList(), (std::vector<CPInterface*>{first.Get(), third.Get()}));
    EXPECT_FLOAT_EQ(first->GetPointerX(), 0.0f);
}

// The class name is "CPInterface - " plus the object's name, or "Interface" when none is set. A
// lens flare reports the same prefix.
TEST_F(InterfaceTest, InterfacesAndLensFlaresAnswerAsInterfaces)
{
    CPRefPtr<CPInterface> face = new CPInterface;
    CPRefPtr<CPInterface> flare = new CPLensFlareInterface;
    flare->SetName("flare");
    const IPMMObject* asObject[] = {face.Get(), flare.Get()};
    EXPECT_EQ(asObject[0]->GetClassName(), "CPInterface - Interface");
    EXPECT_EQ(asObject[1]->GetClassName(), "CPInterface - flare");
    EXPECT_EQ(asObject[1]->GetSize(), static_cast<int>(sizeof(CPGameObject))) << "the size stays the scene object's";
}

} // namespace
