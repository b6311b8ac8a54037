// Probes armed from the environment at each server start. Everything runs on the emulation
// thread.
#include "debug_probes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpu_state.h"
#include "debug_server.h"
#include "debug_server_input.h"
#include "debug_server_reply.h"
#include "psx_clock.h"
#include "psx_dispatch_watch.h"
#include "psx_machine.h"
#include "psx_page_maps.h"

namespace {

struct PcProbeSlot {
    uint32_t pc;
    uint64_t count;
    uint32_t t0_zero, t0_nonzero;
    uint32_t last_t0, last_fp, last_v0, last_mode, last_depth, last_ot_base, last_ot_index;
    uint32_t last_frame;
};
struct PcProbeSample {
    uint32_t pc, frame, t0, fp, v0, mode, depth, ot_base, ot_index;
};
struct CycHit {
    uint32_t hit_index, pc;
    uint64_t cycles;
};

PcProbeSlot s_pc_probe[16];
PcProbeSample s_pc_probe_samples[64];
int s_pc_probe_n;
int s_pc_probe_armed;
uint32_t s_pc_probe_sample_n;
uint32_t s_pc_probe_sample_max = 32;

constexpr uint32_t kPreset2[] = {0x80044580, 0x800440A0, 0x80044120, 0x80044154, 0x800441A8, 0x800441C0, 0x80044268, 0x80044DA4};
constexpr uint32_t kPreset3[] = {0x8006A52C, 0x8006A564, 0x8006A57C, 0x8006A590, 0x8006A5B4, 0x8006A610, 0x8006A69C, 0x8006A6B8};
constexpr uint32_t kPreset4[] = {0x8006A608, 0x80023094, 0x80053E10, 0x800440A0, 0x80044580,
                                 0x800441A8, 0x80052F98, 0x800444EC, 0x80044DA4};
constexpr uint32_t kPreset5[] = {0x8006AAF0, 0x8006AB58, 0x8006ACE0, 0x8006A52C, 0x8006A608, 0x8006AE90, 0x8006AD20, 0x80044580};
constexpr uint32_t kPresetOther[] = {0x80044580, 0x80044C80, 0x80044CB0, 0x80044CDC, 0x80044D10,
                                     0x80044D18, 0x80044DA4, 0x80044E58, 0x80044EC8};

uint32_t s_cyc_anchor_raw, s_cyc_anchor_phys, s_cyc_end_raw, s_cyc_end_phys;
uint32_t s_cyc_max_hits = 16, s_cyc_hits, s_cyc_armed, s_cyc_in_region;
uint64_t s_cyc_region_start;
uint32_t s_cyc_last_phys = 0xFFFFFFFFu;
uint64_t s_cyc_last_cycle = ~0ull;
CycHit s_cyc_ring[1024];

uint32_t s_dirty_break_active, s_dirty_break_lo, s_dirty_break_hi;
uint64_t s_dirty_break_hits;
uint32_t s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a[4], s_dirty_break_sp, s_dirty_break_frame;

uint32_t s_rwatch_lo, s_rwatch_hi;
int64_t s_rec_frame = -1;
uint32_t s_rec_count, s_rec_overflow;
DebugRecEntry *s_rec_buf;

bool env_set(const char *name, const char **out) {
    const char *v = getenv(name);
    *out = v;
    return v && *v;
}

void add_pc(uint32_t pc) {
    pc &= 0x1FFFFFFFu;
    if (!pc) return;
    for (int i = 0; i < s_pc_probe_n; i++)
        if (s_pc_probe[i].pc == pc) return;
    if (s_pc_probe_n >= 16) return;
    s_pc_probe[s_pc_probe_n++].pc = pc;
}

template <size_t N>
void add_preset(const uint32_t (&list)[N]) {
    for (uint32_t pc : list) add_pc(pc);
}

// A probe of interpreted blocks is armed: the dirty-RAM dispatch then asks the block observer.
void sync_probe_watch(void) {
    psx_dispatch_watch_set(PSX_DISPATCH_WATCH_PROBES, s_pc_probe_armed || s_cyc_armed || s_dirty_break_active);
}

void add_kx_preset(long kx_intro) {
    switch (kx_intro) {
    case 2: add_preset(kPreset2); break;
    case 3: add_preset(kPreset3); break;
    case 4: add_preset(kPreset4); break;
    case 5: add_preset(kPreset5); break;
    default: add_preset(kPresetOther); break;
    }
}

void empty_pc_probe(void) {
    s_pc_probe_armed = 0;
    memset(s_pc_probe, 0, sizeof s_pc_probe);
    memset(s_pc_probe_samples, 0, sizeof s_pc_probe_samples);
    s_pc_probe_n = 0;
    s_pc_probe_sample_n = 0;
}

void arm_pc_probe_from_env(void) {
    const char *kx = nullptr, *pcs = nullptr;
    bool kx_on = env_set("PSX_KX_INTRO_PROBE", &kx) && kx[0] != '0';
    bool pc_on = env_set("PSX_PC_PROBE", &pcs);
    if (!kx_on && !pc_on) return;
    empty_pc_probe();
    s_pc_probe_sample_max = 48;
    if (kx_on) add_kx_preset(strtol(kx, nullptr, 0));
    if (pc_on) pc_probe_parse_list(pcs);
    if (s_pc_probe_n > 0) {
        s_pc_probe_armed = 1;
        printf("psxzorvek: pc_probe armed (%d pcs)\n", s_pc_probe_n);
        fflush(stdout);
    }
}

// A block at a probed pc: its slot's counts and last values, and a sample while there is room.
// The probe keeps the registers a drawing routine works with at its start: t0, fp and v0, and
// the four arguments as mode, depth, ordering-table base and index.
void pc_probe_observe(uint32_t pc, const CPUState *cpu) {
    const uint32_t phys = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_pc_probe_n; i++) {
        PcProbeSlot &s = s_pc_probe[i];
        if (s.pc != phys) continue;
        const uint32_t *r = cpu->gpr;
        const uint32_t frame = (uint32_t)psx_frame_count();
        s.count++;
        (r[8] ? s.t0_nonzero : s.t0_zero)++;
        s.last_t0 = r[8];
        s.last_fp = r[30];
        s.last_v0 = r[2];
        s.last_mode = r[4];
        s.last_depth = r[5];
        s.last_ot_base = r[6];
        s.last_ot_index = r[7];
        s.last_frame = frame;
        if (s_pc_probe_sample_n < s_pc_probe_sample_max && s_pc_probe_sample_n < 64)
            s_pc_probe_samples[s_pc_probe_sample_n++] = {phys, frame, r[8], r[30], r[2], r[4], r[5], r[6], r[7]};
        return;
    }
}

