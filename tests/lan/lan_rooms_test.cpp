// The rooms a launcher discovers: a beacon as a room record, the list's insertion and expiry,
// a browse answered by a host played by a responder, and the join that takes a discovered
// room's options.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "launcher_netplay_launch.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"

namespace {

// The result stands in for the address a beacon was received from; the port is converted to
// network byte order, as recvfrom would fill it in.
sockaddr_in from_addr(const char *ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &a.sin_addr);
    a.sin_port = htons((uint16_t)port);
    return a;
}

// With ok false, the test returns before it looks at the record, so key and the numbers in such a
// case are mere fillers.
struct BeaconCase {
    const char *name;
    std::string text;
    bool ok;
    std::string key;
    int seats, session, delay, prediction, rollback;
};

class LanBeaconRecord : public ::testing::TestWithParam<BeaconCase> {};

TEST_P(LanBeaconRecord, FieldsFollowTheBeacon) {
    const BeaconCase &c = GetParam();
    LanTestRoom env;
    AeLanRoom r{};
    ASSERT_EQ(ae_np_lan_room_from_beacon(c.text.data(), c.text.size(), from_addr("192.168.1.7", 40000), &r), c.ok);
    if (!c.ok) return;
    EXPECT_EQ(std::string(r.key), c.key);
    EXPECT_EQ(r.max_seats, c.seats);
    EXPECT_EQ(r.session_id, (uint32_t)c.session);
    EXPECT_EQ(r.input_delay, c.delay);
    EXPECT_EQ(r.input_prediction, c.prediction);
    EXPECT_EQ(r.rollback, c.rollback);
}

// The tag line and the first four of the six lines a beacon needs. The cases append the seat
// count, one more required line, and then up to four optional ones: session, input delay,
// prediction and rollback.
const std::string kHead = "KVEL1 BEACON\nDen\nPSX\n127.0.0.1:7780\n1\n";

