-- The scene's units: the walk surface, two walking paths from the scene's dummies, and the two
-- people who walk them back and forth, choosing their gait at random with weights from the tuning.

LoadSurface = true
SaveSurface = false
UnitSurface = "Walk_surface_01"
WidthCells = 200
HeightCells = 200
CollisionDistance = 2
BlendedAnimationTime = 0.2
PeopleCtrlPrefix = "Units.People."
People = {}

-- Skeletal animations per person: name, first and last frame. Arrays, so every run walks them in
-- the same order.
PeopleInfo = {
  {"Daughter", {{"Stand", 724, 1643}, {"Walk", 0, 198}, {"Run", 199, 245}, {"SkipWalk", 246, 397},
                {"Jump", 398, 723}}},
  {"Son", {{"Stand", 706, 1766}, {"Walk", 0, 198}, {"Run", 199, 245}, {"SkipWalk", 246, 397},
           {"KickStones", 398, 705}}},
}

-- Choice tables: {name, weight, {fewest loops, most loops}}; the tuning refreshes them every frame.
DaughterProbabilities = {
  {"Stand", 50, {1, 1}}, {"Walk", 50, {-1, -1}}, {"Run", 50, {-1, -1}}, {"SkipWalk", 50, {1, 1}},
  {"Jump", 50, {1, 1}},
}
SonProbabilities = {
  {"Stand", 50, {1, 1}}, {"Walk", 50, {-1, -1}}, {"Run", 50, {-1, -1}}, {"SkipWalk", 50, {1, 1}},
  {"KickStones", 50, {1, 1}},
}

WalkingPathInfos = {
  {"Son_Path", "Insnceta[0-9]+#Dummy_Son_path"},
  {"Daughter_Path", "Instance[0-9]+#Dummy_Daughter_path"},
}

local function Ctrl(name)
  return Proxy:GetCtrlValue(name)
end

---------------------------------------------------------------------------------------------------
-- The proxy.

function lua_Proxy:Init()
  MainScene = self:GetScene()
end

function lua_Proxy:Render()
  UpdateAnimValues()
  UpdateProbValues()
  BlendedAnimationTime = Ctrl("Units.BlendingAnimationTime")
  CollisionDistance = Ctrl("Units.CollisionDistance")
end

function lua_Proxy:CameraChanged()
end

-- Speeds, scales, the rotation speed and the turn-back times of every person.
function UpdateAnimValues()
  local factor = Ctrl(PeopleCtrlPrefix .. "Speeds.SpeedFactor")
  for _, person in ipairs(People) do
    local name = person.OrigName
    for _, animation in ipairs(person.Animations) do
      local a = animation[1]
      local speed = Ctrl(PeopleCtrlPrefix .. "Speeds." .. name .. "_" .. a) * factor
      person:SetVariable("Speed" .. a, speed)
      if person:GetVariable("Animation") == a and not person.IsRotating and person:GetSpeed() ~= speed then
        person:SetSpeed(speed)
      end
    end
    local scale = Ctrl(PeopleCtrlPrefix .. "Scales." .. name)
    if person:GetScale() ~= scale then
      person:SetScale(scale)
    end
    local rotation = Ctrl("Units.RotationSpeed")
    if person:GetRotationSpeed() ~= rotation then
      person:SetRotationSpeed(rotation)
    end
    person.ChangeDirTimeMin = Ctrl(PeopleCtrlPrefix .. "ChangeDirection.TimeMin")
    person.ChangeDirTimeMax = Ctrl(PeopleCtrlPrefix .. "ChangeDirection.TimeMax")
    person.ChangeDirStopTime = Ctrl(PeopleCtrlPrefix .. "ChangeDirection.StopTime")
  end
end

-- Weights and loop ranges of both choice tables.
function UpdateProbValues()
  for _, pair in ipairs({{"Daughter", DaughterProbabilities}, {"Son", SonProbabilities}}) do
    for _, entry in ipairs(pair[2]) do
      local key = pair[1] .. "." .. entry[1]
      entry[2] = Ctrl(PeopleCtrlPrefix .. "Probabilities." .. key)
      entry[3] = {Ctrl(PeopleCtrlPrefix .. "Loops." .. key .. "_Min"), Ctrl(PeopleCtrlPrefix .. "Loops." .. key .. "_Max")}
    end
  end
end

---------------------------------------------------------------------------------------------------
-- The manager.

