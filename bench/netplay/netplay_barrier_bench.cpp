// The memory-card barrier's blob: both cards of a start exported into the 262148-byte card blob
// and checksummed, beside the transport's checksum alone over as many bytes (the goal is at most
// 1.2 times its time: x_checksum), with the heap allocations of each build (none expected).
// The load barrier's round trip on 127.0.0.1 with a slot file of about 2 MiB: the host's request,
// its hash probe refused by a bare guest seat, the transfer, the host's own load at the safe point
// and the ready handshake; beside a bare transfer of the same file between two bare seats and
// its load (the goal is at most 1.5 times its time: x_bare).
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench_malloc_count.h"
#include "boot_state.h"
#include "cpu_state.h"
#include "netplay_commits_link.h"
#include "netplay_session_internal.h"
#include "psx_memory.h"
#include "psx_test_machine.h"
#include "savestate.h"
#include "savestate_test.h"
#include "znet_session_harness.h"
#include "bench_operator_new.h"
#include "memcard.h"
#include "netplay_barriers_internal.h"
#include "psx_bench.h"
#include "znet_protocol.h"

namespace {

// Two formatted cards in a folder of the benchmark's own, removed at exit.
struct Cards {
    std::string dir;
    Cards() {
        char templ[] = "/tmp/psx_barrier_bench_XXXXXX";
        if (!mkdtemp(templ)) abort();
        dir = templ;
        memcard_init_slots(dir.c_str(), nullptr);
        if (!memcard_is_present(0) || !memcard_is_present(1)) abort();
    }
    ~Cards() {
        memcard_init_slots(nullptr, nullptr);
        unlink((dir + "/card1.mcd").c_str());
        unlink((dir + "/card2.mcd").c_str());
        rmdir(dir.c_str());
    }
};

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

double now_ns(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

double bare_checksum_ns(void) {
    static std::vector<uint8_t> bytes(kCardBlobBytes, 0x5A);
    const int rounds = 64;
    const double t0 = now_ns();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(znet_checksum(bytes.data(), bytes.size()));
    return (now_ns() - t0) / rounds;
}

void BM_CardBlobChecksum(benchmark::State &state) {
    static Cards cards;
    uint64_t allocs = 0;
    double blob_ns = 0, bare_ns = 0;
    for (auto _ : state) {
        uint32_t size = 0, crc = 0;
        const uint64_t before = allocations();
        const double t0 = now_ns();
        if (!np_mc_blob_crc(&size, &crc)) state.SkipWithError("the card blob was not built");
        blob_ns += now_ns() - t0;
        allocs += allocations() - before;
        benchmark::DoNotOptimize(crc);
        bare_ns += bare_checksum_ns();
    }
    const double n = (double)state.iterations();
    state.counters["blob_ns"] = blob_ns / n;
    state.counters["bare_checksum_ns"] = bare_ns / n;
    state.counters["x_checksum"] = bare_ns > 0 ? blob_ns / bare_ns : 0;
    state.counters["allocs"] = (double)allocs / n;
    state.SetBytesProcessed((int64_t)state.iterations() * kCardBlobBytes);
}
BENCHMARK(BM_CardBlobChecksum)->Unit(benchmark::kMicrosecond);

const uint32_t kBios = 0x1234ABCDu, kEntry = 0x80010000u;
const int kSlot = 3;
const int kMaxRounds = 2000000;

CPUState s_cpu;
void resume_here(uint32_t) {}

// The machine with its RAM of incompressible words saved as slot 3 in a folder of its own.
struct SlotMachine {
    std::string dir;
    std::vector<uint8_t> file;
    bool ready = false;
    SlotMachine() {
        char templ[] = "/tmp/psx_load_bench_XXXXXX";
        if (!mkdtemp(templ) || !psx_test_boot(&s_cpu)) return;
        dir = templ;
        uint32_t x = 0x9E3779B9u;
        uint8_t *ram = memory_get_ram_ptr();
        for (uint32_t i = 0, n = memory_get_ram_bytes(); i < n; i++) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            ram[i] = (uint8_t)x;
        }
        s_cpu.pc = kEntry + 0x100;
        savestate_set_content_scope(nullptr);
        savestate_configure(dir.c_str(), kBios, kEntry, nullptr, 0);
        savestate_test_set_resume(resume_here);
        uint8_t *data = nullptr;
        size_t length = 0;
        if (!boot_state_save_buffer(&s_cpu, kBios, kEntry, &data, &length)) return;
        file.assign(data, data + length);
        std::free(data);
        ready = savestate_write_slot(kSlot, file.data(), file.size()) == 1;
    }
};

// A bare guest seat: it refuses the load's hash probe, takes the transfer and accepts the ready
// probe (and every other probe).
void bare_guest_step(ZNetSession *s) {
    znet_session_pump(s);
    uint8_t kind = 0;
    uint32_t size = 0;
    if (znet_session_state_probe_pending(s, &kind, nullptr, &size, nullptr))
        znet_session_state_probe_reply(s, !(kind == kXferLoad && size > 0));
    if (znet_session_state_take_ready(s, nullptr, nullptr, nullptr, nullptr)) znet_session_state_finish(s, 0);
}

// The host session and its bare guest, linked, the content agreed and the cards settled.
bool start_host(ZNetTestSeat &guest) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    std::strcpy(c.bind, "127.0.0.1:0");
    c.transport = 2;
    c.session_id = 9;
    if (psx_netplay_start(&c) != 0 || !guest.create(2, 1, 2, 0, 9)) return false;
    const uint16_t port = znet_session_lan_port(np_rec().session);
    if (znet_session_start_lan(guest.session, "127.0.0.1:0", znet_test_endpoint(port).c_str()) != 0) return false;
    bool agreed = false;
    for (int i = 0; i < kMaxRounds && !np_barrier().cards_settled; ++i) {
        psx_netplay_pump();
        bare_guest_step(guest.session);
        if (!agreed && znet_session_is_running(guest.session)) {
            const NetplayContentCheck &cc = np_content_for_tests();
            for (uint8_t m = 0; m < 4; ++m)
                znet_session_send_rb_sync(guest.session, NP_CONTENT_TAG, cc.identity[2 * m], cc.identity[2 * m + 1], 3, 1,
                                          NP_RB_SYNC_CONTENT, m);
            agreed = true;
        }
        psx_netplay_wait_recv(0);
    }
    return np_barrier().cards_settled != 0;
}

