// One compiled module loaded: its manifest read and checked against the folder it lies in, the
// candidate table asked for room before anything is mapped, the module mapped (constructors
// run) only after that, then its exports checked against the manifest before its init export
// runs, and its functions registered. A refused module is unmapped and left to the interpreter;
// nothing in the cache is deleted. A module that registered a function stays mapped for good.
#include <time.h>

#include <cstdio>
#include <cstring>

#include "host_span.h"
#include "overlay_cache.h"
#include "overlay_candidates.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_manifest.h"
#include "overlay_module_services.h"
#include "overlay_modules.h"
#include "overlay_posix.h"
#include "psx_demand_zero.h"

namespace {

typedef int (*AbiFn)(void);
typedef uint64_t (*PairIdFn)(void);
typedef void (*InitFn)(const OverlayServiceTable *);
typedef void (*FlushFn)(void);

constexpr uint32_t kRecordMapSlots = 2 * OVERLAY_MANIFEST_RECORD_CAP;

struct LoadedPair {
    uint64_t pair_id;
    const OverlayManifestRecord *records;
    int32_t count;
    int32_t tier;
    int32_t provenance;
};

char (&s_loaded_paths)[OVERLAY_MAX_LOADED][OVERLAY_PATH_MAX] = psx_zero_table<char[OVERLAY_MAX_LOADED][OVERLAY_PATH_MAX]>();
int s_loaded_count = 0;
FlushFn s_dll_flush[OVERLAY_OWNER_CAP];
int s_ndlls = 0;
LoadedPair s_pairs[OVERLAY_PAIR_CAP];
int s_pair_count = 0;
// Stored pairs copy their records here; a pair is stored only when each of its records became a
// candidate, so the candidate capacity bounds them all.
OverlayManifestRecord (&s_pair_records)[OVERLAY_CAND_CAP] = psx_zero_table<OverlayManifestRecord[OVERLAY_CAND_CAP]>();
int s_pair_records_used = 0;
uint64_t s_no_manifest = 0, s_dropped = 0, s_pair_aliases = 0;
uint64_t s_load_total_us = 0, s_load_max_us = 0, s_load_last_us = 0;
// The manifest of the module being loaded, and its records by entry for the export walk.
OverlayManifest s_manifest;
uint32_t s_map_key[kRecordMapSlots];
int32_t s_map_index[kRecordMapSlots];
uint32_t s_map_mask = 0;

uint64_t now_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000u + (uint64_t)ts.tv_nsec / 1000u;
}

bool records_equal(const OverlayManifestRecord &a, const OverlayManifestRecord &b) {
    if (a.entry != b.entry || a.checksum != b.checksum || a.valid != b.valid || a.range_count != b.range_count)
        return false;
    for (int i = 0; i < a.range_count; i++)
        if ((a.start[i] & 0x1FFFFFFFu) != (b.start[i] & 0x1FFFFFFFu) || a.length[i] != b.length[i]) return false;
    return true;
}

bool loaded_pair_find(int tier, const OverlayManifest &m) {
    for (int p = 0; p < s_pair_count; p++) {
        const LoadedPair &s = s_pairs[p];
        if (s.tier != tier || s.provenance != m.provenance || s.pair_id != m.pair_id || s.count != m.count) continue;
        bool same = true;
        for (int i = 0; same && i < m.count; i++) same = records_equal(s.records[i], m.records[i]);
        if (same) return true;
    }
    return false;
}

bool pair_comparable(const OverlayManifest &m) { return m.p_seen && m.provenance != -1; }

void store_pair(int tier, const OverlayManifest &m) {
    if (s_pair_count >= OVERLAY_PAIR_CAP || m.count > OVERLAY_CAND_CAP - s_pair_records_used) return;
    OverlayManifestRecord *copy = s_pair_records + s_pair_records_used;
    std::memcpy(copy, m.records, (size_t)m.count * sizeof *copy);
    s_pair_records_used += m.count;
    s_pairs[s_pair_count++] = {m.pair_id, copy, m.count, tier, m.provenance};
}