function UnitManager:Init()
  for _, info in ipairs(WalkingPathInfos) do
    local names = {}
    MainScene:FillTableWithObjectNames(names, info[2])
    if #names >= 2 then
      for _, name in ipairs(names) do
        local p = MainScene:GetObject(name):GetPosition()
        self:AddCustomPathPoint(p[4], p[2], p[3])
      end
      self:BuildCustomPath(info[1], "Points")
      for _, name in ipairs(names) do
        local p = MainScene:GetObject(name):GetPosition()
        self:AddCustomPathPoint(p[1], p[2], p[3])
      end
      self:ReversePathPoints()
      self:BuildCustomPath(info[1] .. "R", "Points")
    end
  end

  for _, info in ipairs(PeopleInfo) do
    local name = info[1]
    self:AddUnit(name .. "_dummy", name, "_" .. name, "HumanAI")
    local person = self:GetUnit("_" .. name)
    if person then
      People[#People + 1] = person
      person.MeshName = name
      person.MainBone = name .. "_armature#RL_BoneRoot"
      person.MoveBone = name .. "_armature#CC_Base_Hip"
      person.OrigName = name
      person.Animations = info[2]
    else
      _ToLog("Failed to add unit " .. name)
    end
  end

  for _, person in ipairs(People) do
    person.Forward = math.random() > 0.5
    person.IsRotating = false
    person.PathName = person.OrigName .. "_Path"
    person:SetCustomPath(person.Forward and person.PathName or person.PathName .. "R")
    for _ = 1, 10 do
      if person:SetPositionOnPath(math.random(0, person:GetPathLength())) then break end
    end
    local geom = UnitScene:GetGeomObject(person.MeshName)
    if geom then
      geom:SetEnableHardwareSkinning(true)
      for i = 0, geom:GetNumMeshes() - 1 do
        local material = geom:GetMesh(i):GetMaterial()
        if material then
          material:SetEffectNameTemplate("DiffuseSkin.*")
        end
      end
    end
  end

  for _, person in ipairs(People) do
    for _, animation in ipairs(person.Animations) do
      person:AddSkeletalAnimation(animation[1], person.MainBone, person.MeshName, animation[2], animation[3])
    end
  end

  self:SetUsageFrustumCulling(false)
  self:SetBoundingBoxScale(1.2)
  Proxy:Render()
end

function UnitManager:Destroy()
end

---------------------------------------------------------------------------------------------------
-- Choices and animations.

-- A weighted choice: {name, fewest loops, most loops}; the first entry when none qualifies.
function SelectItemWithProbality(choices)
  local total = 0
  for _, entry in ipairs(choices) do total = total + entry[2] end
  local chosen = choices[1]
  if total >= 1 then
    local r = math.random(1, total)
    local sum = 0
    for _, entry in ipairs(choices) do
      sum = sum + entry[2]
      if sum - entry[2] < r and r <= sum then
        chosen = entry
        break
      end
    end
  end
  return {chosen[1], chosen[3][1], chosen[3][2]}
end

function Unit:StartUnitAnimation(animation, loops)
  local previous = self:GetVariable("Animation")
  self:SetVariable("Animation", animation)
  self:SetSpeed(tonumber(self:GetVariable("Speed" .. animation)) or 0)
  local mesh = self:GetGeomObjectName()
  if mesh == "Son" or mesh == "Daughter" then
    self:SetAnimationSpeed(animation, animation == "Stand" and 4 or 2)
    if previous == animation and animation ~= "Jump" then
      self:StartUnblockedAnimation(animation, loops, true, false)
    else
      self:StartUnblockedAnimationBlending(animation, loops, BlendedAnimationTime, true, false)
    end
  end
end

---------------------------------------------------------------------------------------------------
-- A person's behaviour.

function Unit:HumanAI()
  self:SetRadius(-10000)
  self:SetZPosChangeSpeed(1300)
  self:SetCollisionExternalAnimation("Stand", -1, BlendedAnimationTime, true, false)
  self:Wait(math.random(0, 800) / 1000)
  self:StartUnitAnimation("Walk", -1)

  local current = nil
  local blendedLoops = 0
  local nextTurn = Proxy:GetTime() + math.random() * self.ChangeDirTimeMax
  local choices = self:GetGeomObjectName() == "Son" and SonProbabilities or DaughterProbabilities

  while true do
    while not self:OnPosition() do
      self:Move()
      if current == nil or not self:IsAnimationStarted(current) then
        local loops = 0
        if blendedLoops == 0 then
          local choice = SelectItemWithProbality(choices)
          loops = math.random(choice[2], choice[3])
          if choice[1] == "Stand" and current ~= "Walk" then
            loops = 0
          else
            current = choice[1]
            if current == "Jump" then blendedLoops = loops end
          end
        end
        if blendedLoops > 0 then
          self:StartUnitAnimation(current, 1)
          blendedLoops = blendedLoops - 1
        elseif loops > 0 then
          self:StartUnitAnimation(current, loops)
        end
      end
      local now = Proxy:GetTime()
      if now > nextTurn and current ~= "Stand" then
        self.Forward = not self.Forward
        local length = self:GetPathLength()
        local at = self:GetPositionOnPath()
        self:SetCustomPath(self.Forward and self.PathName or self.PathName .. "R")
        self:SetPositionOnPath(length - at)
        nextTurn = now + self.ChangeDirTimeMin + math.random() * (self.ChangeDirTimeMax - self.ChangeDirTimeMin)
        self.IsRotating = true
        self:SetSpeed(0)
        local resume = now + self.ChangeDirStopTime
        while Proxy:GetTime() < resume do
          self:Move()
          self:Continue()
        end
        self:SetSpeed(tonumber(self:GetVariable("Speed" .. (current or "Walk"))) or 0)
        self.IsRotating = false
      end
      self:Continue()
    end
    self:SetPositionOnPath(0)
  end
end
