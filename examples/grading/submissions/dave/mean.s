function mean/f//
init @0
ld r1 #0
ld r2 #1
ld r4 #0
label @12 loop
add r1 r1 r2
add r4 r4 #1
add r2 r2 #1
lte r3 r2 #4
ifnz r3 @12
div r5 r1 r4
emit r4
emit r5
return