// Missing options fall back to session 1, delay 6, prediction 10 and rollback 1. Values out of
// range are pulled in: seats 1 becomes 2 and 12 becomes 8, session 0 becomes 1, delay 30 becomes
// 20 and prediction 1 becomes 2. An endpoint without a usable port gives 7777. A beacon is refused
// when its sixth line is absent or lacks its newline, while the tenth line may end without one.
INSTANTIATE_TEST_SUITE_P(
    Beacons, LanBeaconRecord,
    ::testing::Values(BeaconCase{"all_ten", kHead + "4\n1\n9\n12\n5\n0\n", true, "192.168.1.7:7780", 4, 9, 12, 5, 0},
                      BeaconCase{"six_lines", kHead + "2\n1\n", true, "192.168.1.7:7780", 2, 1, 6, 10, 1},
                      BeaconCase{"last_line_unended", kHead + "2\n1\n3\n7\n4\n1", true, "192.168.1.7:7780", 2, 3, 7, 4, 1},
                      BeaconCase{"seats_1", kHead + "1\n0\n", true, "192.168.1.7:7780", 2, 1, 6, 10, 1},
                      BeaconCase{"seats_12", kHead + "12\n0\n", true, "192.168.1.7:7780", 8, 1, 6, 10, 1},
                      BeaconCase{"options_clamped", kHead + "2\n0\n0\n30\n1\n1\n", true, "192.168.1.7:7780", 2, 1, 20,
                                 2, 1},
                      BeaconCase{"no_port", "KVEL1 BEACON\nDen\nPSX\nhost\n1\n2\n0\n", true, "192.168.1.7:7777", 2, 1,
                                 6, 10, 1},
                      BeaconCase{"port_above_65535", "KVEL1 BEACON\nDen\nPSX\n0.0.0.0:99999\n1\n2\n0\n", true,
                                 "192.168.1.7:7777", 2, 1, 6, 10, 1},
                      BeaconCase{"port_0", "KVEL1 BEACON\nDen\nPSX\n0.0.0.0:0\n1\n2\n0\n", true, "192.168.1.7:7777", 2,
                                 1, 6, 10, 1},
                      BeaconCase{"port_not_a_number", "KVEL1 BEACON\nDen\nPSX\n0.0.0.0:77x\n1\n2\n0\n", true,
                                 "192.168.1.7:7777", 2, 1, 6, 10, 1},
                      BeaconCase{"five_lines", kHead + "2\n", false, "", 0, 0, 0, 0, 0},
                      BeaconCase{"sixth_unended", kHead + "2\n1", false, "", 0, 0, 0, 0, 0},
                      BeaconCase{"another_verb", "KVEL1 PONG\n", false, "", 0, 0, 0, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

// Every field but the key and the time last heard stays zero, so a test sets by hand the options
// or counts it wants to see again.
AeLanRoom room_of(const char *key, uint32_t seen) {
    AeLanRoom r{};
    std::snprintf(r.key, sizeof r.key, "%s", key);
    r.seen_ms = seen;
    return r;
}

TEST(LanRoomList, SameKeyIsOneRecordAndAFullListReplacesTheOldest) {
    LanTestRoom env;
    AeLanRoom a = room_of("10.0.0.1:7777", 100);
    ae_np_lan_rooms_insert(a);
    // The second insert under the same key must update the record in place: the count stays 1 and
    // players goes from 0 to 2.
    a.players = 2;
    ae_np_lan_rooms_insert(a);
    ASSERT_EQ(ae_np_lan_rooms_count(), 1);
    EXPECT_EQ(ae_np_lan_rooms_get(0).players, 2);
    for (int i = 2; i <= 16; ++i) ae_np_lan_rooms_insert(room_of(("10.0.0." + std::to_string(i) + ":7777").c_str(), 50 + i));
    ASSERT_EQ(ae_np_lan_rooms_count(), 16);
    ae_np_lan_rooms_insert(room_of("10.0.0.99:7777", 500));
    EXPECT_EQ(ae_np_lan_rooms_count(), 16);
    EXPECT_EQ(ae_np_lan_rooms_find("10.0.0.2:7777"), nullptr) << "heard from longest ago";
    EXPECT_NE(ae_np_lan_rooms_find("10.0.0.99:7777"), nullptr);
    // A record without a key cannot be looked up, even right after its insertion.
    ae_np_lan_rooms_insert(room_of("", 600));
    EXPECT_EQ(ae_np_lan_rooms_find(""), nullptr);
}

TEST(LanRoomList, RoomsUnheardForMoreThanEightSecondsGo) {
    LanTestRoom env;
    // This is the clock as it will read after the advance below. The added 9000 also keeps now -
    // 8001 from wrapping below zero in the unsigned type should the test clock start near 0.
    const uint32_t now = (uint32_t)LanTestRoom::now_ms() + 9000;
    LanTestRoom::advance_ms(9000);
    // The two rooms sit on either side of the limit: an age of 8001 ms is dropped, and an age of
    // exactly 8000 ms is kept.
    ae_np_lan_rooms_insert(room_of("10.0.0.1:7777", now - 8001));
    ae_np_lan_rooms_insert(room_of("10.0.0.2:7777", now - 8000));
    ae_np_lan_rooms_expire();
    ASSERT_EQ(ae_np_lan_rooms_count(), 1);
    EXPECT_STREQ(ae_np_lan_rooms_get(0).key, "10.0.0.2:7777");
}

TEST(LanBrowse, BeaconsAnsweringTheBrowseAreListedUntilTheWindowEnds) {
    LanTestRoom env;
    LanTestResponder host([](const std::string &t) -> std::vector<std::string> {
        if (t == "KVEL1 BROWSE\n") return {"KVEL1 BEACON\nDen\nSkarnwell\n0.0.0.0:7790\n1\n2\n1\n3\n9\n4\n0\n"};
        return {};
    });
    // The browse goes to the responder's port instead of the broadcast address, so the test needs
    // no real network.
    const sockaddr_in to = lan_loopback(host.port());
    ae_np_lan_set_browse_addr_for_test(&to);
    ae_np_lan_browse_start(300);
    ASSERT_TRUE(ae_np_lan_browsing());
    // The 300 ms window runs on the test clock, which stands still here, so a slow machine cannot
    // close it early. This wait is bounded by real time instead.
    const auto t0 = std::chrono::steady_clock::now();
    while (!ae_np_lan_rooms_find("127.0.0.1:7790") && !lan_minute_passed(t0)) {
        ae_np_lan_browse_pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const AeLanRoom *r = ae_np_lan_rooms_find("127.0.0.1:7790");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->game, "Skarnwell");
    EXPECT_EQ(r->input_delay, 9);
    EXPECT_EQ(r->latency_ms, 0) << "the test's clock stood still";
    EXPECT_TRUE(ae_np_lan_browsing());
    // Reaching the end of the window is not enough by itself: the next pump closes the browse. The
    // rooms found meanwhile stay in the list.
    LanTestRoom::advance_ms(300);
    ae_np_lan_browse_pump();
    EXPECT_FALSE(ae_np_lan_browsing());
    EXPECT_NE(ae_np_lan_rooms_find("127.0.0.1:7790"), nullptr);
}

// A host that answers the probe and seats this player in seat 1.
std::function<std::vector<std::string>(const std::string &)> host_seating_me() {
    // The id is copied into the lambda, which outlives this function's locals.
    const std::string me = ae_np_lan_local_player_id();
    return [me](const std::string &t) -> std::vector<std::string> {
        if (t.rfind("KVEL1 PING", 0) == 0) return {"KVEL1 PONG\n"};
        // After four number lines, the first of them the seat count, come pairs of id and name in
        // seat order. This player's id in the second pair is what puts it in seat 1.
        if (t.rfind("KVEL3 JOIN\n", 0) == 0) return {"KVEL3 UPDATE\n2\n0\n0\n1\nhostid\nHost\n" + me + "\nAnn\n"};
        return {};
    };
}

TEST(LanBrowse, JoiningADiscoveredRoomTakesItsOptions) {
    LanTestRoom env;
    ae_np_reset_for_test();
    LanTestResponder host(host_seating_me());
    const std::string key = "127.0.0.1:" + std::to_string(host.port());
    AeLanRoom found = room_of(key.c_str(), (uint32_t)LanTestRoom::now_ms());
    // These values differ from the 6 and 1 that a join of an undiscovered room ends with, so
    // finding them after the join shows that they came from this record.
    found.input_delay = 11;
    found.input_prediction = 3;
    found.rollback = 0;
    ae_np_lan_rooms_insert(found);
    char bind[64] = "0.0.0.0:7778";
    ASSERT_EQ(ae_np_join(nullptr, ("lan:" + key).c_str(), "", bind, (int)sizeof bind), 0);
    EXPECT_EQ(ae_np_state().lnch_lobby_input_delay, 11);
    EXPECT_EQ(ae_np_state().lnch_lobby_input_prediction, 3);
    EXPECT_EQ(ae_np_state().lnch_rollback, 0);
    EXPECT_EQ(ae_np_lan_match_settings().input_delay, 11) << "handed to the LAN lobby";
    ae_np_leave(nullptr);
    ae_np_reset_for_test();
}

TEST(LanBrowse, AnUndiscoveredRoomLeavesTheOptionsAlone) {
    LanTestRoom env;
    ae_np_reset_for_test();
    LanTestResponder host(host_seating_me());
    // The listed room shares the host's address but not its port. The lookup goes by the whole
    // key, so the join must not borrow this record's zero options.
    ae_np_lan_rooms_insert(room_of("127.0.0.1:1", (uint32_t)LanTestRoom::now_ms()));
    char bind[64] = "0.0.0.0:7778";
    ASSERT_EQ(ae_np_join(nullptr, ("lan:127.0.0.1:" + std::to_string(host.port())).c_str(), "", bind,
                         (int)sizeof bind), 0);
    // The delay of 6 and rollback of 1 are what the reset at the top left in place.
    EXPECT_EQ(ae_np_state().lnch_lobby_input_delay, 6);
    EXPECT_EQ(ae_np_state().lnch_rollback, 1);
    ae_np_leave(nullptr);
    ae_np_reset_for_test();
}

TEST(LanRoomList, TheRoomFilesRoomIsTheOnlyLanEntryWhileNoneIsDiscovered) {
    LanTestRoom env;
    ae_np_reset_for_test();
    ae_np_list_scope_set(nullptr, 1);
    AeLanLobbyState room;
    room.room_name = "Den";
    room.endpoint = "127.0.0.1:7790";
    // The room file holds a digest of the password; the list entry shows just that there is one.
    room.password = ae_np_lan_password_digest("pw");
    room.seat_names[0] = "Host";
    ASSERT_TRUE(ae_np_lan_write_state(room));
    ASSERT_EQ(ae_np_list_count(nullptr), 1);
    ZorvekLauncherCNetplayLobby lobby{};
    ASSERT_EQ(ae_np_list_get(nullptr, 0, &lobby), 1);
    EXPECT_STREQ(lobby.id, "lan:127.0.0.1:7790");
    EXPECT_STREQ(lobby.name, "LAN - Den");
    EXPECT_STREQ(lobby.game, "PSX");
    // One named seat counts as one player, and the two slots come from the room's default seat
    // count.
    EXPECT_EQ(lobby.players, 1);
    EXPECT_EQ(lobby.max_slots, 2);
    EXPECT_EQ(lobby.has_password, 1);
    // No beacon was heard from this room, so there is no latency to show and -1 marks it as
    // unknown.
    EXPECT_EQ(lobby.latency_ms, -1);
    AeLanRoom heard = room_of("10.0.0.5:7777", (uint32_t)LanTestRoom::now_ms());
    ae_np_lan_rooms_insert(heard);
    ASSERT_EQ(ae_np_list_count(nullptr), 1) << "a discovered room takes the file's place";
    ASSERT_EQ(ae_np_list_get(nullptr, 0, &lobby), 1);
    EXPECT_STREQ(lobby.id, "lan:10.0.0.5:7777");
    // The discovered room has to go first: while it is listed it hides the file's room, and the
    // count would be 1 whether or not the started room was left out.
    ae_np_lan_rooms_reset_for_test();
    room.started = true;
    ASSERT_TRUE(ae_np_lan_write_state(room));
    EXPECT_EQ(ae_np_list_count(nullptr), 0) << "a started room is not listed";
    ae_np_reset_for_test();
}

}  // namespace
