// Stands in for the mod runtime's disc view until the mod runtime exists: no mods, no changes.
#include "mod_disc_view.h"

uint32_t mod_runtime_disc_sector_count(uint32_t count) { return count; }
uint32_t mod_runtime_disc_extent_start(void) { return 0; }
int mod_runtime_read_disc_extent(uint32_t, int, char *, uint32_t) { return 0; }
void mod_runtime_patch_disc_sector(int, int, char *, int) {}
int mod_runtime_cdda_track_count(void) { return 0; }
uint32_t mod_runtime_cdda_track_start(int) { return 0; }
int mod_runtime_read_cdda_sector(uint32_t, char *, uint32_t, int *) { return 0; }
