function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Good", "Good") Manager:AddUnit("Daughter_dummy", "Daughter", "Bad", "Bad") end
function Unit:Good() while true do coroutine.yield() end end
function Unit:Bad() setmetatable(_G, {__index = function(t, k) while true do end end}) local x = undefined_name end
function lua_Proxy:Render() setmetatable(_G, {__index = function(t, k) while true do end end}) local x = undefined_name end
