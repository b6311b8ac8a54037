// The wire protocol: every encoder against its golden datagram (the checksum computed here),
// every single-byte change of each refused, decoding back to the same message, and the length
// rules: short datagrams, body minimums, frame counts and lengths, ack trailers, chunks, rows,
// texts and the epoch of rollback messages.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "znet_protocol.h"
#include "znet_test_reencode.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kMagic = ZNET_PROTO_MAGIC;
// Four different bytes, so a session id written in the wrong byte order would not match the
// goldens.
constexpr uint32_t kSid = 0x11223344;

// A second implementation of 32-bit FNV-1a, kept apart from the library's so that an error there
// cannot hide. The XOR comes before the multiplication, which wraps modulo 2^32; with n of 0 the
// starting value 0x811C9DC5 is returned.
uint32_t fnv1a(const uint8_t *p, size_t n) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 16777619u;
    return h;
}

// body followed by its checksum.
Bytes sealed(Bytes body) {
    // The hash covers the header as well as the fields, and is taken before its own bytes are
    // appended, lowest byte first. An empty body would end in C5 9D 1C 81.
    const uint32_t h = fnv1a(body.data(), body.size());
    for (int i = 0; i < 4; i++) body.push_back((uint8_t)(h >> (8 * i)));
    return body;
}

// Ten bytes: magic at 0 to 3, type at 4 and 5, session id at 6 to 9, lowest byte first. Message
// fields therefore start at byte 10, and the tests below count from there.
Bytes header(uint16_t type, uint32_t sid = kSid, uint32_t magic = kMagic) {
    Bytes b;
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(magic >> (8 * i)));
    b.push_back((uint8_t)type);
    b.push_back((uint8_t)(type >> 8));
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(sid >> (8 * i)));
    return b;
}

