/* Guest program start-up: clear bss, set gp, run main, exit with its result. */
#include "kit_abi.h"
        .section .text.start, "ax"
        .globl _start
        .ent _start
_start:
        la      $t0, __bss_start
        la      $t1, __bss_end
1:      beq     $t0, $t1, 2f
        sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        b       1b
2:      la      $gp, _gp
        jal     main
        move    $a0, $v0
        jal     kit_exit
3:      b       3b
        .end _start
