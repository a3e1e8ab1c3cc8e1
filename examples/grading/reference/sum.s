function main/i//
init @0
ld r1 #0
ld r2 #10
label @8 loop
add r1 r1 r2
sub r2 r2 #1
ifnz r2 @8
emit r1
return
