function main/_//
init @0
mv fp sp
ld r1 #84
push r1
ld r1 #36
push r1
ld ra #28
jump @44
pop r2
pop r2
emit r1
return
function gcd/ii//i
push ra
push fp
mv fp sp
ld r1 @12(fp)
ld r2 @8(fp)
ifz r2 @96
rem r3 r1 r2
push r2
push r3
ld ra #88
jump @44
pop r3
pop r3
label @96 _gcd_return
mv sp fp
pop fp
pop pc
