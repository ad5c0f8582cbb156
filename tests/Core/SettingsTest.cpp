/*
 * Tests CPSettingsManager and its dators. Each named setting is a CPDator bound to a global;
 * ParseLine reads a "name = value" line with an optional + or - sign, LoadFromFile applies a
 * file's lines, and SaveToFile writes every setting back in the table's fixed order. The fixture
 * works in a temporary working folder, restores the defaults before and after each test, and
 * releases the manager before collecting. Tests cover locale-independent numbers, clamped volumes,
 * reports on text that is not a number, float formatting, line limits, list dators and replacing a
 * dator.
 */
#include "Core/IPMMObject.h"
#include "Core/PKernel.h"
#include "Core/PLog.h"
#include "Core/PSettingsManager.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <memory>
#include <string>
#include <vector>

namespace {

// The exact bytes SaveToFile writes with every default: 31 lines, each ending in CRLF, in the
// table's order rather than alphabetical order.
const char* const kDefaultConfig = "fullScreen = 0\r\n"
                                   "friction = 0.2\r\n"
                                   "restitution = 0\r\n"
                                   "blur = 1\r\n"
                                   "shadows = 1\r\n"
                                   "bloom = 1\r\n"
                                   "weight_div = 0\r\n"
                                   "cam_speed = 0\r\n"
                                   "rolling = 0\r\n"
                                   "psystems = 25\r\n"
                                   "screenBPP = 16\r\n"
                                   "musicVolume = 0.5\r\n"
                                   "weather = 1\r\n"
                                   "startmenu = 1\r\n"
                                   "texlod = -1\r\n"
                                   "dust = 1\r\n"
                                   "mouse = 0\r\n"
                                   "plane = 0.5\r\n"
                                   "contrast = 1\r\n"
                                   "bitrate = 8\r\n"
                                   "quadlevels = 0\r\n"
                                   "channels = 2\r\n"
                                   "distance = 200\r\n"
                                   "static = 0\r\n"
                                   "bboxes = 0\r\n"
                                   "soundVolume = 0.5\r\n"
                                   "screenWidth = 640\r\n"
                                   "frequency = 22050\r\n"
                                   "lensflare = 1\r\n"
                                   "wheel = 1\r\n"
                                   "screenHeight = 480\r\n";

class Settings : public ::testing::Test {
protected:
    // m_folder is declared before m_cwd, so the folder exists before it becomes the working
    // folder, and the working folder is restored before the folder goes.
    Settings() : m_cwd(m_folder.Path()) { RestoreDefaultSettings(); }
    ~Settings() override
    {
        // Releases the manager first so the collection can delete the dators it held, then resets
        // the globals for the next test.
        m_manager.reset();
        CollectGarbage();
        RestoreDefaultSettings();
    }

    // Reads the setting back through its dator's text form, as SaveToFile writes it.
    std::string Value(const std::string& name) const { return m_manager->Find(name)->ToText(); }

    TempFolder m_folder;
    ScopedWorkingFolder m_cwd;
    std::unique_ptr<CPSettingsManager> m_manager = std::make_unique<CPSettingsManager>();
};

// A list-valued setting, recording what it is told.
class RecordingListDator : public CPDator {
public:
    // With IsList true, ParseLine cuts the value at ';', trims each item, and calls once per item
    // with the line's sign.
    void SetFromText(const std::string& text) override { calls.push_back("set " + text); }
    void AddFromText(const std::string& text) override { calls.push_back("add " + text); }
    void SubtractFromText(const std::string& text) override { calls.push_back("sub " + text); }
    bool EqualsText(const std::string&) const override { return false; }
    bool NotEqualsText(const std::string&) const override { return true; }
    bool IsList() const override { return true; }
    std::string ToText() const override { return ""; }
    std::vector<std::string> calls;
};

} // namespace

TEST_F(Settings, DefaultsAreWrittenInTheTableOrderByteForByte)
{
    EXPECT_EQ(CPSettingsManager::GetInstance(), m_manager.get());
    ASSERT_EQ(m_manager->SaveToFile("config.cfg"), S_OK);
    EXPECT_EQ(m_folder.ReadFile("config.cfg"), kDefaultConfig);
}

