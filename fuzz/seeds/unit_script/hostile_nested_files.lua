depth = (rawget(_G, "depth") or 0) + 1
if depth < 1000 then dofileFromStorage("Units.lua") end
function lua_Proxy:Init() end
function UnitManager:Init() end
function lua_Proxy:Render() end
