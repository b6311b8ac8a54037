// The heartbeat thread, its file and the freeze dumps. Counters of the emulation thread are read
// without locks (a torn value is accepted for diagnostics); all text goes through static buffers.
#include "freeze_heartbeat.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>

#include "cpu_state.h"
#include "crash_trace.h"
#include "debug_host_hooks.h"
#include "debug_server.h"
#include "debug_trace_rings.h"
#include "freeze_dump_policy.h"
#include "guest_cycle_profile.h"
#include "mdec.h"
#include "psx_clock.h"
#include "psx_dirty_dispatch.h"
#include "psx_dispatch.h"
#include "psx_exception.h"
#include "psx_interp.h"
#include "psx_irq.h"
#include "psx_log.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_traps.h"
#include "sio.h"
#include "timers.h"

extern "C" uint64_t g_dirty_ram_insns_run;

namespace {

// One beat's values as kept in the ring. The classifier reads frame, exc_re, dirty_insns, cur_fn
// and store_pc; gcp_total marks the beat's place in the cycle profile and is not printed by
// ring_line.
struct HeartbeatSample {
    uint64_t frame, cycles, exc_re, dirty_insns;
    uint32_t cur_fn, store_pc, i_stat;
    uint16_t sio_stat, sio_ctrl;
    uint8_t in_exc, mc_max;
    int64_t wall;
    uint64_t tcp_ms;
    uint16_t t1_count;
    uint64_t t1_irq_fired, gcp_total;
};

// Everything read for one beat or dump. Only s enters the ring; the other fields go straight into
// the text being written.
struct Counters {
    HeartbeatSample s;
    uint64_t total_checks, dispatch_count, in_exc, cooldown, exception_entries;
    int sio_irq_pending, sio_irq_countdown, sio_card_active;
    uint32_t i_mask, tx_writes;
    uint16_t t1_target;
    uint32_t t1_mode;
    uint64_t dirty_blocks, pump_max_gap, pump_count;
    uint32_t bail_top_ra, bail_top_pc, bail_top_sp, bail_top_guest_sp, bail_unique;
    uint64_t bail_top_hits;
    uint32_t bail_first_ra, bail_first_pc, bail_first_frame, bail_first_in_exc;
    uint32_t ra_tw_latched;
    PsxRaTripwire ra_tw;
    uint64_t vblank_raise, vblank_deliver, vblank_ack, irq_deliver;
    uint64_t bail_first, bail_resolved, bail_flattened, bail_anomaly;
};

// The head is the next slot to write and the count is the number of valid samples, so the oldest
// is at (head + 64 - count) % 64. With head 5 and count 20 that is slot 49.
HeartbeatSample s_ring[64];
unsigned s_ring_head, s_ring_count;
std::atomic<int> s_paused{0};
std::atomic<unsigned> s_last_wedge_kind{0};
// Changed only by the beat; dumps asked for by other callers leave its allowances alone.
FreezeDumpPolicy s_dump_policy;
char s_backend[32] = "psx-runtime";
pthread_t s_main_thread;
std::atomic<int> s_started{0};
std::atomic<int> s_fatal_dumped{0};
// Guards the static dump buffers: whoever changes it from 0 to 1 owns them until it is set back to
// 0.
std::atomic<int> s_dump_in_progress{0};
// Part of the file name, so two dumps within the same second get different files.
std::atomic<unsigned> s_dump_sequence{0};
char s_dir[512];
char s_hb_path[600], s_hb_tmp[608];
char s_last_dump[700];
char s_hb_text[65536];
char s_snapshot[6144];
char s_dump_buf[65536];

// Main-thread stack, taken by the main thread itself in the handler of a reserved real-time
// signal (backtrace() was loaded at start, so the handler loads nothing).
void *s_bt[128];
// -1 means the main thread has not answered yet; from 0 up it is the number of frames in s_bt.
std::atomic<int> s_bt_n{-1};
int s_stack_signal;

// The count is stored after the frames are filled in, so a reader that sees it can read the array.
void stack_signal_handler(int) { s_bt_n.store(backtrace(s_bt, 128)); }

// A directory set earlier is kept; otherwise the state directory is used. The temporary file lies
// in the same directory, which lets rename() replace the heartbeat file in one step.
void format_paths(void) {
    if (!s_dir[0]) snprintf(s_dir, sizeof s_dir, "%s", psx_state_dir().c_str());
    snprintf(s_hb_path, sizeof s_hb_path, "%s/psx_freeze_heartbeat.json", s_dir);
    snprintf(s_hb_tmp, sizeof s_hb_tmp, "%s.tmp", s_hb_path);
}

// The values are read one after another while emulation may go on, so they need not belong to the
// same instant.
void take_counters(Counters *c) {
    memset(c, 0, sizeof *c);
    HeartbeatSample &s = c->s;
    uint64_t reentry = 0;
    psx_get_freeze_diag(&c->total_checks, &c->dispatch_count, &c->in_exc, &c->cooldown, &c->exception_entries, &reentry);
    s.frame = psx_frame_count();
    s.cycles = psx_get_cycle_count();
    s.exc_re = reentry;
    s.dirty_insns = g_dirty_ram_insns_run;
    s.cur_fn = g_debug_current_func_addr;
    s.store_pc = g_debug_last_store_pc;
    s.i_stat = i_stat;
    c->i_mask = i_mask;
    sio_get_freeze_diag(&c->sio_irq_pending, &c->sio_irq_countdown, &s.sio_stat, &s.sio_ctrl, &c->sio_card_active);
    // Reduced to 0 or 1 before it is narrowed to a byte; a plain cast would turn 256 into 0.
    s.in_exc = c->in_exc ? 1 : 0;
    s.mc_max = (uint8_t)sio_get_mc_max_state();
    c->tx_writes = sio_get_tx_writes();
    s.wall = (int64_t)time(nullptr);
    s.tcp_ms = debug_server_get_tcp_stall_ms();
    timers_get_debug(1, &s.t1_count, &c->t1_target, &c->t1_mode, &s.t1_irq_fired);
    s.gcp_total = guest_cycle_profile_total();
    c->dirty_blocks = g_dirty_records.blocks_run;
    c->pump_max_gap = g_dirty_records.pump_max_gap_insns;
    c->pump_count = g_dirty_records.pump_count;
    psx_bail_ledger_top(&c->bail_top_ra, &c->bail_top_pc, &c->bail_top_sp, &c->bail_top_guest_sp, &c->bail_top_hits,
                        &c->bail_unique);
    c->bail_first_ra = g_trap_records.bail_first_site_ra;
    c->bail_first_pc = g_trap_records.bail_first_wild_pc;
    c->bail_first_frame = g_trap_records.bail_first_frame;
    c->bail_first_in_exc = (uint32_t)g_trap_records.bail_first_in_exc;
    c->ra_tw_latched = (uint32_t)g_trap_records.ra_tw_latched;
    psx_ra_tripwire_get(&c->ra_tw);
    c->vblank_raise = g_irq_counts.vblank_raised;
    c->vblank_deliver = g_irq_counts.vblank_delivered;
    c->vblank_ack = g_bus_counts.vblank_acks;
    c->irq_deliver = g_irq_counts.delivered;
    c->bail_first = g_dispatch_counts.bail_first;
    c->bail_resolved = g_dispatch_counts.bail_resolved;
    c->bail_flattened = g_dispatch_counts.bail_flattened;
    c->bail_anomaly = psx_exception_bail_anomalies();
}

int ring_line(char *buf, size_t size, const HeartbeatSample &s) {
    return snprintf(buf, size,
                    "{\"wall\":%lld,\"frame\":%llu,\"cyc\":%llu,\"exc_re\":%llu,\"dirty_insns\":%llu,\"cur_fn\":\"0x%08X\","
                    "\"store_pc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"in_exc\":%u,"
                    "\"mc_max\":%u,\"t1_count\":%u,\"t1_irq_fired\":%llu,\"tcp_ms\":%llu}",
                    (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles,
                    (unsigned long long)s.exc_re, (unsigned long long)s.dirty_insns, s.cur_fn, s.store_pc, s.i_stat,
                    s.sio_stat, s.sio_ctrl, s.in_exc, s.mc_max, s.t1_count, (unsigned long long)s.t1_irq_fired,
                    (unsigned long long)s.tcp_ms);
}

// Adapts the cycle profile to the callback of the diversity count. Returning 0 makes the count
// skip a sample that the profile cannot supply.
int gcp_sample_fn(uint64_t seq, int *fn, int *in_exception) {
    GcpSample s;
    if (!guest_cycle_profile_get(seq, &s)) return 0;
    *fn = (int)s.fn;
    *in_exception = s.flags & 1;
    return 1;
}

int mdec_recent(unsigned frames) { return mdec_recently_active(frames); }

// The presentation's count of slow presents and its vertical-sync switch, read as they stand.
unsigned present_slow_count(void) {
    const DebugHostHooks &host = debug_host_hooks();
    // A host without this hook reports 0, which cannot be told apart from no slow presents.
    return host.present_slow_count ? host.present_slow_count() : 0;
}
int present_vsync_disabled(void) {
    const DebugHostHooks &host = debug_host_hooks();
    return host.present_vsync_disabled ? host.present_vsync_disabled() : 0;
}

// The source must not be null. Control characters turn into blanks, so words on separate lines
// stay apart.
void escape_fatal(char *out, size_t cap, const char *src) {
    size_t o = 0;
    for (const char *p = src; *p && o + 1 < cap; p++) {
        unsigned char c = (unsigned char)*p;
        if (c == '"' || c == '\\') {
            // Stops before a pair that would not fit whole, so the text cannot end in a lone
            // backslash.
            if (o + 2 >= cap) break;
            out[o++] = '\\';
        }
        out[o++] = c < 0x20 ? ' ' : (char)c;
    }
    out[o] = 0;
}

// Appends to the heartbeat text; a piece that does not fit marks the text as failed.
struct HbText {
    size_t pos = 0;
    bool ok = true;
    void put(const char *fmt, ...) PSX_PRINTF(2, 3);
};

void HbText::put(const char *fmt, ...) {
    // After one failure later pieces are dropped as well; otherwise a shorter one could land after
    // a gap and break the JSON.
    if (!ok) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(s_hb_text + pos, sizeof s_hb_text - pos, fmt, ap);
    va_end(ap);
    if (n < 0 || (size_t)n >= sizeof s_hb_text - pos) ok = false;
    else pos += (size_t)n;
}

// The counter part of the heartbeat file; 0 when it does not fit.
size_t format_heartbeat(const Counters &c) {
    const HeartbeatSample &s = c.s;
    const char *fatal = psx_fatal_reason_get();
    // Large enough for the 383 escaped characters, the two quotes and the null. Without a reason
    // the value is the bare word null.
    char fatal_text[400];
    if (fatal) {
        char esc[384];
        escape_fatal(esc, sizeof esc, fatal);
        snprintf(fatal_text, sizeof fatal_text, "\"%s\"", esc);
    } else {
        snprintf(fatal_text, sizeof fatal_text, "null");
    }
    HbText t;
    t.put("{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
          "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n",
          s_backend, (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles, s.cur_fn, s.store_pc);
    t.put("  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n  \"in_exception\":%d,\n  \"post_exception_cooldown\":%d,\n"
          "  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n",
          (unsigned long long)c.total_checks, (unsigned)c.dispatch_count, (int)c.in_exc, (int)c.cooldown,
          (unsigned long long)c.exception_entries, (unsigned long long)s.exc_re);
    t.put("  \"sio_irq_pending\":%d,\n  \"sio_irq_countdown\":%d,\n  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n"
          "  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n"
          "  \"tx_writes\":%d,\n",
          c.sio_irq_pending, c.sio_irq_countdown, s.sio_stat, s.sio_ctrl, c.sio_card_active, s.i_stat, c.i_mask, s.mc_max,
          (int)c.tx_writes);
    t.put("  \"dirty_ram_blocks\":%llu,\n  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n"
          "  \"dirty_pump_count\":%llu,\n",
          (unsigned long long)c.dirty_blocks, (unsigned long long)s.dirty_insns, (unsigned long long)c.pump_max_gap,
          (unsigned long long)c.pump_count);
    // The clock source is bits 8 and 9 of the mode and the interrupt-on-target flag is bit 4: mode
    // 0x0110 gives source 1 and flag 1.
    t.put("  \"t1_count\":%u,\n  \"t1_target\":%u,\n  \"t1_mode\":\"0x%04X\",\n  \"t1_clock_src\":%u,\n"
          "  \"t1_irq_on_target\":%u,\n  \"t1_irq_fired\":%llu,\n",
          s.t1_count, c.t1_target, c.t1_mode & 0xFFFF, (c.t1_mode >> 8) & 3, (c.t1_mode >> 4) & 1,
          (unsigned long long)s.t1_irq_fired);
    t.put("  \"bail_top_site_ra\":\"0x%08X\",\n  \"bail_top_wild_pc\":\"0x%08X\",\n  \"bail_top_site_sp\":\"0x%08X\",\n"
          "  \"bail_top_guest_sp\":\"0x%08X\",\n  \"bail_top_count\":%llu,\n  \"bail_unique_keys\":%u,\n",
          c.bail_top_ra, c.bail_top_pc, c.bail_top_sp, c.bail_top_guest_sp, (unsigned long long)c.bail_top_hits,
          c.bail_unique);
    t.put("  \"bail_first_site_ra\":\"0x%08X\",\n  \"bail_first_wild_pc\":\"0x%08X\",\n  \"bail_first_frame\":%u,\n"
          "  \"bail_first_in_exc\":%u,\n",
          c.bail_first_ra, c.bail_first_pc, c.bail_first_frame, c.bail_first_in_exc);
    t.put("  \"ra_tw_latched\":%u,\n  \"ra_tw_site\":%u,\n  \"ra_tw_pc\":\"0x%08X\",\n  \"ra_tw_prev_ra\":\"0x%08X\",\n"
          "  \"ra_tw_frame\":%u,\n  \"ra_tw_in_exc\":%u,\n  \"ra_tw_sp\":\"0x%08X\",\n",
          c.ra_tw_latched, c.ra_tw.site, c.ra_tw.pc, c.ra_tw.prev_ra, c.ra_tw.frame, c.ra_tw.in_exc, c.ra_tw.sp);
    t.put("  \"vblank_raise_count\":%llu,\n  \"vblank_deliver_count\":%llu,\n  \"vblank_ack_count\":%llu,\n"
          "  \"irq_deliver_count\":%llu,\n",
          (unsigned long long)c.vblank_raise, (unsigned long long)c.vblank_deliver, (unsigned long long)c.vblank_ack,
          (unsigned long long)c.irq_deliver);
    t.put("  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n", (unsigned long long)s.tcp_ms,
          (unsigned)debug_server_get_tcp_drops());
    t.put("  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n",
          (unsigned long long)c.bail_first, (unsigned long long)c.bail_resolved, (unsigned long long)c.bail_flattened,
          (unsigned long long)c.bail_anomaly);
    t.put("  \"automatic_freeze_dumps\":%u,\n  \"failed_freeze_dumps\":%u,\n  \"suppressed_freeze_events\":%u,\n"
          "  \"automatic_freeze_dump_limit\":2,\n  \"fatal\":%s,\n  \"ring\":[\n",
          s_dump_policy.dumps_written, s_dump_policy.dumps_failed, s_dump_policy.events_suppressed, fatal_text);
    // A result of 0 makes the beat skip its write, so the previous heartbeat file stays in place.
    if (!t.ok) return 0;
    size_t pos = t.pos;
    for (unsigned i = 0; i < s_ring_count; i++) {
        char line[512];
        // Walks from the oldest sample to the newest. When the buffer is nearly full the list ends
        // early and the text after it is still attempted.
        int k = ring_line(line, sizeof line, s_ring[(s_ring_head + 64 - s_ring_count + i) % 64]);
        if (pos + (size_t)k + 4 >= sizeof s_hb_text) break;
        pos += (size_t)snprintf(s_hb_text + pos, sizeof s_hb_text - pos, "%s    %s", i ? ",\n" : "", line);
    }
    pos += (size_t)snprintf(s_hb_text + pos, sizeof s_hb_text - pos, "\n  ],\n");
    // The CPU, scratchpad and RAM members go directly into the same buffer, since the formatter
    // adds no outer braces.
    if (sizeof s_hb_text - pos > 63) {
        pos += hb_format_cpu_scratchpad(s_hb_text + pos, sizeof s_hb_text - pos);
    }
    if (pos + 4 < sizeof s_hb_text) pos += (size_t)snprintf(s_hb_text + pos, sizeof s_hb_text - pos, "\n}\n");
    return pos;
}

int dump_with(const Counters &c, unsigned kind);

// Takes one sample, classifies the window, dumps if the policy agrees, and only then writes the
// heartbeat file. That order lets the file count a dump made during the same beat.
void heartbeat_beat(void) {
    Counters c;
    take_counters(&c);
    s_ring[s_ring_head] = c.s;
    s_ring_head = (s_ring_head + 1) % 64;
    if (s_ring_count < 64) s_ring_count++;
    unsigned kind = 0;
    // A paused machine has a still frame counter, which would look like a hard freeze. Emptying
    // the ring also means that 20 new samples are needed after the pause before anything is
    // classified.
    if (s_paused.load()) {
        s_ring_count = 0;
        s_last_wedge_kind = 0;
    } else if (s_ring_count >= 20) {
        WedgeSample w[20];
        for (unsigned i = 0; i < 20; i++) {
            // Adding 44 is the same as going back 20 in a ring of 64. With head 3 the window
            // covers slots 47 to 63 and then 0 to 2.
            const HeartbeatSample &h = s_ring[(s_ring_head + 44 + i) % 64];
            w[i] = {h.frame, h.exc_re, h.dirty_insns, h.cur_fn, h.store_pc};
        }
        // The first call passes -1 for an unknown diversity. Only when that yields a possible spin
        // is the profile scanned, and the second call can then withdraw the verdict.
        kind = freeze_wedge_classify(w, 20, -1, mdec_recent);
        if (kind == 5) {
            const HeartbeatSample &first = s_ring[(s_ring_head + 44) % 64], &last = s_ring[(s_ring_head + 63) % 64];
            // The profile totals of the first and last samples bound the scan; entries older than
            // the profile still holds are left out.
            int div = freeze_window_fn_diversity(first.gcp_total, last.gcp_total, guest_cycle_profile_oldest(), gcp_sample_fn);
            kind = freeze_wedge_classify(w, 20, div, mdec_recent);
        }
        // A return of 1 sets a pending kind, so the dump's result has to be recorded right away.
        // Once a fatal reason is set, observe returns 0 and the beat makes no dump.
        if (freeze_dump_policy_observe(&s_dump_policy, kind, psx_fatal_reason_get() != nullptr))
            freeze_dump_policy_record_result(&s_dump_policy, dump_with(c, kind));
    }
    size_t len = format_heartbeat(c);
    if (!len) return;
    // Written beside the real file and renamed over it, so a reader sees either the old heartbeat
    // or the new one whole.
    FILE *f = fopen(s_hb_tmp, "wb");
    if (!f) return;
    bool ok = fwrite(s_hb_text, 1, len, f) == len;
    // The last buffered bytes are written at close, so its result counts as much as that of
    // fwrite.
    if (fclose(f) != 0) ok = false;
    if (ok) rename(s_hb_tmp, s_hb_path);
    else remove(s_hb_tmp);
}

// The beat reads the emulation thread's counters, registers and RAM as they stand, without
// locks; under ThreadSanitizer its accesses are declared so, instead of reported as races.
#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
void sampled_beat(void) {
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    heartbeat_beat();
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
}
#else
void sampled_beat(void) { heartbeat_beat(); }
#endif

// s_stop asks the loop to end, s_beating marks a beat under way, s_beats counts the finished ones,
// and s_running falls to 0 as the thread leaves.
std::atomic<int> s_stop{0}, s_beating{0}, s_beats{0}, s_running{0};

// At exit the beats stop before the program's static objects go: a beat reads them. A beat under
// way is let finish (up to a second); a program that ends before the first beat writes one here.
void stop_beats_at_exit(void) {
    s_stop.store(1);
    for (int i = 0; i < 200 && s_beating.load(); i++) usleep(5000);
    // Beats here only if the thread is idle, because two beats at once would share the ring and
    // the text buffer.
    if (!s_beating.load() && !s_beats.load()) sampled_beat();
}

void *heartbeat_thread(void *) {
    while (!s_stop.load()) {
        // Raised before s_stop is checked again. The exit hook sets s_stop first and then reads
        // s_beating, so either this thread sees the stop or the hook sees the beat and waits.
        s_beating.store(1);
        if (!s_stop.load()) {
            sampled_beat();
            s_beats.fetch_add(1);
        }
        s_beating.store(0);
        // The pause comes on top of the time the beat takes, so the 20-sample window spans about
        // two seconds or more.
        usleep(100 * 1000);
    }
    // Must remain the thread's last step, since freeze_heartbeat_stop waits for it in place of a
    // join.
    s_running.store(0);
    return nullptr;
}

// Writes the frames as a JSON array. Symbol and module are added only where the dynamic linker
// knows them, so an entry may hold just its depth and address.
void write_stack_array(FILE *f, void *const *frames, int n) {
    fputc('[', f);
    for (int i = 0; i < n; i++) {
        uint64_t addr = (uint64_t)frames[i];
        fprintf(f, "%s{\"depth\":%u,\"addr\":\"0x%016llX\"", i ? "," : "", (unsigned)i, (unsigned long long)addr);
        Dl_info dl;
        if (dladdr(frames[i], &dl)) {
            if (dl.dli_sname) {
                char name[511];
                snprintf(name, sizeof name, "%s", dl.dli_sname);
                // Characters that would need escaping become underscores, which keeps the name's
                // length and the JSON valid.
                for (char *p = name; *p; p++)
                    if (*p == '"' || *p == '\\' || (unsigned char)*p < 0x20) *p = '_';
                fprintf(f, ",\"symbol\":\"%s\",\"displacement\":%llu", name,
                        (unsigned long long)(addr - (uint64_t)dl.dli_saddr));
            }
            if (dl.dli_fname && *dl.dli_fname) {
                const char *slash = strrchr(dl.dli_fname, '/');
                // The distance from the module's load base, which does not depend on where the
                // module was mapped.
                fprintf(f, ",\"module\":\"%s\",\"rva\":\"0x%llX\"", slash ? slash + 1 : dl.dli_fname,
                        (unsigned long long)(addr - (uint64_t)dl.dli_fbase));
            }
        }
        fputc('}', f);
    }
    fputc(']', f);
}

// Writes one complete dump file and returns 1 only when all of it reached the file. The kind also
// decides which stack sections are filled.
int dump_with(const Counters &c, unsigned kind) {
    s_last_wedge_kind = kind;
    int expected = 0;
    // The heartbeat thread, the fatal stop and a manual request can meet here. The one that comes
    // second returns 0 without waiting.
    if (!s_dump_in_progress.compare_exchange_strong(expected, 1)) return 0;
    unsigned seq = s_dump_sequence.fetch_add(1);
    char name[128], path[700];
    const HeartbeatSample &s = c.s;
    if (!freeze_dump_format_path(name, sizeof name, s_backend, s.wall, seq)) {
        // Each early return has to release the flag, or no later dump could start.
        s_dump_in_progress.store(0);
        return 0;
    }
    snprintf(path, sizeof path, "%s/%s", s_dir, name);
    FILE *f = fopen(path, "wb");
    if (!f) {
        s_dump_in_progress.store(0);
        return 0;
    }
    // Must come before the first output on the stream. The static buffer belongs to whoever holds
    // the progress flag.
    setvbuf(f, s_dump_buf, _IOFBF, sizeof s_dump_buf);
    // The numbers under caps repeat the limits in the member table below, so the two must be
    // changed together.
    fprintf(f,
            "{\n  \"backend\":\"%s\",\n  \"wall_clock_epoch\":%lld,\n  \"frame_count\":%llu,\n  \"psx_cycle_count\":%llu,\n"
            "  \"current_func\":\"0x%08X\",\n  \"last_store_pc\":\"0x%08X\",\n  \"total_checks\":%llu,\n  \"dispatch_count\":%u,\n"
            "  \"in_exception\":%d,\n  \"exception_entries\":%llu,\n  \"exception_reentry_blocks\":%llu,\n"
            "  \"sio_stat\":\"0x%04X\",\n  \"sio_ctrl\":\"0x%04X\",\n  \"sio_card_active\":%d,\n  \"i_stat\":\"0x%08X\",\n"
            "  \"i_mask\":\"0x%08X\",\n  \"mc_max_state\":%d,\n  \"tx_writes\":%d,\n  \"dirty_ram_blocks\":%llu,\n"
            "  \"dirty_ram_insns\":%llu,\n  \"dirty_pump_max_gap_insns\":%llu,\n  \"dirty_pump_count\":%llu,\n"
            "  \"tcp_send_stall_ms\":%llu,\n  \"tcp_clients_dropped\":%u,\n  \"bail_first\":%llu,\n  \"bail_resolved\":%llu,\n"
            "  \"bail_flattened\":%llu,\n  \"bail_anomaly\":%llu,\n  \"present_slow_count\":%u,\n"
            "  \"present_vsync_disabled\":%d,\n  \"wedge_kind\":%u,\n  \"wedge_kind_name\":\"%s\",\n"
            "  \"caps\":{\"wtrace_all\":262144,\"wtrace\":65536,\"frames\":3600,\"sio_pc\":65536,\"thread\":65536,"
            "\"restore\":65536,\"fn_entry\":65536,\"dirty_block\":262144},\n  \"heartbeat_ring\":[",
            s_backend, (long long)s.wall, (unsigned long long)s.frame, (unsigned long long)s.cycles, s.cur_fn, s.store_pc,
            (unsigned long long)c.total_checks, (unsigned)c.dispatch_count, s.in_exc, (unsigned long long)c.exception_entries,
            (unsigned long long)s.exc_re, s.sio_stat, s.sio_ctrl, c.sio_card_active, s.i_stat, c.i_mask, s.mc_max,
            (int)c.tx_writes, (unsigned long long)c.dirty_blocks, (unsigned long long)s.dirty_insns,
            (unsigned long long)c.pump_max_gap, (unsigned long long)c.pump_count, (unsigned long long)s.tcp_ms,
            (unsigned)debug_server_get_tcp_drops(), (unsigned long long)c.bail_first, (unsigned long long)c.bail_resolved,
            (unsigned long long)c.bail_flattened, (unsigned long long)c.bail_anomaly, present_slow_count(),
            present_vsync_disabled(), kind, freeze_wedge_kind_name(kind));
    for (unsigned i = 0; i < s_ring_count; i++) {
        char line[512];
        ring_line(line, sizeof line, s_ring[(s_ring_head + 64 - s_ring_count + i) % 64]);
        fprintf(f, "%s\n    %s", i ? "," : "", line);
    }
    fputs("],\n", f);
    // Each emitter writes one JSON value for its key and gets the limit as its second argument.
    struct Member {
        const char *key;
        void (*emit)(FILE *, unsigned);
        unsigned limit;
    };
    static const Member members[] = {
        {"wtrace_all", debug_server_freeze_dump_wtrace_all_json, 262144},
        {"wtrace", debug_server_freeze_dump_wtrace_json, 65536},
        {"frame_history", debug_server_freeze_dump_frame_history_json, 3600},
        {"sio_pc_trace", debug_server_freeze_dump_sio_pc_json, 65536},
        {"thread_trace", debug_server_freeze_dump_thread_trace_json, 65536},
        {"restore_trace", debug_server_freeze_dump_restore_trace_json, 65536},
        {"fn_entry", debug_server_freeze_dump_fn_entry_json, 65536},
        {"dirty_block", debug_server_freeze_dump_dirty_block_json, 262144},
    };
    for (const Member &m : members) {
        fprintf(f, "  \"%s\":", m.key);
        m.emit(f, m.limit);
        // A comma can follow each member, the last included, because main_stack comes next.
        fputs(",\n", f);
    }
    // The main thread cannot wait for its own signal answer, so a dump made there takes no stack
    // samples.
    const bool on_main = pthread_equal(pthread_self(), s_main_thread);
    fputs("  \"main_stack\":", f);
    // With the frame counter standing still, a single stack is taken.
    if (kind == 1) freeze_dump_main_stack_json(f);
    else fputs("[]", f);
    fputs(",\n  \"main_stack_samples\":[", f);
    // For these kinds the thread may still be moving, so eight stacks a little over 2 ms apart
    // show where it goes. Kind 4 leaves both stack members empty.
    if ((kind == 2 || kind == 3 || kind == 5) && !on_main) {
        for (int i = 0; i < 8; i++) {
            if (i) fputc(',', f);
            freeze_dump_main_stack_json(f);
            usleep(2000);
        }
    }
    fputs("]", f);
    hb_format_cpu_scratchpad(s_snapshot, sizeof s_snapshot);
    fprintf(f, "\n,\n%s\n}\n", s_snapshot);
    // ferror() catches failures during the earlier writes, and fclose() those of the final flush.
    bool ok = !ferror(f);
    if (fclose(f) != 0) ok = false;
    // An incomplete dump is deleted, so the last path refers only to a file that was written
    // whole.
    if (!ok) remove(path);
    else snprintf(s_last_dump, sizeof s_last_dump, "%s", path);
    // Released last, after the shared buffers and the last path are no longer in use here.
    s_dump_in_progress.exchange(0);
    return ok ? 1 : 0;
}

}  // namespace

// A null or empty directory falls back to the state directory when the paths are formatted.
void freeze_heartbeat_set_dir(const char *dir) {
    snprintf(s_dir, sizeof s_dir, "%s", dir ? dir : "");
    format_paths();
}

const char *freeze_heartbeat_file_path(void) { return s_hb_path; }
// Empty until a dump has succeeded; a later failure keeps the earlier path.
const char *freeze_dump_last_path(void) { return s_last_dump; }

// Must be called on the thread whose stack the dumps should show, since that thread is recorded as
// the main one. A call while already started returns 1 and ignores the backend name.
int freeze_heartbeat_start(const char *backend) {
    if (s_started.load()) return 1;
    if (backend && *backend) snprintf(s_backend, sizeof s_backend, "%s", backend);
    format_paths();
    s_main_thread = pthread_self();
    if (!s_stack_signal) {
        void *warm[2];
        backtrace(warm, 2);
        s_stack_signal = SIGRTMIN + 2;
        struct sigaction sa;
        memset(&sa, 0, sizeof sa);
        sa.sa_handler = stack_signal_handler;
        // Interrupted system calls that can be restarted go on after the sample, and the handler
        // uses the alternate signal stack if the thread has one.
        sa.sa_flags = SA_RESTART | SA_ONSTACK;
        sigaction(s_stack_signal, &sa, nullptr);
    }
    // The static initializer registers the hook once, however often the heartbeat is stopped and
    // started again.
    static const int exit_hook = atexit(stop_beats_at_exit);
    (void)exit_hook;
    pthread_t t;
    // Cleared before the thread exists, because an earlier stop leaves it at 1 and the loop would
    // end at once.
    s_stop.store(0);
    // Set here and not in the thread, so a stop that follows immediately still waits for the
    // thread to leave.
    s_running.store(1);
    if (pthread_create(&t, nullptr, heartbeat_thread, nullptr) != 0) {
        s_running.store(0);
        return 0;
    }
    pthread_setname_np(t, "psx-heartbeat");
    pthread_detach(t);
    s_started.store(1);
    return 1;
}

// Waits for a beat under way to finish. It must not be called from the heartbeat thread, which
// would wait for itself.
void freeze_heartbeat_stop(void) {
    if (!s_started.load()) return;
    s_stop.store(1);
    while (s_running.load()) usleep(1000);
    s_started.store(0);
}

// Takes effect at the next classification. The heartbeat file goes on being written during a
// pause, with an empty ring.
int freeze_heartbeat_set_paused(int paused) {
    s_paused.store(paused ? 1 : 0);
    return s_paused.load();
}

void freeze_heartbeat_fatal_dump(const char *) {
    // Later calls do nothing, even if the first dump failed.
    if (s_fatal_dumped.exchange(1)) return;
    if (!s_hb_path[0]) format_paths();
    Counters c;
    take_counters(&c);
    dump_with(c, 4);
}

// Dumps on request, without asking the policy or using its allowances. The kind is taken as given;
// 1, 2, 3 and 5 ask for stacks.
int freeze_dump_write_kind(unsigned kind) {
    if (!s_hb_path[0]) format_paths();
    Counters c;
    take_counters(&c);
    return dump_with(c, kind);
}

// Returns 1 only when the whole name fits. Backend psx-runtime, wall 1000 and sequence 3 give
// psx_freeze_dump_psx-runtime_1000_3.json.
int freeze_dump_format_path(char *buf, size_t size, const char *backend, int64_t wall, unsigned seq) {
    if (!buf || !backend || !size) return 0;
    int n = snprintf(buf, size, "psx_freeze_dump_%s_%lld_%u.json", backend, (long long)wall, seq);
    return n > 0 && (size_t)n < size;
}

// Always writes a complete JSON array, so callers can place it straight after a key. It is empty
// if the heartbeat is not started, the caller is the main thread, the signal cannot be sent or no
// answer comes.
void freeze_dump_main_stack_json(FILE *f) {
    if (!s_stack_signal || !s_started.load() || pthread_equal(pthread_self(), s_main_thread)) {
        fputs("[]", f);
        return;
    }
    // Reset before the signal is sent, or the count of the previous sample would pass for the
    // answer.
    s_bt_n.store(-1);
    if (pthread_kill(s_main_thread, s_stack_signal) != 0) {
        fputs("[]", f);
        return;
    }
    int n = -1;
    // Waits at least 100 ms in all, as 200 steps of 500 microseconds; a thread that blocks the
    // signal ends up as an empty array.
    for (int i = 0; i < 200 && (n = s_bt_n.load()) < 0; i++) usleep(500);
    if (n <= 0) {
        fputs("[]", f);
        return;
    }
    static void *frames[128];
    // Works on a copy from here on, so looking up symbols does not depend on the array that the
    // handler fills.
    memcpy(frames, s_bt, sizeof(void *) * (size_t)n);
    write_stack_array(f, frames, n);   // symbols only now that the thread runs again
}

// Appends one peek object and returns the new position. If even its opening does not fit, the old
// position comes back and the next piece overwrites the remains.
static int hb_append_ram_peek(char *buf, int pos, size_t size, uint32_t addr, unsigned len) {
    static uint8_t bytes[1024];
    if (len > sizeof bytes) len = sizeof bytes;
    uint32_t got = crash_peek_guest(addr, bytes, len);
    int n = snprintf(buf + pos, size - (size_t)pos, "{\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", addr, (int)got);
    if (n < 0 || (size_t)(pos + n) >= size) return pos;
    pos += n;
    // Each byte needs two digits and room for the null, so the hex text stops on a whole byte.
    for (uint32_t i = 0; i < got && (size_t)pos + 3 < size; i++) pos += snprintf(buf + pos, size - (size_t)pos, "%02x", bytes[i]);
    if ((size_t)pos + 3 < size) pos += snprintf(buf + pos, size - (size_t)pos, "\"}");
    return pos;
}

// Formats the cpu, scratchpad and ram_peeks members without braces around them or a comma after
// them. Returns the length written; a buffer that is too small yields a shortened text.
size_t hb_format_cpu_scratchpad(char *buf, size_t size) {
    // Without a CPU state the registers read as zero, so the members keep their shape and the
    // peeks start at address 0.
    static const uint32_t zero_gpr[32] = {};
    const CPUState *c = debug_cpu_ptr;
    const uint32_t *g = c ? c->gpr : zero_gpr;
    uint32_t sr = c ? c->cop0[12] : 0;
    int pos = snprintf(buf, size,
                       "  \"cpu\":{\"pc\":\"0x%08X\",\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"sr\":\"0x%08X\",\"cause\":\"0x%08X\","
                       "\"epc\":\"0x%08X\",\"iec\":%u,\"im2\":%u,\"gpr\":[",
                       c ? c->pc : 0, c ? c->hi : 0, c ? c->lo : 0, sr, c ? c->cop0[13] : 0, c ? c->cop0[14] : 0, sr & 1,
                       (sr >> 10) & 1);
    for (int i = 0; i < 32 && (size_t)pos + 16 < size; i++) pos += snprintf(buf + pos, size - (size_t)pos, "%s\"0x%08X\"", i ? "," : "", g[i]);
    if ((size_t)pos + 40 >= size) return (size_t)pos;
    pos += snprintf(buf + pos, size - (size_t)pos, "]},\n  \"scratchpad\":\"");
    const uint8_t *sp = memory_get_scratchpad_ptr();
    // The 1024 bytes become 2048 digits. A missing scratchpad gives an empty string.
    for (int i = 0; sp && i < 1024 && (size_t)pos + 3 < size; i++) pos += snprintf(buf + pos, size - (size_t)pos, "%02x", sp[i]);
    if ((size_t)pos + 32 >= size) return (size_t)pos;
    pos += snprintf(buf + pos, size - (size_t)pos, "\",\n  \"ram_peeks\":{\"ra\":");
    uint32_t ra = g[31] & ~3u, s0 = g[16] & ~3u;
    pos = hb_append_ram_peek(buf, pos, size, ra >= 32 ? ra - 32 : ra, 64);
    if ((size_t)pos + 8 < size) pos += snprintf(buf + pos, size - (size_t)pos, ",\"s0\":");
    pos = hb_append_ram_peek(buf, pos, size, s0 >= 16 ? s0 - 16 : s0, 48);
    uint32_t target = 0;
    uint8_t w[4];
    // The same decoding as jal_target in crash_trace.cpp: with ra 0x80020010 and the word
    // 0x0C008000 at 0x80020008, the target is 0x80020000.
    if (ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4) {
        uint32_t word = (uint32_t)w[0] | (uint32_t)w[1] << 8 | (uint32_t)w[2] << 16 | (uint32_t)w[3] << 24;
        if ((word >> 26) == 2 || (word >> 26) == 3) target = ((ra - 8) & 0xF0000000u) | ((word << 2) & 0x0FFFFFFCu);
    }
    if ((size_t)pos + 16 < size) pos += snprintf(buf + pos, size - (size_t)pos, ",\"jal_target\":");
    // Target 0 means that no direct call was found; the key is then written with an empty peek.
    if (target) pos = hb_append_ram_peek(buf, pos, size, target, 64);
    else if ((size_t)pos + 48 < size) pos += snprintf(buf + pos, size - (size_t)pos, "{\"addr\":\"0x00000000\",\"len\":0,\"hex\":\"\"}");
    if ((size_t)pos + 24 < size) pos += snprintf(buf + pos, size - (size_t)pos, ",\"overlay_80165000\":");
    pos = hb_append_ram_peek(buf, pos, size, 0x80165000u, 64);
    if ((size_t)pos + 2 < size) pos += snprintf(buf + pos, size - (size_t)pos, "}");
    return (size_t)pos;
}
