// A real host and a real guest: the host runs in a child process forked from the test (the
// lobby keeps one record per process), the guest here, and a proxy on 127.0.0.1 between them
// records every datagram and drops the ones the test chooses.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "lan_lobby.h"
#include "lan_test_util.h"

namespace {

// The host's side: opens its room, pumps, and obeys one-letter commands from the pipe: 's'
// starts (answering the new session id), 'q' leaves. It ends on 'q', on a closed pipe or after
// a minute.
// Its clock is the test's, frozen in the child: the start order's window lasts until the guest
// has come back, however slow the machine. Its player id is its own.
[[noreturn]] void run_host(int port, int commands, int answers) {
    ae_np_lan_forget_player_id_for_test();
    AeLanHostOpen open;
    open.endpoint = "127.0.0.1:" + std::to_string(port);
    open.password = "pw-secret";
    open.display_name = "Host";
    char line[64];
    const int opened = ae_np_lan_host_open(open);
    int n = std::snprintf(line, sizeof line, "open %d\n", opened);
    if (write(answers, line, (size_t)n) != n || opened != 0) _exit(1);
    for (int passes = 0; passes < 60000; ++passes) {
        ae_np_lan_udp_pump();
        pollfd p{commands, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0) continue;
        char c = 0;
        if (read(commands, &c, 1) != 1 || c == 'q') break;
        if (c == 's') {
            AeLanStartOrder o{};
            o.bios_token = "openbios";
            const int r = ae_np_lan_host_start(&o);
            n = std::snprintf(line, sizeof line, "start %d %u %s\n", r, o.session_id, o.bios_token.c_str());
            if (write(answers, line, (size_t)n) != n) break;
        }
    }
    ae_np_lan_leave();
    _exit(0);
}

class LanTwoProcess : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = lan_free_port();
        int to_host[2], from_host[2];
        ASSERT_EQ(pipe(to_host), 0);
        ASSERT_EQ(pipe(from_host), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            close(to_host[1]);
            close(from_host[0]);
            run_host(port_, to_host[0], from_host[1]);
        }
        close(to_host[0]);
        close(from_host[1]);
        commands_ = to_host[1];
        answers_ = from_host[0];
        ASSERT_EQ(answer(), "open 0");
    }
    void TearDown() override {
        if (child_ <= 0) return;
        ae_np_lan_leave();
        const char q = 'q';
        if (write(commands_, &q, 1) != 1) kill(child_, SIGKILL);
        int status = 0;
        waitpid(child_, &status, 0);
        close(commands_);
        close(answers_);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // One line from the host, waited for at most a minute.
    std::string answer() {
        std::string line;
        char c = 0;
        pollfd p{answers_, POLLIN, 0};
        while (poll(&p, 1, 60000) > 0 && read(answers_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    std::string endpoint(int port) { return "127.0.0.1:" + std::to_string(port); }

    LanTestRoom env_;
    int port_ = 0;
    pid_t child_ = -1;
    int commands_ = -1, answers_ = -1;
};

TEST_F(LanTwoProcess, JoinsWithoutThePasswordOnTheWireAndStartsAfterALostStart) {
    LanTestProxy proxy(port_);
    std::atomic<int> starts{0};
    proxy.set_drop([&](bool up, const std::string &t) { return !up && t.rfind("KVEL1 START\n", 0) == 0 && ++starts == 1; });
    EXPECT_EQ(ae_np_lan_guest_join(endpoint(proxy.port()), "wrong", "Ann"), -2);
    ASSERT_EQ(ae_np_lan_guest_join(endpoint(proxy.port()), "pw-secret", "Ann"), 0);
    EXPECT_EQ(ae_np_lan_my_slot(), 1);
    // A few pulses, so that the host's seat token comes back in them.
    for (int i = 0; i < 3; ++i) {
        LanTestRoom::advance_ms(400);
        ae_np_lan_udp_pump();
    }
    const char s = 's';
    ASSERT_EQ(write(commands_, &s, 1), 1);
    const std::string started = answer();
    ASSERT_EQ(started.rfind("start 0 ", 0), 0u) << started;
    const uint32_t session = (uint32_t)std::stoul(started.substr(8));
    for (int i = 0; i < 60000 && ae_np_lan_guest_start_order().session_id != session; ++i) {
        LanTestRoom::advance_ms(400);
        ae_np_lan_udp_pump();
        poll(nullptr, 0, 1);
    }
    EXPECT_EQ(ae_np_lan_guest_start_order().session_id, session);
    EXPECT_EQ(ae_np_lan_guest_start_order().bios_token, "openbios");
    EXPECT_GE(starts.load(), 2) << "the first START was dropped";
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    EXPECT_TRUE(room.started);
    EXPECT_EQ(room.session_id, session);
    bool token_pulse = false;
    for (const LanTestProxy::Seen &d : proxy.seen()) {
        EXPECT_EQ(d.text.find("pw-secret"), std::string::npos) << d.text.substr(0, 12);
        token_pulse = token_pulse || (d.to_upstream && d.text.find("\ntoken:") != std::string::npos);
    }
    EXPECT_TRUE(token_pulse);
}

TEST_F(LanTwoProcess, FullRoomRefusesTheSecondGuest) {
    LanTestSocket first;
    first.send(port_, "KVEL3 JOIN\ng1\nBob\npw-secret\n");
    std::string update;
    ASSERT_TRUE(first.wait_for("KVEL3 UPDATE\n", nullptr, &update));
    EXPECT_EQ(ae_np_lan_guest_join(endpoint(port_), "pw-secret", "Ann"), -1);
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_NONE);
}

TEST_F(LanTwoProcess, SecondProcessJoinsThroughTheRoomFile) {
    const std::string before = psx_test_read_file(ae_np_lan_file());
    EXPECT_EQ(ae_np_lan_same_machine_join(endpoint(port_), "wrong", "Ann"), -2);
    EXPECT_EQ(psx_test_read_file(ae_np_lan_file()), before);
    EXPECT_EQ(ae_np_lan_same_machine_join(endpoint(port_ + 1), "pw-secret", "Ann"), 1) << "another endpoint";
    ASSERT_EQ(ae_np_lan_same_machine_join(endpoint(port_), "pw-secret", "Ann"), 0);
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_SAME_MACHINE_GUEST);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    EXPECT_EQ(room.seat_names[1], "Ann");
    EXPECT_EQ(room.seat_ids[1], ae_np_lan_local_player_id());
    ae_np_lan_leave();
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    EXPECT_EQ(room.seat_names[1], "");
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_NONE);
}

