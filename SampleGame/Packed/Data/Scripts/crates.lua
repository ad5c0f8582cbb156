-- The crates: the script of every crate (its description's part names it).
-- A crate that joins the world is told to the rider's script, which aims
-- the gun at the nearest one ahead; one that leaves it is told too.

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "add_object" then
            SendCommandByName("jeep", "crate", GetCurrentParams(globalObject))
        elseif command == "delete_object" then
            SendCommandByName("jeep", "crate_gone", GetCurrentParams(globalObject))
        end
    end
    Update()
end
