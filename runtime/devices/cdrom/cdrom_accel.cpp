// CD-ROM drive: load acceleration (instant rate, warm routes, consumer waits), read bursts,
// the per-sector timing ring with its JSON summary, the resident-read hooks of mods and the
// boost after a save-state load.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cdrom_internal.h"
#include "dma.h"
#include "psx_clock.h"
#include "psx_machine.h"

namespace cdrom {
namespace {

constexpr int kMaxRoutes = 16;
constexpr int kRouteLbas = 64;
constexpr int kBoostVblanks = 180;
constexpr int32_t kBoostCap = 4096;

struct WarmRoute {
    int32_t arm_lba;
    int32_t lbas[kRouteLbas];
    int32_t entries;
    int32_t rate;
};

struct Routes {
    WarmRoute table[kMaxRoutes];
    int32_t count;
    int32_t configured, enabled, armed, armed_lba, active, active_index, next, last_lba;
    uint64_t matches, mismatches, sectors, consumer_waits, consumer_wait_cycles;
};

struct Probe {
    uint64_t count, cycles;
};

Routes s_routes;
CdromReadBurst s_bursts[CDROM_BURST_SIZE];
uint64_t s_burst_count;
std::unique_ptr<CdromTimingRecord[]> s_timing;   // allocated on the first record
uint64_t s_timing_total, s_timing_reset_seq, s_timing_reset_cycle, s_stream_starts;
Probe s_probes[5];
int32_t s_boost_vblanks;

uint64_t host_ms() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000 + (uint64_t)ts.tv_nsec / 1000000;
}

CdromTimingRecord *held(uint64_t seq) {
    if (!s_timing || seq >= s_timing_total || s_timing_total - seq > CDROM_TIMING_SIZE) return nullptr;
    CdromTimingRecord &r = s_timing[seq % CDROM_TIMING_SIZE];
    return r.seq == seq ? &r : nullptr;
}

void route_disarm() {
    s_routes.armed = 0;
    s_routes.armed_lba = -1;
    s_routes.active = 0;
    s_routes.active_index = -1;
    s_routes.next = 0;
    s_routes.last_lba = -1;
}

void route_mismatch() {
    s_routes.mismatches++;
    route_disarm();
}

int guest_behind() { return g_cd.pending_dataready || (g_cd.irq_flag && !dma_cdrom_transfer_active()); }

int32_t clamp_rate(int32_t n) { return n <= 0 ? 1 : n > 4096 ? 4096 : n; }

// Caps the second response, the read delay and the interrupt presentation at now + 4096.
void boost_caps(int probe) {
    State &c = g_cd;
    const uint64_t t = now(), cap = t + kBoostCap;
    if (c.pending.active && c.pending.due > cap) {
        if (probe)
            fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n", c.pending.cmd,
                    (int)(c.pending.due - t), kBoostCap);
        c.pending.due = cap;
    }
    if (c.reading && !c.xa_active && c.read_delay > kBoostCap) {
        if (probe) fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", c.read_delay, kBoostCap);
        c.read_delay = kBoostCap;
        c.next_due = cap;
    }
    if (c.irq_present_due > cap) c.irq_present_due = cap;
}

int resident_common_ok(int32_t lba, int32_t sectors) {
    const State &c = g_cd;
    if (!has_disc() || lba < 0 || lba > 0x7FFFFF00 || lba >= sectors) return 0;
    if (!c.reading || c.read_cmd != 0x06 || (c.mode_reg & 0xDF) != 0x80) return 0;
    if (c.xa_active || c.cdda_playing) return 0;
    if (read_lba() != lba) return 0;
    if (c.irq_flag || c.pending_dataready || c.pending_present_due) return 0;
    if (c.pending.active || c.queued.valid || c.param_count || c.response_read < c.response_count) return 0;
    if (dma_cdrom_transfer_active()) return 0;
    return 1;
}

// The raw sector at lba is a Form 1 data sector whose user bytes equal data.
int resident_sector_matches(int32_t lba, const uint8_t *data, uint8_t *raw) {
    if (!iso_read_raw_sector(g_cd.iso, lba, (char *)raw, 2352)) return 0;
    if (raw[15] != 2 || std::memcmp(raw + 16, raw + 20, 4) != 0 || (raw[18] & 0x6E) != 0x08) return 0;
    return std::memcmp(raw + 24, data, 2048) == 0;
}

}  // namespace

