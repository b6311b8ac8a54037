// The machine-state blob loader: the header check, then every record parsed and every section
// judged (inflated sizes bounded before inflating) before the first byte is applied, then the
// sections applied in blob order.
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "boot_state.h"
#include "boot_state_internal.h"
#include "cpu_state.h"
#include "fntrace.h"
#include "gpu.h"
#include "gpu_backend.h"
#include "gte.h"
#include "psx_clock.h"
#include "psx_cycle_freeze.h"
#include "psx_icache.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_mod_snapshot.h"
#include "psx_native_guard.h"
#include "dirty_ram.h"
#include "psx_cpu_context.h"
#include "savestate.h"
#include "spu.h"
#include "timers.h"

namespace {

struct Section {
    uint32_t id;
    const uint8_t *data;
    size_t length;
    uint8_t *owned;
};

struct Table {
    Section *s = nullptr;
    uint32_t count = 0;
    ~Table() {
        for (uint32_t i = 0; i < count; i++) std::free(s[i].owned);
        std::free(s);
    }
};

inline uint32_t get32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t get64(const uint8_t *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

double now_ms(void) {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

void reason(char *buf, size_t size, const char *fmt, ...) {
    if (!buf || !size) return;
    char one[96];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(one, sizeof one, fmt, ap);
    va_end(ap);
    size_t n = std::strlen(buf);
    if (n + 1 >= size) return;
    if (n > 0) {
        if (n + 2 >= size) return;
        buf[n++] = ',';
        buf[n] = 0;
    }
    std::snprintf(buf + n, size - n, "%s", one);
}

const PsxDevice *device_of(uint32_t id) {
    switch (id) {
    case BS_GPU: return psx_machine_device("gpu");
    case BS_SPU: return psx_machine_device("spu");
    case BS_CDROM: return psx_machine_device("cdrom");
    case BS_DMA: return psx_machine_device("dma");
    case BS_SIO: return psx_machine_device("sio");
    case BS_MDEC: return psx_machine_device("mdec");
    default: return nullptr;
    }
}

size_t device_bytes(const PsxDevice *d) { return d && d->snapshot.size ? d->snapshot.size() : 0; }

// The largest inflated size a section id may declare; 0 for ids that are skipped.
size_t max_section_bytes(uint32_t id, size_t blob_length) {
    switch (id) {
    case BS_CPU: return PSX_CPU_SECTION_BYTES;
    case BS_RAM: return memory_get_ram_bytes();
    case BS_SCRATCHPAD: return PSX_SCRATCHPAD_SIZE;
    case BS_IRQ: return 12;
    case BS_TIMERS: case BS_CPU_TIMING: return 48;
    case BS_CLOCK: return 8;
    case BS_VRAM: return 1024 * 512 * 2;
    case BS_SPU_RAM: return spu_get_ram_bytes();
    case BS_ICACHE: return 4 * PSX_ICACHE_ENTRIES;
    case BS_DIRTY: return 4 * (size_t)dirty_ram_get_bitmap_word_count();
    case BS_GAME_STARTED: return 4;
    case BS_CYCLE_SCALE: return 12;
    case BS_MOD_ARENAS: return psx_mod_memory_snapshot_bytes();
    case BS_CD_AUDIO: case BS_PLUGINS: return blob_length > 0 ? BOOT_STATE_MAX_BYTES : 0;
    default: {
        const PsxDevice *d = device_of(id);
        if (!d) return 0;
        // A device may accept other sizes than its current one (older layouts, grown buffers).
        size_t cur = device_bytes(d);
        return cur > 0 ? BOOT_STATE_MAX_BYTES : 0;
    }
    }
}

bool known_id(uint32_t id) { return id >= BS_CPU && id <= BS_PLUGINS; }

bool validate_section(const Section &s, uint32_t version, uint32_t *seen, char *why, size_t why_size) {
    const size_t n = s.length;
    bool ok;
    switch (s.id) {
    case BS_CPU: ok = n == PSX_CPU_SECTION_BYTES; break;
    case BS_RAM: ok = n == memory_get_ram_bytes(); break;
    case BS_SCRATCHPAD: ok = n == PSX_SCRATCHPAD_SIZE; break;
    case BS_IRQ: ok = n == 8 || n == 12; break;
    case BS_TIMERS: ok = n == 48; break;
    case BS_CPU_TIMING:
        ok = n == 48 && s.data[8 + 33] <= 31 && s.data[8 + 34] <= 0x20 && s.data[8 + 35] <= 0x20;
        break;
    case BS_CLOCK: ok = n == 8; break;
    case BS_VRAM: ok = n == 1024 * 512 * 2; break;
    case BS_SPU_RAM: ok = n == spu_get_ram_bytes(); break;
    case BS_DIRTY: ok = n % 4 == 0 && n / 4 <= dirty_ram_get_bitmap_word_count(); break;
    case BS_ICACHE: ok = n == 4 * PSX_ICACHE_ENTRIES; break;
    case BS_MOD_ARENAS: ok = psx_mod_memory_snapshot_validate(s.data, n) == 1; break;
    case BS_GAME_STARTED:
        ok = n == 4 && s.data[0] <= 1 && !s.data[1] && !s.data[2] && !s.data[3] && !(*seen & (1u << BS_GAME_STARTED));
        break;
    case BS_CYCLE_SCALE: ok = psx_guest_cycle_scale_snapshot_validate(s.data, n, why, why_size) == 1; break;
    case BS_CD_AUDIO:
        ok = n >= 4 && n % 4 == 0 && n <= 0xFFFFFFFFu;
        if (ok) {
            // The ring's own reader judges the contents; only the shape is checked here.
            uint32_t frames = get32(s.data);
            ok = (uint64_t)frames * 4 + 4 == n;
        }
        break;
    case BS_PLUGINS:
        ok = version == 10 && !(*seen & (1u << BS_PLUGINS)) && psx_mod_snapshot_validate(s.data, n) == 1;
        break;
    default: {
        const PsxDevice *d = device_of(s.id);
        if (!d) return true;   // unknown ids are skipped
        if (!d->snapshot.size) {
            ok = n == 0;   // a device without state offers only the empty section
        } else if (d->snapshot.validate) {
            ok = d->snapshot.validate(s.data, n, why, why_size) == 1;
        } else {
            ok = n == d->snapshot.size();
        }
        break;
    }
    }
    if (ok && s.id <= 31) *seen |= 1u << s.id;
    return ok;
}

bool apply_section(const Section &s, CPUState *cpu, double *t_ram, double *t_vram, double *t_spuram, char *why,
                   size_t why_size) {
    const uint8_t *p = s.data;
    const size_t n = s.length;
    double t0 = now_ms();
    switch (s.id) {
    case BS_CPU: {
        uint32_t w[131];
        std::memcpy(w, p, sizeof w);
        std::memcpy(cpu->gpr, w, 32 * 4);
        cpu->gpr[0] = 0;
        cpu->pc = w[32];
        cpu->hi = w[33];
        cpu->lo = w[34];
        std::memcpy(cpu->cop0, w + 35, 32 * 4);
        std::memcpy(cpu->gte_data, w + 67, 32 * 4);
        std::memcpy(cpu->gte_ctrl, w + 99, 32 * 4);
        gte_canonicalize_cpu_state(cpu);
        return true;
    }
    case BS_RAM:
        std::memcpy(memory_get_ram_ptr(), p, n);
        g_dirty_ram_code_writes++;
        psx_kernel_bless_note_range(0, (uint32_t)n);
        *t_ram += now_ms() - t0;
        return true;
    case BS_SCRATCHPAD: std::memcpy(memory_get_scratchpad_ptr(), p, n); return true;
    case BS_IRQ:
        i_stat = get32(p);
        i_mask = get32(p + 4);
        interrupts_set_cycles_since_vblank(n == 12 ? get32(p + 8) : 0);
        psx_irq_refresh_cause_ip2();
        return true;
    case BS_TIMERS: return timers_snapshot_read(p, n, why, why_size) == 1;
    case BS_CLOCK:
        psx_cycle_count = get64(p);
        g_psx_gcs_frac = 0;
        return true;
    case BS_VRAM:
        gr_vram_transfer_in(0, 0, 1024, 512, reinterpret_cast<const uint16_t *>(p));
        boot_state_vram_mirror_set(p);
        *t_vram += now_ms() - t0;
        return true;
    case BS_SPU_RAM:
        if (n) std::memcpy(spu_get_ram_ptr(), p, n);
        *t_spuram += now_ms() - t0;
        return true;
    case BS_DIRTY: {
        uint32_t words[2048];
        size_t k = n / 4;
        for (size_t i = 0; i < k; i++) words[i] = get32(p + 4 * i);
        dirty_ram_set_bitmap_words(words, (uint32_t)k);
        return true;
    }
    case BS_ICACHE:
        for (uint32_t i = 0; i < PSX_ICACHE_ENTRIES; i++) g_psx_icache.tv[i] = get32(p + 4 * i);
        g_psx_icache.tag_writes++;
        return true;
    case BS_MOD_ARENAS: return psx_mod_memory_snapshot_read(p, n) == 1;
    case BS_GAME_STARTED: fntrace_restore_game_started(p[0]); return true;
    case BS_CYCLE_SCALE: return psx_guest_cycle_scale_snapshot_read(p, n, why, why_size) == 1;
    case BS_CD_AUDIO: return spu_cd_snapshot_read(p, (uint32_t)n) == 1;
    case BS_CPU_TIMING: {
        g_boot_state_cpu_timing_restored = 1;
        std::memcpy(cpu->load_delay, p + 8, BOOT_STATE_CPU_TIMING_TAIL);
        cpu->gte_ready_cycle = psx_cycle_count + get32(p);
        cpu->hilo_ready_cycle = psx_cycle_count + get32(p + 4);
        return true;
    }
    case BS_PLUGINS: return true;   // applied last
    default: {
        const PsxDevice *d = device_of(s.id);
        if (!d || !d->snapshot.read) return true;
        return d->snapshot.read(p, n, why, why_size) == 1;
    }
    }
}

void reject(const char *fmt, ...) PSX_PRINTF(1, 2);
void reject(const char *fmt, ...) {
    char text[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "boot_state: reject \xe2\x80\x94 %s\n", text);
}

// Records parsed and sections judged; false (with the reason logged) changes nothing.
bool parse_and_validate(const uint8_t *blob, size_t length, uint32_t version, uint32_t count, Table &t,
                        double *t_inflate) {
    t.s = (Section *)std::calloc(count, sizeof(Section));
    if (!t.s) {
        reject("out of memory for %u sections", count);
        return false;
    }
    size_t pos = BOOT_STATE_HEADER_BYTES, inflated_total = 0;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (length - pos < 16) {
            reject("section %u: record truncated at byte %zu", i, pos);
            return false;
        }
        uint32_t id = get32(blob + pos), flag = get32(blob + pos + 4);
        uint64_t len = get64(blob + pos + 8);
        pos += 16;
        if (len > BOOT_STATE_MAX_BYTES || len > length - pos) {
            reject("section %u (id %u): length %llu runs past the blob", i, id, (unsigned long long)len);
            return false;
        }
        Section &s = t.s[t.count++];
        s.id = id;
        if (flag == 1) {
            if (len < 4) {
                reject("section %u (id %u): compressed payload of %llu bytes", i, id, (unsigned long long)len);
                return false;
            }
            uint32_t want = get32(blob + pos);
            if (!known_id(id) || max_section_bytes(id, length) == 0) {
                s.data = nullptr;   // skipped uninflated
                s.length = 0;
                s.id = 0;
                pos += len;
                continue;
            }
            size_t limit = max_section_bytes(id, length);
            if (want == 0 || want > limit || want > BOOT_STATE_MAX_BYTES - inflated_total) {
                reject("section %u (id %u): declares %u inflated bytes (at most %zu)", i, id, want,
                       limit < BOOT_STATE_MAX_BYTES - inflated_total ? limit : BOOT_STATE_MAX_BYTES - inflated_total);
                return false;
            }
            double t0 = now_ms();
            s.owned = (uint8_t *)std::malloc(want);
            uLongf out = want;
            if (!s.owned || uncompress(s.owned, &out, blob + pos + 4, (uLong)(len - 4)) != Z_OK || out != want) {
                reject("section %u (id %u): compressed data is damaged", i, id);
                return false;
            }
            *t_inflate += now_ms() - t0;
            inflated_total += want;
            s.data = s.owned;
            s.length = want;
        } else if (flag == 0) {
            s.data = blob + pos;
            s.length = (size_t)len;
        } else {
            reject("section %u (id %u): flag %u is neither raw nor compressed", i, id, flag);
            return false;
        }
        pos += len;
        char why[256] = "";
        if (!validate_section(s, version, &seen, why, sizeof why)) {
            reject("section %u (id %u, %zu bytes) refused%s%s", i, id, s.length, why[0] ? ": " : "", why);
            return false;
        }
    }
    uint32_t required = 0xFFFEu;   // sections 1..15
    if (psx_mod_memory_snapshot_bytes()) required |= 1u << BS_MOD_ARENAS;
    if (psx_mod_snapshot_layout_cookie()) required |= 1u << BS_PLUGINS;
    if (version >= 9) required |= 1u << BS_GAME_STARTED;
    if (version == 10) required |= 1u << BS_PLUGINS;
    if ((seen & required) != required) {
        uint32_t missing = required & ~seen;
        reject("section %d missing", __builtin_ctz(missing));
        return false;
    }
    return true;
}

int load_impl(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu,
              BootStateResumeCheck resume_ok, bool notify) {
    double t_start = now_ms(), t_inflate = 0, t_ram = 0, t_vram = 0, t_spuram = 0;
    if (!cpu || !psx_mod_snapshot_ready()) return 0;
    char reasons[256] = "";
    if (!boot_state_check_buffer(blob, length, bios, entry, reasons, sizeof reasons)) {
        reject("%s", reasons[0] ? reasons : "unknown");
        return 0;
    }
    BootStateHeader h;
    boot_state_parse_header(blob, &h);
    if (h.section_count < 1 || h.section_count > 256) {
        reject("section count %u (want 1..256)", h.section_count);
        return 0;
    }
    Table t;
    if (!parse_and_validate(blob, length, h.version, h.section_count, t, &t_inflate)) return 0;

    const Section *plugins = nullptr;
    double t_apply0 = now_ms();
    for (uint32_t i = 0; i < t.count; i++) {
        const Section &s = t.s[i];
        if (!s.id) continue;
        if (s.id == BS_PLUGINS) plugins = &s;
        char why[256] = "";
        if (!apply_section(s, cpu, &t_ram, &t_vram, &t_spuram, why, sizeof why)) {
            std::fprintf(stderr, "boot_state: section id %u failed to apply%s%s\n", s.id, why[0] ? ": " : "", why);
            return 0;
        }
    }
    double t_other = now_ms() - t_apply0 - t_ram - t_vram - t_spuram;
    if (plugins) psx_mod_snapshot_read(plugins->data, plugins->length);
    overlay_watch_invalidate_after_ram_restore();
    if (resume_ok && !resume_ok(cpu->pc)) {
        std::fprintf(stderr, "boot_state: reject restored resume pc=0x%08X\n", cpu->pc);
        return 0;
    }
    if (notify) psx_mod_snapshot_notify_loaded(blob, length);
    std::printf("savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f apply_spuram=%.1f "
                "apply_other=%.1f total=%.1f ms (file=%zu)\n",
                t_inflate, t_ram, t_vram, t_spuram, t_other < 0 ? 0.0 : t_other, now_ms() - t_start, length);
    return 1;
}

}  // namespace

int boot_state_parse_header(const uint8_t *blob, BootStateHeader *out) {
    if (!out) return 0;
    *out = BootStateHeader{};
    if (!blob) return 0;
    uint32_t w[9];
    std::memcpy(w, blob, sizeof w);
    *out = BootStateHeader{w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]};
    return 1;
}

