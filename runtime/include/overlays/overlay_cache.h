// Room overlays/cache (runtime/overlays/cache): the compiled-module cache, its file names and
// manifests, the scan that indexes it, the ABI sweep and its marker, the lazy manifest index,
// the eager load of BIOS-resident modules, the warm-up of small boot-text modules and the
// hand-off of freshly published modules. It uses the Linux back end and the module loader.
//
// Layout: {cache}/{game}/{gcc|tcc}/linux-x64/cg18_3d3adb8c_gc{config hash}_f0 holds the KSEG0
// modules, its folders "seg-kuseg" and "seg-kseg1" those of KUSEG and KSEG1. A module is
// RRRRRRRR_CCCCCCCC.so or RRRRRRRR_CCCCCCCC_XXXXXXXX.so (region address, region checksum, a
// field the loader does not use) with its manifest RRRRRRRR_CCCCCCCC.ranges beside it.
// Main thread unless said otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

#include "overlay_manifest.h"

enum : int {
    OVERLAY_CACHE_IDX_CAP = 4096,
    OVERLAY_PATH_MAX = 768,
    OVERLAY_LAZY_ROW_CAP = 65536,
    OVERLAY_LAZY_LINK_CAP = 524288,
    OVERLAY_TIER_GCC = 2,
    OVERLAY_TIER_TCC = 1,
};

extern "C" {
// 1 when name is a module name of either form, with the region and checksum fields stored
// through the non-null pointers (either case of hexadecimal digit); 0 otherwise (outputs unchanged).
int psx_overlay_cache_name_parse(const char *name, uint32_t *first, uint32_t *second);
}
// The segment of a module from the name of its folder: "seg-kuseg" 0x00000000, "seg-kseg1"
// 0xA0000000 (case ignored), anything else (and a path without a folder) 0x80000000.
uint32_t cache_seg_from_path(const char *path);
// The file name part of a path (after its last '/').
const char *overlay_cache_file_name(const char *path);

struct OverlayCacheEntry {
    uint32_t region;
    uint32_t region_checksum;
    uint32_t segment;
    uint64_t last_write;         // nanoseconds
    int32_t function_count;      // F records of its accepted manifest, 0 until indexed
    int32_t indexed_count;       // lazy rows made for it
    uint8_t tier;
    uint8_t manifest_indexed;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;          // the candidate table cannot hold it: never loaded
    int32_t loaded_check_count;  // loaded paths when loaded_check_result was computed (-1 never)
    int32_t loaded_check_result;
    char path[OVERLAY_PATH_MAX];
    // The manifest as the lazy index last read it: the identity, size and times of its file, and
    // where its records were kept (-1: missing or rejected), so that an unchanged manifest is
    // not read again by the next scan.
    uint8_t manifest_known;
    uint64_t manifest_stamp[5];
    int32_t manifest_first, manifest_records;
    uint32_t manifest_segment;
    // The folder it was found in and the change watch on its manifest: while trusted, nothing
    // changed since the manifest was last asked (-1: not watched).
    int32_t folder;
    int32_t manifest_watch;
    uint32_t folder_generation;
    uint8_t manifest_trusted;
};

int overlay_cache_count(void);
OverlayCacheEntry *overlay_cache_entry(int index);
// The index of the entry with this path, -1 when none.
int overlay_cache_find(const char *path);
// 1 when the entry's path is among the loaded modules' paths (cached per count of loaded paths).
int overlay_cache_entry_loaded(int index);
// Forgets every entry, lazy row and warm slot (loader initialisation).
void overlay_cache_reset(void);

// The scan: for "gcc" then "tcc", the tier folder and its segment folders are listed and swept,
// the resident flags read and the lazy index rebuilt; with PSX_OVERLAY_CACHE_INVENTORY set, the
// index is listed on standard error.
void overlay_cache_scan(void);

// Loads every BIOS-resident module that is indexed whole and not loaded yet (after each scan).
void load_bios_resident_shards(void);

// The lazy manifest index (rebuilt by every scan): rows made, and whether a table filled.
int overlay_lazy_row_count(void);
int overlay_lazy_overflow(void);

// On-demand load for an address dispatch found nothing for (segment bits, physical address): 1
// when a module with candidates was loaded. Never while loads are held. The regions tried since
// the last clear (their number, at most capacity stored), whether a module file was ever found,
// and the last CRC computed for a lazy row.
int overlay_try_load_region(uint32_t segment, uint32_t phys);
void overlay_lazy_tried_clear(void);
// 1 when a lazy row has exactly this entry (as written, segment bits included).
int overlay_lazy_has_entry(uint32_t entry);
int overlay_lazy_tried(uint32_t *out, int capacity);
int overlay_lazy_file_found(void);
uint32_t overlay_lazy_last_crc(void);
// For the lazy dump: the region base the on-demand load takes for an address; the lazy rows
// whose physical entry is the address's, in its three segments (their row numbers, at most max
// stored; their number); one row's record and module.
uint32_t overlay_lazy_region_base(uint32_t phys);
int overlay_lazy_rows_at(uint32_t phys, int *out, int max);
const OverlayManifestRecord *overlay_lazy_row_record(int row, int *cache_index);

// Warm-up of small boot-text modules off the main thread (started by loader initialisation).
void overlay_image_warm_seed_boot_text(void);
// A real load of the entry takes over: a queued slot is cancelled (before the load), a warm
// handle released (after it).
void overlay_warm_cancel(int index);
void overlay_warm_release(int index);
// The candidate table cannot hold the entry: with the table full, every slot is cancelled or
// released, once; otherwise (and afterwards) only the entry's.
void overlay_warm_drop_for_capacity(int index, int table_full);

// The check every load of a module from the cache makes before the module is mapped: its
// manifest is accepted and names the segment of its folder; otherwise the reason is in why
// (any thread).
int overlay_cache_vet_module(const char *canonical, void *ctx, char *why, size_t why_size);
