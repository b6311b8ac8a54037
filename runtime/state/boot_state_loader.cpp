// The machine-state blob loader: the header check, then every record parsed and every section
// judged (CRCs of sealed versions checked and inflated sizes bounded before inflating) before
// the first byte is applied, then the sections applied in blob order.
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
#include "overlay_loader.h"
#include "psx_log.h"
#include "psx_memory.h"
#include "psx_mod_arena.h"
#include "psx_mod_snapshot.h"
#include "psx_native_guard.h"
#include "psx_snapshot_sections.h"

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

// The machine's sections, listed once per load; the plug-ins' blob is no machine section.
struct Machine {
    PsxSnapshotSection all[PSX_SNAPSHOT_MAX_SECTIONS];
    size_t count = 0;
    const PsxSnapshotSection *find(uint32_t id) const {
        for (size_t i = 0; i < count; i++)
            if (all[i].id == id) return &all[i];
        return nullptr;
    }
};

// The largest inflated size a section id may declare; 0 for ids that are skipped.
size_t max_section_bytes(const Machine &m, uint32_t id) {
    if (id == BS_PLUGINS) return BOOT_STATE_MAX_BYTES;
    const PsxSnapshotSection *s = m.find(id);
    if (!s) return 0;
    if (s->hooks.max_size) return s->hooks.max_size();
    // A section may accept other sizes than its current one (older layouts, grown buffers).
    return psx_section_size(*s) > 0 ? (size_t)BOOT_STATE_MAX_BYTES : 0;
}

bool validate_section(const Machine &m, const Section &s, uint32_t version, uint32_t *seen, char *why,
                      size_t why_size) {
    const bool again = s.id <= 31 && (*seen & (1u << s.id));
    bool ok;
    if (s.id == BS_PLUGINS) {
        ok = boot_state_version_has_plugins(version) && !again && psx_mod_snapshot_validate(s.data, s.length) == 1;
    } else if (const PsxSnapshotSection *sec = m.find(s.id)) {
        ok = !(again && (sec->flags & PSX_SECTION_ONCE)) && psx_section_valid(*sec, s.data, s.length, why, why_size);
    } else {
        return true;   // unknown ids are skipped
    }
    if (ok && s.id <= 31) *seen |= 1u << s.id;
    return ok;
}

// The sections every blob of this version must hold on this machine.
uint32_t required_sections(const Machine &m, uint32_t version) {
    uint32_t required = 0;
    for (size_t i = 0; i < m.count; i++) {
        const PsxSnapshotSection &s = m.all[i];
        bool needed = (s.flags & PSX_SECTION_REQUIRED) || ((s.flags & PSX_SECTION_IN_USE) && psx_section_size(s) > 0);
        if (needed && s.id <= 31) required |= 1u << s.id;
    }
    if (psx_mod_snapshot_layout_cookie()) required |= 1u << BS_PLUGINS;
    if (version >= 9) required |= 1u << BS_GAME_STARTED;
    if (boot_state_version_has_plugins(version)) required |= 1u << BS_PLUGINS;
    return required;
}

// The last refusal's text, for a caller that asks for the reason.
char s_last_reject[512];
// Loads that began to apply sections: a digest held over one machine state ends with one.
uint64_t s_loads_begun;

void reject(const char *fmt, ...) PSX_PRINTF(1, 2);
void reject(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_last_reject, sizeof s_last_reject, fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "boot_state: reject \xe2\x80\x94 %s\n", s_last_reject);
}

// Records parsed and sections judged; false (with the reason logged) changes nothing.
bool parse_and_validate(const Machine &m, const uint8_t *blob, size_t length, uint32_t version, uint32_t count,
                        Table &t, double *t_inflate) {
    t.s = (Section *)std::calloc(count, sizeof(Section));
    if (!t.s) {
        reject("out of memory for %u sections", count);
        return false;
    }
    const bool sealed = boot_state_version_sealed(version);
    const size_t record_bytes = sealed ? BOOT_STATE_SEALED_RECORD_BYTES : BOOT_STATE_RECORD_BYTES;
    size_t pos = BOOT_STATE_HEADER_BYTES, inflated_total = 0;
    uint32_t seen = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (length - pos < record_bytes) {
            reject("section %u: record truncated at byte %zu", i, pos);
            return false;
        }
        const uint8_t *rec = blob + pos;
        uint32_t id = get32(rec), flag = get32(rec + 4);
        uint64_t len = get64(rec + 8);
        pos += record_bytes;
        if (len > BOOT_STATE_MAX_BYTES || len > length - pos) {
            reject("section %u (id %u): length %llu runs past the blob", i, id, (unsigned long long)len);
            return false;
        }
        if (sealed && boot_state_section_crc(rec, blob + pos, (size_t)len) != get32(rec + BOOT_STATE_RECORD_BYTES)) {
            reject("section %u '%s' (id %u) is damaged (CRC mismatch)", i, boot_state_section_name(id), id);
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
            size_t limit = max_section_bytes(m, id);
            if (limit == 0) {
                s.data = nullptr;   // skipped uninflated
                s.length = 0;
                s.id = 0;
                pos += len;
                continue;
            }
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
        if (!validate_section(m, s, version, &seen, why, sizeof why)) {
            reject("section %u (id %u, %zu bytes) refused%s%s", i, id, s.length, why[0] ? ": " : "", why);
            return false;
        }
    }
    if (sealed && pos != length) {
        reject("%zu bytes after the last section", length - pos);
        return false;
    }
    uint32_t required = required_sections(m, version);
    if ((seen & required) != required) {
        uint32_t missing = required & ~seen;
        reject("section %d missing", __builtin_ctz(missing));
        return false;
    }
    return true;
}

