/*
 * Tests the HUD script functions that show and hide named elements of a display layout, move
 * weapon icons onto slot frames, write digits into text elements and compute a health bar. Each
 * test builds a layout with DisplayLayout, loads it, and runs a Lua snippet through Run with the
 * interface bound to the local f. It then checks visibility, positions or the glyphs drawn. SetUp
 * writes a font 'hud' that holds only digits and a colon, and creates the level, player vehicle
 * and game data that the functions read.
 */
#include "UserInterface/InterfaceFixture.h"

#include "Game/PCamera.h"
#include "Game/PGameData.h"
#include "Game/PLevel.h"
#include "Game/PVehicleObject.h"
#include "Render/PRenderObject.h"
#include "ScriptApi/BindingTables.h"
#include "ScriptApi/HudFunctions.h"
#include "UserInterface/PWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// Filled by Tick and cleared in SetUp. Tests that read it after several runs clear it themselves.
std::vector<std::string> g_ticks;

int Tick(lua_State* state)
{
    // An argument that is neither a string nor a number gives null from lua_tostring and is
    // recorded as '-'.
    const char* text = lua_tostring(state, 1);
    g_ticks.push_back(text ? text : "-");
    return 0;
}

// These are the only glyphs the test font defines, so Shown can recognise only these characters.
const char kGlyphs[] = "0123456789:";

// Every element name the display's functions touch.
std::vector<std::string> DisplayNames()
{
    // The weapon loop below adds each weapon's lit icon together with its '_off' form. The bullet
    // and overheat elements are gauges that light one element per step.
    std::vector<std::string> names = {
        "krest",         "steel",        "steelfibre",   "titan",   "energy",    "engine1",   "engine2",
        "engine3",       "analyzer",     "repair",       "laser",   "bullets",   "firerate",  "damage",
        "regeneration",  "analyzer2",    "repair2",      "laser2",  "bullets2",  "firerate2", "damage2",
        "regeneration2", "noequipment1", "noequipment2", "contact", "emcontact", "timer",     "nocontact",
        "emnocontact",   "cassette",     "no_mina",      "mines",   "nosuper1",  "nosuper2",  "nosuper3",
        "super1",        "super2",       "super3"};
    for (const char* weapon : {"lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x", "hmgun", "rlauncher",
                               "ssrlauncher", "plasma", "firethrower", "autoshotgun"}) {
        names.push_back(weapon);
        names.push_back(std::string(weapon) + "_off");
    }
    for (int i = 1; i <= 17; ++i)
        names.push_back("bullet" + std::to_string(i));
    for (int i = 1; i <= 12; ++i)
        names.push_back("overheat" + std::to_string(i));
    return names;
}

// The display's layout: every element hidden at first at (10, 10), the slot
// frames and the mine frame each at a place of their own, four texts and
// the cursor. Names in `without` are left out.
std::string DisplayLayout(const std::vector<std::string>& without = {})
{
    // The header, then the cursor window that Visible leaves out.
    std::string layout = "main\nui.tga,64,64\nx\nwindow\ncursor 0,0,8,8,0,0,8,8\n";
    const auto add = [&](const std::string& name, const char* place) {
        // A name listed in without gets no line at all, so the loaded layout lacks that element.
        if (std::find(without.begin(), without.end(), name) == without.end())
            layout += "window\n" + name + " " + place + ",10,10,0,0,1,1,false\n";
    };
    for (const std::string& name : DisplayNames())
        add(name, "10,10");
    add("slot1", "100,700");
    add("slot2", "200,700");
    add("slot3", "300,700");
    for (const char* text : {"life", "mines", "time", "kills"})
        layout += std::string("text\n") + text + " hud,0,0,k\n";
    return layout;
}

