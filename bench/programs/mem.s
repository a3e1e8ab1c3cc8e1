# The loop of mem.tarvo: push and pop through the stack, a load and a store
# of one word. push and pop take two MIPS instructions each.
        .data
cell:   .word 0
        .text
main:   li    $t1, ITERATIONS    # set by bench/run.sh
        li    $t2, 0
        sw    $t2, cell
loop:   addiu $sp, $sp, -4       # push r1
        sw    $t1, 0($sp)
        lw    $t3, 0($sp)        # pop r3
        addiu $sp, $sp, 4
        lw    $t2, cell          # ld r2 @4096
        addu  $t2, $t2, $t3
        sw    $t2, cell          # st r2 @4096
        addiu $t1, $t1, -1
        bne   $t1, $zero, loop
        lw    $a0, cell
        li    $v0, 1
        syscall
        li    $v0, 10
        syscall
