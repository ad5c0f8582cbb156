/*
 * Tests the shop bindings that scripts use to list, describe and buy car items, against a
 * CPGameData each test creates. Items are built with Item and put into the data's per-kind tables.
 * Run starts a throwaway script under a fresh name and returns what it ticked. RunHeard also
 * starts a "gamemenu" script once and updates it after each test script, so commands sent to it
 * show up as ticks. Cases cover offer lists, item info tuples, money and AutoSetting, editing and
 * committing set-ups, the active car key, and SetCarParams on a vehicle.
 */
#include "ScriptFixture.h"

#include "Game/PGameData.h"
#include "Game/PVehicleObject.h"

namespace {

using Ticks = std::vector<std::string>;

// A script "gamemenu" that ticks every command it hears, as "name params".
const char* const kGameMenu = "while true do\n"
                              "  while SetNextCommand(globalObject) do\n"
                              "    Tick(GetCurrentCommand(globalObject) .. ' ' .. "
                              "table.concat({GetCurrentParams(globalObject)}, ','))\n"
                              "  end\n"
                              "  Update()\n"
                              "end\n";

// The description key is the name plus "_text", the string key the info test fills for "gun".
ItemRecord Item(const std::string& name, std::int32_t price, std::int32_t mission)
{
    ItemRecord item;
    item.name = name;
    item.price = price;
    item.descriptionKey = name + "_text";
    item.mission = mission;
    return item;
}

class ShopFunctions : public ScriptFixture {
protected:
    void TearDown() override
    {
        // The game data is dropped before the base teardown destroys the manager and the kernel.
        m_data.reset();
        ScriptFixture::TearDown();
    }

    std::vector<std::string> Run(const std::string& source)
    {
        s_ticks.clear();
        // Each script gets a new name from m_scripts so earlier ones stay registered without
        // clashing. Only one Update is given, so the body must finish or yield within a frame.
        AddScript("test" + std::to_string(m_scripts++), source)->Update();
        return s_ticks;
    }

    // Runs a script, then lets "gamemenu" hear what it was sent.
    std::vector<std::string> RunHeard(const std::string& source)
    {
        // gamemenu is created on first use and kept, so it hears every command from later RunHeard
        // calls in the same test.
        if (!m_menu)
            m_menu = AddScript("gamemenu", kGameMenu);
        s_ticks.clear();
        AddScript("test" + std::to_string(m_scripts++), source)->Update();
        // The menu runs after the test script, so its ticks follow the script's own, as "12.5"
        // comes before "change_money 12.50".
        m_menu->Update();
        return s_ticks;
    }

    void Add(ItemKind kind, const ItemRecord& item) { m_data->GetItemTable(kind).Add(item.name, item); }

