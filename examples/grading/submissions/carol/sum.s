function main/i//
init @0
ld r1 #0
ld r2 #1
label @8 loop
add r1 r1 r2
lte r3 r2 #10
ifnz r3 @8
emit r1
return
