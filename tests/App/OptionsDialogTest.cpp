/*
 * Checks the options dialog end to end against the player's settings file. Each test queues the
 * player's dialog actions on the headless dialog backend. RoundTrip then writes a config.cfg,
 * loads it into a fresh settings manager, runs the dialog, saves the settings back and parses the
 * file into a name-to-value map. The tests compare that map with what the controls should have
 * stored: the player's choices after OK, file values kept where no control can show them, and
 * nothing changed after Cancel, Escape or the close box.
 */
#include "Core/IPMMObject.h"
#include "Core/PApplication.h"
#include "Core/POptionsDialog.h"
#include "Core/PSettingsManager.h"
#include "Platform/Dialog.h"
#include "Platform/System.h"

#include "support/ScopedGuards.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>

using namespace Platform;

namespace {

// The player's settings file, the settings loaded from it, and the options
// dialog run headless over them.
class OptionsDialogTest : public ::testing::Test {
protected:
    // The settings manager is dropped before CollectGarbage runs; the scoped guard members are
    // destroyed only after TearDown, so they undo the defaults and the game folder last.
    void TearDown() override
    {
        m_settings.reset();
        CollectGarbage();
    }

    // Loads `config`, runs the dialog with the player's actions, writes the
    // settings back and returns what the file then says.
    std::map<std::string, std::string> RoundTrip(const std::string& config, int& result)
    {
        m_game.Write("config.cfg", config);
        m_settings = std::make_unique<CPSettingsManager>();
        // The file is written before the manager exists, so loading sees exactly `config`.
        // SaveToFile later overwrites that same file, which is why the returned map shows what the
        // dialog stored.
        m_settings->LoadFromFile("config.cfg");
        result = DialogBox(OptionsDialogTemplate(), OptionsDialogProc);
        m_settings->SaveToFile("config.cfg");
        std::map<std::string, std::string> values;
        std::istringstream lines(m_game.Folder().ReadFile("config.cfg"));
        std::string name, equals, value;
        // Each setting is read as three whitespace-separated tokens, so the \r\n endings vanish as
        // whitespace; a repeated name keeps its last value.
        while (lines >> name >> equals >> value)
            values[name] = value;
        return values;
    }

