# The parts of debug_overlay_loop in assembly: the wait function it copies to 0x800A0000, and
# the VBlank handler behind the exception vector (it touches only k0 and k1).
        .set noreorder
        .set noat
        .text

# The wait function: waits until the frame count at 0x80180000 differs from a1, then adds one to
# the calls at 0x80180004. Its loop starts at its entry, so that an interrupt taken in the loop
# may return there. Position independent (no jump but its return), so it runs wherever it is
# copied. a0 = 0x80180000.
        .globl overlay_fn_start
        .globl overlay_fn_end
overlay_fn_start:
        lw      $10, 0($4)
        nop
        beq     $10, $5, overlay_fn_start
        nop
        lw      $9, 4($4)
        nop
        addiu   $9, $9, 1
        jr      $31
        sw      $9, 4($4)
overlay_fn_end:

# Writes the vector's four words (lui k0 / addiu k0 / jr k0 / nop) at 0x80000080.
        .globl  overlay_install_vector
overlay_install_vector:
        la      $t0, vector_code
        li      $t1, 0x80000080
        lw      $t2, 0($t0)
        lw      $t3, 4($t0)
        lw      $t4, 8($t0)
        lw      $t5, 12($t0)
        sw      $t2, 0($t1)
        sw      $t3, 4($t1)
        sw      $t4, 8($t1)
        jr      $ra
        sw      $t5, 12($t1)

vector_code:
        lui     $k0, %hi(vblank_handler)
        addiu   $k0, $k0, %lo(vblank_handler)
        jr      $k0
        nop

# Acknowledges I_STAT, counts the frame and returns to where the interrupt came.
vblank_handler:
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)
        lui     $k0, 0x8018
        lw      $k1, 0($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0($k0)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe
