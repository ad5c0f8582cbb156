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
local onPages = false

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
        elseif command == "menu" then
            local choice = GetCurrentParams(globalObject)
            if choice == "start" then
                closeStartMenu()
            elseif choice == "options" and startMenu and not onPages then
                -- The options page and the pages it leads to belong to the script "pages".
                DeactivateInterface(startMenu)
                local page = CreateInterface("options", 0)
                ActivateInterface(page)
                Release(page)
                onPages = true
            elseif choice == "pages_closed" and startMenu then
                ActivateInterface(startMenu)
                onPages = false
            end
        end
    end
    if startMenu and not onPages then
        UpdateInterface(startMenu)
    end
    frames = frames + 1
    if frameLimit and frames >= frameLimit then
        print("Korvanta: " .. frames .. " frames, ending the run")
        KillAllTasks()
    end
    Update()
end
