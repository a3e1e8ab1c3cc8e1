function main/_//
init @0
ld r1 #3
ld ra #12
jump @52
emit r1
ld r1 #-2
ld ra #28
jump @52
emit r1
ld r1 #0
ld ra #44
jump @52
emit r1
return
function sign/i//i
lt r2 r1 #0
ifz r2 @68
ld r1 #-1
jump @ra
label @68 _nonnegative
gt r2 r1 #0
ifz r2 @84
ld r1 #1
jump @ra
label @84 _zero
