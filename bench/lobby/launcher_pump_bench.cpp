// The launcher's pump round in an online room where nothing changed (offers sent, the player
// reported ready) beside the bare lobby pump round it wraps, over a silent socket pair, with the
// heap allocations per round. The host clock reads the system's counter but stands still, so
// that no second passes: the once-a-second offer refresh and re-send are no part of a round.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench_malloc_count.h"
#include "bench_operator_new.h"
#include "host_time.h"
#include "launcher_netplay_services.h"
#include "lobby_client_internal.h"
#include "psx_lobby.h"

namespace {

uint64_t allocations(void) { return bench_malloc_calls() + bench_operator_new_calls(); }

uint64_t still_counter(void *) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    benchmark::DoNotOptimize(ts);
    return 5000000000ull;
}
void no_sleep(void *, unsigned) {}
PsxHostClock g_still{nullptr, still_counter, 1000000000ull, no_sleep};

void feed(const std::string &json) { handle_server_json(json.data(), json.size()); }

// The client adopted one end of a socket pair, upgraded and seated, ready; the other end stays
// silent and takes what the client sends.
struct InRoom {
    int sv[2] = {-1, -1};
    InRoom() {
        psx_host_set_clock(&g_still);
        psx_lobby_disconnect();
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, sv) != 0) std::abort();
        lc_rec().socket = sv[0];
        lc_rec().connected = 1;
        lc_rec().upgraded = 1;
        std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "p2");
        feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p1","slots":[{"slot":0,"player_id":"p1"},)"
             R"({"slot":1,"player_id":"p2","ready":true}]})");
        ae_np_pump(nullptr);   // the offers go out once and are remembered
    }
    ~InRoom() {
        psx_lobby_disconnect();
        close(sv[1]);
        psx_host_set_clock(nullptr);
    }
};

void BM_BareLobbyPumpRound(benchmark::State &state) {
    InRoom room;
    const uint64_t before = allocations();
    for (auto _ : state) psx_lobby_pump();
    state.counters["allocs_per_round"] = (double)(allocations() - before) / (double)state.iterations();
    if (!psx_lobby_in_lobby()) state.SkipWithError("the room was lost");
}
BENCHMARK(BM_BareLobbyPumpRound);

void BM_LauncherPumpRound(benchmark::State &state) {
    InRoom room;
    const uint64_t before = allocations();
    for (auto _ : state) ae_np_pump(nullptr);
    state.counters["allocs_per_round"] = (double)(allocations() - before) / (double)state.iterations();
    if (!psx_lobby_in_lobby() || !psx_lobby_local_ready()) state.SkipWithError("the room was lost");
}
BENCHMARK(BM_LauncherPumpRound);

}  // namespace
