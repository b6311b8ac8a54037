/* The parts of debug_traces in assembly: the VBlank handler behind the exception vector (it
   touches only k0 and k1), the call of a function through JALR on a second stack, and the wait
   for the next VBlank. */
        .set noreorder
        .set noat

        .data
        .align  2
        .globl  g_vblanks
g_vblanks:
        .word   0
g_seen:                                 /* the count trace_wait last returned at */
        .word   0

        .bss
        .align  3
trace_stack:
        .space  1024
trace_stack_top:

        .text
/* Writes the vector's four words (lui k0 / addiu k0 / jr k0 / nop) at 0x80000080. */
        .globl  trace_install_vector
trace_install_vector:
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

        .globl  vblank_handler
vblank_handler:
        lui     $k1, 0x1F80
        sw      $zero, 0x1070($k1)      /* acknowledge I_STAT */
        la      $k0, g_vblanks
        lw      $k1, 0($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 0($k0)
        mfc0    $k0, $14
        nop
        jr      $k0
        rfe

/* trace_call(fn): fn runs with sp on trace_stack; the caller's sp and ra come back. */
        .globl  trace_call
trace_call:
        move    $t0, $sp
        la      $sp, trace_stack_top
        addiu   $sp, $sp, -16
        sw      $t0, 8($sp)
        sw      $ra, 12($sp)
        .globl  trace_call_site
trace_call_site:
        jalr    $a0
        nop
        lw      $ra, 12($sp)
        lw      $t0, 8($sp)
        nop
        jr      $ra
        move    $sp, $t0

/* Returns once the handler has counted another VBlank. */
        .globl  trace_wait
        .globl  trace_wait_loop
trace_wait:
        la      $t0, g_vblanks
        lw      $t1, 4($t0)
        nop
trace_wait_loop:
        lw      $v0, 0($t0)
        nop
        beq     $v0, $t1, trace_wait_loop
        nop
        jr      $ra
        sw      $v0, 4($t0)
