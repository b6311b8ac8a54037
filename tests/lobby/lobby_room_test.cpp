// The online room without a network where the dispatcher can be fed directly: room-state ops,
// hostile member lists, the launch's endpoints and transports, the match caps written and read,
// the BIOS settlement and the hand-off record; with the test's server for the ops a room sends.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "lobby_client_internal.h"
#include "lobby_raw_server.h"
#include "lobby_room.h"
#include "psx_lobby.h"
#include "znet_host_ice.h"

namespace {

// Hands the text straight to the dispatcher with its explicit length, so a test can play the
// server's part without a socket. The connected tests below use it as well, which changes the room
// without a matching message from the test's server.
void feed(const std::string &json) { handle_server_json(json.data(), json.size()); }

// The lobby client is reached through free functions over one state for the whole process, so what
// one test sets is still there for the next. The fixture disconnects before each test as well as
// after it, because a test that does not use this fixture may have run in between.
class LobbyRoomState : public testing::Test {
protected:
    void SetUp() override { psx_lobby_disconnect(); }
    // The disconnect ends the room, and the setters below put back the preferences one by one. The
    // clamp test, for example, ends with 8 slots, while the create test compares a whole message
    // that says "max_slots":2. A test that sets a further preference needs its reset here, since a
    // failed ASSERT leaves the test body early and skips a reset at its end.
    void TearDown() override {
        psx_lobby_disconnect();
        psx_lobby_set_bios_offer(nullptr);
        psx_lobby_set_mod_offer(nullptr);
        psx_lobby_set_max_slots(2);
        psx_lobby_set_memcard_offer(nullptr);
        psx_lobby_set_allow_spectators(0);
        psx_lobby_set_relay_via_ice_pref(0);
        psx_lobby_set_game_identity(nullptr, nullptr);
        psx_lobby_set_display_name("");
        psx_lobby_set_disc_fp(nullptr);
    }
    // Stands in for the id the server would give. The host and seat questions compare it with the
    // ids in the fed messages, so a test sets it before it feeds the room op. snprintf cuts an
    // overlong id to the field.
    static void as_player(const char *id) { std::snprintf(lc_rec().player_id, sizeof lc_rec().player_id, "%s", id); }
};

// With no "slots" array in the op, the member list is built from the id and display name set
// beforehand. That is why both are set before the feed: one member at seat 0, who is also the
// host.
TEST_F(LobbyRoomState, CreatedWithoutSeatsMakesTheLocalMemberAtSeatZero) {
    as_player("p1");
    psx_lobby_set_display_name("Ann");
    feed(R"({"op":"created","lobby_id":"L1","host_endpoint":"1.2.3.4:7777"})");
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
    EXPECT_EQ(psx_lobby_is_host(), 1);
    ASSERT_EQ(psx_lobby_member_count(), 1);
    PsxLobbyMember m;
    ASSERT_EQ(psx_lobby_member_get(0, &m), 1);
    EXPECT_EQ(m.slot, 0);
    EXPECT_STREQ(m.player_id, "p1");
    EXPECT_STREQ(m.display_name, "Ann");
    EXPECT_EQ(psx_lobby_join_info()->valid, 1u);
    EXPECT_EQ(psx_lobby_join_info()->session_id, 1u);
    EXPECT_EQ(psx_lobby_join_info()->player_count, 1);
    EXPECT_STREQ(psx_lobby_host_player_id(), "p1");
    psx_lobby_set_display_name("");
}

// The guest starts at seat 1 although the op lists no seats. The first update moves the host to
// p2, but its all_ready is not believed with player_count 1. The second names no host and counts 2
// players, which turns it on. "left" then empties the join info as well as the room.
TEST_F(LobbyRoomState, LobbyUpdateMovesTheHostAndAllReadyNeedsTwoPlayers) {
    as_player("p2");
    feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p1"})");
    EXPECT_EQ(psx_lobby_is_host(), 0);
    EXPECT_EQ(psx_lobby_join_info()->local_slot, 1);
    feed(R"({"op":"lobby_update","host_player_id":"p2","all_ready":true,"player_count":1})");
    EXPECT_EQ(psx_lobby_is_host(), 1);
    EXPECT_EQ(psx_lobby_all_ready(), 0);
    feed(R"({"op":"lobby_update","all_ready":true,"player_count":2})");
    EXPECT_EQ(psx_lobby_all_ready(), 1);
    feed(R"({"op":"left"})");
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_EQ(psx_lobby_join_info()->valid, 0u);
    EXPECT_EQ(psx_lobby_join_info()->lobby_id[0], 0);
}

// One room state with odd member lists and what must come of it. Both arrays are pasted into the
// message as raw JSON text, so a case can put a wrong type there, such as "{}" for the spectators.
struct Hostile {
    const char *name;
    std::string slots;        // the "slots" array
    std::string spectators;   // the "spectators" array
    // Members expected from both arrays together. The two fields below describe member 0 and are
    // compared just when this is not 0.
    int count;
    int first_slot;
    const char *first_name;
};
class LobbyHostileSeats : public LobbyRoomState, public testing::WithParamInterface<Hostile> {};

// A JSON array of n members that carry nothing but consecutive slots: members(2, 64) gives
// [{"slot":64},{"slot":65}]. The std::string in the middle is needed, as two character pointers
// cannot be added.
std::string members(int n, int first_slot) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += (i ? "," : "") + std::string(R"({"slot":)") + std::to_string(first_slot + i) + "}";
    return s + "]";
}

TEST_P(LobbyHostileSeats, StayWithinTheMemberList) {
    const Hostile &h = GetParam();
    as_player("p1");
    feed(R"({"op":"joined","slots":)" + h.slots + R"(,"spectators":)" + h.spectators + "}");
    EXPECT_EQ(psx_lobby_member_count(), h.count);
    PsxLobbyMember m;
    // The call returns 1 or 0, which compares equal to the bool: member 0 exists exactly when the
    // list is not empty. As an ASSERT it also keeps m from being read below without having been
    // filled.
    ASSERT_EQ(psx_lobby_member_get(0, &m), h.count > 0);
    if (h.count) {
        EXPECT_EQ(m.slot, h.first_slot);
        EXPECT_STREQ(m.display_name, h.first_name);
    }
    // The index just past the last member and a negative one must both be refused. For a list cut
    // to 12 this asks for member 12, where the message itself had more to give.
    EXPECT_EQ(psx_lobby_member_get(h.count, &m), 0);
    EXPECT_EQ(psx_lobby_member_get(-1, &m), 0);
}

