/* The test game: a few guest functions whose translations are written by hand beside it.
   The layout is fixed (no reordering, own linker script): the host functions name these
   addresses. Register names follow the o32 ABI. */
        .set noreorder
        .set noat
        .section .text.testgame, "ax"

/* 0x80010000: a0 = data block. Calls every other function; results go to the block. */
        .globl tg_main
tg_main:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        addu    $s0, $a0, $zero
        jal     tg_sum
        addiu   $a1, $zero, 8
        sw      $v0, 0($s0)             /* 0x80010018 */
        addiu   $v0, $zero, 100
        addu    $t0, $s0, $zero
        jal     tg_sum_loop             /* an alias entry in the middle of tg_sum */
        addiu   $a1, $zero, 2
        sw      $v0, 4($s0)             /* 0x8001002C */
        addiu   $a0, $zero, 1           /* EnterCriticalSection */
        syscall
        sw      $v0, 8($s0)
        addiu   $a0, $zero, 2           /* ExitCriticalSection */
        syscall
        addu    $a0, $s0, $zero
        jal     tg_mix
        nop
        sw      $v0, 12($s0)            /* 0x80010050 */
        addu    $a0, $s0, $zero
        jal     tg_chain
        nop
        sw      $v0, 16($s0)            /* 0x80010060 */
        jal     tg_veneer
        addu    $a0, $s0, $zero
        sw      $v0, 20($s0)            /* 0x8001006C */
        lw      $s0, 16($sp)
        lw      $ra, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 24

/* 0x80010080: sum of a1 words from a0. */
        .globl tg_sum
tg_sum:
        addu    $v0, $zero, $zero
        addu    $t0, $a0, $zero
        .globl tg_sum_loop
tg_sum_loop:                            /* 0x80010088 */
        lw      $t1, 0($t0)
        addiu   $a1, $a1, -1
        addu    $v0, $v0, $t1
        bne     $a1, $zero, tg_sum_loop
        addiu   $t0, $t0, 4
        jr      $ra                     /* 0x8001009C */
        nop

/* 0x800100A4: divide, multiply, narrow and unaligned stores, an I/O store, a branch whose
   delay slot overwrites its source. */
        .globl tg_mix
tg_mix:
        lw      $t0, 16($a0)
        lw      $t1, 20($a0)
        div     $zero, $t0, $t1
        mflo    $t2
        mfhi    $t3
        sw      $t2, 24($a0)
        sw      $t3, 28($a0)
        multu   $t0, $t0
        mflo    $t4
        sh      $t4, 32($a0)
        lb      $t5, 33($a0)
        swl     $t0, 37($a0)
        lui     $t6, 0x1F80
        sb      $t5, 0x2023($t6)
        beq     $t5, $zero, 1f
        addiu   $t5, $zero, 0
        addiu   $v0, $t5, 3             /* 0x800100E4 */
        jr      $ra
        nop
1:      addiu   $v0, $t5, 5             /* 0x800100F0 */
        jr      $ra
        nop

/* 0x800100FC: falls through into tg_tail. */
        .globl tg_chain
tg_chain:
        addiu   $v0, $zero, 0x55
        sw      $v0, 40($a0)
        .globl tg_tail
tg_tail:                                /* 0x80010104 */
        lw      $v1, 40($a0)
        jr      $ra
        addu    $v0, $v0, $v1

/* 0x80010110: no translation of its own (a stub). */
        .globl tg_veneer
tg_veneer:
        j       tg_tail
        nop

/* 0x80010118: leaves with sp moved and no continuation. */
        .globl tg_badsp
tg_badsp:
        addiu   $sp, $sp, -16
        jr      $zero
        nop

/* 0x80010124: replaced by a host override in the tests. */
        .globl tg_hooked
tg_hooked:
        jr      $ra
        nop

/* 0x8001012C: calls tg_hooked. */
        .globl tg_bail_main
tg_bail_main:
        addiu   $sp, $sp, -8
        sw      $ra, 4($sp)
        jal     tg_hooked
        nop
        lw      $ra, 4($sp)             /* 0x8001013C */
        jr      $ra
        addiu   $sp, $sp, 8

/* 0x80010148: the word 8 bytes into a0's block, plus 1. Its translation has an entry hook point
   for mod plug-ins, and its load a memory-address hook point. */
        .globl tg_probe
tg_probe:
        lw      $v0, 8($a0)
        jr      $ra
        addiu   $v0, $v0, 1
