-- The sample game's flow: the start menu, the options page, the ride of
-- "level1" and its results. The script starts when loading has finished and
-- is resumed once per frame until the game ends.
--
-- KORVANTA_FRAMES=N in the environment ends the game after N frames (the
-- smoke test does this); without it the game runs until the player leaves.

print("Korvanta: loading finished")

local frameLimit = tonumber(os.getenv("KORVANTA_FRAMES") or "")
local frames = 0

-- The page on screen ("start", "options", "results"), drawn every frame.
local page = nil
local pageName = nil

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

-- What a chosen button does, by page.
local function onChoice(choice)
    if pageName == "start" then
        if choice == "start" then
            closePage()
        elseif choice == "options" then
            showPage("options")
        end
    elseif pageName == "options" then
        if choice == "back" then
            showPage("start")
        end
    end
end

-- Escape goes one page back; from the start menu it leaves the game.
local function onEscape()
    if pageName == "start" then
        KillAllTasks()
    elseif pageName == "options" then
        showPage("start")
    end
end

showPage("start")

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            closePage()
            return
        elseif command == "menu" then
            onChoice(GetCurrentParams(globalObject))
        elseif command == "standart_action" then
            local key, down = GetCurrentParams(globalObject)
            if key == "escape" and down == "0" then
                onEscape()
            end
        end
    end
    if page then
        UpdateInterface(page)
    end
    frames = frames + 1
    if frameLimit and frames >= frameLimit then
        print("Korvanta: " .. frames .. " frames, ending the run")
        KillAllTasks()
    end
    Update()
end
