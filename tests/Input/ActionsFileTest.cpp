#include "InputFixture.h"

#include "Core/PackArchive.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Platform;
using Lines = std::vector<std::string>;

namespace {

// Every kind of line the reader meets.
const char* const kMixed = "// bindings written by hand\n"
                           "nitro;Nitro;Space;false\n"
                           "pad;Pad fire;3;true\r\n"
                           "quoted;\"Say \"\"hi\"\";now\";Q;false\n"
                           "second_q;Second;Q;false\n"
                           "/* a block\n"
                           "   comment */\n"
                           "unknown;Unknown;Hyper;false\n"
                           "big;Big button;300;true\n"
                           "\n"
                           "short;Short\n"
                           "   jump ; Jump ; LCtrl ; false ; extra\n"
                           "lower;Lower;esc;false\n"
                           "semi;Semicolon;\";\";false\n";

// The same bindings as the writer puts them.
const char* const kMixedWritten = "nitro;Nitro;Space;false\r\n"
                                  "pad;Pad fire;3;true\r\n"
                                  "quoted;\"Say \"\"hi\"\";now\";Q;false\r\n"
                                  "second_q;Second;Q;false\r\n"
                                  "unknown;Unknown;Hyper;false\r\n"
                                  "big;Big button;300;true\r\n"
                                  "short;Short;;false\r\n"
                                  "jump;Jump;LCtrl;false\r\n"
                                  "lower;Lower;esc;false\r\n"
                                  "semi;Semicolon;\";\";false\r\n";

class ActionsFile : public InputFixture {
protected:
    std::string Written() const { return m_folder.ReadFile("Actions.cfg"); }
};

TEST_F(ActionsFile, ReadFillsTheKeyTableControllerTableMapAndList)
{
    StartWith(kMixed);
    EXPECT_EQ(m_input->GetActionNameList(),
              (Lines{"nitro", "pad", "quoted", "second_q", "unknown", "big", "short", "jump", "lower", "semi"}));

    // Which action each key sends; the later of two lines on Q wins.
    const struct {
        int code;
        const char* action; // null: unbound
    } keys[] = {
        {DIK_SPACE, "nitro"},    {DIK_Q, "second_q"},   {DIK_LCONTROL, "jump"},
        {DIK_SEMICOLON, "semi"}, {DIK_ESCAPE, nullptr}, // "esc" is not "Esc"
        {0x00, nullptr},                                // neither an unknown nor an empty key field binds code 0
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.code);
        const InputAction& record = m_input->GetKeyBinding(k.code);
        EXPECT_EQ(record.bound, k.action != nullptr);
        if (k.action) {
            EXPECT_EQ(record.actionText, k.action);
            EXPECT_EQ(record.code, k.code);
            EXPECT_FALSE(record.controller);
        }
    }
    int boundButtons = 0;
    for (int button = 0; button < CNInput::kControllerTableSize; ++button)
        boundButtons += m_input->GetControllerBinding(button).bound ? 1 : 0;
    EXPECT_EQ(boundButtons, 1); // button 300 lies beyond the table
    const InputAction& pad = m_input->GetControllerBinding(3);
    EXPECT_EQ(pad.actionText, "pad");
    EXPECT_TRUE(pad.controller);
    EXPECT_EQ(pad.keyText, "");

    const struct {
        const char* name;
        const char* keyText;
        const char* label;
        std::int32_t code;
        bool controller;
    } entries[] = {
        {"quoted", "Q", "Say \"hi\";now", DIK_Q, false},
        {"second_q", "Q", "Second", DIK_Q, false},
        {"unknown", "Hyper", "Unknown", -1, false},
        {"big", "300", "Big button", 300, true},
        {"short", "", "Short", -1, false},
        {"jump", "LCtrl", "Jump", DIK_LCONTROL, false},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        const InputAction* entry = m_input->FindAction(e.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->keyText, e.keyText);
        EXPECT_EQ(entry->actionText, e.label);
        EXPECT_EQ(entry->code, e.code);
        EXPECT_EQ(entry->controller, e.controller);
        EXPECT_TRUE(entry->bound);
    }
}

