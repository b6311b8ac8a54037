// Broadcast beacons between two network namespaces joined by a veth pair: this test program runs
// again inside each side, as the host on 10.77.0.2:7777 in A and as a listener and guest in B,
// which joins the room it heard and then found by browsing, with the room's password, taking
// the room's options. And a browse: hosts on 10.77.0.2:7777 (A) and 10.77.0.1:7780 (B), and a
// browser in B whose room file names a room without a host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "launcher_netplay_launch.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "psx_test_netns.h"

namespace {

const char *const kRoleVar = "PSX_LAN_NETNS_ROLE";
const char *const kDoneVar = "PSX_LAN_NETNS_DONE";
const char *const kTestName = "LanNetns.HostBeaconsAndAGuestOnTheOtherSideJoins";

// This test program again, inside a side, playing role in the one test named (not a shard of a
// sharded run).
std::vector<std::string> side_command(const char *test, const char *role, const std::string &done) {
    return std::vector<std::string>{"/usr/bin/env", "-u", "GTEST_TOTAL_SHARDS", "-u", "GTEST_SHARD_INDEX",
                                    std::string(kRoleVar) + "=" + role, std::string(kDoneVar) + "=" + done,
                                    std::filesystem::read_symlink("/proc/self/exe").string(),
                                    std::string("--gtest_filter=") + test};
}

void touch(const std::string &path) {
    if (std::FILE *f = std::fopen(path.c_str(), "a")) std::fclose(f);
}

// A: hosts, beaconing to the broadcast address, until B says it is done.
void be_host(const std::string &done) {
    LanTestRoom env;
    ae_np_lan_set_clock_for_test(nullptr);
    ae_np_lan_set_beacon_addr_for_test(nullptr);
    AeLanHostOpen open;
    open.room_name = "Beaconed";
    open.endpoint = std::string(PsxNetnsPair::kAddressA) + ":7777";
    open.password = "pw";
    AeLanMatchSettings options;
    options.input_delay = 9;
    options.input_prediction = 5;
    options.rollback = 0;
    ae_np_lan_set_match_settings(options);
    ASSERT_EQ(ae_np_lan_host_open(open), 0);
    const auto t0 = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(done) && !lan_minute_passed(t0)) {
        ae_np_lan_udp_pump();
        poll(nullptr, 0, 5);
    }
    ae_np_lan_leave();
}

// B: hears a beacon on port 7777, then browses, finds the room and joins it with the password
// through the launcher's services, which take the room's options.
void be_guest(const std::string &done) {
    LanTestRoom env;
    ae_np_lan_set_clock_for_test(nullptr);
    ae_np_lan_set_browse_addr_for_test(nullptr);
    ae_np_reset_for_test();
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(7777);
    ASSERT_EQ(bind(fd, (sockaddr *)&any, sizeof any), 0);
    std::string beacon;
    sockaddr_in from{};
    const auto t0 = std::chrono::steady_clock::now();
    while (beacon.empty() && !lan_minute_passed(t0)) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[1024];
        socklen_t n = sizeof from;
        const ssize_t len = recvfrom(fd, buf, sizeof buf, 0, (sockaddr *)&from, &n);
        if (len > 0 && std::string(buf, (size_t)len).rfind("KVEL1 BEACON\n", 0) == 0) beacon.assign(buf, (size_t)len);
    }
    close(fd);
    std::printf("beacon from %s: %s", inet_ntoa(from.sin_addr), beacon.c_str());
    const std::string key = std::string(inet_ntoa(from.sin_addr)) + ":7777";
    const auto t1 = std::chrono::steady_clock::now();
    while (!ae_np_lan_rooms_find(key) && !lan_minute_passed(t1)) {
        if (!ae_np_lan_browsing()) ae_np_request_list(nullptr);
        ae_np_lan_browse_pump();
        poll(nullptr, 0, 5);
    }
    std::printf("discovered %d\n", ae_np_lan_rooms_find(key) ? 1 : 0);
    char bind[64] = "0.0.0.0:7778";
    const int joined = ae_np_join(nullptr, ("lan:" + key).c_str(), "pw", bind, (int)sizeof bind);
    const AeNpState &np = ae_np_state();
    std::printf("joined %d slot %d options %d %d %d\n", joined, ae_np_lan_my_slot(), np.lnch_lobby_input_delay,
                np.lnch_lobby_input_prediction, np.lnch_rollback);
    ae_np_leave(nullptr);
    touch(done);
}

TEST(LanNetns, HostBeaconsAndAGuestOnTheOtherSideJoins) {
    if (const char *role = std::getenv(kRoleVar)) {
        const std::string done = std::getenv(kDoneVar) ? std::getenv(kDoneVar) : "";
        if (std::string(role) == "host") be_host(done);
        else be_guest(done);
        return;
    }
    PsxNetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << pair.why();
    PsxTempDir dir;
    const std::string done = (dir.path() / "done").string();
    const auto side = [&](const char *role) { return side_command(kTestName, role, done); };
    PsxRunOutput host;
    std::thread a([&] { host = pair.run(PsxNetnsPair::A, side("host")); });
    const PsxRunOutput guest = pair.run(PsxNetnsPair::B, side("guest"));
    touch(done);   // the host ends also when the guest failed before saying so
    a.join();
    EXPECT_EQ(host.status, 0) << host.out << host.err;
    EXPECT_EQ(guest.status, 0) << guest.out << guest.err;
    EXPECT_NE(guest.out.find("beacon from 10.77.0.2: KVEL1 BEACON\nBeaconed\nPSX\n10.77.0.2:7777\n1\n2\n1\n"),
              std::string::npos)
        << guest.out;
    EXPECT_NE(guest.out.find("discovered 1\njoined 0 slot 1 options 9 5 0\n"), std::string::npos)
        << guest.out << guest.err;
}

