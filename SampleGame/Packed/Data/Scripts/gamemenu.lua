-- The ride around the rider: the countdown at the start and at a restart,
-- the rider's life and weapons on the heads-up display, the enemies at the
-- mission's sources and the bonuses at its checkpoints, the arrow to the
-- next checkpoint, the boost's wider view, the finish's camera show, the
-- bolt's flash and the tuning keys.
-- It starts when the level places its marshal, an object out of sight whose
-- description names it. The engine tells it by name of the display's changes
-- ("update_game_interface"); the rider's script tells it of the bike
-- ("bike"), of the hits the bike takes ("damage") and of the finish; the
-- main script of a repair taken ("repair"); the display's script hands it
-- the display ("hud").

local MISSION = "mission1.txt"
-- The key of the mission's enemy sources along the road, and their two kinds.
local SOURCE_KEY = "track"
local SOURCE_FLAGS = {true, false}
-- The cones of level1 (x along the road), in order, and the road's middle;
-- a dropped bonus lies beside the riding line, so the ride keeps its time.
local CHECKPOINTS = {80, 170}
local ROAD_Y = 0
local BONUS_Y = 5
-- The engine gives a new vehicle this much life; the ride counts to 100.
-- The sample's damage coefficient (coeff.dat) is 1.
local ENGINE_LIFE = 100000
local LIFE = 100
-- A repair pickup gives back this much, never more than the whole life.
local REPAIR = 20
local COUNTDOWN = {"3", "2", "1"}
local COUNTDOWN_STEP = 0.5
-- An enemy at its source fires at the rider while the rider is in its reach:
-- a rider a tracer from its muzzle, a heavy rider a bolt down from the sky,
-- each aimed where the bike will be.
local ENEMY_MODELS = {rider = "motorbike_.rdf", heavy_rider = "motorbike_.rdf"}
local ENEMY_LAYER = 20
-- They come at 25 to 40 m (the sources' reach); a tracer reaches farther.
-- An enemy opens fire once the rider has come nearer than ARM_REACH, as the
-- rider passes it, never at a rider who has not come by. Nothing is fired,
-- and nothing hurts, while the countdown holds the bike. A bolt every two
-- seconds costs a rider who rides on two at most, and wrecks one who stops
-- in reach within ten seconds.
local TRACER = {shot = "enemy_trasser", interval = 0.6, speed = 200, reach = {10, 50}}
local BOLT = {name = "strike", interval = 2.0, speed = 10, height = 3, damage = 20, reach = {25, 40}}
local ARM_REACH = 25
local MUZZLE_HEIGHT = 1.0
local MUZZLE_AHEAD = 1.5
local BIKE_MIDDLE = 0.6
-- The arrow hovers over the bike. Arrows are drawn from layer 205 on, past
-- the screen camera (195); this one goes back among the scene's layers
-- (205 - 100 = 105), which the game camera draws.
local ARROW_HEIGHT = 2.5
local ARROW_LAYER = -100
-- The view widens to the description's second field of view while the
-- boost burns, and eases back.
local FOV_EASE = 4
-- The bolt's strike lights the scene up this much, then fades back.
local NORMAL_LIGHT = 2
local FLASH_LIGHT = 3
local FLASH_SECONDS = 0.3
-- The car values the tuning keys step through, by their names in the
-- bike's description.
local TUNING_NAMES = {
    [0] = "wheels x", "wheels y", "wheels length", "wheels radius", "wheels front_min_radius",
    "wheels back_min_radius", "wheels spring1", "wheels spring2", "wheels damping", "max_front_speed",
    "max_rear_speed", "friction front", "friction back", "friction slide", "acceleration front",
    "acceleration back", "acceleration brake", "inertion yaw", "inertion pitch",
}

local bike = nil
local hud = nil
local life = LIFE
local dead = false
local finished = false
local countdown = nil -- seconds into the countdown, nil when over
local countdownFresh = false
local slot = -1       -- the selected weapon slot, as the engine cycles it
local boosting = false
local fov = nil
local flashLeft = 0
local arrow = nil
local nextCheckpoint = 1
local enemies = {}     -- "x,y" of a source -> {model, x, y, z, bolts, next, armed}
local bolts = {}       -- the heavy riders' bolts in flight
local lastX, lastY = nil, nil
local vx, vy = 0, 0

local function message(text)
    SendCommandByName("game_interface", "show_message", text)
end

-- A tuning key shows the value it selects or changes, as the bike has it now.
local function showTuning(index, value)
    if index and value then
        message(string.format("%s = %g", TUNING_NAMES[index] or ("tuning " .. index), value))
    end
end

local function weapons()
    local w1, w2, w3 = GetRealCarInfo()
    return {w1 or "", w2 or "", w3 or ""}
end

-- The display names the weapon as the shop does, not by its table name.
local function showWeapon()
    if hud then
        local name = slot >= 0 and weapons()[slot + 1] or ""
        SetText(hud, "weapon", name ~= "" and (GetWeaponInfo(name) or name) or "-")
    end
end

-- The display reads the life from the bike itself.
local function showLife()
    if hud and bike then
        UpdateGameInterface(hud)
    end
end

-- The engine's cycling, mirrored to name the weapon: empty slots are skipped.
local function cycle(step)
    local names = weapons()
    if names[1] == "" and names[2] == "" and names[3] == "" then
        slot = -1
        return
    end
    repeat
        slot = (slot + step) % 3
    until names[slot + 1] ~= ""
end

local function dropBolts()
    for i = #bolts, 1, -1 do
        Release(bolts[i])
        bolts[i] = nil
    end
end

local function dropEnemies()
    for key, enemy in pairs(enemies) do
        Release(enemy.model)
        enemies[key] = nil
    end
    dropBolts()
    lastX, lastY = nil, nil
end

local function dropArrow()
    if arrow then
        Release(arrow)
        arrow = nil
    end
end

local function startCountdown()
    -- Bolts still falling aim at where the bike was.
    dropBolts()
    countdown = 0
    countdownFresh = true
    LockPlayer(true)
    message(COUNTDOWN[1])
end

local function runCountdown(dt)
    -- The ride's clock waits for the start.
    ClearLevelTimers()
    -- The frame that placed the bike may have taken the level's loading:
    -- the count starts with the next, so that every ride starts alike.
    if countdownFresh then
        countdownFresh = false
        return
    end
    local step = math.floor(countdown / COUNTDOWN_STEP) + 1
    countdown = countdown + dt
    local now = math.floor(countdown / COUNTDOWN_STEP) + 1
    if now == step then
        return
    end
    if COUNTDOWN[now] then
        message(COUNTDOWN[now])
    else
        countdown = nil
        LockPlayer(false)
        message("go!")
    end
end

local function arrive(object)
    bike = object
    dead = false
    finished = false
    nextCheckpoint = 1
    -- A new vehicle has the engine's life: down to the ride's.
    DamagePlayer(bike, ENGINE_LIFE - LIFE)
    life = LIFE
    -- A ride begun with nothing from the shop or a saved game rides with the
    -- starting set-up ("player.dat"), its first gun chosen.
    local names = weapons()
    if names[1] == "" and names[2] == "" and names[3] == "" then
        InitPlayer()
        SetPrevWeapon(bike)
        SetNextWeapon(bike)
        -- Not the rider's choice: not heard over the engine's start.
        StopSpecialSound("change_weapon")
        StopSpecialSound("undo_weapon")
    end
    -- The rider's script has chosen the first gun.
    slot = -1
    cycle(1)
    LoadMissionInfo(MISSION)
    -- The description's view; the camera starts with the engine's own.
    fov = GetFov1()
    if fov then
        SetFOV(fov)
    end
    dropArrow()
    arrow = CreateArrow("arrow.rdf", ARROW_LAYER)
    dropEnemies()
    showLife()
    showWeapon()
    -- The bike's engine runs (and its boost burns) while the ride lasts.
    SetLevelStarted(true)
    startCountdown()
end

local function leave()
    SetLevelStarted(false)
    dropEnemies()
    dropArrow()
    SetLightCoeff(NORMAL_LIGHT)
    bike = nil
    countdown = nil
end

-- The ride ends until R loads the level anew; its clock stops, and the
-- engine falls silent as at the finish.
local function wreck()
    dead = true
    LockPlayer(true)
    SetUpdateTime(false)
    SetLevelStarted(false)
    StopSounds()
    SendCommandByName("jeep", "wrecked", "")
    message("wrecked! R rides again")
end

local function hurt(amount)
    if dead or finished or countdown or not amount or amount <= 0 then
        return
    end
    local alive = DamagePlayer(bike, amount)
    life = math.max(life - amount, 0)
    -- The engine still counts a bike left with 0 alive: the ride does not.
    if not alive or life <= 0 then
        life = 0
        wreck()
    end
    showLife()
end

local function mend(amount)
    amount = math.min(amount, LIFE - life)
    if dead or finished or amount <= 0 then
        return
    end
    DamagePlayer(bike, -amount)
    life = life + amount
    showLife()
end

local function onKey(action, down)
    -- The nitro key is followed with or without a bike, so that one held
    -- through a restart still widens the view.
    if action == "nitro" or action == "pad_nitro" then
        boosting = down
        return
    end
    if not bike or finished then
        return
    end
    if not down or dead or countdown then
        return
    elseif action == "next_weapon" then
        SetNextWeapon(bike)
        cycle(1)
        showWeapon()
    elseif action == "prev_weapon" then
        SetPrevWeapon(bike)
        cycle(-1)
        showWeapon()
    elseif action == "tune_up" then
        showTuning(Pup())
    elseif action == "tune_down" then
        showTuning(Pdown())
    elseif action == "tune_less" then
        showTuning(Pleft())
    elseif action == "tune_more" then
        showTuning(Pright())
    end
end

-- Each source that comes into reach shows its enemy; every enemy in reach
-- fires at the rider.
local function placeEnemies()
    for _, flag in ipairs(SOURCE_FLAGS) do
        if IsEnemySourceNear(flag, SOURCE_KEY) then
            local name, near, sx, sy = GetEnemyType(SOURCE_KEY, flag)
            local key = near and (sx .. "," .. sy)
            if key and not enemies[key] and ENEMY_MODELS[name] then
                local model = LoadRenderObject(ENEMY_MODELS[name], ENEMY_LAYER)
                SetPosition(model, sx, sy, 0)
                enemies[key] = {model = model, x = sx, y = sy, z = 0, bolts = name == "heavy_rider", next = 0,
                    armed = false}
            end
        end
    end
end

local function fire(enemy, x, y, z)
    local dx, dy = x - enemy.x, y - enemy.y
    local reach = math.sqrt(dx * dx + dy * dy)
    local weapon = enemy.bolts and BOLT or TRACER
    if reach <= weapon.reach[1] or reach >= weapon.reach[2] then
        return
    end
    if enemy.bolts then
        local lead = BOLT.height / BOLT.speed
        table.insert(bolts, StartLighting(BOLT.name, x + vx * lead, y + vy * lead, z + BIKE_MIDDLE + BOLT.height,
            0, 0, -1))
        enemy.next = GetFullTime() + BOLT.interval
        return
    end
    local lead = reach / TRACER.speed
    dx, dy = x + vx * lead - enemy.x, y + vy * lead - enemy.y
    local dz = z + BIKE_MIDDLE - enemy.z - MUZZLE_HEIGHT
    local length = math.sqrt(dx * dx + dy * dy + dz * dz)
    dx, dy, dz = dx / length, dy / length, dz / length
    DirectionalExplosion(TRACER.shot, enemy.x + dx * MUZZLE_AHEAD, enemy.y + dy * MUZZLE_AHEAD,
        enemy.z + MUZZLE_HEIGHT + dz * MUZZLE_AHEAD, dx, dy, dz)
    enemy.next = GetFullTime() + TRACER.interval
end

-- A bolt that strikes the bike flashes the scene and hurts.
local function runBolts()
    for i = #bolts, 1, -1 do
        local status, struck = UpdateTrasser(bolts[i])
        if status == 0 then
            SendCommandByName("gamemenu", "bolt_strike", "")
            if struck and PointerToString(struck) == PointerToString(bike) then
                hurt(BOLT.damage)
            end
        end
        if status ~= 1 then
            Release(bolts[i])
            table.remove(bolts, i)
        end
    end
end

local function runEnemies(x, y, z, dt)
    if lastX and dt > 0 then
        vx, vy = (x - lastX) / dt, (y - lastY) / dt
    end
    lastX, lastY = x, y
    placeEnemies()
    local now = GetFullTime()
    for _, enemy in pairs(enemies) do
        DrawDynamicObject(enemy.model)
        local dx, dy = x - enemy.x, y - enemy.y
        if not countdown and dx * dx + dy * dy < ARM_REACH * ARM_REACH then
            enemy.armed = true
        end
        if enemy.armed and not dead and not countdown and now >= enemy.next then
            fire(enemy, x, y, z)
        end
    end
    runBolts()
end

-- A checkpoint passed may drop one of the mission's bonuses on the road.
local function runCheckpoints(x, y, z)
    while CHECKPOINTS[nextCheckpoint] and x >= CHECKPOINTS[nextCheckpoint] do
        SetBonus(CHECKPOINTS[nextCheckpoint] + 10, BONUS_Y, nextCheckpoint - 1)
        nextCheckpoint = nextCheckpoint + 1
    end
    if not arrow then
        return
    end
    local target = CHECKPOINTS[nextCheckpoint]
    SetObjectVisible(arrow, target ~= nil)
    if target then
        SetPosition(arrow, x, y, z + ARROW_HEIGHT)
        SetRotation(arrow, 0, 0, math.atan2(ROAD_Y - y, target - x))
        DrawDynamicObject(arrow)
    end
end

local function runView(dt)
    local target = (boosting and (GetNitro() or 0) > 0) and GetFov2() or GetFov1()
    if not fov or not target then
        return
    end
    local eased = fov + (target - fov) * math.min(1, dt * FOV_EASE)
    if math.abs(eased - target) < 0.05 then
        eased = target
    end
    if eased ~= fov then
        fov = eased
        SetFOV(fov)
    end
end

local function runFlash(dt)
    if flashLeft > 0 then
        flashLeft = flashLeft - dt
        local share = math.max(flashLeft, 0) / FLASH_SECONDS
        SetLightCoeff(NORMAL_LIGHT + (FLASH_LIGHT - NORMAL_LIGHT) * share)
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            leave()
            return
        elseif command == "add_object" then
            local marshal = StringToPointer(GetCurrentParams(globalObject))
            SetObjectVisible(marshal, false)
        elseif command == "delete_object" then
            leave()
        elseif command == "bike" then
            local params = GetCurrentParams(globalObject)
            if params and params ~= "" then
                arrive(StringToPointer(params))
            else
                leave()
            end
        elseif command == "hud" then
            local params = GetCurrentParams(globalObject)
            hud = params and params ~= "" and StringToPointer(params) or nil
            showLife()
            showWeapon()
        elseif command == "update_game_interface" then
            showLife()
        elseif command == "damage" and bike then
            hurt(tonumber(GetCurrentParams(globalObject)))
        elseif command == "repair" and bike then
            mend(REPAIR)
        elseif command == "say_critical" then
            message("critical!")
        elseif command == "player_dead" and bike and not dead then
            wreck()
        elseif command == "finish" and bike then
            finished = true
            SetCamera(true)
            -- The engine falls silent at the line: the finish's camera show
            -- and the results that follow play only their music.
            SetLevelStarted(false)
            StopSounds()
        elseif command == "bolt_strike" then
            flashLeft = FLASH_SECONDS
            SetLightCoeff(FLASH_LIGHT)
        elseif command == "key_action" then
            local action, state = GetCurrentParams(globalObject)
            onKey(action, state == "1")
        end
    end
    local dt = GetDeltaTime()
    if bike then
        if countdown then
            runCountdown(dt)
        end
        local x, y, z = GetPosition(bike)
        if x then
            runEnemies(x, y, z, dt)
            runCheckpoints(x, y, z)
        end
        runView(dt)
    end
    runFlash(dt)
    Update()
end
