/* An exception handler of the kind bare-metal programs install at 0x80000080: it records CAUSE,
   EPC and BadVaddr, counts the exception, and returns to exc_resume when a trial has set it
   (the faulting address holds no code to come back to), else behind the faulting word. */
        .set noreorder
        .set noat

        .data
        .align  2
        .globl  exc_record, exc_resume
exc_record:
        .word   0, 0, 0, 0              /* CAUSE, EPC, BadVaddr, count */
exc_resume:
        .word   0

        .text
        .globl  exc_vector_code
exc_vector_code:                        /* copied to 0x80000080 by exc_install */
        lui     $k0, %hi(exc_handler)
        addiu   $k0, $k0, %lo(exc_handler)
        jr      $k0
        nop

exc_handler:
        la      $k0, exc_record
        mfc0    $k1, $13
        nop
        sw      $k1, 0($k0)
        mfc0    $k1, $14
        nop
        sw      $k1, 4($k0)
        mfc0    $k1, $8
        nop
        sw      $k1, 8($k0)
        lw      $k1, 12($k0)
        nop
        addiu   $k1, $k1, 1
        sw      $k1, 12($k0)
        lw      $k1, 16($k0)
        nop
        bnez    $k1, 1f
        sw      $zero, 16($k0)
        mfc0    $k1, $14
        nop
        addiu   $k1, $k1, 4
1:      jr      $k1
        rfe