// Records by entry as written, for the export walk (open addressing over a power of two).
void map_records(const OverlayManifest &m) {
    uint32_t slots = 64;
    while (slots < 2u * (uint32_t)m.count) slots <<= 1;
    s_map_mask = slots - 1;
    std::memset(s_map_index, 0xFF, slots * sizeof *s_map_index);
    for (int i = 0; i < m.count; i++) {
        uint32_t h = (m.records[i].entry * 0x9E3779B1u) & s_map_mask;
        while (s_map_index[h] >= 0) h = (h + 1) & s_map_mask;
        s_map_key[h] = m.records[i].entry;
        s_map_index[h] = i;
    }
}

int record_of(uint32_t entry) {
    for (uint32_t h = (entry * 0x9E3779B1u) & s_map_mask; s_map_index[h] >= 0; h = (h + 1) & s_map_mask)
        if (s_map_key[h] == entry) return s_map_index[h];
    return -1;
}

int tier_of(const char *path, int cache_index) {
    if (cache_index >= 0) return overlay_cache_entry(cache_index)->tier;
    if (path_component_eq(path, "gcc")) return OVERLAY_TIER_GCC;
    if (path_component_eq(path, "tcc")) return OVERLAY_TIER_TCC;
    return 0;
}

// Reads "func_XXXXXXXX" (13 characters, eight hexadecimal digits); false for any other name.
bool export_value(const char *name, uint32_t *value) {
    if (std::strncmp(name, "func_", 5) != 0 || std::strlen(name) != 13) return false;
    uint32_t v = 0;
    for (int i = 5; i < 13; i++) {
        const char c = name[i];
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | (uint32_t)d;
    }
    *value = v;
    return true;
}

struct Walk {
    int owner;
    int tier;
    int registered;
    uint64_t dropped;
};

int register_export(const char *name, void *address, void *ctx) {
    Walk &w = *static_cast<Walk *>(ctx);
    uint32_t value;
    if (!export_value(name, &value) || value == 0) return 1;
    const int r = record_of(value);
    if (r < 0 || s_manifest.records[r].range_count == 0) {
        s_no_manifest++;
        return 1;
    }
    if (overlay_candidate_count() >= OVERLAY_CAND_CAP) {
        s_dropped++;
        w.dropped++;
        return 1;
    }
    OverlayManifestRecord &record = s_manifest.records[r];
    if (!man_structurally_valid(&record)) return 1;
    overlay_candidate_register(record, value, reinterpret_cast<OverlayFunction>(address), w.owner, w.tier);
    w.registered++;
    return 1;
}

// The module's interface exports, found in one walk of its dynamic symbols (no lookup by name,
// which allocates an error text for every symbol a module lacks), and which F records have
// their "func_%08X" export.
struct Interface {
    AbiFn abi;
    PairIdFn pair_id;
    InitFn init;
    FlushFn flush;
    int walked;
};
uint32_t s_found[OVERLAY_MANIFEST_RECORD_CAP / 32];

bool upper_hex_name(const char *name) {
    for (int i = 5; i < 13; i++)
        if (name[i] >= 'a' && name[i] <= 'f') return false;
    return true;
}

int collect_interface(const char *name, void *address, void *ctx) {
    Interface &in = *static_cast<Interface *>(ctx);
    uint32_t value;
    if (std::strcmp(name, "overlay_abi") == 0) in.abi = reinterpret_cast<AbiFn>(address);
    else if (std::strcmp(name, "overlay_pair_id") == 0) in.pair_id = reinterpret_cast<PairIdFn>(address);
    else if (std::strcmp(name, "overlay_init") == 0) in.init = reinterpret_cast<InitFn>(address);
    else if (std::strcmp(name, "overlay_flush_cycles") == 0) in.flush = reinterpret_cast<FlushFn>(address);
    else if (export_value(name, &value) && upper_hex_name(name)) {
        const int r = record_of(value);
        if (r >= 0) s_found[r >> 5] |= 1u << (r & 31);
    }
    return 1;
}