TEST_F(Settings, NumbersIgnoreTheProcessLocale)
{
    // A comma-decimal global locale for streams, and for the C library too
    // where such a locale is installed.
    struct CommaDecimal : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The classic locale with only the decimal point changed to a comma, installed for streams.
    const std::locale previousLocale = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Kept as a copy, because a later setlocale call may overwrite the string previous points at.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "de_DE");

    m_manager->ParseLine("musicVolume = 0.25");
    // The read stops at the comma, so only the 0 is taken.
    m_manager->ParseLine("plane = 0,75");
    m_manager->SaveToFile("config.cfg");

    // Both locales are restored before the checks, so a failure cannot leave them altered for
    // later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    std::locale::global(previousLocale);
    EXPECT_EQ(g_musicVolume, 0.25f);
    EXPECT_EQ(g_plane, 0.0f);
    const std::string written = m_folder.ReadFile("config.cfg");
    EXPECT_NE(written.find("musicVolume = 0.25\r\n"), std::string::npos);
    // Values are still written with a point under the comma locale.
    EXPECT_NE(written.find("friction = 0.2\r\n"), std::string::npos);
}

TEST_F(Settings, ParseLineFollowsSignsEqualsAndNames)
{
    struct Case {
        const char* line;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"screenWidth=1024", "screenWidth", "1024"},
        {"  screenWidth  =  800  \r", "screenWidth", "800"},
        {"ScreenWidth=1024", "screenWidth", "640"},
        {"+fullScreen", "fullScreen", "1"},
        {"-bloom", "bloom", "0"},
        {"shadows", "shadows", "0"},
        {"+ dust", "dust", "1"},
        {"+fullScreen=0", "fullScreen", "0"},
        {"texlod=-2", "texlod", "-2"},
        {"-texlod=5", "texlod", "5"},
        {"soundVolume = 0.25", "soundVolume", "0.25"},
        {"+soundVolume", "soundVolume", "1"},
        {"screenHeight = 600.5", "screenHeight", "600"},
        {"distance = 1e3", "distance", "1"},
        {"mouse = -.5e1x", "mouse", "-5"},
        {"frequency = fast", "frequency", "22050"},
        {"plane = nan", "plane", "0.5"},
        {"psystems =", "psystems", "25"},
        {"psystems = 99999999999", "psystems", "2147483647"},
        {"restitution = 1e99", "restitution", "3.40282e+38"},
        {"//screenWidth=1", "screenWidth", "640"},
        {"", "screenWidth", "640"},
        {"   ", "screenWidth", "640"},
        {"=5", "screenWidth", "640"},
    };
    // Each case starts from the defaults, so a case that keeps the value shows the default: 640,
    // 22050, 0.5 or 25.
    for (const Case& c : cases) {
        RestoreDefaultSettings();
        m_manager->ParseLine(c.line);
        // The cases show that names are case-sensitive, that +name gives 1, -name and a bare name
        // give 0, and that a sign with a value on a number setting just sets the value; an integer
        // stops at a point or an e (600.5 gives 600, 1e3 gives 1), mouse reads the exponent
        // (-.5e1x gives -5), and overflow saturates at 2147483647 or 3.40282e+38.
        EXPECT_EQ(Value(c.name), c.expected) << "line [" << c.line << "]";
    }
    // 31 matches the lines of kDefaultConfig.
    EXPECT_EQ(m_manager->Names().size(), 31u); // unknown names add no entries
}

