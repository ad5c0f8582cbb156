-- The gun post near the start: the script of the post (its description's
-- part names it), which starts when the level places it. While the race runs
-- it shows the weapons at the crates ahead of it, one a second: a tracer, a gauss
-- slug, a homing and a lobbed rocket, a plasma ball, an explosion beside the
-- crate, a pulse, blood and oil splatter, a bolt and a thrown timer mine; then
-- it starts again. Its shots are the show's own (weapons.dat): they look and
-- sound as the real ones but hurt nobody, and its mine falls on the far side
-- of the post, so a rider passing the crates while it shows loses no life.

-- The crate it shoots at (the nearer of the two beside the road at x 26)
-- and how high the muzzle stands on the post.
local TARGET = {26, 9, 0.5}
local MUZZLE_HEIGHT = 1.8
local INTERVAL = 1.0
-- The lobbed rocket's elevation (radians): its arc comes down at the crate.
local LOB = 0.09

local post = nil
local muzzle = nil
local aim = nil
local step = 1
local nextTime = 0
local bolt = nil

local function unit(x, y, z)
    local length = math.sqrt(x * x + y * y + z * z)
    if length == 0 then
        return 0, 0, 0
    end
    return x / length, y / length, z / length
end

local function shoot(name)
    DirectionalExplosion(name, muzzle[1], muzzle[2], muzzle[3], aim[1], aim[2], aim[3])
end

local function dropBolt()
    if bolt then
        Release(bolt)
        bolt = nil
    end
end

local SHOTS = {
    function() shoot("post_trasser") end,
    function() shoot("post_gauss") end,
    function() shoot("post_rocket") end,
    function()
        DirectionalExplosion("post_srocket", muzzle[1], muzzle[2], muzzle[3], aim[1], aim[2], LOB)
    end,
    function() shoot("post_plazma_shot") end,
    function() Explosion("post_exp", TARGET[1] - 1.5, TARGET[2] + 0.6, 0.3) end,
    function() Explosion("post_emp", TARGET[1] - 3, TARGET[2] + 0.6, 0.5) end,
    function()
        DirectionalExplosion("blood1", TARGET[1] - 0.5, TARGET[2], TARGET[3], -aim[1], -aim[2], 0.3)
        DirectionalExplosion("oil1", TARGET[1], TARGET[2] - 0.5, 0.1, 0, -1, 0.2)
    end,
    function()
        dropBolt()
        bolt = StartLighting("post_bolt", muzzle[1], muzzle[2], muzzle[3], aim[1], aim[2], aim[3])
    end,
    -- The mine's launch vector is an impulse: thrown up and forward, it lands
    -- beside the post, on the side away from the road, and goes off at its
    -- fuse, a real mine's blast out of the riders' reach.
    function() DirectionalExplosion("mine1", muzzle[1], muzzle[2], muzzle[3], 8, 2, 10) end,
}

local function setUp(object)
    post = object
    local x, y, z = GetPosition(post)
    muzzle = {x, y, z + MUZZLE_HEIGHT}
    aim = {unit(TARGET[1] - muzzle[1], TARGET[2] - muzzle[2], TARGET[3] - muzzle[3])}
    step = 1
    nextTime = GetFullTime() + INTERVAL
end

local function fire()
    local now = GetFullTime()
    if now < nextTime then
        return
    end
    SHOTS[step]()
    step = step % #SHOTS + 1
    -- A pause after the mine, for its fuse.
    nextTime = now + (step == 1 and 5 * INTERVAL or INTERVAL)
end

local function runBolt()
    if not bolt then
        return
    end
    local status = UpdateTrasser(bolt)
    if status == 0 then
        -- The strike lights the scene up.
        SendCommandByName("gamemenu", "bolt_strike", "")
    end
    if status ~= 1 then
        dropBolt()
    end
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            dropBolt()
            return
        elseif command == "add_object" then
            setUp(StringToPointer(GetCurrentParams(globalObject)))
        elseif command == "delete_object" then
            dropBolt()
            post = nil
        end
    end
    if post and IsRaceStarted() then
        fire()
        runBolt()
    end
    Update()
end
