# The loop of float.tarvo: double arithmetic, the sum written once at the end.
        .text
main:   li    $t1, ITERATIONS    # set by bench/run.sh
        li.d  $f2, 0.0
        li.d  $f4, 0.0
        li.d  $f6, 0.5
        li.d  $f8, 1.25
loop:   mul.d $f2, $f2, $f6
        add.d $f2, $f2, $f8
        add.d $f4, $f4, $f2
        addiu $t1, $t1, -1
        bne   $t1, $zero, loop
        mov.d $f12, $f4
        li    $v0, 3
        syscall
        li    $v0, 10
        syscall
