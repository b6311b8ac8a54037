// The machine-state blob writer: header, then every section in its fixed order, compressed
// (slot files, buffers) or raw (rewind, rollback; written in place into a reused buffer).
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot_state.h"
#include "boot_state_internal.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gpu_vram_dirty.h"
#include "psx_atomic_file.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_generated.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_mod_snapshot.h"
#include "spu.h"
#include "timers.h"
#include "rbe_snap_ring.h"
#include "dirty_ram.h"
#include "psx_cpu_context.h"
#include "psx_native_guard.h"
#include "psx_stream_copy.h"

namespace {

struct Writer {
    uint8_t *data;
    size_t used, capacity;
    bool raw;        // sections stored uncompressed, payloads written in place
};

// The blob's section sources for one save, built once, so a raw target knows its size first.
struct Source {
    uint32_t id;
    size_t size;
    const PsxDevice *device;     // a device section, else null
};

struct SaveCtx {
    CPUState *cpu;
    uint8_t *plugin_blob;
    size_t plugin_len;
};

uint16_t s_vram_mirror[1024 * 512];
bool s_vram_mirror_valid = false;
uint32_t s_last_vram_dirty_rows = 512;
int s_last_vram_incremental = 0;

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

bool record(Writer &w, uint32_t id, uint32_t compressed, uint64_t length) {
    uint8_t r[16];
    put32(r, id & 0xFF);
    put32(r + 4, compressed);
    put64(r + 8, length);
    return append(w, r, 16);
}

// A payload of n bytes reserved in place (raw targets).
uint8_t *raw_payload(Writer &w, uint32_t id, size_t n) {
    if (!record(w, id, 0, n) || w.used > SIZE_MAX - n || !reserve(w, w.used + n)) return nullptr;
    uint8_t *p = w.data + w.used;
    w.used += n;
    return p;
}

// Sections of 256 bytes or more are compressed on compressed targets.
bool write_section(Writer &w, uint32_t id, const uint8_t *bytes, size_t n) {
    if (!w.raw && n >= 256 && n < 0xFFFFFFFFu) {
        uLongf bound = compressBound((uLong)n);
        uint8_t *z = (uint8_t *)std::malloc(bound + 4);
        if (z) {
            put32(z, (uint32_t)n);
            uLongf zlen = bound;
            if (compress2(z + 4, &zlen, bytes, (uLong)n, 1) == Z_OK) {
                bool ok = record(w, id, 1, (uint64_t)zlen + 4) && append(w, z, zlen + 4);
                std::free(z);
                return ok;
            }
            std::free(z);
        }
    }
    return record(w, id, 0, n) && append(w, bytes, n);
}

void settle_clock(void) {
    psx_fold_pending_charges();
    psx_devices_service_to_now();
    spu_catch_up();
}

void fill_irq(uint8_t *p) {
    put32(p, i_stat);
    put32(p + 4, i_mask);
    put32(p + 8, interrupts_get_cycles_since_vblank());
}

void fill_cpu_timing(const CPUState *cpu, uint8_t *p) {
    uint64_t now = psx_cycle_count;
    put32(p, cpu->gte_ready_cycle > now ? (uint32_t)(cpu->gte_ready_cycle - now) : 0);
    put32(p + 4, cpu->hilo_ready_cycle > now ? (uint32_t)(cpu->hilo_ready_cycle - now) : 0);
    std::memcpy(p + 8, cpu->load_delay, BOOT_STATE_CPU_TIMING_TAIL);
}

void fill_dirty(uint8_t *p, size_t words) {
    for (size_t i = 0; i < words; i++) put32(p + 4 * i, dirty_ram_get_bitmap_word((uint32_t)i));
}

void fill_icache(uint8_t *p) {
    for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; i++) put32(p + 4 * i, g_psx_icache.tv[i]);
}

