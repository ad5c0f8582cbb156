-- The sample game's main script: it starts when loading has finished and is
-- resumed once per frame until the game ends.
--
-- KORVANTA_FRAMES=N in the environment ends the game after N frames (the
-- smoke test does this); without it the game runs until its window closes.

print("Korvanta: loading finished")

local frameLimit = tonumber(os.getenv("KORVANTA_FRAMES") or "")
local frames = 0

-- The start menu; its buttons reach the menu script, which tells us.
local startMenu = CreateInterface("start", 0)
ActivateInterface(startMenu)

local function closeStartMenu()
    if startMenu then
        DeactivateInterface(startMenu)
        Release(startMenu)
        startMenu = nil
    end
end

-- The heads-up display of the ride; its own script ("game_interface")
-- draws it once it is shown.
local hud = nil

local function showHud()
    if not hud then
        hud = CreateInterface("hud", 0)
        ActivateInterface(hud)
    end
end

local function closeHud()
    if hud then
        DeactivateInterface(hud)
        Release(hud)
        hud = nil
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            closeStartMenu()
            closeHud()
            return
        elseif command == "menu" and GetCurrentParams(globalObject) == "start" then
            closeStartMenu()
            showHud()
        end
    end
    if startMenu then
        UpdateInterface(startMenu)
    end
    frames = frames + 1
    if frameLimit and frames >= frameLimit then
        print("Korvanta: " .. frames .. " frames, ending the run")
        KillAllTasks()
    end
    Update()
end
