/* The widescreen site kinds, each labelled where game.toml names it: ws_sites_run(out) runs
 * every site once with a fixed input and stores its result (a register, or 1/0 for a branch
 * taken or not) in out[], in the order listed in ws_sites.c. */
    .set noreorder
    .set noat
    .text

/* out[slot] = 1 when the branch at the label is taken. */
#define BRANCH(slot, label, ...) \
    li    $v0, 1;                 \
    .globl label; label: __VA_ARGS__, 9f; \
    nop;                          \
    li    $v0, 0;                 \
9:  sw    $v0, (slot * 4)($a0)

#define STORE(slot, reg) sw reg, (slot * 4)($a0)

/* out[slot] = the half-word x after the SH at the label stored it at ws_backdrop_x ($t3). */
#define BACKDROP(slot, label, x)    \
    li    $t0, x;                   \
    .globl label; label: sh $t0, 0($t3); \
    lh    $t1, 0($t3);              \
    nop;                            \
    STORE(slot, $t1)

/* out[slot] = 1 when the BLEZ at the label skips the face of the GTE's V0..V2 (RTPT, then
 * NCLIP's area in MAC0). */
#define NCLIP_BLEZ(slot, label)                                    \
    nop;  cop2 0x0280030; nop; nop; cop2 0x1400006; nop; nop;      \
    mfc2  $t1, $24; nop;                                           \
    BRANCH(slot, label, blez $t1)

    .globl ws_sites_run
    .type ws_sites_run, @function
ws_sites_run:
    /* 0: SLTI against the right edge, X = 350. */
    li    $t0, 350
    .globl ws_slti
ws_slti: slti $t1, $t0, 320
    STORE(0, $t1)
    /* 1: SLTI against the left edge, X = -40. */
    li    $t0, -40
    .globl ws_slti_lower
ws_slti_lower: slti $t1, $t0, 0
    STORE(1, $t1)
    /* 2, 3: BLTZ and BGEZ on X = -40. */
    BRANCH(2, ws_bltz, bltz $t0)
    BRANCH(3, ws_bgez, bgez $t0)
    /* 4: BLTZ on X = -40 in the high half-word. */
    lui   $t0, 0xFFD8
    BRANCH(4, ws_screen_x_bltz, bltz $t0)
    /* 5: SLTI with 0 on the same high-half X. */
    .globl ws_screen_x_slti0
ws_screen_x_slti0: slti $t1, $t0, 0
    STORE(5, $t1)
    /* 6: SLTIU range test of X = -40 against 320. */
    li    $t0, -40
    .globl ws_screen_x_sltiu
ws_screen_x_sltiu: sltiu $t1, $t0, 320
    STORE(6, $t1)
    /* 7: SLTU band test of X = -40 against a bound of 320 in a register. */
    li    $t2, 320
    .globl ws_screen_x_sltu
ws_screen_x_sltu: sltu $t1, $t0, $t2
    STORE(7, $t1)
    /* 8: LUI of a high-half edge, 160. */
    .globl ws_screen_x_lui
ws_screen_x_lui: lui $t1, 160
    STORE(8, $t1)
    /* 9: negated X, 0 - 100. */
    li    $t0, 100
    .globl ws_negsub
ws_negsub: subu $t1, $zero, $t0
    STORE(9, $t1)
    /* 10, 11: activation bias added to 300 + 10, and taken from it. */
    li    $t0, 300
    .globl ws_bias
ws_bias: addiu $t1, $t0, 10
    STORE(10, $t1)
    .globl ws_bias_lower
ws_bias_lower: addiu $t1, $t0, 10
    STORE(11, $t1)
    /* 12: activation range, 330 below 320. */
    li    $t0, 330
    .globl ws_range
ws_range: sltiu $t1, $t0, 320
    STORE(12, $t1)
    /* 13: vertex X range, 340 below 320. */
    li    $t0, 340
    .globl ws_vxrange
ws_vxrange: sltiu $t1, $t0, 320
    STORE(13, $t1)
    /* 14, 15: depth bounds, 350 below 300, signed and unsigned. */
    li    $t0, 350
    .globl ws_depth_slti
ws_depth_slti: slti $t1, $t0, 300
    STORE(14, $t1)
    .globl ws_depth_sltiu
