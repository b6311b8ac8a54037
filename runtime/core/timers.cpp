// Root counters: arithmetic advance that stops on every target and wrap.
#include "timers.h"

#include "event_ring.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_snapshot_sections.h"
#include "psx_video_timing.h"

// Runs three 16-bit up-counters, each with a mode word, a target and a remainder of guest cycles
// too few for a tick. timers_advance turns elapsed cycles into ticks, timer_advance_counts applies
// them in jumps that stop at a target or wrap, and timer_fire_irq updates the mode bits and raises
// the interrupt. timers_cycles_to_irq forecasts from the same state, so a change to the counting
// rules has to be made in both paths. Guest accesses come in through io_read and io_write;
// snapshots carry the counters and remainders but not these fired totals.
uint64_t g_timer_irq_fired[3];

namespace {
// Mode bits as used below: 0x8 resets the count at the target, 0x10 and 0x20 enable the interrupt
// at target and wrap, 0x40 keeps them enabled after firing, 0x80 selects toggling, 0x100 and 0x200
// choose the slower clock, 0x400 is the request bit (0 while asserted), 0x800 and 0x1000 record
// that target or wrap was reached.
struct Timer {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    // 0 or 1; used only with mode bit 0x80, where a firing that turns it to 1 raises the
    // interrupt.
    uint32_t toggle;
};
Timer timers[3];
// Cycles left over from the last division by the counter's divisor. A mode write clears it.
uint32_t timer_frac[3];
const uint32_t timer_irq[3] = {4, 5, 6};

// Never 0, because timers_advance divides by it.
inline uint32_t line_cycles(void) { return g_psx_video.hblank_cycles ? g_psx_video.hblank_cycles : 1; }

// Guest cycles per tick of counter i in its current mode.
inline uint32_t cycles_per_tick(uint32_t i) {
    // Has to choose the same divisors as timers_advance: the forecast multiplies by them, the
    // advance divides.
    uint32_t m = timers[i].mode;
    if (i == 0) return (m & 0x100u) ? (uint32_t)TIMERS_DOT_DIVISOR : 1u;
    if (i == 1) return (m & 0x100u) ? line_cycles() : 1;
    return (m & 0x200u) ? 8 : 1;
}

// Ranges from 1 to 0x10000. A counter already on its target has a full lap to go, since the target
// is matched after a step: count 5 with target 5 gives 0x10000, count 0xFFFE with target 2 gives
// 4.
inline uint32_t to_target(const Timer &t) {
    return t.count == t.target ? 0x10000u : ((uint32_t)t.target - t.count) & 0xFFFFu;
}

void tick_once(uint32_t i) {
    Timer &t = timers[i];
    // Noted before the step, because the reset at the target can change the count. With target 0,
    // one tick from 0xFFFF reaches both target and wrap.
    bool wrap = t.count == 0xFFFF;
    t.count = (uint16_t)(t.count + 1);
    if (t.count == t.target) {
        t.mode |= 0x800u;
        // Fires before the reset, so the event record made there holds the target count and not 0.
        if (t.mode & 0x10u) timer_fire_irq(i);
        if (t.mode & 0x8u) t.count = 0;
    }
    if (wrap) {
        t.mode |= 0x1000u;
        if (t.mode & 0x20u) timer_fire_irq(i);
    }
}

// These helpers fix the byte order as little-endian on any host and move the caller's cursor
// along.
void put16(uint8_t *&p, uint16_t v) { *p++ = (uint8_t)v; *p++ = (uint8_t)(v >> 8); }
void put32(uint8_t *&p, uint32_t v) { for (int i = 0; i < 4; i++) *p++ = (uint8_t)(v >> (8 * i)); }
uint16_t get16(const uint8_t *&p) { uint16_t v = (uint16_t)(p[0] | p[1] << 8); p += 2; return v; }
uint32_t get32(const uint8_t *&p) { uint32_t v = p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; p += 4; return v; }

// Grouped by field and not by counter, in the order of the bytes: 6 + 12 + 6 + 12 + 12 = 48.
struct TimerSnap {
    uint16_t count[3];
    uint32_t mode[3];
    uint16_t target[3];
    uint32_t toggle[3];
    uint32_t frac[3];
};

// Does no size check of its own, and must read in the order in which timers_snapshot_write stores.
TimerSnap decode(const uint8_t *p) {
    TimerSnap s;
    for (auto &v : s.count) v = get16(p);
    for (auto &v : s.mode) v = get32(p);
    for (auto &v : s.target) v = get16(p);
    for (auto &v : s.toggle) v = get32(p);
    for (auto &v : s.frac) v = get32(p);
    return s;
}
}  // namespace

void timers_init(void) {
    for (uint32_t i = 0; i < 3; i++) {
        timers[i] = Timer{0, 0, 0, 0};
        timer_frac[i] = 0;
    }
}

uint32_t timers_read(uint32_t address) {
    if (address < TIMERS_BASE || address >= TIMERS_END) return 0;
    // Each counter takes 16 bytes: TIMERS_BASE + 0x14 is counter 1, offset 4, its mode. The index
    // stays below 3 only while the range is at most 0x30 bytes long.
    uint32_t i = (address - TIMERS_BASE) >> 4, off = (address - TIMERS_BASE) & 0xF;
    Timer &t = timers[i];
    if (off == 0) return t.count;
    if (off == 4) {
        uint32_t m = t.mode;
        // Reading the mode clears both reached flags, after the old value was taken. timers_peek
        // returns it without this effect.
        t.mode &= ~0x1800u;
        return m;
    }
    if (off == 8) return t.target;
    return 0;
}

uint32_t timers_peek(uint32_t address) {
    if (address < TIMERS_BASE || address >= TIMERS_END) return 0;
    uint32_t i = (address - TIMERS_BASE) >> 4, off = (address - TIMERS_BASE) & 0xF;
    const Timer &t = timers[i];
    return off == 0 ? t.count : off == 4 ? t.mode : off == 8 ? t.target : 0;
}

void timers_write(uint32_t address, uint32_t value) {
    // A new count, target or mode can move the next interrupt, so the schedule is told on every
    // call.
    psx_devices_events_changed();
    if (address < TIMERS_BASE || address >= TIMERS_END) return;
    uint32_t i = (address - TIMERS_BASE) >> 4, off = (address - TIMERS_BASE) & 0xF;
    Timer &t = timers[i];
    if (off == 0) {
        t.count = (uint16_t)value;
    } else if (off == 8) {
        t.target = (uint16_t)value;
    } else if (off == 4) {
        // Ten bits come from the guest, the request bit goes idle and the reached flags clear:
        // 0x1C58 is stored as 0x458. The count, remainder and toggle restart with it.
        t.mode = (value & 0x3FFu) | 0x400u;
        t.count = 0;
        timer_frac[i] = 0;
        t.toggle = 0;
        event_ring_record_aux(9, (uint8_t)t.target, 24 + i);
    }
}

void timer_advance_counts(uint32_t counter, uint32_t ticks) {
    if (counter > 2) return;
    Timer &t = timers[counter];
    while (ticks) {
        uint32_t tt = to_target(t);
        uint32_t tw = 0x10000u - t.count;
        // Both distances are at least 1, so each pass uses up ticks. From count 0xFFF0 with target
        // 0x10 and no reset, 0x30 ticks take three passes: 0x10 to the wrap, 0x10 to the target,
        // then the last 0x10, ending at 0x20.
        uint32_t step = ticks < tt ? ticks : tt;
        if (tw < step) step = tw;
        // Kept in 32 bits because the wrap test below needs the carry, which the 16-bit count
        // loses.
        uint32_t sum = (uint32_t)t.count + step;
        t.count = (uint16_t)sum;
        ticks -= step;
        if (step == tt) {
            t.mode |= 0x800u;
            if (t.mode & 0x10u) timer_fire_irq(counter);
            if (t.mode & 0x8u) t.count = 0;
        }
        if (sum > 0xFFFFu) {
            t.mode |= 0x1000u;
            if (t.mode & 0x20u) timer_fire_irq(counter);
        }
    }
}

