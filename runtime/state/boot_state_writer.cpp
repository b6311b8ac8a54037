// The machine-state blob writer: header, then every section in its fixed order, compressed
// and sealed with a CRC each (slot files, buffers), or raw without CRCs (rewind, rollback, the
// self-check; written in place into a reused buffer).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot_state.h"
#include "boot_state_internal.h"
#include "cpu_state.h"
#include "psx_atomic_file.h"
#include "psx_clock.h"
#include "psx_generated.h"
#include "psx_log.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_mod_snapshot.h"
#include "psx_snapshot_sections.h"
#include "psx_stream_copy.h"
#include "rbe_snap_ring.h"

namespace {

struct Writer {
    uint8_t *data;
    size_t used, capacity;
    bool raw;        // sections stored uncompressed without CRCs, payloads written in place
};

// The blob's sections for one save, sized once, so a raw target knows its size first. The
// plug-ins' blob is the last, and no machine section.
struct Source {
    PsxSnapshotSection section;
    size_t size;
    bool plugins;
};

struct SaveCtx {
    CPUState *cpu;
    uint8_t *plugin_blob;
    size_t plugin_len;
};

// The order of the sections in the file; ids it does not list follow in the machine's order.
constexpr uint32_t kFileOrder[] = {BS_CPU,     BS_RAM,   BS_SCRATCHPAD, BS_MOD_ARENAS, BS_IRQ,         BS_TIMERS,
                                   BS_CLOCK,   BS_GPU,   BS_VRAM,       BS_SPU,        BS_SPU_RAM,     BS_CDROM,
                                   BS_DMA,     BS_SIO,   BS_MDEC,       BS_ICACHE,     BS_DIRTY,       BS_GAME_STARTED,
                                   BS_CD_AUDIO, BS_CPU_TIMING, BS_CYCLE_SCALE};
constexpr size_t kFileOrderCount = sizeof kFileOrder / sizeof kFileOrder[0];

char s_capture_path[512];
uint32_t s_capture_checksum, s_capture_entry_pc;

inline void put32(uint8_t *p, uint32_t v) { std::memcpy(p, &v, 4); }
inline void put64(uint8_t *p, uint64_t v) { std::memcpy(p, &v, 8); }

bool reserve(Writer &w, size_t need) {
    if (need <= w.capacity) return true;
    size_t cap;
    if (w.raw) {
        cap = (need + 65535) & ~(size_t)65535;
    } else {
        cap = w.capacity ? w.capacity : 256 * 1024;
        while (cap < need) {
            if (cap > SIZE_MAX / 2) return false;
            cap *= 2;
        }
    }
    uint8_t *p = (uint8_t *)std::realloc(w.data, cap);
    if (!p) return false;
    w.data = p;
    w.capacity = cap;
    return true;
}

bool append(Writer &w, const void *bytes, size_t n) {
    if (w.used > SIZE_MAX - n || !reserve(w, w.used + n)) return false;
    if (n) std::memcpy(w.data + w.used, bytes, n);
    w.used += n;
    return true;
}

void fill_record(uint8_t *r, uint32_t id, uint32_t compressed, uint64_t length) {
    put32(r, id & 0xFF);
    put32(r + 4, compressed);
    put64(r + 8, length);
}

// A payload of n bytes reserved in place behind an unsealed record (raw targets).
uint8_t *raw_payload(Writer &w, uint32_t id, size_t n) {
    uint8_t r[BOOT_STATE_RECORD_BYTES];
    fill_record(r, id, 0, n);
    if (!append(w, r, sizeof r) || w.used > SIZE_MAX - n || !reserve(w, w.used + n)) return nullptr;
    uint8_t *p = w.data + w.used;
    w.used += n;
    return p;
}

// The record sealed with the CRC of its stored bytes, then those bytes.
bool append_sealed(Writer &w, uint32_t id, uint32_t compressed, const uint8_t *stored, size_t n) {
    uint8_t r[BOOT_STATE_SEALED_RECORD_BYTES];
    fill_record(r, id, compressed, n);
    put32(r + BOOT_STATE_RECORD_BYTES, boot_state_section_crc(r, stored, n));
    return append(w, r, sizeof r) && append(w, stored, n);
}

// A section of a compressed target: compressed from 256 bytes on.
bool write_section(Writer &w, uint32_t id, const uint8_t *bytes, size_t n) {
    if (n >= 256 && n < 0xFFFFFFFFu) {
        uLongf bound = compressBound((uLong)n);
        uint8_t *z = (uint8_t *)std::malloc(bound + 4);
        if (z) {
            put32(z, (uint32_t)n);
            uLongf zlen = bound;
            if (compress2(z + 4, &zlen, bytes, (uLong)n, 1) == Z_OK) {
                bool ok = append_sealed(w, id, 1, z, zlen + 4);
                std::free(z);
                return ok;
            }
            std::free(z);
        }
    }
    return append_sealed(w, id, 0, bytes, n);
}

size_t file_rank(uint32_t id) {
    for (size_t i = 0; i < kFileOrderCount; i++)
        if (kFileOrder[i] == id) return i;
    return kFileOrderCount;
}

// Every device and the sound output brought to the current cycle, then the sections in file
// order with their sizes (an optional one only while it holds something), the plug-ins' last.
// -1 when the machine has more sections than a blob can take.
int build_sources(Source *out, size_t max, const SaveCtx &c) {
    PsxSnapshotSection all[PSX_SNAPSHOT_MAX_SECTIONS];
    size_t n = psx_snapshot_sections(all, PSX_SNAPSHOT_MAX_SECTIONS);
    if (n > PSX_SNAPSHOT_MAX_SECTIONS || n + 1 > max) return -1;
    // A stable insertion sort: a snapshot every tick takes no heap buffer for it.
    for (size_t i = 1; i < n; i++) {
        const PsxSnapshotSection s = all[i];
        const size_t rank = file_rank(s.id);
        size_t j = i;
        for (; j > 0 && file_rank(all[j - 1].id) > rank; j--) all[j] = all[j - 1];
        all[j] = s;
    }
    int count = 0;
    for (size_t i = 0; i < n; i++) {
        size_t size = psx_section_size(all[i]);
        if ((all[i].flags & PSX_SECTION_OPTIONAL) && !size) continue;
        out[count++] = Source{all[i], size, false};
    }
    if (c.plugin_len) out[count++] = Source{PsxSnapshotSection{.id = BS_PLUGINS}, c.plugin_len, true};
    return count;
}

void settle_clock(void) {
    psx_fold_pending_charges();
    psx_devices_service_to_now();
    PsxSnapshotSection all[PSX_SNAPSHOT_MAX_SECTIONS];
    size_t n = psx_snapshot_sections(all, PSX_SNAPSHOT_MAX_SECTIONS);
    for (size_t i = 0; i < n && i < PSX_SNAPSHOT_MAX_SECTIONS; i++)
        if (all[i].hooks.settle) all[i].hooks.settle();
}

// Fills one section's payload (n bytes at p). Raw captures take a section's own capture or a
// streaming copy of its bytes in place where it offers them.
bool fill(const Source &src, const SaveCtx &c, uint8_t *p, bool raw_target) {
    const PsxSnapshotSection &s = src.section;
    const size_t n = src.size;
    if (src.plugins) {
        std::memcpy(p, c.plugin_blob, n);
        return true;
    }
    if (s.flags & PSX_SECTION_CLOCK) psx_fold_pending_charges();   // the exact counter
    if (raw_target && s.hooks.capture) return s.hooks.capture(p, n) != 0;
    if (raw_target && s.hooks.view && n) {
        const uint8_t *bytes = s.hooks.view();
        if (!bytes) return false;
        psx_stream_copy(p, bytes, n);
        return true;
    }
    return psx_section_write(s, c.cpu, p, n);
}

bool save_to(Writer &w, CPUState *cpu, uint32_t bios, uint32_t entry) {
    if (!cpu || !psx_mod_snapshot_ready()) return false;
    settle_clock();
    SaveCtx c{cpu, nullptr, 0};
    if (!psx_mod_snapshot_capture(&c.plugin_blob, &c.plugin_len)) return false;
    Source src[PSX_SNAPSHOT_MAX_SECTIONS + 1];
    int count = build_sources(src, sizeof src / sizeof src[0], c);
    bool ok = count >= 0;
    if (ok && w.raw) {
        size_t total = BOOT_STATE_HEADER_BYTES;
        for (int i = 0; i < count && ok; i++) {
            if (src[i].size > SIZE_MAX - BOOT_STATE_RECORD_BYTES - total) ok = false;
            else total += BOOT_STATE_RECORD_BYTES + src[i].size;
        }
        ok = ok && reserve(w, w.used + total);
    }
    uint8_t h[BOOT_STATE_HEADER_BYTES];
    const uint32_t version = (w.raw ? BOOT_STATE_VERSION_RAW : BOOT_STATE_VERSION) + (c.plugin_len ? 1u : 0u);
    const uint32_t words[9] = {BOOT_STATE_MAGIC, version, bios, entry, boot_state_codegen_hash(),
                               BOOT_STATE_ABI_TAG, BOOT_STATE_CODEGEN_VERSION, (uint32_t)count,
                               boot_state_layout_cookie()};
    for (int i = 0; i < 9; i++) put32(h + 4 * i, words[i]);
    ok = ok && append(w, h, sizeof h);
    for (int i = 0; i < count && ok; i++) {
        const Source &s = src[i];
        if (w.raw) {
            uint8_t *p = raw_payload(w, s.section.id, s.size);
            ok = p && fill(s, c, p, true);
        } else {
            uint8_t *tmp = (uint8_t *)std::malloc(s.size ? s.size : 1);
            ok = tmp && fill(s, c, tmp, false) && write_section(w, s.section.id, tmp, s.size);
            std::free(tmp);
        }
    }
    std::free(c.plugin_blob);
    return ok;
}

bool save_compressed(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **data, size_t *length) {
    Writer w{nullptr, 0, 0, false};
    if (!reserve(w, 2u << 20) || !save_to(w, cpu, bios, entry)) {
        std::free(w.data);
        return false;
    }
    *data = w.data;
    *length = w.used;
    return true;
}

uint32_t fnv1a(uint32_t h, const void *bytes, size_t n) {
    const uint8_t *p = (const uint8_t *)bytes;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

}  // namespace

uint32_t boot_state_codegen_hash(void) {
    static uint32_t s_hash = 0;
    if (s_hash) return s_hash;
    const PsxGeneratedTables &t = psx_generated_tables;
    uint32_t h = 2166136261u;
    uint32_t head[6] = {t.bios_count, t.game_count, t.game_range_count, t.game_index_count, t.game_text_lo, t.game_text_hi};
    h = fnv1a(h, head, sizeof head);
    for (uint32_t i = 0; i < t.bios_count; i++) h = fnv1a(h, &t.bios[i].key, 4);
    for (uint32_t i = 0; i < t.game_count; i++) {
        uint32_t row[4] = {t.game[i].address, t.game[i].resume_pc, t.game[i].range_first, t.game[i].range_count};
        h = fnv1a(h, row, sizeof row);
    }
    for (uint32_t i = 0; i < t.game_range_count; i++) {
        uint32_t r[2] = {t.game_ranges[i].start, t.game_ranges[i].length};
        h = fnv1a(h, r, sizeof r);
    }
    s_hash = h ? h : 1;
    return s_hash;
}

uint32_t boot_state_layout_cookie(void) {
    return (psx_ram_8mb_active() ? (uint32_t)BOOT_STATE_RAM8_TAG : 0) ^ psx_mod_snapshot_layout_cookie() ^
           psx_mod_memory_layout_cookie() ^ BOOT_STATE_COOKIE_SALT;
}

int boot_state_save_buffer(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **data, size_t *length) {
    if (!data || !length) return 0;
    *data = nullptr;
    *length = 0;
    return save_compressed(cpu, bios, entry, data, length) ? 1 : 0;
}

int boot_state_save(CPUState *cpu, uint32_t bios, uint32_t entry, const char *path) {
    if (!path || !psx_mod_snapshot_ready()) return 0;
    uint8_t *data = nullptr;
    size_t length = 0;
    if (!save_compressed(cpu, bios, entry, &data, &length)) return 0;
    char err[256];
    int ok = psx_atomic_write_file(path, data, length, err, sizeof err);
    if (!ok) psx_log_line(stderr, "savestate", "%s", err);
    std::free(data);
    return ok;
}

int boot_state_save_buffer_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **data, size_t *length) {
    if (!data || !length) return 0;
    *data = nullptr;
    *length = 0;
    Writer w{nullptr, 0, 0, true};
    if (!save_to(w, cpu, bios, entry)) {
        std::free(w.data);
        return 0;
    }
    *data = w.data;
    *length = w.used;
    return 1;
}

