/* A sky dome's projection, as a game calls it: ws_dome_project runs RTPS on V0 and returns
 * SXY2; ws_dome_run(out) calls it from two places, the first of which game.toml names as a dome
 * call site, and stores both answers in out[0] and out[1]. */
    .set noreorder
    .text
    .globl ws_dome_project
    .type ws_dome_project, @function
ws_dome_project:
    nop
    cop2  0x0180001
    nop
    nop
    mfc2  $v0, $14
    jr    $ra
    nop
    .size ws_dome_project, . - ws_dome_project

    .globl ws_dome_run
    .type ws_dome_run, @function
ws_dome_run:                       /* a0 = out */
    addiu $sp, $sp, -8
    sw    $ra, 0($sp)
    sw    $s0, 4($sp)
    move  $s0, $a0
    .globl ws_dome_call
ws_dome_call: jal ws_dome_project
    nop
    sw    $v0, 0($s0)
    .globl ws_plain_call
ws_plain_call: jal ws_dome_project
    nop
    sw    $v0, 4($s0)
    lw    $ra, 0($sp)
    lw    $s0, 4($sp)
    jr    $ra
    addiu $sp, $sp, 8
    .size ws_dome_run, . - ws_dome_run