void timers_advance(uint32_t n) {
    if (!n) return;
    if (timers[0].mode & 0x100u) {
        // Summed in 64 bits so that a large n cannot overflow. For the line clock in counter 1,
        // 2000 left over plus 300 cycles at 2146 per line gives one tick and 154 left.
        uint64_t f = (uint64_t)timer_frac[0] + n;
        timer_advance_counts(0, (uint32_t)(f / TIMERS_DOT_DIVISOR));
        timer_frac[0] = (uint32_t)(f % TIMERS_DOT_DIVISOR);
    } else {
        timer_advance_counts(0, n);
    }
    if (timers[1].mode & 0x100u) {
        uint64_t f = (uint64_t)timer_frac[1] + n;
        uint32_t l = line_cycles();
        timer_advance_counts(1, (uint32_t)(f / l));
        timer_frac[1] = (uint32_t)(f % l);
    } else {
        timer_advance_counts(1, n);
    }
    if (timers[2].mode & 0x200u) {
        uint64_t f = (uint64_t)timer_frac[2] + n;
        timer_advance_counts(2, (uint32_t)(f / 8));
        timer_frac[2] = (uint32_t)(f % 8);
    } else {
        timer_advance_counts(2, n);
    }
}

uint32_t timers_cycles_to_irq(uint32_t irq_mask) {
    uint32_t best = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < 3; i++) {
        const Timer &t = timers[i];
        // A one-shot counter drops out here once it has fired, since timer_fire_irq clears both
        // enable bits.
        if (!(irq_mask & (1u << timer_irq[i])) || !(t.mode & 0x30u)) continue;
        uint32_t tw = 0x10000u - t.count;
        uint32_t ticks;
        if (t.mode & 0x10u) {
            ticks = to_target(t);
            if ((t.mode & 0x20u) && tw <= ticks) ticks = tw;
        } else {
            ticks = tw;
        }
        uint64_t cyc = (uint64_t)ticks * cycles_per_tick(i);
        // Cycles already held in the remainder shorten the wait: 3 ticks of 8 cycles with 5 held
        // give 19.
        uint64_t frac = cycles_per_tick(i) > 1 ? timer_frac[i] : 0;
        // 0 means due now. 0xFFFFFFFF is both the cap and the answer when no counter qualifies.
        uint32_t d = cyc <= frac ? 0 : (cyc - frac > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)(cyc - frac));
        if (d < best) best = d;
    }
    return best;
}

void timer_fire_irq(uint32_t i) {
    if (i > 2) return;
    Timer &t = timers[i];
    g_timer_irq_fired[i]++;
    if (t.mode & 0x80u) {
        // Every second firing only sets the request bit again and raises nothing, though it is
        // still counted and still forecast by timers_cycles_to_irq.
        t.toggle ^= 1u;
        if (t.toggle) {
            t.mode &= ~0x400u;
            psx_irq_raise(timer_irq[i], i);
        } else {
            t.mode |= 0x400u;
        }
    } else {
        t.mode &= ~0x400u;
        psx_irq_raise(timer_irq[i], i);
        t.mode |= 0x400u;
    }
    // One-shot mode: both enables go, so when target and wrap fall on the same tick only the
    // target fires. A mode write can enable them again.
    if (!(t.mode & 0x40u)) t.mode &= ~0x30u;
    event_ring_record_aux(10, (uint8_t)t.count, 24 + i);
}

// Each array may be null and is then skipped; timers_set_snapshot needs all five.
void timers_get_snapshot(uint16_t count[3], uint32_t mode[3], uint16_t target[3], uint32_t toggle[3], uint32_t fraction[3]) {
    for (int i = 0; i < 3; i++) {
        if (count) count[i] = timers[i].count;
        if (mode) mode[i] = timers[i].mode;
        if (target) target[i] = timers[i].target;
        if (toggle) toggle[i] = timers[i].toggle;
        if (fraction) fraction[i] = timer_frac[i];
    }
}

void timers_set_snapshot(const uint16_t count[3], const uint32_t mode[3], const uint16_t target[3], const uint32_t toggle[3],
                         const uint32_t fraction[3]) {
    for (int i = 0; i < 3; i++) {
        timers[i] = Timer{count[i], mode[i], target[i], toggle[i]};
        timer_frac[i] = fraction[i];
    }
}

void timers_get_debug(uint32_t counter, uint16_t *count, uint16_t *target, uint32_t *mode, uint64_t *fired) {
    if (counter > 2) return;
    if (count) *count = timers[counter].count;
    if (target) *target = timers[counter].target;
    if (mode) *mode = timers[counter].mode;
    if (fired) *fired = g_timer_irq_fired[counter];
}

