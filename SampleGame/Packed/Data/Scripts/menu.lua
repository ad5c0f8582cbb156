-- The menus' script: it hears the buttons of the start menu, the options
-- page and the results, and tells the main script which one was chosen.
-- The arrow keys move the focus between the buttons; Enter presses the
-- focused one.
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
        elseif command == "menu_up" or command == "menu_right" then
            -- The Down arrow raises "menu_up".
            IMenuRight()
        elseif command == "menu_down" or command == "menu_left" then
            IMenuLeft()
        end
    end
    Update()
end
