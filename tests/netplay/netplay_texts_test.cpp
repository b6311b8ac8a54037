// The session's pure rules: the BIOS settlement and its texts, the exit reasons, the start
// failure texts, the final boot mismatch, the transport decision and the hub's seat mapping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psx_netplay.h"

namespace {

// Feeds fixed inputs to the session's pure functions and compares the returned codes and texts
// with expected values. Most tests are tables: a struct pairs one set of inputs with the wanted
// result, a TEST_P body makes the call, and the case's name becomes part of the test name. The
// functions write into structs or buffers owned by the caller, so several tests fill these with
// marker values first, to prove that a result was written or deliberately left alone. The tests
// share only constants, so they can run in any order.
const uint32_t kScph1001 = 0x37157331u, kScph5500 = 0xFF3EEB8Cu;

// The third field is derived from the CRC, so passing crc 0 describes a player who answered but
// has no retail image: offer(0, 1, 0, 1) gives {1, 1, 0, 0, 0, 1}. The leading 1 is what separates
// such an answer from kAbsent.
NetplayBiosOffer offer(uint32_t crc, int can_openbios, int prefer_openbios, int is_host) {
    return NetplayBiosOffer{1, can_openbios, crc != 0, prefer_openbios, crc, is_host};
}
// All fields are zero, including the first one that offer() sets to 1, so this seat can supply
// neither a retail image nor OpenBIOS.
const NetplayBiosOffer kAbsent{};

// kind 0 settles on OpenBIOS, 1 on the retail image named by crc, and 2 is a refusal; crc stays 0
// unless kind is 1. conflict_a and conflict_b are indexes into offers that explain a refusal, with
// -1 for unused.
struct SettleCase {
    const char *name;
    std::vector<NetplayBiosOffer> offers;
    int kind;
    uint32_t crc;
    int conflict_a, conflict_b;
};

class BiosSettle : public ::testing::TestWithParam<SettleCase> {};

TEST_P(BiosSettle, PicksTheCommonBiosOrRefuses) {
    const SettleCase &c = GetParam();
    NetplayBiosSettlement s{};
    // For no_offers the count is 0 and data() may be null, so the settlement has to cope with an
    // empty list without reading it.
    netplay_bios_settle(&s, c.offers.data(), (int)c.offers.size());
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.retail_crc, c.crc);
    EXPECT_EQ(s.conflict_a, c.conflict_a);
    EXPECT_EQ(s.conflict_b, c.conflict_b);
}

