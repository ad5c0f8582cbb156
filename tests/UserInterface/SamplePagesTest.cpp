/*
 * Tests that the sample game's "pages" script runs the options, shop, profile and records pages
 * against loaded game data. SetUp builds the same engine as the menu tests, adds the strings and
 * items lists and a CPGameData, shows the options page, and runs two script frames. Press sends a
 * button's name straight to the script as a "button" command, bypassing the mouse, and then runs
 * Frames so the script acts on it. Checks then read the game data, the global volumes, the input
 * task's actions and the files the script writes in the working copy.
 */
#include "Core/IPMMObject.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PScriptManager.h"
#include "Core/PSettingsManager.h"
#include "Core/PackArchive.h"
#include "Game/PGameData.h"
#include "Input/NInput.h"
#include "Platform/Input.h"
#include "Platform/System.h"
#include "Render/PMaterial.h"
#include "ScriptApi/BindingTables.h"
#include "UserInterface/PFontManager.h"
#include "UserInterface/PInterface.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// The sample game's options page and the pages it leads to, run by their
// script "pages" in a copy of the game folder's data.
class SamplePagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* game = std::getenv("KORVANTA_GAME_FOLDER");
        if (!game || !fs::exists(fs::path(game) / "Data/game1.dat"))
            GTEST_SKIP() << "No assembled game folder";
        for (const char* file :
             {"Data/game1.dat", "Data/Fonts/menu.fnt", "Data/Fonts/hud.fnt", "Data/Textures/interface.tga",
              "Data/Textures/menu.tga", "Data/strings.txt", "Data/items.txt", "Actions.cfg"}) {
            fs::create_directories((fs::path(m_folder.Path()) / file).parent_path());
            fs::copy_file(fs::path(game) / file, fs::path(m_folder.Path()) / file);
        }
        fs::copy(fs::path(game) / "Data/Effects", fs::path(m_folder.Path()) / "Data/Effects",
                 fs::copy_options::recursive);
        m_working = std::make_unique<ScopedWorkingFolder>(m_folder.Path());
        Platform::ForgetCachedFolders();
        ASSERT_EQ(MountArchives(), S_OK);
        RestoreDefaultSettings();
        g_screenWidth = 1024;
        g_screenHeight = 768;
        g_applicationActive = true;
        Platform::InputDevices::Get().Reset();
        SetScriptBindingTables({g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions});

        m_kernel = std::make_unique<CPKernel>();
        m_scripts = std::make_unique<CPScriptManager>();
        ASSERT_TRUE(m_scripts->LoadScriptList());
        m_library = std::make_unique<CPMaterialLibrary>();
        m_fonts = std::make_unique<CPFontManager>();
        m_fonts->LoadFonts();
        // Game data is loaded before the options page is shown, so the pages script finds money,
        // setups and profile already read.
        m_data = std::make_unique<CPGameData>();
        m_data->Load();
        m_input = new CNInput;
        ASSERT_TRUE(m_input->Start());

        m_options = new CPInterface;
        m_options->Load("options", 0);
        m_options->Activate(1);
        m_pages = m_scripts->GetScript("pages");
        ASSERT_TRUE(m_pages);
        // Gives the script its first two frames on the options page before any test presses a
        // button.
        Frames();
    }

    void TearDown() override
    {
        // m_options is null when SetUp stopped early.
        if (m_options)
            m_options->Deactivate();
        m_options.Reset();
        m_pages.Reset();
        m_input.Reset();
        m_fonts.reset();
        m_kernel.reset();
        m_scripts.reset();
        CollectGarbage();
        m_data.reset();
        m_library.reset();
        CollectGarbage();
        SetScriptBindingTables({});
        Platform::InputDevices::Get().Reset();
        UnmountArchives();
        RestoreDefaultSettings();
        m_working.reset();
        Platform::ForgetCachedFolders();
    }

    // The script's frames, with the objects it let go collected between.
    void Frames(int count = 2)
    {
        // Each frame updates the script once and then collects what it let go. The default is two
        // frames.
        for (int i = 0; i < count; ++i) {
            m_pages->Update();
            CollectGarbage();
        }
    }

    // A button of the page shown, as its press reaches the script.
    void Press(const std::string& button)
    {
        // The press arrives as a "button" command addressed to the pages script object, with the
        // button's name as its parameter.
        m_scripts->SendCommandByObject(m_pages.Get(), "button", button);
        Frames();
    }

    std::string File(const std::string& relative) const
    {
        // A missing file reads as "<missing>", so a check can tell it apart from an empty file.
        if (!fs::exists(fs::path(m_folder.Path()) / relative))
            return "<missing>";
        return m_folder.ReadFile(relative);
    }

    TempFolder m_folder;
    std::unique_ptr<ScopedWorkingFolder> m_working;
    LogCapture m_log;
    std::unique_ptr<CPKernel> m_kernel;
    std::unique_ptr<CPScriptManager> m_scripts;
    std::unique_ptr<CPMaterialLibrary> m_library;
    std::unique_ptr<CPFontManager> m_fonts;
    std::unique_ptr<CPGameData> m_data;
    CPRefPtr<CNInput> m_input;
    CPRefPtr<CPInterface> m_options;
    CPRefPtr<CPLuaScript> m_pages;
};