int boot_state_check_buffer(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, char *reasons,
                            size_t reasons_size) {
    if (reasons && reasons_size) reasons[0] = 0;
    if (!blob || length < BOOT_STATE_HEADER_BYTES) {
        reason(reasons, reasons_size, "missing_or_truncated");
        return 0;
    }
    if (length > BOOT_STATE_MAX_BYTES) {
        reason(reasons, reasons_size, "too_large");
        return 0;
    }
    BootStateHeader h;
    if (!boot_state_parse_header(blob, &h)) {
        reason(reasons, reasons_size, "header_parse");
        return 0;
    }
    bool bad = false;
    if (h.magic != BOOT_STATE_MAGIC) {
        reason(reasons, reasons_size, "magic=%08X(want %08X)", h.magic, (unsigned)BOOT_STATE_MAGIC);
        bad = true;
    }
    uint32_t ram_tag = psx_ram_8mb_active() ? BOOT_STATE_RAM8_TAG : 0;
    uint32_t plugin_cookie = h.layout_cookie ^ psx_mod_memory_layout_cookie() ^ ram_tag ^ BOOT_STATE_COOKIE_SALT;
    if (!psx_mod_snapshot_layout_cookie_matches(plugin_cookie)) {
        if ((h.layout_cookie ^ BOOT_STATE_RAM8_TAG) == boot_state_layout_cookie())
            reason(reasons, reasons_size, "main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u,
                   memory_get_ram_bytes() >> 20);
        else
            reason(reasons, reasons_size, "enhancement_memory_layout_or_execution_profile_or_host_provider");
        return 0;
    }
    if (h.version < 7 || h.version > 10) {
        reason(reasons, reasons_size, "version=%u(want %u..%u)", h.version, 7u, 10u);
        bad = true;
    }
    if (h.bios_checksum != bios) {
        reason(reasons, reasons_size, "bios=%08X(want %08X)", h.bios_checksum, bios);
        bad = true;
    }
    if (h.entry_pc != entry) {
        reason(reasons, reasons_size, "entry=%08X(want %08X)", h.entry_pc, entry);
        bad = true;
    }
    if (h.codegen_hash != boot_state_codegen_hash()) {
        reason(reasons, reasons_size, "codegen_hash=%08X(want %08X)", h.codegen_hash, boot_state_codegen_hash());
        bad = true;
    }
    if (h.abi_tag != BOOT_STATE_ABI_TAG) {
        reason(reasons, reasons_size, "abi_tag=%d(want %d)", (int)h.abi_tag, (int)BOOT_STATE_ABI_TAG);
        bad = true;
    }
    if (h.codegen_version != BOOT_STATE_CODEGEN_VERSION) {
        reason(reasons, reasons_size, "codegen_ver=%u(want %u)", h.codegen_version, (unsigned)BOOT_STATE_CODEGEN_VERSION);
        bad = true;
    }
    return bad ? 0 : 1;
}