// The first two rows hold braces and a "slot" key inside a name, which a search through the text
// would take for structure. 50 members, or 9 seats and 4 spectators (13), are cut to 12. Slot 999
// and the string "3" both give way to seat 0. In the mistyped row the 5 and the "s" are no objects
// and are skipped, as is the "{}" given for the spectators, so one member is left.
const Hostile kHostile[] = {
    {"BraceInName", R"([{"slot":0,"display_name":"}{\"slot\":5","ready":true}])", "[]", 1, 0, "}{\"slot\":5"},
    {"SlotKeyInName", R"([{"display_name":"\"slot\":5}"},{"slot":1,"display_name":"b"}])", "[]", 2, 0, "\"slot\":5}"},
    {"FiftyMembers", members(50, 0), "[]", 12, 0, ""},
    {"NinePlusFourKeepsTwelve", members(9, 0), members(4, 64), 12, 0, ""},
    {"SlotOutOfRange", R"([{"slot":999,"display_name":"x"}])", "[]", 1, 0, "x"},
    {"MistypedFields", R"([{"slot":"3","display_name":7,"ready":"yes","bios_offer":"x"},5,"s"])", "{}", 1, 0, ""},
    {"WithoutSlotTakesPosition", R"([{},{}])", R"([{}])", 3, 0, ""},
};
// The lambda names each case after its row instead of its index. GoogleTest requires such names to
// be unique and made of letters, digits and underscores, which binds the name field of a new row.
// The other tables here follow the same rule.
INSTANTIATE_TEST_SUITE_P(Rooms, LobbyHostileSeats, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<Hostile> &i) { return std::string(i.param.name); });

// A spectator_slot_base of 0 is replaced by 64, and with four spectator seats 64 to 67 are valid
// and 68 is not. The local player sits at 64, the first of them, so its wire slot is the relay
// base 8 plus 0.
TEST_F(LobbyRoomState, ASpectatorWithoutSlotContinuesTheCountAndTheBaseDefaultsTo64) {
    as_player("p3");
    feed(R"({"op":"joined","spectator_slot_base":0,"spectator_relay_base":8,"slots":[{},{}],)"
         R"("spectators":[{"slot":64,"player_id":"p3"}]})");
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    EXPECT_EQ(psx_lobby_seat_valid(64), 1);
    EXPECT_EQ(psx_lobby_seat_valid(68), 0);
    EXPECT_EQ(psx_lobby_local_is_spectator(), 1);
    EXPECT_EQ(psx_lobby_local_wire_slot(), 8);
    EXPECT_EQ(psx_lobby_member_latency_ms(64), -1);   // the local seat
}

TEST_F(LobbyRoomState, MaxSlotsIsClampedToTwoToEight) {
    psx_lobby_set_max_slots(1);
    EXPECT_EQ(psx_lobby_max_slots_pref(), 2);
    psx_lobby_set_max_slots(9);
    EXPECT_EQ(psx_lobby_max_slots_pref(), 8);
}

// The launch: endpoints, transport and the refusal codes.
struct Launch {
    const char *name;
    const char *room;     // "created" or "joined" op before the launch
    const char *launch;
    // The value of psx_lobby_launch_pending after the launch: 1 when it was accepted, 0 when
    // refused.
    int pending;
    // The code left in last_error, an empty string for an accepted launch.
    const char *error;
    // Compared for refused launches too, because a refusal does not mean the endpoints were left
    // alone: the IceHostRelay row is refused with its bind already changed to port 0.
    const char *bind;
    const char *peer;
};
class LobbyLaunch : public LobbyRoomState, public testing::WithParamInterface<Launch> {};

// The room op decides whether the local player is host or guest, and the launch is then read in
// that role, so the two are fed in this order. Feeding skips the create or join call that would
// have chosen the local bind, so it is written by hand first: port 7777 for a host, 7778 for a
// guest.
TEST_P(LobbyLaunch, DecidesAndFillsTheSessionEndpoints) {
    const Launch &l = GetParam();
    as_player("p1");
    // As the create or join before it left it.
    std::snprintf(lc_room().local_bind, sizeof lc_room().local_bind, "%s",
                  std::strstr(l.room, "created") ? "0.0.0.0:7777" : "0.0.0.0:7778");
    feed(l.room);
    feed(l.launch);
    EXPECT_EQ(psx_lobby_launch_pending(), l.pending);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, l.error);
    EXPECT_STREQ(psx_lobby_join_info()->session_bind, l.bind);
    EXPECT_STREQ(psx_lobby_join_info()->session_peer, l.peer);
}