// Steps that need the mapped module; 0 refuses (the reason noted), -1 for a second copy of a
// stored pair, else the candidates registered.
int check_and_register(const char *path, void *lib, int tier) {
    const OverlayManifest &m = s_manifest;
    map_records(m);
    std::memset(s_found, 0, ((size_t)m.count + 31) / 32 * sizeof *s_found);
    Interface in{};
    in.walked = psx_overlay_posix_library_exports(lib, collect_interface, &in);
    const int tag = in.abi ? in.abi() : 0;
    if (tag != (int)OVERLAY_MODULE_ABI) {
        overlay_loader_note("ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X \xE2\x80\x94 rejecting without pathname deletion",
                            path, (unsigned)tag, (unsigned)OVERLAY_MODULE_ABI);
        return 0;
    }
    if (in.pair_id ? !m.p_seen || in.pair_id() != m.pair_id : m.p_seen != 0) {
        overlay_loader_note("DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path);
        return 0;
    }
    if (!in.init) {
        overlay_loader_note("no overlay_init in %s", path);
        return 0;
    }
    for (int i = 0; i < m.count; i++) {
        if (s_found[i >> 5] & (1u << (i & 31))) continue;
        char name[16];
        std::snprintf(name, sizeof name, "func_%08X", m.records[i].entry);
        overlay_loader_note("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
        return 0;
    }
    if (!in.flush) {
        overlay_loader_note("no ABI-v11 cycle flush export in %s", path);
        return 0;
    }
    if (pair_comparable(m) && loaded_pair_find(tier, m)) {
        s_pair_aliases++;
        overlay_loader_note("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        return -1;
    }
    const int owner = s_ndlls;
    if (owner > OVERLAY_OWNER_CAP - 1) {
        overlay_loader_note("overlay DLL owner table full for %s", path);
        return 0;
    }
    if (OVERLAY_CAND_CAP - overlay_candidate_count() < m.count) {
        s_dropped += (uint64_t)m.count;
        overlay_loader_note("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
                            "native coverage is falling back to the interpreter",
                            OVERLAY_CAND_CAP, path, m.count);
        return 0;
    }
    if (in.walked < 0) {
        overlay_loader_note("no dynamic symbol table in %s", path);
        return 0;
    }
    in.init(overlay_loader_callbacks());
    s_dll_flush[owner] = in.flush;
    Walk w{owner, tier, 0, 0};
    psx_overlay_posix_library_exports(lib, register_export, &w);
    if (pair_comparable(m) && w.registered == m.count && w.registered >= 1 && !loaded_pair_find(tier, m))
        store_pair(tier, m);
    if (w.dropped)
        overlay_loader_note("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage is "
                            "falling back to the interpreter. Raise CAND_CAP.",
                            OVERLAY_CAND_CAP, path, w.registered, (unsigned long long)w.dropped);
    else
        overlay_loader_note("loaded %s -> %d candidates (%u no-manifest)", path, w.registered, (unsigned)s_no_manifest);
    if (w.registered == 0) s_dll_flush[owner] = nullptr;
    return w.registered;
}

// Steps before anything is mapped; false refuses.
bool room_for(const char *path, int cache_index, int tier) {
    const OverlayManifest &m = s_manifest;
    if (cache_index < 0 || (pair_comparable(m) && loaded_pair_find(tier, m))) return true;
    const OverlayCacheEntry *e = overlay_cache_entry(cache_index);
    int needed = m.count;
    if (overlay_candidate_count() >= OVERLAY_CAND_CAP) {
        if (e->suppressed) return false;
        needed = e->indexed_count ? e->indexed_count : e->function_count ? e->function_count : 1;
    }
    (void)path;
    return !cache_entry_suppress_for_shortfall(cache_index, needed);
}

void append_loaded(const char *path) {
    std::snprintf(s_loaded_paths[s_loaded_count++], OVERLAY_PATH_MAX, "%s", path);
}

}  // namespace

int load_one_dll_impl(const char *path, void *handle) {
    if (s_loaded_count >= OVERLAY_MAX_LOADED) {
        overlay_loader_note("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise MAX_LOADED_DLLS.",
                            OVERLAY_MAX_LOADED, path);
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    const int cache_index = overlay_cache_find(path);
    const int tier = tier_of(path, cache_index);
    const uint64_t start = now_us();
    char manifest_path[OVERLAY_PATH_MAX + 8];
    if (!overlay_manifest_path(path, manifest_path, sizeof manifest_path) ||
        !overlay_manifest_parse(manifest_path, &s_manifest)) {
        overlay_loader_note("no/empty manifest %s \xE2\x80\x94 DLL left to interpreter", manifest_path);
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    const uint32_t folder_segment = cache_seg_from_path(path);
    if (s_manifest.segment != folder_segment) {
        overlay_loader_note("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                            manifest_path, s_manifest.segment, folder_segment);
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    if (!room_for(path, cache_index, tier)) {
        psx_overlay_posix_library_close(handle);
        return 0;
    }
    int result = 0;
    if (!handle) {
        if (cache_index >= 0) overlay_warm_cancel(cache_index);
        char why[OVERLAY_LAST_MSG_SIZE];
        handle = psx_overlay_posix_library_open(path, overlay_loader_canonical_root(), nullptr, nullptr, nullptr, 0, why,
                                                sizeof why);
        if (!handle) overlay_loader_note("%s", why);
    }
    if (handle) {
        result = check_and_register(path, handle, tier);
        if (result <= 0) psx_overlay_posix_library_close(handle);
    }
    const uint64_t elapsed = now_us() - start;
    s_load_last_us = elapsed;
    s_load_total_us += elapsed;
    if (elapsed > s_load_max_us) s_load_max_us = elapsed;
    if (cache_index >= 0) overlay_warm_release(cache_index);
    if (result != 0) {
        append_loaded(path);
        overlay_dispatch_note_load();
    }
    if (result > 0) s_ndlls++;
    return result;
}

int cache_entry_suppress_for_shortfall(int cache_index, int needed) {
    if (cache_index < 0 || cache_index >= overlay_cache_count() || needed <= 0) return 0;
    OverlayCacheEntry *e = overlay_cache_entry(cache_index);
    if (e->suppressed) return 1;
    const int free_slots = OVERLAY_CAND_CAP - overlay_candidate_count();
    if (free_slots >= needed) return 0;
    overlay_warm_drop_for_capacity(cache_index, free_slots == 0);
    s_dropped += (uint64_t)needed;
    e->suppressed = 1;
    overlay_loader_note("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
                        "native coverage is falling back to the interpreter",
                        OVERLAY_CAND_CAP, e->path, needed, free_slots);
    return 1;
}

int overlay_loaded_path_count(void) { return s_loaded_count; }

void (*overlay_owner_flush(int owner))(void) { return owner >= 0 && owner < OVERLAY_OWNER_CAP ? s_dll_flush[owner] : nullptr; }

uint64_t overlay_no_manifest_count(void) { return s_no_manifest; }
int overlay_module_count(void) { return s_ndlls; }
uint64_t overlay_dropped_candidate_count(void) { return s_dropped; }
uint64_t overlay_pair_alias_count(void) { return s_pair_aliases; }

int overlay_path_is_loaded(const char *path) {
    for (int i = 0; i < s_loaded_count; i++)
        if (cache_path_equal(s_loaded_paths[i], path)) return 1;
    return 0;
}

void overlay_modules_reset(void) {
    overlay_candidates_reset();
    s_loaded_count = 0;
    std::memset(s_dll_flush, 0, sizeof s_dll_flush);
    s_ndlls = 0;
    s_pair_count = 0;
    s_pair_records_used = 0;
    s_no_manifest = s_dropped = s_pair_aliases = 0;
    s_load_total_us = s_load_max_us = s_load_last_us = 0;
}

// Kept for the debug server's overlay diagnostics.
extern "C" void overlay_loader_get_load_timing(uint64_t *total_us, uint64_t *max_us, uint64_t *last_us) {
    if (total_us) *total_us = s_load_total_us;
    if (max_us) *max_us = s_load_max_us;
    if (last_us) *last_us = s_load_last_us;
}
