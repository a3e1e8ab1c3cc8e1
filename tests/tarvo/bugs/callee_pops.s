function main/_//
init @0
ld r1 #20
push r1
ld r1 #22
push r1
ld ra #24
jump @32
emit r1
return
function add2/ii//i
pop r2
pop r1
add r1 r1 r2
jump @ra