// A player's file with lines the game cannot use as they stand: each is
// reported once, a line short of fields or with an odd fourth field binds
// its key, a key that names nothing gives way to the action's default
// (unless the file gave that key to another action), and the file written
// back keeps every action the player named with the player's own texts.
TEST_F(ActionsFile, UnusableLinesAreReportedAndGiveWayToTheDefaults)
{
    StartWith("throttle;Throttle;Up;false\r\n"
              "nitro\r\n"                 // no key: its default Space is the file's jump
              "fire;Fire;Hyper;false\r\n" // no such key: F stands in
              "camera;Camera;C;false\r\n"
              "camera;Camera;V;false\r\n"        // twice: the later line counts
              "restart;Restart;B;maybe\r\n"      // neither true nor false: the key B
              "super;Super weapon;Xyz;false\r\n" // its default B is the file's restart
              "jump;Jump;Space\r\n"              // three fields: the key Space
              "pad_nitro;Nitro (pad);fire;true\r\n"
              "mine;Mine;M\r\n"             // the player's own action
              "other;Other;Hyper;false\r\n" // not the game's: left unbound
              ";Nameless;Q;false\r\n"       // no action: the only line dropped
              "what is this\r\n");
    const std::string form = " is not \"action;label;key;false\" (or \"true\" for a button)";
    EXPECT_EQ(
        m_capture.Reports(),
        (Lines{
            "Actions.cfg: \"camera\" is bound on two lines; the later one counts\n",
            "Actions.cfg: the line \";Nameless;Q;false\" has no action name; it is dropped\n",
            "Actions.cfg: the line \"nitro\"" + form +
                ", and \"\" of \"nitro\" is no key name; \"nitro\" is left unbound\n",
            "Actions.cfg: \"Hyper\" of \"fire\" is no key name; \"fire\" keeps its default key F\n",
            "Actions.cfg: the line \"restart;Restart;B;maybe\"" + form + "; read as \"restart;Restart;B;false\"\n",
            "Actions.cfg: \"Xyz\" of \"super\" is no key name; \"super\" is left unbound\n",
            "Actions.cfg: the line \"jump;Jump;Space\"" + form + "; read as \"jump;Jump;Space;false\"\n",
            "Actions.cfg: \"fire\" of \"pad_nitro\" is no controller button (0 to 127); \"pad_nitro\" keeps its "
            "default button 1\n",
            "Actions.cfg: the line \"mine;Mine;M\"" + form + "; read as \"mine;Mine;M;false\"\n",
            "Actions.cfg: \"Hyper\" of \"other\" is no key name; \"other\" is left unbound\n",
            "Actions.cfg: the line \"what is this\"" + form +
                ", and \"\" of \"what is this\" is no key name; \"what is this\" is left unbound\n",
            "Actions.cfg: no line for \"reverse\", \"lean_back\", \"lean_forward\", \"pad_throttle\", "
            "\"next_weapon\", \"prev_weapon\", \"tune_up\", \"tune_down\", \"tune_less\", \"tune_more\"; left "
            "unbound\n",
        }));
    const struct {
        int code;
        const char* action; // null: unbound
    } keys[] = {{DIK_SPACE, "jump"}, {DIK_F, "fire"},  {DIK_B, "restart"}, {DIK_M, "mine"},
                {DIK_V, "camera"},   {DIK_C, nullptr}, {DIK_R, nullptr},   {DIK_Q, nullptr}};
    for (const auto& k : keys) {
        SCOPED_TRACE(k.code);
        EXPECT_EQ(m_input->GetKeyBinding(k.code).bound, k.action != nullptr);
        if (k.action) {
            EXPECT_EQ(m_input->GetKeyBinding(k.code).actionText, k.action);
        }
    }
    EXPECT_EQ(m_input->GetControllerBinding(1).actionText, "pad_nitro");

    const std::string written = "throttle;Throttle;Up;false\r\n"
                                "nitro;;;false\r\n"
                                "fire;Fire;Hyper;false\r\n"
                                "camera;Camera;V;false\r\n"
                                "restart;Restart;B;false\r\n"
                                "super;Super weapon;Xyz;false\r\n"
                                "jump;Jump;Space;false\r\n"
                                "pad_nitro;Nitro (pad);fire;true\r\n"
                                "mine;Mine;M;false\r\n"
                                "other;Other;Hyper;false\r\n"
                                "what is this;;;false\r\n";
    ASSERT_EQ(m_input->SaveActionsAtExit(), S_OK);
    EXPECT_EQ(Written(), written);

    // What was written reads back the same: only the keys and buttons that
    // name nothing, and the actions without a line, are told again.
    m_capture.Clear();
    ASSERT_EQ(m_input->SaveAndReloadActions(), S_OK);
    EXPECT_EQ(Written(), written);
    EXPECT_EQ(m_capture.Reports().size(), 7u) << m_capture.Text();
    EXPECT_EQ(m_input->GetKeyBinding(DIK_F).actionText, "fire");
    EXPECT_EQ(m_input->GetKeyBinding(DIK_M).actionText, "mine");
    EXPECT_EQ(m_input->GetControllerBinding(1).actionText, "pad_nitro");
}

