function mean/f//
init @0
ld f0 #0.0
ld f1 #0.0
ld r0 #0
label @12 loop
add f1 f1 #1.0
add f0 f0 f1
add r0 r0 #1
lt r1 f1 #4.0
ifnz r1 @12
div f2 f0 f1
emit r0
emit f2
return
