// How the game loads from disc, observed and tuned by a client: the host's load acceleration
// and its audio sink, the drive's burst limiter and timing statistics, the per-sector timing
// log, the DMA read log of sector data, the load transitions and the disc tray. Emulation
// thread only; the host's parts come through its hook table.
#include <algorithm>
#include <cstring>

#include "cdrom.h"
#include "debug_host_hooks.h"
#include "debug_device_commands.h"
#include "debug_pieces.h"
#include "debug_server_reply.h"
#include "dma.h"
#include "fntrace.h"

namespace {

const char *yes(bool b) { return b ? "true" : "false"; }

// A switch request: 0 or 1 sets, any other value only reads.
int switch_request(const char *line) {
    // A missing "n" and values such as 2 both become -1, which the hooks receive as a plain query.
    const int n = json_get_int(line, "n", -1);
    return n == 0 || n == 1 ? n : -1;
}

// The tray's origins as the host logs them.
constexpr int kOriginDebugSelect = 3, kOriginDebugReinsert = 4;

}  // namespace

void handle_turbo_loads(int id, const char *line) {
    const DebugLoadHooks &load = debug_host_hooks().load;
    // Both hooks are checked before either is called, so a refused request has not already flipped
    // the switch.
    if (!load.turbo_loads || !load.turbo_frames) return debug_server_send_fail(id, "no host");
    // Called in its own statement ahead of the reply, so the states listed with it are read after
    // the switch was applied.
    const int enabled = load.turbo_loads(switch_request(line));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,"
                          "\"turbo_frames\":%llu}\n",
                          id, enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
                          (unsigned long long)load.turbo_frames());
}

void handle_turbo_audio_sink(int id, const char *line) {
    const DebugLoadHooks &load = debug_host_hooks().load;
    if (!load.audio_sink || !load.audio_sink_active || !load.audio_sink_frames)
        return debug_server_send_fail(id, "no host");
    // Same order as for turbo loads: the switch first, then the active state and the discarded
    // frames that go with it.
    const int enabled = load.audio_sink(switch_request(line));
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}\n", id,
                          enabled, load.audio_sink_active(), (unsigned long long)load.audio_sink_frames());
}

// A missing, zero or negative "n" only reads. The reply asks the drive for its rate instead of
// echoing the request, so it shows the value in force.
void handle_cdrom_instant_rate(int id, const char *line) {
    const int n = json_get_int(line, "n", 0);
    if (n > 0) cdrom_set_instant_rate(n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"instant_max_per_frame\":%d}\n", id, cdrom_get_instant_rate());
}

void handle_cdrom_timing(int id, const char *line) {
    // Resets before the statistics are read, so a request with reset 1 gets the fresh statistics
    // and not the ones it discarded.
    if (json_get_int(line, "reset", 0) == 1) cdrom_timing_reset();
    char stats[2048];
    cdrom_timing_stats_json(stats, sizeof stats);
    // The statistics are spliced in as bare members after "ok", so the text must come without
    // braces of its own.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}\n", id, stats);
}

void handle_cd_overwrite(int id, const char *) {
    CdromOverwriteRecord r;
    cdrom_get_overwrite_record(&r);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"overwrites\":%u,\"first\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u},"
                          "\"last\":{\"prev_int\":%u,\"new_int\":%u,\"frame\":%u}}\n",
                          id, r.count, r.first_prev, r.first_new, r.first_frame, r.last_prev, r.last_new, r.last_frame);
}

void handle_cd_reinsert(int id, const char *) {
    const DebugLoadHooks &load = debug_host_hooks().load;
    if (!load.tray_cycle) return debug_server_send_fail(id, "no host");
    // Passes 0 as the disc, a value handle_disc_select never hands to this hook. A failed cycle is
    // still answered in full, with "ok" false and the disc state as it is afterwards.
    const int result = load.tray_cycle(0, kOriginDebugReinsert);
    debug_server_send_fmt("{\"id\":%d,\"ok\":%s,\"has_disc\":%s}", id, yes(result == 0), yes(cdrom_has_disc() != 0));
}

