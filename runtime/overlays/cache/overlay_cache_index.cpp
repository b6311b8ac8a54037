// The cache index: one entry per module file found in the tier folders, never removed by a
// rescan (except by the ABI sweep), so its flags survive. Each folder is listed once per scan;
// a file already indexed costs a name lookup, only a new one is asked for its write time.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "overlay_cache.h"
#include "overlay_cache_internal.h"
#include "overlay_loader_state.h"
#include "overlay_module_services.h"
#include "overlay_modules.h"
#include "overlay_posix.h"
#include "psx_demand_zero.h"
#include "psx_env.h"

namespace {

// Twice as many slots as entries, so at least half stay empty and a probe always meets an empty
// one. The code masks with kPathSlots - 1, which needs a power of two, and entry index + 1 has to
// fit in an int16_t.
constexpr int kPathSlots = 2 * OVERLAY_CACHE_IDX_CAP;
constexpr char kResidentMark[] = "psxzorvek bios resident shard v1";

OverlayCacheEntry (&s_cache_idx)[OVERLAY_CACHE_IDX_CAP] = psx_zero_table<OverlayCacheEntry[OVERLAY_CACHE_IDX_CAP]>();
int s_cache_idx_count = 0;
int16_t s_path_slot[kPathSlots];   // entry index + 1, 0 empty

// 32-bit FNV-1a over the exact bytes, so two spellings of one path usually start at different
// slots. Lookups therefore count on the canonical folder form that the scan stores.
uint32_t path_hash(const char *p) {
    uint32_t h = 0x811C9DC5u;
    for (; *p; p++) h = (h ^ (uint8_t)*p) * 16777619u;
    return h;
}

// Linear probing: the entry takes the first empty slot from its hash on, wrapping at the end.
// Nothing here looks for the path first, so an entry must be indexed only once.
void index_path(int entry) {
    uint32_t h = path_hash(s_cache_idx[entry].path) & (kPathSlots - 1);
    while (s_path_slot[h]) h = (h + 1) & (kPathSlots - 1);
    s_path_slot[h] = (int16_t)(entry + 1);
}

void reindex_paths() {
    std::memset(s_path_slot, 0, sizeof s_path_slot);
    for (int i = 0; i < s_cache_idx_count; i++) index_path(i);
}

constexpr const char *kSegments[] = {"seg-kuseg", "seg-kseg1"};

// The segment folders a tier folder's listing found, those of the first name first.
struct SegmentFolders {
    std::vector<std::string> found[2];
};

struct FolderScan {
    char dir[OVERLAY_PATH_MAX];
    size_t dir_len;
    uint32_t segment;
    int tier;
    int folder;
    bool full_noted;
    // Module paths without their extension, shared by all folders of one scan: note_resident fills
    // the set, refresh_resident reads it once the folders are done.
    std::unordered_set<std::string> *resident;
    SegmentFolders *segments;
};

// The folder's path joined with a name; false when it does not fit.
bool folder_path(const FolderScan &f, const char *name, char *out) {
    const size_t n = std::strlen(name);
    // Room is needed for the slash and the terminating zero: a folder of 10 characters and a name
    // of 20 make 31 characters, 32 bytes.
    if (f.dir_len + 1 + n >= OVERLAY_PATH_MAX) return false;
    std::memcpy(out, f.dir, f.dir_len);
    out[f.dir_len] = '/';
    std::memcpy(out + f.dir_len + 1, name, n + 1);
    return true;
}

// A path too long to build counts as not seen; add_file then skips it for the same reason.
bool seen_file(const char *name, void *ctx) {
    char path[OVERLAY_PATH_MAX];
    return folder_path(*static_cast<FolderScan *>(ctx), name, path) && overlay_cache_find(path) >= 0;
}

// Returns 0 only when the table is full. A name of another form or a path that does not fit is
// skipped with 1.
int add_file(const char *name, uint64_t mtime, void *ctx) {
    FolderScan &f = *static_cast<FolderScan *>(ctx);
    uint32_t region, checksum;
    if (!psx_overlay_cache_name_parse(name, &region, &checksum)) return 1;
    if (s_cache_idx_count >= OVERLAY_CACHE_IDX_CAP) {
        overlay_loader_note("*** CACHE INDEX FULL (%d): further DLLs in %s are being IGNORED \xE2\x80\x94 their regions will "
                            "run interpreted. Raise CACHE_IDX_CAP.",
                            OVERLAY_CACHE_IDX_CAP, f.dir);
        return 0;
    }
    OverlayCacheEntry &e = s_cache_idx[s_cache_idx_count];
    // The slot is filled before the count covers it, so a path that does not fit leaves the slot
    // free for the next file.
    e = OverlayCacheEntry{};
    if (!folder_path(f, name, e.path)) return 1;
    e.region = region;
    e.region_checksum = checksum;
    e.segment = f.segment;
    e.last_write = mtime;
    e.tier = (uint8_t)f.tier;
    // No real count of loaded paths is -1, so the first overlay_cache_entry_loaded has to ask.
    e.loaded_check_count = -1;
    e.folder = f.folder;
    e.manifest_watch = -1;
    index_path(s_cache_idx_count++);
    return 1;
}

// The name must end in ".resident", since that many characters are cut unchecked.
// "00010000_89ABCDEF.resident" leaves the folder and "00010000_89ABCDEF", the same key
// refresh_resident makes from the module's path.
void note_resident(const char *name, void *ctx) {
    FolderScan &f = *static_cast<FolderScan *>(ctx);
    f.resident->insert(std::string(f.dir) + "/" + std::string(name, std::strlen(name) - (sizeof ".resident" - 1)));
}

void note_folder(const char *name, void *ctx) {
    FolderScan &f = *static_cast<FolderScan *>(ctx);
    for (int i = 0; i < 2; i++)
        if (strcasecmp(name, kSegments[i]) == 0) f.segments->found[i].push_back(std::string(f.dir) + "/" + name);
}

// Lists one folder (its canonical form names the entries) and sweeps it; a tier folder's
// segment folders are noted in segments (when given) by the same listing.
void scan_one_cache_dir(const char *dir, int tier, std::unordered_set<std::string> *resident, SegmentFolders *segments) {
    FolderScan f{};
    if (!overlay_path_canonicalize(dir, f.dir, sizeof f.dir)) return;
    f.dir_len = std::strlen(f.dir);
    // cache_seg_from_path looks at the folder holding the last name, so a dummy name is added:
    // ".../seg-kuseg/x" gives segment 0, while the bare folder path would be judged by its parent.
    f.segment = cache_seg_from_path(std::string(f.dir).append("/x").c_str());
    f.tier = tier;
    f.folder = overlay_manifest_folder_seen(f.dir);
    f.resident = resident;
    f.segments = segments;
    OverlayPosixListing listing{add_file, seen_file, note_resident, &f};
    if (segments) listing.folder = note_folder;
    // The sweep may remove entries and move others into their places, so no entry index or pointer
    // may be held across this call.
    if (psx_overlay_posix_scan_cache_dir(f.dir, &listing)) abi_preflight_sweep(f.dir);
}

// Works the flag out anew for each entry, so it also goes away when the marker file does. The
// file's presence is not enough: its head must contain kResidentMark.
void refresh_resident(const std::unordered_set<std::string> &resident) {
    for (int i = 0; i < s_cache_idx_count; i++) {
        OverlayCacheEntry &e = s_cache_idx[i];
        // Cuts ".so"; add_file lets in only names that psx_overlay_cache_name_parse accepted, and
        // those end so.
        std::string base(e.path, std::strlen(e.path) - 3);
        e.bios_resident = 0;
        if (!resident.count(base)) continue;
        char head[256];
        if (psx_overlay_posix_read_head((base + ".resident").c_str(), head, sizeof head) > 0)
            e.bios_resident = std::strstr(head, kResidentMark) != nullptr;
    }
}

void note_mismatch(const char *found, void *ctx) {
    const char *compiler = static_cast<const char *>(ctx);
    char own_dir[OVERLAY_PATH_MAX], own[96];
    if (!overlay_loader_tier_dir(compiler, own_dir, sizeof own_dir, own, sizeof own)) return;
    overlay_loader_note("*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
                        "autocompile is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL "
                        "overlays run INTERPRETED (slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include "
                        "to match THIS build's framework.",
                        compiler, own, compiler, found);
}

void warn_on_cgtag_mismatch(const char *compiler) {
    char arch[OVERLAY_PATH_MAX], own_dir[OVERLAY_PATH_MAX], own[96];
    if (!overlay_loader_arch_dir(compiler, arch, sizeof arch) ||
        !overlay_loader_tier_dir(compiler, own_dir, sizeof own_dir, own, sizeof own))
        return;
    // The cast only fits the void pointer of the callback; note_mismatch reads the name and never
    // writes it.
    psx_overlay_posix_find_other_cache_tag(arch, own, note_mismatch, const_cast<char *>(compiler));
}

void print_inventory() {
    const std::string flag = psx_env_text("PSX_OVERLAY_CACHE_INVENTORY", "");
    if (flag.empty() || flag[0] == '0') return;
    std::fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n", s_cache_idx_count,
                 overlay_loader_arch_abi());
    for (int i = 0; i < s_cache_idx_count; i++) {
        const OverlayCacheEntry &e = s_cache_idx[i];
        std::fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i, overlay_cache_file_name(e.path), e.region,
                     e.indexed_count, e.bios_resident ? ", BIOS-resident" : "");
    }
    std::fflush(stderr);
}

}  // namespace

