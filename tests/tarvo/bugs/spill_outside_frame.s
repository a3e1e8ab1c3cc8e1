function main/_//
init @0
mv fp sp
ld r1 #4
ld ra #16
jump @24
emit r1
return
function f/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
st r1 @-8(fp)
ld r1 @-4(fp)
add r1 r1 #1
ld ra #64
jump @92
mv r2 r1
ld r1 @-8(fp)
mul r1 r1 r2
label @76 _f_return
mv sp fp
pop fp
pop ra
jump @ra
function g/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
add r1 r1 #1
label @116 _g_return
mv sp fp
pop fp
pop ra
jump @ra
