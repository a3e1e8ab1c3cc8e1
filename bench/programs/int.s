# The integer loop of int.tarvo: five instructions an iteration.
        .text
main:   li    $t1, ITERATIONS     # set by bench/run.sh
        li    $t2, 0
        li    $t5, 3
loop:   addu  $t2, $t2, $t1
        mul   $t3, $t1, $t5
        addiu $t1, $t1, -1
        slt   $t4, $t3, $t2
        bne   $t1, $zero, loop
        move  $a0, $t2
        li    $v0, 1
        syscall
        li    $v0, 10
        syscall
