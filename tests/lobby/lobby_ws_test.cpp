// The WebSocket framing, its accept value and SHA-1 against RFC 6455 and FIPS 180-4 examples.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "znet_sha1.h"
#include "znet_ws.h"

namespace {

// Two lowercase digits a byte, high nibble first, so 0x81 0x05 becomes "8105". Expected strings
// must be lowercase as well, or equal bytes compare unequal.
std::string hex(const uint8_t *p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

struct Sha1Case {
    size_t length;   // of 'a' bytes
    const char *digest;
};
class Sha1Padding : public testing::TestWithParam<Sha1Case> {};

TEST_P(Sha1Padding, MatchesTheStandardDigest) {
    const std::string data(GetParam().length, 'a');
    uint8_t out[20];
    znet_sha1(data.data(), data.size(), out);
    EXPECT_EQ(hex(out, 20), GetParam().digest);
}

// SHA-1 works on 64-byte blocks and appends a 0x80 byte and an 8-byte length. 55 bytes therefore
// fill one block exactly (55 + 1 + 8 = 64), and 56 push the length into a second block. 63, 64 and
// 65 sit around the block boundary itself, and 0 is a block of padding alone.
INSTANTIATE_TEST_SUITE_P(Edges, Sha1Padding,
                         testing::Values(Sha1Case{0, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
                                         Sha1Case{55, "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
                                         Sha1Case{56, "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
                                         Sha1Case{63, "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
                                         Sha1Case{64, "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
                                         Sha1Case{65, "11655326c708d70319be2610e8a57d9a5b959d3b"}));

TEST(Sha1, MatchesTheAbcExample) {
    uint8_t out[20];
    znet_sha1("abc", 3, out);
    EXPECT_EQ(hex(out, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(WsAccept, ReproducesTheOpeningHandshakeExample) {
    // The 20-byte digest is 28 characters in base64, plus the terminator.
    char out[29];
    ASSERT_EQ(znet_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", out), 0);
    EXPECT_STREQ(out, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

// The key's length is what is limited here: 91 characters pass although they are no valid base64
// of a 16-byte nonce, while 92 characters or a null key give -1.
TEST(WsAccept, TakesKeysUpTo91Characters) {
    char out[29];
    EXPECT_EQ(znet_ws_accept_key(std::string(91, 'k').c_str(), out), 0);
    EXPECT_EQ(std::strlen(out), 28u);
    EXPECT_EQ(znet_ws_accept_key(std::string(92, 'k').c_str(), out), -1);
    EXPECT_EQ(znet_ws_accept_key(nullptr, out), -1);
}

// The returned count leaves out the terminator: "f" gives 4 but writes 5 bytes. The three inputs
// leave remainders of one, two and no bytes, hence two, one and no padding signs.
TEST(Base64, PadsToWholeQuads) {
    char out[16];
    EXPECT_EQ(znet_base64("f", 1, out), 4u);
    EXPECT_STREQ(out, "Zg==");
    znet_base64("fo", 2, out);
    EXPECT_STREQ(out, "Zm8=");
    znet_base64("foobar", 6, out);
    EXPECT_STREQ(out, "Zm9vYmFy");
}

// A connected pair: the writer's end and the reader's end.
struct Pair {
    // -1 marks an end that was not opened, which the destructor must not close.
    int fd[2] = {-1, -1};
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0); }
    ~Pair() {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    // Blocks until n bytes have come, since a stream socket may hand over one frame in several
    // pieces. On end of stream or an error the result is shorter than n, so callers check its
    // size.
    std::vector<uint8_t> take(size_t n) {
        std::vector<uint8_t> out(n);
        size_t got = 0;
        while (got < n) {
            const ssize_t r = recv(fd[1], out.data() + got, n - got, 0);
            if (r <= 0) break;
            got += (size_t)r;
        }
        out.resize(got);
        return out;
    }
    // Peeks at one byte without waiting or removing it, so the result is 1 or 0 and not a byte
    // count. 0 also stands for a closed or failed socket.
    size_t waiting() {
        uint8_t b[1];
        const ssize_t r = recv(fd[1], b, 1, MSG_DONTWAIT | MSG_PEEK);
        return r > 0 ? (size_t)r : 0;
    }
};

// 0x81 is the final-fragment bit with the text opcode, 0x05 the length with the mask bit clear.
// Two header bytes and five letters make 7.
TEST(WsFrame, TheUnmaskedHelloOfTheExamples) {
    uint8_t out[16];
    ASSERT_EQ(znet_ws_frame(ZNET_WS_TEXT, "Hello", 5, 0, out, sizeof out), 7u);
    EXPECT_EQ(hex(out, 7), "810548656c6c6f");
}

// Each byte is XORed with the key byte at its position modulo 4: 'H' 0x48 ^ 0x37 = 0x7f, and the
// fifth, 'o' 0x6f, meets 0x37 again and gives 0x58.
TEST(WsFrame, TheMaskedHelloOfTheExamples) {
    const uint8_t key[4] = {0x37, 0xfa, 0x21, 0x3d};
    uint8_t out[5];
    znet_ws_mask(out, (const uint8_t *)"Hello", 5, key, 0);
    EXPECT_EQ(hex(out, 5), "7f9f4d5158");
}

struct LengthCase {
    size_t length;
    // Two bytes and the 4-byte key make 6; from 126 on, two extended length bytes make it 8.
    size_t header;   // masked
};
class WsLength : public testing::TestWithParam<LengthCase> {};

TEST_P(WsLength, WritesTheShortestLengthAndUnmasksBack) {
    Pair p;
    std::string text(GetParam().length, 'x');
    // A running alphabet instead of one repeated letter, so that shifted or reordered bytes do not
    // compare equal.
    for (size_t i = 0; i < text.size(); ++i) text[i] = (char)('a' + i % 26);
    std::thread reader;
    std::vector<uint8_t> got;
    // The reader runs beside the writer because a 65535-byte frame may not fit the socket's
    // buffer, and a blocking write would then wait for a reader that has not started.
    reader = std::thread([&] { got = p.take(GetParam().header + text.size()); });
    ASSERT_EQ(znet_ws_write_text(p.fd[0], text.c_str(), 1), 0);
    reader.join();
    ASSERT_EQ(got.size(), GetParam().header + text.size());
    EXPECT_EQ(got[0], 0x81);
    EXPECT_EQ(got[1] & 0x80, 0x80);
    const size_t code = got[1] & 0x7F;
    if (text.size() <= 125) {
        EXPECT_EQ(code, text.size());
    } else {
        // Code 126 says that the next two bytes hold the length, high byte first: 126 is 00 7e and
        // 65535 is ff ff.
        EXPECT_EQ(code, 126u);
        EXPECT_EQ((size_t)got[2] << 8 | got[3], text.size());
    }
    // The key is the header's last four bytes: it starts at index 2 of a 6-byte header and at
    // index 4 of an 8-byte one.
    const uint8_t *key = got.data() + GetParam().header - 4;
    std::string back(text.size(), 0);
    znet_ws_mask((uint8_t *)back.data(), got.data() + GetParam().header, text.size(), key, 0);
    EXPECT_EQ(back, text);
}

INSTANTIATE_TEST_SUITE_P(Edges, WsLength,
                         testing::Values(LengthCase{0, 6}, LengthCase{125, 6}, LengthCase{126, 8},
                                         LengthCase{65535, 8}));

// 65536 is the first length that 16 bits cannot hold. The empty socket shows that not even a
// header went out before the refusal.
TEST(WsFrame, A65536ByteTextIsRefusedUnsent) {
    Pair p;
    EXPECT_EQ(znet_ws_write_text(p.fd[0], std::string(65536, 'x').c_str(), 1), -1);
    EXPECT_EQ(znet_ws_write_text(p.fd[0], nullptr, 1), -1);
    EXPECT_EQ(p.waiting(), 0u);
    // Room enough for the whole frame, so the 0 below comes from the length and not from the
    // buffer's size.
    uint8_t out[70000];
    EXPECT_EQ(znet_ws_frame(ZNET_WS_TEXT, out, 65536, 0, out, sizeof out), 0u);
}

// An empty text leaves only the two header bytes and the key, 6 in all. 0x80 is the mask bit with
// length zero, so bytes 2 to 5 are the key to compare.
TEST(WsFrame, EachFrameDrawsItsOwnKey) {
    uint8_t a[16], b[16];
    ASSERT_EQ(znet_ws_frame(ZNET_WS_TEXT, "", 0, 1, a, sizeof a), 6u);
    ASSERT_EQ(znet_ws_frame(ZNET_WS_TEXT, "", 0, 1, b, sizeof b), 6u);
    EXPECT_EQ(hex(a, 2), "8180");
    EXPECT_NE(hex(a + 2, 4), hex(b + 2, 4));
}

TEST(WsFrame, MaskingFromAnOffsetMatchesByteByByte) {
    const uint8_t key[4] = {1, 2, 3, 4};
    std::vector<uint8_t> src(100), fast(100);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (uint8_t)(i * 7);
    // Offset 3 makes the first byte use key[3] and the second key[0]: 0 ^ 4 = 4, then 7 ^ 1 = 6.
    // The loop below checks every byte against that plain definition.
    znet_ws_mask(fast.data(), src.data(), src.size(), key, 3);
    for (size_t i = 0; i < src.size(); ++i) ASSERT_EQ(fast[i], src[i] ^ key[(i + 3) % 4]) << i;
}

// The frame must go out in one send. A failed ASSERT here ends only this helper; the calling test
// runs on.
void put(int fd, const std::vector<uint8_t> &bytes) {
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), (ssize_t)bytes.size());
}

TEST(WsRead, ReturnsTheMaskedHelloOfTheExamples) {
    Pair p;
    put(p.fd[1], {0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58});
    char buf[16];
    // Starts at 1 so that the 0 expected below must have been written by the read.
    int closed = 1;
    EXPECT_EQ(znet_ws_read_text(p.fd[0], buf, sizeof buf, &closed), 5);
    EXPECT_STREQ(buf, "Hello");
    EXPECT_EQ(closed, 0);
}

// A ping yields 0, as there is no text for the caller, and the reply is sent within the same call.
// The pong is masked: 2 header bytes, 4 of key and 5 of payload make the 11 taken. The closed
// pointer may be null.
TEST(WsRead, AnswersAPingWithItsPayload) {
    Pair p;
    put(p.fd[1], {0x89, 0x05, 'H', 'e', 'l', 'l', 'o'});
    char buf[16];
    EXPECT_EQ(znet_ws_read_text(p.fd[0], buf, sizeof buf, nullptr), 0);
    const std::vector<uint8_t> pong = p.take(11);
    ASSERT_EQ(pong.size(), 11u);
    EXPECT_EQ(pong[0], 0x8A);
    EXPECT_EQ(pong[1], 0x85);
    uint8_t back[5];
    znet_ws_mask(back, pong.data() + 6, 5, pong.data() + 2, 0);
    EXPECT_EQ(std::string((char *)back, 5), "Hello");
}

struct ReadCase {
    const char *name;
    std::vector<uint8_t> bytes;
    int64_t result;
    int closed;
};
class WsReadKinds : public testing::TestWithParam<ReadCase> {};

TEST_P(WsReadKinds, ReportsTheFrame) {
    Pair p;
    put(p.fd[1], GetParam().bytes);
    // Seven letters and the terminator fill this exactly, which makes eight letters the first text
    // that does not fit.
    char buf[8];
    int closed = -1;
    EXPECT_EQ(znet_ws_read_text(p.fd[0], buf, sizeof buf, &closed), GetParam().result);
    EXPECT_EQ(closed, GetParam().closed);
}

// Only the close frame sets closed; the refused frames return -1 with closed at 0. Length code 127
// is followed by eight length bytes, here 65536, and no payload is sent, so the refusal must come
// from the header alone or the blocking read would hang.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WsReadKinds,
    testing::Values(ReadCase{"EmptyText", {0x81, 0x00}, 0, 0}, ReadCase{"Close", {0x88, 0x00}, -1, 1},
                    ReadCase{"Binary", {0x82, 0x01, 'x'}, -1, 0},
                    ReadCase{"SixtyFourBitLength", {0x81, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}, -1, 0},
                    ReadCase{"SevenFitsEight", {0x81, 0x07, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}, 7, 0},
                    ReadCase{"EightDoesNotFit", {0x81, 0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, -1, 0}),
    [](const testing::TestParamInfo<ReadCase> &i) { return std::string(i.param.name); });

TEST(WsRead, NothingYetAndAnOrderlyShutdown) {
    Pair p;
    char buf[8];
    int closed = -1;
    const int flags = fcntl(p.fd[0], F_GETFL);
    // Without this the first read would block, as the peer has sent nothing. The old flags are put
    // back before the shutdown is read.
    fcntl(p.fd[0], F_SETFL, flags | O_NONBLOCK);
    EXPECT_EQ(znet_ws_read_text(p.fd[0], buf, sizeof buf, &closed), 0);
    EXPECT_EQ(closed, 0);
    fcntl(p.fd[0], F_SETFL, flags);
    // Closing only the peer's sending side makes the read meet end of stream, reported as -1 with
    // closed set, unlike the 0 for nothing yet.
    shutdown(p.fd[1], SHUT_WR);
    EXPECT_EQ(znet_ws_read_text(p.fd[0], buf, sizeof buf, &closed), -1);
    EXPECT_EQ(closed, 1);
}

}  // namespace
