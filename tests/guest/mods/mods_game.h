/* What mods_game leaves in its result block. */
#pragma once

#define MODS_GAME_FRAMES 3
#define MODS_GAME_R_LAYOUT 0   /* the byte the layout store wrote (7, or 0 forced wide) */
#define MODS_GAME_R_FRAMES 1   /* frame function calls made */
#define MODS_GAME_R_CAMERA 2   /* the camera state set for 3 in the own view's game state */
#define MODS_GAME_RESULTS 3
