function main/_//
init @0
mv fp sp
ld r1 #0
push r1
ld r1 #0
st r1 @-4(fp)
jump @52
label @24 _loop1
ld r1 @-4(fp)
ld ra #36
jump @100
emit r1
ld r1 @-4(fp)
add r1 r1 #1
st r1 @-4(fp)
label @52 _test2
ld r1 @-4(fp)
lte r1 r1 #15
ifnz r1 @24
ld r1 #10
ld ra #76
jump @200
emit r1
ld r1 #13
ld ra #92
jump @200
emit r1
return
function fib/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
lt r1 r1 #2
ifz r1 @136
ld r1 @-4(fp)
jump @184
label @136 _endif7
ld r1 @-4(fp)
sub r1 r1 #1
ld ra #152
jump @100
push r1
ld r1 @-4(fp)
sub r1 r1 #2
ld ra #172
jump @100
mv r2 r1
pop r1
add r1 r1 r2
label @184 _fib_return
mv sp fp
pop fp
pop ra
jump @ra
function fact/i//i
push ra
push fp
mv fp sp
push r1
ld r1 @-4(fp)
lte r1 r1 #1
ifz r1 @236
ld r1 #1
jump @280
label @236 _else10
ld r1 @-4(fp)
push r1
ld r1 @-4(fp)
sub r1 r1 #1
ld ra #260
jump @200
mv r2 r1
pop r1
mul r1 r1 r2
jump @280
label @276 _endif11
ld r1 #0
label @280 _fact_return
mv sp fp
pop fp
pop ra
jump @ra
