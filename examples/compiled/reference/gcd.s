function main/_//
init @0
mv fp sp
ld r1 #0
push r1
ld r1 #1071
ld r2 #462
ld ra #28
jump @144
emit r1
ld r1 #17
ld r2 #5
ld ra #48
jump @144
emit r1
ld r1 #0
ld r2 #9
ld ra #68
jump @144
emit r1
ld r1 #12
st r1 @-4(fp)
ld r1 @-4(fp)
mul r1 r1 #10
ld r2 @-4(fp)
mul r2 r2 #7
ld ra #104
jump @144
push r1
ld r1 #8
ld r2 #12
ld ra #124
jump @144
mv r2 r1
pop r1
add r1 r1 r2
emit r1
return
function gcd/ii//i
push ra
push fp
mv fp sp
push r1
push r2
ld r1 #0
push r1
jump @208
label @176 _loop6
ld r1 @-4(fp)
ld r2 @-8(fp)
rem r1 r1 r2
st r1 @-12(fp)
ld r1 @-8(fp)
st r1 @-4(fp)
ld r1 @-12(fp)
st r1 @-8(fp)
label @208 _test7
ld r1 @-8(fp)
neq r1 r1 #0
ifnz r1 @176
ld r1 @-4(fp)
label @224 _gcd_return
mv sp fp
pop fp
pop ra
jump @ra
