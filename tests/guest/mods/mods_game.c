/* The game's own plug-ins in a program: the game's code put where they hook it, the frame
   function called from the main loop's place a few times, the layout store run once, and the
   camera-state setter called in the own view's game state; the result block holds the byte
   stored and the camera state set. */
#include "kit.h"
#include "mods_game.h"

extern const u32 mods_game_loop_call[], mods_game_loop_call_end[];
extern const u32 mods_game_frame[], mods_game_frame_end[];
extern const u32 mods_game_layout[], mods_game_layout_end[];
extern const u32 mods_game_camera[], mods_game_camera_end[];

static void place(u32 address, const u32 *from, const u32 *end) {
    volatile u32 *to = (volatile u32 *)address;
    while (from < end) *to++ = *from++;
}

int main(void) {
    u32 k;
    kit_result_begin();
    place(0x80014CC4u, mods_game_loop_call, mods_game_loop_call_end);
    place(0x800BD578u, mods_game_frame, mods_game_frame_end);
    place(0x80028DACu, mods_game_layout, mods_game_layout_end);
    place(0x80031014u, mods_game_camera, mods_game_camera_end);
    for (k = 0; k < MODS_GAME_FRAMES; k++) ((void (*)(void))0x80014CC4u)();
    ((void (*)(void))0x80028DACu)();
    kit_result_push(*(volatile unsigned char *)0x80108A7Eu);
    kit_result_push(k);
    *(volatile unsigned char *)0x80108A7Eu = 0;
    *(volatile unsigned char *)0x80108A80u = 1;
    *(volatile unsigned char *)0x80108A81u = 1;
    kit_result_push(((u32(*)(u32, u32))0x80031014u)(0, 3));
    kit_puts("mods_game: layout ");
    kit_put_hex(*(volatile unsigned char *)0x80108A7Eu);
    kit_puts("\n");
    kit_result_end(1);
    kit_exit(0);
}