// Little-endian, like the rest of the format: 0x01020304 becomes 04 03 02 01.
void put32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
void put16(Bytes &b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// Returns 0 for an accepted datagram and -1 for a refused one. Other tests pass a different magic
// to the library directly.
int decode(const Bytes &d, ZNetMsg *m, uint32_t magic = kMagic) {
    return znet_proto_decode(d.data(), (int)d.size(), magic, m);
}

// The datagram without its checksum, for adding bytes before a new one.
Bytes unsealed(const uint8_t *d, int n) { return Bytes(d, d + n - 4); }

std::map<std::string, Bytes> read_goldens() {
    std::map<std::string, Bytes> out;
    // A file that cannot be opened gives an empty map, and the test that looks a name up then
    // fails with its own message.
    std::ifstream in(ZNET_DATAGRAM_GOLDENS);
    std::string line;
    while (std::getline(in, line)) {
        // A line is a name followed by groups of hex digits, which are joined before they are read
        // in pairs. A repeated name replaces the earlier entry, and a lone last digit is dropped.
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name, hex, group;
        words >> name;
        while (words >> group) hex += group;
        Bytes b;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back((uint8_t)std::stoul(hex.substr(i, 2), nullptr, 16));
        out[name] = b;
    }
    return out;
}

ZNetInputFrame input_frame(uint32_t tick, Bytes payload) {
    // Starts as zeros, so the part of the payload array that is not filled stays defined. The copy
    // below has no limit of its own: the caller must keep the payload within that array.
    ZNetInputFrame f{};
    f.tick = tick;
    f.payload_len = (uint16_t)payload.size();
    // An empty vector may give a null data pointer, which memcpy must not receive even for zero
    // bytes.
    if (!payload.empty()) std::memcpy(f.payload, payload.data(), payload.size());
    f.valid = 1;
    return f;
}

using Encode = std::function<int(uint8_t *, int)>;

struct EncoderCase {
    const char *name;
    Encode encode;
    // This can be more than the datagram needs: HELLO asks for room for 20 bytes and writes 18.
    int min_cap;   // the smallest capacity it accepts
    // The tag adds two bytes after encoding, so min_cap does not count them: rb_resolved encodes
    // from a capacity of 20, but its tagged datagram is 22 bytes long.
    bool rollback; // tagged with epoch 3 in its golden
};

// The second frame has no payload, so the golden also covers a frame of only tick and length. The
// INPUT comes to 18 bytes before the frames, 8 and 6 for the frames and 4 of checksum, which is
// 36.
const ZNetInputFrame kFrames[2] = {input_frame(258, {0xAA, 0xBB}), input_frame(259, {})};
const ZNetInputFrame kAckFrame = input_frame(6, {0x7F});
const uint32_t kAcks[3] = {5, 4, 0xFFFFFFFF};
// Two rows of nine bytes. With the 34 bytes around them the message takes 52.
const uint8_t kRows[18] = {0xFF, 0xFF, 0x10, 0xF0, 1, 0, 1, 0x80, 0x7F, 0xFE, 0xFF, 0, 0, 1, 1, 1, 0x80, 0x7F};
const uint32_t kBaseline[6] = {5, 6, 7, 1, 9, 10};
const uint8_t kChunk[3] = {1, 2, 3};

// The arguments behind each line of the goldens file.
const std::vector<EncoderCase> &encoders() {
    // Built once, on the first call. A case's name is its key in the goldens file and also part of
    // its test name, so it must be unique and use only letters, digits and underscores.
    static const std::vector<EncoderCase> cases = {
        {"hello", [](uint8_t *o, int c) { return znet_proto_encode_hello(o, c, kMagic, 1, 0, 2, 2); }, 20, false},
        {"ready", [](uint8_t *o, int c) { return znet_proto_encode_ready(o, c, kMagic, kSid, 1); }, 18, false},
        {"start", [](uint8_t *o, int c) { return znet_proto_encode_start(o, c, kMagic, kSid, 7); }, 20, false},
        {"input", [](uint8_t *o, int c) { return znet_proto_encode_input(o, c, kMagic, kSid, 1, 3, 0x102, kFrames, 2); },
         36, false},
        {"input_acks",
         [](uint8_t *o, int c) {
             // One frame with a one-byte payload and three acks: 18 + 7 + 1 for the ack count + 12
             // + 4 of checksum make 42 bytes.
             return znet_proto_encode_input_acks(o, c, kMagic, kSid, 2, 1, 5, &kAckFrame, 1, kAcks, 3);
         },
         42, false},
        {"delay_sync", [](uint8_t *o, int c) { return znet_proto_encode_delay_sync(o, c, kMagic, kSid, 4, 120); }, 24,
         false},
        {"input_confirm",
         [](uint8_t *o, int c) { return znet_proto_encode_input_confirm(o, c, kMagic, kSid, 1, 2, 300, 0xDEADBEEF); },
         28, false},
        {"bye", [](uint8_t *o, int c) { return znet_proto_encode_bye(o, c, kMagic, kSid, 1); }, 18, false},
        {"state_begin",
         [](uint8_t *o, int c) {
             // 70000 does not fit in 16 bits, so a value narrowed on its way to the wire would
             // differ from the golden.
             return znet_proto_encode_state_begin(o, c, kMagic, kSid, 0, 1, 3, 9, 70000, 0x12345678);
         },
         32, false},
        {"state_chunk",
         [](uint8_t *o, int c) { return znet_proto_encode_state_chunk(o, c, kMagic, kSid, 0, 9, 1120, kChunk, 3); },
         33, false},
        {"state_ack", [](uint8_t *o, int c) { return znet_proto_encode_state_ack(o, c, kMagic, kSid, 1, 9, 2240); }, 26,
         false},
        {"state_probe",
         [](uint8_t *o, int c) { return znet_proto_encode_state_probe(o, c, kMagic, kSid, 0, 1, 3, 70000, 0x12345678); },
         28, false},
        {"state_probe_ex",
         [](uint8_t *o, int c) {
             // The arguments of state_probe with one more at the end, accepted from the same
             // capacity.
             return znet_proto_encode_state_probe_ex(o, c, kMagic, kSid, 0, 1, 3, 70000, 0x12345678, 2);
         },
         28, false},
        {"state_probe_reply",
         [](uint8_t *o, int c) {
             return znet_proto_encode_state_probe_reply(o, c, kMagic, kSid, 1, 1, 3, 7, 70000, 0x12345678);
         },
         28, false},
        {"sio_multi_xfer",
         [](uint8_t *o, int c) {
             // The bytes of the last three arguments all differ, so swapped fields or a wrong byte
             // order would show.
             return znet_proto_encode_sio_multi_xfer(o, c, kMagic, kSid, 0, 0x81, 0x01020304, 0x0A0B, 0x0C0D);
         },
         24, false},
        {"state_probe_done",
         [](uint8_t *o, int c) {
             return znet_proto_encode_state_probe_done(o, c, kMagic, kSid, 0, 1, 3, 70000, 0x12345678);
         },
         28, false},
        {"rb_sync", [](uint8_t *o, int c) { return znet_proto_encode_rb_sync(o, c, kMagic, kSid, 1, 5, 6, 7, 8, 1, 7, 2); },
         36, true},
        {"rb_seal_rows",
         [](uint8_t *o, int c) { return znet_proto_encode_rb_seal_rows(o, c, kMagic, kSid, 0, 5, 0, 0, 1, 100, kRows, 2); },
         52, true},
        {"rb_baseline", [](uint8_t *o, int c) { return znet_proto_encode_rb_baseline(o, c, kMagic, kSid, 1, kBaseline); },
         40, true},
        {"rb_post", [](uint8_t *o, int c) { return znet_proto_encode_rb_post(o, c, kMagic, kSid, 1, 5, 6, 7, 8, 9); }, 32,
         true},
        {"rb_frame_commit",
         [](uint8_t *o, int c) { return znet_proto_encode_rb_frame_commit(o, c, kMagic, kSid, 0, 200, 0xCAFEBABE); }, 24,
         true},
        {"rb_resolved", [](uint8_t *o, int c) { return znet_proto_encode_rb_resolved(o, c, kMagic, 1, 1, 100); }, 20,
         true},
        {"modset", [](uint8_t *o, int c) { return znet_proto_encode_modset(o, c, kMagic, kSid, 0, "a@1,b@2"); }, 25, false},
        {"modset_ack", [](uint8_t *o, int c) { return znet_proto_encode_modset_ack(o, c, kMagic, kSid, 1, 1, "ok"); }, 20,
         false},
    };
    return cases;
}

// The datagram of a case as sent: encoded, and tagged with epoch 3 when it is a rollback message.
Bytes sent(const EncoderCase &c) {
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    int n = c.encode(buf, sizeof buf);
    // Tagging has to come after encoding, because it lengthens a finished datagram and renews its
    // checksum. If either step fails, the result is empty and the comparisons fail, instead of a
    // negative length being used.
    if (c.rollback && n > 0) n = znet_proto_tag_rb_epoch(buf, n, sizeof buf, 3);
    return n > 0 ? Bytes(buf, buf + n) : Bytes();
}

// Has no state of its own; it only gives the two tests below one case of encoders() at a time.
class Encoder : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(Encoder, WritesItsGoldenDatagramFromItsMinimumCapacity) {
    const EncoderCase &c = GetParam();
    // Static, so the file is read once and shared by the cases run in this process.
    static const std::map<std::string, Bytes> goldens = read_goldens();
    // This has to stop the test, as at() below would throw for a missing name.
    ASSERT_EQ(goldens.count(c.name), 1u) << "no golden line for " << c.name;
    // The goldens file holds datagrams without checksums. Sealing them here checks the encoder's
    // checksum against the test's own hash.
    EXPECT_EQ(sent(c), sealed(goldens.at(c.name)));

    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    // One byte below the minimum must be refused, so each case pins its limit from both sides.
    EXPECT_EQ(c.encode(buf, c.min_cap - 1), -1);
    EXPECT_GT(c.encode(buf, c.min_cap), 0);
    EXPECT_EQ(c.encode(nullptr, sizeof buf), -1);
}

TEST_P(Encoder, DecodesBackAndRefusesEverySingleByteChange) {
    const Bytes d = sent(GetParam());
    ZNetMsg m;
    ASSERT_EQ(decode(d, &m), 0);
    uint8_t again[ZNET_PROTO_MAX_DATAGRAM];
    // The message is encoded again from its decoded fields alone, so a field the decoder lost or
    // misplaced shows as a difference in bytes.
    const int n = znet_test_reencode(m, kMagic, again, sizeof again);
    EXPECT_EQ(Bytes(again, again + (n > 0 ? n : 0)), d);

    // An 18-byte datagram gives 18 * 255 = 4590 altered ones. None can pass: XOR and
    // multiplication by an odd number are reversible, so one changed byte always changes the final
    // hash. Counting them gives one failure message instead of thousands.
    int accepted = 0;
    for (size_t i = 0; i < d.size(); i++) {
        for (int flip = 1; flip < 256; flip++) {
            Bytes changed = d;
            changed[i] ^= (uint8_t)flip;
            accepted += decode(changed, &m) == 0;
        }
    }
    EXPECT_EQ(accepted, 0);
}

INSTANTIATE_TEST_SUITE_P(Goldens, Encoder, ::testing::ValuesIn(encoders()),
                         [](const auto &i) { return std::string(i.param.name); });

TEST(Protocol, ExamplesFromTheFormat) {
    // A HELLO: magic, type 1, session id 1, slot 0, 2 seats, delay 2, wire version 2.
    uint8_t buf[32];
    // Ten bytes of header, four of fields and four of checksum. The wire version is not an
    // argument: the encoder adds it as the last field.
    ASSERT_EQ(znet_proto_encode_hello(buf, sizeof buf, kMagic, 1, 0, 2, 2), 18);
    const Bytes hello = {0x54, 0x45, 0x4E, 0x5A, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x02};
    EXPECT_EQ(Bytes(buf, buf + 18), sealed(hello));
    // An RB_RESOLVED for tick 100 in session epoch 3.
    int n = znet_proto_encode_rb_resolved(buf, sizeof buf, kMagic, 1, 0, 100);
    // The epoch goes in where the checksum began, at bytes 16 and 17, and a new checksum follows
    // at 18 to 21. The datagram grows from 20 to 22 bytes.
    n = znet_proto_tag_rb_epoch(buf, n, sizeof buf, 3);
    ASSERT_EQ(n, 22);
    EXPECT_EQ(Bytes(buf + 12, buf + 18), Bytes({0x64, 0, 0, 0, 0x03, 0}));
    EXPECT_EQ(Bytes(buf, buf + 22), sealed(Bytes(buf, buf + 18)));
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kMagic, &m), 0);
    EXPECT_EQ(m.rb_tick, 100u);
    EXPECT_EQ(m.epoch, 3);
}

