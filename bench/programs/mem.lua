-- The loop of mem.tarvo in Lua: memory is a table of 2048 words, the stack
-- grows down from its top. `lua mem.lua ITERATIONS`.
local r1 = tonumber(arg[1])  -- an integer in Lua 5.4, as the count is written
local memory = {}
for i = 0, 2047 do memory[i] = 0 end
local sp, cell = 2048, 1024
local r2, r3 = 0, 0
memory[cell] = r2
repeat
    sp = sp - 1
    memory[sp] = r1   -- push r1
    r3 = memory[sp]   -- pop r3
    sp = sp + 1
    r2 = memory[cell]
    r2 = r2 + r3
    memory[cell] = r2
    r1 = r1 - 1
until r1 == 0
print(string.format("OUTPUT %d", memory[cell]))
