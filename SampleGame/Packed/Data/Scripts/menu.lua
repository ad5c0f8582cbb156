-- The menus' script: it hears the buttons of the start menu, the options
-- page and the results, and tells the main script which one was chosen.
while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "button" then
            local name = GetCurrentParams(globalObject)
            if name == "exit" then
                KillAllTasks()
            else
                SendCommandByName("main", "menu", name)
            end
        end
    end
    Update()
end
