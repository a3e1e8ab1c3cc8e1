function main/_//
init @0
mv fp sp
ld r1 #10
ld r2 #3
ld ra #20
jump @28
emit r1
return
function diff/ii//i
push ra
push fp
mv fp sp
push r1
push r2
ld r1 @-4(fp)
ld r2 @-4(fp)
sub r1 r1 r2
label @60 _diff_return
mv sp fp
pop fp
pop ra
jump @ra
