-- Spinner / collectible: turns about Y and bobs up and down around the
-- height it was placed at, for pickups such as coins and health orbs.
-- @export float spinSpeed 90.0
-- @export float bobHeight 0.3
-- @export float bobSpeed 2.0

function start(self)
    self.baseHeight = self.transform.position.y
end

return function(self, dt)
    local t = self.transform
    self.bobTime = (self.bobTime or 0) + dt
    t.rotation.y = t.rotation.y + spinSpeed * dt
    t.position.y = self.baseHeight + bobHeight * math.sin(self.bobTime * bobSpeed)
end