// The default that stands in for an unusable line is named as what it is,
// a key or a controller button, whatever the line itself asked for.
TEST_F(ActionsFile, TheDefaultStandingInIsNamedAKeyOrAButton)
{
    const struct {
        const char* line;
        const char* report;
        bool controller;
        int code;
    } cases[] = {
        {"pad_nitro;Nitro (pad);fire;true",
         "One.cfg: \"fire\" of \"pad_nitro\" is no controller button (0 to 127); \"pad_nitro\" keeps its default "
         "button 1\n",
         true, 1},
        {"pad_throttle;Throttle (pad);Hyper;false",
         "One.cfg: \"Hyper\" of \"pad_throttle\" is no key name; \"pad_throttle\" keeps its default button 0\n", true,
         0},
        {"fire;Fire;300;true",
         "One.cfg: \"300\" of \"fire\" is no controller button (0 to 127); \"fire\" keeps its default key F\n", false,
         DIK_F},
    };
    ASSERT_TRUE(m_input->Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        m_capture.Clear();
        m_folder.WriteFile("One.cfg", std::string(c.line) + "\r\n");
        Platform::ForgetCachedFolders();
        ASSERT_EQ(m_input->ReadActionsFile("One.cfg"), S_OK);
        ASSERT_FALSE(m_capture.Reports().empty());
        EXPECT_EQ(m_capture.Reports().front(), c.report);
        const InputAction& binding =
            c.controller ? m_input->GetControllerBinding(c.code) : m_input->GetKeyBinding(c.code);
        EXPECT_TRUE(binding.bound);
        EXPECT_EQ(binding.controller, c.controller);
    }
}

TEST_F(ActionsFile, WrittenFileReadsBackUnchanged)
{
    StartWith(kMixed);
    ASSERT_EQ(m_input->SaveActionsFile(), S_OK);
    EXPECT_EQ(Written(), kMixedWritten);

    // Read what was written and write it again: the same bytes, and the same
    // keys pressed give the same actions.
    ASSERT_EQ(m_input->ReadActionsFile("Actions.cfg"), S_OK);
    EXPECT_EQ(m_input->GetKeyBinding(DIK_SEMICOLON).actionText, "semi");
    EXPECT_EQ(m_input->GetKeyBinding(DIK_Q).actionText, "second_q");
    EXPECT_EQ(m_input->FindAction("big")->code, 300);
    ASSERT_EQ(m_input->SaveActionsFile(), S_OK);
    EXPECT_EQ(Written(), kMixedWritten);
}

