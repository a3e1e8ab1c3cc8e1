function main/_//
init @0
mv fp sp
ld r1 #5
ld ra #20
push r1
jump @28
emit r1
return
function fact/i//i
push ra
push fp
mv fp sp
ld r1 @8(fp)
lte r2 r1 #1
ifz r2 @60
ld r1 #1
jump @88
label @60 recurse
sub r2 r1 #1
push r2
ld ra #76
jump @28
pop r2
ld r2 @8(fp)
mul r1 r1 r2
label @88 done
mv sp fp
pop fp
pop ra
jump @ra