// In a direct match of two, each side keeps its bind and takes the other's endpoint as peer. A
// host of two without a guest endpoint is refused, while a host of three is accepted with an empty
// peer. A guest in a room of four binds port 0, and so does whoever goes through a relay, which
// two equal endpoints also signal. "ice" needs no endpoints, "ice_p2p" without a relay ends in
// sfu_required, and a host relay over ICE needs its connection first.
const Launch kLaunches[] = {
    {"HostOfTwo", R"({"op":"created"})",
     R"({"op":"launch","host_endpoint":"10.0.0.1:7777","guest_endpoint":"10.0.0.2:7778","player_count":2})", 1, "",
     "0.0.0.0:7777", "10.0.0.2:7778"},
    {"GuestOfTwo", R"({"op":"joined"})",
     R"({"op":"launch","host_endpoint":"10.0.0.1:7777","guest_endpoint":"10.0.0.2:7778","player_count":2})", 1, "",
     "0.0.0.0:7778", "10.0.0.1:7777"},
    {"GuestOfFourBindsAnyPort", R"({"op":"joined","max_slots":4,"player_count":0})",
     R"({"op":"launch","host_endpoint":"10.0.0.1:7777","guest_endpoint":"10.0.0.2:7778","player_count":0})", 1, "",
     "0.0.0.0:0", "10.0.0.1:7777"},
    {"HostOfTwoWithoutGuestEndpoint", R"({"op":"created"})",
     R"({"op":"launch","host_endpoint":"10.0.0.1:7777","player_count":2})", 0, "missing_endpoints", "0.0.0.0:7777",
     ""},
    {"HostOfThreeWithoutRelay", R"({"op":"created"})",
     R"({"op":"launch","host_endpoint":"10.0.0.1:7777","player_count":3})", 1, "", "0.0.0.0:7777", ""},
    {"ServerRelayFromLoopbackServer", R"({"op":"joined"})",
     R"({"op":"launch","relay_endpoint":"203.0.113.9:7000","player_count":2})", 1, "", "0.0.0.0:0",
     "203.0.113.9:7000"},
    {"SameEndpointsUseTheRelay", R"({"op":"joined"})",
     R"({"op":"launch","host_endpoint":"203.0.113.9:7000","guest_endpoint":"203.0.113.9:7000"})", 1, "",
     "0.0.0.0:0", "203.0.113.9:7000"},
    {"IceP2pWithoutRelay", R"({"op":"created"})",
     R"({"op":"launch","transport":"ice_p2p","host_endpoint":"10.0.0.1:7777","guest_endpoint":"10.0.0.2:7778"})", 0,
     "sfu_required", "0.0.0.0:7777", "10.0.0.2:7778"},
    {"IcePeerToPeer", R"({"op":"joined"})", R"({"op":"launch","transport":"ice"})", 1, "", "0.0.0.0:7778", ""},
    {"IceHostRelay", R"({"op":"joined"})", R"({"op":"launch","transport":"host","relay_via":"ice"})", 0,
     "ice_not_connected", "0.0.0.0:0", ""},
};
INSTANTIATE_TEST_SUITE_P(Transports, LobbyLaunch, testing::ValuesIn(kLaunches),
                         [](const testing::TestParamInfo<Launch> &i) { return std::string(i.param.name); });

TEST(LobbyEndpoints, PortsAndPublicAddresses) {
    EXPECT_EQ(endpoint_port_is_zero("203.0.113.5:0"), 1);
    EXPECT_EQ(endpoint_port_is_zero("203.0.113.5"), 1);
    EXPECT_EQ(endpoint_port_is_zero("203.0.113.5:9"), 0);
    EXPECT_EQ(endpoint_is_public_ipv4("100.64.1.1:9000"), 1);
    EXPECT_EQ(endpoint_is_public_ipv4("172.31.0.1:9000"), 0);
    EXPECT_EQ(endpoint_is_public_ipv4("224.0.0.1:9000"), 0);
    EXPECT_EQ(endpoint_is_public_ipv4("1.2.3.4.5:9000"), 0);
}

TEST_F(LobbyRoomState, ARelayOnLoopbackBehindAPrivateServerIsThatServer) {
    std::snprintf(lc_rec().peer_address, sizeof lc_rec().peer_address, "192.168.1.20");
    feed(R"({"op":"joined"})");
    feed(R"({"op":"launch","relay_endpoint":"127.0.0.1:7000"})");
    EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, "192.168.1.20:7000");
    feed(R"({"op":"launch","relay_endpoint":"10.0.0.5:7000"})");
    EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, "10.0.0.5:7000");
}

// Match caps read from a room state.
struct CapsRead {
    const char *name;
    const char *caps;
    int delay, prediction, bios_hle;
    const char *language;
};
class LobbyCapsRead : public LobbyRoomState, public testing::WithParamInterface<CapsRead> {};

// The caps come inside a room state, as the server would send them. An object without keys is
// enough to set present, and each field it lacks takes its default.
TEST_P(LobbyCapsRead, ClampsAndReadings) {
    feed(std::string(R"({"op":"joined","match_caps":)") + GetParam().caps + "}");
    const PsxLobbyMatchCaps *c = psx_lobby_match_caps();
    EXPECT_EQ(c->present, 1u);
    EXPECT_EQ(c->input_delay, GetParam().delay);
    EXPECT_EQ(c->input_prediction, GetParam().prediction);
    EXPECT_EQ(c->bios_hle, GetParam().bios_hle);
    EXPECT_STREQ(c->language, GetParam().language);
}
// Input delay is capped at 20, so 99 becomes 20, and prediction starts at 2, so 1 becomes 2. A
// value of the wrong type keeps the default and does not spoil the rest. The language keeps 15 of
// the 19 letters sent.
const CapsRead kCapsReads[] = {
    {"Defaults", "{}", 6, 10, 1, ""},
    {"Clamped", R"({"input_delay":99,"input_prediction":1,"bios_hle":false})", 20, 2, 0, ""},
    {"MistypedKeepDefaults", R"({"input_delay":"3","bios_hle":"no","language":5})", 6, 10, 1, ""},
    {"LanguageCut", R"({"language":"abcdefghijklmnopqrs"})", 6, 10, 1, "abcdefghijklmno"},
};
INSTANTIATE_TEST_SUITE_P(Caps, LobbyCapsRead, testing::ValuesIn(kCapsReads),
                         [](const testing::TestParamInfo<CapsRead> &i) { return std::string(i.param.name); });

// The defaults alone are not enough for the encoder, which writes nothing for a record whose
// present is 0. The tests therefore start from this record and change just what they are about.
PsxLobbyMatchCaps present_caps() {
    PsxLobbyMatchCaps c;
    lc_caps_defaults(&c);
    c.present = 1;
    return c;
}

