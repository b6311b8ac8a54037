// Starting a room's match: the seat-to-slot plan, the launch record filled from a room replayed
// into the lobby client (its fields by position, the refusals and their lines), the session
// BIOS token, the record copied into the session's start parameters, the room's match options
// and the match's BIOS taken over by the launcher's answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "host_netplay_launch.h"
#include "host_settings.h"
#include "host_test_util.h"
#include "launcher_take_over.h"
#include "lobby_services_internal.h"
#include "np_launch_internal.h"
#include "psx_lobby.h"

namespace fs = std::filesystem;

namespace {

// ----- the plan -----

struct PlanCase {
    const char *name;
    // Lobby seats in the order they are listed; duplicates, negative entries and an absent host
    // all occur.
    std::vector<int> seats;
    int host_seat, local_seat;
    bool is_host;
    // local_slot is -1 for a guest whose seat is not listed.
    int local_slot, players;
    // Bit n stands for slot n, so three players give 7.
    uint32_t mask;
    std::vector<int> slot_seat;  // the first entries; the rest -1
};

class SlotPlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(SlotPlan, SeatsBecomeSlots) {
    const PlanCase &c = GetParam();
    AeSlotPlan plan;
    const uint32_t mask = ae_np_plan_session_slots(c.seats.data(), (int)c.seats.size(), c.host_seat, c.local_seat,
                                                   c.is_host, &plan);
    EXPECT_EQ(mask, c.mask);
    EXPECT_EQ(plan.slot_mask, c.mask);
    EXPECT_EQ(plan.players, c.players);
    EXPECT_EQ(plan.local_slot, c.local_slot);
    // All nine entries are checked, so a slot left unfilled must read -1 and not keep an old
    // value.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(plan.slot_seat[i], i < (int)c.slot_seat.size() ? c.slot_seat[(size_t)i] : -1) << "slot " << i;
}

// The host takes slot 0 and the guests follow by ascending seat, each once: {3, 0, 5, 3} with host
// 0 becomes 0, 3, 5, so seat 5 is slot 2. The host gets its slot even when its seat is not listed.
// There are at least two players, though slot 1 may have no seat. Of nine guests the first eight
// in list order stay, before sorting: seat 1, listed last, is dropped and the rest fill slots 1 to
// 8.
INSTANTIATE_TEST_SUITE_P(
    Rooms, SlotPlan,
    ::testing::Values(PlanCase{"guest_of_three", {3, 0, 5, 3}, 0, 5, false, 2, 3, 7u, {0, 3, 5}},
                      PlanCase{"no_seats", {}, 0, 0, true, 0, 2, 3u, {0}},
                      PlanCase{"guest_not_seated", {0, 2}, 0, 4, false, -1, 2, 3u, {0, 2}},
                      PlanCase{"host_of_two", {1, 0}, 0, 0, true, 0, 2, 3u, {0, 1}},
                      PlanCase{"host_alone", {0}, 0, 0, true, 0, 2, 3u, {0}},
                      PlanCase{"negative_seats_skipped", {-1, 6, -3}, 2, 6, false, 1, 2, 3u, {2, 6}},
                      PlanCase{"eight_guests_at_most", {0, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 0, 9, false, 8, 9, 511u,
                               {0, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const auto &info) { return std::string(info.param.name); });

// ----- the room's launch -----

constexpr const char *kSlots =
    R"("slots":[{"slot":0,"player_id":"p1","display_name":"Ann"},{"slot":1,"player_id":"p2","display_name":"Bo"}])";

// The text before extra ends in a comma, so extra must hold at least one field or the message is
// not valid JSON.
std::string room_message(const char *op, const std::string &extra) {
    return std::string("{\"op\":\"") + op +
           R"(","lobby_id":"L","session_id":77,"local_slot":1,"host_endpoint":"127.0.0.1:7001",)"
           R"("guest_endpoint":"127.0.0.1:7002","player_count":2,"max_slots":2,"host_player_id":"p1",)" +
           extra + "}";
}

// A guest's room and its launch, replayed as an outside front end hands them over.
std::string record(const std::string &caps, const std::string &seat_extra = kSlots,
                   const std::string &launch_extra = kSlots, const char *player = "p2") {
    // An empty caps leaves the field out altogether instead of sending an empty object, which is
    // how a room without match options is made. The same options go into the seat message and the
    // launch message.
    const std::string caps_field = caps.empty() ? "" : ",\"match_caps\":" + caps;
    return std::string("{\"handoff_player_id\":\"") + player + "\",\"handoff_seat\":" +
           room_message("joined", seat_extra + caps_field) + ",\"handoff_launch\":" +
           room_message("launch", launch_extra + caps_field) + "}";
}

// The lobby client and the BIOS token are shared by the whole process, so a room left by one test
// would show in the next. The replay's result is ignored, so this can be called with no room open.
void end_room(void) {
    char err[192];
    psx_lobby_replay_room(R"({"handoff_player_id":"p9","handoff_seat":{"op":"lobby_closed"}})", err, sizeof err);
    ae_np_set_session_bios_token(nullptr, 0);
}

class LaunchFill : public ::testing::Test {
protected:
    void SetUp() override { end_room(); }
    void TearDown() override { end_room(); }
    // Takes the launch through the services, which leaves it pending. A failed ASSERT ends only
    // this helper, not the test that called it.
    void ingest(const std::string &text) {
        char err[192] = {};
        ASSERT_EQ(ae_np_ingest_launch(nullptr, text.c_str(), err, (int)sizeof err), 0) << err;
        ASSERT_EQ(ae_np_launch_pending(nullptr), 1);
    }
    // The fill's result, its standard error in *err.
    int fill(ZorvekLauncherCNetplayLaunch *l, std::string *err = nullptr) {
        // The refusals show only in a line on standard error, so the stream is captured around
        // this one call.
        testing::internal::CaptureStderr();
        const int r = ae_np_fill_launch(nullptr, l);
        const std::string e = testing::internal::GetCapturedStderr();
        if (err) *err = e;
        return r;
    }
};

// The prediction of 30 is more than the record will carry, and the CRC is hexadecimal text that
// must come back as the number 0x1a2b3c4d.
constexpr const char *kCaps = R"({"input_delay":4,"input_prediction":30,"rollback":true,"force_turn":true,)"
                              R"("guest_memcard_active":true,"session_bios":"scph1001","session_bios_crc":"1a2b3c4d"})";

// Each field of the record at its position, from what the room said.
struct RecordField {
    const char *name;
    // A lambda without captures converts to this plain pointer, and long long holds fields of
    // differing integer types, so one table can check them all.
    long long (*get)(const ZorvekLauncherCNetplayLaunch &);
    long long expected;
};

// #f turns the field's own text into the name shown on failure, index included, as in
// "seat_table[7]".
#define NP_FIELD(f, v) RecordField{#f, [](const ZorvekLauncherCNetplayLaunch &l) { return (long long)l.f; }, v}

// The prediction of 30 comes out as 16, and the true options come out as 1. Both seats are taken,
// so plan_word is 3, the bits of slots 0 and 1, and the seat table's other entries are -1. The 55s
// are values the test puts in before the fill.
const RecordField kGuestFields[] = {
    NP_FIELD(valid, 1), NP_FIELD(local_seat, 1), NP_FIELD(reserved, -1), NP_FIELD(session_id, 77),
    NP_FIELD(input_delay, 4), NP_FIELD(prediction, 16), NP_FIELD(player_count, 2), NP_FIELD(seated, 2),
    NP_FIELD(plan_word, 3), NP_FIELD(force_input_relay, 0), NP_FIELD(option_a, 1), NP_FIELD(option_b, 1),
    NP_FIELD(reserved_a, 55), NP_FIELD(spectator, 0), NP_FIELD(spectator_slot, 0), NP_FIELD(option_c, 1),
    NP_FIELD(spectators_on, 0), NP_FIELD(seat_table_valid, 1), NP_FIELD(seat_table[0], 0),
    NP_FIELD(seat_table[1], 1), NP_FIELD(seat_table[2], -1), NP_FIELD(seat_table[7], -1), NP_FIELD(plan_extra, -1),
    NP_FIELD(reserved_b, 55), NP_FIELD(ice, 0), NP_FIELD(reserved_c, 55),
};

TEST_F(LaunchFill, AGuestsRecordCarriesTheRoomByPosition) {
    ingest(record(kCaps));
    ZorvekLauncherCNetplayLaunch l;
    std::memset(&l, 0, sizeof l);
    l.reserved_a = l.reserved_b = l.reserved_c = 55;  // fields the fill does not write keep the caller's
    ASSERT_EQ(fill(&l), 1);
    for (const RecordField &f : kGuestFields) EXPECT_EQ(f.get(l), f.expected) << f.name;
    // The record is seen from this peer: its host_endpoint is the local address to bind, which for
    // a guest is the room's guest_endpoint, and its guest_endpoint is the room's host.
    EXPECT_STREQ(l.host_endpoint, "127.0.0.1:7002") << "the session binds the port the room knows the guest by";
    EXPECT_STREQ(l.guest_endpoint, "127.0.0.1:7001");
    EXPECT_STREQ(ae_np_session_bios(), "scph1001");
    EXPECT_EQ(ae_np_session_bios_crc(), 0x1a2b3c4du);
}

TEST_F(LaunchFill, AGuestTheRoomSawOnAnotherAddressBindsItsPortOnEveryAddress) {
    std::string text = record(R"({"input_delay":2})");
    // Changes the guest's endpoint in both the seat and the launch message. The loop ends because
    // the replacement does not contain the text searched for; 14 is that text's length.
    for (size_t at; (at = text.find("127.0.0.1:7002")) != std::string::npos;) text.replace(at, 14, "203.0.113.5:7002");
    ingest(text);
    ZorvekLauncherCNetplayLaunch l{};
    ASSERT_EQ(fill(&l), 1);
    // The address the room saw is not one this machine can bind, as happens behind address
    // translation. The port is kept and the address widened to every interface.
    EXPECT_STREQ(l.host_endpoint, "0.0.0.0:7002");
    EXPECT_STREQ(l.guest_endpoint, "127.0.0.1:7001");
}

// Three separate reasons for 0: a null record, no room, and a room without match options. The last
// launch is accepted when ingested and only the fill turns it down.
TEST_F(LaunchFill, NothingToFillWithoutARecordOrTheRoomsOptions) {
    EXPECT_EQ(ae_np_fill_launch(nullptr, nullptr), 0);
    ZorvekLauncherCNetplayLaunch l{};
    EXPECT_EQ(fill(&l), 0) << "no room";
    ingest(record(""));
    EXPECT_EQ(fill(&l), 0) << "the room sent no match options";
    EXPECT_EQ(l.valid, 0);
}

TEST_F(LaunchFill, AGuestOutsideTheSeatTableIsRefusedWithItsLine) {
    // The messages still say local_slot 1, but the table lists only seat 0, so this peer has no
    // place in the match.
    const std::string host_only = R"("slots":[{"slot":0,"player_id":"p1","display_name":"Ann"}])";
    ingest(record(R"({"input_delay":2})", host_only, host_only));
    ZorvekLauncherCNetplayLaunch l{};
    std::string err;
    EXPECT_EQ(fill(&l, &err), 0);
    EXPECT_EQ(l.valid, 0);
    EXPECT_NE(err.find("netplay: this peer (seat 1) is not in the start's seat table - refusing to launch\n"),
              std::string::npos) << err;
}

// p3 appears only among the spectators, in lobby seat 64. Without a spectator_relay_base no
// session slot can be worked out for it, and the fill must stop instead of using the lobby seat.
TEST_F(LaunchFill, ASpectatorWithoutARelaySlotIsRefusedWithItsLine) {
    const std::string watching = std::string(kSlots) +
                                 R"(,"spectators":[{"slot":64,"player_id":"p3","display_name":"Cy"}])";
    ingest(record(R"({"input_delay":2})", watching, watching, "p3"));
    ASSERT_EQ(psx_lobby_local_is_spectator(), 1);
    ZorvekLauncherCNetplayLaunch l{};
    std::string err;
    EXPECT_EQ(fill(&l, &err), 0);
    EXPECT_NE(err.find("netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                       "(lobby seat 64)\n"), std::string::npos) << err;
}

// With the relay base at 20, the spectator in lobby seat 64 gets relay slot 20. The two numbers
// stay apart: local_seat is still 64.
TEST_F(LaunchFill, ASpectatorWithARelaySlotKeepsItsLobbySeat) {
    const std::string watching = std::string(kSlots) +
                                 R"(,"spectator_relay_base":20,"spectators":[{"slot":64,"player_id":"p3"}])";
    ingest(record(R"({"input_delay":2})", watching, watching, "p3"));
    ZorvekLauncherCNetplayLaunch l{};
    ASSERT_EQ(fill(&l), 1);
    EXPECT_EQ(l.spectator, 1);
    EXPECT_EQ(l.spectator_slot, 20);
    EXPECT_EQ(l.local_seat, 64);
}

TEST_F(LaunchFill, EqualEndpointsInferTheServerRelayWithItsLine) {
    const std::string same = std::string(kSlots) + R"(,"host_endpoint":"127.0.0.1:9000","guest_endpoint":"127.0.0.1:9000")";
    // Written out by hand, since room_message brings its own pair of differing endpoints.
    const std::string text = std::string(R"({"handoff_player_id":"p2","handoff_seat":)") +
                             R"({"op":"joined","lobby_id":"L","session_id":5,"local_slot":1,"host_player_id":"p1",)" +
                             same + R"(,"match_caps":{"input_delay":2}},"handoff_launch":{"op":"launch","session_id":5,)" +
                             same + R"(,"match_caps":{"input_delay":2}}})";
    ingest(text);
    // Two fills of the same launch, because the line must appear each time and not just once per
    // process.
    for (int round = 0; round < 2; ++round) {
        ZorvekLauncherCNetplayLaunch l{};
        std::string err;
        ASSERT_EQ(fill(&l, &err), 1);
        EXPECT_EQ(l.force_input_relay, 1);
        EXPECT_NE(err.find("psxzorvek: launch force_input_relay inferred (host_endpoint==guest_endpoint=127.0.0.1:9000)"),
                  std::string::npos) << "every fill says so: " << err;
    }
}

// The host keeps slot 0 without playing and the two seated players need their own slots, so
// player_count is 3 and seated 2. The host is not marked as a spectator itself; only spectators_on
// says that the match is watched.
TEST_F(LaunchFill, TheHostOfASpectatedMatchIsSlotZeroWithThreeSlots) {
    const std::string seats = std::string(kSlots) + R"(,"host_spectates":true)";
    const std::string text = std::string(R"({"handoff_player_id":"p1","handoff_seat":)") +
                             room_message("created", seats + R"(,"match_caps":{"input_delay":2})") +
                             R"(,"handoff_launch":)" + room_message("launch", seats + R"(,"match_caps":{"input_delay":2})") +
                             "}";
    ingest(text);
    ZorvekLauncherCNetplayLaunch l{};
    ASSERT_EQ(fill(&l), 1);
    EXPECT_EQ(l.local_seat, 0);
    EXPECT_EQ(l.spectator, 0);
    EXPECT_EQ(l.spectators_on, 1);
    EXPECT_EQ(l.player_count, 3);
    EXPECT_EQ(l.seated, 2);
}

// Ingest has already checked that the launch was pending, so the 0 here is the work of the clear.
TEST_F(LaunchFill, ClearingForgetsTheLaunch) {
    ingest(record(R"({"input_delay":2})"));
    ae_np_clear_launch_pending(nullptr);
    EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
}

// ----- the session BIOS token -----

struct TokenCase {
    const char *name, *token;
    // crc is what the caller passes, kept_crc what must be read back.
    uint32_t crc;
    const char *kept;
    uint32_t kept_crc;
};

class SessionBiosToken : public ::testing::TestWithParam<TokenCase> {
protected:
    void TearDown() override { ae_np_set_session_bios_token(nullptr, 0); }
};

TEST_P(SessionBiosToken, OnlyKnownTokensAreRemembered) {
    const TokenCase &c = GetParam();
    // Starts from a known token with another CRC, so a refused token must be seen to clear the old
    // pair and not merely leave it.
    ae_np_set_session_bios_token("scph1001", 9);
    ae_np_set_session_bios_token(c.token, c.crc);
    EXPECT_STREQ(ae_np_session_bios(), c.kept);
    EXPECT_EQ(ae_np_session_bios_crc(), c.kept_crc);
}

// Only the retail token keeps its CRC; openbios stores 0 whatever was passed. "openbios2" shows
// that the whole text is compared and not just its beginning.
INSTANTIATE_TEST_SUITE_P(Tokens, SessionBiosToken,
                         ::testing::Values(TokenCase{"retail_keeps_crc", "scph1001", 5, "scph1001", 5},
                                           TokenCase{"openbios_drops_crc", "openbios", 5, "openbios", 0},
                                           TokenCase{"unknown_clears", "scph7502", 5, "", 0},
                                           TokenCase{"null_clears", nullptr, 5, "", 0},
                                           TokenCase{"longer_text_clears", "openbios2", 5, "", 0}),
                         [](const auto &info) { return std::string(info.param.name); });

// With no token set the line names openbios, as the LAN call shows. A retail token adds its CRC as
// eight hexadecimal digits, so 0x1234 prints as 00001234.
TEST(SettledBiosLine, NamesTheTokenAndTheRetailImage) {
    ae_np_set_session_bios_token("openbios", 0);
    testing::internal::CaptureStdout();
    ae_np_log_settled_bios("lobby");
    ae_np_set_session_bios_token(nullptr, 0);
    ae_np_log_settled_bios("LAN");
    ae_np_set_session_bios_token("scph1001", 0x1234);
    ae_np_log_settled_bios("lobby");
    const std::string out = testing::internal::GetCapturedStdout();
    ae_np_set_session_bios_token(nullptr, 0);
    EXPECT_NE(out.find("psxzorvek: lobby settled session BIOS = openbios\n"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek: LAN settled session BIOS = openbios\n"), std::string::npos) << out;
    EXPECT_NE(out.find("psxzorvek: lobby settled session BIOS = scph1001 (retail "), std::string::npos) << out;
    EXPECT_NE(out.find(", crc 00001234)\n"), std::string::npos) << out;
}

// ----- the record as the session's start parameters -----

ZorvekLauncherCNetplayLaunch distinct_launch(void) {
    ZorvekLauncherCNetplayLaunch l{};
    l.valid = 1;
    l.local_seat = 1;
    l.reserved = -1;
    std::snprintf(l.host_endpoint, sizeof l.host_endpoint, "127.0.0.1:7002");
    std::snprintf(l.guest_endpoint, sizeof l.guest_endpoint, "127.0.0.1:7001");
    l.session_id = 4242;
    l.input_delay = 7;
    l.prediction = 9;
    l.player_count = 2;
    l.seated = 2;
    l.plan_word = 0x3;
    l.force_input_relay = 5;
    l.option_a = 6;
    l.option_b = 0;
    l.spectator = 0;
    l.spectator_slot = 21;
    l.option_c = 8;
    l.spectators_on = 0;
    l.seat_table_valid = 1;
    for (int i = 0; i < 8; ++i) l.seat_table[i] = 10 + i;
    l.plan_extra = 18;
    l.ice = 9;
    return l;
}

struct ConfigField {
    const char *name;
    long long (*get)(const PsxNetplayConfig &);
    long long expected;
};

// The counterpart of NP_FIELD for the start parameters: the field's text is its name on failure.
#define CFG_FIELD(f, v) ConfigField{#f, [](const PsxNetplayConfig &c) { return (long long)c.f; }, v}

// The record's seat table has eight entries and the session nine slots: slot_port[0] to
// slot_port[7] take 10 to 17, and the ninth comes from plan_extra, 18. The flag set to 5 arrives
// as 1, reserved becomes input_player, and relay_slot is the spectator slot 21.
const ConfigField kConfigFields[] = {
    CFG_FIELD(enabled, 1), CFG_FIELD(local_slot, 1), CFG_FIELD(input_player, -1), CFG_FIELD(session_id, 4242),
    CFG_FIELD(input_delay, 7), CFG_FIELD(prediction, 9), CFG_FIELD(server_input_relay, 1), CFG_FIELD(force_turn, 1),
    CFG_FIELD(rollback, 0), CFG_FIELD(spectator, 0), CFG_FIELD(guest_memcard, 1), CFG_FIELD(host_spectates, 0),
    CFG_FIELD(relay_slot, 21), CFG_FIELD(host_relay, 1), CFG_FIELD(ice_host_relay, 0), CFG_FIELD(has_port_map, 1),
    CFG_FIELD(slot_port[0], 10), CFG_FIELD(slot_port[7], 17), CFG_FIELD(slot_port[8], 18),
    CFG_FIELD(occupied_mask, 3), CFG_FIELD(slots, 2), CFG_FIELD(players, 2), CFG_FIELD(transport, 2),
};

TEST(LaunchConfig, EachFieldReachesItsStartParameter) {
    end_room();
    PsxNetplayConfig cfg;
    // The copy fills only what the record carries, so the rest must hold sensible values
    // beforehand.
    psx_netplay_config_defaults(&cfg);
    cfg.transport = 2;  // a command-line choice the record does not carry stays
    testing::internal::CaptureStdout();
    host_netplay_config_from_launch(distinct_launch(), 2, &cfg);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const ConfigField &f : kConfigFields) EXPECT_EQ(f.get(cfg), f.expected) << f.name;
    EXPECT_STREQ(cfg.bind, "127.0.0.1:7002");
    EXPECT_STREQ(cfg.peer, "127.0.0.1:7001");
    EXPECT_NE(out.find("psxzorvek: launcher netplay slot=1 slots=2 mask=0x3 bind=127.0.0.1:7002 "
                       "peer=127.0.0.1:7001 session=4242\n"), std::string::npos) << out;
}

// The record's table still holds 10 to 17 and must be ignored once it is marked invalid. The
// parameters start at zero, so each -1 must have been written.
TEST(LaunchConfig, WithoutAPortMapEverySlotHasNone) {
    ZorvekLauncherCNetplayLaunch l = distinct_launch();
    l.seat_table_valid = 0;
    PsxNetplayConfig cfg{};
    testing::internal::CaptureStdout();
    host_netplay_config_from_launch(l, 2, &cfg);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cfg.has_port_map, 0);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(cfg.slot_port[i], -1) << i;
}

struct SeatsCase {
    const char *name;
    // The inputs, with title_players being how many players the game itself supports.
    int seat_count, player_count, local, title_players, host_spectates;
    // The expected outcome.
    int slots, players;
};

class LaunchSeats : public ::testing::TestWithParam<SeatsCase> {};

TEST_P(LaunchSeats, SeatsAndPlayersFromTheRecord) {
    const SeatsCase &c = GetParam();
    ZorvekLauncherCNetplayLaunch l = distinct_launch();
    // The names cross here: the record's player_count holds the number of seats and its seated
    // field the number of players.
    l.player_count = c.seat_count;
    l.seated = c.player_count;
    l.local_seat = c.local;
    l.spectators_on = c.host_spectates;
    PsxNetplayConfig cfg{};
    testing::internal::CaptureStdout();
    host_netplay_config_from_launch(l, c.title_players, &cfg);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(cfg.slots, c.slots);
    EXPECT_EQ(cfg.players, c.players);
}

// There are at least two slots even for one seat or none. A two-player title cuts three seats to 2
// slots, while a spectating host raises that limit to 3, which also bounds a local seat of 4. The
// player count is not cut the same way: three seats stay 3 players for a two-player title.
INSTANTIATE_TEST_SUITE_P(Records, LaunchSeats,
                         ::testing::Values(SeatsCase{"one_seat_no_players", 1, 0, 0, 4, 0, 2, 1},
                                           SeatsCase{"no_seats_no_players", 0, 0, 0, 4, 0, 2, 2},
                                           SeatsCase{"three_seats_capped_at_two", 3, 3, 1, 2, 0, 2, 3},
                                           SeatsCase{"three_seats_host_spectates", 3, 2, 0, 2, 1, 3, 3},
                                           SeatsCase{"local_beyond_the_seats", 2, 2, 4, 2, 1, 3, 2},
                                           SeatsCase{"local_beyond_the_players", 0, 2, 2, 2, 1, 3, 3}),
                         [](const auto &info) { return std::string(info.param.name); });

// ----- the answer's match options and the match's BIOS -----

class MatchTakeOver : public ::testing::Test {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        end_room();
        // Lookups that start from the program's path land in the test's own package directory.
        m_in.argv0 = m_pkg.argv0();
    }
    void TearDown() override {
        end_room();
        host_settings_reset_for_test();
    }
    // Replays the room into the lobby client alone. Unlike ingest this makes no launch pending in
    // the services, so each test decides through netplay_launch.valid whether a match is about to
    // start.
    void room_with(const std::string &caps) {
        char err[192] = {};
        ASSERT_EQ(psx_lobby_replay_room(record(caps).c_str(), err, sizeof err), 0) << err;
    }
    HostPackage m_pkg;
    LauncherTakeOverInputs m_in;
};

TEST_F(MatchTakeOver, TheRoomsOptionsOutrankThePlayersForAPendingMatch) {
    room_with(R"({"multitap_analog":true,"aspect_num":16,"aspect_den":9,"language":"fr","session_bios":"openbios"})");
    ZorvekLauncherCSettings r{};
    r.multitap_analog = 0;
    // Choice 0 is 4:3, the ratio expected until the launch is pending.
    r.aspect = 0;
    PSXZorvekV4::UserSettings u;
    launcher_take_over_settings(r, m_in, &u);
    EXPECT_FALSE(u.multitap_analog) << "no launch pending: the player's own";
    EXPECT_EQ(u.aspect_ratio_w, 4);
    EXPECT_STREQ(ae_np_session_bios(), "");
    // The only thing changed between the two calls. The room was there all along, but its options
    // and its BIOS token count only once the answer carries a launch.
    r.netplay_launch.valid = 1;
    launcher_take_over_settings(r, m_in, &u);
    EXPECT_TRUE(u.multitap_analog);
    EXPECT_EQ(u.aspect_ratio_w, 16);
    EXPECT_EQ(u.aspect_ratio_h, 9);
    EXPECT_TRUE(u.has_language);
    EXPECT_EQ(u.language, "fr");
    EXPECT_STREQ(ae_np_session_bios(), "openbios");
}

// Two cases in which the room's options give way. Pads forced to digital leave the multitap
// setting alone, and a ratio of 0 to 9 is unusable, so the player's choice 2, which is 21:9,
// stands.
TEST_F(MatchTakeOver, ForcedDigitalPadsKeepThePlayersMultitapAndAZeroAspectKeepsTheirs) {
    host_settings_update([](HostSettings &s) { s.force_digital_pads = 1; });
    room_with(R"({"multitap_analog":true,"aspect_num":0,"aspect_den":9})");
    ZorvekLauncherCSettings r{};
    r.netplay_launch.valid = 1;
    r.aspect = 2;
    PSXZorvekV4::UserSettings u;
    u.multitap_analog = false;
    launcher_take_over_settings(r, m_in, &u);
    EXPECT_FALSE(u.multitap_analog);
    EXPECT_EQ(u.aspect_ratio_w, 21);
    EXPECT_EQ(u.aspect_ratio_h, 9);
    EXPECT_FALSE(u.has_language) << "an empty language changes nothing";
}

// A repeatable pattern: byte i is seed + 31 * i modulo 256, so seed 7 starts 7, 38, 69. The same
// arguments give the same CRC on every run.
std::string bytes_of(size_t n, uint8_t seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = (char)(seed + i * 31u);
    return s;
}

struct BiosCase {
    const char *name, *token;
    // crc_matches says whether the room asks for the dump's real CRC; it makes no difference to
    // openbios, whose CRC is dropped.
    bool dump_present, crc_matches;
    // 1 when the match's BIOS was found, -1 when the room needs one that this player lacks.
    int result;
    const char *line;  // on stdout for results 1, stderr for -1
};

class MatchBios : public MatchTakeOver, public ::testing::WithParamInterface<BiosCase> {};

TEST_P(MatchBios, TheSettledBiosIsTheMatchsAndThePreferenceStays) {
    const BiosCase &c = GetParam();
    room_with(R"({"input_delay":2})");
    // 512 KiB, the size of a PlayStation BIOS image.
    const std::string image = bytes_of(524288, 7);
    const uint32_t crc = (uint32_t)crc32(0, reinterpret_cast<const Bytef *>(image.data()), (uInt)image.size());
    const fs::path dump = c.dump_present ? m_pkg.write("bios/retail.bin", image) : fs::path();
    // Adding one is sure to give a different CRC, so the dump exists but is not the image the room
    // settled on.
    ae_np_set_session_bios_token(c.token, c.crc_matches ? crc : crc + 1);
    ZorvekLauncherCSettings r{};
    r.netplay_launch.valid = 1;
    PSXZorvekV4::UserSettings u;
    u.has_bios_path = c.dump_present;
    u.bios_path = dump;
    // A copy from before the call, to show that the match's BIOS does not replace the player's
    // preferred one.
    const PSXZorvekV4::UserSettings before = u;
    fs::path bios;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int got = host_netplay_session_bios(r, u, m_pkg.argv0(), &bios);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(got, c.result);
    // Success is reported on standard output and a refusal on standard error, so the result picks
    // the stream to search.
    EXPECT_NE((c.result < 0 ? err : out).find(c.line), std::string::npos) << out << err;
    EXPECT_EQ(u.bios_path, before.bios_path);
    // Only the retail case has a path known beforehand; for openbios the printed line is the
    // check.
    if (c.result == 1 && std::strcmp(c.token, "scph1001") == 0) { EXPECT_EQ(bios, dump); }
    // A refused match must leave nothing behind: a token or pending launch that stayed would carry
    // over into the next start.
    if (c.result < 0) {
        EXPECT_STREQ(ae_np_session_bios(), "");
        EXPECT_EQ(ae_np_session_bios_crc(), 0u);
        EXPECT_EQ(ae_np_launch_pending(nullptr), 0);
    }
}

// openbios needs no dump of the player's. Retail needs one that is both present and of the settled
// CRC, and fails the same way when either is lacking.
INSTANTIATE_TEST_SUITE_P(
    Tokens, MatchBios,
    ::testing::Values(
        BiosCase{"openbios", "openbios", false, false, 1,
                 "psxzorvek: netplay session BIOS = OpenBIOS (match only; preference unchanged)\n"},
        BiosCase{"retail_dump", "scph1001", true, true, 1, "; match only; preference unchanged)\n"},
        BiosCase{"retail_missing", "scph1001", false, true, -1,
                 "psxzorvek: session BIOS scph1001 (crc "},
        BiosCase{"retail_other_crc", "scph1001", true, false, -1, "required but no validated dump found"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each half lacks one of the two conditions: first a token without a pending launch, then a
// pending launch without a token. Both give 0 and leave the path unset.
TEST_F(MatchTakeOver, NoPendingLaunchOrNoSettledBiosLeavesTheSessionsOwn) {
    ae_np_set_session_bios_token("openbios", 0);
    ZorvekLauncherCSettings r{};
    PSXZorvekV4::UserSettings u;
    fs::path bios;
    EXPECT_EQ(host_netplay_session_bios(r, u, m_pkg.argv0(), &bios), 0);
    r.netplay_launch.valid = 1;
    ae_np_set_session_bios_token(nullptr, 0);
    EXPECT_EQ(host_netplay_session_bios(r, u, m_pkg.argv0(), &bios), 0);
    EXPECT_TRUE(bios.empty());
}

// ----- creating and joining -----

// UDP sockets holding ports on 127.0.0.1 for a test's length.
class HeldPorts {
public:
    ~HeldPorts() {
        for (int fd : m_fds) close(fd);
    }
    // The port is taken for as long as the descriptor stays open, so only a successful bind is
    // recorded. On failure the descriptor is closed and the list is unchanged.
    bool hold(int port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr *>(&a), sizeof a) != 0) {
            if (fd >= 0) close(fd);
            return false;
        }
        m_fds.push_back(fd);
        return true;
    }
    // A run of count ports all held here, starting at the returned port; 0 when none was found.
    int hold_run(int count) {
        // The process id picks the start, so test programs running at once begin in different
        // places: id 1234 starts at 20000 + 1234 * 16 = 39744. A broken run moves the start on by
        // 97.
        for (int first = 20000 + (int)(getpid() % 2000) * 16; first < 60000; first += 97) {
            int held = 0;
            while (held < count && hold(first + held)) ++held;
            if (held == count) return first;
            // Frees just this attempt's ports, which are the last ones in the list; ports held
            // earlier stay held.
            for (int i = 0; i < held; ++i) {
                close(m_fds.back());
                m_fds.pop_back();
            }
        }
        return 0;
    }
    // Frees the highest port of the latest run, one just shown to be bindable. At least one port
    // must be held.
    void release_last() {
        close(m_fds.back());
        m_fds.pop_back();
    }

private:
    std::vector<int> m_fds;
};

class RoomEnter : public ::testing::Test {
protected:
    void SetUp() override {
        host_settings_reset_for_test();
        ae_np_reset_for_test();
        end_room();
        // The last error outlives a room, so it is cleared on its own here and again after the
        // test.
        psx_lobby_set_last_error(nullptr);
    }
    void TearDown() override {
        end_room();
        ae_np_reset_for_test();
        psx_lobby_set_last_error(nullptr);
        host_settings_reset_for_test();
    }
    // The endpoint is read and written: the call may move it to another port, so callers pass a
    // buffer they can inspect afterwards. The captured standard error is kept in m_err for tests
    // that look for a line.
    int create(char *endpoint, int lan = 0) {
        testing::internal::CaptureStderr();
        const int r = ae_np_create(nullptr, "Room", endpoint, nullptr, nullptr, lan, 0);
        m_err = testing::internal::GetCapturedStderr();
        return r;
    }
    std::string m_err;
};

TEST_F(RoomEnter, ATakenPortMovesTheEndpointToTheNextFreeOne) {
    HeldPorts held;
    // Holding two ports and giving back the second leaves p taken and p + 1 known to be free, so
    // the search has exactly one step to take.
    const int p = held.hold_run(2);
    ASSERT_NE(p, 0);
    held.release_last();
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", p);
    EXPECT_EQ(create(endpoint), -1) << "the lobby client is not connected";
    // The port is settled before the room is asked for, so the endpoint has moved although the
    // create failed.
    EXPECT_EQ(std::string(endpoint), "127.0.0.1:" + std::to_string(p + 1));
    std::snprintf(endpoint, sizeof endpoint, ":%d", p);
    create(endpoint);
    EXPECT_EQ(std::string(endpoint), "0.0.0.0:" + std::to_string(p + 1)) << "no host part: every address";
}

// The search gives up after 32 ports, p to p + 31. That has its own result, -4, and the endpoint
// is left as the caller wrote it.
TEST_F(RoomEnter, ThirtyTwoTakenPortsGiveNoUsablePort) {
    HeldPorts held;
    const int p = held.hold_run(32);
    ASSERT_NE(p, 0);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", p);
    const std::string before = endpoint;
    EXPECT_EQ(create(endpoint), -4);
    EXPECT_EQ(endpoint, before);
}

// Port numbers end at 65535, so the search must stop there and not wrap round to 0, which would
// ask the system for any port.
TEST_F(RoomEnter, TheSearchStopsAtTheLastPort) {
    HeldPorts held;
    held.hold(65535);  // when another program holds it, it is taken all the same
    char endpoint[96] = "127.0.0.1:65535";
    EXPECT_EQ(create(endpoint), -4);
    EXPECT_STREQ(endpoint, "127.0.0.1:65535");
}

TEST_F(RoomEnter, AModPlanThatCannotBeOfferedRefusesTheRoomWithItsLine) {
    HeldPorts held;
    const int p = held.hold_run(1);
    ASSERT_NE(p, 0);
    // The port is made free again so that the refusal cannot be the -4 for no usable port.
    held.release_last();
    ae_np_state().lnch_mod_plan_error = "the mod Foo is not installed";
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%d", p);
    EXPECT_EQ(create(endpoint), -1);
    // -1 is also the result for an unconnected lobby client, so the line is what shows the mod
    // plan to be the reason.
    EXPECT_NE(m_err.find("psxzorvek: cannot create modded lobby: the mod Foo is not installed\n"), std::string::npos)
        << m_err;
}

struct JoinEndpointCase {
    const char *name, *given, *used;
};

class JoinEndpoint : public RoomEnter, public ::testing::WithParamInterface<JoinEndpointCase> {};

TEST_P(JoinEndpoint, AnEndpointWithoutAPortIsTheDefault) {
    const JoinEndpointCase &c = GetParam();
    char bind[64];
    // A writable copy, because the join puts the endpoint it settles on back into the buffer.
    std::snprintf(bind, sizeof bind, "%s", c.given);
    EXPECT_EQ(ae_np_join(nullptr, "L", "", bind, (int)sizeof bind), -1) << "the lobby client is not connected";
    EXPECT_STREQ(bind, c.used);
}

// Port 0 counts as no port. When the port is missing the given address is dropped with it, and the
// whole default, every address on port 7778, is used.
INSTANTIATE_TEST_SUITE_P(Endpoints, JoinEndpoint,
                         ::testing::Values(JoinEndpointCase{"empty", "", "0.0.0.0:7778"},
                                           JoinEndpointCase{"no_colon", "10.0.0.2", "0.0.0.0:7778"},
                                           JoinEndpointCase{"ends_in_colon", "10.0.0.2:", "0.0.0.0:7778"},
                                           JoinEndpointCase{"port_zero", "10.0.0.2:0", "0.0.0.0:7778"},
                                           JoinEndpointCase{"kept", "127.0.0.1:9100", "127.0.0.1:9100"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RoomEnter, TheSeatCountIsTheRoomsWhileInIt) {
    EXPECT_EQ(ae_np_lobby_max_slots(nullptr), 0) << "no room";
    char err[192] = {};
    // Match options are not needed to be in a room, so the record has none. The replayed player is
    // p2 and the room's host p1, which makes this peer a guest.
    ASSERT_EQ(psx_lobby_replay_room(record("").c_str(), err, sizeof err), 0) << err;
    EXPECT_EQ(ae_np_in_lobby(nullptr), 1);
    EXPECT_EQ(ae_np_is_host(nullptr), 0);
    // The count comes from the room's max_slots, and goes back to 0 once the room is left.
    EXPECT_EQ(ae_np_lobby_max_slots(nullptr), 2);
    EXPECT_EQ(ae_np_request_start(nullptr, nullptr), -1) << "only the room's host starts";
    EXPECT_EQ(ae_np_leave(nullptr), 0);
    EXPECT_EQ(ae_np_in_lobby(nullptr), 0);
    EXPECT_EQ(ae_np_lobby_max_slots(nullptr), 0);
}

}  // namespace
