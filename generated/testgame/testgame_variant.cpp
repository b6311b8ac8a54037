// The test game as the linked variant.
#include "psx_dispatch.h"
#include "testgame.h"

extern "C" const PsxGeneratedTables psx_generated_tables = PSX_TESTGAME_TABLES_INIT;

// The test game's dispatch files carry their functions' code ranges: compiled overlay
// functions may be found by range as well as by entry.
__attribute__((constructor)) static void psx_cps_mark_game_ctor(void) { g_psx_cps_mode = 1; }