void accel_reset() {
    s_routes = Routes{};
    route_disarm();
    std::memset(s_bursts, 0, sizeof s_bursts);
    s_burst_count = 0;
    if (s_timing) std::memset(s_timing.get(), 0, sizeof(CdromTimingRecord) * CDROM_TIMING_SIZE);
    s_timing_total = s_timing_reset_seq = s_timing_reset_cycle = s_stream_starts = 0;
    std::memset(s_probes, 0, sizeof s_probes);
    s_boost_vblanks = 0;
}

int warm_route_active() { return s_routes.active; }

int warm_route_rate() {
    int i = s_routes.active_index;
    return i >= 0 && i < s_routes.count ? s_routes.table[i].rate : 0;
}

int warm_route_waiting() { return s_routes.active && guest_behind(); }

void warm_route_forget_position() { route_disarm(); }

void warm_route_count_sector() {
    if (s_routes.active) s_routes.sectors++;
}

void warm_route_match(int32_t t) {
    Routes &r = s_routes;
    if (!r.configured || !r.enabled) return;
    for (int i = 0; i < r.count; i++) {
        if (r.table[i].arm_lba == t) {
            r.armed = 1;
            r.armed_lba = t;
            r.active = 0;
            r.active_index = -1;
            r.next = 0;
            r.last_lba = t;
            return;
        }
    }
    if (r.active) {
        if (t == r.last_lba) return;
        const int i = r.active_index;
        if (i >= 0 && i < r.count && r.next < r.table[i].entries && r.table[i].lbas[r.next] == t) {
            r.last_lba = t;
            r.next++;
        } else {
            route_mismatch();
        }
        return;
    }
    if (r.armed) {
        for (int i = 0; i < r.count; i++) {
            if (r.table[i].arm_lba == r.armed_lba && r.table[i].lbas[0] == t) {
                r.active = 1;
                r.active_index = i;
                r.next = 1;
                r.last_lba = t;
                r.matches++;
                r.armed = 0;
                return;
            }
        }
        route_mismatch();
    }
}

int consumer_wait(uint32_t elapsed) {
    State &c = g_cd;
    if (s_routes.active) {
        if (!guest_behind()) return 0;
        s_routes.consumer_waits++;
        s_routes.consumer_wait_cycles += elapsed;
        return 1;
    }
    if (c.xa_active || (c.mode_reg & 0x68) || g_disc_speed_divisor == 1) return 0;
    const int32_t period = (c.mode_reg & 0x80) ? kPeriod2x : kPeriod1x;
    if (!guest_behind() || c.accel_block_accum >= period) return 0;
    c.accel_waits++;
    c.accel_wait_cycles += elapsed;
    c.accel_block_accum += (int32_t)elapsed;
    return 1;
}

void burst_note_sector() {
    const uint32_t frame = (uint32_t)psx_frame_count();
    const uint64_t ms = host_ms();
    CdromReadBurst *b = s_burst_count ? &s_bursts[(s_burst_count - 1) % CDROM_BURST_SIZE] : nullptr;
    if (!b || b->last_frame + 30 < frame) {
        b = &s_bursts[s_burst_count % CDROM_BURST_SIZE];
        s_burst_count++;
        *b = CdromReadBurst{frame, frame, ms, ms, 0, 0, 0};
    }
    b->sectors++;
    b->last_frame = frame;
    b->last_ms = ms;
    b->rate = (uint32_t)(s_routes.active ? warm_route_rate() : g_instant_max_per_frame);
    b->divisor = s_routes.active ? 0 : (uint32_t)g_disc_speed_divisor;
}

uint64_t timing_open(uint64_t scheduled, int32_t lba) {
    if (!s_timing) s_timing.reset(new CdromTimingRecord[CDROM_TIMING_SIZE]());
    const uint64_t seq = s_timing_total++;
    s_timing[seq % CDROM_TIMING_SIZE] = CdromTimingRecord{seq, scheduled, now(), 0, 0, (uint32_t)psx_frame_count(), lba, 0};
    return seq;
}

void timing_flag(uint64_t seq, uint8_t flags) {
    if (CdromTimingRecord *r = held(seq)) r->flags |= flags;
}

void timing_armed(uint64_t seq) {
    if (CdromTimingRecord *r = held(seq)) {
        r->armed = now();
        r->flags |= TF_ARMED;
    }
    g_cd.timing_irq_seq = seq;
}

void timing_exposed(uint64_t seq) {
    CdromTimingRecord *r = held(seq);
    if (r && !(r->flags & TF_EXPOSED)) {
        r->exposed = now();
        r->flags |= TF_EXPOSED;
    }
}

