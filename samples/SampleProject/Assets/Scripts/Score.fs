-- Score: shows how many orbs the player has collected, and "You win!" once
-- every orb is taken. The orbs count themselves in and add to the score.

return function(self, dt)
    -- Orbs further down the scene count themselves in during the first frame.
    if not self.ready then
        self.ready = true
        return
    end
    local total = self.orbsTotal or 0
    local got = self.orbsCollected or 0
    local text = "Orbs " .. got .. " / " .. total
    if total > 0 and got >= total then text = "You win!" end
    if text ~= self.ui.text then
        self.ui.text = text
        print(text)
    end
end