// Volumes are shares of full loudness: a value outside 0..1 is reported and
// the nearest end is kept, also in the file written back.
TEST_F(Settings, VolumesAreHeldWithinZeroToOne)
{
    struct Case {
        const char* line;
        const char* name;
        const char* kept;
        bool reported;
    };
    const Case cases[] = {
        {"musicVolume = 1e999", "musicVolume", "1", true},    {"soundVolume = 1.5", "soundVolume", "1", true},
        {"soundVolume = -0.25", "soundVolume", "0", true},    {"musicVolume = -1e999", "musicVolume", "0", true},
        {"musicVolume = 0", "musicVolume", "0", false},       {"musicVolume = 1", "musicVolume", "1", false},
        {"soundVolume = 0.75", "soundVolume", "0.75", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RestoreDefaultSettings();
        LogCapture log;
        m_manager->ParseLine(c.line);
        // An out-of-range value keeps the nearer end, 0 or 1, including ±1e999; values exactly at
        // an end are accepted silently.
        EXPECT_EQ(Value(c.name), c.kept);
        EXPECT_EQ(log.Contains(std::string(c.name) + " = "), c.reported) << log.Text();
        if (c.reported) {
            EXPECT_TRUE(log.Contains(std::string("is used"))) << log.Text();
        }
    }

    // The same clamping applies to lines read from a file, and the clamped value is what gets
    // saved.
    m_folder.WriteFile("config.cfg", "musicVolume = 1e999\r\nsoundVolume = -3\r\n");
    RestoreDefaultSettings();
    m_manager->LoadFromFile("config.cfg");
    ASSERT_EQ(m_manager->SaveToFile("config.cfg"), S_OK);
    const std::string written = m_folder.ReadFile("config.cfg");
    EXPECT_NE(written.find("musicVolume = 1\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("soundVolume = 0\r\n"), std::string::npos) << written;
}

// A number setting whose text begins with no number keeps its value and says
// so under its name; a number followed by other text is read as far as it goes.
TEST_F(Settings, TextThatIsNoNumberIsReportedAndTheValueKept)
{
    struct Case {
        const char* line;
        const char* name;
        const char* kept;
        const char* report; // null: nothing is said
    };
    const Case cases[] = {
        {"screenWidth = abc", "screenWidth", "640", "Settings: screenWidth = abc is no number; 640 is kept"},
        {"screenWidth =", "screenWidth", "640", "Settings: screenWidth =  is no number; 640 is kept"},
        {"plane = far", "plane", "0.5", "Settings: plane = far is no number; 0.5 is kept"},
        {"soundVolume = loud", "soundVolume", "0.5", "Settings: soundVolume = loud is no number; 0.5 is kept"},
        {"musicVolume = nan", "musicVolume", "0.5", "Settings: musicVolume = nan is no number; 0.5 is kept"},
        {"screenWidth = 800px", "screenWidth", "800", nullptr},
        {"plane = .25", "plane", "0.25", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RestoreDefaultSettings();
        LogCapture log;
        m_manager->ParseLine(c.line);
        // Reading stops where the number ends, so "800px" gives 800 and ".25" gives 0.25; nan
        // counts as no number and keeps the value.
        EXPECT_EQ(Value(c.name), c.kept);
        if (c.report) {
            // Exactly one report, ending in a newline and naming the setting, the text and the
            // value kept.
            EXPECT_EQ(log.Reports(), std::vector<std::string>{std::string(c.report) + "\n"}) << log.Text();
        } else {
            EXPECT_EQ(log.Text(), "");
        }
    }
}

TEST_F(Settings, FloatsAreWrittenAsPrintfGeneralFormat)
{
    const std::pair<float, const char*> cases[] = {
        {0.2f, "0.2"},
        {0.5f, "0.5"},
        {0.0f, "0"},
        {-1.5f, "-1.5"},
        {1e-5f, "1e-05"},
        {100000.0f, "100000"},
        {1234567.0f, "1.23457e+06"},
        {0.1234567f, "0.123457"},
    };
    // Written like printf's %g, with six significant digits: 1234567 becomes 1.23457e+06 and 1e-5
    // becomes 1e-05.
    for (const auto& [value, text] : cases) {
        g_plane = value;
        EXPECT_EQ(Value("plane"), text);
        // Comparison uses the same text form, so "0.2" equals the float 0.2f.
        EXPECT_TRUE(m_manager->Find("plane")->EqualsText(text));
        EXPECT_FALSE(m_manager->Find("plane")->NotEqualsText(text));
    }
}

TEST_F(Settings, FileLinesApplyIncludingTheLastAndSkipOverlongOnes)
{
    // The 5000-character line and the screenHeight line (13 + 1020 + 1 = 1034 characters) both
    // exceed the limit; the last line has no line end.
    m_folder.WriteFile("Config.cfg", "screenWidth = 1024\r\n" + std::string(5000, 'x') + "\r\n-startmenu\r\n" +
                                         "screenHeight=" + std::string(1020, ' ') + "1\n" +
                                         "unknown = 3\r\nbitrate = 16");
    // Loaded under a name that differs only in case from the one written, and the values still
    // apply.
    m_manager->LoadFromFile("config.cfg");
    EXPECT_EQ(g_screenWidth, 1024);
    EXPECT_EQ(g_startmenu, 0);
    EXPECT_EQ(g_screenHeight, 480); // its line is over the limit
    // The last line applies even without a line end.
    EXPECT_EQ(g_bitrate, 16);
    EXPECT_EQ(m_manager->Names().size(), 31u);
}

TEST_F(Settings, MissingFileKeepsDefaultsAndUnknownNamesWriteTheStandardFile)
{
    m_manager->LoadFromFile("config.cfg");
    EXPECT_EQ(g_screenWidth, 640);

    // An unknown name, a wrongly cased name and a comment change nothing, so saving reproduces the
    // default file byte for byte.
    m_folder.WriteFile("config.cfg", "volume = 1\r\nScreenWidth = 2\r\n// comment\r\n");
    m_manager->LoadFromFile("config.cfg");
    ASSERT_EQ(m_manager->SaveToFile("config.cfg"), S_OK);
    EXPECT_EQ(m_folder.ReadFile("config.cfg"), kDefaultConfig);
}

TEST_F(Settings, ListDatorsTakeEveryItemWithTheSign)
{
    auto* list = new RecordingListDator();
    // The table takes a reference to the new dator; list keeps its address for the checks.
    m_manager->Register("weapons", CPRefPtr<CPDator>(list));
    m_manager->ParseLine("+weapons = rocket; mine");
    m_manager->ParseLine("-weapons = gun");
    m_manager->ParseLine("weapons = a;b");
    // Each item gets the line's sign: + adds, - subtracts, and no sign sets.
    EXPECT_EQ(list->calls, (std::vector<std::string>{"add rocket", "add mine", "sub gun", "set a", "set b"}));
}

TEST_F(Settings, RegisterReplacesAnEarlierDatorOfTheSameName)
{
    std::int32_t other = 5;
    CPRefPtr<CPDator> old(m_manager->Find("bloom"));
    m_manager->Register("bloom", CPRefPtr<CPDator>(new CPIntDator(&other)));
    m_manager->ParseLine("bloom = 9");
    // The name now reaches the new dator's variable, while g_bloom keeps its 1.
    EXPECT_EQ(other, 9);
    EXPECT_EQ(g_bloom, 1);
    // Replacing the dator dropped the table's reference, leaving old's and the global pointer's.
    EXPECT_EQ(old->GetRefCount(), 2); // `old` and the global; the table let go
}

TEST_F(Settings, GlobalsAreReleasedWhenTheLoopEndsAndTheTableKeepsTheDators)
{
    ASSERT_TRUE(g_screenWidthDator);
    {
        CPKernel kernel;
        // An Execute with no task runs once and returns, after which the global dator pointers are
        // null.
        kernel.Execute();
    }
    EXPECT_FALSE(g_screenWidthDator);
    EXPECT_FALSE(g_contrastDator);
    m_manager->ParseLine("contrast = 0");
    // The table still holds the dators, so parsing keeps writing the globals.
    EXPECT_EQ(g_contrast, 0);

    m_manager.reset();
    // Releasing the manager clears the instance GetInstance returns.
    EXPECT_EQ(CPSettingsManager::GetInstance(), nullptr);
    CollectGarbage();
}

// Adding and subtracting a text's value: the text is read as a set reads it
// (an int stops at its point), text that is no number changes nothing, and a
// ranged setting keeps to its range, saying so under its name.
TEST(Dators, AddAndSubtractTheTextsValue)
{
    std::int32_t whole = 0;
    float real = 0;
    float volume = 0;
    // The same three dators serve every case; each case first sets its start value.
    CPRefPtr<CPDator> intDator(new CPIntDator(&whole));
    CPRefPtr<CPDator> floatDator(new CPFloatDator(&real));
    CPRefPtr<CPDator> rangedDator(new CPRangedFloatDator(&volume, "musicVolume", 0, 1));
    struct Case {
        const char* kind;
        bool add;
        const char* start;
        const char* text;
        const char* result;
        bool reported;
    };
    const Case cases[] = {
        {"int", true, "640", "160", "800", false},
        {"int", true, "640", " -40.9", "600", false},
        {"int", false, "640", "40.9", "600", false},
        {"int", false, "5", "-5", "10", false},
        {"int", true, "2147483647", "1", "-2147483648", false},
        {"int", true, "640", "abc", "640", false},
        {"float", true, "0.5", "0.25", "0.75", false},
        {"float", true, "0.5", "-1e1", "-9.5", false},
        {"float", false, "0.5", "0.2", "0.3", false},
        {"float", false, "0.5", "x1", "0.5", false},
        {"ranged", true, "0.5", "0.25", "0.75", false},
        {"ranged", false, "0.5", "0.5", "0", false},
        {"ranged", true, "0.5", "0.8", "1", true},
        {"ranged", false, "0.5", "2", "0", true},
        {"ranged", true, "0.5", "none", "0.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.add ? " + " : " - ") + c.text);
        // Picks the dator by the first letter of kind: 'i', 'f', otherwise the ranged one.
        CPDator& dator = c.kind[0] == 'i' ? *intDator : c.kind[0] == 'f' ? *floatDator : *rangedDator;
        dator.SetFromText(c.start);
        LogCapture log;
        if (c.add)
            dator.AddFromText(c.text);
        else
            dator.SubtractFromText(c.text);
        // Worked examples: 640 - 40 = 600 because the int read stops at the point; 2147483647 + 1
        // wraps to -2147483648; 0.5 - 0.2 prints as 0.3; 0.5 + 0.8 = 1.3 clamps to 1; 0.5 - 2
        // clamps to 0.
        EXPECT_EQ(dator.ToText(), c.result);
        // Only the ranged dator reports, and only when its result leaves 0..1; landing exactly on
        // 0 is not reported.
        EXPECT_EQ(log.Contains("musicVolume"), c.reported) << log.Text();
    }
}
