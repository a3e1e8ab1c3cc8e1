function mean/f//
init @0
ld r1 #0
ld f1 #0.0
ld f2 #0.0
label @12 loop
add r1 r1 #1
add f2 f2 #1.0
add f1 f1 f2
neq r2 f2 #4.0
ifnz r2 @12
div f3 f1 f2
emit r1
emit f3
return
