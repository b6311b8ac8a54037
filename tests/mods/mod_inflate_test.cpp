// DEFLATE streams of archive entries: what zlib's raw deflate writes at every level and with every
// strategy, streams that end short of or past the promised size, and hand-built blocks at the
// edges of RFC 1951 (written bit by bit below).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <zlib.h>

#include "mod_inflate.h"

using namespace PSXZorvekV4;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes text_and_binary() {
    Bytes data;
    for (int i = 0; i < 2000; i++)
        for (const char c : std::string("the archive's entry ") + std::to_string(i * 7919 % 1000) + "\n") data.push_back(c);
    uint32_t x = 12345;
    for (int i = 0; i < 30000; i++) {
        x = x * 1103515245u + 12345u;
        data.push_back((unsigned char)(i % 3 ? x >> 24 : 0));
    }
    return data;
}

Bytes raw_deflate(const Bytes &data, int level, int strategy, int flush = Z_FINISH) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
    Bytes out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<unsigned char *>(data.data());
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, flush), flush == Z_FINISH ? Z_STREAM_END : Z_OK);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool inflates_to(const Bytes &stream, const Bytes &want) {
    Bytes out{1, 2, 3};  // whatever it held before
    return inflate_deflate(stream.data(), stream.size(), want.size(), out) && out == want;
}

TEST(ModInflate, ZlibStreamsOfEveryLevelAndStrategyDecodeWithTrailingBytesIgnored) {
    const Bytes data = text_and_binary();
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED}) {
        for (int level = 0; level <= 9; level++) {
            SCOPED_TRACE("strategy " + std::to_string(strategy) + " level " + std::to_string(level));
            Bytes stream = raw_deflate(data, level, strategy);
            EXPECT_TRUE(inflates_to(stream, data));
            for (const char c : std::string("trailing bytes after the final block")) stream.push_back(c);
            EXPECT_TRUE(inflates_to(stream, data));
        }
    }
}

TEST(ModInflate, StreamMustEndAtExactlyThePromisedSize) {
    const Bytes data = text_and_binary();
    const Bytes stream = raw_deflate(data, 6, Z_DEFAULT_STRATEGY);
    Bytes out;
    EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), data.size() - 1, out)) << "one byte long";
    EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), data.size() + 1, out)) << "one byte short";
    EXPECT_FALSE(inflate_deflate(stream.data(), stream.size() - 1, data.size(), out)) << "input cut off";
    EXPECT_FALSE(inflate_deflate(stream.data(), stream.size(), 0, out)) << "nothing promised";
    const Bytes unfinished = raw_deflate(data, 6, Z_DEFAULT_STRATEGY, Z_SYNC_FLUSH);
    EXPECT_FALSE(inflate_deflate(unfinished.data(), unfinished.size(), data.size(), out)) << "no final block";
    EXPECT_FALSE(inflate_deflate(nullptr, 0, 0, out)) << "no input at all";
    // More than the stream could ever expand to is refused before its buffer is taken.
    Bytes untouched;
    EXPECT_FALSE(inflate_deflate(stream.data(), 16, 16 * 1032 + 1032, untouched));
    EXPECT_EQ(untouched.capacity(), 0u);
}

// Bits in DEFLATE order: values least significant bit first, Huffman codes most significant
// bit first.
struct BitWriter {
    Bytes bytes;
    int used = 8;

    void bits(uint32_t value, int count) {
        for (int i = 0; i < count; i++) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() |= (unsigned char)(((value >> i) & 1) << used++);
        }
    }
    void code(uint32_t code, int length) {
        for (int i = length - 1; i >= 0; i--) bits(code >> i, 1);
    }
};

// Canonical codes of RFC 1951 3.2.2 for symbol -> length.
std::map<int, std::pair<uint32_t, int>> canonical(const std::map<int, int> &lengths) {
    std::map<int, std::pair<uint32_t, int>> codes;
    uint32_t next = 0;
    for (int length = 1; length <= 15; length++) {
        for (const auto &[symbol, l] : lengths)
            if (l == length) codes[symbol] = {next++, length};
        next <<= 1;
    }
    return codes;
}

// A final dynamic block: the code-length code gives 0, 1, 2 and 18 two bits each; the
// literal/length lengths (257 of them) and one distance length (0) follow, runs of zeros as 18.
BitWriter dynamic_block(const std::map<int, int> &literal_lengths) {
    BitWriter w;
    w.bits(1, 1);   // final
    w.bits(2, 2);   // dynamic
    w.bits(0, 5);   // HLIT: 257
    w.bits(0, 5);   // HDIST: 1
    w.bits(14, 4);  // HCLEN: 18 code-length code lengths, in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (const int s : order) w.bits(s == 0 || s == 1 || s == 2 || s == 18 ? 2 : 0, 3);
    const std::map<int, std::pair<uint32_t, int>> length_code = canonical({{0, 2}, {1, 2}, {2, 2}, {18, 2}});
    std::vector<int> lengths(258, 0);
    for (const auto &[symbol, length] : literal_lengths) lengths[symbol] = length;
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 0;
        while (i + run < lengths.size() && lengths[i + run] == 0 && run < 138) run++;
        if (run >= 11) {
            w.code(length_code.at(18).first, 2);
            w.bits((uint32_t)run - 11, 7);
            i += run;
        } else {
            w.code(length_code.at(lengths[i]).first, 2);
            i++;
        }
    }
    return w;
}

TEST(ModInflate, HandBuiltBlocksAtTheEdges) {
    Bytes out;
    // A stored final block with LEN 0 is a whole stream of nothing.
    const Bytes empty_stored{0x01, 0x00, 0x00, 0xFF, 0xFF};
    EXPECT_TRUE(inflate_deflate(empty_stored.data(), empty_stored.size(), 0, out));
    EXPECT_TRUE(out.empty());
    const Bytes stored{0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
    EXPECT_TRUE(inflates_to(stored, {'a', 'b', 'c'}));
    const Bytes bad_nlen{0x01, 0x03, 0x00, 0xFD, 0xFF, 'a', 'b', 'c'};
    EXPECT_FALSE(inflate_deflate(bad_nlen.data(), bad_nlen.size(), 3, out)) << "NLEN not LEN's complement";
    const Bytes type_3{0x07, 0x00, 0x00};
    EXPECT_FALSE(inflate_deflate(type_3.data(), type_3.size(), 0, out)) << "block type 3";

    // Fixed codes: one literal 'A', then length 258 at distance 1: 259 copies of it.
    BitWriter fixed;
    fixed.bits(1, 1);
    fixed.bits(1, 2);
    fixed.code(0x30 + 'A', 8);
    fixed.code(0xC0 + (285 - 280), 8);  // length 258, no extra bits
    fixed.code(0, 5);                   // distance 1
    fixed.code(0, 7);                   // end of block
    EXPECT_TRUE(inflates_to(fixed.bytes, Bytes(259, 'A')));
    EXPECT_FALSE(inflate_deflate(fixed.bytes.data(), fixed.bytes.size(), 258, out)) << "the match passes the size";

    // A dynamic block whose first code-length symbol repeats a length that does not exist.
    BitWriter leading_repeat;
    leading_repeat.bits(1, 1);
    leading_repeat.bits(2, 2);
    leading_repeat.bits(0, 5);
    leading_repeat.bits(0, 5);
    leading_repeat.bits(0, 4);  // four code-length code lengths: 16, 17, 18, 0
    for (const int length : {1, 0, 0, 1}) leading_repeat.bits(length, 3);
    leading_repeat.code(1, 1);  // 16 (the code of 0 is 0, of 16 is 1)
    leading_repeat.bits(0, 2);
    leading_repeat.bits(0, 8);
    EXPECT_FALSE(inflate_deflate(leading_repeat.bytes.data(), leading_repeat.bytes.size(), 0, out));

    // A block without distance codes (its one distance length is 0) holds literals only.
    BitWriter literals = dynamic_block({{'A', 1}, {256, 1}});
    for (int i = 0; i < 3; i++) literals.code(0, 1);  // 'A'
    literals.code(1, 1);                                // end of block
    EXPECT_TRUE(inflates_to(literals.bytes, {'A', 'A', 'A'}));
    // The same kind of block fails once a match needs a distance.
    BitWriter match = dynamic_block({{'A', 1}, {256, 2}, {257, 2}});
    match.code(0, 1);   // 'A'
    match.code(3, 2);   // length 3
    match.bits(0, 8);   // whatever the distance would read
    EXPECT_FALSE(inflate_deflate(match.bytes.data(), match.bytes.size(), 4, out));
}

}  // namespace