const char *const kBrowseTestName = "LanNetns.BrowserListsBothHostsAndLosesAStartedRoom";

// A host of the browse test: its room until the browser is done; with start_file, it seats a
// second player by hand and starts once that file appears.
void be_browse_host(const std::string &endpoint, const std::string &done, const std::string &start_file) {
    LanTestRoom env;
    ae_np_lan_set_clock_for_test(nullptr);
    ae_np_lan_set_beacon_addr_for_test(nullptr);
    AeLanHostOpen open;
    open.room_name = "Room " + endpoint;
    open.endpoint = endpoint;
    ASSERT_EQ(ae_np_lan_host_open(open), 0);
    bool started = false;
    const auto t0 = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(done) && !lan_minute_passed(t0)) {
        ae_np_lan_udp_pump();
        if (!started && !start_file.empty() && std::filesystem::exists(start_file)) {
            AeLanLobbyState room;
            ASSERT_TRUE(ae_np_lan_read_state(&room));
            room.seat_names[1] = "Ann";
            room.seat_ids[1] = "ga";
            ASSERT_TRUE(ae_np_lan_write_state(room));
            AeLanStartOrder order{};
            order.bios_token = "openbios";
            ASSERT_EQ(ae_np_lan_host_start(&order), 0);
            started = true;
        }
        poll(nullptr, 0, 5);
    }
    ae_np_lan_leave();
}

// Rescans (as the list service does) until wanted() holds for the list, at most a minute.
bool browse_until(const std::function<bool()> &wanted) {
    for (const auto t0 = std::chrono::steady_clock::now(); !lan_minute_passed(t0);) {
        if (!ae_np_lan_browsing()) {
            if (wanted()) return true;
            ae_np_request_list(nullptr);
        }
        ae_np_lan_browse_pump();
        poll(nullptr, 0, 5);
    }
    return false;
}

void print_rooms(const char *when) {
    std::printf("%s:", when);
    for (int i = 0; i < ae_np_lan_rooms_count(); ++i)
        std::printf(" %s=%d", ae_np_lan_rooms_get(i).key, ae_np_lan_rooms_get(i).latency_ms >= 0 ? 1 : -1);
    std::printf("\n");
}

void be_browser(const std::string &done, const std::string &start_file) {
    LanTestRoom env;
    ae_np_lan_set_clock_for_test(nullptr);
    ae_np_lan_set_browse_addr_for_test(nullptr);
    ae_np_reset_for_test();
    // The room file of a launcher on this machine that sends no beacons.
    AeLanLobbyState silent;
    silent.room_name = "Silent";
    silent.endpoint = "10.77.0.1:7790";
    silent.seat_names[0] = "Sol";
    silent.seat_ids[0] = "sol";
    ASSERT_TRUE(ae_np_lan_write_state(silent));
    const auto both = [] { return ae_np_lan_rooms_find("10.77.0.2:7777") && ae_np_lan_rooms_find("10.77.0.1:7780"); };
    std::printf("both %d\n", browse_until(both) ? 1 : 0);
    print_rooms("found");
    std::printf("silent %d\n", ae_np_lan_rooms_find("10.77.0.1:7790") ? ae_np_lan_rooms_find("10.77.0.1:7790")->latency_ms : 99);
    touch(start_file);
    std::printf("gone %d\n", browse_until([] { return !ae_np_lan_rooms_find("10.77.0.2:7777"); }) ? 1 : 0);
    print_rooms("after the start");
    touch(done);
}

TEST(LanNetns, BrowserListsBothHostsAndLosesAStartedRoom) {
    if (const char *role = std::getenv(kRoleVar)) {
        const std::string done = std::getenv(kDoneVar) ? std::getenv(kDoneVar) : "";
        const std::string start = done + ".start";
        if (std::string(role) == "host1") be_browse_host("10.77.0.2:7777", done, start);
        else if (std::string(role) == "host2") be_browse_host("0.0.0.0:7780", done, "");
        else be_browser(done, start);
        return;
    }
    PsxNetnsPair pair;
    if (!pair.ok()) GTEST_SKIP() << pair.why();
    PsxTempDir dir;
    const std::string done = (dir.path() / "done").string();
    const auto side = [&](const char *role) { return side_command(kBrowseTestName, role, done); };
    PsxRunOutput host1, host2;
    std::thread a([&] { host1 = pair.run(PsxNetnsPair::A, side("host1")); });
    std::thread b([&] { host2 = pair.run(PsxNetnsPair::B, side("host2")); });
    const PsxRunOutput browser = pair.run(PsxNetnsPair::B, side("browser"));
    touch(done);
    a.join();
    b.join();
    EXPECT_EQ(host1.status, 0) << host1.out << host1.err;
    EXPECT_EQ(host2.status, 0) << host2.out << host2.err;
    ASSERT_EQ(browser.status, 0) << browser.out << browser.err;
    EXPECT_NE(browser.out.find("both 1\n"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("10.77.0.2:7777=1"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("10.77.0.1:7780=1"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("silent -1\n"), std::string::npos) << browser.out;
    EXPECT_NE(browser.out.find("gone 1\n"), std::string::npos) << browser.out;
}

}  // namespace
