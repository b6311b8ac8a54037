// The launcher's netplay services on a LAN room: create, join, leave and the room questions go
// through the LAN lobby and their mode flags follow its role; the host's start and each side's
// launch record, built from the room state as an online room's would be.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "launcher_netplay_launch.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "psx_lobby.h"

namespace {

// join_answer is copied into the lambda, which is used after this function returns. With an empty
// join_answer the host still answers the PING but leaves the JOIN unanswered, which is the
// silent_host case.
std::function<std::vector<std::string>(const std::string &)> host_answering(const std::string &join_answer) {
    return [=](const std::string &t) -> std::vector<std::string> {
        if (t.rfind("KVEL1 PING", 0) == 0) return {"KVEL1 PONG\n"};
        if (t.rfind("KVEL3 JOIN\n", 0) == 0 && !join_answer.empty()) return {join_answer};
        return {};
    };
}

// Base of the tests here. The services keep global state, so each test starts and ends with a
// reset. env_ is a member, hence it is set up before the constructor's body runs and still exists
// while the destructor's body leaves the room.
class LanServices : public ::testing::Test {
protected:
    LanServices() {
        ae_np_reset_for_test();
        ae_np_set_session_bios_token(nullptr, 0);
    }
    ~LanServices() override {
        // A test may end early on a failed ASSERT while still in a room. Leaving comes before the
        // reset, while the services still know which role they have to give up.
        ae_np_leave(nullptr);
        ae_np_reset_for_test();
        ae_np_set_session_bios_token(nullptr, 0);
    }
    // Hosts a LAN room on a free port of 127.0.0.1.
    int create(const char *name = "", const char *password = nullptr) {
        // The port and endpoint are kept in the fixture because later checks compare them with the
        // room file and the launch record.
        port_ = lan_free_port();
        std::snprintf(endpoint_, sizeof endpoint_, "127.0.0.1:%d", port_);
        return ae_np_create(nullptr, name, endpoint_, password, nullptr, 1, 0);
    }
    // A guest seated in the host's room file by hand.
    void seat_guest(uint32_t session = 1) {
        // Reads the whole state, changes it and writes it back, so the host's own seat and
        // settings survive. The session set here is the number from which the next start counts
        // on. A failed ASSERT ends just this helper, not the test that called it.
        AeLanLobbyState room;
        ASSERT_TRUE(ae_np_lan_read_state(&room));
        room.seat_names[1] = "Ann";
        room.seat_ids[1] = "guest-id";
        room.session_id = session;
        ASSERT_TRUE(ae_np_lan_write_state(room));
    }
    LanTestRoom env_;
    int port_ = 0;
    char endpoint_[96] = "";
};

TEST_F(LanServices, ACreatedRoomIsHostedUntilLeft) {
    ASSERT_EQ(create(), 0);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 1);
    EXPECT_EQ(ae_np_is_host(nullptr), 1);
    EXPECT_EQ(ae_np_lobby_max_slots(nullptr), 2);
    EXPECT_TRUE(ae_np_state().lnch_hosting_lan);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    // create() passed an empty name, so the room gets this default.
    EXPECT_EQ(room.room_name, "LAN Lobby");
    EXPECT_EQ(room.seat_names[0], "Host");
    EXPECT_EQ(room.endpoint, endpoint_);
    ae_np_leave(nullptr);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
    EXPECT_EQ(ae_np_is_host(nullptr), 0);
    EXPECT_FALSE(ae_np_state().lnch_hosting_lan);
    EXPECT_FALSE(ae_np_lan_read_state(&room)) << "the room file goes with the host";
}

TEST_F(LanServices, AModPlanErrorRefusesTheLanRoom) {
    // The error is set straight in the shared state. Creation must then give -1 and leave the
    // launcher outside any room.
    ae_np_state().lnch_mod_plan_error = "the mod Foo is not installed";
    EXPECT_EQ(create(), -1);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
}