    std::unique_ptr<CPGameData> m_data = std::make_unique<CPGameData>();
    CPLuaScript* m_menu = nullptr;
    int m_scripts = 0;
};

TEST_F(ShopFunctions, OffersFollowTheMissionTheEasyFlagAndWhatIsFitted)
{
    const char* names = "local t = {}\n"
                        "for _, f in ipairs({GetWeaponNames, GetMineNames, GetSuperWeaponNames, GetBumperNames, "
                        "GetEquipmentNames, GetArmorNames, GetEngineNames}) do\n"
                        "  local n, list = f()\n"
                        "  t[#t + 1] = n .. ':' .. table.concat(list, '+')\n"
                        "end\n"
                        "Tick(table.concat(t, ' '))\n";
    // With every table empty, each of the seven functions gives count 0 and an empty list.
    EXPECT_EQ(Run(names), Ticks{"0: 0: 0: 0: 0: 0: 0:"});

    for (const char* weapon : {"gun", "rocket", "laser"})
        Add(ItemKind::Weapon, Item(weapon, 10, 1));
    Add(ItemKind::Weapon, Item("plasma", 10, 15));
    Add(ItemKind::Weapon, Item("gauss", 10, 16));
    Add(ItemKind::Mine, Item("mine", 10, 2));
    Add(ItemKind::SuperWeapon, Item("super", 10, 1));
    Add(ItemKind::Bumper, Item("spikes", 10, 1));
    Add(ItemKind::Equipment, Item("radar", 10, 1));
    Add(ItemKind::Equipment, Item("shield", 10, 1));
    Add(ItemKind::Armour, Item("plate", 10, 1));
    Add(ItemKind::Engine, Item("v8", 10, 1));
    // Fitted items come from the editable set-up and are left out of the offers. So weapons offer
    // only rocket, equipment only shield, and engines nothing. plasma (mission 15), gauss (16) and
    // the mine (2) do not appear here, while mission-1 items do.
    CPCarSetup& setup = m_data->m_editableSetup;
    setup.weapons[0] = "gun";
    setup.weapons[2] = "laser";
    setup.equipment[1] = "radar";
    setup.engine = "v8";
    setup.superWeapon = "super";
    // With two super weapons fitted, super is still offered.
    setup.superWeaponCount = 2;
    EXPECT_EQ(Run(names), Ticks{"1:rocket 0: 1:super 1:spikes 1:shield 1:plate 0:"});

    // Easy: everything up to mission 15; three super weapons fill the place.
    m_data->m_difficult = true;
    setup.superWeaponCount = 3;
    // Here rocket and plasma are offered but gauss is not, the mine now appears, and super drops
    // out at three fitted.
    EXPECT_EQ(Run(names), Ticks{"2:rocket+plasma 1:mine 0: 1:spikes 1:shield 1:plate 0:"});
    // Extra arguments change nothing.
    EXPECT_EQ(Run("local a = {} local n, t = GetWeaponNames(a, 'x') Tick(n .. #t .. tostring(next(a)))"),
              Ticks{"22nil"});
}

// Each Info call returns its name text, price, stored values, description text and mission. An
// unset string comes back empty, as the mine's name and description do.
TEST_F(ShopFunctions, ItemDataComeInTheKindsOrder)
{
    m_data->m_strings["gun"] = "Machine gun";
    m_data->m_strings["gun_text"] = "Fires fast";
    ItemRecord gun = Item("gun", 100, 2);
    const char* layout = "ififfiff";
    // Weapon values follow "ififfiff" with i+1 for ints and i+0.5 for floats, giving 1, 1.5, 3,
    // 3.5, 4.5, 6, 6.5, 7.5.
    for (int i = 0; i < 8; ++i)
        gun.values[i] = layout[i] == 'i' ? ItemValue::FromInt(i + 1) : ItemValue::FromFloat(i + 0.5f);
    Add(ItemKind::Weapon, gun);
    ItemRecord mine = Item("mine", 5, 1);
    mine.values[1] = ItemValue::FromFloat(2.5f);
    Add(ItemKind::Mine, mine);
    Add(ItemKind::SuperWeapon, Item("super", 50, 3));
    Add(ItemKind::Bumper, Item("spikes", 1, 1));
    Add(ItemKind::Equipment, Item("radar", 1, 1));
    Add(ItemKind::Armour, Item("plate", 1, 1));
    Add(ItemKind::Engine, Item("v8", 1, 1));
    // The counts give each kind's tuple length: weapons 12, mines 11, super weapons 4, bumpers,
    // equipment and armour 5, engines 9. A name of another kind, or a table, returns nothing.
    // IsValidGameDataName is expected to be case-sensitive.
    EXPECT_EQ(Run("Tick(table.concat({GetWeaponInfo('gun')}, ','))\n"
                  "Tick(table.concat({GetMineInfo('mine')}, ','))\n"
                  "local counts = {}\n"
                  "for _, c in ipairs({{GetWeaponInfo, 'gun'}, {GetMineInfo, 'mine'}, {GetSuperWeaponInfo, 'super'}, "
                  "{GetBumperInfo, 'spikes'}, {GetEquipmentInfo, 'radar'}, {GetArmorInfo, 'plate'}, "
                  "{GetEngineInfo, 'v8'}, {GetEngineInfo, 'plate'}, {GetWeaponInfo, {}}}) do\n"
                  "  counts[#counts + 1] = select('#', c[1](c[2]))\n"
                  "end\n"
                  "Tick(table.concat(counts, ','))\n"
                  "Tick(tostring(IsValidGameDataName('v8')) .. tostring(IsValidGameDataName('V8')))"),
              (Ticks{"Machine gun,100,1,1.5,3,3.5,4.5,6,6.5,7.5,Fires fast,2", ",5,0,2.5,0,0,0,0,0,,1",
                     "12,11,4,5,5,5,9,0,0", "truefalse"}));
}

TEST_F(ShopFunctions, MoneyAndTheAutomaticPurchase)
{
    // SetMoney tells gamemenu "change_money" with two decimals.
    EXPECT_EQ(RunHeard("SetMoney(12.5) Tick(GetMoney())"), (Ticks{"12.5", "change_money 12.50"}));

    Add(ItemKind::Weapon, Item("gun", 50, 1));
    Add(ItemKind::Weapon, Item("rocket", 150, 1));
    Add(ItemKind::Weapon, Item("laser", 200, 1));
    Add(ItemKind::Weapon, Item("plasma", 300, 1));
    auto preset = [](const char* weapon) {
        CPCarSetup setup;
        setup.weapons[0] = weapon;
        return setup;
    };
    m_data->m_prebuiltSetups = {preset("plasma"), preset("laser"), preset("rocket"), preset("plasma")};
    m_data->m_editableSetup = preset("gun");
    // 100 in hand plus the fitted gun's 50 makes 150, so buying the 150 rocket leaves 0 and sends
    // change_money.
    m_data->m_money = 100;
    // Mission 1 looks at presets 2, 1, 0: the 150 one is the first affordable.
    EXPECT_EQ(RunHeard("AutoSetting() Tick(GetMoney()) Tick(GetCarInfo())"),
              (Ticks{"0", "rocket", "change_money 0.00"}));

    // Nothing affordable: nothing changes and nothing is sent.
    m_data->m_money = 0;
    m_data->m_prebuiltSetups = {preset("plasma")};
    // 0 plus the fitted rocket's 150 is short of plasma's 300, so the money and the rocket stay.
    EXPECT_EQ(RunHeard("AutoSetting() Tick(GetMoney()) Tick(GetCarInfo())"), (Ticks{"0", "rocket"}));

    // A mission beyond the presets starts at the last one there is.
    m_data->m_money = 300;
    m_data->m_currentMission = 40;
    m_data->m_prebuiltSetups = {preset("gun"), preset("laser")};
    // 300 plus the fitted rocket's 150, less laser's 200, leaves 250.
    EXPECT_EQ(RunHeard("AutoSetting() Tick(GetMoney()) Tick(GetCarInfo())"),
              (Ticks{"250", "laser", "change_money 250.00"}));
}

TEST_F(ShopFunctions, SetUpsAreEditedAndCommittedWhole)
{
    // Prints the editable set-up, then the committed one, as two ticks.
    const char* show = "Tick(table.concat({GetCarInfo()}, ',')) Tick(table.concat({GetRealCarInfo()}, ','))";
    // SetCarInfo only edits the editable set-up, and 2.7 is stored as 2. The committed set-up
    // stays blank until CommitCarSettings. After the rejected edit below, the commit copies the
    // earlier edit whole.
    EXPECT_EQ(Run(std::string("SetCarInfo('a', 'b', '', 'e1', 'e2', 'bump', 'eng', 'arm', 'sup', 2.7, 'mine')") + show),
              (Ticks{"a,b,,e1,e2,bump,eng,arm,sup,2,mine", ",,,,,,,,,0,"}));
    // A missing field leaves the set-up as it was.
    EXPECT_EQ(Run(std::string("SetCarInfo('x', nil, '', '', '', '', '', '', '', 1, '') CommitCarSettings()") + show),
              (Ticks{"a,b,,e1,e2,bump,eng,arm,sup,2,mine", "a,b,,e1,e2,bump,eng,arm,sup,2,mine"}));
}

TEST_F(ShopFunctions, ActiveCarMapsOnlyTheExactModelNames)
{
    const struct {
        const char* player;
        const char* key;
    } cases[] = {{"audi_tt", "audi_tt"},
                 {"bmw", "bmw_i745"},
                 {"gaz_3110_main", "gaz_z110"},
                 {"volswagen_toureg", "volk_t"},
                 {"uaz", "uaz_469"},
                 {"zil_130_", "zil_130"},
                 {"uaz_469", ""},
                 {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.player);
        m_data->m_playerName = c.player;
        // The "|" suffix makes an empty key visible. Only exact player names map, so "uaz_469" and
        // "" give nothing.
        EXPECT_EQ(Run("Tick(GetActiveCar() .. '|')"), Ticks{std::string(c.key) + "|"});
    }
}

TEST_F(ShopFunctions, CarParamsFeedTheDriveUnlessLocked)
{
    CPRefPtr<CPVehicleObject> vehicle(new CPVehicleObject());
    // The vehicle reaches the script as text that StringToPointer turns back into the object.
    const std::string handle = "StringToPointer('" + ObjectToText(vehicle.Get()) + "')";
    Run("SetCarParams(" + handle + ", 0.5, -0.25)");
    EXPECT_EQ(vehicle->m_throttle, 0.5f);
    EXPECT_EQ(vehicle->m_steering, -0.25f);
    vehicle->SetLocked(true);
    Run("SetCarParams(" + handle + ", 1, 1)");
    // A locked vehicle ignores SetCarParams and keeps its earlier throttle of 0.5.
    EXPECT_EQ(vehicle->m_throttle, 0.5f);
}

} // namespace