    ScopedDefaultSettings m_defaults;
    ScopedGameFolder m_game;
    HeadlessDialogs m_dialogs;
    // Declared after m_dialogs, so it is built after and destroyed before the dialogs it points
    // at.
    ScopedDialogBackend m_dialogBackend{&m_dialogs};
    std::unique_ptr<CPSettingsManager> m_settings;
};

// Fifteen settings within the dialog's reach; 800x600x16 is entry 1 of the video list, as the
// first action checks.
const char kConfig[] = "screenWidth = 800\r\nscreenHeight = 600\r\nscreenBPP = 16\r\n"
                       "frequency = 44100\r\nbitrate = 16\r\n"
                       "blur = 1\r\nlensflare = 0\r\nbloom = 1\r\ndust = 0\r\n"
                       "wheel = 1\r\nweather = 0\r\ncontrast = 1\r\nshadows = 0\r\n"
                       "psystems = 7\r\ndistance = 250\r\n";

TEST_F(OptionsDialogTest, EveryControlShowsItsSettingAndStoresThePlayersChoice)
{
    // Every check box: its caption, its setting and how kConfig shows it;
    // the player clicks each once.
    struct CheckBox {
        int id;
        const char* caption;
        const char* setting;
        int shown;
    };
    const CheckBox boxes[] = {
        {IDC_BLUR, "Motion Blur", "blur", BST_CHECKED},
        {IDC_LENSFLARE, "Lens Flare", "lensflare", BST_UNCHECKED},
        {IDC_BLOOM, "Bloom", "bloom", BST_CHECKED},
        {IDC_DUST, "Dust", "dust", BST_UNCHECKED},
        {IDC_WHEEL, "Wheel Trails", "wheel", BST_CHECKED},
        {IDC_WEATHER, "Weather", "weather", BST_UNCHECKED},
        {IDC_CONTRAST, "Contrast Picture", "contrast", BST_CHECKED},
        {IDC_SHADOWS, "Shadows", "shadows", BST_UNCHECKED},
    };

    // The first queued action only looks: the controls as kConfig fills them, before any choice is
    // made.
    m_dialogs.Then([&](HeadlessDialog& dialog) {
        EXPECT_EQ(dialog.GetTitle(), "Options");
        ASSERT_EQ(dialog.GetComboCount(IDC_VIDEO_MODE), 6);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(dialog.GetComboItemData(IDC_VIDEO_MODE, i), i);
        EXPECT_EQ(dialog.GetComboSelection(IDC_VIDEO_MODE), 1);
        EXPECT_EQ(dialog.GetControlText(IDC_VIDEO_MODE), "800x600x16");
        EXPECT_EQ(dialog.GetComboCount(IDC_FREQUENCY), 3);
        EXPECT_EQ(dialog.GetControlText(IDC_FREQUENCY), "44100");
        EXPECT_EQ(dialog.GetComboCount(IDC_BITRATE), 2);
        EXPECT_EQ(dialog.GetControlText(IDC_BITRATE), "16");
        for (const CheckBox& box : boxes) {
            EXPECT_EQ(dialog.GetControlText(box.id), box.caption);
            EXPECT_EQ(dialog.IsButtonChecked(box.id), box.shown) << box.setting;
        }
        EXPECT_EQ(dialog.TrackbarMinimum(IDC_PARTICLES), 0);
        EXPECT_EQ(dialog.TrackbarMaximum(IDC_PARTICLES), 25);
        EXPECT_EQ(dialog.GetTrackbarPosition(IDC_PARTICLES), 7);
        EXPECT_EQ(dialog.TrackbarMinimum(IDC_DISTANCE), 100);
        EXPECT_EQ(dialog.TrackbarMaximum(IDC_DISTANCE), 600);
        EXPECT_EQ(dialog.GetTrackbarPosition(IDC_DISTANCE), 250);
        // Ticks fall every 50 strictly between the slider's ends, so neither 100 nor 600 is
        // listed.
        EXPECT_EQ(dialog.Ticks(IDC_DISTANCE), (std::vector<int>{150, 200, 250, 300, 350, 400, 450, 500, 550}));
        int x = 0, y = 0, width = 0, height = 0;
        dialog.GetRect(x, y, width, height);
        // The dialog stands centred on a 1024x768 screen.
        EXPECT_EQ(x, (1024 - width) / 2);
        EXPECT_EQ(y, (768 - height) / 2);
    });
    m_dialogs.Then([](HeadlessDialog& dialog) {
        dialog.ChooseEntry(IDC_VIDEO_MODE, 5);
        EXPECT_EQ(dialog.GetControlText(IDC_VIDEO_MODE), "1024x768x32");
    });
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.ChooseEntry(IDC_FREQUENCY, 0); });
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.ChooseEntry(IDC_BITRATE, 0); });
    for (const CheckBox& box : boxes)
        m_dialogs.Then([id = box.id](HeadlessDialog& dialog) { dialog.Click(id); });
    // Three line steps take particles from 7 to 13 and four page steps take distance from 250 to
    // 450: by the stored values below, a line is 2 and a page is 50.
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.StepTrackbarLines(IDC_PARTICLES, 3); });
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.StepTrackbarPages(IDC_DISTANCE, 4); });
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.PressEnter(); });

    int result = 0;
    std::map<std::string, std::string> stored = RoundTrip(kConfig, result);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(stored["screenWidth"], "1024");
    EXPECT_EQ(stored["screenHeight"], "768");
    EXPECT_EQ(stored["screenBPP"], "32");
    EXPECT_EQ(stored["frequency"], "11025");
    EXPECT_EQ(stored["bitrate"], "8");
    for (const CheckBox& box : boxes)
        EXPECT_EQ(stored[box.setting], box.shown == BST_CHECKED ? "0" : "1") << box.setting;
    EXPECT_EQ(stored["psystems"], "13");
    EXPECT_EQ(stored["distance"], "450");
    // The file holds 31 settings though kConfig names only 15, so saving writes settings the file
    // never had.
    EXPECT_EQ(stored.size(), 31u);
}

