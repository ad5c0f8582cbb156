-- The sample game's main script: it starts when loading has finished and is
-- resumed once per frame until the game ends.
--
-- KORVANTA_FRAMES=N in the environment ends the game after N frames (the
-- smoke test does this); without it the game runs until its window closes.

print("Korvanta: loading finished")

local frameLimit = tonumber(os.getenv("KORVANTA_FRAMES") or "")
local frames = 0

while true do
    while SetNextCommand(globalObject) do
        if GetCurrentCommand(globalObject) == "release_all" then
            return
        end
    end
    frames = frames + 1
    if frameLimit and frames >= frameLimit then
        print("Korvanta: " .. frames .. " frames, ending the run")
        KillAllTasks()
    end
    Update()
end
