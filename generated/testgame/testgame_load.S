/* Load acceleration's guest side: a game library's VSync query, laid out as the VSync-query
   emulation models it (its variables behind lui 0x8009), and a loading screen's wait on the
   CD-ROM that polls it. */
        .set noreorder
        .set noat
        .section .text.testgame.load, "ax"

/* 0x80010400: a0 = -1 asks for the vertical-blank counter, returned in v0 at once; v1 is left
   holding the cached count of root counter 1. The waiting form (a0 >= 0) is not written out in
   this test game: it returns 0. */
        .globl tg_vsync
tg_vsync:
        lui     $v0, 0x8009
        lw      $v0, 0x10($v0)          /* the address of GPUSTAT */
        lui     $v1, 0x8009
        lw      $v1, 0x14($v1)          /* the address of root counter 1's count */
        addiu   $sp, $sp, -32           /* 0x80010410 */
        sw      $ra, 24($sp)
        sw      $s1, 20($sp)
        sw      $s0, 16($sp)
        lw      $s0, 0($v0)             /* 0x80010420: GPUSTAT */
        lw      $v0, 0($v1)             /* root counter 1 */
        lui     $v1, 0x8009
        lw      $v1, 0x18($v1)          /* its cached count */
        nop                             /* 0x80010430 */
        subu    $v0, $v0, $v1
        bgez    $a0, tg_vsync_wait
        andi    $s1, $v0, 0xFFFF
        lui     $v0, 0x8009             /* 0x80010440 */
        lw      $v0, 0x1C($v0)          /* the vertical-blank counter */
        j       tg_vsync_leave
        nop
tg_vsync_wait:                          /* 0x80010450 */
        j       tg_vsync_leave
        addu    $v0, $zero, $zero
        .fill   (0x130 - 0x58) / 4, 4, 0x0000000D   /* break: never reached */
tg_vsync_leave:                         /* 0x80010530 */
        lw      $ra, 24($sp)
        lw      $s1, 20($sp)
        lw      $s0, 16($sp)
        addiu   $sp, $sp, 32
        jr      $ra                     /* 0x80010540 */
        nop

/* 0x80010548: queries the vertical-blank counter until the CD-ROM raises its interrupt
   (I_STAT bit 2), as a loading screen waits for the next sector; v0 = the queries made. */
        .globl tg_wait_cd
tg_wait_cd:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        sw      $s0, 16($sp)
        addu    $s0, $zero, $zero
1:      jal     tg_vsync                /* 0x80010558 */
        addiu   $a0, $zero, -1
        lui     $t0, 0x1F80             /* 0x80010560: the return address of the query */
        lw      $t0, 0x1070($t0)
        andi    $t0, $t0, 4
        beq     $t0, $zero, 1b
        addiu   $s0, $s0, 1
        addu    $v0, $s0, $zero
        lw      $s0, 16($sp)
        lw      $ra, 20($sp)
        jr      $ra
        addiu   $sp, $sp, 24
        .balign 128