void probe_add(int kind, uint64_t cycles) {
    s_probes[kind].count++;
    s_probes[kind].cycles += cycles;
}

void count_read_start() { s_stream_starts++; }

}  // namespace cdrom

using namespace cdrom;

extern "C" {

void cdrom_register_warm_route(int32_t arm_lba, const int32_t *lbas, int32_t entries, int32_t rate) {
    Routes &r = s_routes;
    if (entries < 1 || entries > kRouteLbas || !lbas || arm_lba < 0 || r.count >= kMaxRoutes) return;
    WarmRoute &w = r.table[r.count++];
    w = WarmRoute{};
    w.arm_lba = arm_lba;
    std::memcpy(w.lbas, lbas, sizeof(int32_t) * (size_t)entries);
    w.entries = entries;
    w.rate = clamp_rate(rate);
    r.configured = 1;
    r.enabled = 1;
    route_disarm();
}

// Kept for the debug server's warm_cd_route command.
int32_t cdrom_warm_route_set_enabled(int32_t on) {
    s_routes.enabled = on ? 1 : 0;
    if (!on) route_disarm();
    return s_routes.enabled;
}

void cdrom_get_read_hold(uint64_t *cycles, uint64_t *events) {
    if (cycles) *cycles = s_routes.consumer_wait_cycles;
    if (events) *events = s_routes.consumer_waits;
}

int32_t cdrom_warm_route_stats_json(char *buffer, int32_t size) {
    if (!buffer || size <= 0) return size;
    const Routes &r = s_routes;
    const int shown = r.active && r.active_index >= 0 && r.active_index < r.count ? r.active_index : r.count ? 0 : -1;
    const WarmRoute *w = shown >= 0 ? &r.table[shown] : nullptr;
    int n = snprintf(buffer, (size_t)size,
                     "\"configured\":%d,\"enabled\":%d,\"armed\":%d,\"active\":%d,\"routes\":%d,\"active_route\":%d,"
                     "\"arm_lba\":%d,\"route_entries\":%d,\"next_entry\":%d,\"rate\":%d,\"matches\":%llu,"
                     "\"mismatches\":%llu,\"sectors\":%llu,\"consumer_waits\":%llu,\"consumer_wait_cycles\":%llu",
                     r.configured, r.enabled, r.armed, r.active, r.count, r.active ? r.active_index : -1,
                     w ? w->arm_lba : -1, w ? w->entries : 0, r.next, w ? w->rate : 0, (unsigned long long)r.matches,
                     (unsigned long long)r.mismatches, (unsigned long long)r.sectors,
                     (unsigned long long)r.consumer_waits, (unsigned long long)r.consumer_wait_cycles);
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}

int32_t cdrom_get_bursts(CdromReadBurst *out, int32_t max) {
    if (!out || max <= 0) return 0;
    uint64_t n = s_burst_count < (uint64_t)CDROM_BURST_SIZE ? s_burst_count : (uint64_t)CDROM_BURST_SIZE;
    if ((uint64_t)max < n) n = (uint64_t)max;
    for (uint64_t i = 0; i < n; i++) out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURST_SIZE];
    return (int32_t)n;
}

uint64_t cdrom_get_burst_total(void) { return s_burst_count; }

uint64_t cdrom_timing_reset(void) {
    s_stream_starts = 0;
    std::memset(s_probes, 0, sizeof s_probes);
    s_timing_reset_seq = s_timing_total;
    s_timing_reset_cycle = now();
    return s_timing_reset_cycle;
}

// Kept for the debug server's cdrom_timing command.
uint64_t cdrom_timing_total(void) { return s_timing_total; }

int32_t cdrom_timing_record(uint64_t sequence, CdromTimingRecord *out) {
    const CdromTimingRecord *r = held(sequence);
    if (!r || !out) return 0;
    *out = *r;
    return 1;
}

int32_t cdrom_timing_stats_json(char *buffer, int32_t size) {
    if (!buffer || size <= 0) return 0;
    typedef unsigned long long ull;
    const uint64_t records = s_timing_total - s_timing_reset_seq;
    const uint64_t first = records > CDROM_TIMING_SIZE ? s_timing_total - CDROM_TIMING_SIZE : s_timing_reset_seq;
    ull data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {};
    ull armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, over = 0;
    ull pended = 0, lost = 0, refills = 0;
    uint64_t earliest = ~0ull, latest = 0;
    for (uint64_t s = first; s < s_timing_total; s++) {
        const CdromTimingRecord *r = held(s);
        if (!r || !(r->flags & TF_DATA)) continue;
        data++;
        if (r->scheduled < earliest) earliest = r->scheduled;
        if (r->processed > latest) latest = r->processed;
        if (r->processed < r->scheduled) {
            early++;
        } else {
            const uint64_t d = r->processed - r->scheduled;
            if (d == 0) exact++;
            else late++;
            late_sum += d;
            if (d > late_max) late_max = d;
            bins[d == 0 ? 0 : d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4]++;
        }
        if (r->flags & TF_ARMED) {
            const uint64_t d = r->armed - r->processed;
            armed++;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & TF_EXPOSED) {
            const uint64_t d = r->exposed - r->processed;
            exposed++;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > (uint64_t)kPeriod1x) over++;
        }
        if (r->flags & TF_PENDED) pended++;
        if (r->flags & TF_LOST) lost++;
        if (r->flags & TF_DMA) refills++;
    }
    const ull span = data ? (ull)(latest - earliest) : 0;
    const ull window = (ull)(now() - s_timing_reset_cycle);
    ull upper = 0;
    for (const Probe &p : s_probes) upper += p.cycles;
    int n = snprintf(
        buffer, (size_t)size,
        "\"stream_starts\":%llu,\"records\":%llu,\"dropped\":%llu,\"data_sectors\":%llu,\"schedule_exact\":%llu,"
        "\"schedule_early\":%llu,\"schedule_late\":%llu,\"late_cycles_avg\":%llu,\"late_cycles_max\":%llu,"
        "\"late_bins\":[%llu,%llu,%llu,%llu,%llu],\"irq_armed\":%llu,\"arm_delay_avg\":%llu,\"arm_delay_max\":%llu,"
        "\"intc_exposed\":%llu,\"exposure_delay_avg\":%llu,\"exposure_delay_max\":%llu,"
        "\"exposure_over_1x_sector\":%llu,\"pended\":%llu,\"lost\":%llu,\"dma_refills\":%llu,"
        "\"data_span_cycles\":%llu,\"window_cycles\":%llu,\"read_start_count\":%llu,\"read_start_cycles\":%llu,"
        "\"pause_count\":%llu,\"pause_cycles\":%llu,\"seek_count\":%llu,\"seek_cycles\":%llu,\"motor_count\":%llu,"
        "\"motor_cycles\":%llu,\"stop_count\":%llu,\"stop_cycles\":%llu,\"latency_upper_cycles\":%llu",
        (ull)s_stream_starts, (ull)records, (ull)(records > CDROM_TIMING_SIZE ? records - (uint64_t)CDROM_TIMING_SIZE : 0), data,
        exact, early, late, late ? late_sum / late : 0, late_max, bins[0], bins[1], bins[2], bins[3], bins[4], armed,
        armed ? arm_sum / armed : 0, arm_max, exposed, exposed ? exp_sum / exposed : 0, exp_max, over, pended, lost,
        refills, span, window, (ull)s_probes[PROBE_READ].count, (ull)s_probes[PROBE_READ].cycles,
        (ull)s_probes[PROBE_PAUSE].count, (ull)s_probes[PROBE_PAUSE].cycles, (ull)s_probes[PROBE_SEEK].count,
        (ull)s_probes[PROBE_SEEK].cycles, (ull)s_probes[PROBE_MOTOR].count, (ull)s_probes[PROBE_MOTOR].cycles,
        (ull)s_probes[PROBE_STOP].count, (ull)s_probes[PROBE_STOP].cycles, upper);
    return n < 0 ? 0 : n >= size ? size - 1 : n;
}

// Kept for the debug server's fmv_state command.
uint64_t cdrom_get_dataready_fires(void) { return g_cd.dataready_fires; }

int32_t cdrom_load_in_progress(void) {
    if (g_cd.xa_active) return 0;
    if (g_cd.reading) return 1;
    if (!s_burst_count) return 0;
    const CdromReadBurst &b = s_bursts[(s_burst_count - 1) % CDROM_BURST_SIZE];
    return (uint32_t)psx_frame_count() - b.last_frame <= 30 ? 1 : 0;
}

int32_t cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_active; }