// Compared as one string, so the order of the keys counts too. "pt BR" is written as "pt", up to
// the space. There is no "relay" key and no "mods" array, since the record has no host relay and
// no packages. bios_hle is written as false even though it is a default here, because a reader
// that misses the key takes it as 1.
TEST(LobbyCapsWrite, TheDefaultRecordIsWrittenByteForByte) {
    PsxLobbyMatchCaps c = present_caps();
    std::snprintf(c.language, sizeof c.language, "pt BR");
    char out[LC_CAPS_FRAGMENT_SIZE];
    ASSERT_GT(psx_lobby_encode_match_caps(out, sizeof out, &c), 0);
    EXPECT_STREQ(out, R"({"v":1,"match_caps":{"v":1,"aspect_num":4,"aspect_den":3,"turbo_loads":false,)"
                      R"("bios_hle":false,"fast_boot":false,"auto_skip_fmv":false,"input_delay":6,)"
                      R"("input_prediction":10,"force_input_relay":false,"force_turn":false,"rollback":false,)"
                      R"("multitap_analog":false,"guest_memcard":true,"guest_memcard_active":false,)"
                      R"("language":"pt","session_bios":"","session_bios_crc":""}})");
    // A record that is not present gives 0 and an emptied buffer, so the text of the call before
    // does not stay behind. A buffer of 15 bytes, too short for the record, gives 0 as well.
    c.present = 0;
    EXPECT_EQ(psx_lobby_encode_match_caps(out, sizeof out, &c), 0);
    EXPECT_STREQ(out, "");
    c.present = 1;
    EXPECT_EQ(psx_lobby_encode_match_caps(out, 15, &c), 0);
}

struct BadPkg {
    const char *name;
    // Breaks one thing in a record that could be written before. A plain function pointer is
    // enough, as the lambdas in the table capture nothing.
    void (*spoil)(PsxLobbyMatchCaps &);
};
class LobbyCapsRefused : public testing::TestWithParam<BadPkg> {};
// The record is first written with success, so the refusal after spoil comes from the spoiled
// field alone.
TEST_P(LobbyCapsRefused, CannotBeWritten) {
    PsxLobbyMatchCaps c = present_caps();
    c.mod_pkg_count = 1;
    std::snprintf(c.mod_pkgs[0].id, sizeof c.mod_pkgs[0].id, "pkg.a");
    // The format gives 64 digits, the exact length of a fingerprint, so the plan fingerprint is
    // well formed in every case of the table.
    std::snprintf(c.mod_plan_fp, sizeof c.mod_plan_fp, "%064d", 0);
    char out[LC_CAPS_FRAGMENT_SIZE];
    ASSERT_EQ(psx_lobby_encode_match_caps(out, sizeof out, &c), 1);
    GetParam().spoil(c);
    EXPECT_EQ(psx_lobby_encode_match_caps(out, sizeof out, &c), 0);
}
// 13 packages are one more than the 12 a record may have. The bytes C3 A9 are one accented letter
// in UTF-8, and ids take no such letters. The last row fills the whole language array and leaves
// no terminator, so the encoder has to look for the end within the field instead of reading on
// into the next one.
const BadPkg kBadPkgs[] = {
    {"ThirteenMods", [](PsxLobbyMatchCaps &c) { c.mod_pkg_count = 13; }},
    {"NegativeCount", [](PsxLobbyMatchCaps &c) { c.mod_pkg_count = -1; }},
    {"SpaceInId", [](PsxLobbyMatchCaps &c) { std::snprintf(c.mod_pkgs[0].id, 96, "a b"); }},
    {"NonAsciiLetterInId", [](PsxLobbyMatchCaps &c) { std::snprintf(c.mod_pkgs[0].id, 96, "a\xc3\xa9"); }},
    {"EmptyId", [](PsxLobbyMatchCaps &c) { c.mod_pkgs[0].id[0] = 0; }},
    {"UnterminatedLanguage", [](PsxLobbyMatchCaps &c) { std::memset(c.language, 'a', sizeof c.language); }},
};
INSTANTIATE_TEST_SUITE_P(Caps, LobbyCapsRefused, testing::ValuesIn(kBadPkgs),
                         [](const testing::TestParamInfo<BadPkg> &i) { return std::string(i.param.name); });

// The writer replaces the malformed fingerprint with an empty one and still returns 1, but the
// reader refuses packages without a valid fingerprint. The refused decode must leave its target as
// it was, which the input_delay of 3 shows. Text without a match_caps object is refused too.
TEST(LobbyCapsWrite, ModsWithANonHexPlanFingerprintAreWrittenButDoNotDecode) {
    PsxLobbyMatchCaps c = present_caps();
    c.mod_pkg_count = 1;
    std::snprintf(c.mod_pkgs[0].id, sizeof c.mod_pkgs[0].id, "pkg.a");
    std::snprintf(c.mod_plan_fp, sizeof c.mod_plan_fp, "xyz");
    char out[LC_CAPS_FRAGMENT_SIZE];
    ASSERT_EQ(psx_lobby_encode_match_caps(out, sizeof out, &c), 1);
    EXPECT_NE(std::strstr(out, R"("mod_plan_fp":"","mods":[{"id":"pkg.a")"), nullptr) << out;
    PsxLobbyMatchCaps back = present_caps();
    back.input_delay = 3;
    EXPECT_EQ(psx_lobby_decode_match_caps(out, &back), 0);
    EXPECT_EQ(back.input_delay, 3);
    EXPECT_EQ(psx_lobby_decode_match_caps(R"({"v":1})", &back), 0);
}

