local s = string.rep("p", 2^12)
function lua_Proxy:Init() end
function UnitManager:Init() for i = 1, 100 do _ToLog(s) end end
function lua_Proxy:Render() while true do print(s, s) end end
