// The readers and writers of the peer's ICE texts: the cut at a line end, relay-only stripping,
// the fifth field, candidate lines, descriptions and pings, each bounded by its text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "znet_ice_ping.h"
#include "znet_ice_text.h"

namespace {

// The size is that of the whole buffer, NUL included. With 9 bytes 8 characters fit, exactly the
// first two lines; with 8 bytes the last LF is lost, but the line is kept. A text that fits whole
// is copied even without a line end.
TEST(IceText, CutKeepsWholeLines) {
    struct Case {
        const char *text;
        size_t size;
        const char *want;
    } cases[] = {
        {"short", 16, "short"},
        {"ab\r\ncd\r\nef", 9, "ab\r\ncd\r\n"},
        {"ab\r\ncd\r\nef", 8, "ab\r\ncd\r"},   // CR ends the line already
        {"ab\ncdef", 6, "ab\n"},
        {"abcdefgh", 4, ""},                 // no whole line fits
        {"ab\rcd", 5, "ab\r"},
    };
    for (const Case &c : cases) {
        char out[32];
        znet_ice_text_cut(out, c.size, c.text);
        EXPECT_STREQ(out, c.want) << c.text << " into " << c.size;
    }
}

TEST(IceText, StrippingKeepsRelayCandidatesAndEveryOtherLine) {
    char out[4096];
    // The host and srflx lines are dropped, whichever line end surrounds them. Kept lines, the
    // empty one included, are rewritten with a bare LF, and the last one gets the line end it
    // lacked.
    ASSERT_EQ(znet_ice_strip_non_relay("v=0\r\n\r\na=candidate:1 1 UDP 1 1.2.3.4 1 typ host\r\n\tcandidate:2 1 UDP 1 "
                                       "5.6.7.8 2 typ relay\rcandidate:3 x typ srflx\na=end",
                                       out, sizeof out),
              0);
    EXPECT_STREQ(out, "v=0\n\n\tcandidate:2 1 UDP 1 5.6.7.8 2 typ relay\na=end\n");
    // Grows in steps of 4 to 4096 characters, which with the NUL need 4097 bytes, one more than
    // out holds.
    std::string big;
    while (big.size() < 4095) big += "a=x\n";
    EXPECT_EQ(znet_ice_strip_non_relay(big.c_str(), out, sizeof out), -1);
    EXPECT_EQ(znet_ice_strip_non_relay("a=x\n", out, 4), -1) << "bounded by the buffer";
}

TEST(IceText, CandidateTypeAndPublicAddress) {
    EXPECT_STREQ(znet_ice_candidate_type("a=candidate:1 1 UDP 1 1.2.3.4 1 typ srflx raddr x typ host"), "srflx");
    // The type is matched by its opening letters, so hostile reads as host.
    EXPECT_EQ(znet_ice_candidate_type("a=candidate:1 1 UDP 1 1.2.3.4 1 typ hostile"), std::string("host"));
    EXPECT_EQ(znet_ice_candidate_type("typ relay"), nullptr) << "the type follows a blank";
    struct Case {
        const char *text;
        int is_public;
    } cases[] = {
        {"a=candidate:1 1 UDP 1 8.8.8.8 1 typ host", 1},
        {"candidate:1 1 UDP 1 8.8.8.8 1 typ host", 1},
        {"1 1 UDP 1 8.8.8.8", 1},
        {"a=candidate:1\t1 UDP  1 100.64.0.1 1 typ host", 1},
        {"a=candidate:1 1 UDP 1 192.168.0.1 1 typ host", 0},
        {"a=candidate:1 1 UDP 1 256.1.1.1 1 typ host", 0},
        {"a=candidate:1 1 UDP 1 1.2.3 1 typ host", 0},
        {"a=candidate:1 1 UDP 1 1.2.3.4.5 1 typ host", 0},
        {"a=candidate:1 1 UDP 1 01234.1.1.1 1 typ host", 0},
        {"a=candidate:1 1 UDP 1", 0},
        {"", 0},
    };
    // The address is the fifth field, with or without the candidate prefix, and a tab or a run of
    // blanks separates two fields. It must be four numbers in range: 256, three or five parts and
    // 01234 give 0, as does a text that ends after four fields.
    for (const Case &c : cases) EXPECT_EQ(znet_ice_candidate_is_public(c.text), c.is_public) << c.text;
}

TEST(IceText, CandidateLinesTakeTheLibrarysForm) {
    char out[ZNET_ICE_LINE_MAX + 1];
    // Outer blanks and the line end go, and the missing a= is put in front.
    const char bare[] = "  candidate:1 1 UDP 1 1.2.3.4 1 typ host\r\n";
    ASSERT_EQ(znet_ice_candidate_line(bare, strlen(bare), out, sizeof out), 0);
    EXPECT_STREQ(out, "a=candidate:1 1 UDP 1 1.2.3.4 1 typ host");
    const char two[] = "a=candidate:1 x\r\na=candidate:2 y";
    EXPECT_EQ(znet_ice_candidate_line(two, strlen(two), out, sizeof out), -1);
    EXPECT_EQ(znet_ice_candidate_line("a=ice-pwd:x", 11, out, sizeof out), -1);
    // The prefix has 12 characters, so this line is exactly ZNET_ICE_LINE_MAX long and out has
    // just enough room for its NUL; one more x is refused.
    const std::string longest = "a=candidate:" + std::string(ZNET_ICE_LINE_MAX - 12, 'x');
    EXPECT_EQ(znet_ice_candidate_line(longest.data(), longest.size(), out, sizeof out), 0);
    const std::string over = longest + "x";
    EXPECT_EQ(znet_ice_candidate_line(over.data(), over.size(), out, sizeof out), -1);
}

TEST(IceText, DescriptionsAreReadWholeOrNotAtAll) {
    // Reused by the reads below: the good one leaves candidate_count at 1, so the 0 checked after
    // the first bad text shows that a failed read clears it.
    static ZNetIceDescription d;
    ASSERT_EQ(znet_ice_description_read("v=0\r\na=ice-ufrag:abcd\na=ice-pwd:pw\r\na=candidate:1 1 UDP 1 1.2.3.4 1 typ host"
                                        "\r\nm=application\n",
                                        &d),
              0);
    EXPECT_STREQ(d.ufrag, "abcd");
    EXPECT_STREQ(d.pwd, "pw");
    ASSERT_EQ(d.candidate_count, 1u);
    const char *bad[] = {
        "a=ice-pwd:pw",
        "a=ice-ufrag:a\na=ice-pwd:",
        "a=ice-ufrag:a\na=ice-ufrag:b\na=ice-pwd:p",
    };
    const std::string long_line = "a=ice-ufrag:a\na=ice-pwd:p\na=candidate:" + std::string(ZNET_ICE_LINE_MAX, 'x');
    for (const std::string &text : {std::string(bad[0]), std::string(bad[1]), std::string(bad[2]), long_line}) {
        EXPECT_EQ(znet_ice_description_read(text.c_str(), &d), -1) << text;
        EXPECT_EQ(d.candidate_count, 0u);
    }
    std::string many = "a=ice-ufrag:a\na=ice-pwd:p\n";
    // The loop includes the limit itself, which gives one candidate more than a description may
    // hold.
    for (int i = 0; i <= (int)ZNET_ICE_DESCRIPTION_CANDIDATES; i++) many += "a=candidate:1 1 UDP 1 1.2.3.4 1 typ host\n";
    EXPECT_EQ(znet_ice_description_read(many.c_str(), &d), -1);
    std::string long_ufrag = "a=ice-ufrag:" + std::string(ZNET_ICE_CREDENTIAL_MAX + 1, 'u') + "\na=ice-pwd:p\n";
    EXPECT_EQ(znet_ice_description_read(long_ufrag.c_str(), &d), -1);

    char out[128];
    const char *lines[] = {"a=candidate:1 x"};
    ASSERT_EQ(znet_ice_description_write(out, sizeof out, "u", "p", lines, 1), 0);
    EXPECT_STREQ(out, "a=ice-ufrag:u\r\na=ice-pwd:p\r\na=candidate:1 x\r\n");
    // The two credential lines alone take 15 and 13 characters, so 20 bytes cannot hold them.
    EXPECT_EQ(znet_ice_description_write(out, 20, "u", "p", lines, 1), -1);
}

TEST(IcePing, WrittenAndReadExactly) {
    char out[64];
    const ZNetIcePing ping{'P', 18446744073709551615ull, 0};
    const int n = znet_ice_ping_write(out, sizeof out, "ZNETHP1", &ping);
    ASSERT_GT(n, 0);
    EXPECT_STREQ(out, "ZNETHP1P18446744073709551615 0");
    ZNetIcePing back{};
    ASSERT_EQ(znet_ice_ping_read((const uint8_t *)out, (size_t)n, "ZNETHP1", &back), 0);
    EXPECT_EQ(back.kind, 'P');
    EXPECT_EQ(back.sent_ms, ping.sent_ms);

    // The ways to fail are a missing field, an unknown kind, another prefix, a sign, a stray
    // blank, and a number one past what 64 bits (sent_ms) or 32 bits (waited_ms) can hold.
    const char *bad[] = {"ZNETHP1P", "ZNETHP1P1", "ZNETHP1P1 ", "ZNETHP1X1 0", "ZNETHP1P18446744073709551616 0",
                         "ZNETHP1P1 4294967296", "ZNETHP1P1 0 ", "ZNETHP1P-1 0", "ZNETIR2P1 0", "ZNETHP1P 1 0"};
    for (const char *text : bad)
        EXPECT_EQ(znet_ice_ping_read((const uint8_t *)text, strlen(text), "ZNETHP1", &back), -1) << text;
    const char good[] = "ZNETHP1Q12 4294967295";
    ASSERT_EQ(znet_ice_ping_read((const uint8_t *)good, strlen(good), "ZNETHP1", &back), 0);
    EXPECT_EQ(back.waited_ms, 4294967295u);
    EXPECT_EQ(znet_ice_ping_read((const uint8_t *)good, strlen(good) - 1, "ZNETHP1", &back), 0)
        << "the length bounds the reader, not a NUL";
    const std::string long_ping = "ZNETHP1P" + std::string(60, '1') + " 0";
    EXPECT_EQ(znet_ice_ping_read((const uint8_t *)long_ping.data(), long_ping.size(), "ZNETHP1", &back), -1);
}

// A sample is the time now minus the time sent minus the peer's wait: 1100 - 1000 - 30 = 70. At
// 1020 that would be -10 and is raised to 0. A time before the ping was sent, or 60000 ms after
// it, gives -1 instead.
TEST(IcePing, SamplesAndWaits) {
    const ZNetIcePing answer{'Q', 1000, 30};
    EXPECT_EQ(znet_ice_ping_sample(&answer, 1100), 70);
    EXPECT_EQ(znet_ice_ping_sample(&answer, 1020), 0) << "a wait longer than the trip";
    EXPECT_EQ(znet_ice_ping_sample(&answer, 999), -1);
    EXPECT_EQ(znet_ice_ping_sample(&answer, 1000 + 59999), 59969);
    EXPECT_EQ(znet_ice_ping_sample(&answer, 1000 + 60000), -1);
    // First argument minus second, held at 0 when the second is later, so the unsigned result
    // cannot wrap.
    EXPECT_EQ(znet_ice_ping_waited(10, 20), 0u);
    EXPECT_EQ(znet_ice_ping_waited(20, 10), 10u);
}

}  // namespace
