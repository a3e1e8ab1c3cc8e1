data @4000 #2.5
data @4004 #4.0
data @4008 #1.5
data @4012 #8.0
init @0
ld r1 #4000
ld r2 #4
ld ra #16
jump @32
st f1 @4100
ld f2 @4100
emit f2
return
label @32 mean
push ra
ld ra #44
jump @56
pop ra
mul f1 f1 #0.25
jump @ra
label @56 sum
ld f1 #0.0
mv r3 r1
mv r4 r2
label @68 _next
ld f2 @0(r3)
add f1 f1 f2
add r3 r3 #4
sub r4 r4 #1
ifnz r4 @68
jump @ra
