-- The race build's sample "jeep": the race level tells it that the race is
-- over ("game_over"); it tells the race flow ("finished").

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "game_over" then
            SendCommandByName("race", "finished", "")
        end
    end
    Update()
end
