-- The course's pickups and obstacles: the script of the repair, boost,
-- slowing and ability-plus pickups, the spinner and the bounce sphere, which
-- starts when the level places the first of them. Each one placed joins the
-- level's bonus list, which the riders' touch tests walk; a pickup taken
-- leaves the list and is hidden here. Once the race runs, the time and the
-- money bonus are set out along the road.

-- Where the time and the money bonus float (x, y, z): the time bonus, which
-- slows the game for twenty seconds, beside the road.
local TIME_BONUS = {75, 5, 1}
local MONEY_BONUS = {155, 0, 1}

-- The glowing parts a pickup may have, hidden with it (a hidden object's
-- parts are still drawn).
local GLOWS = {"glow1", "glow2", "glow3", "glow4", "v_bii", "sphera"}

local placed = {}
local placedCount = 0
local listed = 0
local bonusesOut = false

local function place(object)
    if placed[object] ~= nil then
        return
    end
    placed[object] = false
    placedCount = placedCount + 1
    SetObjectVisible(object, true)
    AddBonus(object, 0)
    listed = GetBonusesCount()
end

local function forget(object)
    EraseBonus(object)
    if placed[object] ~= nil then
        placed[object] = nil
        placedCount = placedCount - 1
    end
    if placedCount == 0 then
        bonusesOut = false
        listed = 0
    end
end

local function hide(object)
    SetObjectVisible(object, false)
    for _, name in ipairs(GLOWS) do
        local part = FindObject(object, name)
        SetObjectVisible(part, false)
        Release(part)
    end
end

-- The list only shrinks when a rider takes a pickup: the placed ones no
-- longer in it are hidden.
local function hideTaken()
    local count = GetBonusesCount()
    if count >= listed then
        listed = count
        return
    end
    listed = count
    local still = {}
    for _, entry in ipairs(GetBonusList()) do
        still[entry[1]] = true
    end
    for object, taken in pairs(placed) do
        if not taken and not still[object] then
            hide(object)
            placed[object] = true
        end
    end
end

local function setOutBonuses()
    if bonusesOut or not IsRaceStarted() then
        return
    end
    bonusesOut = true
    Explosion("bonus_time", TIME_BONUS[1], TIME_BONUS[2], TIME_BONUS[3])
    Explosion("bonus_money", MONEY_BONUS[1], MONEY_BONUS[2], MONEY_BONUS[3])
end

while true do
    while SetNextCommand(globalObject) do
        local command = GetCurrentCommand(globalObject)
        if command == "release_all" then
            return
        elseif command == "add_object" then
            place(StringToPointer(GetCurrentParams(globalObject)))
        elseif command == "delete_object" then
            forget(StringToPointer(GetCurrentParams(globalObject)))
        end
    end
    if placedCount > 0 then
        hideTaken()
        setOutBonuses()
    end
    Update()
end
