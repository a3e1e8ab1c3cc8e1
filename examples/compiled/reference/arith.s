function main/_//
init @0
mv fp sp
ld r1 #0
push r1
push r1
ld r1 #7
st r1 @-4(fp)
ld r1 #-3
st r1 @-8(fp)
ld r1 @-4(fp)
ld r2 @-8(fp)
mul r2 r2 #2
add r1 r1 r2
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
add r1 r1 r2
mul r1 r1 #2
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
sub r1 r1 r2
sub r1 r1 #1
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
div r1 r1 r2
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
rem r1 r1 r2
emit r1
ld r1 @-4(fp)
chs r1 r1
div r1 r1 #2
emit r1
ld r1 @-4(fp)
chs r1 r1
rem r1 r1 #2
emit r1
ld r1 #100000
mul r1 r1 #3
add r1 r1 #17
emit r1
ld r1 #2147483647
add r1 r1 #1
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
lt r1 r1 r2
ld r2 @-4(fp)
gte r2 r2 #7
mul r2 r2 #2
add r1 r1 r2
ld r2 @-4(fp)
ld r3 @-8(fp)
neq r2 r2 r3
mul r2 r2 #4
add r1 r1 r2
ld r2 @-4(fp)
chs r2 r2
ld r3 @-8(fp)
sub r3 r3 #4
eq r2 r2 r3
mul r2 r2 #8
add r1 r1 r2
emit r1
return
