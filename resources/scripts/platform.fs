-- Moving platform: sways along X (3 units either way) while rising and
-- falling half a unit, around the place it was put; its path is fixed, so
-- it exports nothing.

function start(self)
    self.homeX = self.transform.position.x
    self.homeY = self.transform.position.y
end

return function(self, dt)
    local t = self.transform
    self.time = (self.time or 0) + dt
    t.position.x = self.homeX + 3 * math.sin(self.time)
    t.position.y = self.homeY + 0.5 * math.sin(0.7 * self.time)
end
