// The KVEL datagrams: endpoints, ids, the writers' exact texts and the readers' refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

#include "lan_lobby.h"

namespace {

// One endpoint text with the two results expected from it. The host and the port are read by
// separate functions, so one can fail while the other succeeds.
struct EndpointCase {
    const char *name;
    std::string endpoint;
    bool want_host_ok;
    int want_port;
};

class LanEndpoint : public ::testing::TestWithParam<EndpointCase> {};

// The port reader has no way to refuse here: it returns a number for every case, and 7777 stands
// in when the text holds no usable port.
TEST_P(LanEndpoint, HostPartAndPort) {
    const EndpointCase &c = GetParam();
    char host[64];
    EXPECT_EQ(ae_np_lan_endpoint_host(c.endpoint, host), c.want_host_ok);
    EXPECT_EQ(ae_np_lan_endpoint_port(c.endpoint), c.want_port);
}

// Ports 0, 70000 and 77x all fall back to 7777; 77x is not read as 77. A host of 63 characters and
// its terminator just fill the 64-byte buffer, so 64 characters are refused, yet the port after
// them is still read as 7780.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanEndpoint,
    ::testing::Values(EndpointCase{"plain", "10.0.0.1:7780", true, 7780},
                      EndpointCase{"port_0", "10.0.0.1:0", true, 7777},
                      EndpointCase{"port_70000", "10.0.0.1:70000", true, 7777},
                      EndpointCase{"port_not_all_digits", "10.0.0.1:77x", true, 7777},
                      EndpointCase{"no_colon", "10.0.0.1", false, 7777},
                      EndpointCase{"empty_host", ":7780", false, 7780},
                      EndpointCase{"host_63", std::string(63, 'h') + ":7780", true, 7780},
                      EndpointCase{"host_64", std::string(64, 'h') + ":7780", false, 7780}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LanEndpoint, OnlyDottedAddressesCanBeSentTo) {
    sockaddr_in a{};
    EXPECT_TRUE(ae_np_lan_endpoint_addr("192.168.1.20:50000", &a));
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0xc0a80114u);
    EXPECT_EQ(ntohs(a.sin_port), 50000);
    EXPECT_FALSE(ae_np_lan_endpoint_addr("localhost:50000", &a));
    EXPECT_FALSE(ae_np_lan_endpoint_addr("192.168.1.20", &a));
    ASSERT_TRUE(ae_np_lan_endpoint_addr("0.0.0.0:7780", &a)) << "a room on every address of this machine";
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), 0x7f000001u);
    EXPECT_EQ(ntohs(a.sin_port), 7780);
}

// want_addr and want_port are compared only when want is 0; the refused cases leave them at 0.
struct HostportCase {
    const char *name;
    std::string text;
    int want;
    uint32_t want_addr;
    int want_port;
};

class LanHostport : public ::testing::TestWithParam<HostportCase> {};

