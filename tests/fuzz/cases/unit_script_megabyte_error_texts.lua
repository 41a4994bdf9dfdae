function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Good", "Good") Manager:AddUnit("Daughter_dummy", "Daughter", "Bad", "Bad") end
function Unit:Good() while true do coroutine.yield() end end
function Unit:Bad() error(string.rep('2:', 500000)) end
function lua_Proxy:Render() error(string.rep('1:', 500000)) end