class HudFunctions : public InterfaceTest {
protected:
    // The font files must exist before LoadFonts. Each glyph gets width 10 in a 128 by 128 sheet
    // of 16 by 16 cells.
    void SetUp() override
    {
        InterfaceTest::SetUp();
        g_ticks.clear();
        std::string glyphs = "width\t128\nheight\t128\nx\t16\ny\t16\n";
        for (const char* c = kGlyphs; *c; ++c)
            glyphs += std::string(1, *c) + "\t10\n";
        Write("Data/Fonts/fonts.dat", "hud\n");
        Write("Data/Fonts/hud.fnt", glyphs);
        Write("Data/Textures/hud.tga", MakeTga(4, 4, 0xFFFFFFFFu));
        m_fonts->LoadFonts();
        m_data = std::make_unique<CPGameData>();
        m_level = new CPLevel();
        m_vehicle = new CPVehicleObject();
        m_level->m_playerVehicle = m_vehicle;
    }
    void TearDown() override
    {
        m_vehicle.Reset();
        delete CPLevel::GetInstance();
        m_data.reset();
        InterfaceTest::TearDown();
    }

    // Runs the source with `f` bound to the interface.
    void Run(const CPInterface* face, const std::string& source)
    {
        // Binds the interface's object text to f ahead of the snippet.
        const std::string full = "local f = StringToPointer('" + ObjectToText(face) + "')\n" + source;
        CPRefPtr<CPLuaScript> script(new CPLuaScript());
        script->LoadSource("probe", full.data(), full.size());
        script->Start();
        script->Update();
        // Only checks that the script was not killed, printing the log if it was.
        EXPECT_FALSE(script->IsKilled()) << m_log.Text();
    }

    // The text an element shows, read back from its glyphs' texture places.
    std::string Shown(CPInterface& face, const std::string& name) const
    {
        const FontText* text = face.FindText(name);
        const SPFont* font = m_fonts->FindFont("hud");
        const auto& vertices =
            static_cast<CPRenderObject*>(text->object->GetRenderObjectReference().Get())->GetVertices();
        std::string shown;
        for (std::size_t i = 0; i + 3 < vertices.size(); i += 4)
            for (const char* c = kGlyphs; *c; ++c) {
                const float* rectangle = font->rectangles[static_cast<unsigned char>(*c)];
                if (vertices[i].uv0.x == rectangle[SPFont::LEFT] && vertices[i].uv0.y == rectangle[SPFont::TOP]) {
                    shown += *c;
                    break;
                }
            }
        return shown;
    }

    // Returns the names sorted and without the cursor, so tests can compare against a sorted list.
    static std::vector<std::string> Visible(CPInterface& face)
    {
        std::vector<std::string> visible;
        for (const auto& element : face.GetDrawList())
            if (element->IsVisible() && element->GetName() != "cursor")
                visible.push_back(element->GetName());
        std::sort(visible.begin(), visible.end());
        return visible;
    }

    static std::pair<float, float> Place(const CPInterface& face, const std::string& name)
    {
        const CPWindow* element = face.FindElement(name);
        return {element->m_x, element->m_y};
    }

    // A null-terminated table that adds Tick to the script functions.
    const ScriptFunction m_tick[2] = {{"Tick", Tick}, {nullptr, nullptr}};
    // The base, game and render functions plus Tick stay bound for the fixture's lifetime.
    ScopedScriptTables m_tables{{g_baseScriptFunctions, g_gameScriptFunctions, g_renderScriptFunctions, m_tick}};
    std::unique_ptr<CPGameData> m_data;
    CPLevel* m_level = nullptr;
    CPRefPtr<CPVehicleObject> m_vehicle;
};