TEST_P(LanHostport, ParsesOrRefuses) {
    const HostportCase &c = GetParam();
    sockaddr_in a{};
    // A port of 1 is planted so that the port_0 case proves the function wrote 0 and did not
    // merely leave the field alone.
    a.sin_port = htons(1);
    EXPECT_EQ(netplay_hostport_addr(c.text.c_str(), &a), c.want);
    if (c.want == 0) {
        EXPECT_EQ(ntohl(a.sin_addr.s_addr), c.want_addr);
        EXPECT_EQ(ntohs(a.sin_port), c.want_port);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LanHostport,
    ::testing::Values(HostportCase{"empty_host_any", ":7000", 0, 0, 7000},
                      HostportCase{"zero_host_any", "0.0.0.0:7000", 0, 0, 7000},
                      HostportCase{"dotted", "10.1.2.3:65535", 0, 0x0a010203u, 65535},
                      HostportCase{"port_0", "10.1.2.3:0", 0, 0x0a010203u, 0},
                      HostportCase{"ends_with_colon", "10.1.2.3:", -1, 0, 0},
                      HostportCase{"port_with_letter", "10.1.2.3:70a", -1, 0, 0},
                      HostportCase{"port_above_65535", "10.1.2.3:65536", -1, 0, 0},
                      HostportCase{"no_colon", "10.1.2.3", -1, 0, 0},
                      HostportCase{"host_128", std::string(128, 'h') + ":1", -1, 0, 0}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(LanIds, OlderPeerIdFromItsAddress) {
    sockaddr_in a{};
    a.sin_addr.s_addr = htonl(0xc0a80114u);
    a.sin_port = htons(50000);
    EXPECT_EQ(ae_np_lan_legacy_id(a), "kvel1-c0a80114-c350");
}

// 32 hex digits and 4 dashes make the 36 characters. Asking twice must give the same id, since the
// other tests match a seat to its player by it.
TEST(LanIds, LocalIdHasTheUuidLayoutAndStays) {
    const std::string id = ae_np_lan_local_player_id();
    ASSERT_EQ(id.size(), 36u);
    for (size_t i = 0; i < id.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) EXPECT_EQ(id[i], '-');
        else EXPECT_TRUE(std::isxdigit((unsigned char)id[i]) && !std::isupper((unsigned char)id[i])) << id;
    }
    EXPECT_EQ(id, ae_np_lan_local_player_id());
}

// The room is given values out of range on purpose: session 0 and seat count 1 must not reach the
// wire as they are. The input delay of 40 goes out as 20 and the prediction of 1 as 2, while
// rollback 0 is left alone. The stored password text must not appear in the beacon.
TEST(LanBeacon, RepairsSessionAndSeatCount) {
    AeLanLobbyState room;
    room.endpoint = "0.0.0.0:7777";
    room.session_id = 0;
    room.seat_count = 1;
    room.seat_names[0] = "H";
    room.password = "digest";
    AeLanMatchSettings settings;
    settings.input_delay = 40;
    settings.input_prediction = 1;
    settings.rollback = 0;
    char out[768];
    const int len = ae_np_lan_format_beacon(out, room, settings);
    EXPECT_EQ(std::string(out, (size_t)len), "KVEL1 BEACON\nLAN Lobby\nPSX\n0.0.0.0:7777\n1\n2\n1\n1\n20\n2\n0\n");
}

// An empty name goes out as Player, but an empty password keeps its empty line, so that the lines
// after it hold their positions. In the appendix a zero checksum is an empty line, and 0x1234abcd
// is written as eight hex digits.
TEST(LanJoin, AppendixFollowsTheOffer) {
    char buf[448];
    int len = 0;
    ae_np_lan_format_join(buf, &len, "id", "", "pw");
    AeLanLocalOffer offer{};
    ae_np_lan_append_bios_join(buf, &len, offer);
    EXPECT_EQ(std::string(buf, (size_t)len), "KVEL3 JOIN\nid\nPlayer\npw\nopenbios\n1\n0\n0\n0\n\n");
    // The buffer and len are reused without a reset: formatting a join starts again at the front,
    // and only the appendix call adds to what is there.
    ae_np_lan_format_join(buf, &len, "id", "Ann", "");
    offer = {1, 0, 1, 1, 0x1234abcd, 1, 1, 0};
    ae_np_lan_append_bios_join(buf, &len, offer);
    EXPECT_EQ(std::string(buf, (size_t)len), "KVEL3 JOIN\nid\nAnn\n\nscph1001\n1\n1\n1\n0\n1234abcd\n");
}

// With the terminator, 447 characters fill all 448 bytes. Appending must then change nothing, and
// the result must still parse as a join that simply has no appendix.
TEST(LanJoin, FullFirstLinesGoWithoutTheAppendix) {
    char buf[448];
    int len = 0;
    const std::string name(431, 'n');   // 11 + 3 + 432 + 1 = 447: the buffer is full
    ae_np_lan_format_join(buf, &len, "id", name.c_str(), "");
    ae_np_lan_append_bios_join(buf, &len, AeLanLocalOffer{});
    EXPECT_EQ(len, 447);
    EXPECT_EQ(std::strlen(buf), 447u);
    AeLanJoin j;
    ASSERT_EQ(ae_np_lan_parse_join(buf, (size_t)len, &j), 0);
    EXPECT_EQ(j.version, 3);
    EXPECT_EQ(j.id, "id");
    EXPECT_FALSE(j.has_appendix);
}

// Six characters of room are left, 447 - 441, so the appendix is cut in the middle of openbios
// rather than left out.
TEST(LanJoin, AppendixCutAt448) {
    char buf[448];
    int len = 0;
    const std::string name(425, 'n');   // 11 + 3 + 426 + 1 = 441 before the appendix
    ae_np_lan_format_join(buf, &len, "id", name.c_str(), "");
    ASSERT_EQ(len, 441);
    ae_np_lan_append_bios_join(buf, &len, AeLanLocalOffer{});
    EXPECT_EQ(len, 447);
    // Built from the bare pointer, so it reads up to the terminator and also proves that the cut
    // text is still terminated.
    EXPECT_EQ(std::string(buf + 441), "openbi");
}

// The fields after want describe an accepted join and are not looked at when the case expects a
// refusal.
struct JoinCase {
    const char *name;
    std::string text;
    int want;
    int want_version;
    std::string want_id, want_name, want_password;
    bool want_appendix, want_bios_ok, want_card_ok;
    std::string want_token;
};

class LanJoinParse : public ::testing::TestWithParam<JoinCase> {};

TEST_P(LanJoinParse, FieldsOrRefusal) {
    const JoinCase &c = GetParam();
    AeLanJoin j;
    ASSERT_EQ(ae_np_lan_parse_join(c.text.data(), c.text.size(), &j), c.want);
    if (c.want != 0) return;
    EXPECT_EQ(j.version, c.want_version);
    EXPECT_EQ(j.id, c.want_id);
    EXPECT_EQ(j.name, c.want_name);
    EXPECT_EQ(j.password_line, c.want_password);
    EXPECT_EQ(j.has_appendix, c.want_appendix);
    EXPECT_EQ(j.bios_ok, c.want_bios_ok);
    EXPECT_EQ(j.card_ok, c.want_card_ok);
    EXPECT_EQ(j.token, c.want_token);
}

// The last line needed, the password, may lack its newline, but a name without one is refused.
// Damage inside the appendix does not refuse the join: it only clears bios_ok or card_ok, so 1x as
// an ability still returns 0 with has_appendix set. The older KVEL1 form has no id line, so its id
// stays empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanJoinParse,
    ::testing::Values(
        JoinCase{"part_form", "KVEL3 JOIN\nid\nAnn\npw\n", 0, 3, "id", "Ann", "pw", false, false, false, ""},
        JoinCase{"password_without_newline", "KVEL3 JOIN\nid\nAnn\npw", 0, 3, "id", "Ann", "pw", false, false, false,
                 ""},
        JoinCase{"no_name_line_end", "KVEL3 JOIN\nid\nAnn", -1, 0, "", "", "", false, false, false, ""},
        JoinCase{"full_appendix", "KVEL3 JOIN\nid\nA\n\nopenbios\n1\n0\n1\n1\n\n", 0, 3, "id", "A", "", true, true,
                 true, ""},
        JoinCase{"unknown_image", "KVEL3 JOIN\nid\nA\n\nother\n1\n0\n1\n1\n\n", 0, 3, "id", "A", "", true, false,
                 true, ""},
        JoinCase{"ability_not_a_number", "KVEL3 JOIN\nid\nA\n\nopenbios\n1x\n0\n", 0, 3, "id", "A", "", true, false,
                 false, ""},
        JoinCase{"card_share_line_empty", "KVEL3 JOIN\nid\nA\n\nopenbios\n1\n0\n1\n\n", 0, 3, "id", "A", "", true,
                 true, false, ""},
        JoinCase{"token_after_appendix", "KVEL3 JOIN\nid\nA\n\nopenbios\n1\n0\n0\n0\n\ntoken:abc\n", 0, 3, "id", "A",
                 "", true, true, true, "abc"},
        JoinCase{"older_join", "KVEL1 JOIN\nAnn\npw", 0, 1, "", "Ann", "pw", false, false, false, ""},
        JoinCase{"older_join_no_name_end", "KVEL1 JOIN\nAnn", -1, 0, "", "", "", false, false, false, ""},
        JoinCase{"other_verb", "KVEL4 JOIN\nid\nAnn\n", -1, 0, "", "", "", false, false, false, ""}),
    [](const auto &i) { return std::string(i.param.name); });

// The length is 5 for the hmac: prefix plus 64 more characters. Each later comparison changes one
// input by one character, the nonce, the id or the password, and the proof must differ every time.
TEST(LanJoin, ProofBindsNonceAndId) {
    const std::string digest = ae_np_lan_password_digest("secret");
    const std::string p = ae_np_lan_join_proof(digest, "00112233445566778899aabbccddeeff", "id");
    EXPECT_EQ(p.size(), 69u);
    EXPECT_EQ(p.compare(0, 5, "hmac:"), 0);
    EXPECT_EQ(p.find("secret"), std::string::npos);
    EXPECT_NE(p, ae_np_lan_join_proof(digest, "00112233445566778899aabbccddeefe", "id"));
    EXPECT_NE(p, ae_np_lan_join_proof(digest, "00112233445566778899aabbccddeeff", "ie"));
    EXPECT_NE(p, ae_np_lan_join_proof(ae_np_lan_password_digest("secreT"), "00112233445566778899aabbccddeeff", "id"));
}

// The order shared by the start tests. Only the checksum and the options text vary, as these
// decide how the message ends.
AeLanStartOrder order_of(uint32_t crc, const char *json) {
    AeLanStartOrder o{};
    o.session_id = 7;
    o.settings.input_delay = 3;
    o.settings.input_prediction = 4;
    o.settings.rollback = 0;
    o.bios_token = "scph1001";
    o.bios_crc = crc;
    o.memcard_active = 1;
    o.options_json = json;
    return o;
}

// The KVEL1 text ends in a checksum line, left empty when the checksum is 0. The KVEL6 text has
// the options JSON in its place, with no newline after it.
TEST(LanStart, EndingsOfBothVersions) {
    EXPECT_EQ(ae_np_lan_format_start(order_of(0x1234abcd, ""), false),
              "KVEL1 START\n7\n3\n4\n0\nscph1001\n1\n1234abcd\n");
    EXPECT_EQ(ae_np_lan_format_start(order_of(0, ""), false), "KVEL1 START\n7\n3\n4\n0\nscph1001\n1\n\n");
    EXPECT_EQ(ae_np_lan_format_start(order_of(0, "{\"v\":1}"), true), "KVEL6 START\n7\n3\n4\n0\nscph1001\n1\n{\"v\":1}");
}

TEST(LanStart, GuestReadsTheOrder) {
    const std::string text = ae_np_lan_format_start(order_of(0x1234abcd, ""), false);
    AeLanStartOrder o{};
    // Starts as the opposite of the expected result, so the check below fails unless the parser
    // writes it.
    bool session_only = true;
    ASSERT_EQ(ae_np_lan_parse_start(text.data(), text.size(), false, &o, &session_only), 0);
    EXPECT_FALSE(session_only);
    EXPECT_EQ(o.session_id, 7u);
    EXPECT_EQ(o.settings.input_delay, 3);
    EXPECT_EQ(o.settings.input_prediction, 4);
    EXPECT_EQ(o.settings.rollback, 0);
    EXPECT_EQ(o.bios_token, "scph1001");
    EXPECT_EQ(o.bios_crc, 0x1234abcdu);
    EXPECT_EQ(o.memcard_active, 1);
}

// The first order has an empty token line but carries the checksum 1234abcd: the token becomes
// openbios and the checksum is dropped to 0.
TEST(LanStart, EmptyTokenMeansOpenBiosAndFirstLineAloneOnlyTheSession) {
    const std::string empty_token = "KVEL1 START\n9\n6\n10\n1\n\n0\n1234abcd\n";
    AeLanStartOrder o{};
    bool session_only = false;
    ASSERT_EQ(ae_np_lan_parse_start(empty_token.data(), empty_token.size(), false, &o, &session_only), 0);
    EXPECT_EQ(o.bios_token, "openbios");
    EXPECT_EQ(o.bios_crc, 0u);
    // Filled with values beforehand to show what a session-only order does to them: the session id
    // becomes 12, memcard_active is cleared from 1 to 0, and the input delay stays 3.
    AeLanStartOrder keep = order_of(0, "");
    keep.memcard_active = 1;
    const std::string only = "KVEL1 START\n12";
    ASSERT_EQ(ae_np_lan_parse_start(only.data(), only.size(), false, &keep, &session_only), 0);
    EXPECT_TRUE(session_only);
    EXPECT_EQ(keep.session_id, 12u);
    EXPECT_EQ(keep.memcard_active, 0);
    EXPECT_EQ(keep.settings.input_delay, 3);
}

// Each order breaks one rule. The first is well formed but comes with the negotiation argument
// false; the second passes true, so that its text is the only reason left. A session of -7 must be
// refused, not wrapped into a large unsigned number.
TEST(LanStart, RefusedOrders) {
    AeLanStartOrder o{};
    bool session_only = false;
    const std::string v6 = "KVEL6 START\n7\n3\n4\n0\nopenbios\n0\n{\"v\":1,\"match_caps\":{}}";
    EXPECT_EQ(ae_np_lan_parse_start(v6.data(), v6.size(), false, &o, &session_only), -1) << "negotiation off";
    const std::string bad_json = "KVEL6 START\n7\n3\n4\n0\nopenbios\n0\nnot json";
    EXPECT_EQ(ae_np_lan_parse_start(bad_json.data(), bad_json.size(), true, &o, &session_only), -1);
    const std::string bad_number = "KVEL1 START\n7\n3x\n4\n0\nopenbios\n0\n\n";
    EXPECT_EQ(ae_np_lan_parse_start(bad_number.data(), bad_number.size(), false, &o, &session_only), -1);
    const std::string bad_session = "KVEL1 START\n-7\n";
    EXPECT_EQ(ae_np_lan_parse_start(bad_session.data(), bad_session.size(), false, &o, &session_only), -1);
}

// The host sits in seat 1 and a guest in seat 3, with seats 0 and 2 empty, so a writer that skips
// empty seats or assumes the host is in seat 0 gives a different text.
AeLanLobbyState four_seats() {
    AeLanLobbyState room;
    room.seat_count = 4;
    room.host_seat = 1;
    room.session_id = 0;
    room.started = true;
    room.seat_names[1] = "H";
    room.seat_ids[1] = "h";
    room.seat_names[3] = "G";
    room.seat_ids[3] = "g";
    return room;
}

// Session 0 goes out as 1 in all three. Version 3 writes two lines for a seat, version 4 adds four
// BIOS numbers, and version 5 adds three memory card numbers after those and a fifth header line
// for the last argument. The seat's checksum 0x1234 appears in none of them.
TEST(LanUpdate, ThreeVersionsOfOneRoom) {
    AeLanSeatBios bios[8] = {};
    AeLanSeatMemcard cards[8] = {};
    bios[3] = {1, 0, 1, 1, 0x1234};
    cards[3] = {1, 1, 0};
    const AeLanLobbyState room = four_seats();
    EXPECT_EQ(ae_np_lan_format_update(3, room, bios, cards, true), "KVEL3 UPDATE\n4\n1\n1\n1\n\n\nh\nH\n\n\ng\nG\n");
    EXPECT_EQ(ae_np_lan_format_update(4, room, bios, cards, true),
              "KVEL4 UPDATE\n4\n1\n1\n1\n\n\n0\n0\n0\n0\nh\nH\n0\n0\n0\n0\n\n\n0\n0\n0\n0\ng\nG\n1\n0\n1\n1\n");
    EXPECT_EQ(ae_np_lan_format_update(5, room, bios, cards, true),
              "KVEL5 UPDATE\n4\n1\n1\n1\n1\n\n\n0\n0\n0\n0\n0\n0\n0\nh\nH\n0\n0\n0\n0\n0\n0\n0\n\n\n0\n0\n0\n0\n0\n0\n0\n"
              "g\nG\n1\n0\n1\n1\n1\n1\n0\n");
}

// Each seat takes 2 + 301 = 303 bytes. Four make 1212, so with the short header the fifth still
// starts below 1408; five make 1515, so a sixth is not begun. Each name repeats its own letter,
// which shows which seats got in.
TEST(LanUpdate, SeatLinesStopAtTheLimit) {
    AeLanLobbyState room;
    room.seat_count = 8;
    for (int i = 0; i < 8; ++i) room.seat_names[i] = std::string(300, 'a' + (char)i), room.seat_ids[i] = "i";
    AeLanSeatBios bios[8] = {};
    AeLanSeatMemcard cards[8] = {};
    const std::string v3 = ae_np_lan_format_update(3, room, bios, cards, false);
    EXPECT_LT(v3.size(), 1536u);
    EXPECT_NE(v3.find(std::string(300, 'e')), std::string::npos);   // 5 seats fit below 1408
    EXPECT_EQ(v3.find(std::string(300, 'f')), std::string::npos);
}

TEST(LanUpdate, VersionFiveReadsBack) {
    AeLanSeatBios bios[8] = {};
    AeLanSeatMemcard cards[8] = {};
    bios[3] = {1, 0, 0, 1, 0};
    cards[3] = {1, 1, 1};
    const std::string text = ae_np_lan_format_update(5, four_seats(), bios, cards, true);
    AeLanLobbyState room;
    AeLanSeatBios b[8];
    AeLanSeatMemcard c[8];
    int32_t allow = 0;
    // The parser takes the body alone: 13 is the length of the KVEL5 UPDATE line with its newline.
    ASSERT_EQ(ae_np_lan_parse_kvel5_update(text.c_str() + 13, &room, b, c, &allow), 0);
    EXPECT_EQ(room.seat_count, 4);
    EXPECT_EQ(room.host_seat, 1);
    EXPECT_TRUE(room.started);
    // The room was written with session 0, so it reads back as 1 and not as the original value.
    EXPECT_EQ(room.session_id, 1u);
    EXPECT_EQ(room.seat_ids[3], "g");
    EXPECT_EQ(allow, 1);
    EXPECT_EQ(b[3].present, 1);
    EXPECT_EQ(b[3].can_scph1001, 1);
    EXPECT_EQ(b[0].present, 0);
    // Seat 0 was written with zeros throughout, yet it reads back as able to use openbios.
    EXPECT_EQ(b[0].can_openbios, 1);
    EXPECT_EQ(c[3].share, 1);
    // The two characters taken off are the final 1 and its newline, so the body ends one line
    // short.
    std::string cut = text.substr(13, text.size() - 13 - 2);   // last flag without its "\n"
    AeLanLobbyState untouched;
    untouched.room_name = "kept";
    EXPECT_EQ(ae_np_lan_parse_kvel5_update(cut.c_str(), &untouched, b, c, &allow), -1);
    EXPECT_EQ(untouched.room_name, "kept");
    // 2 is the seat count of a fresh record. The 4 in the cut body must not reach it, so nothing
    // is stored until the whole body has been read.
    EXPECT_EQ(untouched.seat_count, 2);
}

// want_names and want_ids may be shorter than the seat count: only the seats listed are compared.
struct BodyCase {
    const char *name;
    int version;
    std::string body;
    int want;
    int want_seats;
    std::vector<std::string> want_names;
    std::vector<std::string> want_ids;
};

class LanUpdateBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(LanUpdateBody, ParsesOrLeavesTheRecord) {
    const BodyCase &c = GetParam();
    AeLanLobbyState room;
    // Planted values. The room name must survive in every case, and the old seat name must survive
    // a refusal.
    room.room_name = "kept";
    room.seat_names[0] = "old";
    std::string body = c.body;
    const int got = c.version == 3 ? ae_np_lan_parse_kvel3_update(body.data(), &room)
                                   : ae_np_lan_parse_kvel2_update(body.data(), &room);
    ASSERT_EQ(got, c.want);
    EXPECT_EQ(room.room_name, "kept");
    if (c.want != 0) {
        EXPECT_EQ(room.seat_names[0], "old");
        return;
    }
    EXPECT_EQ(room.seat_count, c.want_seats);
    for (size_t i = 0; i < c.want_names.size(); ++i) EXPECT_EQ(room.seat_names[i], c.want_names[i]) << i;
    for (size_t i = 0; i < c.want_ids.size(); ++i) EXPECT_EQ(room.seat_ids[i], c.want_ids[i]) << i;
}

// In version 3 only the very last name may lack its newline; an id without one is refused. A seat
// count of 12 is clamped to 8, and the body holds exactly eight pairs to match. Version 2 has no
// id lines, so the ids read as empty, and seats whose names are missing read as empty instead of
// causing a refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanUpdateBody,
    ::testing::Values(
        BodyCase{"v3_last_name_without_newline", 3, "2\n0\n0\n5\nh\nH\ng\nG", 0, 2, {"H", "G"}, {"h", "g"}},
        BodyCase{"v3_id_line_without_newline", 3, "2\n0\n0\n5\nh\nH\ng", -1, 0, {}, {}},
        BodyCase{"v3_first_id_without_newline", 3, "2\n0\n0\n5\nh", -1, 0, {}, {}},
        BodyCase{"v3_header_short", 3, "2\n0\n0\n5", -1, 0, {}, {}},
        BodyCase{"v3_header_not_a_number", 3, "2\n0x\n0\n5\nh\nH\ng\nG\n", -1, 0, {}, {}},
        BodyCase{"v3_seat_count_clamped", 3, "12\n0\n0\n5\n" + std::string("i\nn\ni\nn\ni\nn\ni\nn\ni\nn\ni\nn\ni\nn\ni\nn\n"), 0, 8, {"n", "n"},
                 {"i", "i"}},
        BodyCase{"v2_names_only", 2, "3\n1\n0\n5\nA\nB\nC", 0, 3, {"A", "B", "C"}, {"", "", ""}},
        BodyCase{"v2_fewer_names", 2, "3\n1\n0\n5\nA\n", 0, 3, {"A", "", ""}, {}},
        BodyCase{"v2_header_short", 2, "3\n1\n0\n", -1, 0, {}, {}}),
    [](const auto &i) { return std::string(i.param.name); });

}  // namespace
