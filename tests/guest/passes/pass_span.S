/* The scene's drawing span: scene_span calls scene_draw from scene_span_start, which returns
   to scene_span_stop, so a span run from the first label to the second draws one frame. The
   fault spans are run only by passes: each calls its routine between its own two labels. */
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

        .globl fault_spans
fault_spans:
        .globl loop_span_start, loop_span_stop
loop_span_start:
        jal fault_endless
        nop
loop_span_stop:
        .globl cd_span_start, cd_span_stop
cd_span_start:
        jal fault_cd_status
        nop
cd_span_stop:
        .globl spu_span_start, spu_span_stop
spu_span_start:
        jal fault_spu
        nop
spu_span_stop:
        jr $ra
        nop
