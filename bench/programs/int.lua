-- The integer loop of int.tarvo in Lua: `lua int.lua ITERATIONS`. Lua's
-- integers do not wrap at 32 bits; the suite checks the printed values on a
-- count too small for wrapping to matter.
local r1 = tonumber(arg[1])  -- an integer in Lua 5.4, as the count is written
local r2, r3, r4 = 0, 0, 0
repeat
    r2 = r2 + r1
    r3 = r1 * 3
    r1 = r1 - 1
    r4 = r3 < r2 and 1 or 0
until r1 == 0
print(string.format("OUTPUT %d %d", r2, r4))
