-- Script utilities of the units: a vector class, waiting and stepping, movement, turning and
-- animation routines, random choices, actions and events.

local unpack = table.unpack or unpack

---------------------------------------------------------------------------------------------------
-- Vectors: tables {x, y, z} under the keys 1, 2 and 3.

Vector = {}
Vector.__index = Vector

function new_vector(t)
  return setmetatable(t, Vector)
end

function Vector.__add(a, b)
  return new_vector({a[1] + b[1], a[2] + b[2], a[3] + b[3]})
end

function Vector.__sub(a, b)
  return new_vector({a[1] - b[1], a[2] - b[2], a[3] - b[3]})
end

function Vector.__mul(a, b)
  if type(a) == "number" then
    a, b = b, a
  end
  return new_vector({a[1] * b, a[2] * b, a[3] * b})
end

function Vector:length()
  return math.sqrt(self[1] * self[1] + self[2] * self[2] + self[3] * self[3])
end

function Vector:norm()
  local l = self:length()
  if l == 0 then
    return new_vector({0, 0, 0})
  end
  return new_vector({self[1] / l, self[2] / l, self[3] / l})
end

function Vector:negative()
  return new_vector({-self[1], -self[2], -self[3]})
end

function Vector:ToLog()
  _ToLog("(" .. self[1] .. ", " .. self[2] .. ", " .. self[3] .. ")")
end

function VectorDot(a, b)
  return a[1] * b[1] + a[2] * b[2] + a[3] * b[3]
end

function VectorCross(a, b)
  return new_vector({a[2] * b[3] - a[3] * b[2], a[3] * b[1] - a[1] * b[3], a[1] * b[2] - a[2] * b[1]})
end

function AngleBetweenNormVectors(a, b)
  local d = VectorDot(a, b)
  if d > 1 then d = 1 elseif d < -1 then d = -1 end
  return math.acos(d)
end

function AngleBetweenVectors(a, b)
  return AngleBetweenNormVectors(new_vector(a):norm(), new_vector(b):norm())
end