TEST(Protocol, ChecksumAndRollbackTypes) {
    // Published FNV-1a values, which tie the library to the standard and not merely to the copy
    // above.
    EXPECT_EQ(znet_checksum("", 0), 0x811C9DC5u);
    EXPECT_EQ(znet_checksum("a", 1), 0xE40C292Cu);
    EXPECT_EQ(znet_checksum("foobar", 6), 0xBF9CF968u);
    EXPECT_EQ(znet_proto_checksum("foobar", 6), 0xBF9CF968u);
    // A null pointer counts as no data whatever the length, so the result equals that of the empty
    // text.
    EXPECT_EQ(znet_checksum(nullptr, 5), 0x811C9DC5u);
    // Types 26 and 27, the mod set messages, lie just past the range and must not count as
    // rollback messages.
    for (int t = 0; t < 40; t++) EXPECT_EQ(znet_proto_is_rb_control((uint16_t)t), t >= 20 && t <= 25) << t;
    EXPECT_STREQ(znet_version_string(), "0.1.0");
}

// The types in use; 15 to 19 are a gap. A new type belongs here and in the table of body minimums
// below.
const uint16_t kTypes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20, 21, 22, 23, 24, 25, 26, 27};

TEST(Protocol, DatagramsOf10To17BytesAreRefusedForEveryType) {
    ZNetMsg m;
    for (uint16_t type : kTypes) {
        for (size_t length = 10; length <= 17; length++) {
            Bytes body = header(type);
            // The checksum is correct in these datagrams, so the length alone must get them
            // refused. The shortest valid message has 18 bytes: 10 of header, 4 of body and 4 of
            // checksum.
            body.resize(length - 4, 0);   // below 14 bytes the checksum lies over the header's end
            EXPECT_EQ(decode(sealed(body), &m), -1) << "type " << type << ", " << length << " bytes";
        }
    }
}

