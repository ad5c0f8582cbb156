-- The heads-up display's script: it starts when the display is shown, hears
-- the engine's messages for the display ("show_message": a flip, a backflip,
-- the finish) and redraws the clock, the speed and the boost every frame.
-- The clock is the ride's (the race clock), which the countdown holds at
-- zero and a restart sets back; the level's own clock runs from its loading.

local MESSAGE_SECONDS = 2
local BOOST_WIDTH, BOOST_HEIGHT = 292, 16

local hud = nil
local messageLeft = 0
local shownBoost = -1
local shownTime = nil

local function showBoost(boost)
    -- Only a change resizes the bar and rebuilds the display's quads.
    if boost ~= shownBoost then
        shownBoost = boost
        SetWindowSize(hud, "boost", BOOST_WIDTH * boost / 100, BOOST_HEIGHT)
        UpdateInterfaceBuffers(hud)
    end
end

local function showTime()
    local minutes, seconds = GetTime()
    local text = string.format("%02d:%02d", minutes or 0, seconds or 0)
    if text ~= shownTime then
        shownTime = text
        SetText(hud, "time", text)
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "add_object" then
            hud = StringToPointer(GetCurrentParams(globalObject))
            SetText(hud, "message", "")
            shownBoost = -1
            shownTime = nil
            SendCommandByName("gamemenu", "hud", GetCurrentParams(globalObject))
        elseif command == "delete_object" then
            hud = nil
            SendCommandByName("gamemenu", "hud", "")
        elseif command == "show_message" and hud then
            SetText(hud, "message", GetCurrentParams(globalObject) or "")
            messageLeft = MESSAGE_SECONDS
        end
    end
    if hud then
        if messageLeft > 0 then
            messageLeft = messageLeft - GetDeltaTime()
            if messageLeft <= 0 then
                SetText(hud, "message", "")
            end
        end
        SetText(hud, "speed", string.format("%d", GetPlayerSpeed()))
        showBoost(math.floor(GetNitro() or 0))
        showTime()
        UpdateInterface(hud)
    end
    Update()
end
