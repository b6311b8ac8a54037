// The room member services in a LAN room: the member list read from the room, kicks and moves
// of the host with guests played by raw sockets on 127.0.0.1, the spectator services' neutral
// answers, the memory-card offer and the guests' card permission.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "lan_lobby.h"
#include "lan_test_util.h"
#include "launcher_netplay_services.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "psx_lobby.h"

namespace {

int count(const std::vector<std::string> &v, const std::string &prefix) {
    return (int)std::count_if(v.begin(), v.end(), [&](const std::string &d) { return d.rfind(prefix, 0) == 0; });
}

// Works through the ae_np_ services a launcher calls, and looks at the room's state and the
// guests' sockets to see what they did.
class LanMembers : public ::testing::Test {
protected:
    // env_ is constructed before this body runs and destroyed after the destructor's body, so both
    // resets happen inside the test's own environment.
    LanMembers() { ae_np_reset_for_test(); }
    ~LanMembers() override {
        // Leaves the room first, while its state still exists, and only then resets the services.
        ae_np_leave(nullptr);
        ae_np_reset_for_test();
        // The card offer is kept by psx_lobby and not by the room, so leaving does not clear it.
        // Without this a test's offer would reach the next one.
        const PsxLobbyMemcardOffer none{};
        psx_lobby_set_memcard_offer(&none);
    }
    void SetUp() override {
        const PsxLobbyMemcardOffer none{};
        psx_lobby_set_memcard_offer(&none);
        port_ = lan_free_port();
        char endpoint[96];
        std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", port_);
        ASSERT_EQ(ae_np_create(nullptr, "Room", endpoint, nullptr, nullptr, 1, 0), 0);
    }
    // Changes only the seat count and writes the rest back as read. No update goes out to the
    // guests.
    void seats(int n) {
        AeLanLobbyState r = room();
        r.seat_count = n;
        ASSERT_TRUE(ae_np_lan_write_state(r));
    }
    // The password line is empty, as this room has none. The drain at the end removes the other
    // update forms, so later counts start from nothing. Guests that joined earlier also get
    // updates from this JOIN and have to be drained by the test.
    void join(const LanTestSocket &sock, const std::string &id, const std::string &name) {
        sock.send(port_, "KVEL3 JOIN\n" + id + "\n" + name + "\n\n");
        std::string hit;
        ASSERT_TRUE(sock.wait_for("KVEL5 UPDATE\n", [] { ae_np_pump(nullptr); }, &hit));
        sock.drain();
    }
    // What sock got by the time the host answered a PING sent after the call.
    std::vector<std::string> received(const LanTestSocket &sock) {
        // The PING marks the end: what the host sent to sock before it arrives ahead of the PONG,
        // so a count of 0 really means nothing was sent.
        sock.send(port_, "KVEL1 PING\n");
        std::string pong;
        std::vector<std::string> got;
        EXPECT_TRUE(sock.wait_for("KVEL1 PONG", [] { ae_np_pump(nullptr); }, &pong, &got));
        return got;
    }
    AeLanLobbyState room() {
        AeLanLobbyState s;
        EXPECT_TRUE(ae_np_lan_read_state(&s));
        return s;
    }
    LanTestRoom env_;
    int port_ = 0;
};

// The list's index is not the seat number. With seats 0 and 2 taken there are two members, index 1
// is seat 2, and index 2 is past the end although the room has a third seat.
TEST_F(LanMembers, EmptySeatsAreNoMembers) {
    seats(3);
    AeLanLobbyState r = room();
    r.seat_names[2] = "Cid";
    r.seat_ids[2] = "gc";
    ASSERT_TRUE(ae_np_lan_write_state(r));
    EXPECT_EQ(ae_np_member_count(nullptr), 2);
    ZorvekLauncherCNetplayMember m{};
    ASSERT_EQ(ae_np_member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.seat, 2);
    EXPECT_STREQ(m.name, "Cid");
    EXPECT_EQ(m.is_host, 0);
    EXPECT_EQ(m.is_local, 0);
    EXPECT_EQ(m.ready, 1);
    // No latency is known for this member, and -1 says so; 0 would read as a measured value.
    EXPECT_EQ(m.latency_ms, -1);
    ASSERT_EQ(ae_np_member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.seat, 0);
    EXPECT_EQ(m.is_host, 1);
    EXPECT_EQ(m.is_local, 1);
    EXPECT_EQ(ae_np_member_get(nullptr, 2, &m), 0);
}

TEST_F(LanMembers, RoomAsAListRecordCountsItsOccupiedSeats) {
    seats(4);
    AeLanLobbyState r = room();
    // Seats 0, 1 and 3 are taken, so the record shows 3 players of 4 and the gap at seat 2 is not
    // counted.
    r.seat_names[1] = "Ann", r.seat_ids[1] = "ga";
    r.seat_names[3] = "Cid", r.seat_ids[3] = "gc";
    ASSERT_TRUE(ae_np_lan_write_state(r));
    ZorvekLauncherCNetplayLobby l{};
    ASSERT_EQ(ae_np_read_lan_lobby(&l), 1);
    EXPECT_EQ(l.players, 3);
    EXPECT_EQ(l.max_slots, 4);
    EXPECT_EQ(l.latency_ms, 0);
    // The record's name gets the prefix "LAN - ", and its id is "lan:" with the endpoint.
    EXPECT_STREQ(l.name, "LAN - Room");
    EXPECT_EQ(std::string(l.id), "lan:127.0.0.1:" + std::to_string(port_));
    EXPECT_EQ(ae_np_read_lan_lobby(nullptr), 0);
    // Once the room is left there is no record to read, and the call returns 0 as it does for a
    // null target.
    ae_np_leave(nullptr);
    EXPECT_EQ(ae_np_read_lan_lobby(&l), 0);
}

TEST_F(LanMembers, LocalMemberShowsTheCurrentCardOffer) {
    const PsxLobbyMemcardOffer offer{1, 1, 1};
    psx_lobby_set_memcard_offer(&offer);
    // The offer was stored in psx_lobby only; this call carries it over to the LAN room, where the
    // member list reads it.
    ae_np_hand_over_lan_options();
    ZorvekLauncherCNetplayMember m{};
    ASSERT_EQ(ae_np_member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.memcard_capable, 1);
    EXPECT_EQ(m.slot1_card, 1);
    EXPECT_EQ(m.card_offered, 1);
}

// Each refusal returns -1 before anything is sent, so Ann's socket must stay silent throughout.
TEST_F(LanMembers, KicksThatCannotBeDoneSendNothing) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    EXPECT_EQ(ae_np_kick_member(nullptr, 0), -1) << "the host's seat";
    EXPECT_EQ(ae_np_kick_member(nullptr, 5), -1) << "outside a two-seat room";
    // Makes seat 2 exist but leaves it empty, a different case from seat 5, which lay outside the
    // room.
    seats(3);
    EXPECT_EQ(ae_np_kick_member(nullptr, 2), -1) << "an empty seat";
    EXPECT_EQ(ae_np_kick_member(nullptr, -1), -1);
    const std::vector<std::string> got = received(a);
    // got.front() is evaluated only when the check fails, and then got is not empty.
    EXPECT_EQ(got.size(), 0u) << got.front();
}

