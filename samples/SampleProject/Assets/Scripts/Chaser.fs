-- Chaser: wanders back and forth, runs at the player who comes near, and
-- sends the player back to the start on touch (its collider is a trigger).
-- @export float patrolSpeed 2.0
-- @export float chaseSpeed 3.0
-- @export float detectRange 6.0

function start(self)
    local player = scene.findScript("player")
    if player then
        local p = player.transform.position
        self.playerStart = vec3(p.x, p.y, p.z)
    end
end

function onTriggerEnter(self, other)
    if other ~= scene.findScript("player") or not self.playerStart then return end
    other.transform.position = self.playerStart
    if other.rigidBody then other.rigidBody.velocity = vec3(0, 0, 0) end
    print("Caught! Back to the start")
end

return function(self, dt)
    local t = self.transform
    local player = scene.findScript("player")
    local distance = 999
    if player then
        local dx = player.transform.position.x - t.position.x
        local dz = player.transform.position.z - t.position.z
        distance = math.sqrt(dx * dx + dz * dz)
    end
    self.patrolTime = (self.patrolTime or 0) + dt
    if player and distance < detectRange then
        local dir = vec3(player.transform.position.x - t.position.x, 0,
                         player.transform.position.z - t.position.z):normalized()
        t.position.x = t.position.x + dir.x * chaseSpeed * dt
        t.position.z = t.position.z + dir.z * chaseSpeed * dt
    else
        t.position.z = t.position.z + math.sin(self.patrolTime) * patrolSpeed * dt
    end
end