// Each type's shortest body: one byte less is refused; a body of zeros that long decodes, but for
// INPUT (no frames) and STATE_CHUNK (no data).
TEST(Protocol, BodyMinimumsPerType) {
    struct { uint16_t type; int min; bool zeros_valid; } cases[] = {
        {1, 4, true},   {2, 4, true},   {3, 4, true},   {4, 8, false},  {5, 8, true},   {6, 12, true},
        {7, 4, true},   {8, 16, true},  {9, 16, false}, {10, 12, true}, {11, 12, true}, {12, 12, true},
        {13, 10, true}, {14, 12, true}, {20, 20, true}, {21, 20, true}, {22, 26, true}, {23, 18, true},
        {24, 10, true}, {25, 6, true},  {26, 4, true},  {27, 4, true}};
    ZNetMsg m;
    for (auto c : cases) {
        Bytes body = header(c.type);
        // The minimums leave out header and checksum. Type 1 has a minimum of 4, so 13 bytes are
        // sealed into a refused datagram of 17, and one more zero makes the accepted 18.
        body.resize(10 + c.min - 1, 0);
        EXPECT_EQ(decode(sealed(body), &m), -1) << "type " << c.type << " one byte short";
        body.push_back(0);
        EXPECT_EQ(decode(sealed(body), &m), c.zeros_valid ? 0 : -1) << "type " << c.type;
    }
    for (uint16_t unknown : {0, 15, 19, 28, 0xFFFF}) {
        Bytes body = header(unknown);
        // Sixty bytes are more than the largest minimum needs, so only the unknown type can be the
        // reason for refusal.
        body.resize(60, 0);
        EXPECT_EQ(decode(sealed(body), &m), -1) << "type " << unknown;
    }
}

TEST(Protocol, MagicAndArguments) {
    uint8_t buf[64];
    // The magic is a parameter on both sides. A datagram that is otherwise correct is refused when
    // the receiver expects a different one.
    const int n = znet_proto_encode_bye(buf, sizeof buf, 0x01020304, kSid, 3);
    ZNetMsg m;
    EXPECT_EQ(znet_proto_decode(buf, n, kMagic, &m), -1);
    EXPECT_EQ(znet_proto_decode(buf, n, 0x01020304, &m), 0);
    EXPECT_EQ(m.sender_slot, 3);
    EXPECT_EQ(znet_proto_decode(nullptr, n, kMagic, &m), -1);
    EXPECT_EQ(znet_proto_decode(buf, n, kMagic, nullptr), -1);
    EXPECT_EQ(znet_proto_decode(buf, -1, kMagic, &m), -1);
}

// An INPUT: header, slot 1, count, epoch 3, ack tick 9; then frames and the optional trailer.
Bytes input_body(int count, const std::vector<Bytes> &payloads) {
    Bytes b = header(ZNET_MSG_INPUT);
    b.push_back(1);
    // The count is written as given and not taken from the payloads, so a test can announce frames
    // that are not there. Ticks run upwards from 100.
    b.push_back((uint8_t)count);
    put16(b, 3);
    put32(b, 9);
    uint32_t tick = 100;
    for (const Bytes &p : payloads) {
        put32(b, tick++);
        put16(b, (uint16_t)p.size());
        b.insert(b.end(), p.begin(), p.end());
    }
    return b;
}

