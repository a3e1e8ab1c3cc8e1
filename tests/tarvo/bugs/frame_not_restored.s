function main/_//
init @0
mv fp sp
ld r1 #3
push r1
label @12 _loop
ld r1 @-4(fp)
ld ra #24
jump @48
emit r1
ld r1 @-4(fp)
sub r1 r1 #1
st r1 @-4(fp)
ifnz r1 @12
return
function square/i//i
push r1
ld r2 @0(sp)
mul r1 r1 r2
jump @ra