// With weapon 1 selected, gauss shows lit and mgun shows in its _off form, each moved onto its
// slot frame. Two super weapons light super1 and super2 and leave nosuper3.
TEST_F(HudFunctions, SetUpIconsWeaponSlotsAndCursor)
{
    CPCarSetup& setup = m_data->m_committedSetup;
    setup.weapons[0] = "mgun";
    setup.weapons[1] = "gauss";
    setup.superWeaponCount = 2;
    setup.equipment[1] = "laser";
    setup.engine = "engine2";
    m_vehicle->m_selectedWeapon = 1;
    m_vehicle->m_weaponKind = 7;
    // Half of 17 bullets lights bullet1 to bullet9.
    m_vehicle->m_ammunition[1] = 0.5f;
    // The armour of 87.9 shows as '087': truncated and padded to three digits.
    m_vehicle->m_armour = 87.9f;

    CPRefPtr<CPInterface> face = LoadLayout("display", DisplayLayout());
    Run(face.Get(), "InitGameInterface(f) UpdateGameInterface(f) EngineState(f, false)\n");
    std::vector<std::string> expected = {"gauss",        "krest",    "laser2", "mgun_off", "no_mina",
                                         "noequipment1", "nosuper3", "slot3",  "super1",   "super2"};
    for (int i = 1; i <= 9; ++i)
        expected.push_back("bullet" + std::to_string(i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Visible(*face), expected) << "engine2 was shown, then switched off";
    EXPECT_EQ(Place(*face, "mgun_off"), Place(*face, "slot1"));
    EXPECT_EQ(Place(*face, "gauss"), Place(*face, "slot2"));
    // Weapon kind 7 maps to the 'plazma' cursor, as the kind table below confirms.
    EXPECT_EQ(face->m_cursorName, "plazma");
    EXPECT_EQ(Shown(*face, "life"), "087");
    EXPECT_EQ(Shown(*face, "mines"), "00");

    // The number 0 counts as true, as in Lua.
    Run(face.Get(), "EngineState(f, 0)\n");
    EXPECT_TRUE(face->FindElement("engine2")->IsVisible()) << "0 is true";

    // A layout without a slot's frame leaves the icon where it stands.
    CPRefPtr<CPInterface> partial = LoadLayout("partial", DisplayLayout({"slot2"}));
    const auto before = Place(*partial, "gauss");
    Run(partial.Get(), "UpdateGameInterface(f)\n");
    EXPECT_EQ(Place(*partial, "gauss"), before);
    EXPECT_TRUE(partial->FindElement("gauss")->IsVisible());
}

// Traced: 0.5 of 17 is 8.5, which lights 9, while 0.02 gives 0.34, which lights none. A slot of -1
// or a negative fraction lights nothing.
TEST_F(HudFunctions, GaugesClockAndCounters)
{
    m_data->m_committedSetup.weapons[1] = "mgun";
    CPRefPtr<CPInterface> face = LoadLayout("display", DisplayLayout());
    const auto lit = [&](const char* prefix, int count) {
        int shown = 0;
        for (int i = 1; i <= count; ++i)
            shown += face->FindElement(prefix + std::to_string(i))->IsVisible() ? 1 : 0;
        return shown;
    };
    const struct {
        float fraction;
        int slot;
        int bullets;
    } ammunition[] = {{0.5f, 1, 9}, {0.02f, 1, 0}, {1.0f, 1, 17}, {1.0f, -1, 0}, {-1.0f, 1, 0}};
    for (const auto& c : ammunition) {
        SCOPED_TRACE(std::to_string(c.fraction) + " in slot " + std::to_string(c.slot));
        m_vehicle->m_ammunition[1] = c.fraction;
        m_vehicle->m_selectedWeapon = c.slot;
        Run(face.Get(), "UpdateGameInterface(f)\n");
        EXPECT_EQ(lit("bullet", 17), c.bullets);
    }

    // 125.9 seconds shows as 02:05, with the fraction dropped.
    m_level->m_levelTime = 125.9f;
    m_vehicle->m_engineTemperature = 0.54f;
    m_data->m_score = 7;
    Run(face.Get(), "UpdateTime(f) UpdateScore(f, 123456)\n");
    EXPECT_EQ(Shown(*face, "time"), "02:05");
    // The kills text shows the game data's score of 7 padded to five digits, not the 123456 passed
    // to UpdateScore.
    EXPECT_EQ(Shown(*face, "kills"), "00007");
    EXPECT_EQ(lit("overheat", 12), 6) << "6.48 lights 6";

    // Weapon kinds 0 to 9 map to cursor names, and kind 9 has none.
    const std::string cursors[] = {"bullet", "bullet", "bullet", "rocket",  "rocket",
                                   "plazma", "bullet", "plazma", "shotgun", ""};
    for (int kind = 0; kind < 10; ++kind)
        EXPECT_EQ(ScriptApi::CursorForWeaponKind(kind), cursors[kind]) << kind;

    // Without a level the clock and the weapons are left alone.
    delete m_level;
    m_level = nullptr;
    Run(face.Get(), "UpdateTime(f) UpdateGameInterface(f)\n");
    EXPECT_EQ(Shown(*face, "time"), "02:05");
}

TEST_F(HudFunctions, PlayersPanelInRankOrder)
{
    m_vehicle->m_modelName = "uaz";
    // Points per round times the round index gives the player's rank value.
    m_data->m_pointsPerRound = -1;
    m_data->m_roundIndex = 2;
    m_data->m_playerRoundTable["bmw"] = {3, 9, 9, 9, 2};
    m_data->m_playerRoundTable["audi_tt"] = {1.9f, 0, 0, 0, 1};
    m_data->m_playerRoundTable["uaz"] = {-50, 0, 0, 0, 1};
    // One value comes back, a table of panel names. Extra arguments still return the table.
    Run(nullptr, "local n, t = select('#', SetPlayersPanel()), SetPlayersPanel('extra', {})\n"
                 "Tick(n) Tick(table.concat(t, ','))\n");
    // The player (-1 x 2) first; ties keep the table's order; the player's
    // own model is ranked as the player, not by its record.
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"1", "uaz_469,gaz_z110,volk_t,zil_130,audi_tt,bmw_i745"}));

    // Without a level, SetPlayersPanel returns nothing.
    delete m_level;
    m_level = nullptr;
    Run(nullptr, "Tick(select('#', SetPlayersPanel()))\n");
    EXPECT_EQ(g_ticks.back(), "0");
}