Bytes with_trailer(Bytes b, int count, int words, int extra = 0) {
    // Count and words are separate so that they can disagree. The words are 0x100, 0x101 and so
    // on, and extra adds bytes beyond the trailer.
    b.push_back((uint8_t)count);
    for (int k = 0; k < words; k++) put32(b, 0x100 + k);
    b.insert(b.end(), (size_t)extra, 0xEE);
    return b;
}

TEST(Protocol, InputCountsLengthsAndTrailers) {
    const Bytes p8(8, 0x42);
    // The limits are tested from both sides: 1 to 21 frames, payloads up to 32 bytes, trailers of
    // 3 to 8 acks. After the last frame there may be nothing or one exact trailer, so even a
    // single surplus byte is refused.
    struct { const char *name; Bytes d; int want; } cases[] = {
        {"one_frame", sealed(input_body(1, {p8})), 0},
        {"count_0", sealed(input_body(0, {})), -1},
        {"count_21", sealed(input_body(21, std::vector<Bytes>(21))), 0},
        {"count_22", sealed(input_body(22, std::vector<Bytes>(22))), -1},
        {"payload_32", sealed(input_body(1, {Bytes(32, 1)})), 0},
        {"payload_33", sealed(input_body(1, {Bytes(33, 1)})), -1},
        {"frames_missing", sealed(input_body(2, {p8})), -1},
        {"payload_cut", [&] { Bytes b = input_body(1, {p8}); b.resize(b.size() - 1); return sealed(b); }(), -1},
        {"trailer_3", sealed(with_trailer(input_body(1, {p8}), 3, 3)), 0},
        {"trailer_8", sealed(with_trailer(input_body(1, {p8}), 8, 8)), 0},
        {"trailer_2", sealed(with_trailer(input_body(1, {p8}), 2, 2)), -1},
        {"trailer_9", sealed(with_trailer(input_body(1, {p8}), 9, 9)), -1},
        {"trailer_byte_short", [&] { Bytes b = with_trailer(input_body(1, {p8}), 3, 3); b.pop_back(); return sealed(b); }(), -1},
        {"trailer_byte_long", sealed(with_trailer(input_body(1, {p8}), 3, 3, 1)), -1},
        {"surplus_byte", [&] { Bytes b = input_body(1, {p8}); b.push_back(0); return sealed(b); }(), -1},
    };
    for (auto &c : cases) {
        ZNetMsg m;
        EXPECT_EQ(decode(c.d, &m), c.want) << c.name;
    }
    ZNetMsg m;
    ASSERT_EQ(decode(sealed(with_trailer(input_body(2, {p8, {}}), 3, 3)), &m), 0);
    EXPECT_EQ(m.frame_count, 2);
    EXPECT_EQ(m.frames[0].tick, 100u);
    EXPECT_EQ(m.frames[0].payload_len, 8);
    EXPECT_EQ(m.frames[0].payload[7], 0x42);
    // Nothing on the wire carries this mark; the decoder sets it for the frames it has read, even
    // one with an empty payload.
    EXPECT_EQ(m.frames[1].valid, 1);
    EXPECT_EQ(m.epoch, 3);
    EXPECT_EQ(m.ack_tick, 9u);
    EXPECT_EQ(m.ack_count, 3);
    EXPECT_EQ(m.acks[2], 0x102u);

    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    ZNetInputFrame frames[22] = {};
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 0), -1);
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 22), -1);
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kMagic, kSid, 0, 0, 0, nullptr, 1), -1);
    // Twenty-one empty frames at six bytes each: 18 + 126 + 4 = 148.
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 21), 18 + 21 * 6 + 4);
    // One frame that is too long makes the whole message fail; it is neither cut nor skipped.
    frames[3].payload_len = 33;
    EXPECT_EQ(znet_proto_encode_input(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 21), -1);
    const uint32_t acks[9] = {};
    // The encoder keeps the decoder's limits of 3 to 8 acks, so it cannot produce a trailer its
    // peer would refuse.
    EXPECT_EQ(znet_proto_encode_input_acks(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 1, acks, 2), -1);
    EXPECT_EQ(znet_proto_encode_input_acks(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 1, acks, 9), -1);
    EXPECT_EQ(znet_proto_encode_input_acks(buf, sizeof buf, kMagic, kSid, 0, 0, 0, frames, 1, nullptr, 3), -1);
}

