// The lazy manifest index, rebuilt from scratch by every scan: one row per function of every
// indexed module's manifest, chained by entry hash and by module, and linked to each 4 KiB page
// its code ranges touch, so that a module can be found for an address without reading files.
// Its pages are watched for guest writes from here on. A manifest whose file is unchanged since
// the last scan (same file, size and times, or watched and unchanged since) is taken from the
// records kept then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

#include "overlay_cache.h"
#include "overlay_cache_internal.h"
#include "overlay_loader.h"
#include "overlay_loader_state.h"
#include "overlay_manifest.h"
#include "overlay_modules.h"
#include "psx_demand_zero.h"
#include "psx_native_guard.h"

namespace {

constexpr uint32_t kPhysMask = 0x1FFFFFFFu;
constexpr uint32_t kLimit8M = 0x800000u;
constexpr int kPages = 2048;
constexpr int kHashSlots = 65536;
constexpr uint64_t kRecentNs = 2000000000ull;

struct LazyLink {
    int32_t row;
    int32_t next;
};

OverlayLazyRow (&s_lazy_man)[OVERLAY_LAZY_ROW_CAP] = psx_zero_table<OverlayLazyRow[OVERLAY_LAZY_ROW_CAP]>();
int s_lazy_count = 0;
int32_t s_hash_head[kHashSlots];
int32_t s_module_head[OVERLAY_CACHE_IDX_CAP];
int32_t s_page_head[kPages], s_page_tail[kPages];
LazyLink (&s_links)[OVERLAY_LAZY_LINK_CAP] = psx_zero_table<LazyLink[OVERLAY_LAZY_LINK_CAP]>();
int s_link_count = 0;
int s_overflow = 0;
OverlayManifest s_manifest;   // main thread
OverlayManifestRecord (&s_kept)[OVERLAY_LAZY_ROW_CAP] = psx_zero_table<OverlayManifestRecord[OVERLAY_LAZY_ROW_CAP]>();
int s_kept_used = 0;
bool s_heads_set = false;   // the hash and module heads hold -1 outside the rows' own slots

uint32_t entry_slot(uint32_t entry) { return (entry * 0x9E3779B1u) & (kHashSlots - 1); }

// Empties the hash and module heads: the slots the rows took, or all of them the first time.
void clear_heads() {
    if (!s_heads_set) {
        std::memset(s_hash_head, 0xFF, sizeof s_hash_head);
        std::memset(s_module_head, 0xFF, sizeof s_module_head);
        s_heads_set = true;
        return;
    }
    for (int r = 0; r < s_lazy_count; r++) {
        s_hash_head[entry_slot(s_lazy_man[r].record.entry)] = -1;
        s_module_head[s_lazy_man[r].cache_index] = -1;
    }
}

// Links a row to every page its range touches that it is not linked to yet; false when the
// link table is full.
bool link_range(int row, uint32_t start, uint32_t length) {
    const uint32_t p = start & kPhysMask;
    if (p >= kLimit8M) return true;
    const uint32_t end = p + length - 1;
    const int last = end >> 12 < (uint32_t)kPages ? (int)(end >> 12) : kPages - 1;
    for (int page = (int)(p >> 12); page <= last; page++) {
        if (s_page_tail[page] >= 0 && s_links[s_page_tail[page]].row == row) continue;
        if (s_link_count == OVERLAY_LAZY_LINK_CAP) return false;
        const int l = s_link_count++;
        s_links[l] = {row, -1};
        if (s_page_tail[page] >= 0) s_links[s_page_tail[page]].next = l;
        else s_page_head[page] = l;
        s_page_tail[page] = l;
    }
    return true;
}

// Rows of one accepted manifest; false when a table filled.
bool index_module(int entry_index, OverlayCacheEntry &e, const OverlayManifestRecord *records, int count) {
    e.manifest_indexed = 1;
    e.function_count = count;
    for (int i = 0; i < count; i++) {
        const OverlayManifestRecord &r = records[i];
        overlay_exact_entry_set(r.entry);
        if (s_lazy_count == OVERLAY_LAZY_ROW_CAP) return false;
        const int row = s_lazy_count++;
        OverlayLazyRow &w = s_lazy_man[row];
        const uint32_t hash = entry_slot(r.entry);
        w = {entry_index, r, 0, 255, s_hash_head[hash], s_module_head[entry_index]};
        s_hash_head[hash] = row;
        s_module_head[entry_index] = row;
        e.indexed_count++;
        for (int k = 0; k < r.range_count; k++) {
            if (overlay_range_in_ram(r.start[k], r.length[k])) overlay_watch_set_range(r.start[k] & kPhysMask, r.length[k]);
            if (!link_range(row, r.start[k], r.length[k])) return false;
        }
    }
    return true;
}

// The folder of the manifests being stamped, held open while the entries of one folder follow
// each other, so that each stamp looks up one name instead of the whole path.
struct StampFolder {
    char dir[OVERLAY_PATH_MAX + 8] = "";
    int fd = -1;
    ~StampFolder() {
        if (fd >= 0) close(fd);
    }
    int open_for(const char *path, const char **name) {
        const char *slash = std::strrchr(path, '/');
        if (!slash) {
            *name = path;
            return AT_FDCWD;
        }
        *name = slash + 1;
        const size_t n = (size_t)(slash - path);
        if (fd < 0 || std::strncmp(dir, path, n) != 0 || dir[n] != 0) {
            if (fd >= 0) close(fd);
            std::memcpy(dir, path, n);
            dir[n] = 0;
            fd = open(n ? dir : "/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        }
        return fd;
    }
};

// The identity, size and times of a file; all 0 when it does not exist.
void stamp_of(StampFolder &folder, const char *path, uint64_t out[5]) {
    const char *name = nullptr;
    const int dfd = folder.open_for(path, &name);
    struct stat st;
    if ((dfd < 0 && dfd != AT_FDCWD) || fstatat(dfd, name, &st, 0) != 0) {
        std::memset(out, 0, 5 * sizeof *out);
        return;
    }
    out[0] = (uint64_t)st.st_dev;
    out[1] = (uint64_t)st.st_ino;
    out[2] = (uint64_t)st.st_size;
    out[3] = (uint64_t)st.st_mtim.tv_sec * 1000000000ull + (uint64_t)st.st_mtim.tv_nsec;
    out[4] = (uint64_t)st.st_ctim.tv_sec * 1000000000ull + (uint64_t)st.st_ctim.tv_nsec;
}

// The records kept for an entry; null when its manifest was missing or rejected.
const OverlayManifestRecord *kept_of(const OverlayCacheEntry &e, int *count, uint32_t *segment) {
    if (e.manifest_records < 0) return nullptr;
    *count = e.manifest_records;
    *segment = e.manifest_segment;
    return s_kept + e.manifest_first;
}

// The accepted records of an entry's manifest, read again only when its file changed (a watched
// manifest unchanged since is not asked); null when it is missing or rejected.
const OverlayManifestRecord *manifest_of(StampFolder &folder, OverlayCacheEntry &e, const char *manifest_path, int *count,
                                         uint32_t *segment) {
    if (e.manifest_known && overlay_manifest_watch_trusted(&e)) return kept_of(e, count, segment);
    overlay_manifest_watch_arm(&e, manifest_path);
    uint64_t stamp[5];
    stamp_of(folder, manifest_path, stamp);
    if (!e.manifest_known || std::memcmp(stamp, e.manifest_stamp, sizeof stamp) != 0) {
        e.manifest_known = 1;
        std::memcpy(e.manifest_stamp, stamp, sizeof stamp);
        e.manifest_records = -1;
        if (!overlay_manifest_parse(manifest_path, &s_manifest)) return nullptr;
        if (s_manifest.count <= OVERLAY_LAZY_ROW_CAP - s_kept_used) {
            std::memcpy(s_kept + s_kept_used, s_manifest.records, (size_t)s_manifest.count * sizeof *s_kept);
            e.manifest_first = s_kept_used;
            e.manifest_records = s_manifest.count;
            e.manifest_segment = s_manifest.segment;
            s_kept_used += s_manifest.count;
        } else {
            e.manifest_known = 0;   // no room to keep it: read again next time
        }
        // A file changed within the clock's coarse step could change again with the same times:
        // one that recent is read again next time.
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        const uint64_t now_ns = (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
        if (now_ns < stamp[4] + kRecentNs) e.manifest_known = 0;
        *count = s_manifest.count;
        *segment = s_manifest.segment;
        return s_manifest.records;
    }
    return kept_of(e, count, segment);
}

// The kept records start again when most of their room went to manifests since replaced.
void trim_kept() {
    if (s_kept_used <= OVERLAY_LAZY_ROW_CAP / 4 * 3 && overlay_cache_count() > 0) return;
    s_kept_used = 0;
    for (int i = 0; i < overlay_cache_count(); i++) overlay_cache_entry(i)->manifest_known = 0;
}

}  // namespace

void rebuild_lazy_manifest_index(void) {
    overlay_manifest_watch_drain();
    overlay_exact_entry_clear();
    clear_heads();
    s_lazy_count = 0;
    s_link_count = 0;
    s_overflow = 0;
    std::memset(s_page_head, 0xFF, sizeof s_page_head);
    std::memset(s_page_tail, 0xFF, sizeof s_page_tail);
    trim_kept();
    StampFolder folder;
    for (int i = 0; i < overlay_cache_count() && !s_overflow; i++) {
        OverlayCacheEntry &e = *overlay_cache_entry(i);
        e.function_count = e.indexed_count = 0;
        e.manifest_indexed = 0;
        char manifest_path[OVERLAY_PATH_MAX + 8];
        int count = 0;
        uint32_t segment = 0;
        const OverlayManifestRecord *records = nullptr;
        if (!overlay_manifest_path(e.path, manifest_path, sizeof manifest_path) ||
            !(records = manifest_of(folder, e, manifest_path, &count, &segment)))
            continue;
        if (segment != e.segment) {
            overlay_loader_note("manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                                manifest_path, segment, e.segment);
            continue;
        }
        if (!index_module(i, e, records, count)) s_overflow = 1;
    }
    overlay_manifest_watch_rebuilt();
    overlay_exact_entries_mark_candidates();
}

OverlayLazyRow *overlay_lazy_row(int row) { return row >= 0 && row < s_lazy_count ? &s_lazy_man[row] : nullptr; }

int overlay_lazy_first_of_entry(uint32_t entry) { return s_hash_head[entry_slot(entry)]; }

int overlay_lazy_first_of_module(int cache_index) {
    return cache_index >= 0 && cache_index < OVERLAY_CACHE_IDX_CAP ? s_module_head[cache_index] : -1;
}

int overlay_lazy_page_rows(uint32_t page, int *out, int max) {
    if (page >= (uint32_t)kPages) return 0;
    int n = 0;
    for (int l = s_page_head[page]; l >= 0; l = s_links[l].next, n++)
        if (n < max) out[n] = s_links[l].row;
    return n;
}

// Kept for the debug server's lazy-index counters.
int overlay_lazy_row_count(void) { return s_lazy_count; }
// Kept for the debug server's lazy-index counters.
int overlay_lazy_overflow(void) { return s_overflow; }

// Kept for the autocompile, which asks before it compiles a region again.
extern "C" int overlay_loader_has_cached_crc(uint32_t region, uint32_t region_checksum) {
    for (int i = 0; i < overlay_cache_count(); i++) {
        const OverlayCacheEntry &e = *overlay_cache_entry(i);
        if (!e.manifest_indexed || e.load_failed || e.region != region || e.region_checksum != region_checksum ||
            e.function_count <= 0 || e.function_count != e.indexed_count)
            continue;
        int rows = 0;
        bool all = true;
        for (int r = s_module_head[i]; r >= 0 && all; r = s_lazy_man[r].next_same_module, rows++) {
            const OverlayManifestRecord &rec = s_lazy_man[r].record;
            int inside = 0;
            const uint32_t live = overlay_ranges_live_crc(rec.start, rec.length, rec.range_count, &inside);
            all = inside && live == rec.checksum && ranges_delay_slots_hashed(rec.start, rec.length, rec.range_count);
        }
        if (all && rows == e.function_count) return 1;
    }
    return 0;
}