TEST_F(HudFunctions, HealthBarAboveAVehicleInView)
{
    // The camera looks from the origin along +x in a 1024 by 768 view. The vehicle is a unit box.
    m_level->m_camera = new CPCamera();
    CPPerspectiveCamera& view = *m_level->m_camera->GetViewCamera();
    view.eye = Vec3(0, 0, 0);
    view.target = Vec3(10, 0, 0);
    view.viewDirty = true;
    view.Update(1024, 768);
    CPRefPtr<CPVehicleObject> other(new CPVehicleObject("other"));
    other->SetBoxes(CPBBox(Vec3(), Vec3(1, 1, 1)));
    const std::string source =
        "Tick(table.concat({GetHelthBarCoord(StringToPointer('" + ObjectToText(other.Get()) + "'))}, ','))\n";
    // Moves the vehicle and refreshes its transforms, sets its damage, and returns the single tick
    // 'x,y,length'.
    const auto bar = [&](const Vec3& position, float damage) {
        other->SetPosition(position);
        other->UpdateTransforms();
        other->m_damage = damage;
        g_ticks.clear();
        Run(nullptr, source);
        return g_ticks.at(0);
    };
    const std::string ahead = bar(Vec3(20, 0, 0), 0);
    float x = 0, y = 0, length = 0;
    ASSERT_EQ(std::sscanf(ahead.c_str(), "%f,%f,%f", &x, &y, &length), 3) << ahead;
    EXPECT_NEAR(length, 47.001317f, 1e-5f);
    EXPECT_GT(x, 0);
    EXPECT_LT(x, 512) << "the box's left edge, left of the screen's centre";
    EXPECT_GT(y, 0);
    EXPECT_LT(y, 384) << "its top edge, above the centre";
    const std::string wreck = bar(Vec3(20, 0, 0), 150);
    EXPECT_EQ(wreck.substr(wreck.rfind(',')), ",0") << "a wreck beyond full damage: no bar";
    EXPECT_EQ(bar(Vec3(-20, 0, 0), 0), "-100,-100,0") << "behind the camera";
    g_ticks.clear();
    // A nil vehicle gets the same off-screen answer as one behind the camera.
    Run(nullptr, "Tick(table.concat({GetHelthBarCoord(nil)}, ','))\n");
    EXPECT_EQ(g_ticks, std::vector<std::string>{"-100,-100,0"});
}

} // namespace
