// The netplay session's start: a LAN pair from the session's start to both seats running, beside
// a bare znet session pair doing the same on 127.0.0.1; and the session's texts and BIOS
// settlement, which must not allocate (malloc and operator new: the allocations counter stays 0).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "netplay_session_internal.h"
#include "psx_bench.h"
#include "psx_netplay.h"
#include "znet_session_harness.h"

namespace {

// Pumps both until they run: false after this many passes.
const int kPasses = 60000;

// Each pair has a session id of its own: a datagram still on its way to a pair that ended (a
// BYE) is refused by the next pair, which may have been given the same port.
uint32_t next_session_id(void) {
    static uint32_t id = 1000;
    return ++id;
}

bool dial(ZNetSession *guest, ZNetSession *host) {
    return znet_session_start_lan(guest, "127.0.0.1:0", znet_test_endpoint(znet_session_lan_port(host)).c_str()) == 0;
}

bool link(ZNetSession *a, ZNetSession *b) {
    for (int i = 0; i < kPasses; ++i) {
        znet_session_pump(a);
        znet_session_pump(b);
        if (znet_session_is_running(a) && znet_session_is_running(b)) return true;
        znet_session_wait_recv(a, 1);
    }
    return false;
}

void BM_ZnetLanPairStartToRunning(benchmark::State &state) {
    for (auto _ : state) {
        ZNetTestSeat host, guest;
        const uint32_t id = next_session_id();
        if (!host.create(2, 0, 2, 0, id) || !guest.create(2, 1, 2, 0, id) ||
            znet_session_start_lan(host.session, "127.0.0.1:0", "") != 0) {
            state.SkipWithError("a bare LAN pair did not start");
            return;
        }
        if (!dial(guest.session, host.session) || !link(host.session, guest.session)) {
            state.SkipWithError("a bare LAN pair did not link");
            return;
        }
        znet_session_send_bye(host.session);
    }
}
BENCHMARK(BM_ZnetLanPairStartToRunning)->Unit(benchmark::kMicrosecond);

void BM_NetplayLanPairStartToRunning(benchmark::State &state) {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.transport = 2;
    std::strcpy(c.bind, "127.0.0.1:0");
    for (auto _ : state) {
        ZNetTestSeat guest;
        c.session_id = next_session_id();
        if (psx_netplay_start(&c) != 0 || !guest.create(2, 1, 2, 0, c.session_id)) {
            state.SkipWithError("the session did not start");
            break;
        }
        if (!dial(guest.session, np_rec().session) || !link(np_rec().session, guest.session)) {
            state.SkipWithError("the session did not link");
            break;
        }
        psx_netplay_shutdown();
    }
    psx_netplay_shutdown();
}
BENCHMARK(BM_NetplayLanPairStartToRunning)->Unit(benchmark::kMicrosecond);

void BM_NetplayTextsAndSettlement(benchmark::State &state) {
    const NetplayBiosOffer offers[2] = {{1, 1, 1, 0, 0x37157331u, 1}, {1, 0, 1, 0, 0xFF3EEB8Cu, 0}};
    char text[512];
    uint64_t sink = 0;
    const uint64_t before = bench_malloc_calls() + bench_operator_new_calls();
    for (auto _ : state) {
        NetplayBiosSettlement s;
        netplay_bios_settle(&s, offers, 2);
        netplay_bios_describe_refusal(&s, offers, 2, text, sizeof text);
        sink += netplay_bios_parse_crc(" 37157331\r\n");
        netplay_bios_format_crc(s.retail_crc, text, sizeof text);
        netplay_start_failure_text(-3, 1, ":7777", "", 1, 10048, "Address already in use", text, sizeof text);
        sink += (uintptr_t)netplay_exit_reason_text("netplay_peer_disconnect");
        sink += (uint64_t)netplay_boot_mismatch_final(1000, 4000, 3000);
        benchmark::DoNotOptimize(text);
    }
    benchmark::DoNotOptimize(sink);
    const uint64_t allocations = bench_malloc_calls() + bench_operator_new_calls() - before;
    state.counters["allocations"] = (double)allocations;
    if (allocations) state.SkipWithError("the texts and the settlement allocated");
}
BENCHMARK(BM_NetplayTextsAndSettlement);

}  // namespace
