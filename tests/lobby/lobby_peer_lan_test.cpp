// Two lobby_peer processes on 127.0.0.1 create and join a LAN room through the launcher's
// services, each with a state folder of its own (so the guest joins over the network), and
// both write hand-off records of the same launch: session id, seats, endpoints, session BIOS and
// the host's match options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "lobby_test_ports.h"
#include "psx_test_psxrun.h"
#include "psx_test_tempdir.h"

namespace {

// Starts one lobby_peer and returns its output and exit status. Going through /usr/bin/env sets
// the variables for the child alone, so peers running at the same time on different threads do not
// change each other's environment or the test's. Each caller in a test passes a different side, as
// the side names the state folder; args come last, behind the fixed 60 second limit.
PsxRunOutput run_peer(const PsxTempDir &dir, const std::string &side, const std::vector<std::string> &args) {
    const std::filesystem::path state = dir.path() / side;
    std::filesystem::create_directories(state);
    std::vector<std::string> all = {"PSX_STATE_DIR=" + state.string(), "HOME=" + state.string(),
                                    "XDG_CONFIG_HOME=" + state.string(), LOBBY_PEER, "--timeout", "60"};
    all.insert(all.end(), args.begin(), args.end());
    return psx_test_psxrun("/usr/bin/env", all);
}

nlohmann::json read_json(const std::filesystem::path &path) {
    std::ifstream f(path);
    // With exceptions turned off, a missing or malformed file gives a discarded value instead of a
    // throw. is_object() is false for it, so the caller's assertion fails and prints the peer's
    // output.
    return nlohmann::json::parse(f, nullptr, false);
}

TEST(LobbyPeerLan, HostAndGuestWriteHandOffRecordsOfTheSameLaunch) {
    PsxTempDir dir;
    const int port = lobby_test_udp_port(), guest_port = lobby_test_udp_port(port);
    ASSERT_NE(port, 0);
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    const std::string guest_session = "127.0.0.1:" + std::to_string(guest_port);
    const std::string host_record = (dir.path() / "host.json").string();
    const std::string guest_record = (dir.path() / "guest.json").string();
    PsxRunOutput host, guest;
    // Each thread writes only its own PsxRunOutput, so the two captures by reference need no lock
    // as long as neither result is read before the joins.
    std::thread h([&] {
        host = run_peer(dir, "host", {"--name", "Hana", "--lan-create", "Den", "--bind", endpoint, "--password", "pw",
                                      "--guest-session", guest_session, "--record", host_record, "--delay", "9"});
    });
    std::thread g([&] {
        guest = run_peer(dir, "guest", {"--name", "Ann", "--lan-join", "lan:" + endpoint, "--password", "pw",
                                        "--guest-session", guest_session, "--record", guest_record});
    });
    // Both joins come before the first ASSERT below. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable would end the whole test program.
    h.join();
    g.join();
    ASSERT_EQ(host.status, 0) << host.out << host.err;
    ASSERT_EQ(guest.status, 0) << guest.out << guest.err;
    const nlohmann::json a = read_json(host_record), b = read_json(guest_record);
    ASSERT_TRUE(a.is_object()) << host.out;
    ASSERT_TRUE(b.is_object()) << guest.out;
    EXPECT_EQ(a["handoff_seat"]["op"], "created");
    EXPECT_EQ(b["handoff_seat"]["op"], "joined");
    EXPECT_EQ(a["handoff_room"]["op"], "lobby_update");
    const nlohmann::json &la = a["handoff_launch"], &lb = b["handoff_launch"];
    EXPECT_EQ(la["op"], "launch");
    EXPECT_EQ(la["session_id"], 2);
    EXPECT_EQ(la["session_id"], lb["session_id"]);
    EXPECT_EQ(la["slots"], lb["slots"]);
    // Fatal, because the next lines index slots 0 and 1. The slots were compared between the two
    // records just above, so checking the host's copy speaks for the guest's too.
    ASSERT_EQ(la["slots"].size(), 2u);
    EXPECT_EQ(la["slots"][0]["player_id"], a["handoff_player_id"]);
    EXPECT_EQ(la["slots"][1]["player_id"], b["handoff_player_id"]);
    EXPECT_EQ(la["host_player_id"], a["handoff_player_id"]);
    EXPECT_EQ(lb["host_player_id"], a["handoff_player_id"]);
    EXPECT_EQ(a["handoff_seat"]["local_slot"], 0);
    EXPECT_EQ(b["handoff_seat"]["local_slot"], 1);
    // The list holds pointers because an initializer_list cannot hold references. Both records
    // must name the same two addresses: the one the host bound and the guest session that was
    // given to both processes.
    for (const nlohmann::json *l : {&la, &lb}) {
        EXPECT_EQ((*l)["host_endpoint"], endpoint);
        EXPECT_EQ((*l)["guest_endpoint"], guest_session);
        EXPECT_EQ((*l)["player_count"], 2);
    }
    EXPECT_EQ(la["match_caps"]["session_bios"], "openbios");
    // The 9 comes from the host's --delay. The guest was given no delay, so finding it in the
    // guest's record as well shows that the options came from the host.
    EXPECT_EQ(la["match_caps"]["input_delay"], 9);
    EXPECT_EQ(la["match_caps"], lb["match_caps"]) << "the guest plays with the host's options";
}

TEST(LobbyPeerLan, AWrongPasswordIsRefusedAndTheRightOneStillJoins) {
    PsxTempDir dir;
    const int port = lobby_test_udp_port(), guest_port = lobby_test_udp_port(port);
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    const std::string session = "127.0.0.1:" + std::to_string(guest_port);
    PsxRunOutput host, wrong, right;
    std::thread h([&] {
        host = run_peer(dir, "host", {"--name", "Hana", "--lan-create", "Den", "--bind", endpoint, "--password", "pw",
                                      "--guest-session", session, "--record", (dir.path() / "host.json").string()});
    });
    // The two guests run one after the other on this thread while the same host keeps running on
    // its own. The second join therefore also shows that a refusal does not end the host or close
    // its room.
    wrong = run_peer(dir, "wrong", {"--name", "Cy", "--lan-join", "lan:" + endpoint, "--password", "nope",
                                    "--guest-session", session, "--record", (dir.path() / "wrong.json").string()});
    right = run_peer(dir, "right", {"--name", "Ann", "--lan-join", "lan:" + endpoint, "--password", "pw",
                                    "--guest-session", session, "--record", (dir.path() / "right.json").string()});
    h.join();
    EXPECT_EQ(wrong.status, 2) << wrong.out << wrong.err;
    // The newline is part of the search, so a longer number that merely begins with -2 would not
    // match.
    EXPECT_NE(wrong.out.find("lobby_peer: lan-join rc=-2\n"), std::string::npos) << wrong.out;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "wrong.json"));
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_EQ(host.status, 0) << host.out << host.err;
    // players=2 counts the host and the second guest; the refused one took no seat.
    EXPECT_NE(host.out.find("lobby_peer: launch slot=0 players=2 session=2\n"), std::string::npos) << host.out;
}