TEST_F(ActionsFile, EmptyFileUnbindsEverythingAndMissingFileChangesNothing)
{
    StartWith(kMixed);
    EXPECT_EQ(m_input->ReadActionsFile("Other.cfg"), E_FAIL);
    // Bindings live on disk only: a packed copy is no file of the player's.
    PackBuilder pack("Data");
    const std::string packed = "nitro;Nitro;Q;false\r\n";
    pack.AddFile("Keys.cfg", std::vector<std::uint8_t>(packed.begin(), packed.end()));
    std::filesystem::create_directories(m_folder.Path() + "/Data");
    ASSERT_EQ(pack.Save(m_folder.Path() + "/Data/game1.dat"), S_OK);
    ASSERT_EQ(MountArchives(), S_OK);
    EXPECT_EQ(m_input->ReadActionsFile("Data\\Keys.cfg"), E_FAIL);
    UnmountArchives();
    EXPECT_EQ(m_input->GetKeyBinding(DIK_SPACE).actionText, "nitro");
    EXPECT_EQ(m_input->GetActionNameList().size(), 10u);

    m_folder.WriteFile("Empty.cfg", "");
    Platform::ForgetCachedFolders();
    ASSERT_EQ(m_input->ReadActionsFile("empty.cfg"), S_OK);
    EXPECT_TRUE(m_input->GetActionNameList().empty());
    EXPECT_EQ(m_input->FindAction("nitro"), nullptr);
    for (int code = 0; code < CNInput::kKeyTableSize; ++code)
        EXPECT_FALSE(m_input->GetKeyBinding(code).bound) << code;
    EXPECT_FALSE(m_input->GetControllerBinding(3).bound);
    ASSERT_EQ(m_input->SaveActionsFile(), S_OK);
    EXPECT_EQ(Written(), "");
}