void handle_disc_tray_log(int id, const char *) {
    const DebugHostHooks &host = debug_host_hooks();
    const DebugLoadHooks &load = host.load;
    // The event total comes from the disc menu's hooks and the rest from the load hooks, so both
    // groups must be present before the listing starts.
    if (!host.disc_menu.tray_events || !load.tray_event || !load.tray_origin_name || !load.tray_result_name)
        return debug_server_send_fail(id, "no host");
    // Belongs together with the size of buf: 12288 bytes for 32 events is about 380 bytes each.
    // Raise both together, because pos advances by the length snprintf reports.
    constexpr uint64_t kHeld = 32;
    const uint64_t total = host.disc_menu.tray_events();
    char buf[12288];
    int pos = snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, (unsigned long long)total);
    bool first = true;
    // Lists at most the last 32 events, oldest first: a total of 40 gives 8 to 39.
    for (uint64_t n = total > kHeld ? total - kHeld : 0; n < total; n++) {
        DebugTrayEvent e;
        // An event the host cannot return is skipped, which is why the comma follows the first
        // flag and not n.
        if (!load.tray_event(n, &e)) continue;
        pos += snprintf(buf + pos, sizeof buf - (size_t)pos,
                        "%s{\"seq\":%llu,\"cycle\":%llu,\"origin\":\"%s\",\"requested\":%d,\"from\":%d,\"to\":%d,"
                        "\"result\":\"%s\",\"rewind_dropped\":%d}",
                        first ? "" : ",", (unsigned long long)e.seq, (unsigned long long)e.cycle,
                        load.tray_origin_name(e.origin), e.requested, e.from, e.to, load.tray_result_name(e.result),
                        e.rewind_dropped);
        first = false;
    }
    snprintf(buf + pos, sizeof buf - (size_t)pos, "]}");
    debug_server_send_line(buf);
}

// Selects a disc and lists the roster in one reply. Discs are numbered from 1, so "n" 0 or none at
// all leaves the tray alone and only lists.
void handle_disc_select(int id, const char *line) {
    const DebugLoadHooks &load = debug_host_hooks().load;
    if (!load.tray_cycle) return debug_server_send_fail(id, "no host");
    const int count = cdrom_disc_roster_count();
    if (count == 0) return debug_server_send_fail(id, "no multi-disc roster registered");
    const int n = json_get_int(line, "n", 0);
    // A failed selection only makes "ok" false. The roster still follows, with the disc that is
    // selected after the attempt.
    const bool ok = n == 0 || load.tray_cycle(n, kOriginDebugSelect) == 0;
    constexpr size_t kSize = 32768, kPathRoom = 2048, kTailRoom = 128;
    // Static to keep 32 KB off the stack. Calls share it, so the handler must not run on two
    // threads or re-enter itself.
    static char buf[kSize];
    size_t pos = (size_t)snprintf(buf, kSize, "{\"id\":%d,\"ok\":%s,\"count\":%d,\"selected\":%u,\"discs\":[", id, yes(ok),
                                  cdrom_disc_roster_count(), cdrom_disc_selected());
    for (int i = 1; i <= cdrom_disc_roster_count(); i++) {
        char escaped[kPathRoom];
        json_escape_string(escaped, sizeof escaped, cdrom_disc_roster_path(i));
        // The 3 covers two quotes and a comma.
        const size_t need = strlen(escaped) + 3;
        // Tested before writing, so the list ends at a whole path. A path of 100 characters needs
        // 103 bytes and is written only while pos is at most 32768 - 128 - 103 = 32537.
        if (pos + need + kTailRoom > kSize) break;
        pos += (size_t)snprintf(buf + pos, kSize - pos, "%s\"%s\"", i > 1 ? "," : "", escaped);
    }
    // Always fits: the loop kept kTailRoom free, and this ending takes about 60 characters at its
    // longest.
    snprintf(buf + pos, kSize - pos, "],\"has_disc\":%s,\"sectors\":%u,\"tracks\":%d}", yes(cdrom_has_disc() != 0),
             cdrom_mounted_sector_count(), cdrom_mounted_track_count());
    debug_server_send_line(buf);
}

void handle_cdrom_bursts(int id, const char *line) {
    // The upper limit must stay equal to the size of the bursts array below.
    const int count = std::clamp(json_get_int(line, "count", 32), 1, 128);
    CdromReadBurst bursts[128];
    const int n = cdrom_get_bursts(bursts, count);
    DebugPieces out(false);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"instant_max_per_frame\":%d,\"bursts\":[", id,
             (unsigned long long)cdrom_get_burst_total(), cdrom_get_instant_rate());
    for (int i = 0; i < n; i++) {
        const CdromReadBurst &b = bursts[i];
        // Both frames count, so a burst from frame 100 to 109 lasts 10 frames. "ms" is the plain
        // difference of its two times.
        out.element("{\"start_frame\":%u,\"end_frame\":%u,\"frames\":%u,\"ms\":%llu,\"sectors\":%u,\"rate\":%u,"
                    "\"divisor\":%u}",
                    b.first_frame, b.last_frame, b.last_frame - b.first_frame + 1,
                    (unsigned long long)(b.last_ms - b.first_ms), b.sectors, b.rate, b.divisor);
    }
    out.tail("]}\n");
}