TEST_F(OptionsDialogTest, OkWithoutChoicesKeepsValuesTheControlsCannotShow)
{
    // No list entry shows these values and the sliders cannot reach them;
    // a second click puts a box back as it was.
    const char config[] = "screenWidth = 1920\r\nscreenHeight = 1080\r\nscreenBPP = 32\r\n"
                          "frequency = 48000\r\nbitrate = 24\r\ncontrast = 2\r\n"
                          "psystems = 40\r\ndistance = 1000\r\n";
    m_dialogs.Then([](HeadlessDialog& dialog) {
        // With no entry matching 1920x1080x32 the list selects entry 0, and the slider sits at its
        // 600 maximum. OK must still store the file's own values, not these shown ones.
        EXPECT_EQ(dialog.GetComboSelection(IDC_VIDEO_MODE), 0);
        EXPECT_EQ(dialog.GetTrackbarPosition(IDC_DISTANCE), 600);
        dialog.Click(IDC_BLOOM);
    });
    // The second click undoes the first, so bloom is stored as 1, as it was before either click.
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.Click(IDC_BLOOM); });
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.Click(IDOK); });

    int result = 0;
    std::map<std::string, std::string> stored = RoundTrip(config, result);
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(stored["screenWidth"], "1920");
    EXPECT_EQ(stored["screenHeight"], "1080");
    EXPECT_EQ(stored["screenBPP"], "32");
    EXPECT_EQ(stored["frequency"], "48000");
    EXPECT_EQ(stored["bitrate"], "24");
    EXPECT_EQ(stored["contrast"], "2");
    EXPECT_EQ(stored["bloom"], "1");
    EXPECT_EQ(stored["psystems"], "40");
    EXPECT_EQ(stored["distance"], "1000");
}

TEST_F(OptionsDialogTest, TypedListTextLeavesTheSettingAsItWas)
{
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.ChooseEntry(IDC_VIDEO_MODE, 5); });
    // Typing into the list after choosing entry 5 leaves the screen settings at kConfig's values,
    // not at entry 5's 1024x768x32.
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.TypeComboText(IDC_VIDEO_MODE, "1280x1024x32"); });
    m_dialogs.Then([](HeadlessDialog& dialog) { dialog.Click(IDOK); });

    int result = 0;
    std::map<std::string, std::string> stored = RoundTrip(kConfig, result);
    EXPECT_EQ(stored["screenWidth"], "800");
    EXPECT_EQ(stored["screenHeight"], "600");
    EXPECT_EQ(stored["screenBPP"], "16");
}

TEST_F(OptionsDialogTest, CancelAndCloseStoreNothing)
{
    struct Case {
        const char* name;
        HeadlessDialogs::Action leave;
        int result;
    };
    const Case cases[] = {
        {"Cancel", [](HeadlessDialog& dialog) { dialog.Click(IDCANCEL); }, IDCANCEL},
        {"Escape", [](HeadlessDialog& dialog) { dialog.PressEscape(); }, IDCANCEL},
        {"CloseBox", [](HeadlessDialog& dialog) { dialog.CloseBox(); }, IDC_EXIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the defaults and ends by dropping the manager and collecting
        // garbage, so no case's settings reach the next RoundTrip.
        RestoreDefaultSettings();
        m_dialogs.Then([](HeadlessDialog& dialog) { dialog.ChooseEntry(IDC_VIDEO_MODE, 5); });
        m_dialogs.Then([](HeadlessDialog& dialog) { dialog.Click(IDC_BLUR); });
        m_dialogs.Then([](HeadlessDialog& dialog) { dialog.MoveTrackbar(IDC_DISTANCE, 600); });
        m_dialogs.Then(c.leave);
        int result = 0;
        std::map<std::string, std::string> stored = RoundTrip(kConfig, result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(stored["screenWidth"], "800");
        EXPECT_EQ(stored["blur"], "1");
        EXPECT_EQ(stored["distance"], "250");
        m_settings.reset();
        CollectGarbage();
    }
}

} // namespace
