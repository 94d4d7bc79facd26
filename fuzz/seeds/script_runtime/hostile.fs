local s = string.rep("a", 3000)
pcall(string.find, s, ".-.-.-x")
pcall(load, "\27Lua")
pcall(function() string.format = nil end)
return function(self, dt)
  pcall(function() while true do end end)
  self.transform.position.x = 0 / 0
end