TEST_F(LanMembers, KickSendsOneKickAndIsAnnounced) {
    seats(3);
    LanTestSocket a, b;
    join(a, "ga", "Ann");
    join(b, "gb", "Bob");
    // Bob's join sent updates to Ann as well; they must go before the kick's single update can be
    // counted.
    a.drain();
    ASSERT_EQ(ae_np_kick_member(nullptr, 2), 0);
    EXPECT_TRUE(room().seat_ids[2].empty());
    const std::vector<std::string> at_b = received(b);
    EXPECT_EQ(count(at_b, "KVEL1 KICK\n"), 1);
    // Bob's address has to be dropped before the update is sent to the remaining guests.
    EXPECT_EQ(count(at_b, "KVEL5 UPDATE\n"), 0) << "a kicked guest hears nothing more";
    const std::vector<std::string> at_a = received(a);
    EXPECT_EQ(count(at_a, "KVEL5 CHAT\n\n\nBob was kicked.\n"), 1);
    EXPECT_EQ(count(at_a, "KVEL5 UPDATE\n"), 1);
    EXPECT_EQ(count(at_a, "KVEL1 KICK\n"), 0);
    // The host does not send the line to itself, so its own chat list must get it separately.
    EXPECT_STREQ(ae_np_lan_chat_line(ae_np_lan_chat_count() - 1).text, "Bob was kicked.");
}

// The same-seat move is tried as host, outside any room and as a guest, and each time gives -1.
TEST_F(LanMembers, MovesToTheSameSeatAreRefusedInEveryMode) {
    EXPECT_EQ(ae_np_move_member(nullptr, 1, 1), -1);
    // Moving the host takes its id and host_seat along together; if they differed, the room would
    // name the wrong player as host.
    ASSERT_EQ(ae_np_move_member(nullptr, 0, 1), 0);
    EXPECT_EQ(room().host_seat, 1);
    EXPECT_EQ(room().seat_ids[1], ae_np_lan_local_player_id());
    EXPECT_EQ(ae_np_move_member(nullptr, 0, 2), -1) << "outside a two-seat room";
    ae_np_leave(nullptr);
    EXPECT_EQ(ae_np_move_member(nullptr, 1, 1), -1) << "online, in no room";
    LanTestSocket host;
    ae_np_lan_set_remote_guest_for_test("127.0.0.1:" + std::to_string(host.port()), 1);
    EXPECT_EQ(ae_np_move_member(nullptr, 1, 1), -1) << "a LAN guest";
    EXPECT_EQ(ae_np_move_member(nullptr, 0, 1), -1) << "a LAN guest";
}

