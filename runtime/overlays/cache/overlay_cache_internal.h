// What the files of the cache room share among themselves.
#pragma once
#include <cstdint>

#include "overlay_manifest.h"

struct OverlayCacheEntry;

// One function of an indexed module's manifest.
struct OverlayLazyRow {
    int32_t cache_index;
    OverlayManifestRecord record;
    int32_t validation_generation;
    uint8_t state;   // 255 not yet validated, 0 matches, 1 stale
    int32_t next_same_hash;
    int32_t next_same_module;
};
// A row (null past the last); the first row of an entry's hash chain (entries as written,
// follow next_same_hash; other entries share chains) and of a module (follow next_same_module),
// -1 ends; the rows linked to a 4 KiB page (their number, at most max stored).
OverlayLazyRow *overlay_lazy_row(int row);
int overlay_lazy_first_of_entry(uint32_t entry);
int overlay_lazy_first_of_module(int cache_index);
int overlay_lazy_page_rows(uint32_t page, int *out, int max);

// Removes an entry by moving the last one into its place (the ABI sweep).
void overlay_cache_remove(int index);
// The ABI sweep of one canonical folder: every module loaded once to ask its ABI tag, stale
// ones dropped from the index (their files stay), the folder's marker written when all pass.
void abi_preflight_sweep(const char *dir);
// The lazy manifest index built again from every entry's manifest.
void rebuild_lazy_manifest_index(void);
// Every warm slot idle, the warm-up thread stopped.
void overlay_warm_reset(void);

// Change watches of the manifests and the folders a scan lists (overlay_manifest_watch.cpp).
// A folder listed by the scan before the next rebuild: its number for the entries found there
// (-1 past the table). The drain, first in a rebuild, takes the changes seen since the last.
// An entry is armed before its manifest is asked, and trusted while nothing changed since.
int overlay_manifest_folder_seen(const char *dir);
void overlay_manifest_watch_drain(void);
void overlay_manifest_watch_arm(OverlayCacheEntry *e, const char *manifest_path);
int overlay_manifest_watch_trusted(const OverlayCacheEntry *e);
void overlay_manifest_watch_rebuilt(void);
void overlay_manifest_watch_reset(void);