TEST(LobbyCapsWrite, RandomRecordsEncodeAndDecodeEqualAsValidJson) {
    // This test does not use the fixture, and its ASSERTs return from the middle of the loop. The
    // destructor puts the relay preference back on each of these ways out.
    struct Pref {
        int was = psx_lobby_relay_via_ice_pref();
        ~Pref() { psx_lobby_set_relay_via_ice_pref(was); }
    } pref;
    // The fixed seed makes each run try the same 200 records, so the round number in a failure
    // message is enough to find the record again.
    std::mt19937 rng(154);
    const char *ids = "abcXYZ019-./:_";
    const char *feats = "abc019+,-./:=_~";
    for (int round = 0; round < 200; ++round) {
        PsxLobbyMatchCaps c = present_caps();
        auto bit = [&] { return (int)(rng() & 1); };
        c.aspect_num = (int)(rng() % 100) - 50;
        c.aspect_den = (int)(rng() % 100);
        c.turbo_loads = bit(), c.bios_hle = bit(), c.fast_boot = bit(), c.auto_skip_fmv = bit();
        // The values stay within what the reader accepts, 0 to 20 for the delay and 2 to 16 for
        // the prediction. A value outside the limits would come back clamped and the comparison at
        // the end would fail.
        c.input_delay = (int)(rng() % 21), c.input_prediction = 2 + (int)(rng() % 15);
        c.force_input_relay = bit(), c.force_turn = bit(), c.rollback = bit(), c.multitap_analog = bit();
        c.guest_memcard = bit(), c.guest_memcard_active = bit(), c.relay_host = bit();
        // A host relay runs over ICE when the preference asks for it and the build has host ICE.
        psx_lobby_set_relay_via_ice_pref(bit());
        c.relay_via_ice = c.relay_host && psx_lobby_relay_via_ice_pref() && znet_host_ice_available();
        std::snprintf(c.language, sizeof c.language, "%s", bit() ? "pt-BR" : "en");
        if (bit()) {
            std::snprintf(c.session_bios, sizeof c.session_bios, "scph1001");
            // Setting the lowest bit keeps the checksum from being 0. The openbios branch leaves
            // it at the default.
            c.session_bios_crc = (uint32_t)rng() | 1u;
        } else {
            std::snprintf(c.session_bios, sizeof c.session_bios, "openbios");
        }
        // 0 to 12 packages. The plan fingerprint below is filled for 0 as well, so it has to
        // survive the trip without any package beside it.
        c.mod_pkg_count = (int)(rng() % 13);
        for (int k = 0; k < 64; ++k) c.mod_plan_fp[k] = "0123456789abcdef"[rng() % 16];
        c.mod_plan_fp[64] = 0;
        for (int i = 0; i < c.mod_pkg_count; ++i) {
            PsxLobbyModPkg &p = c.mod_pkgs[i];
            // The lengths are 1 to 95 for the id, and up to 31, 63 and 199 for the version, name
            // and features. No terminator is written after them: the strings end because
            // lc_caps_defaults left the record zeroed.
            for (int k = 0, n = 1 + (int)(rng() % 95); k < n; ++k) p.id[k] = ids[rng() % std::strlen(ids)];
            for (int k = 0, n = (int)(rng() % 32); k < n; ++k) p.ver[k] = ids[rng() % std::strlen(ids)];
            // Every printable ASCII character from the space to the tilde, quotes and backslashes
            // included, so the writer's escaping is tried as well.
            for (int k = 0, n = (int)(rng() % 64); k < n; ++k) p.name[k] = (char)(' ' + rng() % 95);
            for (int k = 0, n = (int)(rng() % 200); k < n; ++k) p.feats[k] = feats[rng() % std::strlen(feats)];
            p.builtin = bit();
            p.size = (uint32_t)rng();
        }
        char out[LC_CAPS_FRAGMENT_SIZE];
        ASSERT_EQ(psx_lobby_encode_match_caps(out, sizeof out, &c), 1) << round;
        EXPECT_TRUE(nlohmann::json::accept(out)) << out;
        PsxLobbyMatchCaps back{};
        ASSERT_EQ(psx_lobby_decode_match_caps(out, &back), 1) << out;
        // Compares whole records, with padding and the bytes behind each string's end. This works
        // because both start zeroed, and it covers a field added later without a change here,
        // provided the loop fills it.
        EXPECT_EQ(std::memcmp(&back, &c, sizeof c), 0) << round << " " << out;
    }
}

// The fingerprint is well formed, so the package alone is to blame. In turn: a name whose JSON
// escape stands for a control character, a version of 34 characters, an id with a space, a
// negative size and a package without an id. One such package makes the whole decode return 0.
TEST(LobbyCapsRead, APackageWithAControlCharacterOrAnOverlongVersionRefusesTheArray) {
    const std::string fp(64, 'a');
    for (const char *pkg : {R"({"id":"a","name":"x\u0001"})", R"({"id":"a","ver":"0123456789012345678901234567890123"})",
                            R"({"id":"a b"})", R"({"id":"a","size":-1})", R"({"ver":"1"})"}) {
        const std::string text = R"({"match_caps":{"mod_plan_fp":")" + fp + R"(","mods":[)" + pkg + "]}}";
        PsxLobbyMatchCaps out{};
        EXPECT_EQ(psx_lobby_decode_match_caps(text.c_str(), &out), 0) << pkg;
    }
}

// The padding makes the object longer than the reader takes. It is refused as a whole, though the
// language in it is fine, and present stays 0.
TEST(LobbyCapsRead, AnOverlongCapsObjectIsNotDecoded) {
    std::string text = R"({"match_caps":{"language":"en","pad":")" + std::string(9600, 'x') + R"("}})";
    PsxLobbyMatchCaps out{};
    EXPECT_EQ(psx_lobby_decode_match_caps(text.c_str(), &out), 0);
    EXPECT_EQ(out.present, 0u);
}

// The same oversized object within a room update: its input_delay of 9 is not taken over, the 3
// from the join stays, and the client remains in the room.
TEST_F(LobbyRoomState, AnOverlongCapsObjectInARoomStateLeavesTheCaps) {
    feed(R"({"op":"joined","match_caps":{"input_delay":3}})");
    ASSERT_EQ(psx_lobby_match_caps()->input_delay, 3);
    feed(R"({"op":"lobby_update","match_caps":{"input_delay":9,"pad":")" + std::string(9600, 'x') + R"("}})");
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 3);
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
}

// The count is limited when the offer is stored, so later readers get a usable one: 13 becomes 12
// and -2 becomes 0.
TEST_F(LobbyRoomState, ModOffersAreCutToTwelveAndABadPackageFailsTheJoin) {
    PsxLobbyModOffer offer{};
    offer.enabled = 1;
    offer.count = 13;
    psx_lobby_set_mod_offer(&offer);
    EXPECT_EQ(psx_lobby_mod_offer()->count, 12);
    offer.count = -2;
    psx_lobby_set_mod_offer(&offer);
    EXPECT_EQ(psx_lobby_mod_offer()->count, 0);
}

// The list belongs to the last refusal, so an error that carries none, such as "full", empties it.
// The message says can_transfer is true, yet the client reports 0.
TEST_F(LobbyRoomState, NeedModsIsClearedByTheNextRefusal) {
    feed(R"({"op":"error","code":"need_mods","need_mods":[{"id":"pkg.a","ver":"1","size":9}],"can_transfer":true})");
    ASSERT_EQ(psx_lobby_need_mods_count(), 1);
    PsxLobbyModPkg p;
    ASSERT_EQ(psx_lobby_need_mods_get(0, &p), 1);
    EXPECT_STREQ(p.id, "pkg.a");
    EXPECT_EQ(psx_lobby_need_mods_can_transfer(), 0);
    feed(R"({"op":"error","code":"full"})");
    EXPECT_EQ(psx_lobby_need_mods_count(), 0);
}