-- Fills text up to length with the character on the left or on the right.
function CompleteWithLeft(text, length, character)
  text = tostring(text)
  if #text >= length then return text end
  return string.rep(character, length - #text) .. text
end

function CompleteWithRight(text, length, character)
  text = tostring(text)
  if #text >= length then return text end
  return text .. string.rep(character, length - #text)
end

---------------------------------------------------------------------------------------------------
-- Events: (condition, action) pairs per object, tested each time a unit continues.

Events = {}

function AddEvent(object, condition, action)
  Events[object] = Events[object] or {}
  local list = Events[object]
  list[#list + 1] = {condition = condition, action = action}
end

function CheckEvents(object)
  local list = Events[object]
  if list == nil then return end
  for _, event in ipairs(list) do
    if event.condition(object) then
      event.action(object)
    end
  end
end

---------------------------------------------------------------------------------------------------
-- Waiting and stepping.

-- One frame: the coroutine yields; back in the next frame, the unit's events run.
function Unit:Continue()
  coroutine.yield()
  CheckEvents(self)
end

function Unit:Wait(seconds)
  if seconds == nil then
    _ToLog("Script error: In function Unit:Wait time to wait is not specified. ")
    return
  end
  local finish = Proxy:GetTime() + seconds
  while Proxy:GetTime() < finish do
    self:Continue()
  end
end

---------------------------------------------------------------------------------------------------
-- Movement: one step per frame until the unit arrives or the condition is met.

function Unit:GoTo(x, y, z)
  repeat
    self:MoveTo(x, y, z)
    self:Continue()
  until self:OnPosition()
end

function Unit:GoToPath(x, y, z)
  repeat
    self:FollowPath(x, y, z)
    self:Continue()
  until self:OnPosition()
end

function Unit:GoToRoundPath(centre, finish)
  repeat
    self:FollowRoundPath(centre, finish)
    self:Continue()
  until self:OnPosition()
end

function Unit:GoToRoundPathPos(cx, cy, cz, ex, ey, ez)
  repeat
    self:FollowRoundPathPos(cx, cy, cz, ex, ey, ez)
    self:Continue()
  until self:OnPosition()
end

-- Towards the other unit until closer than the distance.
function Unit:GoToUnit(other, distance)
  while self:GetDistanceToUnit(other) > distance do
    local p = other:GetPosition()
    self:MoveTo(p[1], p[2], p[3])
    self:Continue()
  end
end

-- Away from the other unit until farther than the distance.
function Unit:GoAwayFromUnit(other, distance)
  while self:GetDistanceToUnit(other) < distance do
    local away = self:GetPosition() + (self:GetPosition() - other:GetPosition()):norm() * distance
    self:MoveTo(away[1], away[2], away[3])
    self:Continue()
  end
end

function Unit:GoAwayFromUnitTime(other, seconds)
  local finish = Proxy:GetTime() + seconds
  while Proxy:GetTime() < finish do
    local away = self:GetPosition() + (self:GetPosition() - other:GetPosition()):norm() * 10
    self:MoveTo(away[1], away[2], away[3])
    self:Continue()
  end
end

-- Along the unit's own path until it arrives.
function Unit:Go()
  repeat
    self:Move()
    self:Continue()
  until self:OnPosition()
end

---------------------------------------------------------------------------------------------------
-- Turning: until the one-step method reports true, then one more frame.

function Unit:TurnTo(object)
  while not self:TurnToObject(object) do
    self:Continue()
  end
  self:Continue()
end

function Unit:TurnToUnit(other)
  while not self:c_TurnToUnit(other) do
    self:Continue()
  end
  self:Continue()
end

function Unit:TurnToPos(x, y, z)
  while not self:TurnToPosition(x, y, z) do
    self:Continue()
  end
  self:Continue()
end

function Unit:TurnToPathDir(x, y, z)
  while not self:TurnToPathDirection(x, y, z) do
    self:Continue()
  end
  self:Continue()
end

---------------------------------------------------------------------------------------------------
-- Animations.

function Unit:StartAnimation(name, loops)
  self:StartUnblockedAnimation(name, loops or 1, true, false)
  while self:IsAnimationStarted(name) do
    self:Continue()
  end
end

function Unit:StartAnimationBlending(name, loops, blendTime)
  self:StartUnblockedAnimationBlending(name, loops or 1, blendTime or 0, true, false)
  while self:IsAnimationStarted(name) do
    self:Continue()
  end
end

-- Starts every {object, name, loops} of the list and waits until all have ended.
function StartAnimationsParallel(unit, list)
  for _, entry in ipairs(list) do
    entry[1]:StartAnimation(entry[2], entry[3] or 1, true, false)
  end
  local playing = true
  while playing do
    playing = false
    for _, entry in ipairs(list) do
      if entry[1]:IsAnimationStarted(entry[2]) then playing = true end
    end
    if playing then unit:Continue() end
  end
end

-- Adds every {name, first, last} of the list as a skeletal animation of the unit.
function AddSkeletalAnimationsForUnit(unit, rootBone, meshName, list)
  for _, entry in ipairs(list) do
    unit:AddSkeletalAnimation(entry[1], rootBone, meshName, entry[2], entry[3])
  end
end

-- Adds every {name, first, last} of the list as an animation of the object wrapper.
function AddAnimationsForObject(object, list)
  for _, entry in ipairs(list) do
    object:AddAnimation(entry[1], entry[2], entry[3])
  end
end

---------------------------------------------------------------------------------------------------
-- Random choices among functions: {function, arguments...} entries, or {weight, function, ...}.

function SelectRandomAction(list)
  if #list == 0 then return end
  local entry = list[math.random(1, #list)]
  return entry[1](select(2, unpack(entry)))
end

function SelectActionWithProbability(list)
  local total = 0
  for _, entry in ipairs(list) do total = total + entry[1] end
  if total <= 0 then return end
  local r = math.random() * total
  local sum = 0
  for _, entry in ipairs(list) do
    sum = sum + entry[1]
    if r <= sum then
      return entry[2](select(3, unpack(entry)))
    end
  end
end

---------------------------------------------------------------------------------------------------
-- Actions: tables of functions per unit and target.

function UnitManager:InitActions()
  self.Actions = {}
end

function InitActionsFor(unit)
  Manager.Actions = Manager.Actions or {}
  Manager.Actions[unit] = {}
end

function AddAction(unit, target, action)
  Manager.Actions = Manager.Actions or {}
  Manager.Actions[unit] = Manager.Actions[unit] or {}
  Manager.Actions[unit][target] = action
end

-- Runs the action of the unit for the target; true when there was one.
function CheckAction(unit, target)
  local actions = Manager.Actions and Manager.Actions[unit]
  local action = actions and actions[target]
  if action == nil then return false end
  action(unit, target)
  return true
end
