/* The kernel's machine-level pieces: the code copied to the exception and call vectors, the
   exception entry that saves the interrupted registers in the current thread's TCB, the
   return that loads them back, the A0/B0/C0 call dispatch, and the small routines C cannot
   express (SR, the cache flush, setjmp/longjmp, calling a program, the thread syscall). */

        .set noreorder
        .set noat
        .text

/* TCB offsets: r[n] at 8 + 4n, then epc, hi, lo, sr, cause. */
#define R(n)     (8 + 4 * (n))
#define T_EPC    0x88
#define T_HI     0x8C
#define T_LO     0x90
#define T_SR     0x94
#define T_CAUSE  0x98

/* Copied to 0x80000080 (and 0x80000000): jump to the exception entry through k0. */
        .globl exception_vector_code
exception_vector_code:
        lui     $k0, %hi(kernel_exception)
        addiu   $k0, $k0, %lo(kernel_exception)
        jr      $k0
        nop

/* Copied to 0xA0, 0xB0 and 0xC0: 16 bytes each. */
        .globl call_vector_code
call_vector_code:
        lui     $t0, %hi(a0_dispatch)
        addiu   $t0, $t0, %lo(a0_dispatch)
        jr      $t0
        nop
        lui     $t0, %hi(b0_dispatch)
        addiu   $t0, $t0, %lo(b0_dispatch)
        jr      $t0
        nop
        lui     $t0, %hi(c0_dispatch)
        addiu   $t0, $t0, %lo(c0_dispatch)
        jr      $t0
        nop

/* The function number is in t1; a number past the table is a call the kernel lacks. */
        .macro  dispatch count, table, missing
        sltiu   $t0, $t1, \count
        beqz    $t0, \missing
        sll     $t0, $t1, 2
        la      $t2, \table
        addu    $t0, $t0, $t2
        lw      $t0, 0($t0)
        nop
        jr      $t0
        nop
        .endm

a0_dispatch:
        dispatch 0xC0, 0x80000200, unimplemented_a0
b0_dispatch:
        dispatch 0x5E, g_b0_table, unimplemented_b0
c0_dispatch:
        dispatch 0x1E, g_c0_table, unimplemented_c0

/* Table entries of calls the kernel does not implement: report (once) and return 0. */
        .globl unimplemented_a0, unimplemented_b0, unimplemented_c0
unimplemented_a0:
        b       unimplemented
        li      $t0, 0xA0
unimplemented_b0:
        b       unimplemented
        li      $t0, 0xB0
unimplemented_c0:
        li      $t0, 0xC0
unimplemented:
        addiu   $sp, $sp, -32
        sw      $ra, 28($sp)
        sw      $a2, 16($sp)
        sw      $a3, 20($sp)
        sw      $ra, 24($sp)
        move    $a3, $a1
        move    $a2, $a0
        move    $a1, $t1
        jal     kernel_unimplemented
        move    $a0, $t0
        lw      $ra, 28($sp)
        addiu   $sp, $sp, 32
        jr      $ra
        move    $v0, $zero

/* Exception entry: every register but k0 into the current TCB, then the C dispatcher on the
   kernel's exception stack. */
        .globl kernel_exception
kernel_exception:
        lui     $k0, 0x8000
        lw      $k0, 0x108($k0)
        nop
        lw      $k0, 0($k0)
        nop
        .irp    r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31
        sw      $\r, R(\r)($k0)
        .endr
        mfhi    $v0
        sw      $v0, T_HI($k0)
        mflo    $v0
        sw      $v0, T_LO($k0)
        mfc0    $v0, $12
        nop
        sw      $v0, T_SR($k0)
        mfc0    $v0, $13
        nop
        sw      $v0, T_CAUSE($k0)
        mfc0    $v0, $14
        nop
        sw      $v0, T_EPC($k0)
        la      $sp, g_exception_stack_top
        lw      $sp, 0($sp)
        nop
        move    $fp, $sp
        jal     exception_dispatch
        nop
        /* falls through: the dispatcher's work is done */

/* ReturnFromException: the current TCB's registers, SR (still with interrupts held by the
   pushed mode bits) and then its pc with RFE in the delay slot. */
        .globl return_from_exception
return_from_exception:
        lui     $k0, 0x8000
        lw      $k0, 0x108($k0)
        nop
        lw      $k0, 0($k0)
        nop
        lw      $v0, T_HI($k0)
        nop
        mthi    $v0
        lw      $v0, T_LO($k0)
        nop
        mtlo    $v0
        lw      $v0, T_SR($k0)
        nop
        mtc0    $v0, $12
        .irp    r, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 27, 28, 29, 30, 31
        lw      $\r, R(\r)($k0)
        .endr
        lw      $k0, T_EPC($k0)
        nop
        jr      $k0
        rfe

