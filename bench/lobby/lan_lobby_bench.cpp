// The LAN host's cost of one pulse from each of seven seated guests (eight-seat room, password,
// three UPDATEs to every guest per pulse), beside the same pulses with the room file's write
// stubbed out; with the room file's publications and the heap allocations per round of seven.
// A browser's pump pass over 16 waiting beacons of 16 hosts, beside 16 bare recvfrom calls on the
// same browse socket; with the heap allocations per pass.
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

// The pulse is built once, so every later send hands the host the very same bytes; addr is the
// guest's bound address, to which the host can answer.
struct Guest {
    int fd;
    sockaddr_in addr;
    std::string pulse;
};

// Binds port 0, so that the kernel picks an unused loopback port, reads it back with getsockname
// and closes the socket, which leaves the port for the host to bind.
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

// Reports success without touching the disk, so the host carries on as after a real write.
bool stub_writer(const std::string &, const std::string &) { return true; }

// A hosted room with seven guests seated, each with a socket of its own on 127.0.0.1.
struct Room {
    Guest guests[7];
    std::filesystem::path dir;
    Room() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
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
        // The seat count is raised to 8 in the published state before the first JOIN, since the
        // host and seven guests make 1 + 7 = 8.
        AeLanLobbyState room;
        if (!ae_np_lan_read_state(&room)) std::abort();
        room.seat_count = 8;
        if (!ae_np_lan_write_state(room)) std::abort();
        for (int i = 0; i < 7; ++i) {
            Guest &g = guests[i];
            // Non-blocking, because drain() reads until recv fails, and on a blocking socket it
            // would hang there.
            g.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            // Takes the family and the loopback address from sink; port 0 lets the kernel choose,
            // and getsockname then stores the real port that the host has to answer to.
            g.addr = sink;
            g.addr.sin_port = 0;
            socklen_t n = sizeof g.addr;
            if (bind(g.fd, (sockaddr *)&g.addr, sizeof g.addr) != 0 || getsockname(g.fd, (sockaddr *)&g.addr, &n) != 0)
                std::abort();
            // Guest 3 sends "g3", "Guest 3" and then "pw", which has to match the password the
            // room was opened with.
            g.pulse = "KVEL3 JOIN\ng" + std::to_string(i) + "\nGuest " + std::to_string(i) +
                      "\npw\nopenbios\n1\n0\n1\n1\n\n";
            // This first delivery seats the guest; the timed loop repeats it from a guest already
            // seated.
            ae_np_lan_receive(g.pulse.data(), g.pulse.size(), g.addr);
        }
        // Discards the answers to the seating, so the first timed round starts with empty queues.
        drain();
    }
    ~Room() {
        ae_np_lan_reset_for_test();
        ae_np_lan_set_beacon_addr_for_test(nullptr);
        for (Guest &g : guests) close(g.fd);
        std::filesystem::remove_all(dir);
    }
    // Empties each guest's queue; recv returns -1 once nothing waits, and that ends the inner
    // loop.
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
    // Set only after the room stands, so the seating above still went through the real writer in
    // both variants.
    ae_np_lan_set_file_writer_for_test(stubbed ? stub_writer : nullptr);
    // Both counters are read after the set-up, so its writes and allocations stay out of the
    // per-round figures.
    const uint64_t writes = ae_np_lan_file_writes();
    const uint64_t allocs = bench_operator_new_calls();
    for (auto _ : state) {
        for (const Guest &g : room.guests) ae_np_lan_receive(g.pulse.data(), g.pulse.size(), g.addr);
        // Seven pulses with three UPDATEs each leave 21 datagrams on every guest's socket per
        // round; they are taken off untimed, before they can pile up.
        state.PauseTiming();
        room.drain();
        state.ResumeTiming();
    }
    ae_np_lan_set_file_writer_for_test(nullptr);
    state.counters["file_writes_per_round"] = (double)(ae_np_lan_file_writes() - writes) / (double)state.iterations();
    state.counters["allocs_per_round"] = (double)(bench_operator_new_calls() - allocs) / (double)state.iterations();
    state.SetItemsProcessed(state.iterations() * 7);
}
// Argument 0 runs with the real file write, 1 with the stub.
BENCHMARK(BM_HostSevenPulses)->Arg(0)->Arg(1)->ArgName("stubbed_write");

}  // namespace