ws_depth_sltiu: sltiu $t1, $t0, 300
    STORE(15, $t1)
    /* 16, 17: loads of a plane normal X (4096) and of an X clip bound (320). */
    la    $t3, ws_words
    .globl ws_plane_nx
ws_plane_nx: lw $t1, 0($t3)
    nop
    STORE(16, $t1)
    .globl ws_xclip_load
ws_xclip_load: lw $t1, 4($t3)
    nop
    STORE(17, $t1)
    /* 18, 19: half-word loads of the clip edges 0 and 320. */
    .globl ws_clip_edge_left
ws_clip_edge_left: lhu $t1, 8($t3)
    nop
    STORE(18, $t1)
    .globl ws_clip_edge_right
ws_clip_edge_right: lhu $t1, 10($t3)
    nop
    STORE(19, $t1)
    /* 20..23: kept branches (taken in 4:3): BLTZ -1, BNE 1, BEQ, BLEZ 0. */
    li    $t0, -1
    BRANCH(20, ws_keep_bltz, bltz $t0)
    li    $t0, 1
    BRANCH(21, ws_keep_bne, bne $t0, $zero)
    BRANCH(22, ws_keep_beq, beq $t0, $t0)
    BRANCH(23, ws_keep_blez, blez $zero)
    /* 24: masked reject: 0x10 is non-zero, but holds no bit of the mask 0x01. */
    li    $t0, 0x10
    BRANCH(24, ws_masked_reject, bne $t0, $zero)
    /* 25, 26: forced compare results: SLT 5 < 3 kept as 1, SLTI 1 < 5 kept as 0. */
    li    $t0, 5
    li    $t2, 3
    .globl ws_keep_slt
ws_keep_slt: slt $t1, $t0, $t2
    STORE(25, $t1)
    li    $t0, 1
    .globl ws_keep_slti
ws_keep_slti: slti $t1, $t0, 5
    STORE(26, $t1)
    /* 27: a scaled half-extent bound: 200 < 160. */
    li    $t0, 200
    li    $t2, 160
    .globl ws_scale
ws_scale: slt $t1, $t0, $t2
    STORE(27, $t1)
    /* 28: X packed in high half-words: -40 below 320. */
    lui   $t0, 0xFFD8
    lui   $t2, 320
    .globl ws_packed_x
ws_packed_x: sltu $t1, $t0, $t2
    STORE(28, $t1)
    /* 29..31: signed screen edges: li -160, li 160 (ORI) and LUI 100. */
    .globl ws_signed_addiu
ws_signed_addiu: addiu $t1, $zero, -160
    STORE(29, $t1)
    .globl ws_signed_ori
ws_signed_ori: ori $t1, $zero, 160
    STORE(30, $t1)
    .globl ws_signed_lui
ws_signed_lui: lui $t1, 100
    STORE(31, $t1)
    /* 32: a half field-of-view angle of 512. */
    .globl ws_angle
ws_angle: addiu $t1, $zero, 512
    STORE(32, $t1)
    /* 33, 34: the sign bits of a triangle's three screen X (-48 each) folded with AND. */
    li    $t9, 0x8000
    li    $a1, 0xFFD0
    li    $a2, 0xFFD0
    li    $a3, 0xFFD0
    li    $v0, 1
    .globl ws_sxy_and0
ws_sxy_and0: and $v1, $t9, $a1
    .globl ws_sxy_and1
ws_sxy_and1: and $v1, $v1, $a2
    .globl ws_sxy_and2
ws_sxy_and2: and $v1, $v1, $a3
    .globl ws_sxy_consumer
ws_sxy_consumer: bne $v1, $zero, 9f
    nop
    li    $v0, 0
9:  STORE(33, $v1)
    STORE(34, $v0)
    /* 35: an aspect cone: the object at X 1000, Z 1200 lies outside the 45-degree cone ahead
     * (forward X), so the game's compare (100 < 724) rejects it; widened by 53 it is inside. */
    la    $t4, ws_cone_object
    li    $t5, 1000
    li    $t6, 1200
    li    $t7, 0
    li    $t0, 100
    .globl ws_cone
ws_cone: slti $t1, $t0, 724
    STORE(35, $t1)
    /* 36..38: background X 0, 160 and 320 stored at a backdrop site and read back. */
    la    $t3, ws_backdrop_x
    BACKDROP(36, ws_backdrop_store0, 0)
    BACKDROP(37, ws_backdrop_store1, 160)
    BACKDROP(38, ws_backdrop_store2, 320)
    /* 39: the load of a split-screen half's viewport width, 160. */
    la    $t3, ws_words
    .globl ws_lv_width