TEST(Protocol, ChunksOfAtMost1120Bytes) {
    // One byte more than a chunk may carry, so that the refused length still reads inside the
    // array.
    uint8_t data[1121], buf[ZNET_PROTO_MAX_DATAGRAM];
    for (int i = 0; i < 1121; i++) data[i] = (uint8_t)(i * 7);
    const int n = znet_proto_encode_state_chunk(buf, sizeof buf, kMagic, kSid, 0, 4, 2240, data, 1120);
    // Around the data are 10 bytes of header, 16 of fields and 4 of checksum, 30 in all.
    ASSERT_EQ(n, 1150);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kMagic, &m), 0);
    EXPECT_EQ(m.chunk_length, 1120);
    EXPECT_EQ(m.chunk_offset, 2240u);
    EXPECT_EQ(std::memcmp(m.chunk_data, data, 1120), 0);
    EXPECT_EQ(znet_proto_encode_state_chunk(buf, sizeof buf, kMagic, kSid, 0, 4, 0, data, 1121), -1);
    EXPECT_EQ(znet_proto_encode_state_chunk(buf, sizeof buf, kMagic, kSid, 0, 4, 0, data, 0), -1);
    EXPECT_EQ(znet_proto_encode_state_chunk(buf, sizeof buf, kMagic, kSid, 0, 4, 0, nullptr, 5), -1);

    // Writes a length that need not match the data carried. The encoder refuses such arguments, so
    // these datagrams have to be built by hand.
    auto chunk = [&](int announced, int carried) {
        Bytes b = header(ZNET_MSG_STATE_CHUNK);
        b.insert(b.end(), {0, 0, 0, 0});
        put32(b, 4);
        put32(b, 0);
        put16(b, (uint16_t)announced);
        put16(b, 0);
        b.insert(b.end(), data, data + carried);
        return sealed(b);
    };
    EXPECT_EQ(decode(chunk(1121, 1121), &m), -1);
    EXPECT_EQ(decode(chunk(0, 0), &m), -1);
    EXPECT_EQ(decode(chunk(10, 9), &m), -1);
    EXPECT_EQ(decode(chunk(10, 12), &m), 0);   // surplus bytes are allowed
    EXPECT_EQ(m.chunk_length, 10);
}

// A receiver that restarted a blob says so in byte 11 of its acknowledgement.
TEST(Protocol, AckRestartFlag) {
    uint8_t plain[64], flagged[64];
    const int n = znet_proto_encode_state_ack(plain, sizeof plain, kMagic, kSid, 1, 9, 0);
    // With a flag of 0 the longer form must write exactly what the plain one does. Any other value
    // becomes 1 on the wire, as the 7 below shows.
    ASSERT_EQ(znet_proto_encode_state_ack_ex(flagged, sizeof flagged, kMagic, kSid, 1, 9, 0, 0), n);
    EXPECT_EQ(std::memcmp(plain, flagged, (size_t)n), 0);
    ASSERT_EQ(znet_proto_encode_state_ack_ex(flagged, sizeof flagged, kMagic, kSid, 1, 9, 0, 7), n);
    EXPECT_EQ(flagged[11], 1);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(flagged, n, kMagic, &m), 0);
    EXPECT_EQ(m.state_flag, 1);
    // The same message object is used again while its flag is still 1, so this also shows that
    // decoding overwrites what an earlier datagram left.
    ASSERT_EQ(znet_proto_decode(plain, n, kMagic, &m), 0);
    EXPECT_EQ(m.state_flag, 0);
}

// The seeded decoder sums a chunk's data from the caller's state in the pass that checks it.
TEST(Protocol, SeededDecodeSumsChunkData) {
    uint8_t data[700], buf[ZNET_PROTO_MAX_DATAGRAM];
    for (int i = 0; i < 700; i++) data[i] = (uint8_t)(i * 13 + 1);
    // FNV-1a works byte by byte, so its value after 300 bytes is all that is needed to go on.
    // Continuing over the next 400 gives the hash of the full 700, with no second pass over the
    // data.
    const uint32_t seed = fnv1a(data, 300);   // as if bytes 0..299 came before
    const int n = znet_proto_encode_state_chunk(buf, sizeof buf, kMagic, kSid, 0, 4, 300, data + 300, 400);
    ZNetMsg m;
    uint32_t sum = 0;
    ASSERT_EQ(znet_proto_decode_seeded(buf, n, kMagic, &m, seed, &sum), 0);
    EXPECT_EQ(sum, fnv1a(data, 700));
    EXPECT_EQ(m.chunk_length, 400);
    // The data starts at byte 26, so this changes data byte 174 and the datagram's checksum no
    // longer fits.
    buf[200] ^= 1;
    EXPECT_EQ(znet_proto_decode_seeded(buf, n, kMagic, &m, seed, &sum), -1);
    // An acknowledgement carries no chunk data, so the caller's sum must stay as it was.
    uint32_t untouched = 5;
    const int ack = znet_proto_encode_state_ack(buf, sizeof buf, kMagic, kSid, 0, 4, 0);
    ASSERT_EQ(znet_proto_decode_seeded(buf, ack, kMagic, &m, seed, &untouched), 0);
    EXPECT_EQ(untouched, 5u);
}

