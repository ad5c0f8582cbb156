/*
 * Tests that the sample game's interface layouts load, and that the start menu and HUD work with
 * the engine's input task and scripts. SetUp copies the needed data from the assembled game folder
 * into a temporary folder and makes it the working folder. It then mounts the archives, resets
 * settings and globals, and builds the kernel, script manager, material library, fonts and input
 * task, in that order. TearDown undoes this in close to reverse order. Frame stands in for the
 * player: it moves the mouse, sets the left button and runs one input update, which is how hover
 * and clicks reach a shown menu and its script.
 */
#include "Core/IPMMObject.h"
#include "Core/PGlobalTimer.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/PLevel.h"
#include "Input/NInput.h"
#include "Platform/Input.h"
#include "Platform/System.h"
#include "Render/PMaterial.h"
#include "Render/PRenderObject.h"
#include "ScriptApi/BindingTables.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "UserInterface/PLensFlareInterface.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The sample game's start menu in a copy of the game folder's data, with the
// engine's kernel, script list, fonts and input task.
class SampleMenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The environment variable names the assembled game folder. When it is unset, or has no
        // game1.dat, the test is skipped rather than failed.
        const char* game = std::getenv("KORVANTA_GAME_FOLDER");
        if (!game || !fs::exists(fs::path(game) / "Data/game1.dat"))
            GTEST_SKIP() << "No assembled game folder";
        // Only these files and the Effects tree are copied, so every layout, font and texture the
        // tests load comes from this copy.
        for (const char* file : {"Data/game1.dat", "Data/Fonts/menu.fnt", "Data/Fonts/hud.fnt",
                                 "Data/Textures/interface.tga", "Data/Textures/menu.tga", "Actions.cfg"}) {
            fs::create_directories((fs::path(m_folder.Path()) / file).parent_path());
            fs::copy_file(fs::path(game) / file, fs::path(m_folder.Path()) / file);
        }
        fs::copy(fs::path(game) / "Data/Effects", fs::path(m_folder.Path()) / "Data/Effects",
                 fs::copy_options::recursive);
        // Relative data paths resolve in the copy until m_working is reset at the end of TearDown.
        m_working = std::make_unique<ScopedWorkingFolder>(m_folder.Path());
        // Cached folder lookups are dropped so that they are resolved again under the new working
        // folder.
        Platform::ForgetCachedFolders();
        ASSERT_EQ(MountArchives(), S_OK);
        RestoreDefaultSettings();
        // The screen matches the 1024 x 768 the layouts are authored for, so the pointer positions
        // used below land on the authored buttons.
        g_screenWidth = 1024;
        g_screenHeight = 768;
        g_applicationActive = true;
        // Starts the mouse and buttons from a clean state, so nothing left by another test carries
        // over.
        Platform::InputDevices::Get().Reset();
        // The script function tables are set before LoadScriptList below loads the scripts that
        // the layouts name.
        SetScriptBindingTables({g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions});

        m_kernel = std::make_unique<CPKernel>();
        m_scripts = std::make_unique<CPScriptManager>();
        ASSERT_TRUE(m_scripts->LoadScriptList());
        m_library = std::make_unique<CPMaterialLibrary>();
        m_fonts = std::make_unique<CPFontManager>();
        m_fonts->LoadFonts();
        m_input = new CNInput;
        ASSERT_TRUE(m_input->Start());
        // The input task is started before it is given the interface's event handler, and it is
        // the path by which pointer input reaches a shown menu.
        CNInput::SetInterfaceEvents(InterfaceEvents());
    }

    void TearDown() override
    {
        // The handler is detached first, so no input reaches the menu while it is deactivated and
        // released.
        CNInput::SetInterfaceEvents(nullptr);
        if (m_menu) {
            m_menu->Deactivate();
            m_menu.Reset();
        }
        m_input.Reset();
        m_fonts.reset();
        m_kernel.reset();
        m_scripts.reset();
        // Garbage is collected once after the scripts go and again after the material library, so
        // objects each step lets go are freed before the next is torn down.
        CollectGarbage();
        m_library.reset();
        CollectGarbage();
        SetScriptBindingTables({});
        Platform::InputDevices::Get().Reset();
        // Archives are unmounted and settings restored while the copy is still the working folder,
        // which is left only afterwards.
        UnmountArchives();
        RestoreDefaultSettings();
        m_working.reset();
        Platform::ForgetCachedFolders();
    }

    // One pass of the input task with the mouse moved by (dx, dy) and its
    // left button as given.
    void Frame(int dx, int dy, bool leftDown)
    {
        Platform::InputDevices& devices = Platform::InputDevices::Get();
        // The motion is relative, so callers pass the target minus the position read from the
        // input task.
        devices.AddMouseMotion(dx, dy);
        devices.SetMouseButton(0, leftDown);
        m_input->Update();
    }

    TempFolder m_folder;
    std::unique_ptr<ScopedWorkingFolder> m_working;
    LogCapture m_log;
    std::unique_ptr<CPKernel> m_kernel;
    std::unique_ptr<CPScriptManager> m_scripts;
    std::unique_ptr<CPMaterialLibrary> m_library;
    std::unique_ptr<CPFontManager> m_fonts;
    CPRefPtr<CNInput> m_input;
    CPRefPtr<CPInterface> m_menu;
};

