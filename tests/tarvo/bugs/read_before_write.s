function main/_//
init @0
mv fp sp
ld r1 #7
ld ra #16
jump @24
emit r1
return
function triple/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
mul r1 r1 r5
label @48 _triple_return
mv sp fp
pop fp
pop ra
jump @ra