// The header, then every record and section judged: false (with the reason logged) when the
// blob would be refused.
bool judge(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, Machine &m, Table &t, double *t_inflate) {
    char reasons[256] = "";
    if (!boot_state_check_buffer(blob, length, bios, entry, reasons, sizeof reasons)) {
        reject("%s", reasons[0] ? reasons : "unknown");
        return false;
    }
    BootStateHeader h;
    boot_state_parse_header(blob, &h);
    if (h.section_count < 1 || h.section_count > 256) {
        reject("section count %u (want 1..256)", h.section_count);
        return false;
    }
    m.count = psx_snapshot_sections(m.all, PSX_SNAPSHOT_MAX_SECTIONS);
    if (m.count > PSX_SNAPSHOT_MAX_SECTIONS) {
        reject("the machine has %zu sections, at most %u", m.count, (unsigned)PSX_SNAPSHOT_MAX_SECTIONS);
        return false;
    }
    return parse_and_validate(m, blob, length, h.version, h.section_count, t, t_inflate);
}

int load_impl(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, CPUState *cpu,
              BootStateResumeCheck resume_ok, bool notify) {
    double t_start = now_ms(), t_inflate = 0, t_ram = 0, t_vram = 0, t_spuram = 0;
    if (!cpu || !psx_mod_snapshot_ready()) return 0;
    Machine m;
    Table t;
    if (!judge(blob, length, bios, entry, m, t, &t_inflate)) return 0;

    const Section *plugins = nullptr;
    double t_apply0 = now_ms();
    s_loads_begun++;
    for (uint32_t i = 0; i < t.count; i++) {
        const Section &s = t.s[i];
        if (!s.id) continue;
        if (s.id == BS_PLUGINS) {
            plugins = &s;   // applied last
            continue;
        }
        const PsxSnapshotSection *sec = m.find(s.id);
        if (!sec) continue;
        // The load-timing line's own buckets; the rest counts as other.
        double *bucket = s.id == BS_RAM ? &t_ram : s.id == BS_VRAM ? &t_vram : s.id == BS_SPU_RAM ? &t_spuram : nullptr;
        double t0 = now_ms();
        char why[256] = "";
        bool applied = psx_section_read(*sec, cpu, s.data, s.length, why, sizeof why);
        if (bucket) *bucket += now_ms() - t0;
        if (!applied) {
            std::fprintf(stderr, "boot_state: section id %u failed to apply%s%s\n", s.id, why[0] ? ": " : "", why);
            return 0;
        }
    }
    double t_other = now_ms() - t_apply0 - t_ram - t_vram - t_spuram;
    if (plugins) psx_mod_snapshot_read(plugins->data, plugins->length);
    overlay_watch_invalidate_after_ram_restore();
    overlay_loader_clear_lazy_miss();   // a reload may bring code back that missed before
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

int boot_state_judge_buffer(const uint8_t *blob, size_t length, uint32_t bios, uint32_t entry, char *reasons,
                            size_t reasons_size) {
    if (reasons && reasons_size) reasons[0] = 0;
    Machine m;
    Table t;
    double t_inflate = 0;
    s_last_reject[0] = 0;
    if (judge(blob, length, bios, entry, m, t, &t_inflate)) return 1;
    if (reasons && reasons_size) std::snprintf(reasons, reasons_size, "%s", s_last_reject);
    return 0;
}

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
    uint32_t ram_tag = psx_ram_8mb_active() ? (uint32_t)BOOT_STATE_RAM8_TAG : 0;
    uint32_t plugin_cookie = h.layout_cookie ^ psx_mod_memory_layout_cookie() ^ ram_tag ^ BOOT_STATE_COOKIE_SALT;
    if (!psx_mod_snapshot_layout_cookie_matches(plugin_cookie)) {
        if ((h.layout_cookie ^ BOOT_STATE_RAM8_TAG) == boot_state_layout_cookie())
            reason(reasons, reasons_size, "main_ram=%uMiB(want %uMiB)", psx_ram_8mb_active() ? 2u : 8u,
                   memory_get_ram_bytes() >> 20);
        else
            reason(reasons, reasons_size, "enhancement_memory_layout_or_execution_profile_or_host_provider");
        return 0;
    }
    if (h.version < BOOT_STATE_VERSION_OLDEST || h.version > BOOT_STATE_VERSION_NEWEST) {
        reason(reasons, reasons_size, "version=%u(want %u..%u)", h.version, (unsigned)BOOT_STATE_VERSION_OLDEST,
               (unsigned)BOOT_STATE_VERSION_NEWEST);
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

uint64_t boot_state_loads_begun(void) { return s_loads_begun; }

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

int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, CPUState *cpu,
                            BootStateResumeCheck resume_ok) {
    return load_file(path, bios, entry, cpu, resume_ok);
}
