-- The sample game's flow: the start menu, the pages behind Options, the ride
-- of "level1" with its heads-up display, and the results. The script starts
-- when loading has finished and is resumed once per frame until the game
-- ends.
--
-- KORVANTA_FRAMES=N in the environment ends the game after N frames, and
-- KORVANTA_START=1 chooses Start in the menu's first frame (the smoke tests
-- do this); without them the game runs until the player leaves.

local frameLimit = tonumber(os.getenv("KORVANTA_FRAMES") or "")
local startAtOnce = os.getenv("KORVANTA_START") == "1"
local frames = 0

local LEVEL = "level1"
-- The level's number, as in its file name, under which its medal record
-- and ghost are kept.
local LEVEL_RECORD = 1
local RIDER = "motorbike"
-- Gold, silver and bronze, in seconds.
local MEDAL_TIMES = {13, 16, 20}
local MEDAL_NAMES = {"medal_gold", "medal_silver", "medal_bronze"}
local NO_MEDAL = 4
-- The score table a ride's time enters, which the records page lists.
local SCORE_TABLE = 1
-- The name the score table shows for a ride before the player made a profile.
local DEFAULT_PROFILE = "Rider"
local JINGLE = "jingle.ogg"
-- The menus' music, looping while the menus show.
local THEME = "theme.ogg"
-- The finish's message stays this long before the results.
local RESULTS_DELAY = 2

local state = "menu" -- "menu", "pages", "ride", "finished", "results"
local page = nil     -- the start menu or the results, drawn every frame
local pageName = nil
local hud = nil      -- drawn by its own script, "game_interface"
local resultsIn = 0
local jinglePlaying = false
local themePlaying = false

local function closePage()
    if page then
        DeactivateInterface(page)
        Release(page)
        page = nil
        pageName = nil
    end
end

local function showPage(layout)
    closePage()
    page = CreateInterface(layout, 0)
    pageName = layout
    ActivateInterface(page)
end

local function closeHud()
    if hud then
        DeactivateInterface(hud)
        Release(hud)
        hud = nil
    end
end

local function formatTime(seconds)
    local m, s, h = GetFormattedTime(seconds)
    return string.format("%d:%02d.%02d", m, s, h)
end

local function playTheme(on)
    if on and not themePlaying then
        PlayMusic(THEME)
    elseif not on and themePlaying then
        StopPlayingMusic()
    end
    themePlaying = on
end

local function showMenu()
    closeHud()
    showPage("start")
    state = "menu"
    playTheme(true)
    -- Start holds the focus: Enter alone starts a ride.
    IMenuRight()
end

-- The loading screen while the level loads; then the race starts at once.
-- R loads the level anew too, so that its recording, the ghost of a record,
-- holds that ride alone.
local function startRide()
    closePage()
    closeHud()
    playTheme(false)
    InitWarning(10)
    StopLevel()
    DeleteLevel()
    SetPlayerName(RIDER)
    if not InitLevel(LEVEL) then
        -- Nothing to ride: back in the menu, the player reads which file
        -- failed (the log has why).
        DeleteLevel()
        showMenu()
        SetText(page, "notice", "Data\\Levels\\" .. LEVEL .. ".lvl cannot be loaded")
        return
    end
    InitWarning(80)
    SetMedalTimes(MEDAL_TIMES[1], MEDAL_TIMES[2], MEDAL_TIMES[3])
    StartLevel()
    ClearLevelTimers()
    SetUpdateTime(true)
    InitWarning(100)
    hud = CreateInterface("hud", 0)
    ActivateInterface(hud)
    state = "ride"
end

local function leaveRide()
    if jinglePlaying then
        StopPlayingMusic()
        jinglePlaying = false
    end
    StopLevel()
    DeleteLevel()
    showMenu()
end

local function medalFor(seconds)
    for medal = 1, #MEDAL_TIMES do
        if seconds <= MEDAL_TIMES[medal] then
            return medal - 1
        end
    end
    return NO_MEDAL
end

-- The score table's best time as the results show times, or nil while the
-- table holds no ride. Its times read "mm:ss:hh".
local function bestScore()
    local best = nil
    for _, entry in ipairs(GetRecords(SCORE_TABLE)) do
        if entry[1] ~= "" and (not best or entry[2] < best) then
            best = entry[2]
        end
    end
    if not best then
        return nil
    end
    local m, s, h = best:match("^(%d+):(%d+):(%d+)$")
    return string.format("%d:%02d.%02d", tonumber(m), tonumber(s), tonumber(h))
end

-- The level's record time as the results show times, or nil without one.
-- The record comes back with the save, so it holds rides of earlier runs.
local function recordTime()
    local time = GetLevelMedalTime(LEVEL_RECORD)
    if time and time > 0 then
        return formatTime(time)
    end
    return nil
end