int overlay_cache_count(void) { return s_cache_idx_count; }

// The pointer goes into the fixed table. After a removal the same index or pointer may stand for a
// different module, or for none.
OverlayCacheEntry *overlay_cache_entry(int index) {
    return index >= 0 && index < s_cache_idx_count ? &s_cache_idx[index] : nullptr;
}

// Follows the probe chain until an empty slot, comparing whole paths since different paths can
// share a chain. Returns the entry index, or -1 for a null or unknown path.
int overlay_cache_find(const char *path) {
    if (!path) return -1;
    for (uint32_t h = path_hash(path) & (kPathSlots - 1); s_path_slot[h]; h = (h + 1) & (kPathSlots - 1))
        if (cache_path_equal(s_cache_idx[s_path_slot[h] - 1].path, path)) return s_path_slot[h] - 1;
    return -1;
}

int overlay_cache_entry_loaded(int index) {
    OverlayCacheEntry *e = overlay_cache_entry(index);
    if (!e) return 0;
    // The answer is kept per entry and asked again only when the number of loaded paths has
    // changed, which spares a search for each entry on repeated passes.
    if (e->loaded_check_count != overlay_loaded_path_count()) {
        e->loaded_check_count = overlay_loaded_path_count();
        e->loaded_check_result = overlay_path_is_loaded(e->path);
    }
    return e->loaded_check_result;
}

