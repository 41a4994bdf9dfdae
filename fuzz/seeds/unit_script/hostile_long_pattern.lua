function lua_Proxy:Init() end
function UnitManager:Init() end
function lua_Proxy:Render()
  local scene = Proxy:GetScene()
  local t = {}
  scene:FillTableWithObjectNames(t, string.rep("(", 5000) .. "Lamp" .. string.rep(")", 5000))
  scene:FillTableWithGeomObjectNames(t, string.rep("(a{100})", 3) .. "{100}")
  scene:FillTableWithObjectNames(t, string.rep("a", 100000))
end