int boot_state_capture_raw(CPUState *cpu, uint32_t bios, uint32_t entry, uint8_t **buffer, size_t *capacity,
                           size_t *length) {
    if (!buffer || !capacity || !length) return 0;
    *length = 0;
    if ((*buffer == nullptr) != (*capacity == 0)) return 0;
    Writer w{*buffer, 0, *capacity, true};
    bool ok = save_to(w, cpu, bios, entry);
    *buffer = w.data;
    *capacity = w.capacity;
    if (!ok) return 0;
    *length = w.used;
    return 1;
}

namespace {
struct RingCapture {
    CPUState *cpu;
    uint32_t bios, entry;
};

int ring_capture(void *user, uint32_t, uint8_t **buffer, uint64_t *capacity, uint64_t *length) {
    const RingCapture &c = *(const RingCapture *)user;
    size_t cap = (size_t)*capacity, len = 0;
    int ok = boot_state_capture_raw(c.cpu, c.bios, c.entry, buffer, &cap, &len);
    *capacity = cap;
    *length = len;
    return ok;
}
}  // namespace

int psx_capture_ring_save(RbeSnapRing *ring, uint32_t tick, CPUState *cpu, uint32_t bios, uint32_t entry) {
    RingCapture c{cpu, bios, entry};
    return rbe_snap_ring_capture(ring, tick, ring_capture, &c);
}

void boot_state_trigger_capture(CPUState *cpu) {
    if (!s_capture_path[0]) return;
    std::string path = s_capture_path;
    s_capture_path[0] = 0;
    if (psx_mod_snapshot_ready()) boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, path.c_str());
}
