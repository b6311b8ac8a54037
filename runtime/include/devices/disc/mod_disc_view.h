// The disc as mods see it, asked by the drive's image reader on every sector: data extents
// appended after the image, the plan's sector patches, and a replacement CD-audio track layout.
// The mod runtime fills the table (psx_mods_install); without one the reader sees the plain
// image. Main thread.
#pragma once
#include <cstdint>

struct PsxModDiscView {
    // `own_count` extended to the end of the last appended extent; unchanged when none.
    uint32_t (*sector_count)(uint32_t own_count);
    // First LBA of the appended extents; 0 when none.
    uint32_t (*extent_start)(void);
    // 1 when `lba` lies in an appended extent and the sector (raw 2352 or cooked 2048) was made.
    int (*read_extent)(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
    // Applies the plan's disc writes and overlays to a sector just read, in place.
    void (*patch_sector)(uint32_t lba, int raw, uint8_t *buffer, uint32_t length);
    // 1 + the appended audio tracks; 0 when the image's own tracks play.
    int (*cdda_track_count)(void);
    // Start LBA of track n >= 2, the lead-out for n = 0; 0 otherwise.
    uint32_t (*cdda_track_start)(int track);
    // 1 = 2352 bytes copied, 2 = read image LBA *source_lba instead, 0 = not an appended track.
    int (*read_cdda_sector)(uint32_t lba, uint8_t *buffer, uint32_t length, int32_t *source_lba);
};

// Copies the table (every entry set), or with null returns to the plain image.
void psx_set_mod_disc_view(const PsxModDiscView *view);
