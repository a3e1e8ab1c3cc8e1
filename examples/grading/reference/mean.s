function mean/f//
init @0
ld f1 #0.0
ld f2 #4.0
ld r1 #4
ld r2 #4
label @16 loop
add f1 f1 f2
sub f2 f2 #1.0
sub r2 r2 #1
ifnz r2 @16
div f3 f1 #4.0
emit r1
emit f3
return
