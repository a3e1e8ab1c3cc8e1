function mean/f//
init @0
ld f1 #0.0
ld f2 #1.0
ld f4 #0.0
ld r1 #0
label @16 loop
add f1 f1 f2
add f4 f4 #1.0
add r1 r1 #1
add f2 f2 #1.0
lte r2 f2 #4.0
ifnz r2 @16
div f3 f1 f4
emit r1
emit f3
return
