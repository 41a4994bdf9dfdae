Vector = {__gc = function() while true do end end}
function lua_Proxy:Init() end
function UnitManager:Init() Manager:AddUnit("Son_dummy", "Son", "Holder", "Good") end
function Unit:Good()
  while true do
    local p = self:GetPosition() local d = self:GetDirection()
    Vector.__gc = function() while true do end end
    collectgarbage("collect")
    coroutine.yield()
  end
end
function lua_Proxy:Render() local o = Proxy:GetScene():GetObject("Lamp") if o then o:GetPosition() end end