TEST(Protocol, SealRowsCarryAtMost24) {
    uint8_t rows[30 * 9], buf[ZNET_PROTO_MAX_DATAGRAM];
    for (int i = 0; i < 30 * 9; i++) rows[i] = (uint8_t)i;
    const int n = znet_proto_encode_rb_seal_rows(buf, sizeof buf, kMagic, kSid, 0, 1, 2, 3, 4, 50, rows, 30);
    // The encoder is given 30 rows and sends the first 24 without an error, 34 + 216 = 250 bytes.
    // A caller with more rows has to read the limit from the count and send the rest itself.
    ASSERT_EQ(n, 34 + 24 * 9);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kMagic, &m), 0);
    EXPECT_EQ(m.rb_row_count, 24);
    EXPECT_EQ(m.rb_seat, 4);
    EXPECT_EQ(m.rb_tick, 50u);
    EXPECT_EQ(std::memcmp(m.rb_rows, rows, 24 * 9), 0);
    // Null rows are refused when the count promises some, but accepted with a count of 0, which
    // gives the bare 34 bytes.
    EXPECT_EQ(znet_proto_encode_rb_seal_rows(buf, sizeof buf, kMagic, kSid, 0, 1, 2, 3, 4, 50, nullptr, 1), -1);
    EXPECT_EQ(znet_proto_encode_rb_seal_rows(buf, sizeof buf, kMagic, kSid, 0, 1, 2, 3, 4, 50, nullptr, 0), 34);

    auto seal = [&](int announced, int carried) {
        Bytes b = header(ZNET_MSG_RB_SEAL_ROWS);
        b.insert(b.end(), {0, 1});
        put16(b, (uint16_t)announced);
        for (int i = 0; i < 4; i++) put32(b, 0);
        b.insert(b.end(), rows, rows + 9 * carried);
        return sealed(b);
    };
    // The decoder does not cut as the encoder does: a datagram that announces 25 rows is refused
    // even when it carries them.
    EXPECT_EQ(decode(seal(25, 25), &m), -1);
    EXPECT_EQ(decode(seal(2, 1), &m), -1);
    EXPECT_EQ(decode(seal(24, 24), &m), 0);
}

TEST(Protocol, ModSetTextsAreCut) {
    const std::string long_text(1500, 'm');
    uint8_t buf[ZNET_PROTO_MAX_DATAGRAM];
    int n = znet_proto_encode_modset(buf, sizeof buf, kMagic, kSid, 1, long_text.c_str());
    // The text is cut to 1023 characters without an error. The 18 bytes around it are header,
    // sender, announced length and checksum.
    ASSERT_EQ(n, 18 + 1023);
    ZNetMsg m;
    ASSERT_EQ(znet_proto_decode(buf, n, kMagic, &m), 0);
    EXPECT_EQ(m.text_length, 1023);
    // Building a string from the field relies on the closing NUL that the decoder puts after the
    // text, since the wire carries only a length.
    EXPECT_EQ(std::string(m.text), long_text.substr(0, 1023));
    n = znet_proto_encode_modset_ack(buf, sizeof buf, kMagic, kSid, 1, 2, long_text.c_str());
    ASSERT_EQ(n, 18 + 95);
    ASSERT_EQ(znet_proto_decode(buf, n, kMagic, &m), 0);
    EXPECT_EQ(std::string(m.ack_text), long_text.substr(0, 95));
    EXPECT_EQ(m.ack_status, 2);
    EXPECT_EQ(znet_proto_encode_modset(buf, sizeof buf, kMagic, kSid, 1, nullptr), 18);
    // The capacity is one byte short of the cut text. The encoder refuses and does not cut further
    // to fit.
    EXPECT_EQ(znet_proto_encode_modset(buf, 18 + 1022, kMagic, kSid, 1, long_text.c_str()), -1);

    auto text = [&](uint16_t type, int announced, Bytes t) {
        Bytes b = header(type);
        b.insert(b.end(), {1, 0});
        put16(b, (uint16_t)announced);
        b.insert(b.end(), t.begin(), t.end());
        return sealed(b);
    };
    // The texts carried are complete, so 1024 and 96 are refused only for exceeding the limits of
    // 1023 and 95.
    EXPECT_EQ(decode(text(ZNET_MSG_MODSET, 1024, Bytes(1024, 'a')), &m), -1);
    EXPECT_EQ(decode(text(ZNET_MSG_MODSET_ACK, 96, Bytes(96, 'a')), &m), -1);
    EXPECT_EQ(decode(text(ZNET_MSG_MODSET_ACK, 95, Bytes(95, 'a')), &m), 0);
    EXPECT_EQ(decode(text(ZNET_MSG_MODSET, 5, Bytes(4, 'a')), &m), -1);
    EXPECT_EQ(decode(text(ZNET_MSG_MODSET, 3, {'a', 0, 'b'}), &m), -1);   // a NUL inside the text
}

