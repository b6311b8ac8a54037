/* Start-up of a program run by Exec: the kernel has cleared its bss and set gp; main gets
   Exec's two arguments and its result goes back to the caller. */
        .section .text.start, "ax"
        .globl _start
_start:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     main
        lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        jr      $ra
