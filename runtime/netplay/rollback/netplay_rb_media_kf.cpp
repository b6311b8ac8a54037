// Media keyframes: in an episode that touches a movie, seat 0 proves its snapshot of the load
// tick to the others by size and checksum (a state probe of kind 3) and transfers it to those
// that miss; every seat then loads that one state. Also the platform keyframe stream after a
// fork that keeps coming back. A keyframe from a peer is checked against this machine before it
// is kept. Main thread.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "netplay_rb_internal.h"
#include "psx_machine_snapshot.h"
#include "znet_protocol.h"

namespace {

const uint8_t kStateMediaKf = 3;
const uint32_t kStreamTicks = 16;
// Counts rewinds at a fork that keeps coming back: six go ahead, and the seventh attempt ends in
// rb_post_fmv_platform_accept.
const uint32_t kStreamCap = 6;

// 1 with both integrity words (BIOS and entry) known; their values in *bios and *entry.
bool integrity(uint32_t *bios, uint32_t *entry) {
    const RbGlue &g = rb_glue();
    *bios = g.bound && g.binding.bios_checksum ? *g.binding.bios_checksum : 0;
    *entry = g.bound && g.binding.entry_pc ? *g.binding.entry_pc : 0;
    // Zero stands for unknown, so both words must be nonzero. They are written out in either case,
    // which lets callers log them.
    return *bios && *entry;
}

uint32_t episode_load(void) { return znet_rb_get_load_tick(rb_glue().rb); }

bool media_episode(void) { return rb_episode_active() && rb_fmv().media_kf_episode; }

void record_probe(uint32_t tick, uint32_t size, uint32_t sum) {
    RbGlue &g = rb_glue();
    for (int i = 0; i < g.media_crc_n; ++i) {
        // Searches back from the newest entry, head being the next slot to write. Adding the slot
        // count keeps the index from going negative: head 0 and i 0 give the last slot. A tick
        // probed again is overwritten in place, so it does not take a second slot.
        RbMediaCrc &e = g.media_crc[(g.media_crc_head - 1 - i + kRbMediaCrcSlots) % kRbMediaCrcSlots];
        if (e.tick == tick) {
            e = RbMediaCrc{tick, size, sum};
            return;
        }
    }
    g.media_crc[g.media_crc_head] = RbMediaCrc{tick, size, sum};
    g.media_crc_head = (g.media_crc_head + 1) % kRbMediaCrcSlots;
    if (g.media_crc_n < kRbMediaCrcSlots) g.media_crc_n++;
}

void raise_match_through(uint32_t tick) {
    RbFmv &f = rb_fmv();
    if (tick > f.media_crc_peer_match_through) f.media_crc_peer_match_through = tick;
}

// The host's checked snapshot of the load tick: 1 with it, 0 waiting or aborted.
bool host_snapshot(uint32_t load, const uint8_t **blob, uint64_t *size) {
    RbGlue &g = rb_glue();
    RbFmv &f = rb_fmv();
    *blob = g.snaps ? rbe_snap_ring_peek(g.snaps, load, size) : nullptr;
    // A missing snapshot does not end the episode: the host step asks again on its next call.
    // miss_log keeps repeated misses at the same load tick to one log line.
    if (!*blob || !*size) {
        if (f.miss_log != load) rb_log("psxzorvek: rb MEDIA-KF host — no snap at load=%u", load);
        f.miss_log = load;
        return false;
    }
    uint32_t bios = 0, entry = 0;
    if (!integrity(&bios, &entry)) {
        rb_log("psxzorvek: rb MEDIA-KF host — integrity unset (bios=%08x entry=%08x)", bios, entry);
        rb_abort_episode("MEDIA-KF integrity unset");
        return false;
    }
    char err[256] = "";
    // The host puts its own blob through the check that a receiving seat applies, before offering
    // it. A failure here aborts the episode instead of waiting.
    if (!boot_state_check_buffer(*blob, (size_t)*size, bios, entry, err, sizeof err)) {
        rb_log("psxzorvek: rb MEDIA-KF host — snap reject load=%u — %s", load, err[0] ? err : "unknown");
        rb_abort_episode("MEDIA-KF snap integrity reject");
        return false;
    }
    return true;
}

}  // namespace

void rb_media_kf_clear_episode(void) {
    RbFmv &f = rb_fmv();
    f.media_kf_episode = f.media_kf_ready = f.media_kf_host_armed = f.media_kf_sending = 0;
}

void rb_media_crc_note(uint32_t tick, uint32_t size, uint32_t checksum) { record_probe(tick, size, checksum); }