TEST_F(LanServices, ATakenPortGivesNoRoom) {
    // The socket holds its port until the test ends, so the room cannot bind it. This failure has
    // its own code, -4, apart from the -1 of a refused mod plan.
    LanTestSocket holder;
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", holder.port());
    EXPECT_EQ(ae_np_create(nullptr, "", endpoint, nullptr, nullptr, 1, 0), -4);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
    EXPECT_FALSE(ae_np_state().lnch_hosting_lan) << "the mode flags stay as they were";
}

// A null answer and an empty one differ: null starts no responder, while empty starts one that
// answers the PING but not the JOIN.
struct JoinCase {
    const char *name;
    const char *answer;  // to the JOIN; null: no host at all
    int result;
};

class LanJoin : public LanServices, public ::testing::WithParamInterface<JoinCase> {};

// One result drives all the checks: on 0 the launcher is in the room with both LAN guest flags
// set, and on any other result it is outside with both clear.
TEST_P(LanJoin, TheHostsAnswerGivesTheResult) {
    const JoinCase &c = GetParam();
    char bind[64] = "0.0.0.0:7778";
    const std::string me = ae_np_lan_local_player_id();
    std::string answer = c.answer ? c.answer : "";
    // The word in the table is a marker. The real answer must contain this player's id, which is
    // asked for when the test runs. It describes three seats, with this player in seat 1 and seat
    // 2 empty.
    if (answer == "seated") answer = "KVEL3 UPDATE\n3\n0\n0\n1\nhostid\nHost\n" + me + "\nAnn\n\n\n";
    std::unique_ptr<LanTestResponder> host;
    // Used as it is when the case has no host, so that the join goes to a port where no responder
    // was started.
    int port = lan_free_port();
    if (c.answer) {
        host = std::make_unique<LanTestResponder>(host_answering(answer));
        port = host->port();
    }
    const std::string id = "lan:127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(ae_np_join(nullptr, id.c_str(), "pw", bind, (int)sizeof bind), c.result);
    EXPECT_EQ(ae_np_in_lobby(nullptr), c.result == 0 ? 1 : 0);
    EXPECT_EQ(ae_np_state().lnch_joined_lan, c.result == 0);
    EXPECT_EQ(ae_np_state().lnch_remote_lan, c.result == 0);
    if (c.result != 0) return;
    EXPECT_EQ(ae_np_is_host(nullptr), 0);
    EXPECT_EQ(ae_np_lobby_max_slots(nullptr), 3);
    EXPECT_EQ(ae_np_lan_my_slot(), 1);
    ae_np_leave(nullptr);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
    EXPECT_FALSE(ae_np_state().lnch_joined_lan);
}

// The codes tell the failures apart: -2 for a wrong password, -1 for a full room, and -3 when no
// answer to the JOIN comes, whether or not a host is there.
INSTANTIATE_TEST_SUITE_P(Answers, LanJoin,
                         ::testing::Values(JoinCase{"seated", "seated", 0},
                                           JoinCase{"wrong_password", "KVEL1 ERR\nbad_password\n", -2},
                                           JoinCase{"full", "KVEL1 ERR\nfull\n", -1},
                                           JoinCase{"silent_host", "", -3},
                                           JoinCase{"no_host", nullptr, -3}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LanServices, AnEmptyLanAddressIsRefused) {
    char bind[64] = "";
    // With nothing after the prefix there is no host to ask, so the result is -1 and not the -3 of
    // a silent one.
    EXPECT_EQ(ae_np_join(nullptr, "lan:", nullptr, bind, (int)sizeof bind), -1);
}

TEST_F(LanServices, ARoomFileWhoseHostIsSilentSeatsNoOne) {
    AeLanLobbyState room;
    // The room file describes a hosted room, but no responder is started on its port. A file alone
    // must not be enough to seat a guest.
    room.endpoint = "127.0.0.1:" + std::to_string(lan_free_port());
    room.seat_names[0] = "Host";
    room.seat_ids[0] = "hostid";
    ASSERT_TRUE(ae_np_lan_write_state(room));
    // The state is read back before the join, so the comparison below sets one read state against
    // another and does not depend on what writing and reading may change.
    AeLanLobbyState before;
    ASSERT_TRUE(ae_np_lan_read_state(&before));
    char bind[64] = "0.0.0.0:7778";
    const std::string id = "lan:" + room.endpoint;
    EXPECT_EQ(ae_np_join(nullptr, id.c_str(), "", bind, (int)sizeof bind), -3);
    AeLanLobbyState after;
    ASSERT_TRUE(ae_np_lan_read_state(&after));
    EXPECT_EQ(ae_np_lan_format_state(after), ae_np_lan_format_state(before)) << "no seat was taken";
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
}

TEST_F(LanServices, AKickedGuestIsOutOfTheRoomAfterThePump) {
    LanTestResponder host(host_answering("KVEL3 UPDATE\n2\n0\n0\n1\nhostid\nHost\n" +
                                         std::string(ae_np_lan_local_player_id()) + "\nAnn\n"));
    char bind[64] = "0.0.0.0:7778";
    const std::string id = "lan:127.0.0.1:" + std::to_string(host.port());
    ASSERT_EQ(ae_np_join(nullptr, id.c_str(), "", bind, (int)sizeof bind), 0);
    host.send("KVEL1 KICK\n");  // to the JOIN's sender: the LAN socket
    bool out = false;
    // The KICK crosses a real socket, so the wait uses real sleeps, up to 60000 of 1 ms. The
    // guest's flags change inside the pump, which is why it is called on every round.
    for (int i = 0; i < 60000 && !out; ++i) {
        ae_np_pump(nullptr);
        out = !ae_np_state().lnch_joined_lan;
        if (!out) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(out);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
}

TEST_F(LanServices, OnlyTheHostSeatedIsNoStart) {
    ASSERT_EQ(create(), 0);
    // A start needs a guest besides the host. The refusal must also leave the room file unstarted
    // and no launch pending.
    EXPECT_EQ(ae_np_request_start(nullptr, nullptr), -1);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_lan_read_state(&room));
    EXPECT_FALSE(room.started);
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
}

// The session number in the room file before the start, and the one the launch record must carry
// after it.
struct StartCase {
    const char *name;
    uint32_t before, after;
};

class LanStart : public LanServices, public ::testing::WithParamInterface<StartCase> {};

// Follows a start from the host's side: seat a guest, order the start, let the start window pass,
// then read the record. The guest has to be seated first, because a host alone is refused.
TEST_P(LanStart, TheHostsLaunchRecordComesFromTheRoom) {
    ASSERT_EQ(create(), 0);
    seat_guest(GetParam().before);
    ASSERT_EQ(ae_np_request_start(nullptr, nullptr), 0);
    EXPECT_STREQ(ae_np_session_bios(), "openbios") << "no seat offers a retail image";
    // The guest sits in the file by hand and has not pulsed: the start order waits for it, 2 s at most.
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
    // The window runs on the test clock, so it passes at once without a real wait.
    LanTestRoom::advance_ms(2000);
    ASSERT_EQ(ae_np_launch_pending(nullptr), 1) << "the start window is shut";
    EXPECT_EQ(ae_np_lan_udp_local_port(), 0) << "the match takes the room's port";
    ZorvekLauncherCNetplayLaunch l{};
    ASSERT_EQ(ae_np_fill_launch(nullptr, &l), 1);
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.local_seat, 0);
    EXPECT_EQ(l.reserved, -1);
    // The host listens on every interface at the room's port, although the room's endpoint names
    // 127.0.0.1. It has no one to connect to, so guest_endpoint stays empty.
    EXPECT_EQ(std::string(l.host_endpoint), "0.0.0.0:" + std::to_string(port_));
    EXPECT_STREQ(l.guest_endpoint, "");
    EXPECT_EQ((uint32_t)l.session_id, GetParam().after);
    EXPECT_EQ(l.player_count, 2);
    EXPECT_EQ(l.seated, 2);
    EXPECT_EQ(l.plan_word, 3);
    EXPECT_EQ(l.seat_table_valid, 1);
    // The table is indexed by player and holds the room seat of each; -1 marks an entry without a
    // player.
    EXPECT_EQ(l.seat_table[0], 0);
    EXPECT_EQ(l.seat_table[1], 1);
    EXPECT_EQ(l.seat_table[2], -1);
    EXPECT_EQ(l.force_input_relay, 0);
    EXPECT_EQ(l.input_delay, ae_np_state().lnch_lobby_input_delay);
    EXPECT_EQ(l.option_b, 1);
    EXPECT_EQ(l.ice, 0);
    // Clearing does not end the launch, because pending is worked out from the room, which is
    // still started. Filling the record again must give the same session: the number goes up at
    // the start, not at each fill.
    ae_np_clear_launch_pending(nullptr);
    ZorvekLauncherCNetplayLaunch again{};
    EXPECT_EQ(ae_np_launch_pending(nullptr), 1) << "the room is still started";
    EXPECT_EQ(ae_np_fill_launch(nullptr, &again), 1);
    EXPECT_EQ(again.session_id, l.session_id);
}

// The start adds one to the session, so 1 becomes 2. From 4294967295 the sum wraps to 0, which is
// passed over, giving 1.
INSTANTIATE_TEST_SUITE_P(Sessions, LanStart,
                         ::testing::Values(StartCase{"first", 1, 2}, StartCase{"wraps", 4294967295u, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LanServices, TheGuestsLaunchWaitsForTheStartAndItsBios) {
    const std::string endpoint = "127.0.0.1:" + std::to_string(lan_free_port());
    // Puts this launcher in seat 2 as a guest without any JOIN, so the test needs no host to
    // answer.
    ae_np_lan_set_remote_guest_for_test(endpoint, 2);
    // A reference to the live state, so the edits below are what the services see. Seat 1 is left
    // empty on purpose of the check on local_seat: the room's seats then have a gap.
    AeLanLobbyState &room = ae_np_lan_remote_state();
    room.seat_count = 3;
    room.seat_names[0] = "Host", room.seat_ids[0] = "hostid";
    room.seat_names[2] = "Ann", room.seat_ids[2] = ae_np_lan_local_player_id();
    room.session_id = 7;
    ASSERT_EQ(ae_np_in_lobby(nullptr), 1);
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0) << "not started";
    AeLanStartOrder order{};
    order.session_id = 8;
    order.bios_token = "openbios";
    order.settings.input_delay = 9;
    order.settings.input_prediction = 4;
    order.settings.rollback = 0;
    const std::string start = ae_np_lan_format_start(order, false);
    sockaddr_in from{};
    // The start order is handed straight to the receiver as if it had come from the host's
    // endpoint, so no socket takes part.
    ASSERT_TRUE(ae_np_lan_endpoint_addr(endpoint, &from));
    ASSERT_TRUE(ae_np_lan_receive(start.data(), start.size(), from));
    ASSERT_EQ(ae_np_launch_pending(nullptr), 1);
    ZorvekLauncherCNetplayLaunch l{};
    ASSERT_EQ(ae_np_fill_launch(nullptr, &l), 1);
    // For a guest the roles of the two fields turn round: the local side binds to any address and
    // port, and guest_endpoint holds the host's address to connect to.
    EXPECT_STREQ(l.host_endpoint, "0.0.0.0:0");
    EXPECT_EQ(l.guest_endpoint, endpoint);
    // The order's session 8 replaces the 7 the room had before the start.
    EXPECT_EQ(l.session_id, 8);
    // local_seat is a position among the seated players, not a room seat. Seats 0 and 2 are taken,
    // so the table reads 0, 2 and this player in room seat 2 is number 1.
    EXPECT_EQ(l.local_seat, 1) << "seat 2 is the only guest";
    EXPECT_EQ(l.input_delay, 9) << "the host's options, not this player's preferences";
    EXPECT_EQ(l.prediction, 4);
    EXPECT_EQ(l.option_b, 0);
    EXPECT_EQ(l.seat_table[0], 0);
    EXPECT_EQ(l.seat_table[1], 2);
    EXPECT_STREQ(ae_np_session_bios(), "openbios");
}

}  // namespace
