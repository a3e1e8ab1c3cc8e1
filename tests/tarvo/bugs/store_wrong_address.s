data @4000 #0
data @4004 #0
function main/_//
init @0
ld r1 #5
ld ra #12
jump @48
ld r1 #7
ld ra #24
jump @48
ld r1 #9
ld ra #36
jump @48
ld r1 @4000
emit r1
return
function add_total/i//
ld r2 @4000
add r2 r2 r1
st r2 @4004
jump @ra