int rb_install_media_kf_bytes(uint32_t tick, const uint8_t *data, uint64_t size) {
    RbGlue &g = rb_glue();
    // The old pin goes first, so a failed install does not leave the earlier state pinned.
    rb_pin_drop();
    if (!data || !size || !rb_pin_from_bytes(tick, data, size)) return 0;
    if (g.snaps) {
        // The ring gets a heap copy of its own and keeps it once the store succeeds; otherwise it
        // is freed here. Failing to fill the ring does not fail the install, since the pin already
        // holds the state.
        uint8_t *copy = (uint8_t *)std::malloc(size);
        if (copy) {
            std::memcpy(copy, data, size);
            if (!rbe_snap_ring_store(g.snaps, tick, copy, size)) std::free(copy);
        }
    }
    rb_fmv().media_kf_ready = 1;
    return 1;
}

int rb_media_kf_seal_local(uint32_t tick) {
    RbGlue &g = rb_glue();
    uint64_t size = 0;
    const uint8_t *blob = g.snaps ? rbe_snap_ring_peek(g.snaps, tick, &size) : nullptr;
    if (!blob || !size) return 0;
    // The ring's own blob is replaced by the install: it goes through the pin's copy.
    uint8_t *copy = (uint8_t *)std::malloc(size);
    if (!copy) return 0;
    std::memcpy(copy, blob, size);
    const int ok = rb_install_media_kf_bytes(tick, copy, size);
    std::free(copy);
    return ok;
}

// Moves on by stages over repeated calls: probe, wait for the replies, then a local seal on a
// match or a transfer. media_kf_host_armed marks the probe as sent, media_kf_sending the transfer
// as begun, and media_kf_ready ends the work.
void rb_media_kf_host_step(void) {
    RbFmv &f = rb_fmv();
    ZNetSession *s = rb_session();
    if (!s || !media_episode() || f.media_kf_ready || rb_local_seat() != 0) return;
    if (znet_session_state_busy(s) && !f.media_kf_sending) return;
    const uint32_t load = episode_load();
    const uint8_t *blob = nullptr;
    uint64_t size = 0;
    if (!host_snapshot(load, &blob, &size)) return;
    if (!f.media_kf_host_armed) {
        const uint32_t sum = znet_checksum(blob, (size_t)size);
        // A nonzero result leaves the host unarmed, so the next call tries the probe again.
        if (znet_session_state_probe(s, kStateMediaKf, 0, (uint32_t)size, sum) != 0) return;
        f.media_kf_host_armed = 1;
        rb_log("psxzorvek: rb MEDIA-KF probe load=%u bytes=%zu crc=%08x", load, (size_t)size, sum);
        return;
    }
    if (f.media_kf_sending) return;
    int all = 0;
    if (!znet_session_state_probe_take_reply(s, &all)) return;
    znet_session_state_probe_finish(s);
    // When all seats hold the same bytes nothing is transferred; the host pins its own snapshot
    // and notes the tick as matched.
    if (all) {
        if (rb_media_kf_seal_local(load)) {
            raise_match_through(load);
            rb_log("psxzorvek: rb MEDIA-KF hash match load=%u — local pin sealed", load);
        }
        return;
    }
    if (znet_session_state_begin(s, kStateMediaKf, 0, blob, (uint32_t)size) != 0) {
        rb_log("psxzorvek: rb MEDIA-KF begin FAILED load=%u", load);
        // The probe's reply is already consumed, so disarming makes the next call start over with
        // a new probe.
        f.media_kf_host_armed = 0;
        return;
    }
    f.media_kf_sending = 1;
    // The seal replaces the ring's blob, so the blob pointer must not be read after this. It also
    // sets media_kf_ready, which makes later calls return at the top.
    rb_media_kf_seal_local(load);
    rb_log("psxzorvek: rb MEDIA-KF transfer start load=%u bytes=%zu", load, (size_t)size);
}