int32_t cdrom_resident_complete_read(int32_t lba, int32_t count, const uint8_t *last_sector_data,
                                     int (*complete)(void *user), void *user) {
    State &c = g_cd;
    if (!last_sector_data || count <= 0 || !complete || !c.iso) return 0;
    const int32_t sectors = iso_sector_count(c.iso);
    if (!resident_common_ok(lba, sectors) || count > 0x7FFFFF00 - lba || count > sectors - lba) return 0;
    if (lba != c.setloc_lba || c.setloc_pending || fifo_has_unread()) return 0;
    static uint8_t raw[2352];
    const int32_t last = lba + count - 1;
    if (!resident_sector_matches(last, last_sector_data, raw)) return 0;
    if (!complete(user)) return 0;

    stop_reading();
    clear_ring_and_fifo();
    const int slot = count % kRingSlots;
    c.ring_read = c.ring_write = slot;
    Slot &s = c.ring[slot];
    if (c.mode_reg & 0x20) {
        std::memcpy(s.data, raw + 12, 2340);
        s.size = 2340;
    } else {
        std::memcpy(s.data, raw + 24, 2048);
        s.size = 2048;
    }
    s.taken = s.size;
    std::memcpy(&c.fifo, &s, sizeof s);
    c.fifo.taken = (c.mode_reg & 0x20) ? 2060 : 2048;
    c.request_reg |= 0x80;
    std::memcpy(c.last_buf, s.data, sizeof c.last_buf);
    c.last_lba = last;
    c.last_size = s.size;
    c.last_frame = (uint32_t)psx_frame_count();
    c.last_mode = c.mode_reg;
    c.last_have_raw = 1;
    c.last_raw_mode = raw[15];
    c.last_file = raw[16];
    c.last_channel = raw[17];
    c.last_submode = raw[18];
    c.last_coding = raw[19];
    const int32_t next = lba + count + 150;
    c.read_min = next / 4500;
    c.read_sec = next / 75 % 60;
    c.read_sect = next % 75;
    c.setloc_pending = 0;
    record_sector_history(last, s.size, s.data, 1, 0, 0);
    trace('H', (uint32_t)lba, (uint32_t)count, 0);
    return 1;
}

int32_t cdrom_resident_feed_sector(int32_t lba, const uint8_t *data) {
    State &c = g_cd;
    if (!data || !c.iso) return 0;
    if (!resident_common_ok(lba, iso_sector_count(c.iso))) return 0;
    if (c.xa_data_end_pending || c.cdda_data_end_pending || c.setloc_pending) return 0;
    if (fifo_has_unread()) {
        const bool tail = c.mode_reg == 0xA0 && c.fifo.size == 2340 && c.fifo.taken == 2060 && c.last_mode == 0xA0 &&
                          c.last_have_raw && c.last_lba + 1 == lba;
        if (!tail) return 0;
    }
    static uint8_t raw[2352];
    if (!resident_sector_matches(lba, data, raw)) return 0;
    const int32_t abs = lba + 150;
    if (raw[12] != to_bcd(abs / 4500) || raw[13] != to_bcd(abs / 75 % 60) || raw[14] != to_bcd(abs % 75)) return 0;
    if (fifo_has_unread()) c.fifo.size = c.fifo.taken = 0;
    const uint64_t seq = timing_open(now(), lba);
    if (deliver_read_sector_with_raw(raw)) {
        timing_flag(seq, TF_DATA);
        timing_armed(seq);
    }
    c.accel_block_accum = 0;
    if (c.reading) {
        c.read_delay = (int32_t)next_sector_period();
        c.next_due = now() + (uint64_t)c.read_delay;
    }
    trace('H', (uint32_t)lba, 1, 0);
    return 1;
}

void cdrom_accelerate_after_savestate(void) {
    static int probe = -1;
    if (probe < 0) {
        const char *p = getenv("PSX_POST_LOAD_PROBE");
        probe = p && p[0] == '1';
    }
    s_boost_vblanks = kBoostVblanks;
    boost_caps(probe);
    psx_devices_events_changed();   // capped delays bring the drive's events nearer
    if (probe) fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n", kBoostVblanks, kBoostCap);
}

void cdrom_savestate_boost_vblank(void) {
    if (s_boost_vblanks <= 0) return;
    boost_caps(0);
    s_boost_vblanks--;
}

int32_t cdrom_savestate_cd_wait_active(void) {
    if (s_boost_vblanks <= 0) return 0;
    return (g_cd.pending.active && g_cd.pending.due > now()) || (g_cd.reading && !g_cd.xa_active);
}

int32_t cdrom_savestate_boost_vblanks_remaining(void) { return s_boost_vblanks; }

void cdrom_resync_deadlines_after_restore(void) {
    State &c = g_cd;
    if (c.reading && c.read_delay > 0) c.next_due = now() + (uint64_t)c.read_delay;
    else if (!c.reading) c.next_due = 0;
    lid_reset();
}

}  // extern "C"
