// Guest cycle scale: a divisor on every instruction charge, conditional on a mod gate and on up
// to eight RAM gates evaluated once per VBlank.
#include <cstring>

#include "psx_core_hooks.h"
#include "psx_cycle_freeze.h"
#include "psx_hot_flags.h"
#include "psx_log.h"

uint32_t g_psx_gcs_recip_q16 = 0x10000;
uint32_t g_psx_gcs_frac = 0;
uint32_t g_psx_gcs_batch = 0;

namespace {
struct RamGate {
    uint32_t phys, width, mask, value;
};

uint32_t s_psx_gcs_cfg = 1;
uint32_t s_psx_gcs_live = 1;
int32_t s_psx_gcs_gated = 0;
int32_t s_psx_gcs_open = 0;
RamGate s_psx_gcs_ram[8];
uint32_t s_psx_gcs_ram_n = 0;
int32_t s_psx_gcs_ram_open = 0;
PsxGcsRamReader s_psx_gcs_ram_read = nullptr;

uint32_t recip_for(uint32_t d) { return d < 2 ? 0x10000u : (0x10000u + d / 2) / d; }

void set_live(uint32_t live, uint32_t recip) {
    s_psx_gcs_live = live;
    psx_set_gcs_recip_q16(recip);
    g_psx_gcs_frac = 0;
}

// Picks the divisor in force from the settings and gates; 1 when it changed.
bool choose_live(void) {
    bool closed = (s_psx_gcs_gated && !s_psx_gcs_open) || (s_psx_gcs_ram_n > 0 && !s_psx_gcs_ram_open);
    uint32_t live = closed ? 1 : s_psx_gcs_cfg;
    if (live == s_psx_gcs_live) return false;
    set_live(live, closed ? 0x10000u : recip_for(live));
    return true;
}

uint32_t gate_result(bool changed) { return changed ? g_psx_gcs_recip_q16 : s_psx_gcs_live; }

void put32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}
uint32_t get32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
}  // namespace

uint32_t psx_guest_cycle_scale_apply(uint32_t latency) {
    if (g_psx_gcs_recip_q16 == 0x10000) return latency;
    uint64_t v = (uint64_t)latency * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = (uint32_t)(v & 0xFFFF);
    return (uint32_t)(v >> 16);
}

void psx_guest_cycle_scale_set(uint32_t divisor) {
    s_psx_gcs_cfg = divisor == 0 ? 1 : divisor > 64 ? 64 : divisor;
    choose_live();
}

void psx_guest_cycle_scale_set_gated(int32_t gated) {
    s_psx_gcs_gated = gated != 0;
    choose_live();
}

void psx_guest_cycle_scale_set_batch(int32_t on) { g_psx_gcs_batch = on != 0; }

uint32_t psx_guest_cycle_scale_gate_open(int32_t open) {
    s_psx_gcs_open = open != 0;
    return gate_result(choose_live());
}

uint32_t psx_mod_set_guest_cycle_scale_gate(int32_t open) {
    if (int scope = psx_mod_hook_host_output_scope()) return (uint32_t)scope;
    return psx_guest_cycle_scale_gate_open(open);
}

void psx_guest_cycle_scale_set_ram_reader(PsxGcsRamReader reader) { s_psx_gcs_ram_read = reader; }

int psx_guest_cycle_scale_ram_gate_add(uint32_t address, uint32_t width, uint32_t mask, uint32_t value) {
    uint32_t phys = address & 0x1FFFFFFFu;
    if (s_psx_gcs_ram_n >= 8 || (width != 1 && width != 2 && width != 4) || (address % width) != 0 || phys >= 0x800000u)
        return 0;
    s_psx_gcs_ram_open = 0;
    if (width == 1) mask &= 0xFFu;
    else if (width == 2) mask &= 0xFFFFu;
    s_psx_gcs_ram[s_psx_gcs_ram_n++] = RamGate{phys, width, mask, value & mask};
    if (s_psx_gcs_live != 1) set_live(1, 0x10000u);
    return 1;
}

void psx_guest_cycle_scale_ram_gate_clear(void) {
    s_psx_gcs_ram_n = 0;
    s_psx_gcs_ram_open = 0;
    choose_live();
}

void psx_guest_cycle_scale_vblank(void) {
    if (s_psx_gcs_ram_n == 0 || !s_psx_gcs_ram_read) return;
    int32_t open = 1;
    for (uint32_t i = 0; i < s_psx_gcs_ram_n; i++) {
        const RamGate &g = s_psx_gcs_ram[i];
        if ((s_psx_gcs_ram_read(g.phys, g.width) & g.mask) != g.value) {
            open = 0;
            break;
        }
    }
    if (open == s_psx_gcs_ram_open) return;
    s_psx_gcs_ram_open = open;
    choose_live();
}

uint32_t psx_guest_cycle_scale(void) { return s_psx_gcs_live; }
uint32_t psx_mod_guest_cycle_scale(void) { return s_psx_gcs_live; }
int psx_guest_cycle_scale_config(void) { return (int)s_psx_gcs_cfg; }

void psx_guest_cycle_scale_reset(void) {
    s_psx_gcs_cfg = 1;
    s_psx_gcs_gated = s_psx_gcs_open = 0;
    s_psx_gcs_ram_n = 0;
    s_psx_gcs_ram_open = 0;
    std::memset(s_psx_gcs_ram, 0, sizeof s_psx_gcs_ram);
    s_psx_gcs_ram_read = nullptr;
    g_psx_gcs_batch = 0;
    set_live(1, 0x10000u);
}

void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot *out) {
    if (out) *out = PsxGuestCycleScaleSnapshot{g_psx_gcs_frac & 0xFFFFu, (uint32_t)s_psx_gcs_open, (uint32_t)s_psx_gcs_ram_open};
}

void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot *in) {
    if (!in) return;
    s_psx_gcs_open = in->mod_gate != 0;
    s_psx_gcs_ram_open = in->ram_gate != 0;
    choose_live();
    g_psx_gcs_frac = s_psx_gcs_live != 1 ? (in->frac & 0xFFFFu) : 0;
}

size_t psx_guest_cycle_scale_snapshot_size(void) { return 12; }

int psx_guest_cycle_scale_snapshot_write(uint8_t *out, size_t size) {
    if (!out || size != 12) return 0;
    PsxGuestCycleScaleSnapshot s;
    psx_guest_cycle_scale_snapshot(&s);
    put32(out, s.frac);
    put32(out + 4, s.mod_gate);
    put32(out + 8, s.ram_gate);
    return 1;
}

int psx_guest_cycle_scale_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || size != 12) return psx_fail(err, err_size, "cycle scale: snapshot is %zu bytes, want 12", in ? size : 0);
    uint32_t mod = get32(in + 4), ram = get32(in + 8);
    if (mod > 1) return psx_fail(err, err_size, "cycle scale: mod gate flag %u is neither 0 nor 1", mod);
    if (ram > 1) return psx_fail(err, err_size, "cycle scale: RAM gate flag %u is neither 0 nor 1", ram);
    return 1;
}

int psx_guest_cycle_scale_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!psx_guest_cycle_scale_snapshot_validate(in, size, err, err_size)) return 0;
    PsxGuestCycleScaleSnapshot s{get32(in), get32(in + 4), get32(in + 8)};
    psx_guest_cycle_scale_restore(&s);
    return 1;
}