// A running browse (its window never ends here) and 16 hosts on 127.0.0.1 with their beacons,
// each a room of its own (the key takes the port of the beacon's endpoint).
struct Browse {
    int hosts[16];
    // Where the browser listens, learned from the query it sends in the constructor.
    sockaddr_in to{};
    std::string beacon[16];
    std::filesystem::path dir;
    Browse() {
        char tmpl[] = "/tmp/lan_bench.XXXXXX";
        if (!mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        setenv("PSX_STATE_DIR", tmpl, 1);
        ae_np_lan_reset_for_test();
        // Plays the network's side of the browse: the query is directed to this socket, and its
        // sender address reveals the browser's port. The recvfrom blocks, so browse_start has to
        // come first.
        const int answer = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (answer < 0 || bind(answer, (sockaddr *)&a, sizeof a) != 0 || getsockname(answer, (sockaddr *)&a, &n) != 0)
            std::abort();
        ae_np_lan_set_browse_addr_for_test(&a);
        ae_np_lan_browse_start(1000000000u);
        char buf[64];
        n = sizeof to;
        if (recvfrom(answer, buf, sizeof buf, 0, (sockaddr *)&to, &n) <= 0) std::abort();
        close(answer);
        // Only the port of the query's sender is kept; the beacons go to it over loopback.
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 16; ++i) {
            hosts[i] = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in h = a;
            h.sin_port = 0;
            if (hosts[i] < 0 || bind(hosts[i], (sockaddr *)&h, sizeof h) != 0) std::abort();
            // The endpoint ports run from 7777 to 7792, one per host, which keeps the 16 rooms
            // apart; host 2 announces "Room 2" at port 7779.
            beacon[i] = "KVEL1 BEACON\nRoom " + std::to_string(i) + "\nSkarnwell\n0.0.0.0:" + std::to_string(7777 + i) + "\n1\n2\n0\n" +
                        std::to_string(i + 1) + "\n6\n10\n1\n";
        }
    }
    ~Browse() {
        for (int h : hosts) close(h);
        ae_np_lan_reset_for_test();
        ae_np_lan_set_browse_addr_for_test(nullptr);
        std::filesystem::remove_all(dir);
    }
    void send_all() {
        for (int i = 0; i < 16; ++i)
            if (sendto(hosts[i], beacon[i].data(), beacon[i].size(), 0, (const sockaddr *)&to, sizeof to) < 0)
                std::abort();
    }
};

void BM_BrowsePumpSixteenBeacons(benchmark::State &state) {
    Browse browse;
    const bool bare = state.range(0) != 0;
    // Both variants read this one socket, so they differ only in what is done with the datagrams.
    const int fd = ae_np_lan_browse_fd_for_test();
    if (fd < 0) std::abort();
    uint64_t allocs = 0;
    char buf[1024];
    for (auto _ : state) {
        state.PauseTiming();
        browse.send_all();
        // Read after the sends and again right after the pass, so only the pass itself is counted.
        const uint64_t before = bench_operator_new_calls();
        state.ResumeTiming();
        if (bare) {
            for (int i = 0; i < 16; ++i) {
                sockaddr_in from{};
                socklen_t n = sizeof from;
                benchmark::DoNotOptimize(recvfrom(fd, buf, sizeof buf - 1, MSG_DONTWAIT, (sockaddr *)&from, &n));
            }
        } else {
            ae_np_lan_browse_pump();
        }
        state.PauseTiming();
        allocs += bench_operator_new_calls() - before;
        // Removes whatever the pass left waiting, so the next one again begins with just its own
        // 16 beacons.
        while (recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        state.ResumeTiming();
    }
    // Repeated beacons must not add rooms: after any number of passes the list still holds 16. The
    // bare variant never fills the list, so it is exempt.
    if (!bare && ae_np_lan_rooms_count() != 16) state.SkipWithError("the pump did not list the 16 rooms");
    state.counters["allocs_per_pass"] = (double)allocs / (double)state.iterations();
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_BrowsePumpSixteenBeacons)->Arg(0)->Arg(1)->ArgName("bare_recvfrom");