// One load barrier from the request to the mutual ready; the stage is put back for the next.
bool load_round_trip(ZNetTestSeat &guest) {
    if (psx_netplay_request_load(kSlot) != 1 || np_barrier().stage != kBarrierLoadProbe) return false;
    for (int i = 0; i < kMaxRounds && !np_barrier().ready_acked; ++i) {
        psx_netplay_pump();
        if (savestate_pending()) savestate_poll(&s_cpu, s_cpu.pc);
        bare_guest_step(guest.session);
    }
    const bool done = np_barrier().ready_acked != 0;
    np_barrier().stage = kBarrierNone;
    np_barrier().ready_acked = np_barrier().load_applied = np_barrier().load_sync_committed = 0;
    return done;
}

// The same file probed, sent and loaded between two bare seats.
bool bare_transfer(ZNetTestSeat &a, ZNetTestSeat &b, const std::vector<uint8_t> &file) {
    const uint32_t size = (uint32_t)file.size(), crc = znet_checksum(file.data(), file.size());
    int all = 0, i = 0;
    for (; i < kMaxRounds && znet_session_state_probe(a.session, kXferLoad, kSlot, size, crc) != 0; ++i) {
        znet_session_pump(a.session);
        bare_guest_step(b.session);
    }
    for (; i < kMaxRounds && !znet_session_state_probe_take_reply(a.session, &all); ++i) {
        znet_session_pump(a.session);
        bare_guest_step(b.session);
    }
    znet_session_state_probe_finish(a.session);
    if (znet_session_state_begin(a.session, kXferLoad, kSlot, file.data(), size) != 0) return false;
    const uint8_t *data = nullptr;
    uint32_t got = 0;
    for (; i < kMaxRounds && !znet_session_state_take_ready(b.session, nullptr, nullptr, &data, &got); ++i) {
        znet_session_pump(a.session);
        znet_session_pump(b.session);
    }
    const bool loaded = data && boot_state_load_buffer_quiet(data, got, kBios, kEntry, &s_cpu);
    znet_session_state_finish(b.session, 0);
    for (; i < kMaxRounds && !znet_session_state_take_ready(a.session, nullptr, nullptr, nullptr, nullptr); ++i) {
        znet_session_pump(a.session);
        znet_session_pump(b.session);
    }
    znet_session_state_finish(a.session, 0);
    return loaded;
}

void BM_LoadBarrier2MiB(benchmark::State &state) {
    static SlotMachine machine;
    ZNetTestSeat guest, a, b;
    a.keep = b.keep = guest.keep = false;
    if (!machine.ready || !start_host(guest) || !a.create(2, 0, 2, 0, 10) || !b.create(2, 1, 2, 0, 10) ||
        znet_session_start_lan(b.session, "127.0.0.1:0", "") != 0 ||
        znet_session_start_lan(a.session, "127.0.0.1:0", znet_test_endpoint(znet_session_lan_port(b.session)).c_str()) != 0) {
        state.SkipWithError("the sessions did not start");
        psx_netplay_shutdown();
        return;
    }
    for (int i = 0; i < kMaxRounds && !(znet_session_is_running(a.session) && znet_session_is_running(b.session)); ++i) {
        znet_session_pump(a.session);
        znet_session_pump(b.session);
    }
    double barrier_ns = 0, bare_ns = 0;
    for (auto _ : state) {
        double t0 = now_ns();
        if (!load_round_trip(guest)) state.SkipWithError("the load barrier did not end");
        barrier_ns += now_ns() - t0;
        t0 = now_ns();
        if (!bare_transfer(a, b, machine.file)) state.SkipWithError("the bare transfer did not load");
        bare_ns += now_ns() - t0;
    }
    psx_netplay_shutdown();
    const double n = (double)state.iterations();
    state.counters["file_bytes"] = (double)machine.file.size();
    state.counters["barrier_ms"] = barrier_ns / n / 1e6;
    state.counters["bare_ms"] = bare_ns / n / 1e6;
    state.counters["x_bare"] = bare_ns > 0 ? barrier_ns / bare_ns : 0;
}
BENCHMARK(BM_LoadBarrier2MiB)->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