void arm_cyc_watch_from_env(void) {
    const char *v = nullptr, *n = nullptr;
    if (!env_set("PSX_CYC_WATCH", &v)) return;
    char *rest = nullptr;
    uint32_t anchor = (uint32_t)strtoul(v, &rest, 0);
    uint32_t end = 0;
    if (rest && *rest == '-') end = (uint32_t)strtoul(rest + 1, nullptr, 0);
    uint32_t max_hits = 16;
    if (env_set("PSX_CYC_WATCH_N", &n)) {
        long k = strtol(n, nullptr, 0);
        max_hits = k < 1 ? 1 : k > 1024 ? 1024 : (uint32_t)k;
    }
    debug_cyc_watch_arm(anchor, end, max_hits);
    printf("psxzorvek: cyc_watch armed from boot pc=0x%08X end=0x%08X n=%u\n", anchor, end, max_hits);
    fflush(stdout);
}

void arm_read_watch_from_env(void) {
    const char *v = nullptr;
    if (env_set("PSX_RECORD_FRAME", &v)) {
        s_rec_frame = strtoll(v, nullptr, 0);
        s_rec_count = s_rec_overflow = 0;
    }
    if (env_set("PSX_READ_WATCH", &v)) {
        char text[64];
        snprintf(text, sizeof text, "%s", v);
        char *comma = strchr(text, ',');
        if (!comma) return;
        *comma = 0;
        s_rwatch_lo = (uint32_t)strtoul(text, nullptr, 0);
        s_rwatch_hi = (uint32_t)strtoul(comma + 1, nullptr, 0);
        if (s_rwatch_lo < s_rwatch_hi) psx_set_ram_read_watch_active(1);
    }
}

void cyc_watch_observe(uint32_t pc) {
    const uint64_t cyc = psx_get_cycle_count();
    const uint32_t phys = pc & 0x1FFFFFFFu;
    if (phys == s_cyc_last_phys && cyc == s_cyc_last_cycle) return;
    s_cyc_last_phys = phys;
    s_cyc_last_cycle = cyc;
    if (s_cyc_end_phys) {
        if (s_cyc_in_region) {
            if (phys == s_cyc_end_phys) {
                s_cyc_ring[s_cyc_hits % 1024] = {s_cyc_hits, phys, cyc - s_cyc_region_start};
                s_cyc_hits++;
                s_cyc_in_region = 0;
                if (s_cyc_hits >= s_cyc_max_hits) s_cyc_armed = 0;
            }
        } else if (phys == s_cyc_anchor_phys) {
            s_cyc_in_region = 1;
            s_cyc_region_start = cyc;
        }
    } else if (phys == s_cyc_anchor_phys) {
        if (s_cyc_hits < s_cyc_max_hits) {
            s_cyc_ring[s_cyc_hits % 1024] = {s_cyc_hits, phys, cyc};
            s_cyc_hits++;
        }
        if (s_cyc_hits >= s_cyc_max_hits) s_cyc_armed = 0;
    }
}

