function main/_//
init @0
mv fp sp
ld r1 #0
push r1
push r1
push r1
push r1
push r1
ld r1 #1
st r1 @-4(fp)
ld r1 #0
st r1 @-8(fp)
jump @76
label @48 _loop1
ld r1 @-8(fp)
ld r2 @-4(fp)
add r1 r1 r2
st r1 @-8(fp)
ld r1 @-4(fp)
add r1 r1 #1
st r1 @-4(fp)
label @76 _test2
ld r1 @-4(fp)
lte r1 r1 #100
ifnz r1 @48
ld r1 @-8(fp)
emit r1
ld r1 #2
st r1 @-12(fp)
jump @220
label @108 _loop3
ld r1 #1
st r1 @-16(fp)
ld r1 #2
st r1 @-20(fp)
jump @168
label @128 _loop5
ld r1 @-12(fp)
ld r2 @-20(fp)
rem r1 r1 r2
eq r1 r1 #0
ifz r1 @156
ld r1 #0
st r1 @-16(fp)
label @156 _endif8
ld r1 @-20(fp)
add r1 r1 #1
st r1 @-20(fp)
label @168 _test6
ld r1 @-20(fp)
ld r2 @-20(fp)
mul r1 r1 r2
ld r2 @-12(fp)
lte r1 r1 r2
ifnz r1 @128
ld r1 @-16(fp)
ifz r1 @208
ld r1 @-12(fp)
emit r1
label @208 _endif10
ld r1 @-12(fp)
add r1 r1 #1
st r1 @-12(fp)
label @220 _test4
ld r1 @-12(fp)
lt r1 r1 #60
ifnz r1 @108
return
