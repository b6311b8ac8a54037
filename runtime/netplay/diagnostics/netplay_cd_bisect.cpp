// The CD-ROM bisect (PSX_RB_CD_BISECT): inside a tick range, and for a span of ticks after a
// media resume of the rollback glue, one line of the drive's state per tick and the drive's own
// command lines, so that the peers' streams can be compared by cycle. Main thread.
#include <cstdio>
#include <cstdlib>

#include "cdrom.h"
#include "cpu_state.h"
#include "gpu.h"
#include "mdec.h"
#include "netplay_diag_internal.h"
#include "netplay_digests.h"
#include "psx_clock.h"
#include "psx_irq.h"
#include "psx_netplay.h"
#include "psx_netplay_diag.h"
#include "psx_netplay_rb.h"

namespace {

// Prints one line of CD-ROM, MDEC and clock state per tick while a tick window is open. The window
// is a fixed range from the environment or a span armed at run time, both held in s_cd. The entry
// points read the switches on first use, so they may be called in any order, and with the switch
// off they do nothing more. Other code asks psx_netplay_cd_bisect_active whether the window is
// open.
const uint32_t kDefaultLo = 150, kDefaultHi = 250, kDefaultArmSpan = 48, kMaxArmSpan = 4095;
const uint32_t kNone = 0xFFFFFFFFu;

struct CdBisect {
    int inited;
    int enabled;
    uint32_t lo, hi;
    uint32_t arm_span;
    uint32_t arm_until;   // 0: not armed
    uint32_t last_tick;
};
CdBisect s_cd = {0, 0, kDefaultLo, kDefaultHi, kDefaultArmSpan, 0, kNone};

// Digits only, at least one, no overflow of 32 bits.
bool read_number(const char *&p, uint32_t *out) {
    if (*p < '0' || *p > '9') return false;
    uint64_t n = 0;
    // The check runs after each digit, so n fits 32 bits before the next multiply and the 64-bit
    // sum cannot overflow: 4294967295 passes, 4294967296 fails.
    for (; *p >= '0' && *p <= '9'; ++p)
        if ((n = n * 10 + (uint64_t)(*p - '0')) > 0xFFFFFFFFull) return false;
    *out = (uint32_t)n;
    return true;
}

// "first-last" with last >= first; anything else keeps the range.
void read_range(const char *v) {
    uint32_t first, last;
    const char *p = v;
    // The tests step p along the text and stop at the first failure, and s_cd is written only
    // after all pass. "200-300" sets both bounds; "300-200", "200-" and "200-300x" leave 150 to
    // 250.
    if (!read_number(p, &first) || *p++ != '-' || !read_number(p, &last) || *p || last < first) return;
    s_cd.lo = first;
    s_cd.hi = last;
}

// The range includes hi, while the armed span excludes arm_until; with arm_until 0 the second test
// is false for every unsigned tick.
bool in_range(uint32_t sim) { return (sim >= s_cd.lo && sim <= s_cd.hi) || sim < s_cd.arm_until; }

}  // namespace

void np_cd_bisect_init(void) {
    if (s_cd.inited) return;
    s_cd.inited = 1;
    const char *v = std::getenv("PSX_RB_CD_BISECT");
    s_cd.enabled = v && *v && *v != '0';
    if (!s_cd.enabled) return;
    read_range(v);
    if (const char *arm = std::getenv("PSX_RB_CD_BISECT_ARM")) {
        char *end = nullptr;
        const long n = std::strtol(arm, &end, 10);
        // The whole text must be a number from 1 to 4095: "64" is taken, "64x" and "5000" leave
        // 48.
        if (*arm && !*end && n >= 1 && n <= (long)kMaxArmSpan) s_cd.arm_span = (uint32_t)n;
    }
    std::fprintf(stderr,
                 "psxzorvek: rb CD bisect ON sim=%u..%u +arm=%u after media flush_resume (per-tick crumbs + cd-cmd "
                 "ISSUE/QUEUE/DONE; diff peer lines by cyc, ignore resim=1)\n",
                 s_cd.lo, s_cd.hi, s_cd.arm_span);
    std::fflush(stderr);
}

