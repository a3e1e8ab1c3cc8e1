function main/_//
init @0
mv fp sp
ld r1 #0
push r1
push r1
ld r1 #0
st r1 @-4(fp)
ld r1 #1
st r1 @-8(fp)
jump @64
label @36 _loop1
ld r1 @-4(fp)
ld r2 @-8(fp)
add r1 r1 r2
st r1 @-4(fp)
ld r1 @-8(fp)
add r1 r1 #1
st r1 @-8(fp)
label @64 _test2
ld r1 @-8(fp)
lt r1 r1 #10
ifnz r1 @36
ld r1 @-4(fp)
emit r1
return
