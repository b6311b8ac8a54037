/* The kit's boot ROM: a minimal BIOS for the project's own guest programs.
   At reset it installs the A0/B0/C0 call vectors in RAM and an empty event-control-block
   table (0x120/0x124), copies the PS-X EXE embedded at KIT_ROM_EXE_OFFSET to its load
   address (a body too large for the ROM is asked of the runner; with no EXE embedded it
   boots the disc in the CD-ROM drive: kit_disc_boot in bootrom_disc.c), clears its bss,
   runs the shell (a one-line intro that a boot skip answers), sets sp, fp and gp, leaves
   the boot exception vector (SR = 0) and jumps to the EXE's entry.
   The descriptor block at KIT_ROM_DESC_OFFSET names the shell and the anchor to which event
   handlers started by an emulated DeliverEvent return. */
#include "kit_abi.h"

#define ROM_BASE   0xBFC00000
#define EXE_HDR    (ROM_BASE + KIT_ROM_EXE_OFFSET)
#define EXE_BODY   (EXE_HDR + 0x800)

        .section .text.reset, "ax"
        .globl _reset
        .ent _reset
_reset:
        mtc0    $zero, $12              /* SR: no interrupts while we set up */
        mtc0    $zero, $13

        /* call vectors: three 16-byte stubs at 0xA0, 0xB0 and 0xC0 */
        la      $t0, vector_stubs
        li      $t1, 0xA00000A0
        li      $t2, 12
1:      lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t2, $t2, -1
        addiu   $t1, $t1, 4
        bnez    $t2, 1b

        /* event control blocks: all free */
        li      $t0, KIT_ECB_TABLE
        li      $t1, 0xA0000120
        sw      $t0, 0($t1)
        li      $t2, KIT_ECB_COUNT * KIT_ECB_SIZE
        sw      $t2, 4($t1)
        addu    $t2, $t2, $t0
10:     sw      $zero, 0($t0)
        addiu   $t0, $t0, 4
        bne     $t0, $t2, 10b

        /* the embedded EXE */
        li      $s0, EXE_HDR
        lw      $t0, 0($s0)
        li      $t1, 0x582D5350         /* "PS-X" */
        bne     $t0, $t1, no_exe
        lw      $t0, 4($s0)
        li      $t1, 0x45584520         /* " EXE" */
        bne     $t0, $t1, no_exe

        lw      $t1, 0x18($s0)          /* t_addr */
        lw      $t2, 0x1C($s0)          /* t_size */
        li      $t0, KIT_ROM_BODY_MAX
        sltu    $t0, $t0, $t2
        bnez    $t0, body_from_runner
        li      $t0, EXE_BODY
2:      beqz    $t2, exe_copied
        lw      $t3, 0($t0)
        addiu   $t0, $t0, 4
        sw      $t3, 0($t1)
        addiu   $t1, $t1, 4
        addiu   $t2, $t2, -4
        b       2b
exe_copied:
exe_loaded:
        lw      $t1, 0x28($s0)          /* b_addr */
        lw      $t2, 0x2C($s0)          /* b_size */
4:      beqz    $t2, 5f
        sw      $zero, 0($t1)
        addiu   $t1, $t1, 4
        addiu   $t2, $t2, -4
        b       4b
5:
        jal     kit_shell
        lw      $sp, 0x30($s0)          /* s_addr (+ s_size), or the default stack */
        lw      $t0, 0x34($s0)
        bnez    $sp, 6f
        li      $sp, KIT_DEFAULT_STACK
        move    $t0, $zero
6:      addu    $sp, $sp, $t0
        move    $fp, $sp
        lw      $gp, 0x14($s0)
        lw      $t0, 0x10($s0)          /* pc0 */
        la      $ra, program_returned
        jr      $t0

no_exe:
        li      $sp, KIT_DEFAULT_STACK
        jal     kit_disc_boot           /* the EXE header in RAM, or 0 after a line on the TTY */
        move    $s0, $v0
        bnez    $v0, exe_loaded
        li      $a0, KIT_EXIT_NO_EXE
        b       bios_exit

