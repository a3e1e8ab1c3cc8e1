function main/_//
init @0
mv fp sp
ld r1 #5
ld ra #16
jump @40
emit r1
ld r1 #5
ld ra #32
jump @80
emit r1
return
function double/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
ld r2 @-4(fp)
add r1 r1 r2
label @68 _double_return
mv sp fp
pop fp
pop ra
function inc/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
add r1 r1 #1
label @104 _inc_return
mv sp fp
pop fp
pop ra
jump @ra