TEST_F(LanTwoProcess, SameMachineGuestHearsTheStartOrder) {
    ASSERT_EQ(ae_np_lan_probe(endpoint(port_)), 0);
    ASSERT_EQ(ae_np_lan_same_machine_join(endpoint(port_), "pw-secret", "Ann"), 0);
    ASSERT_EQ(ae_np_lan_role(), AE_LAN_SAME_MACHINE_GUEST);
    // The host has this guest's address once its update carries the offer of the guest's pulse.
    const auto pump_until = [](const std::function<bool()> &done) {
        for (int i = 0; i < 60000 && !done(); ++i) {
            LanTestRoom::advance_ms(400);
            ae_np_lan_udp_pump();
            poll(nullptr, 0, 1);
        }
        return done();
    };
    ASSERT_TRUE(pump_until([] { return ae_np_lan_slot_bios(1).present == 1; })) << "the host never answered";
    const char s = 's';
    ASSERT_EQ(write(commands_, &s, 1), 1);
    const std::string started = answer();
    ASSERT_EQ(started.rfind("start 0 ", 0), 0u) << started;
    const uint32_t session = (uint32_t)std::stoul(started.substr(8));
    ASSERT_TRUE(pump_until([&] { return ae_np_lan_guest_start_order().session_id == session; }));
    EXPECT_EQ(ae_np_lan_guest_start_order().bios_token, "openbios");
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    EXPECT_TRUE(room.started);
    EXPECT_EQ(room.session_id, session);
    EXPECT_EQ(room.seat_ids[1], ae_np_lan_local_player_id());
    EXPECT_EQ(ae_np_lan_role(), AE_LAN_SAME_MACHINE_GUEST);
}

TEST_F(LanTwoProcess, SameMachineRoomOnEveryAddressIsReachedOnLoopback) {
    // The host binds every address: a room file naming 0.0.0.0 is reached on loopback.
    EXPECT_EQ(ae_np_lan_probe("0.0.0.0:" + std::to_string(port_)), 0);
}

}  // namespace
