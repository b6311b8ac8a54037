// Frame commits: every finished tick's core digest into the commit ring, the hash-confirm window
// and to the peers, the full set of digests on tick 0 and every 32nd tick with its line, and the
// peers' commits into the window by their sender. Nothing allocates. Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gpu.h"
#include "mdec.h"
#include "netplay_commits_link.h"
#include "netplay_digests.h"
#include "psx_netplay.h"
#include "psx_netplay_rb.h"
#include "spu.h"

namespace {

// Turns a finished tick into a digest record and spreads it: np_emit_frame_commit decides whether
// the tick counts, and np_commit_write files it in the ring, notes it in the hash-confirm window
// and sends it. np_drain_peer_frame_commits feeds the peers' digests into the same window. Both
// paths end with np_check_core_diverge, so the check runs after new data from either side. The
// ring, the last printed tick and the last logged heal are state that np_commits_reset clears.
const uint32_t kRingSize = 128;
const uint32_t kFullSetEvery = 32;
const uint32_t kNone = 0xFFFFFFFFu;

NetplayCommitRingEntry s_part_ring[kRingSize];
// kNone rather than 0, since 0 is a real tick whose line must be printed.
uint32_t s_live_dig_last_tick = kNone;
uint32_t s_heal_log = kNone;

bool spu_parts_wanted(void) {
    static const bool on = [] {
        const char *v = std::getenv("PSX_RB_SPU_PARTS");
        const bool yes = v && std::strcmp(v, "1") == 0;
        if (yes) std::fprintf(stderr, "psxzorvek: rb SPU part digests on (PSX_RB_SPU_PARTS=1 — regs/voices/tail)\n");
        return yes;
    }();
    return on;
}

void print_live_dig(const NetplayCommitRingEntry &e) {
    if (s_live_dig_last_tick == e.tick) return;
    s_live_dig_last_tick = e.tick;
    std::fprintf(stderr,
                 "psxzorvek: rb live dig %s sim=%u core=%08x cpu=%08x clk=%08x tim=%08x ram=%08x dirty=%08x mod=%08x "
                 "av=%08x cd=%08x spu=%08x mdec=%08x aux=%08x\n",
                 "local", e.tick, e.core, e.cpu, e.clk, e.tim, e.ram, e.dirty, e.mod, e.av, e.cd, e.spu, e.mdec, e.aux);
    if (spu_parts_wanted()) {
        // The call takes no tick and reads the SPU as it stands, so it must run in the same pass
        // that filled e.spu.
        uint32_t p[3];
        spu_snapshot_part_digests(p);
        std::fprintf(stderr, "psxzorvek: rb spu parts sim=%u regs=%08x voices=%08x tail=%08x\n", e.tick, p[0], p[1],
                     p[2]);
    }
    std::fflush(stderr);
}

}  // namespace

int np_commit_skipped(int has_cpu, int has_session, int rollback, int tip_holding, int resimulating, int depth24,
                      int mdec_recent) {
    if (!has_cpu || !has_session) return 1;
    // In rollback mode a held tip commits nothing, but a replay does, even while the tip is held.
    if (rollback && tip_holding && !resimulating) return 1;
    // A 24-bit display with recent MDEC work also skips, except in a rollback replay: depth24 1
    // and mdec_recent 1 give 1 live and 0 while resimulating.
    return depth24 && mdec_recent && !(rollback && resimulating);
}

void np_commit_write(uint32_t tick, const CPUState *cpu, ZNetHashConfirm *window, ZNetSession *session) {
    NetplayCoreDigestParts p;
    netplay_core_digest_parts(cpu, &p);
    // Tick 130 takes slot 2 and replaces tick 2; a tick written again by a replay overwrites its
    // own earlier entry.
    NetplayCommitRingEntry &e = s_part_ring[tick % kRingSize];
    // The side digests start at 0 and stay 0 on ticks that are not multiples of 32, so 0 there
    // means not taken.
    e = NetplayCommitRingEntry{tick, p.cpu, p.clk, p.tim, p.ram, p.dirty, p.mod, p.core, 0, 0, 0, 0, 0, 1};
    const bool full = tick % kFullSetEvery == 0;
    if (full) {
        e.av = netplay_av_digest();
        e.cd = netplay_cdrom_digest();
        e.spu = netplay_spu_digest();
        e.mdec = netplay_mdec_digest();
        e.aux = netplay_aux_digest_of(e.spu, e.mdec);
    }
    znet_hc_note_local(window, tick, p.core);
    if (tick == 0) psx_netplay_rb_boot_dig0_note_local(p.core);
    if (session) znet_session_send_rb_frame_commit(session, tick, p.core);
    znet_hc_heal_stale_gap(window);
    if (full) print_live_dig(e);
}

void np_emit_frame_commit(uint32_t tick) {
    const int rollback = psx_netplay_rollback_mode();
    const int resim = psx_netplay_rb_is_resimulating();
    const int skip = np_commit_skipped(np_session_cpu() != nullptr, np_session_handle() != nullptr, rollback,
                                       psx_netplay_rb_tip_holding(), resim, gpu_display_is_depth24(),
                                       mdec_recently_active(8));
    if (skip) return;
    np_commit_write(tick, np_session_cpu(), np_session_window(), np_session_handle());
    np_check_core_diverge();
}

void np_commit_take_peer(ZNetHashConfirm *window, int seat, uint32_t tick, uint32_t digest, int rollback) {
    // Dropped before either note, so an ignored commit reaches neither the boot digest nor the
    // window.
    if (rollback && psx_netplay_rb_ignore_peer_frame_commit(tick, digest)) return;
    if (tick == 0) psx_netplay_rb_boot_dig0_note_peer(digest);
    znet_hc_note_peer_from(window, seat, tick, digest);
}

void np_drain_peer_frame_commits(void) {
    ZNetSession *session = np_session_handle();
    ZNetHashConfirm *window = np_session_window();
    if (!session) return;
    const int rollback = psx_netplay_rollback_mode();
    uint32_t tick, digest;
    // The sender's seat is asked for right after each take, since it belongs to the commit taken
    // last.
    while (znet_session_take_rb_frame_commit(session, &tick, &digest))
        np_commit_take_peer(window, znet_session_rb_last_take_from(session), tick, digest, rollback);
    if (znet_hc_heal_stale_gap(window) && znet_hc_resolved_through(window) != s_heal_log) {
        s_heal_log = znet_hc_resolved_through(window);
        std::fprintf(stderr, "psxzorvek: rb hash_confirm heal stale gap → resolved=%u\n", s_heal_log);
        std::fflush(stderr);
    }
    np_check_core_diverge();
}

const NetplayCommitRingEntry *np_commit_ring_entry(uint32_t tick) {
    const NetplayCommitRingEntry &e = s_part_ring[tick % kRingSize];
    // The tick check refuses a slot reused by a later tick: asking for 2 after 130 was written
    // gives null. valid is needed because a zeroed slot would otherwise pass as tick 0.
    return e.valid && e.tick == tick ? &e : nullptr;
}

void np_commits_reset(void) {
    std::memset(s_part_ring, 0, sizeof s_part_ring);
    s_live_dig_last_tick = kNone;
    s_heal_log = kNone;
    np_fork_watch() = NetplayForkWatch{kNone, 0, 0, 0};
}
