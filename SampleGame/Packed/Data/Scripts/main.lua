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

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            closeStartMenu()
            return
        elseif command == "menu" and GetCurrentParams(globalObject) == "start" then
            closeStartMenu()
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
