// The disc as mods see it: data extents appended after the image, sector patches, and a
// replacement CD-audio track layout. Owned by the mod runtime.
#pragma once
#include <cstdint>

// `count` extended to the end of the last appended extent; unchanged when nothing is appended.
uint32_t mod_runtime_disc_sector_count(uint32_t count);
// First LBA of the appended extents; 0 when none.
uint32_t mod_runtime_disc_extent_start(void);
// 1 when `lba` lies in an appended extent and the sector (raw 2352 or user 2048) was made.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, char *dst, uint32_t len);
// Applies the plan's disc writes to a sector just read, in place.
void mod_runtime_patch_disc_sector(int lba, int raw, char *data, int len);
// Tracks of the replacement CD-audio layout; 0 when there is none.
int mod_runtime_cdda_track_count(void);
// Start LBA of track n >= 2, the lead-out for n = 0; 0 otherwise.
uint32_t mod_runtime_cdda_track_start(int n);
// 1 = copied into dst, 2 = read image LBA *source instead, 0 = not an appended audio sector.
int mod_runtime_read_cdda_sector(uint32_t lba, char *dst, uint32_t len, int *source);