struct DiscFp {
    const char *name;
    std::string in;
    std::string stored;
};
class LobbyDiscFp : public testing::TestWithParam<DiscFp> {};
// A fingerprint that is not exactly 64 hex digits is stored as an empty string, not cut or padded,
// and upper case is stored in lower case. This suite runs without the fixture and so clears the
// value itself. The check above that is an EXPECT, which lets the reset run after a failure.
TEST_P(LobbyDiscFp, OnlySixtyFourHexDigits) {
    psx_lobby_set_disc_fp(GetParam().in.c_str());
    EXPECT_EQ(psx_lobby_disc_fp(), GetParam().stored);
    psx_lobby_set_disc_fp(nullptr);
}
INSTANTIATE_TEST_SUITE_P(Fingerprints, LobbyDiscFp,
                         testing::Values(DiscFp{"SixtyThree", std::string(63, 'a'), ""},
                                         DiscFp{"SixtyFive", std::string(65, 'a'), ""},
                                         DiscFp{"NonHex", std::string(63, 'a') + "g", ""},
                                         DiscFp{"UpperCase", std::string(64, 'A'), std::string(64, 'a')}),
                         [](const testing::TestParamInfo<DiscFp> &i) { return std::string(i.param.name); });

// The results are -1 for a call that cannot be answered, 0 for a settled BIOS and 1 for a room
// that cannot agree. "openbios" needs 9 bytes with its terminator, so a token buffer of 8 gives -1
// and leaves crc at 7.
TEST_F(LobbyRoomState, TheBiosSettlesFromTheOffersOfTheRoom) {
    char token[16], refusal[256];
    uint32_t crc = 7;
    EXPECT_EQ(psx_lobby_settle_session_bios(token, 8, &crc, refusal, sizeof refusal), -1);
    EXPECT_EQ(crc, 7u);
    // Even an offer with zeros here reads back as able to run openbios, and that is what a client
    // alone settles on.
    const PsxLobbyBiosOffer none{1, 0, 0, 0, 0};
    psx_lobby_set_bios_offer(&none);
    EXPECT_EQ(psx_lobby_bios_offer()->can_openbios, 1);
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, refusal, sizeof refusal), 0);
    EXPECT_STREQ(token, "openbios");
    as_player("p1");
    // Neither guest can run openbios, and their scph1001 images have different checksums, so the
    // room shares no BIOS. The token and checksum are then cleared, and the refusal text says why.
    feed(R"({"op":"created","slots":[{"slot":0,"player_id":"p1"},)"
         R"({"slot":1,"display_name":"b","bios_offer":{"can_openbios":false,"can_scph1001":true,"retail_crc":"11111111"}},)"
         R"({"slot":2,"display_name":"c","bios_offer":{"can_openbios":false,"can_scph1001":true,"retail_crc":"22222222"}}]})");
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, refusal, sizeof refusal), 1);
    EXPECT_STREQ(token, "");
    EXPECT_EQ(crc, 0u);
    EXPECT_NE(refusal[0], 0);
}

// A record replays the seat and launch ops another process received, so a refused launch shows the
// same codes as in the launch table, put into a sentence. Replaying just the room needs no launch
// in the record. The good record comes last, as it leaves the hand-off active and sets the
// server's address as the peer.
TEST_F(LobbyRoomState, AHandOffWhoseLaunchIsRefusedSaysWhy) {
    char err[256];
    EXPECT_EQ(psx_lobby_ingest_record(R"({"handoff_seat":{"op":"joined"}})", err, sizeof err), -1);
    EXPECT_STREQ(err, "the launch record names no player");
    EXPECT_EQ(psx_lobby_ingest_record(R"({"handoff_player_id":"p2"})", err, sizeof err), -1);
    EXPECT_STREQ(err, "the launch record has no seat");
    EXPECT_EQ(psx_lobby_replay_room(R"({"handoff_player_id":"p2","handoff_seat":{"op":"joined","lobby_id":"L"}})",
                                    err, sizeof err),
              0);
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
    const char *refused = R"({"handoff_player_id":"p2","handoff_seat":{"op":"joined"},)"
                          R"("handoff_launch":{"op":"launch","transport":"ice_p2p"}})";
    EXPECT_EQ(psx_lobby_ingest_record(refused, err, sizeof err), -1);
    EXPECT_STREQ(err, "the match could not be joined: sfu_required");
    // A record cannot carry the ICE connections a room over the host's ICE relay completed in
    // the process that wrote it.
    const char *hub = R"({"handoff_player_id":"p2","handoff_seat":{"op":"joined"},)"
                      R"("handoff_launch":{"op":"launch","transport":"host","relay_via":"ice"}})";
    EXPECT_EQ(psx_lobby_ingest_record(hub, err, sizeof err), -1);
    EXPECT_STREQ(err, "the match could not be joined: ice_not_connected");
    const char *good = R"({"handoff_player_id":"p2","handoff_server_ip":"10.0.0.9","handoff_seat":{"op":"joined"},)"
                       R"("handoff_launch":{"op":"launch","transport":"ice"}})";
    EXPECT_EQ(psx_lobby_ingest_record(good, err, sizeof err), 0) << err;
    EXPECT_EQ(psx_lobby_handoff_active(), 1);
    EXPECT_STREQ(lc_rec().peer_address, "10.0.0.9");
}

// Ops a room sends, read by the test's server.
class LobbyRoomOps : public LobbyRoomState {
protected:
    // Client and test server share one thread, so psx_lobby_connect has to return before the
    // upgrade is answered. The request is read first because the response carries a value computed
    // from its key. The client counts as connected before that response and as upgraded after it,
    // and ops are sent from then on.
    void connect(RawLobbyServer &server) {
        ASSERT_EQ(psx_lobby_connect(server.url().c_str()), 0);
        ASSERT_TRUE(server.accept_client());
        ASSERT_TRUE(pump_until([] { return psx_lobby_connected() == 1; }));
        server.send_bytes(server.good_response());
        ASSERT_TRUE(pump_until([] { return lc_rec().upgraded == 1; }));
    }
};

