function main/_//
init @0
ld r1 #0
ld r2 #7936
label @8 _clear
st r1 @0(r2)
add r2 r2 #4
lt r3 r2 #8188
ifnz r3 @8
ld r6 #0
label @28 _loop
mv r1 r6
ld ra #40
jump @64
add r6 r6 #1
lt r1 r6 #3200
ifnz r1 @28
ld r1 @7936
emit r1
return
function count/i//
push ra
div r2 r1 #50
mul r2 r2 #4
add r2 r2 #7936
ld r3 @0(r2)
add r3 r3 #1
st r3 @0(r2)
pop ra
jump @ra
