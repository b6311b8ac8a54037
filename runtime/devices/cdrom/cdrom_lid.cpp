// CD-ROM drive: the virtual lid (a fixed open-and-close cycle with its INT5) and the roster of
// up to eight disc images the player switches between.
#include <cstring>

#include "cdrom_internal.h"
#include "psx_clock.h"
#include "spu.h"

namespace cdrom {
namespace {

constexpr int kRosterMax = 8;
constexpr size_t kPathMax = 1024;

char s_roster[kRosterMax][kPathMax];
int32_t s_roster_count;
int32_t s_selected;
void (*s_disc_scope_observer)(int scope);

void begin_tray_open_cycle() {
    State &c = g_cd;
    c.stat_reg &= 0x7F;
    stop_reading();
    cdda_stop();
    xa_reset();
    spu_cd_audio_reset();
    c.stat_reg = 0x11;
    c.lid_open = 1;
    c.shell_latch = 1;
    c.lid_close_cycle = now() + kLidCycle;
    c.lid_irq_pending = 1;
    if (!c.irq_flag) deliver_lid_irq();
    trace('O', 0, (uint32_t)kLidCycle, 0);
}

}  // namespace

void deliver_lid_irq() {
    State &c = g_cd;
    c.stat_reg = 0x11;
    static const uint8_t lid[2] = {0x11, 0x08};
    answer(5, lid, 2);
    c.lid_irq_pending = 0;
}

void process_lid_state() {
    State &c = g_cd;
    if (c.lid_irq_pending) {
        if (c.irq_flag) return;
        deliver_lid_irq();
    }
    if (c.lid_open && now() >= c.lid_close_cycle) {
        c.lid_open = 0;
        c.lid_close_cycle = 0;
        c.stat_reg = c.iso ? (uint8_t)((c.stat_reg & 0x0C) | 0x12) : (uint8_t)((c.stat_reg & 0x0E) | 0x10);
        trace('w', 0, c.iso ? 1u : 0u, 0);
    }
}

void lid_reset() {
    g_cd.lid_open = 0;
    g_cd.lid_close_cycle = 0;
    g_cd.shell_latch = 0;
    g_cd.lid_irq_pending = 0;
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

void debug_force_cd_reinsert(void) { begin_tray_open_cycle(); }

void cdrom_disc_roster_set(const char *const *paths, int32_t count, int32_t selected) {
    s_roster_count = 0;
    s_selected = 0;
    std::memset(s_roster, 0, sizeof s_roster);
    if (!paths || count <= 0) return;
    for (int32_t i = 0; i < count && i < kRosterMax; i++) {
        const char *p = paths[i];
        if (!p || std::strlen(p) >= kPathMax) continue;
        std::strcpy(s_roster[s_roster_count++], p);
    }
    if (selected >= 1 && selected <= s_roster_count) s_selected = selected;
}

void cdrom_set_disc_scope_observer(void (*observer)(int scope)) { s_disc_scope_observer = observer; }

int32_t cdrom_disc_roster_count(void) { return s_roster_count; }

const char *cdrom_disc_roster_path(int32_t n) { return n >= 1 && n <= s_roster_count ? s_roster[n - 1] : nullptr; }

uint32_t cdrom_disc_selected(void) { return (uint32_t)s_selected; }

int32_t cdrom_disc_select(int32_t n) {
    State &c = g_cd;
    if (n < 1 || n > s_roster_count || !s_roster[n - 1][0]) return 0;
    begin_tray_open_cycle();
    psx_devices_events_changed();   // the lid's close is a new event
    iso_close(c.iso);
    c.iso = iso_open(s_roster[n - 1]);
    load_disc_id();
    read_errors_forget();
    if (!c.iso) {
        s_selected = 0;
        return 0;
    }
    clear_ring_and_fifo();
    c.stream_generation++;
    s_selected = n;
    c.last_lba = -1;
    c.last_size = 0;
    c.setloc_lba = -1;
    warm_route_forget_position();
    if (s_disc_scope_observer) s_disc_scope_observer(s_roster_count >= 2 ? n : 0);
    trace('M', (uint32_t)n, 1, 0);
    return 1;
}

uint32_t cdrom_mounted_sector_count(void) {
    int n = g_cd.iso ? iso_sector_count(g_cd.iso) : 0;
    return n > 0 ? (uint32_t)n : 0;
}

int32_t cdrom_mounted_track_count(void) { return g_cd.iso ? iso_track_count(g_cd.iso) : 0; }

}  // extern "C"