// A shared retail image wins even when the guest alone prefers OpenBIOS; it gives way when both
// prefer it. With different images the outcome hangs on can_openbios: 1 and 1 settle on kind 0,
// while 1 and 0 leave nothing in common, so kind is 2 with conflicts 0 and 1. An absent offer is
// reported alone, as conflicts 1 and -1. The names must be unique and free of spaces, because the
// lambda hands them to gtest as test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, BiosSettle,
    ::testing::Values(
        SettleCase{"no_offers", {}, 0, 0, -1, -1},
        SettleCase{"same_retail", {offer(kScph1001, 0, 0, 1), offer(kScph1001, 0, 0, 0)}, 1, kScph1001, -1, -1},
        SettleCase{"guest_prefers_openbios_host_retail",
                   {offer(kScph1001, 1, 0, 1), offer(kScph1001, 1, 1, 0)}, 1, kScph1001, -1, -1},
        SettleCase{"both_prefer_openbios", {offer(kScph1001, 1, 1, 1), offer(kScph1001, 1, 1, 0)}, 0, 0, -1, -1},
        SettleCase{"different_retail_all_openbios", {offer(kScph1001, 1, 0, 1), offer(kScph5500, 1, 0, 0)}, 0, 0,
                   -1, -1},
        SettleCase{"different_retail_one_without_openbios",
                   {offer(kScph1001, 1, 0, 1), offer(kScph5500, 0, 0, 0)}, 2, 0, 0, 1},
        SettleCase{"absent_offer_and_no_openbios", {offer(kScph1001, 0, 0, 1), kAbsent}, 2, 0, 1, -1},
        SettleCase{"no_retail_image_anywhere", {offer(0, 1, 0, 1), offer(0, 1, 0, 0)}, 0, 0, -1, -1}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(BiosSettleText, RefusalNamesBothImagesOrSaysOneIsMissing) {
    const NetplayBiosOffer differ[2] = {offer(kScph1001, 1, 0, 1), offer(kScph5500, 0, 0, 0)};
    NetplayBiosSettlement s{};
    netplay_bios_settle(&s, differ, 2);
    char text[256];
    netplay_bios_describe_refusal(&s, differ, 2, text, sizeof text);
    EXPECT_STREQ(text, "Players use different BIOS images (SCPH-1001 and SCPH-5500), and not everyone has OpenBIOS. "
                       "Use the same BIOS dump.");
    const NetplayBiosOffer missing[2] = {offer(kScph1001, 0, 0, 1), kAbsent};
    // The same settlement struct is used again, so the conflict pair 0 and 1 of the first refusal
    // must be overwritten with 1 and -1. A leftover second index would select the wrong sentence.
    netplay_bios_settle(&s, missing, 2);
    netplay_bios_describe_refusal(&s, missing, 2, text, sizeof text);
    EXPECT_STREQ(text, "A player has no usable BIOS dump for this game (or an older build), and not everyone has "
                       "OpenBIOS.");
    // Built by hand with kind 1, an agreement. The buffer still holds the previous refusal, so the
    // empty string shows that the function clears it instead of returning early.
    const NetplayBiosSettlement agreed{1, kScph1001, -1, -1};
    netplay_bios_describe_refusal(&agreed, differ, 2, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST(BiosSettleText, TokensAndNames) {
    EXPECT_STREQ(netplay_bios_token(0), "openbios");
    EXPECT_STREQ(netplay_bios_token(1), "scph1001");
    // A refusal has no BIOS to name, so its token is empty, not null.
    EXPECT_STREQ(netplay_bios_token(2), "");
    char text[32] = "x";
    // CRC 0 means that there is no image, so it formats as an empty string and not as eight zeros.
    // The "x" put in beforehand proves the write.
    netplay_bios_format_crc(0, text, sizeof text);
    EXPECT_STREQ(text, "");
    // Leading zeros are kept and the digits are lower case: 0xBEEF becomes "0000beef", always
    // eight characters wide.
    netplay_bios_format_crc(0x0000BEEFu, text, sizeof text);
    EXPECT_STREQ(text, "0000beef");
    // A CRC the table knows is shown by its model name; another falls back to "BIOS " and its
    // eight hex digits.
    netplay_bios_describe_crc(0xD786F0B9u, text, sizeof text);
    EXPECT_STREQ(text, "SCPH-5552");
    netplay_bios_describe_crc(0x12345678u, text, sizeof text);
    EXPECT_STREQ(text, "BIOS 12345678");
}

// A crc of 0 is the parser's answer for rejected text, which fits the rule that 0 stands for no
// image.
struct CrcCase {
    const char *name;
    const char *text;
    uint32_t crc;
};
class BiosParseCrc : public ::testing::TestWithParam<CrcCase> {};
// The whole text has to match once the surrounding blanks are gone. "371573310" would yield a
// plausible CRC if parsing stopped after eight digits, and "0x37157331" would pass a plain
// strtoul; both must give 0, as must a null pointer.
TEST_P(BiosParseCrc, EightDigitsBetweenBlanks) { EXPECT_EQ(netplay_bios_parse_crc(GetParam().text), GetParam().crc); }
INSTANTIATE_TEST_SUITE_P(Cases, BiosParseCrc,
                         ::testing::Values(CrcCase{"blanks_around", " \t37157331\r\n", 0x37157331u},
                                           CrcCase{"upper_case", "FF3EEB8C", 0xFF3EEB8Cu},
                                           CrcCase{"seven_digits", "3715733", 0},
                                           CrcCase{"nine_digits", "371573310", 0},
                                           CrcCase{"hex_prefix", "0x37157331", 0},
                                           CrcCase{"trailing_letter", "37157331x", 0},
                                           CrcCase{"empty", "", 0}, CrcCase{"null", nullptr, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayExitReason, KnownKeysHaveTextsOthersNone) {
    EXPECT_STREQ(netplay_exit_reason_text("netplay_link_stall"),
                 "The match ended: could not connect to the other player in time.");
    EXPECT_STREQ(netplay_exit_reason_text("netplay_admit_stall"),
                 "The match ended: the players' games stopped running in step.");
    // A key without a text gives nullptr, not an empty string, so a caller has to test the pointer
    // before printing it. A null key is accepted and gives the same answer.
    EXPECT_EQ(netplay_exit_reason_text("netplay_escape"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text("netplay_start_failed"), nullptr);
    EXPECT_EQ(netplay_exit_reason_text(nullptr), nullptr);
}

// The categories choose the sentence for code -3: 1 is about opening the listen port, 2 a listen
// address that can't be read, 3 the socket, 4 the other player's address, and 0 the general line.
// built 0 overrides all of it, as not_built shows with an otherwise valid port error.
struct FailureCase {
    const char *name;
    int code, built, category, sys_errno;
    const char *bind, *peer, *sys_text, *want;
};
class NetplayStartFailureText : public ::testing::TestWithParam<FailureCase> {};
TEST_P(NetplayStartFailureText, SaysWhatFailed) {
    const FailureCase &c = GetParam();
    // The buffer starts with old text, so a path that forgets to write shows up as "stale".
    char out[512] = "stale";
    netplay_start_failure_text(c.code, c.built, c.bind, c.peer, c.category, c.sys_errno, c.sys_text, out, sizeof out);
    EXPECT_STREQ(out, c.want);
}
// FailureCase stores raw pointers, so this string has to live at namespace scope: a temporary
// would be gone by the time the test body reads sys_text.
const std::string k81(81, 'a');
// Errors 10048 and 98 lead to the same advice, since systems number a held port differently. The
// system's own text is added only where no specific advice exists (error 5), and is dropped when
// it is too long or holds a control character such as the tab. A bind of ":7777" has an empty
// host, which is shown as 0.0.0.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetplayStartFailureText,
    ::testing::Values(
        FailureCase{"in_use_empty_host", -3, 1, 1, 10048, ":7777", "", "",
                    "Netplay could not open UDP port 7777 on 0.0.0.0 (system error 10048). Another program or the "
                    "operating system holds that port. Choose another port and start again."},
        FailureCase{"in_use_linux", -3, 1, 1, 98, "127.0.0.1:7001", "", "Address already in use",
                    "Netplay could not open UDP port 7001 on 127.0.0.1 (system error 98). Another program or the "
                    "operating system holds that port. Choose another port and start again."},
        FailureCase{"access_denied", -3, 1, 1, 13, "0.0.0.0:80", "", "",
                    "Netplay could not open UDP port 80 on 0.0.0.0 (system error 13). The operating system does not "
                    "allow this port. Choose another port and start again."},
        FailureCase{"not_local_address", -3, 1, 1, 99, "10.9.9.9:7777", "", "",
                    "Netplay could not listen on 10.9.9.9 (system error 99). That address is not one of this "
                    "computer's addresses. Check the listen address and start again."},
        FailureCase{"other_errno_with_text", -3, 1, 1, 5, "1.2.3.4:9", "", "I/O error",
                    "Netplay could not open UDP port 9 on 1.2.3.4 (system error 5: I/O error)."},
        FailureCase{"system_text_too_long", -3, 1, 3, 24, "", "", k81.c_str(),
                    "Netplay could not open a network socket (system error 24)."},
        FailureCase{"system_text_not_printable", -3, 1, 3, 24, "", "", "bad\ttext",
                    "Netplay could not open a network socket (system error 24)."},
        FailureCase{"not_an_address", -3, 1, 2, 0, "nonsense", "", "",
                    "Netplay could not start: \"nonsense\" is not an address and a port to listen on."},
        FailureCase{"peer_unusable", -3, 1, 4, 0, "0.0.0.0:7777", "host:0", "",
                    "Netplay could not start: the other player's address \"host:0\" could not be used."},
        FailureCase{"lan_other", -3, 1, 0, 0, "0.0.0.0:7777", "", "",
                    "Netplay could not start its connection on 0.0.0.0:7777."},
        FailureCase{"online", -4, 1, -1, 0, "", "", "", "Netplay could not start the online connection."},
        FailureCase{"other_code", -5, 1, -1, 0, nullptr, nullptr, nullptr, "Netplay could not start (code -5)."},
        FailureCase{"not_built", -3, 0, 1, 98, "", "", "",
                    "This build has no netplay: it was built without the netplay library."}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(NetplayStartFailureText, NullOrEmptyOutputIsLeftAlone) {
    char out[4] = "abc";
    // Size 0 forbids even the terminator, so all four bytes of "abc" must survive. The call with a
    // null buffer and size 16 passes simply by returning.
    netplay_start_failure_text(-5, 1, "", "", 0, 0, "", out, 0);
    EXPECT_STREQ(out, "abc");
    netplay_start_failure_text(-5, 1, "", "", 0, 0, "", nullptr, 16);
}

// since is the time at which the mismatch was first seen, with 0 meaning none is pending.
struct MismatchCase {
    uint32_t since, now, limit;
    int want;
};
class NetplayBootMismatch : public ::testing::TestWithParam<MismatchCase> {};
TEST_P(NetplayBootMismatch, FinalOnceTheLimitPassed) {
    const MismatchCase &c = GetParam();
    EXPECT_EQ(netplay_boot_mismatch_final(c.since, c.now, c.limit), c.want);
}
// The limit is inclusive: 4000 - 1000 = 3000 is final, 3999 - 1000 = 2999 is not. since 0 is never
// final, although 9000 exceeds the limit. The last case crosses the 32-bit wrap: 3000 - 0xFFFFFF00
// is 3256 in unsigned arithmetic, so elapsed time must be computed by subtraction and not by
// comparing since + limit with now.
INSTANTIATE_TEST_SUITE_P(Cases, NetplayBootMismatch,
                         ::testing::Values(MismatchCase{0, 9000, 3000, 0}, MismatchCase{1000, 4000, 3000, 1},
                                           MismatchCase{1000, 3999, 3000, 0},
                                           MismatchCase{0xFFFFFF00u, 3000, 3000, 1}));

// want is -1 when no transport can be chosen yet or at all; 1 is ICE, 2 the ICE hub and 0 the
// plain connection.
struct DecideCase {
    const char *name;
    int transport, ice_host_relay, host_relay, server_relay, in_lobby, has_peer, ice_available, want;
};
class TransportDecide : public ::testing::TestWithParam<DecideCase> {};
TEST_P(TransportDecide, FirstMatchingRule) {
    const DecideCase &c = GetParam();
    // Seven ints are passed by position, so the compiler can't notice two swapped arguments; the
    // order here must follow the declaration.
    EXPECT_EQ(psx_transport_decide(c.transport, c.ice_host_relay, c.host_relay, c.server_relay, c.in_lobby, c.has_peer,
                                   c.ice_available),
              c.want);
}
// Neighbouring cases differ by few inputs to pin the order of the rules. Changing transport from 0
// to 2 turns the ICE hub's answer from 2 into -1, because a forced LAN contradicts it. Missing ICE
// support falls back to 0 for a plain ICE request, but gives -1 for the hub, which can't work
// without it.
INSTANTIATE_TEST_SUITE_P(Cases, TransportDecide,
                         ::testing::Values(DecideCase{"ice_without_lobby", 1, 0, 0, 0, 0, 0, 1, 1},
                                           DecideCase{"ice_in_room_without_peer", 1, 0, 0, 0, 1, 0, 1, -1},
                                           DecideCase{"in_room_with_peer", 1, 0, 0, 0, 1, 1, 1, 0},
                                           DecideCase{"ice_hub", 0, 1, 0, 0, 1, 0, 1, 2},
                                           DecideCase{"ice_hub_lan_forced", 2, 1, 0, 0, 1, 0, 1, -1},
                                           DecideCase{"ice_hub_without_ice", 0, 1, 0, 0, 0, 0, 0, -1},
                                           DecideCase{"host_relay", 1, 0, 1, 0, 1, 0, 1, 0},
                                           DecideCase{"lan_forced", 2, 0, 0, 1, 1, 0, 1, 0},
                                           DecideCase{"server_relay_without_peer", 0, 0, 0, 1, 0, 0, 1, -1},
                                           DecideCase{"automatic", 0, 0, 0, 0, 0, 0, 1, 0},
                                           DecideCase{"ice_not_available", 1, 0, 0, 0, 0, 0, 0, 0}),
                         [](const auto &i) { return std::string(i.param.name); });

// want_err 0 is success, 1 bad arguments, 2 a seat that no connection may hold, 3 a seat held
// twice and 4 a slot left without a connection. want_slots is compared only on success.
struct MapCase {
    const char *name;
    std::vector<int> slot_port;   // empty: no port map
    int seats, host_spectates;
    std::vector<int> conn_seats;
    int want_err;
    std::vector<int> want_slots;
};
class IceHubMapSeats : public ::testing::TestWithParam<MapCase> {};
TEST_P(IceHubMapSeats, MapsEachConnectionToOneSlot) {
    const MapCase &c = GetParam();
    std::vector<int> ports = c.slot_port;
    // The map is padded with -1 to nine entries, the same size as out, so the function can scan
    // past the entries a case lists. The pointer is therefore valid even without a map; the
    // separate flag, taken from the unpadded vector, says whether to use it.
    ports.resize(9, -1);
    // -7 is no real code, so success must store 0 in err explicitly.
    int out[9] = {}, err = -7;
    const int rc = psx_ice_hub_map_seats(ports.data(), !c.slot_port.empty(), c.seats, c.host_spectates,
                                         c.conn_seats.data(), (int)c.conn_seats.size(), out, &err);
    EXPECT_EQ(rc, c.want_err ? -1 : 0);
    EXPECT_EQ(err, c.want_err) << psx_ice_hub_map_error_text(err);
    if (!c.want_err) {
        EXPECT_EQ(std::vector<int>(out, out + c.conn_seats.size()), c.want_slots);
    }
}
// In port_map, index is the slot and value the seat: seat 1 is found at slot 2 and seat 0 at slot
// 1, so {1, 0} becomes {2, 1}. When the host spectates, seats shift up by one, {0, 1} to {1, 2},
// as slot 0 stays the host's. With seat 0 alone, slot 2 of 3 is unfilled, hence error 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, IceHubMapSeats,
    ::testing::Values(MapCase{"two_seats", {}, 2, 0, {1}, 0, {1}}, MapCase{"host_seat_claimed", {}, 2, 0, {0}, 2, {}},
                      MapCase{"seat_twice", {}, 2, 0, {1, 1}, 3, {}},
                      MapCase{"host_spectates", {}, 3, 1, {0, 1}, 0, {1, 2}},
                      MapCase{"host_spectates_slot_empty", {}, 3, 1, {0}, 4, {}},
                      MapCase{"port_map", {-1, 0, 1}, 3, 0, {1, 0}, 0, {2, 1}},
                      MapCase{"port_map_unknown_seat", {-1, 0, 1}, 3, 0, {4, 0}, 2, {}},
                      MapCase{"negative_seat", {}, 2, 0, {-1}, 2, {}},
                      MapCase{"beyond_the_seats", {}, 2, 0, {2}, 2, {}},
                      MapCase{"nine_connections", {}, 9, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1, {}},
                      MapCase{"one_seat", {}, 1, 0, {1}, 1, {}}),
    [](const auto &i) { return std::string(i.param.name); });

TEST(IceHubMapSeats, BadArgumentsAndTexts) {
    int conn = 1, out = 0, err = 0;
    // The flag claims a port map but the pointer is null, which must be refused before any lookup.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 1, 2, 0, &conn, 1, &out, &err), -1);
    EXPECT_EQ(err, 1);
    // Here the seat list is null although one connection is announced, and the caller wants no
    // error code: a null err must not be written through.
    EXPECT_EQ(psx_ice_hub_map_seats(nullptr, 0, 2, 0, nullptr, 1, &out, nullptr), -1);
    EXPECT_STREQ(psx_ice_hub_map_error_text(0), "ok");
    EXPECT_STREQ(psx_ice_hub_map_error_text(1), "bad arguments");
    EXPECT_STREQ(psx_ice_hub_map_error_text(4), "a session slot has no connection");
    EXPECT_STREQ(psx_ice_hub_map_error_text(9), "unknown");
}

}  // namespace