// Neutral means no for the questions, 0 for the counts, -1 for the slot, and a refused attempt to
// allow spectators.
TEST_F(LanMembers, SpectatorServicesAreNeutral) {
    EXPECT_EQ(ae_np_lobby_allow_spectators(nullptr), 0);
    EXPECT_EQ(ae_np_lobby_max_spectators(nullptr), 0);
    EXPECT_EQ(ae_np_lobby_spectator_count(nullptr), 0);
    EXPECT_EQ(ae_np_local_is_spectator(nullptr), 0);
    EXPECT_EQ(ae_np_host_can_spectate(nullptr), 0);
    EXPECT_EQ(ae_np_spectator_slot(nullptr, 0), -1);
    EXPECT_EQ(ae_np_allow_spectators_set(nullptr, 1), -1);
}

TEST_F(LanMembers, OfferKeepsItsShareAndARepeatTellsNobody) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    ASSERT_EQ(ae_np_memcard_offer_set(nullptr, 1, 1), 0);
    EXPECT_EQ(count(received(a), "KVEL5 UPDATE\n"), 1);
    // A share of -1 means leave it as it is. The offer then equals the stored one, so no update is
    // sent.
    ASSERT_EQ(ae_np_memcard_offer_set(nullptr, 1, -1), 0);
    EXPECT_EQ(psx_lobby_memcard_offer()->share, 1);
    EXPECT_EQ(count(received(a), "KVEL5 UPDATE\n"), 0);
    // Changing only the share is a real change: the guests get one update, and the record of the
    // host's seat 0 follows.
    ASSERT_EQ(ae_np_memcard_offer_set(nullptr, 1, 0), 0);
    EXPECT_EQ(count(received(a), "KVEL5 UPDATE\n"), 1);
    EXPECT_EQ(ae_np_lan_slot_memcard(0).share, 0);
}

TEST_F(LanMembers, OnlyTheHostSetsTheGuestsCardPermission) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    ASSERT_EQ(ae_np_guest_memcard_set(nullptr, 0), 0);
    EXPECT_EQ(ae_np_guest_memcard_get(nullptr), 0);
    std::vector<std::string> got = received(a);
    ASSERT_EQ(count(got, "KVEL5 UPDATE\n"), 1);
    // Dereferenced without a check, which the ASSERT before it allows: exactly one such datagram
    // is there.
    const std::string v5 = *std::find_if(got.begin(), got.end(), [](const std::string &d) { return d.rfind("KVEL5 UPDATE\n", 0) == 0; });
    AeLanLobbyState r;
    AeLanSeatBios bios[8];
    AeLanSeatMemcard cards[8];
    // Starts at 1, so the 0 checked below can only have come from the datagram.
    int32_t allow = 1;
    // The parser wants the text behind the head line; "KVEL5 UPDATE\n" is 13 bytes.
    ASSERT_EQ(ae_np_lan_parse_kvel5_update(v5.c_str() + 13, &r, bios, cards, &allow), 0);
    EXPECT_EQ(allow, 0);
    ae_np_leave(nullptr);
    LanTestSocket host;
    ae_np_lan_set_remote_guest_for_test("127.0.0.1:" + std::to_string(host.port()), 1);
    EXPECT_EQ(ae_np_guest_memcard_get(nullptr), 1) << "until an update says otherwise";
    // A guest is refused even when it asks for the value already in force.
    EXPECT_EQ(ae_np_guest_memcard_set(nullptr, 1), -1);
}

// Ann never answers, so the request stays open. Clearing does not withdraw it, and while it waits
// a second request gets -1.
TEST_F(LanMembers, ClearKeepsAWaitingRequest) {
    LanTestSocket a;
    join(a, "ga", "Ann");
    ASSERT_EQ(ae_np_seat_swap_request(nullptr, 1), 0);
    EXPECT_EQ(ae_np_seat_swap_outgoing(nullptr), 1);
    ae_np_seat_swap_clear(nullptr);
    EXPECT_EQ(ae_np_seat_swap_outgoing(nullptr), 1);
    EXPECT_EQ(ae_np_seat_swap_request(nullptr, 1), -1);
    char name[64] = "";
    int seat = -1;
    // Only the asking side has something outstanding; the host's own request must not show up as
    // an incoming one.
    EXPECT_EQ(ae_np_seat_swap_incoming(nullptr, name, sizeof name, &seat), 0);
}

}  // namespace
