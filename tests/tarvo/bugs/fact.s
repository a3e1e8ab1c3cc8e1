function main/_//
init @0
mv fp sp
ld r1 #5
ld ra #16
jump @24
emit r1
return
function fact/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
lte r1 r1 #1
ifz r1 @60
ld r1 #1
jump @96
label @60 _endif3
ld r1 @-4(fp)
push r1
ld r1 @-4(fp)
sub r1 r1 #1
ld ra #84
jump @24
mv r2 r1
pop r1
mul r1 r1 r2
label @96 _fact_return
mv sp fp
pop fp
pop ra
jump @ra
