-- Orb: spins and bobs where it was placed. When the player touches it, it
-- chimes, adds one to the score on "HUD Title" and vanishes.
-- @export float spinSpeed 120.0
-- @export float bobHeight 0.25
-- @export float bobSpeed 2.0

function start(self)
    self.baseHeight = self.transform.position.y
    -- Every orb counts itself in, so the score knows how many there are.
    local score = scene.find("HUD Title")
    if score then score.orbsTotal = (score.orbsTotal or 0) + 1 end
end

function onTriggerEnter(self, other)
    if self.collected or other ~= scene.findScript("player") then return end
    self.collected = true
    if self.audio then self.audio:play() end
    local score = scene.find("HUD Title")
    if score then score.orbsCollected = (score.orbsCollected or 0) + 1 end
end

return function(self, dt)
    local t = self.transform
    if self.collected then
        -- Shrinks away while its chime plays, then goes.
        self.goneFor = (self.goneFor or 0) + dt
        t.scale = t.scale * math.max(0, 1 - 4 * dt)
        if self.goneFor > 1 then scene.destroy(self) end
        return
    end
    self.bobTime = (self.bobTime or 0) + dt
    t.rotation.y = t.rotation.y + spinSpeed * dt
    t.position.y = self.baseHeight + bobHeight * math.sin(self.bobTime * bobSpeed)
end
