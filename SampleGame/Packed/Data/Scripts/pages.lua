-- The pages the start menu's Options button leads to: options, profile,
-- records and shop. The main script opens the options page; this script
-- owns it from then on, moves between the pages and tells the main script
-- "pages_closed" when the player goes back to the start menu.

local FIRST_LEVEL = 1 -- the sample's level1 keeps the medal record of its number, 1
local STARTING_PURSE = 500
local VOLUME_STEP = 0.1
local TEST_SOUND = "pickup"

local page = nil        -- the interface shown
local pageName = nil    -- which page it is
local wanted = "options" -- the page the next "add_object" brings
local assigning = nil   -- the key row waiting for a key
-- Esc let go while a key row waits answers the row, not the page.
local escapeAnswered = false
-- The key that answered a row this frame presses no button: Enter let go
-- would press the focused row again.
local keyAnswered = false
local purseGiven = false
-- The options button whose page is shown: back on the options page, the
-- focus returns to it.
local opener = nil
-- Whether the pointer, not the keys, moved last: a page shown then leaves
-- the hover to the resting pointer, so that a click where it rests (Back
-- stands in one place on every page) presses what it shows.
local pointerX, pointerY = nil, nil
local pointerLeads = false

local function show(name)
    if page then
        DeactivateInterface(page)
        page = nil
    end
    wanted = name
    local face = CreateInterface(name, 0)
    ActivateInterface(face)
    Release(face)
end

local function close()
    if page then
        DeactivateInterface(page)
        page = nil
    end
    SendCommandByName("main", "menu", "pages_closed")
end

local function clamp(v, low, high)
    if v < low then return low end
    if v > high then return high end
    return v
end

local function percent(v)
    return string.format("%d%%", math.floor(v * 100 + 0.5))
end

-- Options ------------------------------------------------------------------

local function actionRows()
    local n, keys, labels = GetActionNames()
    return keys, labels
end

local function refreshOptions()
    SetText(page, "sound_value", percent(GetSoundVolume()))
    SetText(page, "music_value", percent(GetMusicVolume()))
    SetText(page, "mouse_value", string.format("%.1f", GetMouse()))
    SetText(page, "resolution_value", GetCurrentResolution() .. " wide")
    local keys, labels = actionRows()
    for i = 1, 4 do
        SetText(page, "action" .. i, labels[i] or "")
        -- The row waiting for its key goes on asking for it.
        if i ~= assigning then
            SetText(page, "key" .. i .. "_label", keys[i] or "")
        end
    end
end

local options = {
    sound_down = function()
        SetSoundVolume(clamp(GetSoundVolume() - VOLUME_STEP, 0, 1))
        PlaySpecialSound(TEST_SOUND)
    end,
    sound_up = function()
        SetSoundVolume(clamp(GetSoundVolume() + VOLUME_STEP, 0, 1))
        PlaySpecialSound(TEST_SOUND)
    end,
    music_down = function() SetMusicVolume(clamp(GetMusicVolume() - VOLUME_STEP, 0, 1)) end,
    music_up = function() SetMusicVolume(clamp(GetMusicVolume() + VOLUME_STEP, 0, 1)) end,
    mouse_down = function() SetMouse(clamp(GetMouse() - 0.1, 0, 2)) end,
    mouse_up = function() SetMouse(clamp(GetMouse() + 0.1, 0, 2)) end,
}
for i = 1, 4 do
    options["key" .. i] = function()
        assigning = i
        SetAssignKey()
        SetTextString(page, "key" .. i .. "_label", "options_press_key")
    end
end

local function keyAssigned(keyName)
    if not assigning then return end
    local keys, labels = actionRows()
    -- Esc keeps its own meaning: it leaves the row as it was.
    escapeAnswered = keyName == "Esc"
    keyAnswered = true
    if labels[assigning] and keyName and keyName ~= "" and not escapeAnswered then
        SetAction(labels[assigning], keyName, false)
        UpdateActions()
    end
    assigning = nil
    if pageName == "options" then refreshOptions() end
end

-- Profile ------------------------------------------------------------------

local function refreshProfile()
    local name = GetProfileName()
    SetText(page, "current", name ~= "" and name or "-")
    local n, saves = GetSaves()
    for i = 1, n do
        if saves[i] ~= "" then
            SetText(page, "slot" .. i, saves[i])
        else
            SetTextString(page, "slot" .. i, "profile_free")
        end
    end
end

