function main/i//
init @0
ld r1 #1
emit r1
return
