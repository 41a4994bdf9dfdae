function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Good", "Good") Manager:AddUnit("Daughter_dummy", "Daughter", "Bad", "Bad") end
function Unit:Good() while true do coroutine.yield() end end
function Unit:Bad() local t = {} local i = 0 while true do i = i + 1 t[i] = string.rep('y', 4096) .. i end end
function lua_Proxy:Render() local t = {} local i = 0 while true do i = i + 1 t[i] = string.rep('y', 4096) .. i end end