int boot_state_load_buffer(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu) {
    return load_impl(blob, length, bios, entry, cpu, nullptr, true);
}

int boot_state_load_buffer_checked(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu,
                                   BootStateResumeCheck resume_ok) {
    return load_impl(blob, length, bios, entry, cpu, resume_ok, true);
}

int boot_state_load_buffer_quiet(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu) {
    return load_impl(blob, length, bios, entry, cpu, nullptr, false);
}

namespace {
int load_file(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu, BootStateResumeCheck resume_ok) {
    FILE *f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) {
        reject("missing %s", path ? path : "(null)");
        return 0;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < (off_t)BOOT_STATE_HEADER_BYTES ||
        st.st_size > (off_t)BOOT_STATE_MAX_BYTES) {
        reject("bad size %ld for %s", (long)st.st_size, path);
        std::fclose(f);
        return 0;
    }
    size_t n = (size_t)st.st_size;
    uint8_t *buf = (uint8_t *)std::malloc(n);
    bool read_ok = buf && std::fread(buf, 1, n, f) == n;
    std::fclose(f);
    if (!read_ok) {
        reject("cannot read %s", path);
        std::free(buf);
        return 0;
    }
    int ok = load_impl(buf, n, bios, entry, cpu, resume_ok, true);
    std::free(buf);
    return ok;
}
}  // namespace

int boot_state_load(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu) {
    return load_file(path, bios, entry, cpu, nullptr);
}

int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu,
                            BootStateResumeCheck resume_ok) {
    return load_file(path, bios, entry, cpu, resume_ok);
}
