-- The race build's sample heads-up display, "game_interface" (its layout
-- race_hud names it): the race clock, the lap of the laps, the place, the
-- checkpoints with their time, the race's messages, and in time attack the
-- record to beat. The race level's commands: "place" ("1st", "2nd", "3rd"),
-- "show_message" ("finish!", "lost!", a lap done, the last lap),
-- "checkpoint" ("checkpoint!,<1 when one was passed before>" or
-- "timeout!,1") and "bonus_points" ("time,<text>,<seconds left>").

local MESSAGE_SECONDS = 2
local MESSAGES = {
    ["finish!"] = "Finish!",
    ["lost!"] = "Lost!",
    ["krug_proiden!"] = "Lap!",
    ["posledniy_krug!"] = "Last lap!",
}

local hud = nil
local messageLeft = 0
local checkpointLeft = 0
local passed = 0

local function clock(minutes, seconds, hundredths)
    return string.format("%02d:%02d:%02d", minutes or 0, seconds or 0, hundredths or 0)
end

local function say(element, text)
    SetText(hud, element, text)
    if element == "message" then
        messageLeft = MESSAGE_SECONDS
    else
        checkpointLeft = MESSAGE_SECONDS
    end
end

-- Counts a shown text down and clears it when its time is up.
local function fade(element, left)
    if left <= 0 then
        return 0
    end
    left = left - GetDeltaTime()
    if left <= 0 then
        SetText(hud, element, "")
    end
    return left
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        local params, second, third = GetCurrentParams(globalObject)
        if command == "release_all" then
            return
        elseif command == "add_object" then
            hud = StringToPointer(params)
            passed = 0
            SetText(hud, "message", "")
            SetText(hud, "checkpoint", "")
            SetText(hud, "place", IsTimeMode() and "" or "-")
        elseif command == "delete_object" then
            hud = nil
        elseif hud and command == "place" then
            SetText(hud, "place", params or "")
        elseif hud and command == "show_message" then
            say("message", MESSAGES[params] or params or "")
        elseif hud and command == "checkpoint" then
            if params == "timeout!" then
                say("checkpoint", "Time out!")
            else
                passed = passed + 1
                say("checkpoint", string.format("Checkpoint %d", passed))
            end
        elseif hud and command == "bonus_points" then
            say("checkpoint", string.format("%s +%.1f", second or "", tonumber(third) or 0))
        end
    end
    if hud then
        messageLeft = fade("message", messageLeft)
        checkpointLeft = fade("checkpoint", checkpointLeft)
        SetText(hud, "time", clock(GetTime()))
        SetText(hud, "lap", string.format("%d/%d", math.min(GetCurrentRound(), GetRoundsNumber()), GetRoundsNumber()))
        if IsTimeMode() then
            SetText(hud, "best", clock(GetBestTimeAttack()))
        else
            SetText(hud, "best", clock(GetTimeBest()))
        end
        UpdateInterface(hud)
    end
    Update()
end