// The bus passes physical offsets: a window given in KSEG0 or KSEG1 addresses is compared
// without its segment, as is the address.
bool in_read_watch(uint32_t addr) {
    const uint32_t seg = s_rwatch_lo & 0xE0000000u;
    const uint32_t base = seg == 0x80000000u || seg == 0xA0000000u ? seg : 0u;
    return s_rwatch_lo < s_rwatch_hi && (addr & 0x1FFFFFFFu) - (s_rwatch_lo - base) < s_rwatch_hi - s_rwatch_lo;
}

}  // namespace

// Start-up variables of the probes and the initial pad type (each server start).
void debug_server_read_probe_env(void) {
    debug_input_read_initial_pad_type();
    arm_read_watch_from_env();
    arm_pc_probe_from_env();
    arm_cyc_watch_from_env();
    sync_probe_watch();
}

void pc_probe_parse_list(const char *text) {
    if (!text) return;
    char buf[512];
    snprintf(buf, sizeof buf, "%s", text);
    char *save = nullptr;
    for (char *tok = strtok_r(buf, ", \t\n", &save); tok; tok = strtok_r(nullptr, ", \t\n", &save))
        add_pc((uint32_t)strtoul(tok, nullptr, 0));
}

int debug_pc_probe_count(void) { return s_pc_probe_n; }
uint32_t debug_pc_probe_pc(int slot) { return slot >= 0 && slot < s_pc_probe_n ? s_pc_probe[slot].pc : 0; }
uint32_t debug_pc_probe_sample_max(void) { return s_pc_probe_sample_max; }

DebugCycWatch debug_cyc_watch_state(void) {
    return {s_cyc_anchor_raw, s_cyc_anchor_phys, s_cyc_end_raw, s_cyc_end_phys, s_cyc_max_hits, s_cyc_hits, s_cyc_armed};
}

int debug_pc_probe_arm(uint32_t sample_max, int kx_intro, const char *pcs) {
    empty_pc_probe();
    s_pc_probe_sample_max = sample_max < 1 ? 1 : sample_max > 64 ? 64 : sample_max;
    if (kx_intro) add_kx_preset(kx_intro);
    pc_probe_parse_list(pcs);
    s_pc_probe_armed = s_pc_probe_n > 0;
    sync_probe_watch();
    return s_pc_probe_n;
}

void debug_pc_probe_clear(void) {
    empty_pc_probe();
    sync_probe_watch();
}

void debug_cyc_watch_arm(uint32_t anchor, uint32_t end, uint32_t max_hits) {
    s_cyc_armed = 0;
    s_cyc_anchor_raw = anchor;
    s_cyc_anchor_phys = anchor & 0x1FFFFFFFu;
    s_cyc_end_raw = end;
    s_cyc_end_phys = end & 0x1FFFFFFFu;
    s_cyc_max_hits = max_hits < 1 ? 1 : max_hits > 1024 ? 1024 : max_hits;
    s_cyc_hits = 0;
    s_cyc_in_region = 0;
    s_cyc_region_start = 0;
    memset(s_cyc_ring, 0, sizeof s_cyc_ring);
    s_cyc_last_phys = 0xFFFFFFFFu;
    s_cyc_last_cycle = ~0ull;
    s_cyc_armed = 1;
    sync_probe_watch();
}

void debug_cyc_watch_clear(void) {
    s_cyc_armed = 0;
    s_cyc_hits = 0;
    s_cyc_anchor_raw = s_cyc_anchor_phys = s_cyc_end_raw = s_cyc_end_phys = 0;
    s_cyc_region_start = 0;
    s_cyc_in_region = 0;
    memset(s_cyc_ring, 0, sizeof s_cyc_ring);
    sync_probe_watch();
}

void debug_dirty_break_arm(uint32_t lo, uint32_t hi) {
    s_dirty_break_active = 0;
    s_dirty_break_lo = lo;
    s_dirty_break_hi = hi;
    s_dirty_break_hits = 0;
    s_dirty_break_target = s_dirty_break_ra = s_dirty_break_sp = s_dirty_break_frame = 0;
    memset(s_dirty_break_a, 0, sizeof s_dirty_break_a);
    s_dirty_break_active = 1;
    sync_probe_watch();
}

void debug_dirty_break_clear(void) {
    s_dirty_break_active = 0;
    sync_probe_watch();
}