// VRAM of a raw capture: the mirror, brought up to date from the dirty rows when tracked.
const uint16_t *vram_for_raw_capture(void) {
    if (!gpu_vram_dirty_tracking()) {
        gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
        s_vram_mirror_valid = false;
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = 0;
        return s_vram_mirror;
    }
    uint32_t rows = (uint32_t)gpu_vram_dirty_row_count();
    s_last_vram_dirty_rows = rows;
    const uint16_t *live = gpu_get_vram();
    if (!live) {
        gr_vram_transfer_out(0, 0, 1024, 512, s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_dirty_rows = 512;
        s_last_vram_incremental = 0;
    } else if (!s_vram_mirror_valid || rows > 511) {
        std::memcpy(s_vram_mirror, live, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        s_last_vram_incremental = 0;
    } else {
        const uint64_t *mask = gpu_vram_dirty_mask();
        for (uint32_t r = 0; r < 512 && rows; r++)
            if ((mask[r / 64] >> (r % 64)) & 1u) std::memcpy(s_vram_mirror + r * 1024, live + r * 1024, 2048);
        s_last_vram_incremental = 1;
    }
    if (gpu_vram_dirty_verify_enabled()) {
        static uint16_t scratch[1024 * 512];
        gr_vram_transfer_out(0, 0, 1024, 512, scratch);
        if (std::memcmp(scratch, s_vram_mirror, sizeof scratch) != 0) {
            std::printf("psxzorvek: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d \xe2\x80\x94 forcing full mirror\n", rows,
                        s_last_vram_incremental);
            std::memcpy(s_vram_mirror, scratch, sizeof scratch);
            s_last_vram_dirty_rows = 512;
            s_last_vram_incremental = 0;
        }
    }
    gpu_vram_dirty_clear();
    return s_vram_mirror;
}

size_t device_size(const PsxDevice *d) { return d && d->snapshot.size ? d->snapshot.size() : 0; }

int build_sources(Source *out, const SaveCtx &c) {
    int n = 0;
    auto add = [&](uint32_t id, size_t size, const PsxDevice *d = nullptr) { out[n++] = Source{id, size, d}; };
    const PsxDevice *gpu = psx_machine_device("gpu"), *spu = psx_machine_device("spu");
    const PsxDevice *cdrom = psx_machine_device("cdrom"), *dma = psx_machine_device("dma");
    const PsxDevice *sio = psx_machine_device("sio"), *mdec = psx_machine_device("mdec");
    add(BS_CPU, PSX_CPU_SECTION_BYTES);
    add(BS_RAM, memory_get_ram_bytes());
    add(BS_SCRATCHPAD, PSX_SCRATCHPAD_SIZE);
    if (size_t m = psx_mod_memory_snapshot_bytes()) add(BS_MOD_ARENAS, m);
    add(BS_IRQ, 12);
    add(BS_TIMERS, TIMERS_SNAPSHOT_BYTES);
    add(BS_CLOCK, 8);
    add(BS_GPU, device_size(gpu), gpu);
    add(BS_VRAM, 1024 * 512 * 2);
    add(BS_SPU, device_size(spu), spu);
    add(BS_SPU_RAM, spu_get_ram_bytes());
    add(BS_CDROM, device_size(cdrom), cdrom);
    add(BS_DMA, device_size(dma), dma);
    add(BS_SIO, device_size(sio), sio);
    add(BS_MDEC, device_size(mdec), mdec);
    add(BS_ICACHE, 4 * PSX_ICACHE_ENTRIES);
    add(BS_DIRTY, 4 * (size_t)dirty_ram_get_bitmap_word_count());
    add(BS_GAME_STARTED, 4);
    add(BS_CD_AUDIO, spu_cd_snapshot_bytes());
    add(BS_CPU_TIMING, 48);
    if (psx_guest_cycle_scale_config() != 1) add(BS_CYCLE_SCALE, 12);
    if (c.plugin_len) add(BS_PLUGINS, c.plugin_len);
    return n;
}

// Fills one section's payload (n bytes at p).
bool fill(const Source &s, const SaveCtx &c, uint8_t *p, bool raw_target) {
    size_t n = s.size;
    if (s.device) return !n || s.device->snapshot.write(p, n);
    switch (s.id) {
    case BS_CPU: return psx_cpu_snapshot_write(c.cpu, p, n) == 1;
    case BS_RAM:
        if (!raw_target) return memory_ram_snapshot_write(p, n) == 1;
        if (n != memory_get_ram_bytes() || !memory_get_ram_ptr()) return false;
        psx_stream_copy(p, memory_get_ram_ptr(), n);
        return true;
    case BS_SCRATCHPAD: return memory_scratchpad_snapshot_write(p, n) == 1;
    case BS_MOD_ARENAS: psx_mod_memory_snapshot_write(p); return true;
    case BS_IRQ: fill_irq(p); return true;
    case BS_TIMERS: return timers_snapshot_write(p, n) == 1;
    case BS_CLOCK:
        psx_fold_pending_charges();   // the exact counter
        return psx_clock_snapshot_write(p, n) == 1;
    case BS_VRAM:
        if (raw_target) psx_stream_copy(p, vram_for_raw_capture(), n);
        else gr_vram_transfer_out(0, 0, 1024, 512, reinterpret_cast<uint16_t *>(p));
        return true;
    case BS_SPU_RAM:
        if (n && !spu_get_ram_ptr()) return false;
        if (n && raw_target) psx_stream_copy(p, spu_get_ram_ptr(), n);
        else if (n) std::memcpy(p, spu_get_ram_ptr(), n);
        return true;
    case BS_ICACHE: fill_icache(p); return true;
    case BS_DIRTY: fill_dirty(p, n / 4); return true;
    case BS_GAME_STARTED: put32(p, fntrace_is_game_started() ? 1 : 0); return true;
    case BS_CD_AUDIO: spu_cd_snapshot_write(p); return true;
    case BS_CPU_TIMING: fill_cpu_timing(c.cpu, p); return true;
    case BS_CYCLE_SCALE: return psx_guest_cycle_scale_snapshot_write(p, n) == 1;
    case BS_PLUGINS: std::memcpy(p, c.plugin_blob, n); return true;
    default: return false;
    }
}

bool save_to(Writer &w, CPUState *cpu, uint32_t bios, uint32_t entry) {
    if (!cpu || !psx_mod_snapshot_ready()) return false;
    settle_clock();
    SaveCtx c{cpu, nullptr, 0};
    if (!psx_mod_snapshot_capture(&c.plugin_blob, &c.plugin_len)) return false;
    Source src[32];
    int count = build_sources(src, c);
    bool ok = true;
    if (w.raw) {
        size_t total = BOOT_STATE_HEADER_BYTES;
        for (int i = 0; i < count && ok; i++) {
            if (src[i].size > SIZE_MAX - 16 - total) ok = false;
            else total += 16 + src[i].size;
        }
        ok = ok && reserve(w, w.used + total);
    }
    uint8_t h[BOOT_STATE_HEADER_BYTES];
    const uint32_t words[9] = {BOOT_STATE_MAGIC, c.plugin_len ? 10u : 9u, bios, entry, boot_state_codegen_hash(),
                               BOOT_STATE_ABI_TAG, BOOT_STATE_CODEGEN_VERSION, (uint32_t)count,
                               boot_state_layout_cookie()};
    for (int i = 0; i < 9; i++) put32(h + 4 * i, words[i]);
    ok = ok && append(w, h, sizeof h);
    for (int i = 0; i < count && ok; i++) {
        const Source &s = src[i];
        if (w.raw) {
            uint8_t *p = raw_payload(w, s.id, s.size);
            ok = p && fill(s, c, p, true);
        } else {
            uint8_t *tmp = (uint8_t *)std::malloc(s.size ? s.size : 1);
            ok = tmp && fill(s, c, tmp, false) && write_section(w, s.id, tmp, s.size);
            std::free(tmp);
            if (s.id == BS_VRAM) {
                s_last_vram_dirty_rows = 512;
                s_last_vram_incremental = 0;
            }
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
    return (psx_ram_8mb_active() ? BOOT_STATE_RAM8_TAG : 0) ^ psx_mod_snapshot_layout_cookie() ^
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

uint32_t boot_state_last_vram_dirty_rows(void) { return s_last_vram_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_vram_incremental; }

void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = false;
    s_last_vram_dirty_rows = 512;
    s_last_vram_incremental = 0;
}

void boot_state_vram_mirror_set(const uint8_t *vram_bytes) {
    if (vram_bytes && gpu_vram_dirty_tracking()) {
        std::memcpy(s_vram_mirror, vram_bytes, sizeof s_vram_mirror);
        s_vram_mirror_valid = true;
        gpu_vram_dirty_clear();
    } else {
        s_vram_mirror_valid = false;
    }
}

void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry) {
    std::snprintf(s_capture_path, sizeof s_capture_path, "%s", path ? path : "");
    s_capture_checksum = bios;
    s_capture_entry_pc = entry;
}

void boot_state_trigger_capture(CPUState *cpu) {
    if (!s_capture_path[0]) return;
    std::string path = s_capture_path;
    s_capture_path[0] = 0;
    if (psx_mod_snapshot_ready()) boot_state_save(cpu, s_capture_checksum, s_capture_entry_pc, path.c_str());
}