local profile = {
    create = function()
        local name = GetEditBoxText(page, "profile_name")
        if name and name ~= "" then
            SetProfileName(name)
            SaveGame()
        end
    end,
}
for i = 1, 6 do
    local file = "save" .. (i - 1) .. ".sav"
    profile["load" .. i] = function() LoadGame(file) end
    profile["delete" .. i] = function() DeleteSave(file) end
end

-- Records ------------------------------------------------------------------

local MEDAL_NAMES = {[0] = "Gold", [1] = "Silver", [2] = "Bronze"}

-- Times read as the results show them, "m:ss.hh".
local function clock(time)
    local m, s, h = GetFormattedTime(time)
    return string.format("%d:%02d.%02d", m, s, h)
end

-- A score table's time ("mm:ss:hh") in the same form.
local function scoreClock(stored)
    local m, s, h = stored:match("^(%d+):(%d+):(%d+)$")
    if not m then
        return stored
    end
    return string.format("%d:%02d.%02d", tonumber(m), tonumber(s), tonumber(h))
end

local function refreshRecords()
    local time, medal = GetLevelMedalTime(FIRST_LEVEL)
    if time and time > 0 and MEDAL_NAMES[medal] then
        SetText(page, "level_medal", MEDAL_NAMES[medal] .. "  " .. clock(time))
    else
        SetTextString(page, "level_medal", "medal_none")
    end
    SetText(page, "medals", GetMedalsCount(0) .. " / " .. GetMedalsCount(1) .. " / " .. GetMedalsCount(2))
    -- The rides of the first score table, fastest first ("mm:ss:hh" sorts
    -- as text); a table not yet full keeps its rides in the order they came.
    local scores = {}
    for _, entry in ipairs(GetRecords(1)) do
        if entry[1] ~= "" then
            scores[#scores + 1] = entry
        end
    end
    table.sort(scores, function(a, b) return a[2] < b[2] end)
    for i = 1, 7 do
        local entry = scores[i]
        if entry then
            SetText(page, "score" .. i, i .. ".  " .. entry[1] .. "  " .. scoreClock(entry[2]))
        else
            SetText(page, "score" .. i, i .. ".  -")
        end
    end
end

-- Shop ---------------------------------------------------------------------

-- Each kind: its offers, its data, and where it goes in the set-up (the
-- places of GetCarInfo: weapons 1-3, equipment 4-5, bumper 6, engine 7,
-- armour 8, super weapon 9 with its count 10, mine 11).
local KINDS = {
    {names = GetWeaponNames, info = GetWeaponInfo, places = {1, 2, 3}},
    {names = GetMineNames, info = GetMineInfo, places = {11}},
    {names = GetBumperNames, info = GetBumperInfo, places = {6}},
    {names = GetEquipmentNames, info = GetEquipmentInfo, places = {4, 5}},
    {names = GetArmorNames, info = GetArmorInfo, places = {8}},
    {names = GetEngineNames, info = GetEngineInfo, places = {7}},
    {names = GetSuperWeaponNames, info = GetSuperWeaponInfo, places = {9}},
}
local offers = {}
-- The info of the item at each place of the set-up.
local PLACE_INFO = {}
for _, kind in ipairs(KINDS) do
    for _, place in ipairs(kind.places) do
        PLACE_INFO[place] = kind.info
    end
end

local function listOffers()
    offers = {}
    for _, kind in ipairs(KINDS) do
        local n, names = kind.names()
        for i = 1, n do
            local title, price = kind.info(names[i])
            if title then
                offers[#offers + 1] = {name = names[i], title = title, price = price, places = kind.places}
            end
        end
    end
end

local function refreshShop()
    listOffers()
    SetText(page, "money", string.format("%.2f", GetMoney()))
    local setup = {GetCarInfo()}
    -- Each item by the name the offers give it, not its table name.
    local function shown(place)
        local name = setup[place]
        if name == "" then
            return "-"
        end
        return (PLACE_INFO[place] and PLACE_INFO[place](name)) or name
    end
    local function names(first, last)
        local parts = {}
        for i = first, last do
            parts[#parts + 1] = shown(i)
        end
        return table.concat(parts, ", ")
    end
    SetText(page, "setup1", names(1, 5))
    SetText(page, "setup2", names(6, 9) .. " x" .. setup[10] .. ", " .. shown(11))
    for i = 1, 4 do
        local offer = offers[i]
        SetText(page, "offer" .. i, offer and (offer.title .. "  " .. offer.price) or "")
        SetWindowVisible(page, "buy" .. i, offer ~= nil)
    end
end

local function buy(offer)
    local money = GetMoney()
    if not offer or offer.price > money then return end
    local setup = {GetCarInfo()}
    local place = offer.places[1]
    for _, p in ipairs(offer.places) do
        if setup[p] == "" then
            place = p
            break
        end
    end
    setup[place] = offer.name
    if place == 9 then setup[10] = setup[10] + 1 end
    SetCarInfo(unpack(setup))
    SetMoney(money - offer.price)
end

local shop = {
    auto = function() AutoSetting() end,
    commit = function()
        CommitCarSettings()
        SetTextString(page, "committed", "shop_committed")
    end,
}
for i = 1, 4 do
    shop["buy" .. i] = function() buy(offers[i]) end
end

-- The options page's buttons in its layout's order, the order IMenuRight
-- walks them.
local OPTIONS_BUTTONS = {
    "sound_down", "sound_up", "music_down", "music_up", "mouse_down", "mouse_up",
    "key1", "key2", "key3", "key4", "profile", "records", "shop", "back",
}

-- Puts the focus on the page's first shown button, or on the options
-- button of that name: Enter presses it without an arrow first.
local function focus(name)
    DeselectCurrentButton(page)
    local steps = 1
    for i, button in ipairs(OPTIONS_BUTTONS) do
        if button == name then
            steps = i
        end
    end
    for _ = 1, steps do
        IMenuRight()
    end
end

-- The pages ------------------------------------------------------------------

local PAGES = {
    options = {buttons = options, refresh = refreshOptions},
    profile = {buttons = profile, refresh = refreshProfile},
    records = {buttons = {}, refresh = refreshRecords},
    shop = {buttons = shop, refresh = refreshShop},
}

local function pressed(name)
    if not pageName or keyAnswered then return end
    if name == "back" then
        if pageName == "options" then close() else show("options") end
        return
    end
    if pageName == "options" and PAGES[name] then
        opener = name
        show(name)
        return
    end
    local action = PAGES[pageName].buttons[name]
    if action then
        action()
        PAGES[pageName].refresh()
    end
end

-- What the keys raise: after them the keys lead.
local KEY_COMMANDS = {
    key = true, key_assign = true, escape = true,
    menu_up = true, menu_down = true, menu_left = true, menu_right = true,
}

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if KEY_COMMANDS[command] then
            pointerLeads = false
        end
        if command == "release_all" then
            -- The game ends on a page: it goes with the game.
            if page then
                DeactivateInterface(page)
                page = nil
            end
            return
        elseif command == "add_object" then
            page = StringToPointer(GetCurrentParams(globalObject))
            pageName = wanted
            wanted = "options"
            if pageName == "shop" and not purseGiven and GetMoney() == 0 then
                purseGiven = true
                SetMoney(STARTING_PURSE)
            end
            PAGES[pageName].refresh()
            -- Back from a page it leads to, the options page focuses the
            -- button that opened it; a page opened focuses its first button.
            if pageName == "options" and opener then
                if not pointerLeads then
                    focus(opener)
                end
                opener = nil
            else
                focus(nil)
            end
        elseif command == "mouse_move" then
            -- A page shown under a resting pointer tells its place again:
            -- only a new place is a move.
            local x, y = GetCurrentParams(globalObject)
            if x ~= pointerX or y ~= pointerY then
                pointerLeads = pointerX ~= nil
                pointerX, pointerY = x, y
            end
        elseif command == "button" then
            pressed(GetCurrentParams(globalObject))
        elseif command == "key" and pageName == "profile" then
            EditBoxProcessKey(page, "profile_name", tonumber(GetCurrentParams(globalObject)) or 0)
        elseif command == "key_assign" then
            keyAssigned(GetCurrentParams(globalObject))
        elseif (command == "menu_up" or command == "menu_right") and not assigning then
            -- The arrows move the focus as in the start menu (Down raises
            -- "menu_up"); while a key row waits they answer the row.
            IMenuRight()
        elseif (command == "menu_down" or command == "menu_left") and not assigning then
            IMenuLeft()
        elseif command == "escape" then
            -- The main script hands on Esc: one step back, as Back.
            if escapeAnswered then
                escapeAnswered = false
            else
                pressed("back")
            end
        end
    end
    keyAnswered = false
    if page then
        UpdateInterface(page)
    end
    Update()
end
