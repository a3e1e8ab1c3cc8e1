function main/_//
init @0
mv fp sp
ld r1 #0
push r1
push r1
push r1
push r1
push r1
push r1
push r1
push r1
ld r1 #1
st r1 @-4(fp)
ld r1 #2
st r1 @-8(fp)
ld r1 #3
st r1 @-12(fp)
ld r1 #4
st r1 @-16(fp)
ld r1 #5
st r1 @-20(fp)
ld r1 #6
st r1 @-24(fp)
ld r1 #7
st r1 @-28(fp)
ld r1 #8
st r1 @-32(fp)
ld r1 @-4(fp)
ld r2 @-8(fp)
ld r3 @-12(fp)
ld r4 @-16(fp)
ld r5 @-20(fp)
ld r6 @-24(fp)
ld r7 @-28(fp)
ld r8 @-32(fp)
add r7 r7 r8
mul r6 r6 r7
add r5 r5 r6
mul r4 r4 r5
add r3 r3 r4
mul r2 r2 r3
add r1 r1 r2
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
add r1 r1 r2
ld r2 @-12(fp)
add r1 r1 r2
ld r2 @-16(fp)
add r1 r1 r2
ld r2 @-20(fp)
add r1 r1 r2
ld r2 @-24(fp)
add r1 r1 r2
ld r2 @-28(fp)
add r1 r1 r2
ld r2 @-32(fp)
add r1 r1 r2
emit r1
ld r1 @-4(fp)
ld r2 @-8(fp)
add r1 r1 r2
ld r2 @-12(fp)
ld r3 @-16(fp)
add r2 r2 r3
mul r1 r1 r2
ld r2 @-20(fp)
ld r3 @-24(fp)
sub r2 r2 r3
ld r3 @-28(fp)
ld r4 @-32(fp)
sub r3 r3 r4
mul r2 r2 r3
sub r1 r1 r2
emit r1
return