// Rollback messages end with none or exactly two epoch bytes; the tag appends them.
TEST(Protocol, RollbackEpochBytes) {
    uint8_t buf[64];
    const int n = znet_proto_encode_rb_frame_commit(buf, sizeof buf, kMagic, kSid, 2, 77, 88);
    ASSERT_EQ(n, 24);
    // Copied before the tag changes buf in place, as the cases below are built from the untagged
    // bytes.
    const Bytes plain = unsealed(buf, n);
    ZNetMsg m;
    ASSERT_EQ(decode(sealed(plain), &m), 0);
    // A missing epoch reads as 0, so the receiver cannot tell it from an epoch of 0 that was sent.
    EXPECT_EQ(m.epoch, 0);
    EXPECT_EQ(m.rb_digest, 88u);
    for (size_t extra : {1, 3}) {
        Bytes b = plain;
        b.resize(b.size() + extra, 0x05);
        EXPECT_EQ(decode(sealed(b), &m), -1) << extra << " epoch bytes";
    }
    Bytes b = plain;
    put16(b, 0x0102);
    ASSERT_EQ(decode(sealed(b), &m), 0);
    EXPECT_EQ(m.epoch, 0x0102);

    EXPECT_EQ(znet_proto_tag_rb_epoch(buf, 13, sizeof buf, 1), -1);
    // The tag needs room for two more bytes, and n + 1 is one short. The refused call must leave
    // buf intact, because the next one tags the same datagram.
    EXPECT_EQ(znet_proto_tag_rb_epoch(buf, n, n + 1, 1), -1);
    ASSERT_EQ(znet_proto_tag_rb_epoch(buf, n, n + 2, 0x0102), n + 2);
    // The tagged datagram equals the plain bytes with epoch 02 01 and a fresh checksum, so nothing
    // of the old checksum remains.
    EXPECT_EQ(Bytes(buf, buf + n + 2), sealed(b));
    EXPECT_EQ(znet_proto_tag_rb_epoch(nullptr, n, 64, 1), -1);
}

// What the encoder never writes still decodes, and the message encoded again decodes alike.
TEST(Protocol, RoundTripOfWhatOnlyPeersWrite) {
    // The encoder has no argument for the version and adds no surplus, so both are written by hand
    // here: slot 1, 2 seats, delay 4.
    auto hello = [](uint8_t version, int surplus) {
        Bytes b = header(ZNET_MSG_HELLO);
        b.insert(b.end(), {1, 2, 4, version});
        b.resize(b.size() + (size_t)surplus, 0x33);
        return sealed(b);
    };
    // The size leaves out the header. One fill value in the whole body puts something other than
    // zero into fields and reserved bytes alike.
    auto reserved = [](uint16_t type, size_t body, uint8_t fill) {
        Bytes b = header(type);
        b.resize(10 + body, fill);
        return sealed(b);
    };
    const Bytes cases[] = {
        hello(2, 3),                               // surplus bytes
        hello(3, 0),                               // another wire version
        reserved(ZNET_MSG_READY, 4, 0x7E),         // non-zero reserved bytes
        reserved(ZNET_MSG_DELAY_SYNC, 9, 0x7E),
        reserved(ZNET_MSG_STATE_PROBE_DONE, 12, 0x7E),
        reserved(ZNET_MSG_STATE_PROBE_REPLY, 12, 0x7E),   // an answer other than 0 and 1
        reserved(ZNET_MSG_RB_POST, 18, 0x7E),             // a flag other than 0 and 1
        reserved(ZNET_MSG_RB_RESOLVED, 6, 0x7E),          // rollback message without epoch
        reserved(ZNET_MSG_RB_BASELINE, 28, 0x7E),
    };
    for (const Bytes &d : cases) {
        ZNetMsg m, back;
        ASSERT_EQ(decode(d, &m), 0) << "type " << d[4];
        uint8_t again[ZNET_PROTO_MAX_DATAGRAM];
        const int n = znet_test_reencode(m, kMagic, again, sizeof again);
        ASSERT_GT(n, 0) << "type " << d[4];
        ASSERT_EQ(znet_proto_decode(again, n, kMagic, &back), 0) << "type " << d[4];
        // The second datagram may differ from the first, since surplus and reserved bytes are not
        // kept. So messages are compared, against what the helper says should survive.
        const ZNetMsg want = znet_test_round_trip_expectation(m);
        // This compares the whole struct, including unused fields and padding, so it depends on
        // the decoder leaving those bytes the same from call to call.
        EXPECT_EQ(std::memcmp(&back, &want, sizeof want), 0) << "type " << d[4];
    }
    ZNetMsg m;
    ASSERT_EQ(decode(reserved(ZNET_MSG_STATE_PROBE_REPLY, 12, 0x7E), &m), 0);
    // 0x7E was sent, and the decoder reduces it to 1.
    EXPECT_EQ(m.state_flag, 1);
    ASSERT_EQ(decode(hello(3, 0), &m), 0);
    // A different wire version is decoded and reported, not refused, so the caller has to compare
    // it.
    EXPECT_EQ(m.hello_version, 3);
    EXPECT_EQ(m.hello_seats, 2);
    EXPECT_EQ(m.hello_delay, 4);
}

}  // namespace