TEST_F(SamplePagesTest, TheShopBuysAnOfferAutoBuysAPresetAndCommits)
{
    Press("shop");
    EXPECT_EQ(m_data->m_money, 500.0f) << "a starting purse";
    Press("buy1");
    EXPECT_EQ(m_data->m_editableSetup.weapons[0], "mgun");
    // 500 minus 100 for the machine gun leaves 400.
    EXPECT_EQ(m_data->m_money, 400.0f);
    Press("commit");
    EXPECT_EQ(m_data->m_committedSetup, m_data->m_editableSetup);
    // 400 and the machine gun's 100 buy the middle preset of mission 1 (310).
    Press("auto");
    EXPECT_EQ(m_data->m_editableSetup.mine, "mine1");
    // 400 + 100 − 310 = 190.
    EXPECT_EQ(m_data->m_money, 190.0f);
    EXPECT_FALSE(m_log.Contains("Script Error")) << m_log.Text();
}

TEST_F(SamplePagesTest, TheProfilePageCreatesLoadsAndDeletesSlots)
{
    Press("profile");
    Press("create");
    EXPECT_EQ(m_data->m_profileName, "RIDER");
    // The first profile created goes to slot 0, which is saved as save0.sav.
    EXPECT_EQ(m_data->m_currentSaveSlot, 0);
    EXPECT_NE(File("Data/saves/save0.sav").find("RIDER"), std::string::npos);

    // The name is changed so that load1 proves it comes back from save0.sav.
    m_data->SetProfileName("other");
    Press("load1");
    EXPECT_EQ(m_data->m_profileName, "RIDER");
    Press("delete1");
    // Deleting leaves save0.sav present but empty, so File returns "" and not "<missing>".
    EXPECT_EQ(File("Data/saves/save0.sav"), "");
    Press("back");
    // Records is opened and left only to check that the script gives no script error on it.
    Press("records");
    Press("back");
    EXPECT_FALSE(m_log.Contains("Script Error")) << m_log.Text();
}

TEST_F(SamplePagesTest, OptionsSetVolumesAndReassignAKey)
{
    Press("sound_up");
    EXPECT_NEAR(g_soundVolume, 0.6f, 1e-6f);
    Press("music_down");
    EXPECT_NEAR(g_musicVolume, 0.4f, 1e-6f);
    Press("key1");
    // key1 puts the input task into key assignment, awaiting the key below.
    EXPECT_TRUE(m_input->IsKeyAssign());
    // The pressed key arrives as a key_assign command to the "interface" category, with the key
    // and "false" as its parameters.
    m_scripts->SendCommandByCategory("interface", "key_assign", "Q,false");
    Frames();
    // The new binding is written to Actions.cfg in the working copy as well as taken by the input
    // task.
    EXPECT_NE(File("Actions.cfg").find("throttle;Throttle;Q;false"), std::string::npos) << File("Actions.cfg");
    EXPECT_EQ(m_input->FindAction("throttle")->keyText, "Q");

    Press("back");
    // Back from options deactivates the options page.
    EXPECT_FALSE(m_options->IsActive());
    EXPECT_FALSE(m_log.Contains("Script Error")) << m_log.Text();
}

} // namespace