// Null arguments are replaced by defaults: ports 7777 for the host and 7778 for the guest, and the
// names Host and Guest. Both messages are compared whole, so a preference left over from another
// test would show here. A join without a lobby id is refused.
TEST_F(LobbyRoomOps, CreateAndJoinSendTheirDefaultNames) {
    RawLobbyServer server;
    connect(server);
    ASSERT_EQ(psx_lobby_create(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(server.read_frame().payload,
              R"({"op":"create","name":"Lobby","game_name":"Game","game_version":"0.0.10","password":"",)"
              R"("max_slots":2,"allow_spectators":false,"host_bind":"0.0.0.0:7777","display_name":"Host","disc_fp":""})");
    ASSERT_EQ(psx_lobby_join("L1", nullptr, nullptr), 0);
    EXPECT_EQ(server.read_frame().payload,
              R"({"op":"join","lobby_id":"L1","password":"","guest_bind":"0.0.0.0:7778","display_name":"Guest",)"
              R"("game_name":"","game_version":"0.0.10","disc_fp":""})");
    EXPECT_EQ(psx_lobby_join("", nullptr, nullptr), -1);
}

// The second id has a space, which makes the whole join fail instead of dropping that package. The
// empty outbox proves that nothing was queued. With count at 1 the bad package is still in the
// array but outside the offer, and the join goes out.
TEST_F(LobbyRoomOps, AJoinOfferingABadPackageOrACreateWithThirteenModsSendsNothing) {
    RawLobbyServer server;
    connect(server);
    PsxLobbyModOffer offer{};
    offer.enabled = 1;
    offer.count = 2;
    std::snprintf(offer.pkgs[0].id, sizeof offer.pkgs[0].id, "pkg.a");
    std::snprintf(offer.pkgs[1].id, sizeof offer.pkgs[1].id, "pkg b");
    psx_lobby_set_mod_offer(&offer);
    EXPECT_EQ(psx_lobby_join("L1", nullptr, nullptr), -1);
    PsxLobbyMatchCaps caps = present_caps();
    caps.mod_pkg_count = 13;
    EXPECT_EQ(psx_lobby_create("r", nullptr, nullptr, nullptr, nullptr, &caps), -1);
    EXPECT_EQ(lc_rec().outbox_count, 0);
    offer.count = 1;
    psx_lobby_set_mod_offer(&offer);
    ASSERT_EQ(psx_lobby_join("L1", nullptr, nullptr), 0);
    EXPECT_NE(server.read_frame().payload.find(
                  R"(,"mod_offer":{"pkgs":[{"id":"pkg.a","ver":"","name":"","feats":"","builtin":false,"size":0}]}})"),
              std::string::npos);
}

// The flag is set by hand, since the test's server is on this machine. Both create and join refuse
// the password before queuing a message. An empty password counts as none, so the last join is
// sent.
TEST_F(LobbyRoomOps, APasswordOverPlainWsToAnotherMachineIsRefusedAndNothingIsSent) {
    RawLobbyServer server;
    connect(server);
    lc_rec().session_allowed = 0;   // as for a server on another machine without TLS
    EXPECT_EQ(psx_lobby_create("r", nullptr, nullptr, "secret", nullptr, nullptr), -1);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "a room password needs a secure lobby connection (wss://)");
    EXPECT_EQ(psx_lobby_join("L1", "secret", nullptr), -1);
    EXPECT_EQ(lc_rec().outbox_count, 0);
    ASSERT_EQ(psx_lobby_join("L1", "", nullptr), 0);
    EXPECT_NE(server.read_frame().payload.find(R"("op":"join")"), std::string::npos);
}

// Each read takes the next frame the client sent, so a refused op that did send something would
// turn up in place of the message expected next. That is how the second swap request is shown to
// stay at home.
TEST_F(LobbyRoomOps, SeatOpsKeepToTheirSeatsAndASecondSwapWaits) {
    RawLobbyServer server;
    connect(server);
    as_player("p1");
    feed(R"({"op":"created"})");
    EXPECT_EQ(psx_lobby_move_member(3, 3), -1);
    EXPECT_EQ(psx_lobby_move_member(64, 64), -1);
    EXPECT_EQ(psx_lobby_move_member(64, 3), 0);
    EXPECT_EQ(server.read_frame().payload, R"({"op":"move","from_slot":64,"to_slot":3})");
    EXPECT_EQ(psx_lobby_kick(68), -1);
    EXPECT_EQ(psx_lobby_seat_swap_request(1), 0);
    EXPECT_EQ(psx_lobby_seat_swap_request(1), -1);
    EXPECT_EQ(server.read_frame().payload, R"({"op":"seat_swap_request","target_slot":1})");
    feed(R"({"op":"seat_swap_result","accept":false})");
    // A refused swap reads as -1 until it is cleared, which sets it apart from 0 for no swap at
    // all.
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), -1);
    psx_lobby_seat_swap_clear();
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), 0);
    // The entry of 40 characters is too long and is left out, while its neighbours "a" and "c" are
    // still sent.
    EXPECT_EQ(psx_lobby_set_blocks(("a;" + std::string(40, 'b') + ";c").c_str()), 0);
    EXPECT_EQ(server.read_frame().payload, R"({"op":"set_blocks","accounts":["a","c"]})");
}

// Ready can be set just inside a room, so the first call fails and sends nothing. The message then
// carries both offers as they were set beforehand, with the checksum as eight hex digits.
TEST_F(LobbyRoomOps, ReadyCarriesTheOffers) {
    RawLobbyServer server;
    connect(server);
    const PsxLobbyBiosOffer bios{1, 1, 1, 1, 0x1234abcd};
    const PsxLobbyMemcardOffer card{1, 1, 0};
    psx_lobby_set_bios_offer(&bios);
    psx_lobby_set_memcard_offer(&card);
    EXPECT_EQ(psx_lobby_set_ready(1), -1);   // not in a room
    feed(R"({"op":"joined"})");
    ASSERT_EQ(psx_lobby_set_ready(1), 0);
    EXPECT_EQ(server.read_frame().payload,
              R"({"op":"set_ready","ready":true,"bios_offer":{"v":1,"prefer":"openbios","can_openbios":true,)"
              R"("can_scph1001":true,"retail_crc":"1234abcd"},"memcard_offer":{"v":1,"has_card":true,"share":false}})");
    psx_lobby_set_memcard_offer(nullptr);
}