int debug_server_dirty_break_maybe_pause(uint32_t pc, const CPUState *cpu) {
    if (s_cyc_armed) cyc_watch_observe(pc);
    if (!s_dirty_break_active || pc < s_dirty_break_lo || pc >= s_dirty_break_hi) return 0;
    s_dirty_break_hits++;
    s_dirty_break_active = 0;
    s_dirty_break_target = pc;
    s_dirty_break_ra = cpu ? cpu->gpr[31] : 0;
    for (int i = 0; i < 4; i++) s_dirty_break_a[i] = cpu ? cpu->gpr[4 + i] : 0;
    s_dirty_break_sp = cpu ? cpu->gpr[29] : 0;
    s_dirty_break_frame = (uint32_t)psx_frame_count();
    return 1;
}

extern "C" void debug_server_probe_block(uint32_t pc, const CPUState *cpu) {
    if (s_pc_probe_armed) pc_probe_observe(pc, cpu);
    debug_server_dirty_break_maybe_pause(pc, cpu);
    sync_probe_watch();   // the cycle watch and the dirty break disarm themselves
}

extern "C" void debug_server_trace_ram_read_watch(uint32_t addr, uint32_t value) {
    if (!in_read_watch(addr) || s_rec_frame < 0 || (uint64_t)s_rec_frame != psx_frame_count()) return;
    if (s_rec_count >= DEBUG_REC_CAPACITY) {
        s_rec_overflow++;
        return;
    }
    if (!s_rec_buf && !(s_rec_buf = (DebugRecEntry *)calloc(DEBUG_REC_CAPACITY, sizeof(DebugRecEntry)))) return;
    s_rec_buf[s_rec_count++] = {4, addr, value, 0, 0, psx_get_cycle_count()};
}

void debug_read_watch_bounds(uint32_t *lo, uint32_t *hi) {
    *lo = s_rwatch_lo;
    *hi = s_rwatch_hi;
}
int64_t debug_rec_frame(void) { return s_rec_frame; }
void debug_rec_arm(int64_t frame) {
    s_rec_frame = frame < 0 ? -1 : frame;
    s_rec_count = s_rec_overflow = 0;
}
uint32_t debug_rec_count(void) { return s_rec_count; }
uint32_t debug_rec_overflow(void) { return s_rec_overflow; }
const DebugRecEntry *debug_rec_entry(uint32_t index) { return s_rec_buf && index < s_rec_count ? &s_rec_buf[index] : nullptr; }

void handle_pc_probe_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":%u,\"slots\":[", id,
                          s_pc_probe_armed ? 1 : 0, s_pc_probe_n, s_pc_probe_sample_max, s_pc_probe_sample_n);
    for (int i = 0; i < s_pc_probe_n; i++) {
        const PcProbeSlot &s = s_pc_probe[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                              "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\",\"last_depth\":\"0x%08X\","
                              "\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\",\"last_frame\":%u}",
                              i ? "," : "", s.pc, (unsigned long long)s.count, s.t0_zero, s.t0_nonzero, s.last_t0, s.last_fp,
                              s.last_v0, s.last_mode, s.last_depth, s.last_ot_base, s.last_ot_index, s.last_frame);
    }
    debug_server_send_fmt("],\"samples\":[");
    for (uint32_t i = 0; i < s_pc_probe_sample_n && i < 64; i++) {
        const PcProbeSample &s = s_pc_probe_samples[i];
        debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"frame\":%u,\"t0\":\"0x%08X\",\"fp\":\"0x%08X\",\"v0\":\"0x%08X\","
                              "\"mode\":\"0x%08X\",\"depth\":\"0x%08X\",\"ot_base\":\"0x%08X\",\"ot_index\":\"0x%08X\"}",
                              i ? "," : "", s.pc, s.frame, s.t0, s.fp, s.v0, s.mode, s.depth, s.ot_base, s.ot_index);
    }
    debug_server_send_fmt("]}");
}

void handle_cyc_watch_dump(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                          "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                          id, s_cyc_anchor_raw, s_cyc_anchor_phys, s_cyc_end_raw, s_cyc_end_phys, s_cyc_end_phys ? 1 : 0,
                          s_cyc_armed ? 1 : 0, s_cyc_max_hits, s_cyc_hits);
    for (uint32_t i = 0; i < s_cyc_hits && i < 1024; i++)
        debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", s_cyc_ring[i].hit_index,
                              s_cyc_ring[i].pc, (unsigned long long)s_cyc_ring[i].cycles);
    debug_server_send_fmt("]}");
}

void handle_dirty_break_state(int id, const char *) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"active\":%s,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\",\"hits\":%llu,"
                          "\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\","
                          "\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"frame\":%u,\"paused\":false}",
                          id, s_dirty_break_active ? "true" : "false", s_dirty_break_lo, s_dirty_break_hi,
                          (unsigned long long)s_dirty_break_hits, s_dirty_break_target, s_dirty_break_ra, s_dirty_break_a[0],
                          s_dirty_break_a[1], s_dirty_break_a[2], s_dirty_break_a[3], s_dirty_break_sp, s_dirty_break_frame);
}
