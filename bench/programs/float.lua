-- The float loop of float.tarvo in Lua: `lua float.lua ITERATIONS`.
local r1 = tonumber(arg[1])  -- an integer in Lua 5.4, as the count is written
local f1, f4 = 0.0, 0.0
repeat
    f1 = f1 * 0.5
    f1 = f1 + 1.25
    f4 = f4 + f1
    r1 = r1 - 1
until r1 == 0
print(string.format("OUTPUT %.5f", f4))
