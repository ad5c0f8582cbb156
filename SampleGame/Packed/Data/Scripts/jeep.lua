-- The rider: the script of the player's motorbike (its description's first
-- part names it), which starts when the level places the bike. It turns the ride's
-- keys into the bike's controls, tells the main script of the checkpoints
-- passed and of the end of the ride, and shows the checkpoints on the
-- heads-up display. The rider rides for the first team and carries the
-- gun of the starting set-up: it aims along the road, at the nearest crate
-- ahead when one stands in reach, fires while the fire key is held and sets
-- off the super weapon with its key. The jump key hops the bike.

-- Where the course's checkpoints stand along the road (x), in order: the
-- cones of level1.
local CHECKPOINTS = {80, 170}
-- How far ahead (x) the gun turns to a crate: shots strike the world's
-- loose objects only within about 30 m of the rider. The crates in the world
-- are told by their own script.
local CRATE_REACH = {4, 30}
-- Without a crate in reach the gun aims this far along the road.
local AIM_AHEAD = 40
-- The jump key's hop: the upward speed it gives the bike (m/s), and the
-- pause before the next one, so that held or hammered it is no flight.
local HOP_SPEED = 6
local HOP_PAUSE = 1.5

local bike = nil
local crates = {}
local held = {}
local nextCheckpoint = 1
local riding = false
local hopWait = 0
-- A wrecked ride has stopped the race: the bike falling on its back then is
-- no finish.
local wrecked = false

-- The gun a new bike holds is taken at its placement, not chosen by the
-- rider: its click would sound over the engine's start, so it is not heard.
local function takeFirstGun()
    SetPrevWeapon(bike)
    SetNextWeapon(bike)
    StopSpecialSound("change_weapon")
    StopSpecialSound("undo_weapon")
end

-- The keys stay as the player holds them through a restart: a throttle held
-- while the level loads anew drives the new bike from the start.
local function ride(on)
    riding = on
    hopWait = 0
    if bike then
        SetCarParams(bike, 0, 0)
        SetShot(bike, on and held.fire == true)
    end
end

-- The main script loads the level anew: a new bike at the start posts.
local function restart()
    if bike then
        ride(false)
        SendCommandByName("main", "ride", "restart")
    end
end

local function onKey(action, down)
    -- Downs and ups alike are kept while the ride is off, so that the keys
    -- are known as they are when the next bike comes.
    held[action] = down
    if not riding then
        return
    end
    if down and action == "restart" then
        restart()
    elseif down and action == "camera" then
        ChangeGameCamera()
    elseif action == "fire" then
        SetShot(bike, down)
    elseif down and action == "super" then
        SmartBomb()
    elseif down and action == "jump" and hopWait <= 0 then
        Jump(bike, 0, 0, HOP_SPEED * GetPlayerMass(bike))
        hopWait = HOP_PAUSE
    end
end

local function steer()
    local throttle = ((held.throttle or held.pad_throttle) and 1 or 0) - (held.reverse and 1 or 0)
    -- A forward lean brings the nose down.
    local lean = (held.lean_back and 1 or 0) - (held.lean_forward and 1 or 0)
    SetCarParams(bike, throttle, lean)
    -- The bike's brake is its nitro: it burns the boost meter.
    SetBrake(bike, (held.nitro or held.pad_nitro) == true)
end

local function aim()
    local x, y, z = GetPosition(bike)
    local nearest, nearestAhead = nil, CRATE_REACH[2]
    for key, crate in pairs(crates) do
        local cx = GetPosition(crate)
        if cx == nil then
            crates[key] = nil
        elseif cx - x >= CRATE_REACH[1] and cx - x <= nearestAhead then
            nearest, nearestAhead = crate, cx - x
        end
    end
    if nearest then
        local cx, cy, cz = GetPosition(nearest)
        SetWeaponPos(cx, cy, cz, nearest)
    else
        SetWeaponPos(x + AIM_AHEAD, 0, z, nil)
    end
end

local function passCheckpoints()
    local x = GetPosition(bike)
    while CHECKPOINTS[nextCheckpoint] and x >= CHECKPOINTS[nextCheckpoint] do
        SendCommandByName("main", "checkpoint", tostring(nextCheckpoint))
        SendCommandByName("game_interface", "show_message", "checkpoint " .. nextCheckpoint .. "/" .. #CHECKPOINTS)
        nextCheckpoint = nextCheckpoint + 1
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "add_object" then
            bike = StringToPointer(GetCurrentParams(globalObject))
            -- The team holds from the next level load on.
            SetPlayerType(false)
            -- A new bike holds slot 1: back to the last gun and on to the first.
            takeFirstGun()
            nextCheckpoint = 1
            wrecked = false
            ride(true)
            SendCommandByName("gamemenu", "bike", PointerToString(bike))
        elseif command == "delete_object" then
            ride(false)
            bike = nil
            SendCommandByName("gamemenu", "bike", "")
        elseif command == "damage" then
            -- The ride counts the bike's life.
            SendCommandByName("gamemenu", "damage", GetCurrentParams(globalObject))
        elseif command == "crate" then
            local params = GetCurrentParams(globalObject)
            crates[params] = StringToPointer(params)
        elseif command == "crate_gone" then
            crates[GetCurrentParams(globalObject)] = nil
        elseif command == "key_action" then
            local action, state = GetCurrentParams(globalObject)
            onKey(action, state == "1")
        elseif command == "wrecked" then
            wrecked = true
        elseif command == "game_over" and bike and not wrecked then
            -- The race still runs when the bike fell on its back: it starts
            -- again; a finished race has stopped.
            if IsRaceStarted() then
                restart()
            else
                ride(false)
                SendCommandByName("main", "ride", "finish")
                SendCommandByName("gamemenu", "finish", "")
            end
        end
    end
    if bike and riding then
        hopWait = hopWait - GetDeltaTime()
        steer()
        aim()
        passCheckpoints()
    end
    Update()
end
