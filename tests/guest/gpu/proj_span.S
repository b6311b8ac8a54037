/* The projection scene's drawing span: scene_span calls scene_draw from scene_span_start, which
   returns to scene_span_stop, so a span run from the first label to the second draws one frame. */
        .set noreorder
        .text
        .globl scene_span, scene_span_start, scene_span_stop
scene_span:
        addiu $sp, $sp, -8
        sw $ra, 4($sp)
scene_span_start:
        jal scene_draw
        nop
scene_span_stop:
        lw $ra, 4($sp)
        addiu $sp, $sp, 8
        jr $ra
        nop