// Steps one tick at a time and leaves timer_frac alone. A line-clocked counter 1 gets a whole
// frame of lines per call, whatever the cycle count; negative cycles count as 0.
void timers_tick(int32_t cycles) {
    if (cycles < 0) cycles = 0;
    uint32_t n = (uint32_t)cycles;
    if (timers[1].mode & 0x100u)
        for (uint32_t k = 0; k < g_psx_video.lines_per_frame; k++) tick_once(1);
    if (!(timers[0].mode & 0x100u))
        for (uint32_t k = 0; k < n; k++) tick_once(0);
    if (!(timers[1].mode & 0x100u))
        for (uint32_t k = 0; k < n; k++) tick_once(1);
    uint32_t t2 = (timers[2].mode & 0x200u) ? n / 8 : n;
    for (uint32_t k = 0; k < t2; k++) tick_once(2);
}

size_t timers_snapshot_size(void) { return TIMERS_SNAPSHOT_BYTES; }

int timers_snapshot_write(uint8_t *out, size_t size) {
    if (!out || size != TIMERS_SNAPSHOT_BYTES) return 0;
    uint8_t *p = out;
    for (auto &t : timers) put16(p, t.count);
    for (auto &t : timers) put32(p, t.mode);
    for (auto &t : timers) put16(p, t.target);
    for (auto &t : timers) put32(p, t.toggle);
    for (uint32_t f : timer_frac) put32(p, f);
    return 1;
}

int timers_snapshot_validate(const uint8_t *in, size_t size, char *err, size_t err_size) {
    if (!in || size != TIMERS_SNAPSHOT_BYTES)
        return psx_fail(err, err_size, "timers: snapshot is %zu bytes, want %u", in ? size : 0, (unsigned)TIMERS_SNAPSHOT_BYTES);
    TimerSnap s = decode(in);
    // A remainder must be below its divisor. Counter 1 has the wider bound 0x10000, as its line
    // length changes with the video standard.
    const uint32_t frac_limit[3] = {TIMERS_DOT_DIVISOR, 0x10000u, 8};
    for (int i = 0; i < 3; i++) {
        if (s.mode[i] & ~0x1FFFu) return psx_fail(err, err_size, "timers: counter %d mode 0x%08X out of range", i, s.mode[i]);
        if (s.toggle[i] > 1) return psx_fail(err, err_size, "timers: counter %d toggle %u out of range", i, s.toggle[i]);
        if (s.frac[i] >= frac_limit[i]) return psx_fail(err, err_size, "timers: counter %d fraction %u out of range", i, s.frac[i]);
    }
    return 1;
}

int timers_snapshot_read(const uint8_t *in, size_t size, char *err, size_t err_size) {
    // Validation comes before any assignment, so a refused blob leaves the counters as they were.
    if (!timers_snapshot_validate(in, size, err, err_size)) return 0;
    TimerSnap s = decode(in);
    timers_set_snapshot(s.count, s.mode, s.target, s.toggle, s.frac);
    return 1;
}

namespace {
// A byte read never reaches timers_read and so leaves the reached flags set.
uint32_t io_read(uint32_t p, int width) { return width == 1 ? psx_bus_open_read() : timers_read(p); }

// A byte store replaces its byte of the stored register: no read, so no reached-flag clear.
void io_write(uint32_t p, uint32_t v, int width) {
    if (width != 1) {
        timers_write(p, v);
        return;
    }
    // Storing 0x12 in the second byte of a target of 0x3456 writes 0x1256. A byte stored to the
    // mode still goes through the full mode write and restarts the counter.
    uint32_t s = psx_io_shift(p, 1), word = p & ~3u;
    timers_write(word, (timers_peek(word) & ~(0xFFu << s)) | ((v & 0xFFu) << s));
}

uint32_t cycles_to_event(void) { return timers_cycles_to_irq(0xFFFFFFFFu); }
}  // namespace

// reads_keep_events holds because a register read changes at most the two reached flags, which the
// forecast does not look at.
const PsxDevice g_timers_device = {
    .name = "timers", .reset = timers_init, .io_base = TIMERS_BASE, .io_size = TIMERS_END - TIMERS_BASE,
    .io_read = io_read, .io_write = io_write, .cycles_to_event = cycles_to_event, .cycles_to_irq = timers_cycles_to_irq,
    .cycles_to_observable = nullptr, .advance = timers_advance, .dma = {{.channel = -1}, {.channel = -1}},
    .snapshot = {.size = timers_snapshot_size, .write = timers_snapshot_write, .validate = timers_snapshot_validate,
                 .read = timers_snapshot_read, .max_size = timers_snapshot_size},
    .reads_keep_events = 1, .section_id = BS_TIMERS,
};