ws_lv_width: lw $t1, 12($t3)
    nop
    STORE(39, $t1)
    /* 40: a face culled by BLEZ on its NCLIP: three points 1000 ahead at X 1500, 2000 and 1023
     * (Y 0, 100, 50) all land on the saturated screen edge X 1023, so the area is 0 and the face
     * is skipped; the points' unsaturated X give it a positive area. */
    mfc0  $t0, $12
    lui   $t1, 0x4000
    or    $t0, $t0, $t1
    mtc0  $t0, $12
    nop
    nop
    li    $t0, 4096
    li    $t1, 1000
    ctc2  $t0, $0
    ctc2  $zero, $1
    ctc2  $t0, $2
    ctc2  $zero, $3
    ctc2  $t0, $4
    ctc2  $zero, $5
    ctc2  $zero, $6
    ctc2  $t1, $7
    ctc2  $zero, $24
    ctc2  $zero, $25
    ctc2  $t1, $26
    li    $t0, 0x000005DC
    mtc2  $t0, $0
    mtc2  $zero, $1
    li    $t0, 0x006407D0
    mtc2  $t0, $2
    mtc2  $zero, $3
    li    $t0, 0x003203FF
    mtc2  $t0, $4
    mtc2  $zero, $5
    NCLIP_BLEZ(40, ws_nclip)
    /* 41: the same BLEZ on a face whose screen points (100, 0), (300, 200), (199, 99) lie on one
     * line, though at depths 1000, 999 and 1001 (H 1000) its unrounded points span a small
     * positive area. */
    ctc2  $zero, $7
    li    $t0, 100
    mtc2  $t0, $0
    li    $t0, 1000
    mtc2  $t0, $1
    li    $t0, 0x00C8012C
    mtc2  $t0, $2
    li    $t0, 999
    mtc2  $t0, $3
    li    $t0, 0x006400C8
    mtc2  $t0, $4
    li    $t0, 1001
    mtc2  $t0, $5
    NCLIP_BLEZ(41, ws_nclip_zero)
    jr    $ra
    nop
    .size ws_sites_run, . - ws_sites_run

/* The automatic cull hook: a function that compares X with the width (320) and Y with the
 * height (224), as culling code does; no site is listed for it. */
    .globl ws_auto_run
    .type ws_auto_run, @function
ws_auto_run:
    /* 0: SLTI 350 < 320. */
    li    $t0, 350
    slti  $t1, $t0, 320
    slti  $t2, $t0, 224
    STORE(0, $t1)
    /* 1: BLTZ on X = -40 whose delay slot compares it with the width. */
    li    $t0, -40
    li    $v0, 1
    bltz  $t0, 9f
    slti  $t1, $t0, 320
    li    $v0, 0
9:  STORE(1, $v0)
    /* 2, 3: a background's left and right edges from the camera X (3200 at 0x1F800176) divided
     * by 80 as games do it (the reciprocal 0x66666667, then SRA 5): 40 + 100 and 40 + 140. */
    lui   $t0, 0x6666
    ori   $t0, $t0, 0x6667
    lui   $t1, 0x1F80
    li    $t2, 3200
    sh    $t2, 0x176($t1)
    lh    $t2, 0x176($t1)
    nop
    mult  $t2, $t0
    nop
    mfhi  $t3
    sra   $t3, $t3, 5
    addiu $t4, $t3, 100
    addiu $t5, $t3, 140
    STORE(2, $t4)
    STORE(3, $t5)
    jr    $ra
    nop
    .size ws_auto_run, . - ws_auto_run

    .data
    .align 2
ws_words:
    .word 4096, 320
    .half 0, 320
    .word 160
/* The camera's forward vector (X, Z, Y in Q12), one object of type 0 and the three object
 * queues' counts, all empty. */
    .globl ws_cone_forward
ws_cone_forward:
    .half 4096, 0, 0
    .half 0
    .globl ws_cone_object
ws_cone_object:
    .word 0
    .globl ws_cone_queues
ws_cone_queues:
    .half 0, 0, 0, 0
ws_backdrop_x:
    .half 0, 0
