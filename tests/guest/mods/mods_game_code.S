/* The game's code where its own plug-ins expect it, copied there by mods_game.c: the main loop's
   call of the frame function (returning to 0x80014CD4), the frame function, the layout store
   at 0x80028DB4 that keeps a byte of v0, and the camera-state setter (answering its a1). */
	.set noreorder
	.set noat
	.section .rodata
	.align 2

	.globl mods_game_loop_call, mods_game_loop_call_end   /* copied to 0x80014CC4 */
mods_game_loop_call:
	addiu $sp, $sp, -8
	sw $ra, 0($sp)
	jal 0x800BD578
	nop
	lw $ra, 0($sp)
	addiu $sp, $sp, 8
	jr $ra
	nop
mods_game_loop_call_end:

	.globl mods_game_frame, mods_game_frame_end           /* copied to 0x800BD578 */
mods_game_frame:
	jr $ra
	nop
mods_game_frame_end:

	.globl mods_game_layout, mods_game_layout_end         /* copied to 0x80028DAC */
mods_game_layout:
	lui $at, 0x8011
	addiu $v0, $zero, 7
	sb $v0, -30082($at)
	jr $ra
	nop
mods_game_layout_end:

	.globl mods_game_camera, mods_game_camera_end         /* copied to 0x80031014 */
mods_game_camera:
	jr $ra
	addu $v0, $a1, $zero
mods_game_camera_end:
