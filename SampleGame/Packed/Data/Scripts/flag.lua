-- The finish flag's cloth (its description names this script): it ripples
-- in its "idle" loop and, told "wave" by the main script at the finish,
-- waves once and goes back to rippling when the wave has stopped.

local WAVE_SPEED = 1

local cloth = nil

local function idle()
    if cloth then
        SetAnimation(cloth, "idle", 1, 0, -1)
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "add_object" then
            cloth = StringToPointer(GetCurrentParams(globalObject))
            idle()
        elseif command == "delete_object" then
            cloth = nil
        elseif command == "wave" and cloth then
            -- Played once, its end reported back here.
            SetAnimation(cloth, "wave", WAVE_SPEED, 1, -1, globalObject)
        elseif command == "animation_stopped" then
            idle()
        end
    end
    Update()
end
