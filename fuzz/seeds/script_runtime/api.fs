function start(self) self.n = 0 end
return function(self, dt)
  self.n = (self.n or 0) + 1
  local t = self.transform
  t.position = t.position + vec3(1, 0, 0) * dt
  t.rotation.y = t.rotation.y + 90 * dt
  local o = scene.find("Target")
  if o then self:turnTowards(o.transform.position, 0.5) end
  if self.n == 1 then local c = scene.spawn(self, vec3(0, 1, 0)) scene.destroy(c) end
  if self.rigidBody then self.rigidBody.velocity.y = 1 end
  if self.ui then self.ui.text = "n " .. self.n end
  if self.light then self.light.color = vec4(1, 0, 0, 1) end
  print(string.format("%d %s", self.n, tostring(input.held("Jump"))), time.now)
end