void handle_load_transitions(int id, const char *line) {
    const DebugLoadHooks &load = debug_host_hooks().load;
    if (!load.transition_total || !load.transition_get) return debug_server_send_fail(id, "no host");
    const uint64_t count = (uint64_t)std::clamp(json_get_int(line, "count", 128), 1, 512);
    const uint64_t total = load.transition_total();
    DebugPieces out(false);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id, (unsigned long long)total);
    // Starts count edges before the end, or at 0 when fewer exist, so the subtraction cannot wrap.
    for (uint64_t s = total > count ? total - count : 0; s < total; s++) {
        DebugLoadTransition t;
        // Edges the host no longer returns are left out, so the listed sequences may have gaps.
        if (!load.transition_get(s, &t)) continue;
        out.element("{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":%u,\"load_run\":%u}",
                    (unsigned long long)s, t.frame, t.ms, t.data_read, t.loading, t.turbo, t.load_run);
    }
    out.tail("]}\n");
}

// "tail" chooses how far back to look and "max_entries" how many matches to list. The walk goes
// from old to new, so when the limit is reached the newest matches are the ones missing.
void handle_cd_read_log(int id, const char *line) {
    constexpr uint32_t kHeld = 65536;
    const int tail = json_get_int(line, "tail", 256);
    const int lo = json_get_int(line, "lba_lo", -1), hi = json_get_int(line, "lba_hi", -1);
    const int max_entries = json_get_int(line, "max_entries", 65536);
    const uint32_t total = cd_dma_log_get_total();
    uint32_t window = std::min(total, kHeld);
    // A negative tail becomes a huge unsigned number and leaves the whole window: -1 turns into
    // 4294967295. A tail of 0 gives an empty list.
    if ((uint32_t)tail < window) window = (uint32_t)tail;
    DebugPieces out(false);
    // "count" is the size of the window searched, not the number of entries listed.
    out.head("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id, total, (int)window);
    // The signed 64-bit comparison makes a negative max_entries list nothing, where an unsigned
    // one would read it as no limit.
    for (uint32_t s = total - window; s < total && (int64_t)out.emitted() < max_entries && out.room(); s++) {
        // Preset so that an entry the log does not fill in keeps a negative lba and is skipped.
        int32_t lba = -1;
        uint32_t dest = 0, size = 0;
        cd_dma_log_get_entry(s, &lba, &dest, &size);
        if (lba < 0) continue;
        // Each bound is optional and inclusive; a negative one is ignored.
        if ((lo < 0 || lba >= lo) && (hi < 0 || lba <= hi))
            out.element("{\"lba\":%d,\"dest\":\"0x%08X\",\"size\":%u}", lba, dest, size);
    }
    out.tail("]}\n");
}

void handle_cdrom_timing_dump(int id, const char *line) {
    const uint64_t tail = (uint64_t)std::clamp(json_get_int(line, "tail", 1024), 1, 4096);
    const int lo = json_get_int(line, "lba_lo", -1), hi = json_get_int(line, "lba_hi", -1);
    const uint64_t total = cdrom_timing_total();
    DebugPieces out(false);
    out.head("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entries\":[", id, (unsigned long long)total);
    for (uint64_t s = total > tail ? total - tail : 0; s < total; s++) {
        CdromTimingRecord r;
        if (!cdrom_timing_record(s, &r)) continue;
        // Says when to drop a record, with the same inclusive, optional bounds as the read log.
        // With lo 100 and hi unset only sectors below 100 go; with lo unset and hi 500 only those
        // above 500.
        if (lo >= 0 ? r.lba < lo || (hi >= 0 && r.lba > hi) : hi >= 0 && r.lba > hi) continue;
        // The four times are renamed in the reply: scheduled is "due", processed "buffer", armed
        // "irq_arm" and exposed "intc". The flags are unpacked from bit 0 upwards, so 0x13 gives
        // data, dma and irq_armed as 1 and the other three as 0.
        out.element("{\"seq\":%llu,\"lba\":%d,\"frame\":%u,\"due\":%llu,\"buffer\":%llu,\"irq_arm\":%llu,\"intc\":%llu,"
                    "\"data\":%u,\"dma\":%u,\"pended\":%u,\"lost\":%u,\"irq_armed\":%u,\"intc_seen\":%u}",
                    (unsigned long long)r.seq, r.lba, r.frame, (unsigned long long)r.scheduled,
                    (unsigned long long)r.processed, (unsigned long long)r.armed, (unsigned long long)r.exposed,
                    r.flags & 1u, (r.flags >> 1) & 1u, (r.flags >> 2) & 1u, (r.flags >> 3) & 1u, (r.flags >> 4) & 1u,
                    (r.flags >> 5) & 1u);
    }
    out.tail("]}\n");
}