TEST_F(SampleMenuTest, EverySampleLayoutLoadsWhole)
{
    struct Case {
        const char* name;
        std::size_t elements, buttons, texts;
        const char* script;
    };
    // Each case gives a layout, its expected counts of elements, buttons and texts, and the name
    // of the script it uses.
    const Case cases[] = {{"start", 4, 3, 5, "menu"},       {"options", 16, 14, 27, "pages"},
                          {"profile", 16, 14, 24, "pages"}, {"records", 3, 1, 14, "pages"},
                          {"shop", 9, 7, 13, "pages"},      {"hud", 8, 0, 8, "game_interface"},
                          {"results", 5, 1, 9, "menu"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPRefPtr<CPInterface> face = new CPInterface;
        face->Load(c.name, 0);
        EXPECT_EQ(face->GetElementCount(), c.elements);
        EXPECT_EQ(face->GetButtonList().size(), c.buttons);
        // A layout's children are its texts plus one more when it has a cursor object: 5 texts and
        // a cursor make 6.
        EXPECT_EQ(face->GetChildren().size(), c.texts + (face->GetCursorObject() ? 1 : 0));
        ASSERT_TRUE(face->GetInterfaceScript());
        EXPECT_EQ(face->GetInterfaceScript()->GetName(), c.script);
    }
    CPRefPtr<CPInterface> profile = new CPInterface;
    profile->Load("profile", 0);
    EXPECT_EQ(profile->GetEditBoxText("profile_name"), "RIDER");

    CPRefPtr<CPLensFlareInterface> flare = new CPLensFlareInterface;
    flare->Load("lensflare2", 198);
    EXPECT_EQ(flare->GetFlares().size(), 5u);
    // No log line mentions fonts, so each text in these layouts found its font.
    EXPECT_FALSE(m_log.Contains("Font")) << m_log.Text();
}

TEST_F(SampleMenuTest, ClickingOptionsReachesTheMenuScriptOnce)
{
    m_menu = new CPInterface;
    m_menu->Load("start", 0);
    CPRefPtr<CPLuaScript> script = m_scripts->GetScript("menu");
    ASSERT_TRUE(script);
    // The start layout's script is the same object the manager holds as "menu", so the loop below
    // reads exactly what the menu sends.
    ASSERT_EQ(m_menu->GetScript(), script.Get());
    m_menu->Activate(1);
    ASSERT_TRUE(script->IsRunning()) << "showing the menu starts its script";
    EXPECT_EQ(m_menu->GetButtonList().size(), 3u);

    // Onto "options" (412, 370, 200 x 48), press and release there.
    std::int32_t x = 0;
    std::int32_t y = 0;
    m_input->GetMousePosition(x, y);
    // Moves the pointer to (512, 394), which is 412 + 200 / 2 and 370 + 48 / 2: the centre of
    // Options.
    Frame(512 - x, 394 - y, false);
    ASSERT_NE(m_menu->GetHoveredElement(), nullptr);
    EXPECT_EQ(m_menu->GetHoveredElement()->GetName(), "options");
    // Press in one frame and release in the next. The third frame, with the button still up, must
    // add no second command, and the count of 1 below checks this.
    Frame(0, 0, true);
    Frame(0, 0, false);
    Frame(0, 0, false);

    int buttons = 0;
    std::string chosen;
    // Drains the script's queue, counting button commands and keeping the first parameter of the
    // last one, or empty when it has none.
    while (script->SetNextCommand()) {
        const ScriptCommand& command = *script->GetCurrentCommand();
        if (command.name == "button") {
            ++buttons;
            chosen = command.params.empty() ? "" : command.params[0];
        }
    }
    EXPECT_EQ(buttons, 1);
    EXPECT_EQ(chosen, "options");
}

// The menu comes back (after the results' Continue) under a pointer that
// rests where Options is: Options shows hovered, but the keys start from the
// first button until the pointer moves.
TEST_F(SampleMenuTest, AMenuShownUnderARestingPointerStartsTheKeysAtTheFirstButton)
{
    std::int32_t x = 0;
    std::int32_t y = 0;
    m_input->GetMousePosition(x, y);
    // The pointer is placed on Options before any menu exists, so each menu below appears under a
    // pointer already resting there.
    Frame(512 - x, 394 - y, false);
    const struct {
        int step;
        bool moved;
        const char* focused;
    } cases[] = {{1, false, "start"}, {-1, false, "exit"}, {1, true, "exit"}, {-1, true, "start"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.step) + (c.moved ? " moved" : " resting"));
        m_menu = new CPInterface;
        m_menu->Load("start", 0);
        m_menu->Activate(1);
        ASSERT_NE(m_menu->GetHoveredElement(), nullptr);
        EXPECT_EQ(m_menu->GetHoveredElement()->GetName(), "options");
        if (c.moved) {
            // One pixel out and back leaves the pointer on Options but counts as a move.
            Frame(1, 0, false);
            Frame(-1, 0, false);
        }
        if (c.step > 0)
            BroadcastFocusNext();
        else
            BroadcastFocusPrevious();
        ASSERT_NE(m_menu->GetHoveredElement(), nullptr);
        EXPECT_EQ(m_menu->GetHoveredElement()->GetName(), c.focused);
        // From a focused button the keys go on from there.
        BroadcastFocusNext();
        EXPECT_EQ(m_menu->GetHoveredElement()->GetName(),
                  c.step > 0 ? (c.moved ? "start" : "options") : (c.moved ? "options" : "start"));
        m_menu->Deactivate();
        m_menu.Reset();
        // The old menu is released and collected before the next case loads a new one.
        CollectGarbage();
    }
}