/* The exception exit hook: longjmp into the hook's buffer with 1 (still in exception). */
        .globl run_exit_hook
run_exit_hook:
        b       longjmp
        li      $a1, 1

        .set at
        .globl sr_write
sr_write:
        mtc0    $a0, $12
        jr      $ra
        nop

        .globl irq_disable
irq_disable:
        mfc0    $v0, $12
        li      $t0, ~1
        and     $t0, $v0, $t0
        mtc0    $t0, $12
        jr      $ra
        nop

/* Puts back the interrupt enable bit irq_disable cleared. */
        .globl irq_restore
irq_restore:
        mfc0    $t0, $12
        andi    $a0, $a0, 1
        li      $t1, ~1
        and     $t0, $t0, $t1
        or      $t0, $t0, $a0
        mtc0    $t0, $12
        jr      $ra
        nop

/* FlushCache: every I-cache line invalidated through the isolated cache in tag-test mode.
   Runs from uncached ROM with interrupts off. */
        .globl flush_cache
flush_cache:
        mfc0    $t0, $12
        li      $t1, 0xFFFE0130
        lw      $t2, 0($t1)
        mtc0    $zero, $12
        li      $t3, 0x804
        sw      $t3, 0($t1)
        lui     $t3, 1
        mtc0    $t3, $12
        move    $t4, $zero
        li      $t5, 0x1000
1:      sw      $zero, 0($t4)
        addiu   $t4, $t4, 16
        bne     $t4, $t5, 1b
        nop
        mtc0    $zero, $12
        sw      $t2, 0($t1)
        mtc0    $t0, $12
        jr      $ra
        nop

/* setjmp/longjmp over the 0x30-byte buffer: ra, sp, fp, s0-s7, gp. */
        .globl setjmp
setjmp:
        sw      $ra, 0($a0)
        sw      $sp, 4($a0)
        sw      $fp, 8($a0)
        sw      $s0, 12($a0)
        sw      $s1, 16($a0)
        sw      $s2, 20($a0)
        sw      $s3, 24($a0)
        sw      $s4, 28($a0)
        sw      $s5, 32($a0)
        sw      $s6, 36($a0)
        sw      $s7, 40($a0)
        sw      $gp, 44($a0)
        jr      $ra
        move    $v0, $zero

        .globl longjmp
longjmp:
        lw      $ra, 0($a0)
        lw      $sp, 4($a0)
        lw      $fp, 8($a0)
        lw      $s0, 12($a0)
        lw      $s1, 16($a0)
        lw      $s2, 20($a0)
        lw      $s3, 24($a0)
        lw      $s4, 28($a0)
        lw      $s5, 32($a0)
        lw      $s6, 36($a0)
        lw      $s7, 40($a0)
        lw      $gp, 44($a0)
        jr      $ra
        move    $v0, $a1

/* Runs a loaded program from its 0x3C-byte header (a0) with arguments a1, a2: sp, fp, gp, ra
   and s0 are kept in the header's last five words while it runs; the program's result. */
        .globl exec_call
exec_call:
        sw      $sp, 0x28($a0)
        sw      $fp, 0x2C($a0)
        sw      $gp, 0x30($a0)
        sw      $ra, 0x34($a0)
        sw      $s0, 0x38($a0)
        move    $s0, $a0
        lw      $t0, 0x20($a0)          /* stack base */
        lw      $t1, 0x24($a0)          /* stack offset */
        beqz    $t0, 1f
        nop
        addu    $sp, $t0, $t1
        move    $fp, $sp
1:      lw      $gp, 0x04($a0)
        lw      $t0, 0x00($a0)          /* pc0 */
        move    $a0, $a1
        jalr    $t0
        move    $a1, $a2
        lw      $sp, 0x28($s0)
        lw      $fp, 0x2C($s0)
        lw      $gp, 0x30($s0)
        lw      $ra, 0x34($s0)
        lw      $s0, 0x38($s0)
        jr      $ra
        nop

/* ChangeThreadSubFunction: syscall 3 with the new TCB in a1. The switched-out thread keeps
   v0 = 1 and comes back at ra. */
        .globl change_thread_syscall
change_thread_syscall:
        move    $a1, $a0
        li      $a0, 3
        li      $v0, 1
        syscall
        jr      $ra
        nop
