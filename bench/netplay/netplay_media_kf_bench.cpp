// A media keyframe of one snapshot of the netplay guest between two sessions on 127.0.0.1, on
// the test clock: the bare transfer of the blob by znet_session_state_begin until the peer holds
// it (arg 0), beside the keyframe through the glue (arg 1): the host's step probes its snapshot
// of the episode's load tick, the peer answers a miss, the step transfers it, and the peer's copy
// is checked and installed as a follower installs it. Counters: CPU ms per keyframe and the
// session's milliseconds on the test clock.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cpu_state.h"
#include "guest_paths.h"
#include "netplay_rb_internal.h"
#include "psx_machine_snapshot.h"
#include "psx_run_loop.h"
#include "psx_test_kit_boot.h"
#include "psx_test_tempdir.h"
#include "znet_fake_clock.h"
#include "znet_session_harness.h"

namespace {

const uint32_t kBios = 0x1234, kEntry = 0x80010000, kLoad = 96;

CPUState s_cpu;

double cpu_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

// The booted netplay guest, as the glue snapshots it.
std::vector<uint8_t> snapshot(void) {
    static const std::string rom = psx_test_read_file(PSX_GUEST_DIR "/netplay.rom");
    if (!psx_test_boot_kit_rom(&s_cpu, rom)) std::abort();
    RbeSnapRing *ring = rbe_snap_ring_create(2);
    CPUState copy = s_cpu;
    if (!psx_capture_ring_save(ring, kLoad, &copy, kBios, kEntry)) std::abort();
    uint64_t size = 0;
    const uint8_t *b = rbe_snap_ring_peek(ring, kLoad, &size);
    std::vector<uint8_t> blob(b, b + size);
    rbe_snap_ring_destroy(ring);
    return blob;
}

struct Pair {
    ZNetTestSeat host, guest;
    bool link(ZNetFakeClock &clock) {
        host.keep = guest.keep = false;
        if (!host.create(2, 0, 2) || !guest.create(2, 1, 2) ||
            znet_session_start_lan(guest.session, "127.0.0.1:0", "") != 0 ||
            znet_session_start_lan(host.session, "127.0.0.1:0",
                                   znet_test_endpoint(znet_session_lan_port(guest.session)).c_str()) != 0)
            return false;
        for (int i = 0; i < 1000 && !(znet_session_is_running(guest.session) && znet_session_is_running(host.session));
             i++)
            round(clock);
        return znet_session_is_running(guest.session) && znet_session_is_running(host.session);
    }
    void round(ZNetFakeClock &clock) {
        znet_session_pump(host.session);
        znet_session_pump(guest.session);
        clock.advance_ms(1);
    }
    // The peer's finished blob, 0 while it has none.
    const uint8_t *taken(uint32_t *size) {
        uint8_t kind = 0;
        const uint8_t *data = nullptr;
        return znet_session_state_take_ready(guest.session, &kind, nullptr, &data, size) == 1 ? data : nullptr;
    }
};

// The glue bound to the host's session with a media-keyframe episode loading kLoad.
struct HostGlue {
    ZNetSession *session;
    CPUState *cpu = &s_cpu;
    ZNetInputHistory history{};
    uint32_t bios = kBios, entry = kEntry;
    int32_t seats = 2, local = 0, delay = 2;

    explicit HostGlue(ZNetSession *s, const std::vector<uint8_t> &blob) : session(s) {
        znet_ih_reset(&history, 2);
        const PsxNetplayRbBinding b = {&session, &cpu, &history, nullptr, &bios, &entry, &seats, &local, &delay,
                                       nullptr, nullptr};
        psx_netplay_rb_bind(&b);
        psx_netplay_rb_start();
        uint8_t *copy = (uint8_t *)std::malloc(blob.size());
        std::copy(blob.begin(), blob.end(), copy);
        rbe_snap_ring_store(rb_glue().snaps, kLoad, copy, blob.size());
        ZNetRbEpisode ep{};
        ep.epoch_id = 8;
        ep.mismatch_tick = kLoad + 1;
        ep.load_tick = kLoad;
        ep.target_tick = kLoad + 4;
        znet_rb_begin_episode(rb_glue().rb, &ep);
        rb_clear_episode_wire_state();
        rb_fmv().media_kf_episode = 1;
    }
    ~HostGlue() {
        psx_netplay_rb_shutdown();
        psx_netplay_rb_bind(nullptr);
    }
};

void BM_MediaKeyframe(benchmark::State &state) {
    const bool glue = state.range(0) != 0;
    const std::vector<uint8_t> blob = snapshot();
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    double ns = 0, session_ms = 0;
    uint64_t runs = 0;
    const char *error = nullptr;
    for (auto _ : state) {
        ZNetFakeClock clock;
        Pair pair;
        if (!pair.link(clock)) {
            error = "the sessions did not link";
            break;
        }
        HostGlue host(pair.host.session, blob);
        const uint64_t start_ms = clock.now_ns / 1000000;
        const double t0 = cpu_ns();
        if (!glue && znet_session_state_begin(pair.host.session, 3, 0, blob.data(), (uint32_t)blob.size()) != 0) {
            error = "the transfer was refused";
            break;
        }
        const uint8_t *data = nullptr;
        uint32_t size = 0;
        for (int i = 0; i < 600000 && !data; i++) {
            if (glue) {
                rb_media_kf_host_step();
                if (znet_session_state_probe_pending(pair.guest.session, nullptr, nullptr, nullptr, nullptr))
                    znet_session_state_probe_reply(pair.guest.session, 0);
            }
            pair.round(clock);
            data = pair.taken(&size);
        }
        if (data && glue) {   // the follower's side: the check, then the pin and the ring copy
            char err[256];
            if (!boot_state_check_buffer(data, size, kBios, kEntry, err, sizeof err) ||
                !rb_install_media_kf_bytes(kLoad, data, size))
                data = nullptr;
        }
        ns += cpu_ns() - t0;
        session_ms += (double)(clock.now_ns / 1000000 - start_ms);
        if (!data || size != blob.size()) {
            error = "the keyframe did not arrive";
            break;
        }
        runs++;
    }
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(null);
    if (error) {
        state.SkipWithError(error);
        return;
    }
    state.counters["cpu_ms_per_keyframe"] = runs ? ns / 1e6 / (double)runs : 0;
    state.counters["session_ms"] = runs ? session_ms / (double)runs : 0;
    state.counters["bytes"] = (double)blob.size();
}

}  // namespace

BENCHMARK(BM_MediaKeyframe)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4);
