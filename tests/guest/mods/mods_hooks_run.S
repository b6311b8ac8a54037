/* mods_run(out, block): each call the plug-in module or a site acts on, its answer stored in
   out[] at its slot of mods_hooks.h. The hooked functions stand at fixed addresses. */
#include "mods_hooks.h"
        .set noreorder
        .set noat

        .section .text.mods.fixed, "ax"
/* MODS_FILTERED: v0 = 0xBAD, also stored in mods_filter_mark. */
        .globl mods_filtered
mods_filtered:
        li      $v0, 0xBAD
        la      $t0, mods_filter_mark
        jr      $ra
        sw      $v0, 0($t0)

        .org    MODS_INSN_SITE - MODS_FILTERED
/* MODS_INSN_SITE: v0 = 7, until the program rewrites the word. */
        .globl mods_insn_site
mods_insn_site:
        addiu   $v0, $zero, 7
        jr      $ra
        nop

/* The immediate sites: v0 and v1 = 10 as written. */
        .globl mods_imm_fn
mods_imm_fn:
        .globl mods_imm_selected
mods_imm_selected:
        addiu   $v0, $zero, 10
        .globl mods_imm_beyond
mods_imm_beyond:
        addiu   $v1, $zero, 10
        jr      $ra
        nop

/* The clamp site: v0 = a0 through t0, which the clamp caps. */
        .globl mods_clamp_fn
mods_clamp_fn:
        addu    $t0, $a0, $zero
        .globl mods_clamp_site
mods_clamp_site:
        addu    $v0, $t0, $zero
        jr      $ra
        nop

        .text
        .globl mods_run
mods_run:
        addiu   $sp, $sp, -16
        sw      $ra, 12($sp)
        sw      $s0, 8($sp)
        sw      $s1, 4($sp)
        addu    $s0, $a0, $zero
        addu    $s1, $a1, $zero

        addu    $a0, $s1, $zero
        jal     tg_probe
        addu    $a1, $zero, $zero
        sw      $v0, (4 * MODS_R_PROBE)($s0)

        la      $t0, tg_probe
        lui     $t1, 0x2000
        or      $t0, $t0, $t1                   /* KSEG1 */
        addu    $a0, $s1, $zero
        jalr    $t0
        addu    $a1, $zero, $zero
        sw      $v0, (4 * MODS_R_KSEG1)($s0)

        li      $v0, MODS_UNTOUCHED
        addu    $a0, $s1, $zero
        jal     tg_probe
        li      $a1, MODS_FINISH_MARK
        sw      $v0, (4 * MODS_R_FINISHED)($s0)

        addu    $a0, $s1, $zero
        jal     tg_probe
        li      $a1, MODS_MOVE_MARK
        sw      $v0, (4 * MODS_R_MOVED)($s0)

        jal     MODS_GUEST_FUNCTION
        nop
        sw      $v0, (4 * MODS_R_ENTRIES)($s0)

        li      $v0, MODS_UNTOUCHED
        jal     mods_filtered
        li      $a0, 1
        sw      $v0, (4 * MODS_R_FILTERED)($s0)
        la      $t0, mods_filter_mark
        lw      $t1, 0($t0)
        nop
        sw      $t1, (4 * MODS_R_FILTERED_MARK)($s0)
        jal     mods_filtered
        addu    $a0, $zero, $zero
        sw      $v0, (4 * MODS_R_UNFILTERED)($s0)

        addu    $t9, $zero, $zero
        jal     mods_insn_site
        nop
        la      $t0, mods_insn_site
        li      $t1, MODS_INSN_REWRITE
        sw      $t1, 0($t0)
        jal     mods_insn_site
        nop
        sw      $t9, (4 * MODS_R_INSN_HOOKS)($s0)
        sw      $v0, (4 * MODS_R_INSN_REWRITTEN)($s0)

        jal     mods_imm_fn
        nop
        sw      $v0, (4 * MODS_R_IMM_SELECTED)($s0)
        sw      $v1, (4 * MODS_R_IMM_BEYOND)($s0)

        li      $a0, 0x7FFFFFFF
        jal     mods_clamp_fn
        nop
        sw      $v0, (4 * MODS_R_CLAMP_HIGH)($s0)
        jal     mods_clamp_fn
        li      $a0, -5
        sw      $v0, (4 * MODS_R_CLAMP_LOW)($s0)

        lw      $s1, 4($sp)
        lw      $s0, 8($sp)
        lw      $ra, 12($sp)
        jr      $ra
        addiu   $sp, $sp, 16

        .data
        .globl mods_filter_mark
mods_filter_mark:
        .word   0