program_returned:
        move    $a0, $v0
        b       bios_exit
        .end _reset

/* Exceptions while BEV is set (during boot, or a program that never installed a handler). */
        .section .text.exception, "ax"
        .globl boot_exception
boot_exception:
        li      $a0, KIT_EXIT_BOOT_EXCEPTION
        b       bios_exit

/* The descriptor block (this section starts at offset 0x180). */
        .org    KIT_ROM_DESC_OFFSET - 0x180
        .ascii  "ZVKBIOS1"
        .word   kit_shell
        .word   kit_deliver_return

        .text
/* The runner stores the body and acknowledges; the registers are then left as the copy
   loop leaves them (source and destination past the body, count 0, the last word). */
body_from_runner:
        li      $t0, KIT_EXE_ACK
        sw      $zero, 0($t0)
        li      $t3, KIT_EXE_PORT
        sw      $s0, 0($t3)
        lw      $t3, 0($t0)
        sw      $zero, 0($t0)
        li      $t0, KIT_EXE_LOADED
        bne     $t3, $t0, body_missing
        addu    $t1, $t1, $t2
        li      $t0, EXE_BODY
        addu    $t0, $t0, $t2
        lw      $t3, -4($t1)
        move    $t2, $zero
        b       exe_copied
body_missing:
        li      $a0, KIT_EXIT_NO_EXE
        b       bios_exit

/* A0 table: 0x06 exit, 0x3C putchar, 0x3E puts. Every other call of the three tables stops
   the program with a line that names it (kit_unknown_call, bootrom_calls.c). */
bios_a0:
        li      $t0, 0x3C
        beq     $t1, $t0, bios_putchar
        li      $t0, 0x3E
        beq     $t1, $t0, bios_puts
        li      $t0, 0x06
        beq     $t1, $t0, bios_exit
        li      $a0, 0xA0
        b       unknown_call

/* B0 table: 0x3D putchar, 0x3F puts. */
bios_b0:
        li      $t0, 0x3D
        beq     $t1, $t0, bios_putchar
        li      $t0, 0x3F
        beq     $t1, $t0, bios_puts
        li      $a0, 0xB0
        b       unknown_call

bios_c0:
        li      $a0, 0xC0
unknown_call:
        move    $a1, $t1
        la      $t0, kit_unknown_call
        jr      $t0

/* The shell: the intro line, then back to the boot code with 0. */
kit_shell:
        la      $t0, shell_text
        li      $t1, KIT_TTY_PORT
11:     lbu     $t2, 0($t0)
        beqz    $t2, 12f
        sb      $t2, 0($t1)
        addiu   $t0, $t0, 1
        b       11b
12:     move    $v0, $zero
        jr      $ra

/* Event handlers run by an emulated DeliverEvent return here; the host stops at this address. */
kit_deliver_return:
        b       kit_deliver_return

shell_text:
        .asciz  "kit: shell\n"
        .align  2

bios_putchar:
        li      $t0, KIT_TTY_PORT
        sb      $a0, 0($t0)
        move    $v0, $a0
        jr      $ra

bios_puts:
        li      $t0, KIT_TTY_PORT
        move    $v0, $a0
7:      lbu     $t1, 0($a0)
        beqz    $t1, 8f
        sb      $t1, 0($t0)
        addiu   $a0, $a0, 1
        b       7b
8:      jr      $ra

bios_exit:
        li      $t0, KIT_EXIT_PORT
        sw      $a0, 0($t0)
9:      b       9b

/* Copied to RAM at 0xA0: each 16-byte stub jumps to its table's handler in ROM. */
        .set noreorder
vector_stubs:
        lui     $t2, %hi(bios_a0)
        addiu   $t2, $t2, %lo(bios_a0)
        jr      $t2
        nop
        lui     $t2, %hi(bios_b0)
        addiu   $t2, $t2, %lo(bios_b0)
        jr      $t2
        nop
        lui     $t2, %hi(bios_c0)
        addiu   $t2, $t2, %lo(bios_c0)
        jr      $t2
        nop
        .set reorder
