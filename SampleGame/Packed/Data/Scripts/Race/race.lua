-- The race build's sample race flow (the launcher itself runs no script: a
-- harness registers this as "race" in the category "main", beside
-- race_interface.lua as "game_interface" and race_car.lua as "jeep").
-- The command "race" rides level2 for three laps against the two vipers;
-- "time_attack" rides it alone against the ghost of the level's record and,
-- once a run ends, starts the next, which replays the ghost of a record the
-- run set. The end of a race comes from "jeep" ("finished") or from the
-- level's time ("level_failed"); the level is taken down a little later.

local LEVEL = "level2"
local LAPS = 3
local OPPONENTS = 2
local TAKE_DOWN_SECONDS = 3

local hud = nil
local running = false
local timeAttack = false
local takeDownIn = nil

local function start(attack)
    timeAttack = attack
    SetLevelTransportCount(attack and 0 or OPPONENTS)
    SetNumRounds(LAPS)
    if not InitLevel(LEVEL, false, attack) then
        DeleteLevel()
        return
    end
    StartLevel()
    -- The camera's lens from the car's description.
    SetFOV(GetFov1())
    -- Only a win finishes the race.
    SetPlaceToFinish(0)
    SetLevelStarted(true)
    ClearLevelTimers()
    SetUpdateTime(true)
    if not hud then
        hud = CreateInterface("race_hud", 0)
    end
    ActivateInterface(hud)
    running = true
    takeDownIn = nil
end

local function takeDown()
    SetUpdateTime(false)
    StopLevel()
    DeleteLevel()
    running = false
    takeDownIn = nil
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            if running then
                takeDown()
            end
            return
        elseif command == "race" and not running then
            start(false)
        elseif command == "time_attack" and not running then
            start(true)
        elseif (command == "finished" or command == "level_failed") and running and not takeDownIn then
            SetUpdateTime(false)
            takeDownIn = TAKE_DOWN_SECONDS
        end
    end
    if takeDownIn then
        takeDownIn = takeDownIn - GetDeltaTime()
        if takeDownIn <= 0 then
            local again = timeAttack
            takeDown()
            if again then
                start(true)
            end
        end
    end
    Update()
end
