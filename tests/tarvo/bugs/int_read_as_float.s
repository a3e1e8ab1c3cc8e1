data @4020 #1.5
function main/_//
init @0
ld r1 #3
mul r1 r1 #4
st r1 @4016
ld f1 @4016
ld f2 @4020
add f1 f1 f2
emit f1
return