TEST(LobbyPeerLan, ASilentPortIsNotReachable) {
    PsxTempDir dir;
    const std::string endpoint = "127.0.0.1:" + std::to_string(lobby_test_udp_port());
    // The guest tries again while the host is not reachable, until its time is up.
    std::vector<std::string> args = {"--name", "Ann", "--lan-join", "lan:" + endpoint, "--guest-session",
                                     "127.0.0.1:9", "--record", (dir.path() / "g.json").string()};
    const std::filesystem::path state = dir.path() / "guest";
    std::filesystem::create_directories(state);
    // Built here instead of through run_peer, which sets a limit of 60 seconds; this guest is
    // meant to run out of time, so it gets 2.
    std::vector<std::string> all = {"PSX_STATE_DIR=" + state.string(), "HOME=" + state.string(), LOBBY_PEER,
                                    "--timeout", "2"};
    all.insert(all.end(), args.begin(), args.end());
    const PsxRunOutput guest = psx_test_psxrun("/usr/bin/env", all);
    EXPECT_EQ(guest.status, 2) << guest.out << guest.err;
    // A refused password also exits with status 2, so only the rc value tells the two cases apart:
    // -3 here, -2 there.
    EXPECT_NE(guest.out.find("lobby_peer: lan-join rc=-3\n"), std::string::npos) << guest.out;
}

// The added newline pins the end of the line: "seats Hana,Ann" does not match "seats Hana,Ann,-".
// The start is not pinned, so callers pass the line from its "lobby_peer:" prefix on.
bool has(const PsxRunOutput &run, const std::string &line) { return run.out.find(line + "\n") != std::string::npos; }

// A host and one guest in a LAN room without a match: the host ends once its guest, done with
// its own conditions, has left.
struct RoomRun {
    PsxRunOutput host, guest;
};
// The guest must be called Ann, since the host waits for the chat line "Ann has left." The guest's
// own end condition has to come in guest_args. The temporary folder goes away on return, so tests
// can judge only the captured output and status.
RoomRun run_room(const std::vector<std::string> &host_args, const std::vector<std::string> &guest_args) {
    PsxTempDir dir;
    const std::string endpoint = "127.0.0.1:" + std::to_string(lobby_test_udp_port());
    RoomRun r;
    std::vector<std::string> h = {"--name", "Hana", "--lan-create", "Den", "--bind", endpoint, "--until-chat", "Ann has left."};
    h.insert(h.end(), host_args.begin(), host_args.end());
    std::vector<std::string> g = {"--name", "Ann", "--lan-join", "lan:" + endpoint};
    g.insert(g.end(), guest_args.begin(), guest_args.end());
    std::thread host([&] { r.host = run_peer(dir, "host", h); });
    r.guest = run_peer(dir, "guest", g);
    // The thread writes into r and reads h, both locals, so it has to finish before the return.
    host.join();
    return r;
}

TEST(LobbyPeerLanRoom, ChatIsRelayedAndMaskedAtEveryReceiver) {
    // The tab is gone and the four letters after it are starred, so "hi\tfuck" arrives as
    // "hi****". The guest waits for that masked text too, which checks the sender's own view of
    // its message. A semicolon separates the two awaited texts.
    const RoomRun r = run_room({}, {"--chat", "hi\tfuck", "--until-chat", "Ann has joined.;hi****"});
    ASSERT_EQ(r.guest.status, 0) << r.guest.out << r.guest.err;
    ASSERT_EQ(r.host.status, 0) << r.host.out << r.host.err;
    EXPECT_TRUE(has(r.guest, "lobby_peer: chat *: Ann has joined.")) << r.guest.out;
    EXPECT_TRUE(has(r.host, "lobby_peer: chat Ann: hi****")) << r.host.out;
    EXPECT_TRUE(has(r.host, "lobby_peer: chat *: Ann has joined.")) << r.host.out;
    EXPECT_TRUE(has(r.host, "lobby_peer: chat *: Ann has left.")) << r.host.out;
}

struct HostAnswer {
    const char *name;
    int accept;
    // The seating expected on both sides after the answer, and the outgoing value the guest prints
    // for its request.
    const char *seats_after, *outgoing;
};
class LobbyPeerLanSwap : public ::testing::TestWithParam<HostAnswer> {};

TEST_P(LobbyPeerLanSwap, GuestAsksForTheHostsSeat) {
    const HostAnswer &a = GetParam();
    // The guest asks for seat 0, the host's. On a refusal the expected seating "Hana,Ann" is the
    // same as before the request, so the outgoing value of -1 is what shows the answer arrived.
    const RoomRun r = run_room({"--answer", std::to_string(a.accept)},
                               {"--swap", "0", "--until-seats", a.seats_after});
    ASSERT_EQ(r.guest.status, 0) << r.guest.out << r.guest.err;
    ASSERT_EQ(r.host.status, 0) << r.host.out << r.host.err;
    EXPECT_TRUE(has(r.host, "lobby_peer: asked by Ann seat 1")) << r.host.out;
    EXPECT_TRUE(has(r.guest, std::string("lobby_peer: swap outgoing=") + a.outgoing)) << r.guest.out;
    EXPECT_TRUE(has(r.guest, std::string("lobby_peer: seats ") + a.seats_after)) << r.guest.out;
    EXPECT_TRUE(has(r.host, std::string("lobby_peer: seats ") + a.seats_after)) << r.host.out;
}

// The name becomes the suffix of each test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Answers, LobbyPeerLanSwap,
                         ::testing::Values(HostAnswer{"Accepted", 1, "Ann,Hana", "2"},
                                           HostAnswer{"Refused", 0, "Hana,Ann", "-1"}),
                         [](const ::testing::TestParamInfo<HostAnswer> &i) { return std::string(i.param.name); });

TEST(LobbyPeerLanRoom, GuestMovesToAFreeSeat) {
    // With three seats Ann first sits in seat 1, "Hana,Ann,-", and after the move in seat 2,
    // "Hana,-,Ann"; a dash marks a free seat. The guest's output is checked for the first seating
    // and the host's for the second.
    const RoomRun r = run_room({"--seats", "3"}, {"--seat-move", "2", "--until-seats", "Hana,-,Ann"});
    ASSERT_EQ(r.guest.status, 0) << r.guest.out << r.guest.err;
    ASSERT_EQ(r.host.status, 0) << r.host.out << r.host.err;
    EXPECT_TRUE(has(r.guest, "lobby_peer: seats Hana,Ann,-")) << r.guest.out;
    EXPECT_TRUE(has(r.host, "lobby_peer: seats Hana,-,Ann")) << r.host.out;
}

}  // namespace
