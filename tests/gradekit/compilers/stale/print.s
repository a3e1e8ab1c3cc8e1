function main/i//
init @0
ld r1 #999
emit r1
return