void np_cd_bisect_tick(uint32_t sim) {
    if (!s_cd.inited) np_cd_bisect_init();
    if (!s_cd.enabled || !in_range(sim) || sim == s_cd.last_tick) return;
    NetplayDiagFacts f;
    // Returns before last_tick is set, so a later call for the same tick can still print once the
    // facts are there.
    if (!np_session_diag_facts(&f) || !f.cpu) return;
    const CPUState *cpu = f.cpu;
    s_cd.last_tick = sim;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    NetplayCoreDigestParts core;
    netplay_core_digest_parts(cpu, &core);
    MdecDebugState mdec{};
    mdec_debug_get_state(&mdec);
    // A negative age is printed as 0.
    const int64_t mdec_age = mdec_color_age_cycles();
    std::fprintf(stderr,
                 "psxzorvek: rb cd-bisect sim=%u cyc=%llu csv=%u pc=%08x i_stat=%08x clk=%08x cd=%08x rd=%d "
                 "reading=%d present_d=%d pend=%d/%d pend_cmd=%02x div=%d lba=%d rMSF=%02d:%02d:%02d mode=%02x "
                 "irq_f=%02x irq_e=%02x sec_av=%d sec_pos=%d mdec_age=%llu mdec_busy=%u in=%u out=%u/%u depth24=%d "
                 "xa=%d fmv_pend=%d\n",
                 sim, (unsigned long long)psx_get_cycle_count(), interrupts_get_cycles_since_vblank(), cpu->pc,
                 (unsigned)cd.i_stat, core.clk, netplay_cdrom_digest(), (int)cd.read_delay, (int)cd.reading,
                 (int)cd.irq_present_in, (int)cd.pending_active, (int)cd.pending_due_in, (unsigned)cd.pending_cmd,
                 (int)cd.divisor, (int)cd.last_lba, (int)cd.read_min, (int)cd.read_sec, (int)cd.read_sect,
                 (unsigned)cd.mode_reg, (unsigned)cd.irq_flag, (unsigned)cd.irq_enable, (int)cd.fifo_has_unread,
                 (int)cd.fifo_pos, (unsigned long long)(mdec_age < 0 ? 0 : mdec_age), mdec.active, mdec.received,
                 mdec.output_position, mdec.output_length, gpu_display_is_depth24(), (int)cdrom_xa_stream_active(),
                 (int)cdrom_fmv_stream_pending());
    std::fflush(stderr);
}

extern "C" {

void psx_netplay_cd_bisect_arm(uint32_t sim, uint32_t span) {
    if (!s_cd.inited) np_cd_bisect_init();
    if (!s_cd.enabled) return;
    if (!span) span = s_cd.arm_span ? s_cd.arm_span : kDefaultArmSpan;
    // Caps at kNone instead of wrapping past 32 bits, which would turn the end into a small tick
    // and close the window at once. With sim 1000 and span 48 the end is 1048, so the last armed
    // tick is 1047.
    s_cd.arm_until = sim > kNone - span ? kNone : sim + span;
    std::fprintf(stderr, "psxzorvek: rb CD bisect arm sim=%u..%u (media flush_resume)\n", sim, sim + span - 1);
    std::fflush(stderr);
}

int psx_netplay_cd_bisect_active(void) {
    if (!s_cd.inited) np_cd_bisect_init();
    if (!s_cd.enabled) return 0;
    if (psx_netplay_active()) return in_range(psx_netplay_sim_tick());
    return s_cd.lo == 0 || s_cd.arm_until != 0;
}

}  // extern "C"

// Clears inited too, so the next call reads the environment again.
void np_cd_bisect_reset_for_tests(void) { s_cd = CdBisect{0, 0, kDefaultLo, kDefaultHi, kDefaultArmSpan, 0, kNone}; }