TEST_F(SampleMenuTest, TheMenuScriptTakesTheClickAndRunsOn)
{
    m_menu = new CPInterface;
    m_menu->Load("start", 0);
    m_menu->Activate(1);
    CPRefPtr<CPLuaScript> script = m_scripts->GetScript("menu");
    std::int32_t x = 0;
    std::int32_t y = 0;
    m_input->GetMousePosition(x, y);
    // (512, 324) is the centre of the top button, authored at (412, 300) with the same 200 x 48 as
    // Options.
    Frame(512 - x, 324 - y, false);
    Frame(0, 0, true);
    Frame(0, 0, false);
    // The log is cleared after the click, so only reports from the script's own update are
    // checked.
    m_log.Clear();
    script->Update();
    EXPECT_EQ(script->QueuedCommandCount(), 0u) << "the script read every command";
    EXPECT_FALSE(script->IsFinished());
    EXPECT_TRUE(m_log.Reports().empty()) << m_log.Text();
}

TEST_F(SampleMenuTest, TheDisplaysScriptDrawsTheRideAndTheMessagesItHears)
{
    CPLevel* level = new CPLevel();
    // These are what the display shows: 65.5 seconds as "01:05" and 42.7 as "42".
    level->m_levelTime = 65.5f;
    level->m_playerSpeed = 42.7f;
    m_menu = new CPInterface;
    m_menu->Load("hud", 0);
    m_menu->Activate(1);
    CPRefPtr<CPLuaScript> script = m_scripts->GetScript("game_interface");
    ASSERT_TRUE(script);
    ASSERT_TRUE(script->IsRunning()) << "showing the display starts its script";
    const auto glyphs = [&](const char* name) {
        const FontText* text = m_menu->FindText(name);
        // Each glyph is one quad of four vertices, so the vertex count divided by 4 counts the
        // characters drawn.
        return static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get())->GetVertices().size() / 4;
    };
    g_frameDelta = 1.1f;
    script->Update();
    EXPECT_EQ(glyphs("message"), 0u) << "the layout's sample text is cleared";
    EXPECT_EQ(glyphs("time"), 5u) << "01:05";
    EXPECT_EQ(glyphs("speed"), 2u) << "42";
    const Platform::SceneVertex* boost = m_menu->FindElement("boost")->GetVertices();
    EXPECT_FLOAT_EQ(boost[2].position.x, 0) << "no car, no boost";

    // At 0.8 s a frame the message has been up 0.8 s and 1.6 s after the next two updates, and 2.4
    // s after the third, which is past its two seconds.
    g_frameDelta = 0.8f;
    m_scripts->SendCommandByName("game_interface", "show_message", "backflip!");
    script->Update();
    // "backflip!" has nine characters.
    EXPECT_EQ(glyphs("message"), 9u);
    script->Update();
    EXPECT_EQ(glyphs("message"), 9u);
    script->Update();
    EXPECT_EQ(glyphs("message"), 0u) << "gone after two seconds";
    EXPECT_FALSE(m_log.Contains("Script Error")) << m_log.Text();

    m_menu->Deactivate();
    m_menu.Reset();
    script->Update();
    EXPECT_FALSE(script->IsFinished());
    delete level;
    // The global frame step is reset so it does not carry into later tests.
    g_frameDelta = 0;
}

} // namespace