TEST_F(ActionsFile, AssignActionMovesAKeyInTheMapOnly)
{
    const char* const base = "a;Alpha;Q;false\r\n"
                             "b;Beta;E;false\r\n"
                             "c;Gamma;Q;false\r\n"
                             "p;Pad;3;true\r\n";
    const struct {
        const char* label;
        const char* key;
        const char* written;
    } cases[] = {
        // Q leaves every action that held it.
        {"Beta", "Q",
         "a;Alpha;undefined key;false\r\nb;Beta;Q;false\r\nc;Gamma;undefined key;false\r\np;Pad;3;true\r\n"},
        {"Nobody", "E", "a;Alpha;Q;false\r\nb;Beta;undefined key;false\r\nc;Gamma;Q;false\r\np;Pad;3;true\r\n"},
        {"Beta", "Hyper", base},
        {"Beta", "e", base},
        // A key given to a controller binding makes it a keyboard binding.
        {"Pad", "Space", "a;Alpha;Q;false\r\nb;Beta;E;false\r\nc;Gamma;Q;false\r\np;Pad;Space;false\r\n"},
        // The key named "3" is not controller button 3.
        {"Alpha", "3", "a;Alpha;3;false\r\nb;Beta;E;false\r\nc;Gamma;Q;false\r\np;Pad;3;true\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.label) + " " + c.key);
        m_folder.WriteFile("Actions.cfg", base);
        Platform::ForgetCachedFolders();
        ASSERT_EQ(m_input->ReadActionsFile("Actions.cfg"), S_OK);
        m_input->AssignAction(c.label, c.key);
        // Nothing is pressed differently until the tables are rebuilt.
        EXPECT_EQ(m_input->GetKeyBinding(DIK_Q).actionText, "c");
        EXPECT_EQ(m_input->GetKeyBinding(DIK_E).actionText, "b");
        ASSERT_EQ(m_input->SaveActionsFile(), S_OK);
        EXPECT_EQ(Written(), c.written);
    }
}

TEST_F(ActionsFile, UpdatedBindingsTakeEffectAtOnce)
{
    StartWith("a;Alpha;Q;false\r\nb;Beta;E;false\r\n");
    m_input->AssignAction("Beta", "Q");
    ASSERT_EQ(m_input->SaveAndReloadActions(), S_OK);
    EXPECT_EQ(Written(), "a;Alpha;undefined key;false\r\nb;Beta;Q;false\r\n");
    Frame({});
    EXPECT_EQ(Frame({DIK_Q}), Lines{"key_action b,1"});
    EXPECT_EQ(Frame({DIK_Q, DIK_E}), Lines{});
    // The unbound action sits on code 0, which no key produces.
    EXPECT_EQ(m_input->GetKeyBinding(0).actionText, "a");
}

TEST_F(ActionsFile, UpdatedBindingsTakeEffectEvenWhenTheDiskRefusesThem)
{
    StartWith("a;Alpha;Q;false\r\nb;Beta;E;false\r\n");
    std::filesystem::remove(m_folder.Path() + "/Actions.cfg");
    std::filesystem::create_directory(m_folder.Path() + "/Actions.cfg");
    Platform::ForgetCachedFolders();
    m_input->AssignAction("Beta", "Q");
    EXPECT_EQ(m_input->SaveAndReloadActions(), E_FAIL);
    EXPECT_EQ(m_input->GetKeyBinding(DIK_Q).actionText, "b");
    EXPECT_FALSE(m_input->GetKeyBinding(DIK_E).bound);
}

// The game's actions that a file leaves out have no key, and one report
// names them all; a file that binds every one of them says nothing.
TEST_F(ActionsFile, ActionsTheFileLeavesOutStayUnboundInOneReport)
{
    StartWith("throttle;Throttle;Up;false\r\n"
              "reverse;Reverse;Down;false\r\n"
              "lean_back;Lean back;Left;false\r\n"
              "lean_forward;Lean forward;Right;false\r\n"
              "jump;Jump;LCtrl;false\r\n"
              "camera;Camera;C;false\r\n"
              "pad_throttle;Throttle (controller);0;true\r\n"
              "pad_nitro;Nitro (controller);1;true\r\n"
              "super;Super weapon;B;false\r\n"
              "next_weapon;Next weapon;E;false\r\n"
              "prev_weapon;Previous weapon;Q;false\r\n"
              "tune_up;Tuning: previous value;F5;false\r\n"
              "tune_down;Tuning: next value;F6;false\r\n"
              "tune_less;Tuning: less;F7;false\r\n"
              "tune_more;Tuning: more;F8;false\r\n");
    EXPECT_EQ(m_capture.Reports(), Lines{"Actions.cfg: no line for \"nitro\", \"restart\", \"fire\"; left unbound\n"});
    for (int code : {DIK_SPACE, DIK_R, DIK_F})
        EXPECT_FALSE(m_input->GetKeyBinding(code).bound) << code;
    EXPECT_EQ(m_input->FindAction("nitro"), nullptr);
    EXPECT_EQ(m_input->GetKeyBinding(DIK_UP).actionText, "throttle");

    m_capture.Clear();
    m_folder.WriteFile("Whole.cfg", CNInput::DefaultActionsText());
    Platform::ForgetCachedFolders();
    ASSERT_EQ(m_input->ReadActionsFile("Whole.cfg"), S_OK);
    EXPECT_EQ(m_capture.Text(), "");
    EXPECT_EQ(m_input->GetKeyBinding(DIK_SPACE).actionText, "nitro");
}

TEST_F(ActionsFile, StartWithoutAFileUsesTheDefaultsAndWritesThemAtExit)
{
    ASSERT_TRUE(m_input->Start());
    EXPECT_TRUE(m_capture.Contains("default key bindings")) << m_capture.Text();
    EXPECT_EQ(m_input->GetKeyBinding(DIK_UP).actionText, "throttle");
    EXPECT_EQ(m_input->GetKeyBinding(DIK_SPACE).actionText, "nitro");
    EXPECT_FALSE(m_input->GetKeyBinding(DIK_W).bound); // W, A, S and D are fixed keys
    EXPECT_FALSE(m_input->GetKeyBinding(DIK_A).bound);
    EXPECT_TRUE(m_input->MayWriteActionsAtExit());
    ASSERT_EQ(m_input->SaveActionsAtExit(), S_OK);
    EXPECT_EQ(Written(), CNInput::DefaultActionsText());
}

TEST_F(ActionsFile, AFileThatCannotBeReadStopsTheStartAndIsNeverOverwritten)
{
    // A folder where the file should be: there, but not readable as a file.
    std::filesystem::create_directory(m_folder.Path() + "/actions.cfg");
    Platform::ForgetCachedFolders();
    EXPECT_FALSE(m_input->Start());
    EXPECT_FALSE(m_input->IsRunning());
    EXPECT_FALSE(m_input->MayWriteActionsAtExit());
    EXPECT_EQ(m_input->SaveActionsAtExit(), S_OK);
    EXPECT_TRUE(std::filesystem::is_directory(m_folder.Path() + "/actions.cfg"));
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/Actions.cfg"));
}

TEST_F(ActionsFile, AFileInAnotherCaseIsReadAndWrittenInPlace)
{
    m_folder.WriteFile("ACTIONS.CFG", "nitro;Nitro;Space;false\n");
    Platform::ForgetCachedFolders();
    ASSERT_TRUE(m_input->Start());
    EXPECT_EQ(m_input->GetKeyBinding(DIK_SPACE).actionText, "nitro");
    ASSERT_EQ(m_input->SaveActionsAtExit(), S_OK);
    EXPECT_EQ(m_folder.ReadFile("ACTIONS.CFG"), "nitro;Nitro;Space;false\r\n");
    EXPECT_FALSE(std::filesystem::exists(m_folder.Path() + "/Actions.cfg"));
}

TEST_F(ActionsFile, SampleGameBindingsAreWholeAndLeaveTheFixedKeysFree)
{
    const char* source = std::getenv("KORVANTA_SOURCE_DIR");
    if (!source)
        GTEST_SKIP() << "run through CTest to find the sample game";
    std::ifstream file(std::string(source) + "/SampleGame/Actions.cfg", std::ios::binary);
    ASSERT_TRUE(file);
    const std::string shipped((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // What a player without the file gets is what the game ships.
    EXPECT_EQ(shipped, CNInput::DefaultActionsText());

    StartWith(shipped);
    ASSERT_FALSE(m_input->GetActionNameList().empty());
    for (const std::string& name : m_input->GetActionNameList()) {
        SCOPED_TRACE(name);
        const InputAction* entry = m_input->FindAction(name);
        ASSERT_NE(entry, nullptr);
        ASSERT_GE(entry->code, 0);
        const InputAction& record =
            entry->controller ? m_input->GetControllerBinding(entry->code) : m_input->GetKeyBinding(entry->code);
        EXPECT_EQ(record.actionText, name);
    }
    for (int code : {DIK_W, DIK_A, DIK_S, DIK_D, DIK_RSHIFT, DIK_ESCAPE, DIK_BACK, DIK_RETURN, DIK_NUMPADENTER})
        EXPECT_FALSE(m_input->GetKeyBinding(code).bound) << code;
    // The shipped file is read without a word and written back byte for byte.
    EXPECT_EQ(m_capture.Text(), "");
    ASSERT_EQ(m_input->SaveActionsAtExit(), S_OK);
    EXPECT_EQ(Written(), shipped);
}

} // namespace
