local s = string.rep("x", 2^12)
function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Copier", "Copy") end
function Unit:Copy() while true do local t = s .. "y" local u = s:upper() local v = table.concat({s, s}) end end
function lua_Proxy:Render() while true do local t = s:rep(2) .. s:reverse() end end
