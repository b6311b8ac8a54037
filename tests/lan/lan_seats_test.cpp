// Seating by player id and names unique within the room.
#include <gtest/gtest.h>

#include "lan_lobby.h"

namespace {

// Both id and name may be null, which is treated like an empty string. A want_seat of -1 means the
// guest is refused, and want_name is then not looked at.
struct SeatStep {
    const char *id;
    const char *name;
    int want_seat;
    const char *want_name;   // the seat's name afterwards (for want_seat >= 0)
};
// The steps run in order on one room, so each guest meets the seats and names left by those before
// it.
struct SeatCase {
    const char *name;
    int seats, host_seat;
    const char *host_name;
    const char *host_id;
    std::vector<SeatStep> steps;
};

class LanSeats : public ::testing::TestWithParam<SeatCase> {};

TEST_P(LanSeats, SeatsAndNames) {
    const SeatCase &c = GetParam();
    AeLanLobbyState room;
    room.seat_count = c.seats;
    room.host_seat = c.host_seat;
    room.seat_names[c.host_seat] = c.host_name;
    room.seat_ids[c.host_seat] = c.host_id;
    for (const SeatStep &s : c.steps) {
        const int seat = ae_np_lan_seat_guest(room, s.id, s.name);
        EXPECT_EQ(seat, s.want_seat) << s.id;
        if (seat >= 0) {
            EXPECT_EQ(room.seat_names[seat], s.want_name) << s.id;
        }
    }
}

// A new id gets the lowest free seat, passing over the host's: with the host in seat 1, guests get
// 0, 2 and 3. A known guest id keeps its seat and takes the new name, and its own old name is no
// clash, so Bob seated again stays Bob and does not become Bob (2).
INSTANTIATE_TEST_SUITE_P(
    Cases, LanSeats,
    ::testing::Values(
        SeatCase{"two_seats_then_full", 2, 0, "H", "h", {{"a", "A", 1, "A"}, {"b", "B", -1, ""}}},
        SeatCase{"host_in_seat_1", 4, 1, "H", "h", {{"a", "A", 0, "A"}, {"b", "B", 2, "B"}, {"c", "C", 3, "C"}}},
        SeatCase{"same_id_renames", 4, 0, "H", "h",
                 {{"a", "A", 1, "A"}, {"b", "B", 2, "B"}, {"b", "Bob", 2, "Bob"}, {"b", "Bob", 2, "Bob"}}},
        SeatCase{"host_own_id_refused", 4, 0, "H", "h", {{"h", "X", -1, ""}}},
        SeatCase{"ann_twice_beside_host_ann", 4, 0, "Ann", "h", {{"a", "Ann", 1, "Ann (2)"}, {"b", "Ann", 2, "Ann (3)"}}},
        SeatCase{"no_name_is_player", 4, 0, "H", "h", {{"a", "", 1, "Player"}, {"b", nullptr, 2, "Player (2)"}}},
        SeatCase{"empty_id_never_seats", 4, 0, "H", "h", {{"", "A", -1, ""}, {nullptr, "A", -1, ""}}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LanSeatsLookup, EmptyIdNeverMatchesAndNameLookupSkipsTheHost) {
    AeLanLobbyState room;
    room.seat_count = 3;
    room.seat_names[0] = "Ann";
    room.seat_ids[0] = "h";
    // Seat 2 has a name but no id, so a plain comparison would match it against the empty id
    // looked up below.
    room.seat_names[2] = "Ann";
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room, ""), -1);
    EXPECT_EQ(ae_np_lan_find_slot_by_id(room, "h"), 0);
    EXPECT_EQ(ae_np_lan_find_guest_slot_by_name(room, "Ann"), 2);
    // With this name gone, the host is the last Ann in the room, and the lookup must give -1
    // instead of seat 0.
    room.seat_names[2].clear();
    EXPECT_EQ(ae_np_lan_find_guest_slot_by_name(room, "Ann"), -1);
}

TEST(LanSeatsLookup, NamesCutToTheirLengthStillDiffer) {
    AeLanLobbyState room;
    room.seat_count = 8;
    // With 94 characters, adding \" (2)\" makes 98, and the cut to 95 leaves the 94 and a space.
    // Any other number is cut to that same text, so seat 1 blocks them all. The expected name with
    // the id is 105 bytes long, so that cut does not apply to it.
    const std::string long_name(94, 'x');
    room.seat_names[0] = long_name;
    // "xxx… (2)" is cut to 95 bytes; once every cut candidate is taken the id's first eight
    // characters tell the seats apart.
    room.seat_names[1] = (long_name + " (2)").substr(0, 95);
    const std::string got = ae_np_lan_unique_display_name(room, long_name.c_str(), -1);
    EXPECT_EQ(got, long_name + " (" + std::string(ae_np_lan_local_player_id()).substr(0, 8) + ")");
}

}  // namespace