-- The smaller of two times shown as "m:ss.hh" (either may be nil).
local function bestOf(a, b)
    if not a or not b then
        return a or b
    end
    local function seconds(shown)
        local m, rest = shown:match("^(%d+):(.+)$")
        return tonumber(m) * 60 + tonumber(rest)
    end
    return seconds(b) < seconds(a) and b or a
end

-- The time, the medal it earns and the best time of the score table, which
-- the ride is offered to; a better ride becomes the level's record (and its
-- ghost) and everything is written. The jingle plays once.
local function showResults()
    local time = GetTime2()
    local medal = medalFor(time)
    local newRecord = SetLevelMedalTime(LEVEL_RECORD, time, medal)
    CheckPlayerRecords(SCORE_TABLE)
    local best = bestOf(bestScore(), recordTime())
    SaveScore()
    local saved = SaveGame()
    closeHud()
    showPage("results")
    SetText(page, "time", formatTime(time))
    SetText(page, "best", best or "-")
    SetTextString(page, "medal_name", MEDAL_NAMES[medal + 1] or "medal_none")
    -- Each medal shows in its own colour.
    for shown = 1, #MEDAL_NAMES do
        SetWindowVisible(page, MEDAL_NAMES[shown], shown == medal + 1)
    end
    UpdateInterfaceBuffers(page)
    if newRecord then
        SetTextString(page, "record", "results_record")
    else
        SetText(page, "record", "")
    end
    -- A game folder that cannot be written keeps nothing: the player is told.
    if saved then
        SetText(page, "unsaved", "")
    else
        SetTextString(page, "unsaved", newRecord and "results_record_unsaved" or "results_unsaved")
    end
    PlayMusicNoLoop(JINGLE)
    jinglePlaying = true
    state = "results"
    -- Continue holds the focus: Enter leaves the results at once.
    IMenuRight()
end

local function onChoice(choice)
    if state == "menu" then
        if choice == "start" then
            startRide()
        elseif choice == "options" then
            -- The options page and the pages it leads to belong to the
            -- script "pages", which tells "pages_closed" at the end.
            closePage()
            local options = CreateInterface("options", 0)
            ActivateInterface(options)
            Release(options)
            state = "pages"
        end
    elseif state == "pages" and choice == "pages_closed" then
        showMenu()
    elseif state == "results" and choice == "continue" then
        leaveRide()
    end
end

-- Escape goes one step back: from the ride or the results to the menu, from
-- the start menu out of the game, and on the pages as their Back button.
local function onEscape()
    if state == "menu" then
        KillAllTasks()
    elseif state == "pages" then
        SendCommandByName("pages", "escape", "")
    elseif state == "ride" or state == "finished" or state == "results" then
        leaveRide()
    end
end

local function onRide(event)
    if event == "restart" and state == "ride" then
        startRide()
    elseif event == "finish" and state == "ride" then
        state = "finished"
        resultsIn = RESULTS_DELAY
        -- The flag by the finish waves once.
        SendCommandByName("flag", "wave", "")
    end
end

-- The player's profile comes back with its records and ghost from the first
-- slot that holds one, and is saved to that slot from then on; a first run
-- makes one under the default name, which takes a slot at its first save.
-- The score table names every ride after the profile.
local function loadProfile()
    local n, saves = GetSaves()
    for i = 1, n do
        if saves[i] ~= "" then
            LoadGame("save" .. (i - 1) .. ".sav")
            return
        end
    end
    SetProfileName(DEFAULT_PROFILE)
end

if GetProfileName() == "" then
    loadProfile()
end
showMenu()

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            closePage()
            closeHud()
            StopLevel()
            DeleteLevel()
            return
        elseif command == "menu" then
            onChoice(GetCurrentParams(globalObject))
        elseif command == "ride" then
            onRide(GetCurrentParams(globalObject))
        elseif command == "say_critical" then
            SendCommandByName("gamemenu", "say_critical", "")
        elseif command == "update_bonus_list" then
            -- The ride counts the life a repair gives back.
            if GetCurrentParams(globalObject) == "repair" then
                SendCommandByName("gamemenu", "repair", "")
            end
        elseif command == "stop_music" then
            if GetCurrentParams(globalObject) == JINGLE then
                jinglePlaying = false
                -- After the jingle the results play what the menus play.
                if state == "results" then
                    playTheme(true)
                end
            end
        elseif command == "standart_action" then
            local key, down = GetCurrentParams(globalObject)
            if key == "escape" and down == "0" then
                onEscape()
            end
        end
    end
    if state == "finished" then
        resultsIn = resultsIn - GetDeltaTime()
        if resultsIn <= 0 then
            showResults()
        end
    end
    if page then
        UpdateInterface(page)
    end
    if startAtOnce and state == "menu" then
        startAtOnce = false
        SendCommandByName("main", "menu", "start")
    end
    frames = frames + 1
    if frameLimit and frames >= frameLimit then
        print("Korvanta: " .. frames .. " frames, ending the run")
        KillAllTasks()
    end
    Update()
end
