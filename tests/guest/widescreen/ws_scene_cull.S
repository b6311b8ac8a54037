/* The scene's screen cull, as a game writes it: an object is drawn when its projected X is
 * not left of the screen (BLTZ) and left of its right edge (SLTI 320). Both compares are
 * sites of ws_scene's game.toml. */
    .set noreorder
    .text
    .globl ws_scene_visible
    .type ws_scene_visible, @function
ws_scene_visible:                  /* a0 = screen X; 1 when on screen */
    li    $v0, 0
    .globl ws_scene_cull_left
ws_scene_cull_left: bltz $a0, 1f
    nop
    .globl ws_scene_cull_right
ws_scene_cull_right: slti $v0, $a0, 320
1:  jr    $ra
    nop
    .size ws_scene_visible, . - ws_scene_visible
