function lua_Proxy:Init() end
function UnitManager:Init()
  Manager:AddUnit("Son_dummy", "Son", "Victim", "Good")
  Manager:AddUnit("Daughter_dummy", "Daughter", "Source", "Good")
  local create = coroutine.create
  coroutine.create = function(f) Manager:DeleteUnit("Victim") collectgarbage("collect") return create(f) end
  Victim:AddCoroutine("Good")
  coroutine.create = function(f) Manager:DeleteUnit("Source") return create(f) end
  Manager:Clone("Source", "_c", "Good")
  _G[""] = {Good = function() end}
  coroutine.create = function(f) collectgarbage("collect") return create(f) end
  Unit():AddCoroutine("Good")
  coroutine.create = create
end
function Unit:Good() while true do coroutine.yield() end end
function lua_Proxy:Render() end