// A start is refused outside a room and for a guest. Once the update makes p1 the host, the
// request settles the BIOS, which the caller left empty, and puts openbios both into the message
// and into the room's own caps.
TEST_F(LobbyRoomOps, TheHostsStartSettlesTheBiosAndCarriesTheCaps) {
    RawLobbyServer server;
    connect(server);
    PsxLobbyMatchCaps caps = present_caps();
    caps.relay_host = 1;
    EXPECT_EQ(psx_lobby_request_start(&caps), -1);   // not in a room
    as_player("p1");
    feed(R"({"op":"joined","host_player_id":"p9"})");
    EXPECT_EQ(psx_lobby_request_start(&caps), -1);   // not the host
    feed(R"({"op":"lobby_update","host_player_id":"p1","slots":[{"slot":0,"player_id":"p1","ready":true}]})");
    EXPECT_EQ(psx_lobby_local_ready(), 1);
    PsxLobbyMember m;
    ASSERT_EQ(psx_lobby_member_get(0, &m), 1);
    EXPECT_EQ(psx_lobby_member_is_host(&m), 1);
    psx_lobby_set_relay_via_ice_pref(0);
    ASSERT_EQ(psx_lobby_request_start(&caps), 0);
    const std::string sent = server.read_frame().payload;
    // rfind from position 0 can match at the very start alone, so this tests the beginning of the
    // message.
    EXPECT_EQ(sent.rfind(R"({"op":"start","match_caps":{"v":1,)", 0), 0u) << sent;
    EXPECT_NE(sent.find(R"("input_prediction":10,"relay":"host","force_input_relay")"), std::string::npos) << sent;
    EXPECT_NE(sent.find(R"("session_bios":"openbios")"), std::string::npos) << sent;
    EXPECT_STREQ(psx_lobby_match_caps()->session_bios, "openbios");
    char text[LC_CAPS_FRAGMENT_SIZE + 32];
    // Without caps the start message is the bare op. A buffer too short for the caps gives -1 and
    // an empty string, not a cut-off message.
    ASSERT_EQ(psx_lobby_start_message(nullptr, text, sizeof text), 0);
    EXPECT_STREQ(text, R"({"op":"start"})");
    EXPECT_EQ(psx_lobby_start_message(&caps, text, 20), -1);
    EXPECT_STREQ(text, "");
    caps.input_delay = 2;
    ASSERT_EQ(psx_lobby_set_match_caps(&caps), 0);
    EXPECT_EQ(server.read_frame().payload.rfind(R"({"op":"set_match_caps","match_caps":{"v":1,)", 0), 0u);
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 2);
    // A null record drops the caps, and the fields read as defaults again, with an input delay of
    // 6.
    psx_lobby_set_local_match_caps(nullptr);
    EXPECT_EQ(psx_lobby_match_caps()->present, 0u);
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 6);
    psx_lobby_set_local_match_caps(&caps);
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 2);
}

// Any nonzero setting counts as on, so 5 is returned as 1. With the base at 32 and four spectators
// the seats are 32 to 35: index 3 gives 35, while index 4 and a move to 36 are refused.
TEST_F(LobbyRoomOps, SpectatorsAndSelfMovesAndTheSwapAnswer) {
    RawLobbyServer server;
    connect(server);
    EXPECT_EQ(psx_lobby_set_allow_spectators(5), 1);
    // Port 0: the room's UDP probe holds no game port another program on this machine pings.
    ASSERT_EQ(psx_lobby_create("r", "G", "1", nullptr, "127.0.0.1:0", nullptr), 0);
    EXPECT_NE(server.read_frame().payload.find(R"("max_slots":2,"allow_spectators":true,)"), std::string::npos);
    psx_lobby_set_allow_spectators(0);
    as_player("p2");
    feed(R"({"op":"joined","allow_spectators":true,"max_spectators":4,"spectator_count":1,"spectator_slot_base":32})");
    EXPECT_EQ(psx_lobby_allow_spectators(), 1);
    EXPECT_EQ(psx_lobby_max_spectators(), 4);
    EXPECT_EQ(psx_lobby_spectator_count(), 1);
    EXPECT_EQ(psx_lobby_spectator_slot(3), 35);
    EXPECT_EQ(psx_lobby_spectator_slot(4), -1);
    EXPECT_EQ(psx_lobby_seat_move_self(36), -1);
    ASSERT_EQ(psx_lobby_seat_move_self(32), 0);
    EXPECT_EQ(server.read_frame().payload, R"({"op":"seat_move","to_slot":32})");
    char name[64];
    int from = 0;
    EXPECT_EQ(psx_lobby_seat_swap_incoming(name, sizeof name, &from), 0);
    EXPECT_EQ(psx_lobby_seat_swap_respond(1), -1);
    // The quote in the asker's id has to be escaped again when the answer repeats it. The message
    // names no seat, so from becomes -1. Once answered the question is gone, and asking for it
    // without output buffers is allowed.
    feed(R"({"op":"seat_swap_ask","asker_player_id":"p\"3","asker_name":"Cy"})");
    ASSERT_EQ(psx_lobby_seat_swap_incoming(name, sizeof name, &from), 1);
    EXPECT_STREQ(name, "Cy");
    EXPECT_EQ(from, -1);
    ASSERT_EQ(psx_lobby_seat_swap_respond(1), 0);
    EXPECT_EQ(server.read_frame().payload, R"({"op":"seat_swap_answer","accept":true,"asker_player_id":"p\"3"})");
    EXPECT_EQ(psx_lobby_seat_swap_incoming(nullptr, 0, nullptr), 0);
}

// Clearing takes back the launch and nothing more, unlike the "left" op, which ends the room.
TEST_F(LobbyRoomState, ClearingALaunchLeavesTheRoom) {
    feed(R"({"op":"joined"})");
    feed(R"({"op":"launch","transport":"ice"})");
    ASSERT_EQ(psx_lobby_launch_pending(), 1);
    psx_lobby_clear_launch_pending();
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
}

}  // namespace
