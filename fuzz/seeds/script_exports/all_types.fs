-- A script with one declaration of every kind.
-- @export float speed 5.0
-- @export int lives 3
-- @export bool loop true
-- @export string label "say \"hi\""
-- @export color tint 1 0.5 0.25 1
-- @export vec3 offset 0 1 -2
-- @export enum mode "a;b;c" 1
-- @export entityref target camera
-- @export float bad nan
--[[ a block
comment ]]
return function(self, dt)
    print("x", { [1] = "(" })
end
