// The LAN host's cost of one pulse from each of seven seated guests (eight-seat room, password,
// three UPDATEs to every guest per pulse), beside the same pulses with the room file's write
// stubbed out; with the room file's publications and the heap allocations per round of seven.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_operator_new.h"
#include "lan_lobby.h"

namespace {

struct Guest {
    int fd;
    sockaddr_in addr;
    std::string pulse;
};

int free_port() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0 || getsockname(fd, (sockaddr *)&a, &n) != 0) std::abort();
    close(fd);
    return ntohs(a.sin_port);
}

bool stub_writer(const std::string &, const std::string &) { return true; }

// A hosted room with seven guests seated, each with a socket of its own on 127.0.0.1.
struct Room {
    Guest guests[7];
    std::filesystem::path dir;
    Room() {
        char tmpl[] = "/tmp/lan_bench.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        setenv("PSX_STATE_DIR", tmpl, 1);
        ae_np_lan_reset_for_test();
        sockaddr_in sink{};
        sink.sin_family = AF_INET;
        sink.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sink.sin_port = htons(9);
        ae_np_lan_set_beacon_addr_for_test(&sink);
        AeLanHostOpen open;
        open.endpoint = "127.0.0.1:" + std::to_string(free_port());
        open.password = "pw";
        open.display_name = "Host";
        if (ae_np_lan_host_open(open) != 0) std::abort();
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) std::abort();
        room.seat_count = 8;
        if (!ae_np_write_lan_state(room)) std::abort();
        for (int i = 0; i < 7; ++i) {
            Guest &g = guests[i];
            g.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            g.addr = sink;
            g.addr.sin_port = 0;
            socklen_t n = sizeof g.addr;
            if (bind(g.fd, (sockaddr *)&g.addr, sizeof g.addr) != 0 || getsockname(g.fd, (sockaddr *)&g.addr, &n) != 0)
                std::abort();
            g.pulse = "KVEL3 JOIN\ng" + std::to_string(i) + "\nGuest " + std::to_string(i) +
                      "\npw\nopenbios\n1\n0\n1\n1\n\n";
            ae_np_lan_receive(g.pulse.data(), g.pulse.size(), g.addr);
        }
        drain();
    }
    ~Room() {
        ae_np_lan_reset_for_test();
        ae_np_lan_set_beacon_addr_for_test(nullptr);
        for (Guest &g : guests) close(g.fd);
        std::filesystem::remove_all(dir);
    }
    void drain() {
        char buf[4096];
        for (Guest &g : guests)
            while (recv(g.fd, buf, sizeof buf, 0) > 0) {
            }
    }
};

void BM_HostSevenPulses(benchmark::State &state) {
    const bool stubbed = state.range(0) != 0;
    Room room;
    ae_np_lan_set_file_writer_for_test(stubbed ? stub_writer : nullptr);
    const uint64_t writes = ae_np_lan_file_writes();
    const uint64_t allocs = bench_operator_new_calls();
    for (auto _ : state) {
        for (const Guest &g : room.guests) ae_np_lan_receive(g.pulse.data(), g.pulse.size(), g.addr);
        state.PauseTiming();
        room.drain();
        state.ResumeTiming();
    }
    ae_np_lan_set_file_writer_for_test(nullptr);
    state.counters["file_writes_per_round"] = (double)(ae_np_lan_file_writes() - writes) / (double)state.iterations();
    state.counters["allocs_per_round"] = (double)(bench_operator_new_calls() - allocs) / (double)state.iterations();
    state.SetItemsProcessed(state.iterations() * 7);
}
BENCHMARK(BM_HostSevenPulses)->Arg(0)->Arg(1)->ArgName("stubbed_write");

}  // namespace
