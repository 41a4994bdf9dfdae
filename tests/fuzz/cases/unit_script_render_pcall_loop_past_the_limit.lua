function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Good", "Good") end
function Unit:Good() while true do coroutine.yield() end end
function lua_Proxy:Render() T = T or {} while true do pcall(function() for i = 1, 1e9 do T[#T + 1] = {} end end) end end