void overlay_cache_remove(int index) {
    if (index < 0 || index >= s_cache_idx_count) return;
    // With five entries, removing 1 moves entry 4 to place 1 and leaves four. Removing the last
    // one just shortens the table.
    s_cache_idx[index] = s_cache_idx[--s_cache_idx_count];
    // The moved entry has a new number, and emptying a single slot could cut a probe chain running
    // through it, so the whole path table is built again.
    reindex_paths();
}

// The count is zeroed before the rebuild, which then finds no entries and leaves an empty lazy
// index. Warm slots are numbered like the entries, so they are emptied before the numbers are
// given out again.
void overlay_cache_reset(void) {
    psx_demand_zero(s_cache_idx, sizeof s_cache_idx);
    s_cache_idx_count = 0;
    std::memset(s_path_slot, 0, sizeof s_path_slot);
    overlay_warm_reset();
    overlay_manifest_watch_reset();
    rebuild_lazy_manifest_index();
}

void overlay_cache_scan(void) {
    std::unordered_set<std::string> resident;
    for (const char *compiler : {"gcc", "tcc"}) {
        const int tier = compiler[0] == 'g' ? OVERLAY_TIER_GCC : OVERLAY_TIER_TCC;
        char tier_dir[OVERLAY_PATH_MAX];
        if (!overlay_loader_tier_dir(compiler, tier_dir, sizeof tier_dir, nullptr, 0)) continue;
        SegmentFolders segments;
        scan_one_cache_dir(tier_dir, tier, &resident, &segments);
        // Segment folders are scanned without a list of their own, so the search goes one level
        // down and no further. They were noted by name alone, hence the folder check.
        for (const std::vector<std::string> &named : segments.found)
            for (const std::string &dir : named)
                if (psx_overlay_posix_is_folder(dir.c_str())) scan_one_cache_dir(dir.c_str(), tier, &resident, nullptr);
    }
    // Both steps wait for the last folder: markers from any folder are then known, and the sweeps
    // have finished moving entries whose indexes the lazy rows store.
    refresh_resident(resident);
    rebuild_lazy_manifest_index();
    if (s_cache_idx_count == 0) {
        warn_on_cgtag_mismatch("gcc");
        warn_on_cgtag_mismatch("tcc");
    }
    print_inventory();
}
