function main/_//
init @0
mv fp sp
ld r6 #3
label @8 _loop
ld ra #16
jump @36
add r3 r3 r1
sub r6 r6 #1
ifnz r6 @8
emit r3
return
function roll/_//i
ld r4 #1
ld r5 #6
rand r1 r4 r5
jump @ra
