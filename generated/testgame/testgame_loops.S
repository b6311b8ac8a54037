/* The test game's loops: guest functions of the kinds games spend their time in, each run for
   as long as its arguments ask. They follow tg_bail_main in the text at fixed addresses (the
   host functions beside them name those addresses), from the next 128-byte boundary to the
   text's end on one. Register names follow the o32 ABI. */
        .set noreorder
        .set noat
        .section .text.testgame.loops, "ax"

/* a0 = destination, a1 = value, a2 = words (0: nothing). */
        .globl tg_memset
tg_memset:
        beq     $a2, $zero, 2f
        nop
1:      sw      $a1, 0($a0)
        addiu   $a2, $a2, -1
        bne     $a2, $zero, 1b
        addiu   $a0, $a0, 4
2:      jr      $ra
        nop

/* a0 = destination, a1 = source, a2 = words (0: nothing); copies forwards word by word. */
        .globl tg_memcpy
tg_memcpy:
        beq     $a2, $zero, 2f
        nop
1:      lw      $t0, 0($a1)
        addiu   $a1, $a1, 4
        addiu   $a2, $a2, -1
        sw      $t0, 0($a0)
        bne     $a2, $zero, 1b
        addiu   $a0, $a0, 4
2:      jr      $ra
        nop

/* a0 = buffer, a1 = words (at least 1): v0 = their sum, v1 = their XOR. */
        .globl tg_checksum
tg_checksum:
        addu    $v0, $zero, $zero
        addu    $v1, $zero, $zero
1:      lw      $t0, 0($a0)
        addiu   $a1, $a1, -1
        addu    $v0, $v0, $t0
        xor     $v1, $v1, $t0
        bne     $a1, $zero, 1b
        addiu   $a0, $a0, 4
        jr      $ra
        nop

/* a0 = 4x4 matrix of 4.12 fixed-point words by rows, a1 = input vectors, a2 = output
   vectors (4 words each), a3 = vectors (at least 1): out = (M * in) >> 12 per row. */
        .macro  TG_ROW row
        lw      $t4, (16 * \row)($a0)
        mult    $t4, $t0
        mflo    $t5
        lw      $t4, (16 * \row + 4)($a0)
        mult    $t4, $t1
        mflo    $t6
        addu    $t5, $t5, $t6
        lw      $t4, (16 * \row + 8)($a0)
        mult    $t4, $t2
        mflo    $t6
        addu    $t5, $t5, $t6
        lw      $t4, (16 * \row + 12)($a0)
        mult    $t4, $t3
        mflo    $t6
        addu    $t5, $t5, $t6
        sra     $t5, $t5, 12
        sw      $t5, (4 * \row)($a2)
        .endm
        .globl tg_matvec
tg_matvec:
1:      lw      $t0, 0($a1)
        lw      $t1, 4($a1)
        lw      $t2, 8($a1)
        lw      $t3, 12($a1)
        TG_ROW  0
        TG_ROW  1
        TG_ROW  2
        TG_ROW  3
        addiu   $a3, $a3, -1
        addiu   $a1, $a1, 16
        bne     $a3, $zero, 1b
        addiu   $a2, $a2, 16
        jr      $ra
        nop

/* a0 = first node ({next, value} words, next 0 ends the list), a1 = passes (at least 1):
   v0 = the sum of the values over every pass, v1 = the nodes visited. */
        .globl tg_list
tg_list:
        addu    $v0, $zero, $zero
        addu    $v1, $zero, $zero
1:      beq     $a0, $zero, 3f
        addu    $t0, $a0, $zero
2:      lw      $t1, 4($t0)
        lw      $t0, 0($t0)
        addu    $v0, $v0, $t1
        bne     $t0, $zero, 2b
        addiu   $v1, $v1, 1
3:      addiu   $a1, $a1, -1
        bne     $a1, $zero, 1b
        nop
        jr      $ra
        nop

/* GTE: a0 = triangles of three vertices ({XY, Z} words each), a1 = triangles (0: nothing),
   a2 = output, four words per front-facing triangle (its three screen XY and its ordering
   depth): v0 = the front-facing triangles. The caller loads the rotation, translation,
   projection and depth-scale registers. */
        .globl tg_transform
tg_transform:
        beq     $a1, $zero, 3f
        addu    $v0, $zero, $zero
1:      lwc2    $0, 0($a0)
        lwc2    $1, 4($a0)
        lwc2    $2, 8($a0)
        lwc2    $3, 12($a0)
        lwc2    $4, 16($a0)
        lwc2    $5, 20($a0)
        .word   0x4A280030              /* RTPT */
        .word   0x4B400006              /* NCLIP */
        mfc2    $t0, $24                /* MAC0 */
        addiu   $a0, $a0, 24
        bltz    $t0, 2f
        addiu   $a1, $a1, -1
        .word   0x4B58002D              /* AVSZ3 */
        swc2    $12, 0($a2)
        swc2    $13, 4($a2)
        swc2    $14, 8($a2)
        mfc2    $t1, $7                 /* OTZ */
        addiu   $v0, $v0, 1
        sw      $t1, 12($a2)
        addiu   $a2, $a2, 16
2:      bne     $a1, $zero, 1b
        nop
3:      jr      $ra
        nop
        .balign 128
