/* Reset: interrupts off, the cache control word, the kernel's variables copied from ROM and
   cleared, a stack in the top of user RAM, then the boot in C. The boot exception vector and
   the descriptor block the runtime reads to know the image. */
#include "kernel_abi.h"

        .set noreorder
        .section .text.reset, "ax"
        .globl _reset
_reset:
        mtc0    $zero, $12              /* SR: no interrupts, no isolated cache */
        mtc0    $zero, $13
        li      $t0, 0xFFFE0130         /* cache control: I-cache and scratchpad on */
        li      $t1, 0x0001E988
        sw      $t1, 0($t0)

        la      $t0, __data_load
        la      $t1, __data_start
        la      $t2, __data_end
1:      beq     $t1, $t2, 2f
        nop
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        b       1b
        addiu   $t1, $t1, 4
2:      la      $t1, __bss_start
        la      $t2, __bss_end
3:      beq     $t1, $t2, 4f
        nop
        sw      $zero, 0($t1)
        b       3b
        addiu   $t1, $t1, 4
4:      la      $sp, boot_stack_top
        move    $fp, $sp
        jal     kernel_boot
        nop
5:      b       5b
        nop

/* Exceptions while BEV is set: only during the reset code, before the vectors exist. */
        .section .text.bev, "ax"
        .globl bev_exception
bev_exception:
        li      $t0, KIT_EXIT_PORT
        li      $t1, KIT_EXIT_BOOT_EXCEPTION
        sw      $t1, 0($t0)
6:      b       6b
        nop

        .section .bss
        .align  3
        .space  0x1000
boot_stack_top:

        .section .rodata.descriptor, "a"
        .ascii  KERNEL_DESC_MAGIC
        .word   kernel_shell
        .word   0