void rb_platform_kf_stream_step(void) {
    RbFmv &f = rb_fmv();
    RbGlue &g = rb_glue();
    ZNetSession *s = rb_session();
    if (!s || !(f.platform_nondet || f.unmatched_desync) || !rb_media_kf_enabled() || rb_episode_active() ||
        znet_session_state_busy(s) || rb_local_seat() != 0)
        return;
    const uint32_t sim = rb_sim_tick();
    if (sim < f.platform_kf_next_sim) return;
    ZNetHashConfirm *w = rb_window();
    uint32_t m = 0;
    if (w && !znet_hc_peek_mismatch(w, &m, nullptr, nullptr)) {
        f.platform_kf_next_sim = sim + kStreamTicks;
        return;
    }
    // Without a mismatch tick the current tick serves, and 1 at tick 0, so fork is never zero.
    const uint32_t fork = m ? m : sim ? sim : 1;
    if (fork == g.platform_accepted_fork) {
        f.platform_kf_next_sim = sim + kStreamTicks;
        return;
    }
    uint32_t stream_mm = fork;
    // A fork at the healed tick, or just past the kept one, counts as the same fork returning.
    // With platform_keep_tick 500, a mismatch at 501 seen at sim 540 rewinds with 540 instead.
    if ((f.heal_fork_tick && fork == f.heal_fork_tick) || (f.platform_keep_tick && fork == f.platform_keep_tick + 1)) {
        if (fork < sim) {
            rb_log("psxzorvek: rb §115 KF stream ride host tip fork=%u→%u sim=%u (stale tip+1)", fork, sim, sim);
            stream_mm = sim;
        }
        if (++f.platform_kf_stream_count > kStreamCap) {
            rb_log("psxzorvek: rb §115 KF stream CAP fork=%u count=%u sim=%u — accept platform tip+1", fork,
                   f.platform_kf_stream_count, sim);
            // Accepts up to the tick before the current one, unless the kept tick is already at or
            // past sim. The comparison also keeps sim - 1 from wrapping at 0.
            const uint32_t through = f.platform_keep_tick < sim ? sim - 1 : f.platform_keep_tick;
            rb_post_fmv_platform_accept(through, fork, "KF stream limit at stale tip+1");
            return;
        }
    } else {
        f.platform_kf_stream_count = 0;
    }
    f.request_post_fmv_heal = 1;
    f.heal_loop_count = 0;
    f.platform_kf_next_sim = sim + kStreamTicks;
    rb_log("psxzorvek: rb §114 KF stream begin fork=%u stream_mm=%u sim=%u (platform nondet; stream=%u)", fork, stream_mm,
           sim, f.platform_kf_stream_count);
    const int32_t seats = g.bound && g.binding.seats ? *g.binding.seats : 0;
    psx_netplay_rb_begin_rewind(stream_mm, seats > 1 ? 1 : 0);
}

extern "C" {

int psx_netplay_rb_media_kf_busy(void) { return media_episode() && !rb_fmv().media_kf_ready; }

int psx_netplay_rb_media_kf_probe_match(uint32_t size, uint32_t checksum) {
    RbGlue &g = rb_glue();
    if (!media_episode() || !g.snaps) return 0;
    const uint32_t load = episode_load();
    uint64_t have = 0;
    const uint8_t *blob = rbe_snap_ring_peek(g.snaps, load, &have);
    // Comparing sizes first saves the checksum when the lengths differ. On a match this seat seals
    // its own copy and needs no bytes from the host.
    if (!blob || have != size || znet_checksum(blob, (size_t)have) != checksum) return 0;
    record_probe(load, size, checksum);
    const int ok = rb_media_kf_seal_local(load);
    if (ok) raise_match_through(load);
    return ok;
}

// Returns 1 when the blob has been dealt with, which includes a duplicate, a rejected one and a
// failed install; 0 means no media episode is running.
int psx_netplay_rb_media_kf_on_ready(const uint8_t *data, uint32_t size) {
    RbFmv &f = rb_fmv();
    if (!media_episode()) return 0;
    if (f.media_kf_ready) return 1;
    const uint32_t load = episode_load();
    // Without data the seat seals its own snapshot of the load tick.
    if (!data) {
        rb_media_kf_seal_local(load);
        return 1;
    }
    // A peer's blob is this machine's state only when its header says so; without the words to
    // judge it by, nothing from a peer is believed.
    uint32_t bios = 0, entry = 0;
    char err[256] = "";
    const bool known = integrity(&bios, &entry);
    if (!known) std::snprintf(err, sizeof err, "integrity unset (bios=%08x entry=%08x)", bios, entry);
    // With the words unknown the check is not run, and the message written above explains the
    // reject. Either way nothing is installed and the episode is aborted.
    if (!known || !boot_state_check_buffer(data, size, bios, entry, err, sizeof err)) {
        rb_log("psxzorvek: rb MEDIA-KF install reject load=%u bytes=%zu — %s", load, (size_t)size,
               err[0] ? err : "unknown");
        f.media_kf_sending = 0;
        rb_abort_episode("MEDIA-KF install integrity reject");
        return 1;
    }
    if (rb_install_media_kf_bytes(load, data, size))
        rb_log("psxzorvek: rb MEDIA-KF installed load=%u bytes=%zu", load, (size_t)size);
    else
        rb_log("psxzorvek: rb MEDIA-KF install FAILED load=%u bytes=%zu", load, (size_t)size);
    return 1;
}

}  // extern "C"
