function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Good", "Good") Manager:AddUnit("Daughter_dummy", "Daughter", "Ba———————————————————————————————————————————————————————————————————————————————————————————————————————————————————————————————d", "Bad") end
function Unit:Good() while true do coroutine.yield() end end
function Unit:Bad() local function f() return 1 + f() end f() end
function lua_Proxy:Render() local function f() return 1 + f() end f() end
