// Two psxrun processes link a session over 127.0.0.1 and leave; a held port and a malformed
// fingerprint end the start with the player's text and status 1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "psx_test_psxrun.h"

namespace {

// A UDP port on 127.0.0.1 held for the test's lifetime (or released for a child to take).
struct HeldPort {
    int fd = -1;
    int port = 0;
    // The zeroed address asks for port 0, so the system chooses a free port and getsockname reads
    // back which one. The port number is converted from network order, since it is later printed
    // into command lines.
    HeldPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, (sockaddr *)&a, sizeof a);
        socklen_t n = sizeof a;
        getsockname(fd, (sockaddr *)&a, &n);
        port = ntohs(a.sin_port);
    }
    ~HeldPort() { release(); }
    // Setting fd to -1 makes a second call harmless: the destructor runs release again after a
    // test has already called it, and closing the same number twice could hit a descriptor opened
    // in between. The port field is kept, so endpoint still names the port after the release.
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    std::string endpoint() const { return "127.0.0.1:" + std::to_string(port); }
};

// Puts the options that run the demo program first and the test's network options after them, so a
// case lists just what it is about.
std::vector<std::string> run_args(std::vector<std::string> net) {
    std::vector<std::string> args = {"--kernel", "--exe", PSX_DEMO_EXE};
    args.insert(args.end(), net.begin(), net.end());
    return args;
}

TEST(NetplayPsxrun, TwoProcessesLinkAndLeave) {
    // Both ports are held at the same time, which forces two different numbers; taking and
    // releasing one before the other could yield the same port twice.
    HeldPort host_port, guest_port;
    const std::string host_bind = host_port.endpoint(), guest_bind = guest_port.endpoint();
    // The children bind these ports themselves, so both must be free before either process starts.
    host_port.release();
    guest_port.release();
    PsxRunOutput host, guest;
    // Each run hands back its result when its process has ended, and a process needs the other one
    // alive to link. Run one after the other, the first would wait for a peer that has not been
    // started, hence a thread for each. The host gets no slot and no peer, and the guest is told
    // slot 1 and the host's address.
    std::thread h([&] { host = psx_test_psxrun(PSXRUN_BIN, run_args({"--net-bind", host_bind, "--net-ticks", "0"})); });
    std::thread g([&] {
        guest = psx_test_psxrun(PSXRUN_BIN, run_args({"--net-slot", "1", "--net-bind", guest_bind, "--net-peer",
                                                      host_bind, "--net-ticks", "0"}));
    });
    // The threads write host and guest, so neither may be read before both joins.
    h.join();
    g.join();
    EXPECT_EQ(host.status, 0) << host.out << host.err;
    EXPECT_EQ(guest.status, 0) << guest.out << guest.err;
    // The whole line is matched on the host to fix the values used when no option sets them: slot
    // 0, session 1, delay 2 and an empty peer.
    EXPECT_NE(host.out.find("psx_netplay: started transport=lan slot=0 input_player=0 session=1 delay=2 "
                            "force_input_relay=0 force_turn=0 bind=" + host_bind + " peer=\n"),
              std::string::npos)
        << host.out;
    EXPECT_NE(guest.out.find("psx_netplay: started transport=lan slot=1 "), std::string::npos) << guest.out;
    EXPECT_NE(host.out.find("psxrun: netplay linked slot=0\n"), std::string::npos) << host.out;
    EXPECT_NE(guest.out.find("psxrun: netplay linked slot=1\n"), std::string::npos) << guest.out;
}

TEST(NetplayPsxrun, HeldPortSaysSo) {
    // held lives to the end of the test, so its socket still owns the port while the child tries
    // to bind it.
    HeldPort held;
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, run_args({"--net-bind", held.endpoint(), "--net-ticks", "0"}));
    EXPECT_EQ(r.status, 1);
    // 98 is Linux's EADDRINUSE; the message is checked with the actual port number and address in
    // it.
    const std::string want = "Netplay could not open UDP port " + std::to_string(held.port) +
                             " on 127.0.0.1 (system error 98). Another program or the operating system holds that "
                             "port. Choose another port and start again.";
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("psx_netplay: started"), std::string::npos) << r.out;
}

// The fingerprint "xyz" has to stop the start with a code in the error text, and the session's
// start line must not appear on stdout.
TEST(NetplayPsxrun, MalformedFingerprintIsCodeMinusFive) {
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, run_args({"--net-session-fp", "xyz", "--net-ticks", "0"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Netplay could not start (code -5)."), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("psx_netplay: started"), std::string::npos) << r.out;
}

// A lobby nothing answers ends the agreement with its line, before the machine starts.
TEST(NetplayPsxrun, ALobbyThatDoesNotAnswerEndsTheStart) {
    HeldPort closed;
    // endpoint reads the remembered number, so the URL would be the same whether it is built
    // before or after the release.
    const std::string url = "ws://" + closed.endpoint();
    closed.release();
    const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, run_args({"--net-lobby", url, "--net-lobby-join", "R",
                                                                 "--net-ticks", "3"}));
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.err.find("psxrun: ERROR: the lobby connection ended"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("psx_netplay: started"), std::string::npos) << r.out;
}

// Each row is a command line that must end with status 1 and without a session. Some lack a
// companion option, such as a lobby without join or create; some combine options that exclude each
// other, such as join with create. Others carry a bad value: 0x80200000 is the first address past
// the 2 MB of main RAM, 256 does not fit a byte, and 1x has text after the number.
TEST(NetplayPsxrun, BadOptionsAreRefused) {
    for (const std::vector<std::string> &net : std::vector<std::vector<std::string>>{
             {"--net-slot", "one", "--net-ticks", "0"},
             {"--net-ticks", "0"},
             {"--net-tick-ms", "5", "--net-slot", "1", "--net-ticks", "0"},
             {"--net-pad-seed", "7", "--net-ticks", "3"},
             {"--net-reference", "1", "--net-ticks", "3"},
             {"--net-reference", "1,2"},
             {"--net-reference", "1,2", "--net-peer", "127.0.0.1:9", "--net-ticks", "3"},
             {"--net-inject-ram", "5:0x80100000:0x5a", "--net-ticks", "0"},
             {"--net-inject-ram", "5:0x80100000:0x5a", "--net-reference", "1,2", "--net-ticks", "3"},
             {"--net-inject-ram", "5:0x80200000:1", "--net-slot", "0", "--net-ticks", "3"},
             {"--net-inject-ram", "5:0x80100000:256", "--net-slot", "0", "--net-ticks", "3"},
             {"--net-inject-ram", "5:0x80100000", "--net-slot", "0", "--net-ticks", "3"},
             {"--net-inject-ram", "-1:0x80100000:1", "--net-slot", "0", "--net-ticks", "3"},
             {"--net-inject-ram", "5:0x80100000:1x", "--net-slot", "0", "--net-ticks", "3"},
             {"--net-lobby-join", "R", "--net-ticks", "3"},
             {"--net-lobby", "ws://127.0.0.1:9", "--net-ticks", "3"},
             {"--net-lobby", "ws://127.0.0.1:9", "--net-lobby-join", "R", "--net-lobby-create", "R", "--net-ticks", "3"},
             {"--net-lobby", "ws://127.0.0.1:9", "--net-lobby-join", "R"},
             {"--net-lobby", "ws://127.0.0.1:9", "--net-lobby-join", "R", "--net-peer", "127.0.0.1:9", "--net-ticks", "3"},
             {"--net-lobby", "ws://127.0.0.1:9", "--net-lobby-create", "R", "--net-lobby-seats", "9", "--net-ticks", "3"},
             {"--net-lobby", "ws://127.0.0.1:9", "--net-lobby-create", "R", "--net-lobby-start-ice", "x", "--net-ticks", "3"}}) {
        const PsxRunOutput r = psx_test_psxrun(PSXRUN_BIN, run_args(net));
        // Each row has at least two entries, so naming the first two in the failure text stays in
        // range.
        EXPECT_EQ(r.status, 1) << net[0] << " " << net[1];
        EXPECT_EQ(r.out.find("psx_netplay: started"), std::string::npos) << r.out;
    }
}

}  // namespace
