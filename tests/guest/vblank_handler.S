/* Guest program: a VBlank interrupt handler installed at 0x80000080. The handler acknowledges
   I_STAT, counts in RAM, clobbers every general register and returns with jr k0; rfe. The main
   program fills the registers with patterns, enables VBlank (I_MASK bit 0) and SR IEc|IM2, and
   spins until the handler has counted VBLANK_FRAMES frames. Result block: the count, then a
   mask of the registers (bit r for register r) that did not come back intact; pass when the
   count is right and the mask is 0. */
#include "kit_abi.h"

#define VBLANK_FRAMES 10
#define PATTERN(r) (0x5A000000 + (r) * 0x10101)

        .set noreorder
        .set noat

        .macro fill r
        li      $\r, PATTERN(\r)
        .endm

        .macro clobber r
        li      $\r, 0xDEAD0000 + \r
        .endm

        /* mismatch bit of register r into t0 (t1 is scratch) */
        .macro check r
        li      $t1, PATTERN(\r)
        beq     $\r, $t1, 1f
        nop
        li      $t1, 1 << \r
        or      $t0, $t0, $t1
1:
        .endm

        .data
        .align  2
vbl_count:
        .word   0

        .text
        .globl  main
main:
        addiu   $sp, $sp, -48
        sw      $ra, 44($sp)
        sw      $s0, 0($sp)
        sw      $s1, 4($sp)
        sw      $s2, 8($sp)
        sw      $s3, 12($sp)
        sw      $s4, 16($sp)
        sw      $s5, 20($sp)
        sw      $s6, 24($sp)
        sw      $s7, 28($sp)
        sw      $fp, 32($sp)
        jal     kit_result_begin
        nop

        /* the exception vector: lui k0 / addiu k0 / jr k0 / nop */
        la      $t0, vector_code
        li      $t1, 0x80000080
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        lw      $t4, 8($t0)
        lw      $t5, 12($t0)
        sw      $t2, 0($t1)
        sw      $t3, 4($t1)
        sw      $t4, 8($t1)
        sw      $t5, 12($t1)

        lui     $t0, 0x1F80
        sw      $zero, 0x1070($t0)      /* acknowledge everything pending */
        li      $t1, 1
        sw      $t1, 0x1074($t0)        /* I_MASK: VBlank */

        .irp r, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 30
        fill    \r
        .endr

        la      $t0, vbl_count
        li      $t1, 0x401
        mtc0    $t1, $12                /* SR: IEc | IM2 */
spin:
        lw      $t1, 0($t0)
        nop
        slti    $t1, $t1, VBLANK_FRAMES
        bnez    $t1, spin
        nop
        mtc0    $zero, $12

        move    $t0, $zero
        .irp r, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 30
        check   \r
        .endr

        move    $s0, $t0                /* mask */
        la      $t0, vbl_count
        lw      $s1, 0($t0)             /* count */
        jal     kit_result_push
        move    $a0, $s1
        jal     kit_result_push
        move    $a0, $s0
        sltiu   $a0, $s0, 1
        xori    $t1, $s1, VBLANK_FRAMES
        sltiu   $t1, $t1, 1
        jal     kit_result_end
        and     $a0, $a0, $t1

        la      $a0, msg_count
        jal     kit_puts
        nop
        jal     kit_put_hex
        move    $a0, $s1
        la      $a0, msg_mask
        jal     kit_puts
        nop
        jal     kit_put_hex
        move    $a0, $s0
        jal     kit_putchar
        li      $a0, 10

        lw      $ra, 44($sp)
        lw      $s0, 0($sp)
        lw      $s1, 4($sp)
        lw      $s2, 8($sp)
        lw      $s3, 12($sp)
        lw      $s4, 16($sp)
        lw      $s5, 20($sp)
        lw      $s6, 24($sp)
        lw      $s7, 28($sp)
        lw      $fp, 32($sp)
        move    $v0, $zero
        jr      $ra
        addiu   $sp, $sp, 48

vector_code:
        lui     $k0, %hi(vblank_handler)
        addiu   $k0, $k0, %lo(vblank_handler)
        jr      $k0
        nop

vblank_handler:
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)      /* acknowledge I_STAT */
        la      $t0, vbl_count
        lw      $t1, 0($t0)
        nop
        addiu   $t1, $t1, 1
        sw      $t1, 0($t0)
        .irp r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 30
        clobber \r
        .endr
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

        .section .rodata
msg_count:
        .asciz  "vblank count="
msg_mask:
        .asciz  " lost="
